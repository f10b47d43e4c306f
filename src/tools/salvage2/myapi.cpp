// Helpers of the recording maintenance tools.
#include "myapi.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

// ---------------------------------------------------------------- time

void myapi_time_GetCurrentTime(myapi_time_t *t)
{
    // The clock is read once and m_tm is derived from that value, so the two fields describe the
    // same second.
    t->m_time = time(nullptr);
    localtime_r(&t->m_time, &t->m_tm);
}

int myapi_time_ParseHour(const myapi_time_t *t) { return t->m_tm.tm_hour; }
int myapi_time_ParseMinute(const myapi_time_t *t) { return t->m_tm.tm_min; }
int myapi_time_ParseSecond(const myapi_time_t *t) { return t->m_tm.tm_sec; }

// The unsigned remainder by 100 holds a field to two digits, so the text is 8 characters plus the
// terminator: 9:05:03 gives "09:05:03".
void myapi_time_Parse_HMS(const myapi_time_t *t, char *out)
{
    // The fields of a struct tm from localtime stay within 0..60, so 9 bytes always do.
    snprintf(out, 9, "%02u:%02u:%02u", (unsigned)t->m_tm.tm_hour % 100u, (unsigned)t->m_tm.tm_min % 100u,
             (unsigned)t->m_tm.tm_sec % 100u);
}

void myapi_time_GetCurrentTime_HMS(char *out)
{
    myapi_time_t t;
    myapi_time_GetCurrentTime(&t);
    myapi_time_Parse_HMS(&t, out);
}

void myapi_time_Print_with_time_HMS(const char *text)
{
    char hms[16];
    myapi_time_GetCurrentTime_HMS(hms);
    printf("%s(%s)\n", text, hms);
    fflush(stdout);
}

void myapi_time_WriteFile_with_time_HMS_type1(const char *text, FILE *f)
{
    if (!f)
        return;
    char hms[16];
    myapi_time_GetCurrentTime_HMS(hms);
    fprintf(f, "%s(%s)\n", text, hms);
    fflush(f);
}

void myapi_time_WriteFile_and_print_with_time_HMS_type2_work(const char *text, FILE *f, int mode)
{
    char hms[16];
    // The stamp "[12:34:56]" takes 10 of the 1023 usable characters, so text beyond 1013
    // characters is cut off. Nothing adds a newline here, unlike the type1 form; the text has to
    // bring its own.
    char line[MYAPI_PATH_MAX];
    myapi_time_GetCurrentTime_HMS(hms);
    snprintf(line, sizeof(line), "[%s]%s", hms, text);
    if (mode == 1 || mode == 3) {
        fputs(line, stdout);
        // Lines arrive as they happen, also through a pipe.
        fflush(stdout);
    }
    if ((mode == 2 || mode == 3) && f) {
        fputs(line, f);
        fflush(f);
    }
}

void myapi_time_WriteFile_with_time_HMS_type2(const char *text, FILE *f)
{
    myapi_time_WriteFile_and_print_with_time_HMS_type2_work(text, f, 2);
}

void myapi_time_WriteFile_and_print_with_time_HMS_type2(const char *text, FILE *f)
{
    myapi_time_WriteFile_and_print_with_time_HMS_type2_work(text, f, 3);
}

// ---------------------------------------------------------------- list and set

void myapi_list_Init(myapi_list_t *list)
{
    list->head = nullptr;
    list->tail = nullptr;
    list->count = 0;
}

// Both allocations finish before the node is linked, so a failure returns -1 with the list
// unchanged. The text is copied, and the caller keeps its own.
int myapi_list_Insert(myapi_list_t *list, const char *text)
{
    myapi_list_node_t *n = (myapi_list_node_t *)malloc(sizeof(*n));
    if (!n)
        return -1;
    n->name = strdup(text);
    if (!n->name) {
        free(n);
        return -1;
    }
    n->next = nullptr;
    // A null tail means the list is empty, so the new node becomes the head as well.
    if (list->tail)
        list->tail->next = n;
    else
        list->head = n;
    list->tail = n;
    list->count++;
    return 0;
}

void myapi_list_Free(myapi_list_t *list)
{
    myapi_list_node_t *n = list->head;
    while (n) {
        // The successor is read first because the node is gone after free.
        myapi_list_node_t *next = n->next;
        free(n->name);
        free(n);
        n = next;
    }
    // Resetting the fields leaves an empty list that can be filled again or freed a second time
    // without touching released nodes.
    myapi_list_Init(list);
}

void myapi_set_Init(myapi_set_t *set) { myapi_list_Init(set); }

// A linear search by exact bytes, so upper and lower case differ and the cost grows with the
// number of entries.
int myapi_set_Find(const myapi_set_t *set, const char *text)
{
    for (const myapi_list_node_t *n = set->head; n; n = n->next)
        if (strcmp(n->name, text) == 0)
            return 1;
    return 0;
}

// The search comes first so that a text already present is not stored twice; first-insertion order
// is kept.
int myapi_set_Insert(myapi_set_t *set, const char *text)
{
    if (!myapi_set_Find(set, text))
        myapi_list_Insert(set, text);
    return 1;
}

void myapi_set_Free(myapi_set_t *set) { myapi_list_Free(set); }

// ---------------------------------------------------------------- files

ssize_t myapi_file_Read_at(int fd, void *buf, size_t len, uint64_t off)
{
    size_t done = 0;
    while (done < len) {
        // pread leaves the descriptor's own offset alone. Each round continues after the bytes
        // already read: with len 100 and only 60 bytes left after off, the second call returns 0
        // and the result is 60.
        ssize_t n = pread(fd, (uint8_t *)buf + done, len - done, (off_t)(off + done));
        if (n < 0 && errno == EINTR)
            continue;
        // An error discards the partial count, so the caller sees -1 even if earlier rounds filled
        // part of buf.
        if (n < 0)
            return -1;
        if (n == 0)
            break;
        done += (size_t)n;
    }
    return (ssize_t)done;
}

int myapi_file_Write_all(int fd, const void *p, size_t n)
{
    const uint8_t *b = (const uint8_t *)p;
    while (n) {
        ssize_t w = write(fd, b, n);
        if (w < 0 && errno == EINTR)
            continue;
        // A write of 0 bytes counts as failure too; otherwise the loop could repeat without
        // progress. Bytes written before a failure stay in the file.
        if (w <= 0)
            return -1;
        b += w;
        n -= (size_t)w;
    }
    return 0;
}

int myapi_path_Join(char *out, size_t size, const char *a, const char *b)
{
    int n = snprintf(out, size, "%s/%s", a, b);
    // snprintf returns the length the full text needs without the terminator, so n equal to size
    // is already too long. With size 8, "abc" and "defg" need 8 characters: the result is -1 and
    // out holds the cut "abc/def".
    return (n < 0 || (size_t)n >= size) ? -1 : 0;
}

int myapi_file_Entry_type(const char *dir, const struct dirent *de)
{
    if (de->d_type != DT_UNKNOWN)
        return de->d_type;
    char path[MYAPI_PATH_MAX];
    struct stat st;
    if (myapi_path_Join(path, sizeof(path), dir, de->d_name) != 0 || lstat(path, &st) != 0)
        return DT_UNKNOWN;
    return IFTODT(st.st_mode);
}

int myapi_file_Is_folder(const char *path)
{
    struct stat st;
    return lstat(path, &st) == 0 && S_ISDIR(st.st_mode);
}

static bool isDotName(const char *name)
{
    return strcmp(name, ".") == 0 || strcmp(name, "..") == 0;
}

// lstat looks at the entry itself, so a link whose target is gone still counts as existing. A null
// path gives 0.
int myapi_file_Is_dir_exist(const char *path)
{
    struct stat st;
    return path && lstat(path, &st) == 0;
}

int myapi_file_Is_file_exist(const char *path)
{
    struct stat st;
    return path && lstat(path, &st) == 0;
}

// Creates missing parents as well, by cutting the copy at each separator in turn. For "/a/b" it
// makes "/a" at i = 2 and "/a/b" at i = 4, where the terminator acts as the last separator.
// Starting at 1 skips the leading slash. Levels made before a failure remain.
int myapi_file_Make_dir(const char *path, mode_t mode)
{
    if (!path || !*path || strlen(path) > MYAPI_PATH_MAX - 2)
        return -1;
    char tmp[MYAPI_PATH_MAX];
    strcpy(tmp, path);
    size_t len = strlen(tmp);
    // Each level from the top; the last one after the loop.
    for (size_t i = 1; i <= len; i++) {
        if (tmp[i] != '/' && tmp[i] != '\0')
            continue;
        if (tmp[i - 1] == '/')
            continue;  // "a//b"
        char saved = tmp[i];
        tmp[i] = '\0';
        if (mkdir(tmp, mode) != 0) {
            struct stat st;
            // An existing level is accepted only if it is a folder; stat follows links here, so a
            // link to a folder passes.
            if (errno != EEXIST || stat(tmp, &st) != 0 || !S_ISDIR(st.st_mode))
                return -1;
        }
        tmp[i] = saved;
    }
    return 0;
}

// Null, unopenable and empty files all give 0, so 0 does not prove that the file exists.
int myapi_file_Get_file_size(const char *path)
{
    if (!path)
        return 0;
    // O_NONBLOCK keeps the open from waiting for a writer when the path is a named pipe.
    int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return 0;
    struct stat st;
    int size = 0;
    // Sizes beyond int are capped: a 3 GB file reports 2147483647.
    if (fstat(fd, &st) == 0)
        size = st.st_size > INT_MAX ? INT_MAX : (int)st.st_size;
    close(fd);
    return size;
}

// Returns 0 for equal content and -1 otherwise, including when a file cannot be opened or both are
// empty. Identical path strings return 0 without opening anything.
int myapi_file_Compare_file(const char *a, const char *b)
{
    if (strcmp(a, b) == 0)
        return 0;
    int fa = open(a, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    int fb = fa < 0 ? -1 : open(b, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    int result = -1;
    struct stat sa, sb;
    if (fa >= 0 && fb >= 0 && fstat(fa, &sa) == 0 && fstat(fb, &sb) == 0) {
        if (sa.st_size == 0 && sb.st_size == 0) {
            printf("[compare_file]: %s\n", "2 files length is zero");
        } else if (sa.st_size != sb.st_size) {
            printf("[compare_file]: %s\n", "size not match");
        } else {
            char ba[1024], bb[1024];
            result = 0;
            for (;;) {
                ssize_t na = read(fa, ba, sizeof(ba));
                ssize_t nb = read(fb, bb, sizeof(bb));
                // The lengths are compared before memcmp, so it looks only at bytes both reads
                // delivered. Two equal files of 2500 bytes pass in rounds of 1024, 1024 and 452,
                // then both reads give 0.
                if (na < 0 || nb < 0 || na != nb || memcmp(ba, bb, (size_t)na) != 0) {
                    result = -1;
                    break;
                }
                if (na == 0)
                    break;
            }
        }
    }
    if (fa >= 0)
        close(fa);
    if (fb >= 0)
        close(fb);
    return result;
}

// Names of the folder's entries that are folders (want_dirs) or are not, sorted; -1 when unreadable.
static int listEntries(const char *path, bool want_dirs, std::vector<std::string> &out)
{
    DIR *d = opendir(path);
    if (!d)
        return -1;
    struct dirent *de;
    while ((de = readdir(d)) != nullptr) {
        if (isDotName(de->d_name))
            continue;
        // Links, and entries whose kind cannot be determined, land on the non-folder side.
        bool is_dir = myapi_file_Entry_type(path, de) == DT_DIR;
        if (is_dir == want_dirs)
            out.emplace_back(de->d_name);
    }
    closedir(d);
    // readdir promises no order. The sort is by bytes, so "10" comes before "2"; zero-padded names
    // sort by number.
    std::sort(out.begin(), out.end());
    return (int)out.size();
}

static int fillList(const std::vector<std::string> &names, myapi_list_t *list)
{
    for (const std::string &n : names)
        if (myapi_list_Insert(list, n.c_str()) != 0)
            break;
    return (int)names.size();
}

// Names are appended behind what the list already holds, so it must be initialised first. An
// unreadable folder returns -1 and leaves it untouched.
int myapi_file_Get_sub_dirs(const char *path, myapi_list_t *list)
{
    std::vector<std::string> names;
    if (listEntries(path, true, names) < 0)
        return -1;
    return fillList(names, list);
}

int myapi_file_Get_files(const char *path, myapi_list_t *list)
{
    std::vector<std::string> names;
    if (listEntries(path, false, names) < 0)
        return -1;
    return fillList(names, list);
}

// Counts the entries of one folder: folders or the rest.
static int countEntries(const char *path, bool dirs)
{
    DIR *d = opendir(path);
    if (!d)
        return -1;
    int n = 0;
    struct dirent *de;
    while ((de = readdir(d)) != nullptr)
        if (!isDotName(de->d_name) && (myapi_file_Entry_type(path, de) == DT_DIR) == dirs)
            n++;
    closedir(d);
    return n;
}

int myapi_file_Get_sub_dir_count(const char *path)
{
    if (!path)
        return 0;
    return countEntries(path, true);
}

int myapi_file_Get_file_count(const char *path)
{
    if (!path)
        return 0;
    // An unreadable folder counts as 0 here, while the sub-folder count passes the -1 on.
    int n = countEntries(path, false);
    return n < 0 ? 0 : n;
}

// Counts the non-folders of the whole tree. A link adds one and is not entered, so link cycles
// cannot trap the recursion. An unreadable sub-folder adds 0. One directory stream stays open per
// level of depth.
int myapi_file_Get_file_count_R(const char *path)
{
    if (!path)
        return 0;
    DIR *d = opendir(path);
    if (!d)
        return 0;
    int n = 0;
    struct dirent *de;
    while ((de = readdir(d)) != nullptr) {
        if (isDotName(de->d_name))
            continue;
        if (myapi_file_Entry_type(path, de) != DT_DIR) {
            n++;
            continue;
        }
        char sub[MYAPI_PATH_MAX];
        if (myapi_path_Join(sub, sizeof(sub), path, de->d_name) == 0)
            n += myapi_file_Get_file_count_R(sub);
    }
    closedir(d);
    return n;
}

int myapi_file_Delete_file(const char *path) { return unlink(path); }

int myapi_file_Delete_dir(const char *path) { return rmdir(path); }

// Children are handled before their parent, so a chain of empty folders a/b/c below path
// disappears in one call, c first. The folder given as path is itself kept.
void myapi_file_Delete_sub_dir_if_sub_dir_is_empty_R(const char *path)
{
    std::vector<std::string> subs;
    if (listEntries(path, true, subs) < 0)
        return;
    for (const std::string &s : subs) {
        char sub[MYAPI_PATH_MAX];
        if (myapi_path_Join(sub, sizeof(sub), path, s.c_str()) != 0)
            continue;
        myapi_file_Delete_sub_dir_if_sub_dir_is_empty_R(sub);
        rmdir(sub);  // fails, as wanted, while anything is left in it
    }
}

// ---------------------------------------------------------------- strings

void myapi_string_Left(char *out, const char *text, int n)
{
    size_t len = strlen(text);
    // A negative n is caught before the cast, which would turn it into a huge size. "hello" gives
    // "hel" for 3 and "hello" for 9; out needs room for the result plus the terminator.
    size_t take = n < 0 ? 0 : std::min(len, (size_t)n);
    // memmove permits overlap, so out may be the same buffer as text.
    memmove(out, text, take);
    out[take] = '\0';
}
