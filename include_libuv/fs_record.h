// Recorded-data records: the folder tree, data and info files, the frame
// index record and the minimap summaries written by the recorder module.
// The RTSP server reads FS_FRAME_INFO inside its recorded-frame notice; the
// maintenance tools read and rebuild the files. All fields little-endian and
// packed; times are seconds since 1970-01-01 UTC.
#pragma once

#include <cstddef>
#include <cstdint>

// Minute folder relative to a disk's recording root: year, month, day, hour, minute (UTC).
#define FS_MINUTE_DIR_FMT "%04u_%02u/%02u/%02d/%02d"
#define FS_DATA_FILE_FMT "%s/ch%03d.data"
#define FS_INFO_FILE_FMT "%s/ch%03d.info"
#define FS_MINIMAP_FILE_FMT "%s/.minimap"
#define FS_MINIMAP_NAME ".minimap"
// A month folder name is exactly 7 characters matching this extended regular expression.
#define FS_MONTH_DIR_REGEX "[1-2][09][0-9][0-9]_[0-1][0-9]"
#define FS_MONTH_DIR_LEN 7

#define FS_DATA_MAGIC "NewData"
#define INFO_BLOCK_MARK 0x517A5664u  // the info file's first bytes read "dVzQ"

#define FS_DATA_HEADER_SIZE 32
#define FS_INFO_HEADER_SIZE 1024
#define FS_FRAME_INFO_SIZE 32
// Frames of a data file start behind its two headers.
#define FS_DATA_FRAMES_OFFSET (FS_DATA_HEADER_SIZE + FS_INFO_HEADER_SIZE)
// Smallest data file that can hold a frame: both headers plus one frame header, plus one byte.
#define FS_DATA_MIN_WITH_FRAME (FS_DATA_FRAMES_OFFSET + FS_FRAME_INFO_SIZE)

// FS_FRAME_INFO.type
#define FS_FRAME_TYPE_MAIN 1
#define FS_FRAME_TYPE_SUB 2
#define FS_FRAME_TYPE_AUDIO 3
#define FS_FRAME_TYPE_META 4

// The flag word of a frame and of a minimap slot, bit 0 the least significant.
typedef union {
    uint16_t value;
    struct __attribute__((packed)) {
        uint16_t alarm : 1;
        uint16_t event : 1;
        uint16_t motion : 1;
        uint16_t vloss : 1;
        uint16_t lock : 1;
        uint16_t ip : 1;
        uint16_t recv1 : 1;
        uint16_t recv2 : 1;
        uint16_t v_rec : 1;  // video recorded
        uint16_t a_rec : 1;  // audio recorded
        uint16_t m_rec : 1;  // meta data recorded
        uint16_t recv3 : 1;
        uint16_t w7_recv1 : 1;
        uint16_t w7_recv2 : 1;
        uint16_t w7_recv3 : 1;
        uint16_t w7_recv4 : 1;
    } bits;
} FS_REC_FLAG;
static_assert(sizeof(FS_REC_FLAG) == 2, "FS_REC_FLAG is one 16-bit word");

#define FS_REC_FLAG_ALARM 0x0001u
#define FS_REC_FLAG_EVENT 0x0002u
#define FS_REC_FLAG_MOTION 0x0004u
#define FS_REC_FLAG_VLOSS 0x0008u
#define FS_REC_FLAG_LOCK 0x0010u
#define FS_REC_FLAG_IP 0x0020u
#define FS_REC_FLAG_V_REC 0x0100u
#define FS_REC_FLAG_A_REC 0x0200u
#define FS_REC_FLAG_M_REC 0x0400u
// The only slot bits a minimap keeps.
#define FS_REC_FLAG_SLOT_MASK (FS_REC_FLAG_V_REC | FS_REC_FLAG_A_REC | FS_REC_FLAG_M_REC)

typedef struct __attribute__((packed)) {
    uint8_t type;     // FS_FRAME_TYPE_*
    uint8_t type2;    // frame sub-type (the server reads it as the frame-type code)
    uint16_t flag;    // FS_REC_FLAG
    uint32_t sec;     // never decreasing along a file
    uint16_t msec;
    uint16_t width;
    uint16_t height;
    uint32_t length;  // payload bytes
    uint32_t offset;  // payload position in the data file (the byte after this header)
    uint32_t seq;     // source time, seconds
    uint8_t resv[6];  // bytes 26-27: source time, milliseconds; the rest 0
} FS_FRAME_INFO;
static_assert(sizeof(FS_FRAME_INFO) == FS_FRAME_INFO_SIZE, "FS_FRAME_INFO is 32 bytes");
static_assert(offsetof(FS_FRAME_INFO, type2) == 1, "type2 at 1");
static_assert(offsetof(FS_FRAME_INFO, flag) == 2, "flag at 2");
static_assert(offsetof(FS_FRAME_INFO, sec) == 4, "sec at 4");
static_assert(offsetof(FS_FRAME_INFO, msec) == 8, "msec at 8");
static_assert(offsetof(FS_FRAME_INFO, width) == 10, "width at 10");
static_assert(offsetof(FS_FRAME_INFO, height) == 12, "height at 12");
static_assert(offsetof(FS_FRAME_INFO, length) == 14, "length at 14");
static_assert(offsetof(FS_FRAME_INFO, offset) == 18, "offset at 18");
static_assert(offsetof(FS_FRAME_INFO, seq) == 22, "seq at 22");
static_assert(offsetof(FS_FRAME_INFO, resv) == 26, "resv at 26");

typedef struct __attribute__((packed)) {
    char magic[8];     // FS_DATA_MAGIC and a NUL; anything else is old-format data
    uint32_t eid;      // channel number of the file
    uint32_t start;    // start time of the file; selects the minute folder
    uint8_t resv[16];  // written by the recorder, not interpreted
} DATA_FILE_HEADER;
static_assert(sizeof(DATA_FILE_HEADER) == FS_DATA_HEADER_SIZE, "DATA_FILE_HEADER is 32 bytes");
static_assert(offsetof(DATA_FILE_HEADER, eid) == 8, "eid at 8");
static_assert(offsetof(DATA_FILE_HEADER, start) == 12, "start at 12");

// The first 1024 bytes of an info file, repeated in the data file behind its own header.
// Bytes not named here are the recorder's and are carried unchanged.
typedef struct __attribute__((packed)) {
    uint32_t mark;     // INFO_BLOCK_MARK
    uint32_t version;  // format version
    uint8_t resv1[54];
    uint16_t v_count1;  // main-stream video frames
    uint16_t v_count2;  // sub-stream video frames
    uint16_t a_count;   // audio frames
    uint16_t m_count;   // meta-data frames
    uint8_t resv2[954];
} INFO_HEADER;
static_assert(sizeof(INFO_HEADER) == FS_INFO_HEADER_SIZE, "INFO_HEADER is 1024 bytes");
static_assert(offsetof(INFO_HEADER, version) == 4, "version at 4");
static_assert(offsetof(INFO_HEADER, v_count1) == 62, "v_count1 at 62");
static_assert(offsetof(INFO_HEADER, v_count2) == 64, "v_count2 at 64");
static_assert(offsetof(INFO_HEADER, a_count) == 66, "a_count at 66");
static_assert(offsetof(INFO_HEADER, m_count) == 68, "m_count at 68");

// Data file layout: DATA_FILE_HEADER, INFO_HEADER, then FS_FRAME_INFO + payload per frame.
static_assert(FS_DATA_FRAMES_OFFSET == 1056, "frames start at 1056");
static_assert(FS_DATA_MIN_WITH_FRAME == 1088, "a data file needs more than 1087 bytes for a frame");

// Minimap record: one per eid, back to back in a ".minimap" file without a file header.
// The levels differ only in their slot count.
#define MINIMAP_SLOTS_MINUTE 60  // one per second of the minute
#define MINIMAP_SLOTS_HOUR 60    // one per minute of the hour
#define MINIMAP_SLOTS_DAY 24     // one per hour of the day
#define MINIMAP_SLOTS_MONTH 31   // one per day of the month, then two spare bytes
// Day d (1..31) of a month record lives in slot d - 1; the two spare bytes stay 0.
#define MINIMAP_MONTH_SLOT(day) ((day) - 1)

#define MINIMAP_REC_FIELDS   \
    uint32_t eid;            \
    uint8_t resv[12];        \
    uint64_t main_size;      \
    uint64_t sub_size;       \
    uint64_t audio_size;     \
    uint64_t meta_size;      \
    uint64_t all_size;       \
    uint64_t lock_size

typedef struct __attribute__((packed)) {
    MINIMAP_REC_FIELDS;
} MINIMAP_REC_HEAD;
static_assert(sizeof(MINIMAP_REC_HEAD) == 64, "minimap head is 64 bytes");
static_assert(offsetof(MINIMAP_REC_HEAD, main_size) == 16, "main_size at 16");
static_assert(offsetof(MINIMAP_REC_HEAD, sub_size) == 24, "sub_size at 24");
static_assert(offsetof(MINIMAP_REC_HEAD, audio_size) == 32, "audio_size at 32");
static_assert(offsetof(MINIMAP_REC_HEAD, meta_size) == 40, "meta_size at 40");
static_assert(offsetof(MINIMAP_REC_HEAD, all_size) == 48, "all_size at 48");
static_assert(offsetof(MINIMAP_REC_HEAD, lock_size) == 56, "lock_size at 56");

typedef struct __attribute__((packed)) {
    MINIMAP_REC_FIELDS;
    uint16_t slot[MINIMAP_SLOTS_MINUTE];
} MINIMAP_REC_MINUTE;
typedef struct __attribute__((packed)) {
    MINIMAP_REC_FIELDS;
    uint16_t slot[MINIMAP_SLOTS_HOUR];
} MINIMAP_REC_HOUR;
typedef struct __attribute__((packed)) {
    MINIMAP_REC_FIELDS;
    uint16_t slot[MINIMAP_SLOTS_DAY];
} MINIMAP_REC_DAY;
typedef struct __attribute__((packed)) {
    MINIMAP_REC_FIELDS;
    uint16_t slot[MINIMAP_SLOTS_MONTH];
    uint8_t spare[2];  // 0
} MINIMAP_REC_MONTH;
#undef MINIMAP_REC_FIELDS

static_assert(sizeof(MINIMAP_REC_MINUTE) == 184, "minute record is 184 bytes");
static_assert(sizeof(MINIMAP_REC_HOUR) == 184, "hour record is 184 bytes");
static_assert(sizeof(MINIMAP_REC_DAY) == 112, "day record is 112 bytes");
static_assert(sizeof(MINIMAP_REC_MONTH) == 128, "month record is 128 bytes");
static_assert(offsetof(MINIMAP_REC_MINUTE, slot) == 64, "slots at 64");
static_assert(offsetof(MINIMAP_REC_MONTH, spare) == 126, "month spare bytes at 126");

// Generic view used by code that handles every level: the head and a slot count.
typedef enum { MINIMAP_LEVEL_MINUTE = 0, MINIMAP_LEVEL_HOUR, MINIMAP_LEVEL_DAY, MINIMAP_LEVEL_MONTH } MINIMAP_LEVEL;

static inline int minimapRecordSize(MINIMAP_LEVEL level)
{
    switch (level) {
    case MINIMAP_LEVEL_MINUTE: return (int)sizeof(MINIMAP_REC_MINUTE);
    case MINIMAP_LEVEL_HOUR: return (int)sizeof(MINIMAP_REC_HOUR);
    case MINIMAP_LEVEL_DAY: return (int)sizeof(MINIMAP_REC_DAY);
    case MINIMAP_LEVEL_MONTH: return (int)sizeof(MINIMAP_REC_MONTH);
    }
    return 0;
}

static inline int minimapSlotCount(MINIMAP_LEVEL level)
{
    switch (level) {
    case MINIMAP_LEVEL_MINUTE: return MINIMAP_SLOTS_MINUTE;
    case MINIMAP_LEVEL_HOUR: return MINIMAP_SLOTS_HOUR;
    case MINIMAP_LEVEL_DAY: return MINIMAP_SLOTS_DAY;
    case MINIMAP_LEVEL_MONTH: return MINIMAP_SLOTS_MONTH;
    }
    return 0;
}
