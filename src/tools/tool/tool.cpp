// Recorded-data inspection: summaries of every disk, combined by channel.
#include "tool.h"

#include <dirent.h>
#include <fcntl.h>
#include <getopt.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "zur_path.h"

// ---------------------------------------------------------------- reading

static size_t readUpTo(int fd, uint8_t *buf, size_t want)
{
    // A single read may deliver less than asked, so the loop goes on until the wanted bytes are
    // in. End of file and a read error both end it early, and the count returned doesn't tell them
    // apart; callers can only compare it with what they wanted.
    size_t done = 0;
    while (done < want) {
        ssize_t n = read(fd, buf + done, want - done);
        // A signal that interrupts the read before any data arrived is no end of data, so the read
        // is tried again.
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        done += (size_t)n;
    }
    return done;
}

void tool_dump_info(const uint8_t *bytes, size_t len, FILE *out)
{
    INFO_HEADER ih;
    // Zeroing first means that a file shorter than the header prints zeros for the fields it
    // lacks.
    memset(&ih, 0, sizeof(ih));
    if (len)
        memcpy(&ih, bytes, std::min(len, sizeof(ih)));
    fprintf(out, "mark = %x\n", ih.mark);
    fprintf(out, "version = %x\n", ih.version);
    fprintf(out, "ih.v_count1 = %d\n", ih.v_count1);
    fprintf(out, "ih.v_count2 = %d\n", ih.v_count2);
    fprintf(out, "ih.a_count = %d\n", ih.a_count);
    fprintf(out, "ih.m_count = %d\n", ih.m_count);
    fprintf(out, "ih size %lu\n", (unsigned long)sizeof(INFO_HEADER));
    fprintf(out, "fi size %lu\n", (unsigned long)sizeof(FS_FRAME_INFO));
    // Only records that were read; none in a file shorter than its header.
    size_t n = len >= sizeof(INFO_HEADER) ? (len - sizeof(INFO_HEADER)) / sizeof(FS_FRAME_INFO) : 0;
    // The division above drops a partial record at the end, so each copy stays within len. Records
    // are copied out because the byte buffer promises no alignment for them.
    for (size_t i = 0; i < n; i++) {
        FS_FRAME_INFO fi;
        memcpy(&fi, bytes + sizeof(INFO_HEADER) + i * sizeof(fi), sizeof(fi));
        // The source milliseconds lie in the first two bytes of the record's reserved area and
        // belong to the source second in fi.seq.
        uint16_t srcMsec;
        memcpy(&srcMsec, fi.resv, 2);
        FS_REC_FLAG f;
        f.value = fi.flag;
        fprintf(out,
                "i = %-5u, type = %d, sec = %u.%3d, src sec = %u.%3d, (W%4d, H%4d)vrec=%d, arec=%d, mrec=%d "
                "flag[%c%c%c]\n",
                (unsigned)i, fi.type, fi.sec, fi.msec, fi.seq, srcMsec, fi.width, fi.height, f.bits.v_rec,
                f.bits.a_rec, f.bits.m_rec, f.bits.alarm ? 'A' : '-', f.bits.motion ? 'M' : '-',
                f.bits.lock ? 'L' : '-');
    }
}

void tool_check_info(const char *path, FILE *out)
{
    // What the "clear" command sends, twice, without starting a shell.
    fputs("\033[H\033[2J\033[3J", out);
    fputs("\033[H\033[2J\033[3J", out);
    fprintf(out, "open [%s]\n", path);
    // O_NONBLOCK keeps the open from hanging on a FIFO without a writer.
    int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return;
    struct stat st;
    // A failed fstat is reported like an empty file. Past this point want is at least 1.
    if (fstat(fd, &st) != 0 || st.st_size == 0) {
        fprintf(out, "size = 0\n");
        close(fd);
        return;
    }
    size_t want = std::min((size_t)st.st_size, (size_t)TOOL_INFO_BYTES);
    std::vector<uint8_t> buf(want);
    size_t got = readUpTo(fd, buf.data(), want);
    close(fd);
    // A short read is reported, but the part that did arrive is still dumped. The function name
    // and number are fixed text and don't follow the source.
    if (got < want)
        fprintf(out, "--  error %s(), line%d, file = %s\n", "tool_check_info", 61, path);
    tool_dump_info(buf.data(), got, out);
}

// The buffer must hold TOOL_FILE_BYTES whatever the record length, since the read is capped by
// that size alone. A partial last record is read but not counted: 250 bytes with a recordLength of
// 100 give 2.
int tool_read_file(const char *path, int recordLength, uint8_t *buffer)
{
    if (recordLength <= 0)
        return 0;
    int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return 0;
    struct stat st;
    size_t got = 0;
    // Directories and devices yield 0 records, just like a file that can't be opened.
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode))
        got = readUpTo(fd, buffer, std::min((size_t)st.st_size, (size_t)TOOL_FILE_BYTES));
    close(fd);
    return (int)(got / (size_t)recordLength);
}

// ---------------------------------------------------------------- paths and levels

int tool_time_path(const char *arg, char *out, size_t size)
{
    size_t len = strlen(arg);
    if (len != 4 && len != 6 && len != 8 && len != 10)
        return -1;
    for (size_t i = 0; i < len; i++)
        if (!isdigit((unsigned char)arg[i]))
            return -1;
    // The century is always 20, an underscore follows the year and a slash each later pair:
    // "161225" becomes "2016_12/25/". Only length and digits are checked; a month or day without a
    // folder simply finds no summaries later.
    std::string p = "20";
    for (size_t i = 0; i < len; i += 2) {
        p.append(arg + i, 2);
        p += i == 0 ? '_' : '/';
    }
    // Equality is refused too, because strcpy also needs room for the terminating NUL.
    if (p.size() >= size)
        return -1;
    strcpy(out, p.c_str());
    return 0;
}

// The level is the folder's depth, the same with or without a trailing slash: "/mnt/disk/2016_12/"
// has 4 slashes, and without the last one 3 + 1 is 4 again, the month level. A deeper mount path
// would shift every level, so TOOL_MNT and the TOOL_LEVEL values must change together.
int tool_minimap_path(const char *folder, char *summary, size_t size)
{
    size_t len = strlen(folder);
    bool slash = len > 0 && folder[len - 1] == '/';
    snprintf(summary, size, "%s%s", folder, slash ? FS_MINIMAP_NAME : "/" FS_MINIMAP_NAME);
    int level = (int)std::count(folder, folder + len, '/');
    return slash ? level : level + 1;
}

// Hour paths (level 6) and minute paths (level 7) both take the default, so a minute argument is
// read as hour records.
int tool_level_record_size(int level)
{
    switch (level) {
    case TOOL_LEVEL_MONTH: return (int)sizeof(MINIMAP_REC_MONTH);
    case TOOL_LEVEL_DAY: return (int)sizeof(MINIMAP_REC_DAY);
    default: return (int)sizeof(MINIMAP_REC_HOUR);
    }
}

// The cases must match those of tool_level_record_size, because the slot words are read from
// inside a record of that size.
int tool_level_slot_count(int level)
{
    switch (level) {
    case TOOL_LEVEL_MONTH: return MINIMAP_SLOTS_MONTH;
    case TOOL_LEVEL_DAY: return MINIMAP_SLOTS_DAY;
    default: return MINIMAP_SLOTS_HOUR;
    }
}

// ---------------------------------------------------------------- combining

int tool_state_init(TOOL_STATE *st, int level)
{
    // Clearing comes first so that count and totals start at zero.
    memset(st, 0, sizeof(*st));
    st->recordSize = tool_level_record_size(level);
    st->slots = tool_level_slot_count(level);
    st->combined = (uint8_t *)calloc(1, TOOL_COMBINED_BYTES);
    st->fileBuf = (uint8_t *)malloc(TOOL_FILE_BYTES);
    // One of the two blocks may exist when this fails, so the caller must call tool_state_free
    // after a failure as well.
    return st->combined && st->fileBuf ? 0 : -1;
}

void tool_state_free(TOOL_STATE *st)
{
    free(st->combined);
    free(st->fileBuf);
    // With the pointers cleared, a second call does nothing, as free accepts null.
    st->combined = st->fileBuf = nullptr;
}

// This relies on each record type starting with the common head, whatever its level.
static const MINIMAP_REC_HEAD *head(const uint8_t *rec) { return (const MINIMAP_REC_HEAD *)rec; }

void tool_merge_by_eid(TOOL_STATE *st, const uint8_t *records, int n)
{
    int capacity = TOOL_COMBINED_BYTES / st->recordSize;
    for (int i = 0; i < n; i++) {
        const uint8_t *r = records + (size_t)i * st->recordSize;
        bool known = false;
        // The search also covers records added earlier in this call, so a duplicate eid within one
        // summary is dropped too.
        for (int j = 0; j < st->count && !known; j++)
            known = head(st->combined + (size_t)j * st->recordSize)->eid == head(r)->eid;
        if (known)
            continue;
        // The loop goes on when the store is full, but only the first channel left out is
        // reported; the flag lives in the state, so later disks stay quiet as well.
        if (st->count >= capacity) {
            if (!st->fullReported)
                printf("combined records full (%d): eid %u and later channels left out\n", capacity,
                       (unsigned)head(r)->eid);
            st->fullReported = true;
            continue;
        }
        memcpy(st->combined + (size_t)st->count * st->recordSize, r, st->recordSize);
        st->count++;
    }
}

void tool_scan_disks(TOOL_STATE *st, const char *timePath)
{
    char mnt[4096];
    if (zur_path_format(mnt, sizeof(mnt), "%s", TOOL_MNT) < 0)
        return;
    DIR *d = opendir(mnt);
    if (!d)
        return;
    // Disks in name order, so "the first disk" is the same on every run.
    std::vector<std::string> disks;
    struct dirent *de;
    // This skips "." and ".." along with other dot names. Entries that are not disks need no test:
    // without a readable summary they add no records.
    while ((de = readdir(d)) != nullptr)
        if (de->d_name[0] != '.')
            disks.emplace_back(de->d_name);
    closedir(d);
    std::sort(disks.begin(), disks.end());
    for (const std::string &disk : disks) {
        char folder[4096], summary[4096], real[4096];
        snprintf(folder, sizeof(folder), "%s/%s/%s", TOOL_MNT, disk.c_str(), timePath);
        // The level returned here is ignored, as recordSize was already fixed by tool_state_init
        // for the same time path.
        tool_minimap_path(folder, summary, sizeof(summary));
        if (zur_path_format(real, sizeof(real), "%s", summary) < 0)
            continue;
        // fileBuf is reused for every disk, which works because the merge copies the records it
        // keeps before the next read.
        int n = tool_read_file(real, st->recordSize, st->fileBuf);
        tool_merge_by_eid(st, st->fileBuf, n);
    }
}

// ---------------------------------------------------------------- printing

static void printSize(FILE *out, const char *label, uint64_t v)
{
    // The parts are binary units, each holding the remainder of the one before: 1610612736 prints
    // as 1 G, 512 M, 0 K. Bytes below 1 K show only in the full number.
    fprintf(out, "%s%3llu G, %4llu M, %4llu K (%llu)\n", label, (unsigned long long)(v >> 30),
            (unsigned long long)((v >> 20) & 1023), (unsigned long long)((v >> 10) & 1023), (unsigned long long)v);
}

// Printing also adds up the totals, so this must run once before tool_print_totals; a second run
// would double them.
void tool_print_sizes(TOOL_STATE *st, FILE *out)
{
    for (int i = 0; i < st->count; i++) {
        const MINIMAP_REC_HEAD *h = head(st->combined + (size_t)i * st->recordSize);
        char label[64];
        snprintf(label, sizeof(label), "eid[%3d]  main_size     = ", (int)h->eid);
        printSize(out, label, h->main_size);
        printSize(out, "          sub_size      = ", h->sub_size);
        printSize(out, "          audio_size    = ", h->audio_size);
        printSize(out, "          meta_size     = ", h->meta_size);
        printSize(out, "          all_size      = ", h->all_size);
        printSize(out, "          lock_size     = ", h->lock_size);
        // The overall total comes from each record's own all_size, not from the sum of its parts.
        st->totals.all += h->all_size;
        st->totals.video += h->main_size + h->sub_size;
        st->totals.audio += h->audio_size;
        st->totals.meta += h->meta_size;
        st->totals.lock += h->lock_size;
    }
}

void tool_print_totals(const TOOL_STATE *st, FILE *out)
{
    printSize(out, "total_all_size     = ", st->totals.all);
    printSize(out, "total_vedio_size   = ", st->totals.video);
    printSize(out, "total_audio_size   = ", st->totals.audio);
    printSize(out, "total_meta_size    = ", st->totals.meta);
    printSize(out, "total_lock_size    = ", st->totals.lock);
}

void tool_print_slots(const uint8_t *record, int slots, uint16_t kind, FILE *out)
{
    const MINIMAP_REC_HEAD *h = head(record);
    bool any = false;
    for (int i = 0; i < slots && !any; i++) {
        // The slot words follow the head directly, two bytes each.
        uint16_t s;
        memcpy(&s, record + sizeof(MINIMAP_REC_HEAD) + 2 * i, 2);
        any = (s & kind) != 0;
    }
    uint64_t size = kind == TOOL_KIND_VIDEO ? h->main_size + h->sub_size
                    : kind == TOOL_KIND_AUDIO ? h->audio_size
                                              : h->meta_size;
    if (!any && size == 0)
        return;
    if (any) {
        fprintf(out, "eid[%3u] = ", (unsigned)h->eid);
        for (int i = 0; i < slots; i++) {
            uint16_t s;
            memcpy(&s, record + sizeof(MINIMAP_REC_HEAD) + 2 * i, 2);
            // Four blanks separate groups of ten and one blank splits each group, so 12 empty
            // slots print as "----- -----    --".
            if (i > 0 && i % 10 == 0)
                fputs("    ", out);
            else if (i % 5 == 0 && i > 0)
                fputc(' ', out);
            fputc((s & kind) ? '1' : '-', out);
        }
    }
    if (size == 0) {
        fputc('\n', out);
        return;
    }
    // Below 1 G, blanks fill the same eight characters, which keeps the M and K columns aligned.
    if (size >= (1ull << 30))
        fprintf(out, " (%3lluG ,", (unsigned long long)(size >> 30));
    else
        fputs(" (      ", out);
    fprintf(out, " %4lluM, %4lluK)", (unsigned long long)((size >> 20) & 1023), (unsigned long long)((size >> 10) & 1023));
    uint64_t sum = h->main_size + h->sub_size + h->audio_size + h->meta_size;
    // Only an all_size below the sum of the four parts is flagged; a larger one passes. lock_size
    // takes no part in the check.
    if (h->all_size >= sum)
        fputc('\n', out);
    else
        fprintf(out, " sz err %llu / %llu\n", (unsigned long long)h->all_size, (unsigned long long)sum);
}

void tool_print_sorted(const TOOL_STATE *st, uint16_t kind, FILE *out)
{
    // Pointers are sorted, not records, so the combined store keeps its disk order. They are valid
    // only until tool_state_free.
    std::vector<const uint8_t *> recs;
    for (int i = 0; i < st->count; i++)
        recs.push_back(st->combined + (size_t)i * st->recordSize);
    std::stable_sort(recs.begin(), recs.end(),
                     [](const uint8_t *a, const uint8_t *b) { return head(a)->eid < head(b)->eid; });
    // The cap applies after sorting, so the lowest eids are shown: of 600 channels, 512 are
    // handled and 88 reported as left out. Channels that print nothing for this kind count too.
    size_t shown = std::min(recs.size(), (size_t)TOOL_MAX_LISTED);
    for (size_t i = 0; i < shown; i++)
        tool_print_slots(recs[i], st->slots, kind, out);
    if (recs.size() > shown)
        fprintf(out, "%zu more channels not shown (at most %d)\n", recs.size() - shown, TOOL_MAX_LISTED);
}

void tool_usage(FILE *out)
{
    fputs("Usage tool [-options] 20yymmddhhmm\n", out);
    fputs("Optios\n", out);
    fputs("\t-v\n\t  Show video data\n", out);
    fputs("\t-a\n\t  Show audio data\n", out);
    fputs("\t-m\n\t  Show mata data\n", out);
    fputs("\t-s\n\t  Sum data\n", out);
    fputs("\t-i info_file_name\n\t  Show information of info file\n", out);
}

// ---------------------------------------------------------------- the program

int tool_main(int argc, char **argv)
{
    if (argc < 2) {
        tool_usage(stdout);
        return 0;
    }
    bool v = false, a = false, m = false, s = false;
    const char *info = nullptr;
    opterr = 0;  // the tool's own line, not getopt's
    // getopt keeps its position in a global, so resetting it lets tool_main be called more than
    // once in a process.
    optind = 1;
    int c;
    while ((c = getopt(argc, argv, "vamsi:")) != -1) {
        switch (c) {
        case 'v': v = true; break;
        case 'a': a = true; break;
        case 'm': m = true; break;
        case 's': s = true; break;
        case 'i': info = optarg; break;
        default:
            printf("input paramiter error!");
            return 0;
        }
    }
    // The dump doesn't end the run: a time argument after -i still gets its listing, and without
    // one the usage text is left out.
    if (info)
        tool_check_info(info, stdout);
    if (optind >= argc) {
        if (!info)
            tool_usage(stdout);
        return 0;
    }
    char timePath[32], folder[64], summary[96];
    if (tool_time_path(argv[optind], timePath, sizeof(timePath)) != 0) {
        tool_usage(stdout);
        return 0;
    }
    // "disk" only stands for one path component, so that the level can be counted before any disk
    // is known; this path is never opened.
    snprintf(folder, sizeof(folder), "%s/%s/%s", TOOL_MNT, "disk", timePath);
    TOOL_STATE st;
    if (tool_state_init(&st, tool_minimap_path(folder, summary, sizeof(summary))) != 0) {
        printf("no memory\n");
        tool_state_free(&st);
        return 0;
    }
    // One scan serves all the listings below, which only read the combined records.
    tool_scan_disks(&st, timePath);
    if (s) {
        puts("===============================================");
        tool_print_sizes(&st, stdout);
        puts("================ total ========================");
        tool_print_totals(&st, stdout);
    }
    if (v) {
        puts("================ vedio ========================");
        tool_print_sorted(&st, TOOL_KIND_VIDEO, stdout);
    }
    if (a) {
        puts("================ audio ========================");
        tool_print_sorted(&st, TOOL_KIND_AUDIO, stdout);
    }
    if (m) {
        puts("================  meta ========================");
        tool_print_sorted(&st, TOOL_KIND_META, stdout);
    }
    putchar('\n');
    tool_state_free(&st);
    return 0;
}
