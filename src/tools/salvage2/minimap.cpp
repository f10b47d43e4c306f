// Summary files of the recorded-data tree, built bottom up.
#include "minimap.h"

#include <fcntl.h>
#include <regex.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "fs_frame_walk.h"

// An unknown type lands on the minute level, so callers ask typeKnown first.
static MINIMAP_LEVEL levelOfType(int type)
{
    switch (type) {
    case MINIMAP_TYPE_MONTH: return MINIMAP_LEVEL_MONTH;
    case MINIMAP_TYPE_DAY: return MINIMAP_LEVEL_DAY;
    case MINIMAP_TYPE_HOUR: return MINIMAP_LEVEL_HOUR;
    default: return MINIMAP_LEVEL_MINUTE;
    }
}

// A range test: it relies on the type values lying together, with month the lowest and minute the
// highest.
static bool typeKnown(int type) { return type >= MINIMAP_TYPE_MONTH && type <= MINIMAP_TYPE_MINUTE; }

// 0 stands for an unknown type here and in get_slot_count; the callers use it as their sign to
// refuse.
int get_record_length(int type) { return typeKnown(type) ? minimapRecordSize(levelOfType(type)) : 0; }

int get_slot_count(int type) { return typeKnown(type) ? minimapSlotCount(levelOfType(type)) : 0; }

static const uint64_t kBigCounter = 1ull << 47;

static void addCounter(uint64_t &to, uint64_t v)
{
    // Two counters this large come from a damaged file: keep what is there.
    if (to >= kBigCounter && v >= kBigCounter)
        return;
    // An unsigned sum that wraps comes out smaller than its operand; it is then held at the
    // maximum instead.
    to = (to + v < to) ? UINT64_MAX : to + v;
}

// Mode 1 copies the counters into a fresh record, another mode adds them to what is there. The eid
// is left alone: the caller sets it.
void minimap_update_info(MINIMAP_REC_HEAD *target, const MINIMAP_REC_HEAD *src, int mode)
{
    if (mode == 1) {
        target->main_size = src->main_size;
        target->sub_size = src->sub_size;
        target->audio_size = src->audio_size;
        target->meta_size = src->meta_size;
        target->all_size = src->all_size;
        target->lock_size = src->lock_size;
        return;
    }
    uint64_t v;
    // Packed fields: through locals, never by reference.
#define ZUR_ADD(field)        \
    v = target->field;        \
    addCounter(v, src->field); \
    target->field = v
    ZUR_ADD(main_size);
    ZUR_ADD(sub_size);
    ZUR_ADD(audio_size);
    ZUR_ADD(meta_size);
    ZUR_ADD(all_size);
    ZUR_ADD(lock_size);
#undef ZUR_ADD
}

static uint16_t slotAt(const uint8_t *record, int slot)
{
    uint16_t v;
    // The 16-bit slots follow the head directly, so slot 3 starts 6 bytes behind it. memcpy is
    // used because a record in a byte buffer may lie at an odd address.
    memcpy(&v, record + sizeof(MINIMAP_REC_HEAD) + 2 * slot, 2);
    return v;
}

// Condenses a whole record to one value, which becomes a single slot one level higher. Slots
// 0x0001 and 0x0004 give 0x0005; an unknown type has no slots and gives 0.
uint16_t get_REC_FLAG(const uint8_t *record, int type)
{
    uint16_t v = 0;
    int n = get_slot_count(type);
    for (int i = 0; i < n; i++)
        v |= slotAt(record, i);
    return v;
}

// Mode 0 adds the bits to those already in the slot, another mode replaces them. The slot number
// is not checked here; minimap_append_record does that before it calls.
void set_one_REC_FLAG(uint8_t *record, int slot, uint16_t value, int mode)
{
    if (mode == 0)
        value |= slotAt(record, slot);
    memcpy(record + sizeof(MINIMAP_REC_HEAD) + 2 * slot, &value, 2);
}

// Merges the records of one sub-folder into the array of the level above, one target record per
// eid. slotPos is the sub-folder's place: if a channel appears in minutes 7 and 8, the hour record
// gets its flags in slots 7 and 8 and the sum of both sizes. An unknown type or a slot out of
// range changes nothing.
void minimap_append_record(uint8_t *target, int *targetCount, int targetCapacity, int targetType, int slotPos,
                           const uint8_t *src, int srcCount, int srcType)
{
    int tlen = get_record_length(targetType), slen = get_record_length(srcType);
    if (tlen == 0 || slen == 0 || slotPos < 0 || slotPos >= get_slot_count(targetType))
        return;
    bool full = false;
    for (int i = 0; i < srcCount; i++) {
        const uint8_t *s = src + (size_t)i * slen;
        const MINIMAP_REC_HEAD *sh = (const MINIMAP_REC_HEAD *)s;
        uint16_t flags = get_REC_FLAG(s, srcType);
        uint8_t *t = nullptr;
        // A record counts as the same channel by eid alone, so two source records with one eid
        // also end in one target record.
        for (int j = 0; j < *targetCount; j++) {
            uint8_t *c = target + (size_t)j * tlen;
            if (((MINIMAP_REC_HEAD *)c)->eid == sh->eid) {
                t = c;
                break;
            }
        }
        if (t) {
            minimap_update_info((MINIMAP_REC_HEAD *)t, sh, 0);
            set_one_REC_FLAG(t, slotPos, flags, 0);
            continue;
        }
        if (*targetCount >= targetCapacity) {
            // Reported once per call. The loop still goes on, because later source records may
            // belong to channels that already have a target record.
            if (!full)
                printf("minimap records full (%d), eid %u and later channels left out\n", targetCapacity,
                       (unsigned)sh->eid);
            full = true;
            continue;
        }
        t = target + (size_t)(*targetCount) * tlen;
        // The array comes from malloc, and slots of absent sub-folders must read as 0.
        memset(t, 0, tlen);
        ((MINIMAP_REC_HEAD *)t)->eid = sh->eid;
        minimap_update_info((MINIMAP_REC_HEAD *)t, sh, 1);
        set_one_REC_FLAG(t, slotPos, flags, 1);
        (*targetCount)++;
    }
}

// Regular files only: a link is never followed, a FIFO never blocks the walk.
static int openRegular(const char *path, struct stat *st)
{
    int fd = open(path, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return -1;
    if (fstat(fd, st) != 0 || !S_ISREG(st->st_mode)) {
        close(fd);
        // Set after close, which could change errno; callers print it or compare it with ENOENT.
        errno = EINVAL;
        return -1;
    }
    return fd;
}

// Returns the number of whole records read, or -1 when there is nothing to read from. buffer must
// hold MINIMAP_ARRAY_BYTES whatever the type, and recordLength is set even if the file then turns
// out to be missing.
int minimap_read_data(const char *path, uint8_t *buffer, int *recordLength, int type)
{
    int rlen = get_record_length(type);
    if (rlen == 0) {
        printf("minimap leve 1 read fail!! (%s)\n", path);
        return -1;
    }
    *recordLength = rlen;
    struct stat st;
    int fd = openRegular(path, &st);
    if (fd < 0) {
        // A missing summary is normal for a folder not summarized yet, so it passes without a
        // message.
        if (errno != ENOENT)
            printf("%s cannot be read: %s\n", path, strerror(errno));
        return -1;
    }
    size_t size = (size_t)st.st_size;
    size_t want = size;
    if (size > MINIMAP_ARRAY_BYTES) {
        // Cut at a record boundary: if the array had 1000 bytes and a record 300, 900 would be
        // read.
        want = (MINIMAP_ARRAY_BYTES / rlen) * rlen;
        printf("Read minimap data over... size = %d(%d) mb->%d\n", (int)(size > INT32_MAX ? INT32_MAX : size),
               MINIMAP_ARRAY_BYTES, (int)want);
    }
    ssize_t got = myapi_file_Read_at(fd, buffer, want, 0);
    close(fd);
    // A short read is reported but not fatal: the records that arrived whole are still returned,
    // and a failed read counts as 0 records.
    if (got < 0 || (size_t)got < want) {
        printf("--  error %s(), line%d, file = %s\n", __func__, __LINE__, path);
        got = got < 0 ? 0 : got;
    }
    if (size <= MINIMAP_ARRAY_BYTES && size % rlen != 0)
        printf("mini map size error !!!!!! type = %d, size = %d, file = %s\n", type, (int)size, path);
    // The division drops an incomplete last record: 700 bytes with records of 300 give 2.
    return (int)((size_t)got / rlen);
}

static bool hasSuffix(const char *s, const char *suffix)
{
    size_t n = strlen(s), m = strlen(suffix);
    return n >= m && strcmp(s + n - m, suffix) == 0;
}

// Size of one file for get_eid_data_size; -1 when absent.
static long long entrySize(const char *path, const char *what)
{
    struct stat st;
    if (lstat(path, &st) != 0) {
        if (errno != ENOENT)
            fprintf(stderr, "Couldn't stat %s errstr=%s, ret = %d\n", path, strerror(errno), -1);
        return -1;
    }
    // Asking for the size has a side effect: an empty file is deleted, and its size is still
    // returned as 0 rather than -1.
    if (st.st_size == 0) {
        printf("[FS] Remove data, %s size[%ld] %s\n", what, (long)st.st_size, path);
        unlink(path);
    }
    return (long long)st.st_size;
}

uint64_t get_eid_data_size(const char *infoPath, const char *dataPath)
{
    long long info = entrySize(infoPath, "info");
    long long data = entrySize(dataPath, "data");
    if (info < 0 && data < 0)
        return 0;
    // The channel's own minute record is counted as well. With an info file of 100 bytes and no
    // data file the result is 100 plus the record size; only when both are absent is it 0.
    return (uint64_t)(info < 0 ? 0 : info) + (uint64_t)(data < 0 ? 0 : data) + sizeof(MINIMAP_REC_MINUTE);
}

// Visitor for the frame walk, called once per consistent frame; ctx is the minute record being
// filled.
static void addFrame(void *ctx, const FS_FRAME_INFO *fi)
{
    MINIMAP_REC_MINUTE *rec = (MINIMAP_REC_MINUTE *)ctx;
    switch (fi->type) {
    case FS_FRAME_TYPE_MAIN: rec->main_size += fi->length; break;
    case FS_FRAME_TYPE_SUB: rec->sub_size += fi->length; break;
    case FS_FRAME_TYPE_AUDIO: rec->audio_size += fi->length; break;
    case FS_FRAME_TYPE_META: rec->meta_size += fi->length; break;
    default: break;
    }
    // The slot is the second within the minute, so a time of 125 marks slot 5. Frames of an
    // unlisted type add no size but still mark their second.
    rec->slot[fi->sec % 60] |= fi->flag & FS_REC_FLAG_SLOT_MASK;
}

// Builds the minute record of one channel from its data file. The negative results tell the failed
// step apart, and rec is usable only when 0 comes back.
int get_map_data3(const char *dataPath, MINIMAP_REC_MINUTE *rec)
{
    static const char kData[] = ".data";
    if (!hasSuffix(dataPath, kData))
        return -1;
    char infoPath[MYAPI_PATH_MAX];
    // For "x.data" the stem is 6 - 5 = 1 character, giving "x.info". The test below includes the
    // terminator, because sizeof of the literal counts it.
    size_t stem = strlen(dataPath) - (sizeof(kData) - 1);
    if (stem + sizeof(".info") > sizeof(infoPath))
        return -1;
    memcpy(infoPath, dataPath, stem);
    strcpy(infoPath + stem, ".info");

    struct stat st;
    int fd = openRegular(dataPath, &st);
    if (fd < 0)
        return -2;
    if (st.st_size < FS_DATA_MIN_WITH_FRAME) {
        close(fd);
        // Only an empty file is removed, through the side effect of the size query; a file merely
        // too short for a frame stays.
        if (st.st_size == 0)
            get_eid_data_size(infoPath, dataPath);  // an empty data file goes
        return -3;
    }
    DATA_FILE_HEADER h;
    if (myapi_file_Read_at(fd, &h, sizeof(h), 0) != (ssize_t)sizeof(h)) {
        close(fd);
        return -4;
    }
    if (memcmp(h.magic, FS_DATA_MAGIC, sizeof(FS_DATA_MAGIC)) != 0) {
        printf("%s is old data !\n", dataPath);
        close(fd);
        return -5;
    }
    memset(rec, 0, sizeof(*rec));
    rec->eid = h.eid;
    INFO_HEADER ih;
    // The contents are not used afterwards; the read proves that the file reaches past this
    // header.
    if (myapi_file_Read_at(fd, &ih, sizeof(ih), FS_DATA_HEADER_SIZE) != (ssize_t)sizeof(ih)) {
        close(fd);
        return -6;
    }
    FS_FRAME_WALK w;
    // A read error is reported, and the frames counted up to it stay in the record, which is still
    // returned as good.
    if (fs_frame_walk_fd(fd, (uint64_t)st.st_size, addFrame, rec, &w, nullptr) != 0)
        printf("%s: read error after %u frames: %s\n", dataPath, w.count, strerror(errno));
    close(fd);
    // Taken from the sizes of both files, so it also covers headers and is not the sum of the four
    // frame counters.
    rec->all_size = get_eid_data_size(infoPath, dataPath);
    return 0;
}

// Writes a summary through a temporary file, so a failure leaves the old one.
static int writeMinimap(const char *folder, const uint8_t *data, size_t len)
{
    char path[MYAPI_PATH_MAX], tmp[MYAPI_PATH_MAX];
    // The temporary file lies in the same folder, which keeps rename within one file system, where
    // it replaces the old summary in one step.
    if (myapi_path_Join(path, sizeof(path), folder, FS_MINIMAP_NAME) != 0 ||
        myapi_path_Join(tmp, sizeof(tmp), folder, FS_MINIMAP_NAME ".tmp") != 0)
        return -2;
    int fd = open(tmp, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0) {
        printf("%s cannot be written: %s\n", tmp, strerror(errno));
        return -2;
    }
    size_t done = 0;
    bool ok = true;
    // write may take fewer bytes than asked, so it goes on from done. With len 0 the loop is
    // skipped and an empty summary is written.
    while (done < len) {
        ssize_t n = write(fd, data + done, len - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            ok = false;
            break;
        }
        done += (size_t)n;
    }
    // Some write errors show up only at close, so its result is checked before the old summary is
    // replaced.
    if (close(fd) != 0)
        ok = false;
    if (ok && rename(tmp, path) != 0)
        ok = false;
    if (!ok) {
        printf("%s cannot be written: %s\n", path, strerror(errno));
        unlink(tmp);
        return -2;
    }
    return 0;
}

// Writes one record for each data file that can be read and skips the others. Two files with the
// same eid give two records here; they are merged when the hour is built. A folder without files
// returns -1 and gets no summary.
int make_minimap_in_folder_minute(const char *folder)
{
    myapi_list_t files;
    myapi_list_Init(&files);
    if (myapi_file_Get_files(folder, &files) <= 0) {
        myapi_list_Free(&files);
        return -1;
    }
    std::vector<uint8_t> out;
    for (myapi_list_node_t *n = files.head; n; n = n->next) {
        char path[MYAPI_PATH_MAX];
        MINIMAP_REC_MINUTE rec;
        if (!hasSuffix(n->name, ".data") || myapi_path_Join(path, sizeof(path), folder, n->name) != 0)
            continue;
        if (get_map_data3(path, &rec) >= 0)
            out.insert(out.end(), (const uint8_t *)&rec, (const uint8_t *)&rec + sizeof(rec));
    }
    myapi_list_Free(&files);
    return writeMinimap(folder, out.data(), out.size());
}

// One higher level: for each sub-folder name of the table, merge its summary.
typedef struct {
    int targetType;
    int sourceType;
    // Both ends are included.
    int first, last;   // sub-folder numbers
    bool rebuildDays;  // month: each day's summary is rebuilt first
} LEVEL_BUILD;

// Shared by the hour, day and month builders. A sub-folder that is missing or has no readable
// summary is skipped and its slot stays 0; the summary is written even if no record was found.
static int buildLevel(const char *folder, const LEVEL_BUILD &b)
{
    // Both arrays once per call, as the level's largest cost.
    uint8_t *readBuf = (uint8_t *)malloc(MINIMAP_ARRAY_BYTES);
    uint8_t *target = (uint8_t *)malloc(MINIMAP_ARRAY_BYTES);
    if (!readBuf || !target) {
        free(readBuf);
        free(target);
        printf("%s: no memory for its summary\n", folder);
        return -2;
    }
    int tlen = get_record_length(b.targetType);
    // The number of target records that fit, which is the limit minimap_append_record keeps to.
    int capacity = MINIMAP_ARRAY_BYTES / tlen;
    int count = 0;
    for (int i = b.first; i <= b.last; i++) {
        char name[8], sub[MYAPI_PATH_MAX], map[MYAPI_PATH_MAX];
        snprintf(name, sizeof(name), "%02d", i);
        if (myapi_path_Join(sub, sizeof(sub), folder, name) != 0 || !myapi_file_Is_folder(sub))
            continue;
        // A day whose rebuild fails is left out, even if an older summary still lies in its
        // folder.
        if (b.rebuildDays && make_minimap_in_folder_day(sub) != 0)
            continue;
        if (myapi_path_Join(map, sizeof(map), sub, FS_MINIMAP_NAME) != 0)
            continue;
        int rlen = 0;
        int n = minimap_read_data(map, readBuf, &rlen, b.sourceType);
        if (n > 0) {
            // Minutes and hours start at 0 and are their own slot. Days start at 1, so the month
            // level converts them.
            int slot = b.targetType == MINIMAP_TYPE_MONTH ? MINIMAP_MONTH_SLOT(i) : i;
            minimap_append_record(target, &count, capacity, b.targetType, slot, readBuf, n, b.sourceType);
        }
    }
    int r = writeMinimap(folder, target, (size_t)count * tlen);
    free(readBuf);
    free(target);
    return r;
}

// Reads the minute summaries as they are on disk and does not build them, so they have to exist
// before this call. The day builder depends on the hour summaries in the same way.
int make_minimap_in_folder_hour(const char *folder)
{
    return buildLevel(folder, {MINIMAP_TYPE_HOUR, MINIMAP_TYPE_MINUTE, 0, 59, false});
}

int make_minimap_in_folder_day(const char *folder)
{
    return buildLevel(folder, {MINIMAP_TYPE_DAY, MINIMAP_TYPE_HOUR, 0, 23, false});
}

// Rebuilds the 31 possible day summaries first, but from the hour summaries as found, so a stale
// hour stays stale.
int make_minimap_in_folder_month(const char *folder)
{
    return buildLevel(folder, {MINIMAP_TYPE_MONTH, MINIMAP_TYPE_DAY, 1, 31, true});
}

int is_minimap_exist_in_folder(const char *folder)
{
    char path[MYAPI_PATH_MAX];
    return myapi_path_Join(path, sizeof(path), folder, FS_MINIMAP_NAME) == 0 && myapi_file_Is_file_exist(path);
}

// Returns 1 when a summary was already there and was left untouched, otherwise the builder's
// result: 0 when written, negative on failure. The three functions for the higher levels follow
// the same rule.
int make_minimap_in_folder_minute_if_file_not_exist(const char *folder)
{
    return is_minimap_exist_in_folder(folder) ? 1 : make_minimap_in_folder_minute(folder);
}

int make_minimap_in_folder_hour_if_file_not_exist(const char *folder)
{
    return is_minimap_exist_in_folder(folder) ? 1 : make_minimap_in_folder_hour(folder);
}

int make_minimap_in_folder_day_if_file_not_exist(const char *folder)
{
    return is_minimap_exist_in_folder(folder) ? 1 : make_minimap_in_folder_day(folder);
}

int make_minimap_in_folder_month_if_file_not_exist(const char *folder)
{
    return is_minimap_exist_in_folder(folder) ? 1 : make_minimap_in_folder_month(folder);
}

int is_year_month_dir_valid(const char *name)
{
    static regex_t re;
    static bool compiled = false;
    // The pattern is compiled on the first call and kept for the life of the process. If compiling
    // fails, the name counts as invalid and the next call tries again.
    if (!compiled) {
        if (regcomp(&re, "^" FS_MONTH_DIR_REGEX "$", REG_EXTENDED | REG_NOSUB) != 0)
            return 0;
        compiled = true;
    }
    return strlen(name) == FS_MONTH_DIR_LEN && regexec(&re, name, 0, nullptr, 0) == 0;
}

// A change in one minute makes the summaries of its hour, day and month stale too. Removing all
// four matters because the "if not exist" builders never refresh a file that is present. The path
// needs two-digit names and no trailing slash: "r/M/05/13/47" is cut to "r/M/05/13", "r/M/05" and
// "r/M".
void delete_this_and_up_level_minimap(const char *minuteFolder)
{
    size_t len = strlen(minuteFolder);
    // Minute, hour, day and month folder: "/MM", "/HH" and "/DD" come off in turn.
    for (size_t cut = 0; cut <= 9 && cut < len; cut += 3) {
        char folder[MYAPI_PATH_MAX], map[MYAPI_PATH_MAX];
        // Goes on rather than stops, because the shorter folders further up may still fit.
        if (len - cut >= sizeof(folder))
            continue;
        memcpy(folder, minuteFolder, len - cut);
        folder[len - cut] = '\0';
        if (myapi_path_Join(map, sizeof(map), folder, FS_MINIMAP_NAME) == 0 && myapi_file_Is_file_exist(map))
            unlink(map);
    }
}

// The names in the list are minute folders relative to root.
void delete_this_and_up_level_minimap_by_minute_folder_list(const char *root, const myapi_list_t *list)
{
    for (const myapi_list_node_t *n = list->head; n; n = n->next) {
        char path[MYAPI_PATH_MAX];
        if (myapi_path_Join(path, sizeof(path), root, n->name) == 0)
            delete_this_and_up_level_minimap(path);
    }
}

// Works from the minutes up, since each level reads the summaries of the one below it. Results are
// ignored, so a folder that cannot be summarized does not stop the rest of the tree.
void make_all_minimap_if_not_exist(const char *root)
{
    myapi_list_t months;
    myapi_list_Init(&months);
    myapi_file_Get_sub_dirs(root, &months);
    for (myapi_list_node_t *m = months.head; m; m = m->next) {
        char month[MYAPI_PATH_MAX];
        // Other folders under root are passed over, so nothing is written into them.
        if (!is_year_month_dir_valid(m->name) || myapi_path_Join(month, sizeof(month), root, m->name) != 0)
            continue;
        for (int d = 1; d <= 31; d++) {
            char name[8], day[MYAPI_PATH_MAX];
            snprintf(name, sizeof(name), "%02d", d);
            if (myapi_path_Join(day, sizeof(day), month, name) != 0 || !myapi_file_Is_folder(day))
                continue;
            for (int h = 0; h <= 23; h++) {
                char hour[MYAPI_PATH_MAX];
                snprintf(name, sizeof(name), "%02d", h);
                if (myapi_path_Join(hour, sizeof(hour), day, name) != 0 || !myapi_file_Is_folder(hour))
                    continue;
                for (int mi = 0; mi <= 59; mi++) {
                    char minute[MYAPI_PATH_MAX];
                    snprintf(name, sizeof(name), "%02d", mi);
                    if (myapi_path_Join(minute, sizeof(minute), hour, name) != 0 || !myapi_file_Is_folder(minute))
                        continue;
                    make_minimap_in_folder_minute_if_file_not_exist(minute);
                }
                // Has to follow the minute loop: an hour built earlier would miss the minutes made
                // there and, once present, would not be built again.
                make_minimap_in_folder_hour_if_file_not_exist(hour);
            }
            make_minimap_in_folder_day_if_file_not_exist(day);
        }
        // If the month summary is missing, this builds the day summaries a second time, because
        // the month builder renews them itself.
        make_minimap_in_folder_month_if_file_not_exist(month);
    }
    myapi_list_Free(&months);
}
