// Lost+found recovery of recorded data files.
#include "salvage2.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "checked_file.h"
#include "fs_frame_walk.h"
#include "minimap.h"

// ---------------------------------------------------------------- checked temporaries

// Bytes of a read step where the found file cannot be mapped, and of the
// read-backs: small enough that a piece just read is still in the CPU's cache.
#define SALVAGE2_COPY_BYTES (256u * 1024)

// One buffer serves the frame walk, the copy and both read-backs in turn, so no content may be
// expected to survive from one step to the next, and two found files cannot be processed at once.
static uint8_t *copyBuffer()
{
    // One buffer for the whole run; released by the process's end.
    static uint8_t *buf = (uint8_t *)malloc(SALVAGE2_COPY_BYTES);
    // Null when the first malloc failed, and then on later calls too, since the initialiser runs
    // once; process_one_data_file turns that into SALVAGE2_ERR_READ.
    return buf;
}

// A temporary written through a small buffer (the info file: many 32-byte records).
typedef struct {
    int fd;
    // Stays set after the first failed write: later flushes write nothing, and
    // process_one_data_file looks at it once, after the last flush.
    bool failed;
    // Covers the bytes handed to outPut, in order, whether or not they reached the disk, so it can
    // be held against what is read back.
    CHECKED_SUM sum;
    // Bytes waiting in buf, at most sizeof(buf); they are missing from the file until outFlush
    // runs.
    size_t n;
    uint8_t buf[64 * 1024];
} TEMP_OUT;

static void outFlush(TEMP_OUT *o)
{
    if (o->n && !o->failed && myapi_file_Write_all(o->fd, o->buf, o->n))
        o->failed = true;
    // Emptied after a failed write as well, so outPut can go on filling the buffer without
    // overrunning it.
    o->n = 0;
}

static void outPut(TEMP_OUT *o, const void *p, size_t n)
{
    checked_sum_update(&o->sum, (const uint8_t *)p, n);
    // Flushing first keeps the bytes in order. With 65,520 waiting, a 32-byte record would reach
    // 65,552, over the 65,536 that fit, so the buffer is written out and the record starts at its
    // beginning.
    if (o->n + n > sizeof(o->buf))
        outFlush(o);
    // A piece larger than the whole buffer goes straight to the file; the flush above has already
    // written what came before it.
    if (n > sizeof(o->buf)) {
        if (!o->failed && myapi_file_Write_all(o->fd, (const uint8_t *)p, n))
            o->failed = true;
        return;
    }
    memcpy(o->buf + o->n, p, n);
    o->n += n;
}

// Each record is the raw memory of FS_FRAME_INFO, so a change to that struct's layout changes the
// info file's format.
static void putFrameHeader(void *ctx, const FS_FRAME_INFO *fi) { outPut((TEMP_OUT *)ctx, fi, sizeof(*fi)); }

static void sumBytes(void *ctx, const uint8_t *p, size_t n) { checked_sum_update((CHECKED_SUM *)ctx, p, n); }

// Arguments and result of walkPass in one struct, because checked_guarded_read hands its function
// a single pointer and reports only whether the pass got through.
typedef struct {
    const uint8_t *map;
    uint64_t size;
    TEMP_OUT *info;
    FS_FRAME_WALK walk;
} WALK_PASS;

// Runs under checked_guarded_read because a mapped page that cannot be read raises a signal
// instead of returning an error. walk is meaningful only when the guarded call succeeded.
static void walkPass(void *ctx)
{
    WALK_PASS *p = (WALK_PASS *)ctx;
    p->walk = fs_frame_walk_memory(p->map, p->size, putFrameHeader, p->info);
}

// A rename is durable only once the folder holding the name is synced; fsync on the file alone
// does not cover its directory entry.
static bool syncFolder(const char *path)
{
    int fd = open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return false;
    bool ok = fsync(fd) == 0;
    close(fd);
    return ok;
}

// ---------------------------------------------------------------- names

void make_time_str(uint32_t seconds, char *out)
{
    // Seconds are dropped, so all recordings starting within one minute share a folder: 3661 is
    // 01:01:01 on 1 January 1970 and gives "1970_01/01/01/01".
    time_t t = (time_t)seconds;
    struct tm tm;
    gmtime_r(&t, &tm);
    snprintf(out, 32, FS_MINUTE_DIR_FMT, (unsigned)(tm.tm_year + 1900) % 10000, (unsigned)tm.tm_mon + 1,
             (unsigned)tm.tm_mday, tm.tm_hour, tm.tm_min);
}

int make_data_info_temp_file_name(const char *target, char *dataName, char *infoName, char *dataTemp, char *infoTemp,
                                  const DATA_FILE_HEADER *header)
{
    char minute[32], folder[MYAPI_PATH_MAX];
    make_time_str(header->start, minute);
    if (myapi_path_Join(folder, sizeof(folder), target, minute) != 0)
        return -1;
    int eid = (int)header->eid;
    int n1 = snprintf(dataName, MYAPI_PATH_MAX, FS_DATA_FILE_FMT, folder, eid);
    int n2 = snprintf(infoName, MYAPI_PATH_MAX, FS_INFO_FILE_FMT, folder, eid);
    int n3 = snprintf(dataTemp, MYAPI_PATH_MAX, FS_DATA_FILE_FMT ".tmp", folder, eid);
    int n4 = snprintf(infoTemp, MYAPI_PATH_MAX, FS_INFO_FILE_FMT ".tmp", folder, eid);
    // snprintf returns the length the full name would need, so a value of MYAPI_PATH_MAX or more
    // means the name was cut; a cut name could point at another file.
    for (int n : {n1, n2, n3, n4})
        if (n < 0 || n >= MYAPI_PATH_MAX)
            return -1;
    return 0;
}

int check_file_type_info(const uint8_t *bytes)
{
    return memcmp(bytes, "dVzQ", 4) == 0;
}

// ---------------------------------------------------------------- one found file

int process_one_data_file(const char *path, const char *target, DATA_FILE_HEADER *header)
{
    // FIFOs, devices, sockets and links are never opened, read or followed.
    struct stat st;
    if (lstat(path, &st) != 0 || !S_ISREG(st.st_mode))
        return SALVAGE2_ERR_OPEN;
    // The entry may have changed since lstat: O_NOFOLLOW refuses a link put in its place, and
    // O_NONBLOCK keeps the open from waiting for a writer if it is now a FIFO.
    int fd = open(path, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return SALVAGE2_ERR_OPEN;
    // The type is checked again on the open descriptor, which can no longer be swapped for
    // something else; the size used from here on comes from this call too.
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        return SALVAGE2_ERR_OPEN;
    }
    uint64_t size = (uint64_t)st.st_size;
    if (size < FS_DATA_MIN_WITH_FRAME) {
        close(fd);
        return SALVAGE2_ERR_SHORT;
    }
    uint8_t head[FS_DATA_FRAMES_OFFSET];
    uint8_t *buf = copyBuffer();
    if (!buf || myapi_file_Read_at(fd, head, sizeof(head), 0) != (ssize_t)sizeof(head)) {
        close(fd);
        return SALVAGE2_ERR_READ;
    }
    if (check_file_type_info(head)) {
        close(fd);
        return SALVAGE2_ERR_PLACE;  // an info file: rebuilt from its data file instead
    }
    if (memcmp(head, FS_DATA_MAGIC, sizeof(FS_DATA_MAGIC)) != 0) {
        close(fd);
        return SALVAGE2_ERR_OLD;
    }
    // The caller's header is filled only from here on; after an earlier error return it holds
    // nothing usable.
    memcpy(header, head, sizeof(*header));

    char dataName[MYAPI_PATH_MAX], infoName[MYAPI_PATH_MAX], dataTemp[MYAPI_PATH_MAX], infoTemp[MYAPI_PATH_MAX];
    char minute[32], folder[MYAPI_PATH_MAX];
    make_time_str(header->start, minute);
    if (make_data_info_temp_file_name(target, dataName, infoName, dataTemp, infoTemp, header) != 0 ||
        myapi_path_Join(folder, sizeof(folder), target, minute) != 0 || myapi_file_Make_dir(folder, 0777) != 0) {
        printf("mkdir error\n");
        close(fd);
        return SALVAGE2_ERR_PLACE;
    }
    // The found file's pages are read where they lie in the page cache; where
    // it cannot be mapped it is read through the buffer instead.
    void *map = size <= SIZE_MAX ? mmap(nullptr, (size_t)size, PROT_READ, MAP_SHARED, fd, 0) : MAP_FAILED;
    if (map != MAP_FAILED)
        madvise(map, (size_t)size, MADV_SEQUENTIAL);
    else
        posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);

    // O_TRUNC clears a temporary left under the same name by an interrupted run; O_NOFOLLOW makes
    // the open fail if that name is a symbolic link.
    const int flags = O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC;
    static TEMP_OUT info;  // 64 KiB: kept off the stack
    info.fd = open(infoTemp, flags, 0666);
    // Not tried when the info temporary failed, so errno still tells why that first open failed
    // when the message below prints it.
    int dataFd = info.fd < 0 ? -1 : open(dataTemp, flags, 0666);
    int result = SALVAGE2_OK;
    CHECKED_SUM dataSum = {};
    // Set by fs_frame_walk_fd directly or copied from pass.walk, and read only after the walk
    // succeeded.
    FS_FRAME_WALK w;
    // Used only when the file is not mapped: fs_frame_walk_fd reads through buf and feeds dataSum
    // by way of sumBytes, which gives the data temporary something to be checked against without a
    // mapping.
    FS_FRAME_BYTES bytes = {buf, SALVAGE2_COPY_BYTES, sumBytes, &dataSum};
    WALK_PASS pass = {(const uint8_t *)map, size, &info, {}};
    // Declared above the first goto because C++ rejects a jump to done that passes an initialised
    // declaration.
    int copied;
    if (info.fd < 0 || dataFd < 0) {
        printf("%s: temporary files cannot be made: %s\n", path, strerror(errno));
        result = SALVAGE2_ERR_PLACE;
        goto done;
    }
    // info is static and still holds the previous found file's state; without this reset an old
    // failure or old sum would condemn this file.
    info.failed = false;
    info.n = 0;
    info.sum = CHECKED_SUM{};
    // Info temporary: the info header and one record per consistent frame.
    outPut(&info, head + FS_DATA_HEADER_SIZE, FS_INFO_HEADER_SIZE);
    if (map != MAP_FAILED ? !checked_guarded_read(walkPass, &pass)
                          : fs_frame_walk_fd(fd, size, putFrameHeader, &info, &w, &bytes) != 0) {
        printf("%s: read error\n", path);
        result = SALVAGE2_ERR_READ;
        goto done;
    }
    if (map != MAP_FAILED)
        w = pass.walk;
    // Must come before info.failed is tested and before the read-back, or the last records would
    // still be in memory only.
    outFlush(&info);
    // Data temporary: consistent frames follow each other from the headers on,
    // so the rebuilt file is the found file up to the end of the last one.
    copied = checked_copy_prefix(fd, dataFd, w.pos, buf, SALVAGE2_COPY_BYTES);
    // -1 is a failure on the found file's side; other nonzero results count against the temporary.
    if (copied != 0)
        result = copied == -1 ? SALVAGE2_ERR_READ : SALVAGE2_ERR_WRITE;
    if (result == SALVAGE2_OK && info.failed)
        result = SALVAGE2_ERR_WRITE;
    // The disk starts on both files while they are read back here; the sync
    // after the check then waits only for what is left.
    if (result == SALVAGE2_OK) {
        // This only starts the write-out and promises nothing about durability, so its result is
        // not looked at; the fsync calls below decide.
        sync_file_range(dataFd, 0, 0, SYNC_FILE_RANGE_WRITE);
        sync_file_range(info.fd, 0, 0, SYNC_FILE_RANGE_WRITE);
    }
    // Read back: the info temporary against the sum of what was written, the
    // data temporary byte for byte against the found file (by sum where the
    // found file could not be mapped).
    if (result == SALVAGE2_OK &&
        (!checked_verify_sum(infoTemp, &info.sum, buf, SALVAGE2_COPY_BYTES) ||
         !(map != MAP_FAILED ? checked_verify_same(dataTemp, (const uint8_t *)map, w.pos, buf, SALVAGE2_COPY_BYTES)
                             : checked_verify_sum(dataTemp, &dataSum, buf, SALVAGE2_COPY_BYTES)))) {
        printf("%s: rebuilt files do not read back as written\n", path);
        result = SALVAGE2_ERR_WRITE;
    }
    // Both files must be on disk before placeFiles renames them, otherwise a crash could leave a
    // final name on incomplete content.
    if (result == SALVAGE2_OK && (fsync(info.fd) != 0 || fsync(dataFd) != 0))
        result = SALVAGE2_ERR_WRITE;
done:
    // Success and failure both pass through here. A failed close turns only an OK result into an
    // error, so the first error found is the one reported.
    if (info.fd >= 0 && close(info.fd) != 0 && result == SALVAGE2_OK)
        result = SALVAGE2_ERR_WRITE;
    if (dataFd >= 0 && close(dataFd) != 0 && result == SALVAGE2_OK)
        result = SALVAGE2_ERR_WRITE;
    info.fd = -1;
    // The mapping is kept until now because checked_verify_same compares the data temporary with
    // it.
    if (map != MAP_FAILED)
        munmap(map, (size_t)size);
    close(fd);
    if (result != SALVAGE2_OK) {
        // On success the temporaries stay, closed and synced, for placeFiles to rename; on failure
        // neither is left in the minute folder.
        unlink(infoTemp);
        unlink(dataTemp);
    }
    return result;
}

int delete_lost_found_file(const char *path, int debug)
{
    return debug ? 0 : myapi_file_Delete_file(path);
}

// ---------------------------------------------------------------- the walk

static void logLine(FILE *log, const char *fmt, ...) __attribute__((format(printf, 2, 3)));
static void logLine(FILE *log, const char *fmt, ...)
{
    // Text longer than this buffer is cut by vsnprintf, not written past its end.
    char line[MYAPI_PATH_MAX * 2];
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(line, sizeof(line), fmt, ap);
    va_end(ap);
    myapi_time_WriteFile_and_print_with_time_HMS_type2(line, log);
}

void show_process_status(SALVAGE2_RUN *run, FILE *log)
{
    char hms[16];
    myapi_time_GetCurrentTime_HMS(hms);
    // Gives at most one line per clock second, except that the first and the last file are shown
    // regardless.
    if (run->processed == 1 || run->processed == run->total || strcmp(hms, run->last_hms) != 0) {
        logLine(log, "[salvage2]Process status: %d / %d\n", run->processed, run->total);
        snprintf(run->last_hms, sizeof(run->last_hms), "%s", hms);
    }
}

// Puts both rebuilt files of one found file in place: 0, -2 when a rename failed.
static int placeFiles(const char *path, const char *target, const DATA_FILE_HEADER *h, myapi_list_t *minutes,
                      SALVAGE2_RUN *run, FILE *log)
{
    char dataName[MYAPI_PATH_MAX], infoName[MYAPI_PATH_MAX], dataTemp[MYAPI_PATH_MAX], infoTemp[MYAPI_PATH_MAX];
    char minute[32], folder[MYAPI_PATH_MAX];
    // Results are not tested because process_one_data_file already built the same names from the
    // same target and header; call this only after it returned SALVAGE2_OK.
    make_data_info_temp_file_name(target, dataName, infoName, dataTemp, infoTemp, h);
    make_time_str(h->start, minute);
    myapi_path_Join(folder, sizeof(folder), target, minute);
    // Until this rename nothing has its final name, so on failure dropping both temporaries is
    // enough and the found file remains the only copy.
    if (rename(dataTemp, dataName) != 0) {
        printf("rename file name error\n");
        unlink(dataTemp);
        unlink(infoTemp);
        return -2;
    }
    if (rename(infoTemp, infoName) != 0) {
        printf("rename file name error\n");
        // Never a data file beside an info file of another recording.
        unlink(dataName);
        unlink(infoTemp);
        logLine(log, "[salvage2]%s removed: its info file could not be put in place, %s stays\n", dataName, path);
        return -2;
    }
    // Noted before the sync, because the files are already in place and the minute's summaries are
    // stale even if the sync fails.
    myapi_list_Insert(minutes, minute);
    if (!syncFolder(folder)) {
        logLine(log, "[salvage2]%s cannot be synced (%s), %s stays\n", folder, strerror(errno), path);
        // Not a reason to stop the walk: the rebuilt files remain, but the found file is kept and
        // not counted as a success.
        return 0;
    }
    run->success++;
    delete_lost_found_file(path, run->debug);
    return 0;
}

int recover_data(const char *folder, const char *target, myapi_list_t *minutes, SALVAGE2_RUN *run, FILE *log)
{
    DIR *d = opendir(folder);
    if (!d) {
        logLine(log, "[salvage2]%s cannot be read: %s\n", folder, strerror(errno));
        return -1;
    }
    int result = 0;
    struct dirent *de;
    while ((de = readdir(d)) != nullptr) {
        if (strcmp(de->d_name, ".") == 0 || strcmp(de->d_name, "..") == 0)
            continue;
        char path[MYAPI_PATH_MAX];
        bool fits = myapi_path_Join(path, sizeof(path), folder, de->d_name) == 0;
        if (fits && myapi_file_Entry_type(folder, de) == DT_DIR) {
            // The result is dropped, so a failed rename or an unreadable folder below ends only
            // that subfolder and this one goes on.
            recover_data(path, target, minutes, run, log);
            continue;
        }
        // Counted before the outcome is known, so progress also advances for files that are left
        // in place.
        run->processed++;
        show_process_status(run, log);
        if (!fits) {
            logLine(log, "[salvage2]%s/%s: name too long, left in place\n", folder, de->d_name);
            continue;
        }
        DATA_FILE_HEADER h;
        int r = process_one_data_file(path, target, &h);
        if (r != SALVAGE2_OK) {
            logLine(log, "[salvage2]%s not recovered (%d), left in place\n", path, r);
            continue;
        }
        if (placeFiles(path, target, &h, minutes, run, log) != 0) {
            result = -2;
            // Entries after this one are never processed but are part of run.total, so the final
            // report counts them as failed.
            break;
        }
    }
    closedir(d);
    return result;
}

// ---------------------------------------------------------------- the program

// Real path of p; for a path that does not exist yet, that of its longest
// existing parent with the rest applied as mkdir would.
static bool resolveLoose(const std::string &p, std::string &out, int depth = 0)
{
    char buf[PATH_MAX];
    if (realpath(p.c_str(), buf)) {
        out = buf;
        return true;
    }
    // Only a missing path is taken apart further; other errors, such as denied access, fail. The
    // depth limit bounds the recursion.
    if (errno != ENOENT || depth > MYAPI_PATH_MAX)
        return false;
    std::string s = p;
    // Without this "a/b/" would split into "a/b" and an empty name instead of "a" and "b".
    while (s.size() > 1 && s.back() == '/')
        s.pop_back();
    size_t slash = s.rfind('/');
    std::string parent = slash == std::string::npos ? "." : (slash == 0 ? "/" : s.substr(0, slash));
    std::string last = slash == std::string::npos ? s : s.substr(slash + 1);
    // A path that is its own parent, such as "/" or ".", cannot be shortened further, so the
    // recursion ends here.
    if (parent == s || !resolveLoose(parent, out, depth + 1))
        return false;
    if (last.empty() || last == ".")
        return true;
    // If only /mnt exists, "/mnt/new/../x" resolves from /mnt to /mnt/new, back to /mnt through
    // the "..", and ends as /mnt/x.
    if (last == "..") {
        size_t k = out.rfind('/');
        out = (k == 0 || k == std::string::npos) ? "/" : out.substr(0, k);
        return true;
    }
    if (out != "/")
        out += "/";
    out += last;
    return true;
}

// A target inside lost+found would make the walk meet its own rebuilt files as found ones.
int salvage2_check_target(const char *lostFound, const char *target)
{
    std::string lf, t;
    if (!resolveLoose(lostFound, lf))
        return 0;  // no lost+found: nothing will be walked
    if (!resolveLoose(target, t))
        return -1;
    // Every path lies under the root, yet the prefix test below would miss it: for "/mnt" it would
    // look for a slash at index 1 and find "m".
    if (lf == "/")
        return -1;
    // The slash after the prefix is what tells a subfolder from a similar name: /mnt/lost+found/x
    // is refused, /mnt/lost+found2 is not.
    if (t == lf || (t.size() > lf.size() && t.compare(0, lf.size(), lf) == 0 && t[lf.size()] == '/'))
        return -1;
    return 0;
}

static void syncTarget(const char *target)
{
    int fd = open(target, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        // syncfs writes out the whole file system holding target; a failure is printed but does
        // not change the exit status.
        if (syncfs(fd) != 0)
            printf("[salvage2] %s cannot be synced: %s\n", target, strerror(errno));
        close(fd);
    }
}

int salvage2_main(int argc, char **argv)
{
    printf("%s\n", SALVAGE2_VERSION);
    if (argc < 4) {
        printf("usage: salvage2 lost+found_dir target_dir log_file_name\n");
        printf("ex: salvage2 /mnt/sdb/lost+found  /mnt/sdb  /var/log/zur/fsck/sdb.log\n");
        return -1;
    }
    const char *lostFound = argv[1], *target = argv[2], *logName = argv[3];
    SALVAGE2_RUN run = {};
    run.debug = argc > 4 && strcmp(argv[4], "-debug") == 0;
    printf("[salvage2] lost+found dir: %s, target dir: %s, log file: %s \n", lostFound, target, logName);
    // Opened before the target check so that a refusal can be logged too.
    FILE *log = fopen(logName, "a");
    if (!log) {
        printf("[salvage2] file: %s create error!\n", logName);
        return -2;
    }
    run.log = log;
    if (salvage2_check_target(lostFound, target) != 0) {
        logLine(log, "[salvage2]target dir %s is lost+found dir %s or inside it: refused\n", target, lostFound);
        fclose(log);
        return -1;
    }
    // Taken before the walk, which removes restored files and would make a later count too small.
    run.total = myapi_file_Get_file_count_R(lostFound);
    myapi_list_t minutes;
    myapi_list_Init(&minutes);

    myapi_time_WriteFile_and_print_with_time_HMS_type2("[salvage2]recover data begin:\n", log);
    recover_data(lostFound, target, &minutes, &run, log);
    myapi_time_WriteFile_and_print_with_time_HMS_type2("[salvage2]recover data ok:\n", log);

    myapi_time_Print_with_time_HMS("[salvage2]delete minimap affected by re-build data begin: ");
    // Stale summaries have to go before make_all_minimap_if_not_exist runs, since one still
    // present would count as existing and stay out of date.
    delete_this_and_up_level_minimap_by_minute_folder_list(target, &minutes);

    myapi_time_WriteFile_and_print_with_time_HMS_type2("[salvage2]recover minimap begin:\n", log);
    make_all_minimap_if_not_exist(target);
    // The summaries are rebuilt from the data on any later run; one sync here
    // makes them durable before the result is reported.
    syncTarget(target);
    myapi_time_WriteFile_and_print_with_time_HMS_type2("[salvage2]recover minimap ok:\n", log);
    myapi_list_Free(&minutes);

    char hms[16], line[256];
    myapi_time_GetCurrentTime_HMS(hms);
    // Three restored of four give 0.75; an empty lost+found gives NAN instead of a division by
    // zero. Files placed but not synced lower the ratio, as they are not in success.
    float ratio = run.total ? (float)run.success / (float)run.total : NAN;
    snprintf(line, sizeof(line), "[%s][salvage2]recover result: total:%d  success:%d  fail:%d  success ratio:%.2f \n",
             hms, run.total, run.success, run.total - run.success, ratio);
    fputs(line, stdout);
    fputs(line, log);
    fflush(log);

    if (!run.debug)
        myapi_file_Delete_sub_dir_if_sub_dir_is_empty_R(lostFound);
    myapi_time_WriteFile_and_print_with_time_HMS_type2("salvage2 ok:\n", log);
    // The exit status reflects only whether the log could be closed; files left unrecovered show
    // in the result line, not here.
    return fclose(log);
}
