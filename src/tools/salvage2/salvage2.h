// Lost+found recovery: puts every recoverable data file found after a file
// system check back into the recorded-data tree, with a fresh info file, and
// rebuilds the summaries the returned minutes made stale.
//
// A found file leaves lost+found only once both rebuilt files are written,
// fsynced, read back and checked, renamed into place and their folder fsynced;
// anything not recovered stays there and counts as failed.
#pragma once

#include <cstdint>
#include <cstdio>

#include "fs_record.h"
#include "myapi.h"

#define SALVAGE2_VERSION "salvage2 v2.2.2 (2016.09.08)"

typedef struct {
    FILE *log;          // opened for appending
    int total;          // non-folder entries under lost+found
    int processed;      // files seen so far
    int success;        // files restored
    int debug;          // keep every found file and folder
    char last_hms[16];  // HH:MM:SS of the last progress line shown
} SALVAGE2_RUN;

// Results of process_one_data_file.
#define SALVAGE2_OK 0
#define SALVAGE2_ERR_OPEN (-1)      // cannot be opened, or not a regular file
#define SALVAGE2_ERR_SHORT (-2)     // 1087 bytes or less
#define SALVAGE2_ERR_READ (-3)      // no memory, or fewer bytes read than its size
#define SALVAGE2_ERR_OLD (-5)       // header text is not "NewData"
#define SALVAGE2_ERR_PLACE (-6)     // an info file, or the minute folder or a temporary cannot be made
#define SALVAGE2_ERR_WRITE (-7)     // a temporary could not be written, synced or verified

// Walks one folder of lost+found, depth first. -2 when a rename failed (the
// rest of that folder is left), else 0.
int recover_data(const char *folder, const char *target, myapi_list_t *minutes, SALVAGE2_RUN *run, FILE *log);
// Writes both temporaries of one found file, checked; 0, or a negative code above.
int process_one_data_file(const char *path, const char *target, DATA_FILE_HEADER *header);
// The final and temporary names of a channel's files in its minute folder
// (each out is MYAPI_PATH_MAX bytes); -1 when a name does not fit.
int make_data_info_temp_file_name(const char *target, char *dataName, char *infoName, char *dataTemp, char *infoTemp,
                                  const DATA_FILE_HEADER *header);
// The minute folder of a time, "%04u_%02u/%02u/%02d/%02d" in UTC (out: 32 bytes).
void make_time_str(uint32_t seconds, char *out);
// 1 when the bytes (at least 4) start with the info mark "dVzQ".
int check_file_type_info(const uint8_t *bytes);
// Removes the found file unless debug; the system's result, 0 when kept.
int delete_lost_found_file(const char *path, int debug);
void show_process_status(SALVAGE2_RUN *run, FILE *log);

// 0 when target (which need not exist yet) is neither lost+found itself nor
// inside it, by real path; -1 otherwise.
int salvage2_check_target(const char *lostFound, const char *target);
// The whole program; returns the exit status.
int salvage2_main(int argc, char **argv);
