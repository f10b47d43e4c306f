// tool: shows what the recording disks under /mnt hold for a month, day, hour
// or minute, from that level's ".minimap" summaries, and dumps info files.
// It only reads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "fs_record.h"

#define TOOL_COMBINED_BYTES (1024 * 1024)  // combined records of all disks
#define TOOL_FILE_BYTES (1024 * 1024)      // one summary file
#define TOOL_INFO_BYTES (2 * 1024 * 1024)  // one info file
#define TOOL_MAX_LISTED 512                // channels of a presence listing
#define TOOL_MNT "/mnt"

// Summary levels as counted from the path: "/" characters of
// /mnt/disk/time-path (plus 1 without a trailing "/").
#define TOOL_LEVEL_MONTH 4
#define TOOL_LEVEL_DAY 5

typedef struct {
    uint64_t all, video, audio, meta, lock;
} TOOL_TOTALS;

typedef struct {
    int recordSize;     // bytes of one record at the scanned level
    int slots;          // slot words of one record
    uint8_t *combined;  // TOOL_COMBINED_BYTES: one record per eid, the first disk's
    int count;
    bool fullReported;
    uint8_t *fileBuf;   // TOOL_FILE_BYTES
    TOOL_TOTALS totals;
} TOOL_STATE;

// Presence kinds: the slot bit shown.
#define TOOL_KIND_VIDEO FS_REC_FLAG_V_REC
#define TOOL_KIND_AUDIO FS_REC_FLAG_A_REC
#define TOOL_KIND_META FS_REC_FLAG_M_REC

// Info file dump: reads at most TOOL_INFO_BYTES of the file.
void tool_check_info(const char *path, FILE *out);
// The header and the records of the bytes actually read of an info file.
void tool_dump_info(const uint8_t *bytes, size_t len, FILE *out);

// The time path of a time argument of 4, 6, 8 or 10 digits ("1612" ->
// "2016_12/"); -1 for any other argument.
int tool_time_path(const char *arg, char *out, size_t size);
// Summary path of a folder path; returns the level.
int tool_minimap_path(const char *folder, char *summary, size_t size);
int tool_level_record_size(int level);
int tool_level_slot_count(int level);
// Whole records of a summary (at most TOOL_FILE_BYTES read); 0 when it cannot be read.
int tool_read_file(const char *path, int recordLength, uint8_t *buffer);

int tool_state_init(TOOL_STATE *st, int level);
void tool_state_free(TOOL_STATE *st);
// Adds the records of one disk: an eid already there keeps its first record.
void tool_merge_by_eid(TOOL_STATE *st, const uint8_t *records, int n);
// Reads the summary of the time path from every disk under /mnt.
void tool_scan_disks(TOOL_STATE *st, const char *timePath);

void tool_print_sizes(TOOL_STATE *st, FILE *out);
void tool_print_totals(const TOOL_STATE *st, FILE *out);
// One record's presence bar of a kind and the kind's size.
void tool_print_slots(const uint8_t *record, int slots, uint16_t kind, FILE *out);
// Every combined record's bar, by eid ascending.
void tool_print_sorted(const TOOL_STATE *st, uint16_t kind, FILE *out);
void tool_usage(FILE *out);

int tool_main(int argc, char **argv);
