// Small time, list, file, string and set helpers of the recording maintenance
// tools. Single-threaded; texts are NUL-terminated; paths are at most
// MYAPI_PATH_MAX - 1 characters. Folder walks never follow a symbolic link.
#pragma once

#include <dirent.h>
#include <sys/types.h>

#include <cstdint>
#include <cstdio>
#include <ctime>

#define MYAPI_PATH_MAX 1024

// ---- time (local time) ----
typedef struct myapi_time_rec {
    time_t m_time;    // seconds since 1970
    struct tm m_tm;   // local broken-down time of m_time
} myapi_time_t;

void myapi_time_GetCurrentTime(myapi_time_t *t);
int myapi_time_ParseHour(const myapi_time_t *t);
int myapi_time_ParseMinute(const myapi_time_t *t);
int myapi_time_ParseSecond(const myapi_time_t *t);
// out holds at least 9 bytes: "%02d:%02d:%02d".
void myapi_time_Parse_HMS(const myapi_time_t *t, char *out);
void myapi_time_GetCurrentTime_HMS(char *out);
// "%s(%s)\n" with the text and the current time, on the console.
void myapi_time_Print_with_time_HMS(const char *text);
// "%s(%s)\n" to the file when there is one.
void myapi_time_WriteFile_with_time_HMS_type1(const char *text, FILE *f);
// "[%s]%s" from the current time and the text; mode 1 or 3 prints it, mode 2
// or 3 appends it to the file when there is one.
void myapi_time_WriteFile_and_print_with_time_HMS_type2_work(const char *text, FILE *f, int mode);
void myapi_time_WriteFile_with_time_HMS_type2(const char *text, FILE *f);
void myapi_time_WriteFile_and_print_with_time_HMS_type2(const char *text, FILE *f);

// ---- string list and set ----
typedef struct myapi_list_node {
    char *name;  // owned copy
    struct myapi_list_node *next;
} myapi_list_node_t;

typedef struct myapi_list {
    myapi_list_node_t *head;
    myapi_list_node_t *tail;
    int count;
} myapi_list_t;
typedef myapi_list_t myapi_set_t;

void myapi_list_Init(myapi_list_t *list);
int myapi_list_Insert(myapi_list_t *list, const char *text);
void myapi_list_Free(myapi_list_t *list);
void myapi_set_Init(myapi_set_t *set);
int myapi_set_Find(const myapi_set_t *set, const char *text);
int myapi_set_Insert(myapi_set_t *set, const char *text);
void myapi_set_Free(myapi_set_t *set);

// ---- files and folders ----
int myapi_file_Is_dir_exist(const char *path);
int myapi_file_Is_file_exist(const char *path);
int myapi_file_Make_dir(const char *path, mode_t mode);
int myapi_file_Get_file_size(const char *path);
int myapi_file_Compare_file(const char *a, const char *b);
int myapi_file_Get_sub_dirs(const char *path, myapi_list_t *list);
int myapi_file_Get_sub_dir_count(const char *path);
int myapi_file_Get_file_count(const char *path);
int myapi_file_Get_file_count_R(const char *path);
int myapi_file_Delete_file(const char *path);
int myapi_file_Delete_dir(const char *path);
void myapi_file_Delete_sub_dir_if_sub_dir_is_empty_R(const char *path);

// Names of the entries of a folder that are not folders, sorted by name; their
// number, or -1 when the folder cannot be read.
int myapi_file_Get_files(const char *path, myapi_list_t *list);
// The entry's DT_* kind from the directory entry, or from lstat when the file
// system leaves it DT_UNKNOWN (DT_UNKNOWN when even that fails). A link is DT_LNK.
int myapi_file_Entry_type(const char *dir, const struct dirent *de);
// 1 when the path is a folder itself (a link to a folder is not).
int myapi_file_Is_folder(const char *path);
// Reads len bytes at off (fewer only where the file ends); -1 on an error.
ssize_t myapi_file_Read_at(int fd, void *buf, size_t len, uint64_t off);
// Writes all n bytes; 0, or -1 on an error.
int myapi_file_Write_all(int fd, const void *p, size_t n);
// "a/b" into out; -1 when it does not fit in size bytes.
int myapi_path_Join(char *out, size_t size, const char *a, const char *b);

void myapi_string_Left(char *out, const char *text, int n);
