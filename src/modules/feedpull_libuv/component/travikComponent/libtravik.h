// Records of the maker's mobile recorders: the packets of their live stream
// (the chunked body of an HTTP exchange) and of their playback stream, and
// the session record of one handed-over recorder connection, live or
// playback. Wire records are packed with their sizes checked; their
// multi-byte fields are big-endian on the wire (GPS and g-sensor records
// little-endian) and decoded into these structs in host order. The session
// record lives inside the stream ingest module only.
#pragma once

#include <sys/time.h>

#include <cstddef>
#include <cstdint>

#include "libuv_socket.h"

#define MAX_TRAVIK_CHANNEL_NUM 32
#define TRAVIK_STREAM_NUM 2
#define MAX_CHUNK_SIZE 2097152
#ifndef MAX_FRAME_SIZE
#define MAX_FRAME_SIZE (2048 << 10)  // one assembled frame (the RTSP client's limit too)
#endif
#define TRAVIK_NODATA_TIMEOUT 60000  // ms without a received byte that end a session
// The no-data timer looks at the framework's clock at least this often.
#define TRAVIK_TIMER_TICK_MS 500

// ---- live stream --------------------------------------------------------------------

#define PACKET_MAGIC 0x52A7A752u
#define MEDIA_TYPE_VIDEO 1
#define MEDIA_TYPE_AUDIO 2
#define TRAVIK_VIDEO_FRAMERATE 30  // frame rate every video notice states
// A chunk head line is at most this long with its CR LF; without a CR LF in
// this many bytes the buffered bytes are no chunk head.
#define TRAVIK_CHUNK_HEAD_MAX 16
#define TRAVIK_CHUNK_HEAD_SEARCH 32

// Parser states (parsingState).
#define THREAD_RECV_STEP_HTTP_HEADER 0  // not used
#define THREAD_RECV_STEP_SYNC_HEADER 1  // playback: looking for the first packet header
#define THREAD_RECV_STEP_PACKET_HEADER 2
#define THREAD_RECV_STEP_VIDEO_HEADER 3
#define THREAD_RECV_STEP_AUDIO_HEADER 4
#define THREAD_RECV_STEP_VIDEO_DATA 5
#define THREAD_RECV_STEP_AUDIO_DATA 6
#define THREAD_RECV_STEP_META_DATA 7  // playback
#define THREAD_RECV_STEP_UNKNOWN_DATA 8

typedef struct __attribute__((packed)) {
    uint32_t magic;  // PACKET_MAGIC
    uint8_t media_type;
    uint32_t media_header_length;  // not used: the headers have fixed sizes
} TRAVIK_PACKET_HEADER;
static_assert(sizeof(TRAVIK_PACKET_HEADER) == 9, "live packet header is 9 bytes");

typedef struct __attribute__((packed)) {
    uint32_t sec;  // source time
    uint32_t msec;
    uint32_t video_data_length;
    uint16_t width;
    uint16_t height;
    uint16_t time_shift;  // not used
    uint8_t ch;           // 0..31
    uint8_t stream;       // 0 main, 1 sub
    uint8_t codec_type;   // not used
    uint8_t frame_type;   // FRAME_TYPE_*, carried over
    uint8_t dst;          // not used
} VIDEO_HEADER;
static_assert(sizeof(VIDEO_HEADER) == 23, "live video header is 23 bytes");
static_assert(offsetof(VIDEO_HEADER, ch) == 18, "ch at 18");
static_assert(offsetof(VIDEO_HEADER, frame_type) == 21, "frame_type at 21");

typedef struct __attribute__((packed)) {
    uint32_t sec;
    uint32_t msec;
    uint32_t audio_data_length;
    uint8_t codec_type;  // not used
    uint8_t ch;
} AUDIO_HEADER;
static_assert(sizeof(AUDIO_HEADER) == 14, "live audio header is 14 bytes");

// ---- playback stream ---------------------------------------------------------------

#define TRAVIK_PB_FLAG_VIDEO_HEADER 0x80  // the packet carries a video header
#define TRAVIK_PB_FLAG_FRAME_END 0x40     // the packet carries a frame's last piece
#define TRAVIK_PB_VIDEO_HEADER_LEN 32
#define TRAVIK_PB_MAX_AUDIO_LEN 6000
#define TRAVIK_PB_MAX_META_LEN 3000
#define TRAVIK_PB_MAX_VIDEO_LEN 2097152
#define TRAVIK_PB_AUDIO_RATE 8000  // G.711 bytes per second
#define TRAVIK_META_TEXT_LEN 2048  // META and TIMESTAMP texts: at most 2047 characters

#define META_TYPE_EVENT 0x00   // ignored
#define META_TYPE_MOTION 0x01
#define META_TYPE_GPS 0x02
#define META_TYPE_GS 0x04
#define META_TYPE_TEXT 0x08    // ignored
#define META_TYPE_DELETE 0x80  // ignored
#define TRAVIK_GRID_WIDTH 22
#define TRAVIK_GRID_HEIGHT 16

typedef struct __attribute__((packed)) {
    uint8_t flag[2];  // flag[0]: TRAVIK_PB_FLAG_*; flag[1] not used
    uint16_t audio_len;
    uint16_t meta_len;
    uint32_t video_len;
} TRAVIK_PLAYBACK_PACKET_HEADER;
static_assert(sizeof(TRAVIK_PLAYBACK_PACKET_HEADER) == 10, "playback packet header is 10 bytes");
static_assert(offsetof(TRAVIK_PLAYBACK_PACKET_HEADER, video_len) == 6, "video_len at 6");

typedef struct __attribute__((packed)) {
    uint8_t ch;
    uint8_t type;  // FRAME_TYPE_*, carried over
    uint16_t msec;
    uint32_t sec;
    uint32_t seq;        // not used
    int16_t time_zone;   // not used
    uint8_t day_light_saving;  // not used
    uint8_t codec_type;  // not used
    uint16_t width;
    uint16_t height;
    uint32_t size;        // not used
    uint32_t event_flag;  // not used
    uint8_t title_len;    // not used
    uint8_t resv[3];
} TRAVIK_PLAYBACK_VIDEO_HEADER;
static_assert(sizeof(TRAVIK_PLAYBACK_VIDEO_HEADER) == TRAVIK_PB_VIDEO_HEADER_LEN, "playback video header is 32 bytes");
static_assert(offsetof(TRAVIK_PLAYBACK_VIDEO_HEADER, width) == 16, "width at 16");

// The current playback audio block (not a wire record).
typedef struct {
    uint8_t ch;
    uint8_t codec;  // not used
    uint16_t msec;
    uint32_t sec;
} TRAVIK_PLAYBACK_AUDIO_HEADER;

// Metadata records behind the type and channel bytes, little-endian.
typedef struct __attribute__((packed)) {
    uint32_t gps_utc_date;
    uint32_t gps_utc_time;
    uint32_t gps_lat;
    uint32_t gps_lon;
    uint16_t gps_speed;
    uint16_t gps_course;
    uint16_t gps_mag;
    uint8_t gps_mag_ew;
    uint8_t gps_valid;
    uint8_t gps_lat_sn;
    uint8_t gps_lon_ew;
    uint8_t gps_mode;
    uint8_t gps_speed_unit;
    uint8_t gps_format;
    uint8_t filler[3];
} GPS_REV_DATA;
static_assert(sizeof(GPS_REV_DATA) == 32, "GPS record is 32 bytes");

typedef struct __attribute__((packed)) {
    uint8_t gs_x_val, gs_x_dir, gs_y_val, gs_y_dir, gs_z_val, gs_z_dir;
} G_SENSOR_REV_DATA;
static_assert(sizeof(G_SENSOR_REV_DATA) == 6, "g-sensor record is 6 bytes");

typedef struct __attribute__((packed)) {
    uint8_t gridWidth, gridHeight, arrayWidth, arrayHeight;
    uint32_t grid[16];
} GRID_DATA;
static_assert(sizeof(GRID_DATA) == 68, "grid record is 68 bytes");

// ---- the session ------------------------------------------------------------------------

// Statistics of one channel and stream (audio is counted in stream 0).
typedef struct {
    int32_t startFlag;  // not used
    int32_t errorCode;  // not used
    int32_t status;     // not used
    int32_t videoBitrate;
    int32_t audioBitrate;
    int32_t framerate;
    struct timeval latestTime;
    int32_t totalVideoSize;
    int32_t totalAudioSize;
    int32_t videoTimes;
    int32_t audioTimes;
    int32_t videoAboveTime;
    int32_t audioAboveTime;
    int32_t width;
    int32_t height;
} TRAVIK_STREAM_INFORMATION;

// One handed-over recorder connection (live or playback), allocated and
// cleared at its hand-over, freed at its close. Sessions of each kind form a
// list through next.
typedef struct LIBTRAVIK_INFO_STRU {
    uv_socket socket;  // the passed TCP connection
    uv_timer timer;    // the no-data timer
    char networkID[256];
    int32_t channelNum;  // from the text; 32 when absent
    uint32_t dwEID[MAX_TRAVIK_CHANNEL_NUM];  // 0xFFFFFFFF when the text names none
    int32_t enable[MAX_TRAVIK_CHANNEL_NUM];
    char ip[64];
    uint8_t bAddress[16];  // IPv4 peer in the first 4 bytes; 0 for IPv6
    uint32_t chunk_size;   // current chunk; 0 = a chunk head is awaited
    uint32_t chunk_read;   // bytes of it consumed
    int32_t parsingState;  // THREAD_RECV_STEP_*
    TRAVIK_PACKET_HEADER packet_header;  // host order
    VIDEO_HEADER video_header;
    AUDIO_HEADER audio_header;
    TRAVIK_PLAYBACK_PACKET_HEADER playback_packet_header;
    TRAVIK_PLAYBACK_VIDEO_HEADER playback_video_header;
    TRAVIK_PLAYBACK_AUDIO_HEADER playback_audio_header;
    // Per channel: recorder time of the sync point (seconds 0 = not
    // synchronised), the source time there, recorder time - source time.
    struct timeval video_sync_time[MAX_TRAVIK_CHANNEL_NUM];
    uint32_t video_sync_sec[MAX_TRAVIK_CHANNEL_NUM];
    uint32_t video_sync_msec[MAX_TRAVIK_CHANNEL_NUM];
    int32_t video_diff_sec[MAX_TRAVIK_CHANNEL_NUM];
    int32_t video_diff_msec[MAX_TRAVIK_CHANNEL_NUM];  // 0..999
    struct timeval audio_sync_time[MAX_TRAVIK_CHANNEL_NUM];
    uint32_t audio_sync_sec[MAX_TRAVIK_CHANNEL_NUM];
    uint32_t audio_sync_msec[MAX_TRAVIK_CHANNEL_NUM];
    int32_t audio_diff_sec[MAX_TRAVIK_CHANNEL_NUM];
    int32_t audio_diff_msec[MAX_TRAVIK_CHANNEL_NUM];
    uint32_t packet_read;  // payload bytes of the current playback packet read
    uint32_t frame_size;   // length of the current live frame
    uint32_t frame_read;   // bytes of the current frame read
    uint8_t frame_data[MAX_FRAME_SIZE];
    int32_t sessionID;  // playback session
    uint32_t meta_gps_sec, meta_gs_sec, video_sec;  // last second reported per kind (playback)
    struct LIBTRAVIK_INFO_STRU *next;
    TRAVIK_STREAM_INFORMATION StreamInfo[MAX_TRAVIK_CHANNEL_NUM][TRAVIK_STREAM_NUM];
    void *deviceSetting[MAX_TRAVIK_CHANNEL_NUM];  // not used
    // Kept apart from frame_data, so audio and metadata that come between
    // the pieces of a video frame leave the frame whole.
    uint8_t audio_data[TRAVIK_PB_MAX_AUDIO_LEN];
    uint8_t meta_data[TRAVIK_PB_MAX_META_LEN];
    int32_t frameDropped;       // playback: the frame in progress passed MAX_FRAME_SIZE
    int64_t nodataDeadline;     // framework-clock ms at which the no-data timer ends the session
    void (*onNoData)(struct LIBTRAVIK_INFO_STRU *s);      // the kind's no-data close
    void (*onPeerClosed)(struct LIBTRAVIK_INFO_STRU *s);  // the kind's close at the connection's end
} LIBTRAVIK_INFO_STRU;

// ---- bounds-checked reading of outside bytes ---------------------------------------------

// Every field of a received header is read through this: a read past the
// end gives 0 and marks the reader bad, never touches memory behind it.
typedef struct {
    const uint8_t *p;
    int len;
    int pos;
    int bad;
} TRAVIK_READER;

static inline TRAVIK_READER travik_reader(const uint8_t *p, int len)
{
    TRAVIK_READER r = {p, len, 0, 0};
    return r;
}

static inline uint32_t travik_read(TRAVIK_READER *r, int n, int bigEndian)
{
    if (n < 1 || n > 4 || r->pos > r->len - n) {
        r->bad = 1;
        return 0;
    }
    uint32_t v = 0;
    for (int i = 0; i < n; i++) {
        uint32_t b = r->p[r->pos + (bigEndian ? i : n - 1 - i)];
        v = (v << 8) | b;
    }
    r->pos += n;
    return v;
}

static inline uint32_t travik_be(TRAVIK_READER *r, int n)
{
    return travik_read(r, n, 1);
}

static inline uint32_t travik_le(TRAVIK_READER *r, int n)
{
    return travik_read(r, n, 0);
}
