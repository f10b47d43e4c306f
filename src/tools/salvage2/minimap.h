// Summary (".minimap") files of the recorded-data tree: the minute record of
// one data file, the merge of a level into the next, the four level builders,
// the invalidation of stale summaries and the bottom-up walk that builds every
// missing one. Errors go to the console; nothing goes to a log file.
#pragma once

#include <cstdint>

#include "fs_record.h"
#include "myapi.h"

// Record types of the builders, from the top of the tree down.
#define MINIMAP_TYPE_MONTH 1
#define MINIMAP_TYPE_DAY 2
#define MINIMAP_TYPE_HOUR 3
#define MINIMAP_TYPE_MINUTE 4

// Each builder of a higher level reads a lower-level file into one array of
// this size and builds its records in another; more than 512 channels fit at
// every level.
#define MINIMAP_ARRAY_BYTES (128 * 1024)

// Record bytes of a type (0 for an unknown type).
int get_record_length(int type);
// Slot words of a type (0 for an unknown type).
int get_slot_count(int type);

// 0 with the minute record of one data file, or -1 (not a ".data" name), -2
// (cannot open, or not a regular file), -3 (1087 bytes or less), -4 (header
// unreadable), -5 (old-format data), -6 (info header unreadable).
int get_map_data3(const char *dataPath, MINIMAP_REC_MINUTE *rec);
// Bytes the channel's two files use on disk plus the record itself; 0 when
// neither exists. An empty file is removed; one whose status cannot be read is
// reported and kept.
uint64_t get_eid_data_size(const char *infoPath, const char *dataPath);

// Reads the whole records of a summary file of the given type into buffer
// (MINIMAP_ARRAY_BYTES): their number, or -1 (missing, unreadable or an
// unknown type). *recordLength gets the type's record length.
int minimap_read_data(const char *path, uint8_t *buffer, int *recordLength, int type);
// Merges srcCount records of srcType into the target array (targetCount records
// of targetType, room for targetCapacity), at slot slotPos of the target records.
void minimap_append_record(uint8_t *target, int *targetCount, int targetCapacity, int targetType, int slotPos,
                           const uint8_t *src, int srcCount, int srcType);
// Mode 1 copies the six counters, mode 0 adds them (a counter where both are
// 2^47 or more stays as it was; a sum never wraps).
void minimap_update_info(MINIMAP_REC_HEAD *target, const MINIMAP_REC_HEAD *src, int mode);
// OR of the record's slot words.
uint16_t get_REC_FLAG(const uint8_t *record, int type);
// Mode 1 sets the slot word, mode 0 ORs the value into it.
void set_one_REC_FLAG(uint8_t *record, int slot, uint16_t value, int mode);

// Build a folder's ".minimap": 0 built, -1 (minute folder without files), -2
// (cannot be written; an older file stays). The _if_file_not_exist forms
// return 1 at once when the folder has one.
int make_minimap_in_folder_minute(const char *folder);
int make_minimap_in_folder_hour(const char *folder);
int make_minimap_in_folder_day(const char *folder);
int make_minimap_in_folder_month(const char *folder);
int make_minimap_in_folder_minute_if_file_not_exist(const char *folder);
int make_minimap_in_folder_hour_if_file_not_exist(const char *folder);
int make_minimap_in_folder_day_if_file_not_exist(const char *folder);
int make_minimap_in_folder_month_if_file_not_exist(const char *folder);

int is_year_month_dir_valid(const char *name);
int is_minimap_exist_in_folder(const char *folder);

// Removes the summaries of a minute folder (full path ending in
// year_month/day/hour/minute) and of its hour, day and month.
void delete_this_and_up_level_minimap(const char *minuteFolder);
void delete_this_and_up_level_minimap_by_minute_folder_list(const char *root, const myapi_list_t *list);
// Builds every missing summary below root, bottom up.
void make_all_minimap_if_not_exist(const char *root);
