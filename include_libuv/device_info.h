// The recorder's device description ("/zur/DeviceInfo.xml"), read once at
// start-up into gDeviceInfo, read-only afterwards.
//
// The record is the firmware's common layout (5120 bytes, fields end at
// 3360): other firmware modules read fields this system never uses, so no
// field moves. This system reads num_stream (streams per camera) and the six
// raw-buffer areas of ram.shm (sizes and offsets in bytes).
#pragma once

#include <cstddef>
#include <cstdint>

// libixml's node type, declared here so that modules reading gDeviceInfo need
// not see the parser's headers.
struct _IXML_Node;
typedef struct _IXML_Node IXML_Node;

#define DI_NAME_LEN 40
#define DI_MAX_SATA_PORT 10
#define DI_MAX_FAN 8
#define DI_MAX_SERIAL 4
#define DI_MAX_FB 2
#define DI_MAX_MTDBLOCK 12
#define DI_MAX_NIC 4
#define DI_NIC_NAME_LEN 12
#define DI_MAX_STREAM 3
#define DI_MAX_FPS 30
#define DI_MAX_RES 10
#define DI_RECORD_SIZE 5120
#define DI_FIELDS_END 3360

typedef struct {
    int32_t num_hdd;
    int32_t base_hdd;
    int32_t map_hdd;
} MODULE_DI_SATA_INFO_T;

typedef struct {
    int32_t num_port;
    MODULE_DI_SATA_INFO_T sata_info[DI_MAX_SATA_PORT];
} MODULE_DI_SATA_PORTS_T;

typedef struct {
    int32_t num_fan;
    int32_t port[DI_MAX_FAN];
} MODULE_DI_FAN_T;

typedef struct {
    char name_osd[DI_NAME_LEN];
    char name_mouse[DI_NAME_LEN];
} MODULE_DI_FB_T;

typedef struct {
    int32_t num_fb;
    MODULE_DI_FB_T fb[DI_MAX_FB];
} MODULE_DI_MONITOR_T;

typedef struct {
    char name[DI_NAME_LEN];
} MODULE_DI_MTDBLOCK_T;

typedef struct {
    char name_bin[DI_NAME_LEN];
    int32_t erase_base_size;
    int32_t num_partition;
    MODULE_DI_MTDBLOCK_T mtdblock[DI_MAX_MTDBLOCK];
} MODULE_DI_FLASH_T;

typedef struct {
    char dev_name[DI_NAME_LEN];
    char config_name[DI_NAME_LEN];
} MODULE_DI_CFG_MGR_T;

typedef struct {
    int32_t grid_w;
    int32_t grid_h;
} MODULE_DI_MOTION_T;

typedef struct {
    int32_t endian;
    int32_t av_format;
    int32_t max_cif_encode;
    int32_t max_cif_decode;
    int32_t osd_refresh_rate;
    char name_master[DI_NAME_LEN];
    char name_slave1[DI_NAME_LEN];
    char name_slave2[DI_NAME_LEN];
    char name_slave3[DI_NAME_LEN];
    char name_slave4[DI_NAME_LEN];
} MODULE_DI_CODEC_T;

typedef struct {
    int32_t addr_system;
    int32_t size_shm;
    int32_t addr_mmz;
    int32_t addr_jpeg;
    int32_t addr_dvd;
} MODULE_DI_DDR0_T;

typedef struct {
    int32_t addr_pm;
    int32_t size_shm;
    int32_t addr_dvd;
    int32_t addr_mmz;
} MODULE_DI_DDR1_T;

// The six areas of the raw data buffer (shared-memory key 5002), in bytes,
// each starting at its offset from the start of the segment.
typedef struct {
    uint32_t codec_buffer_offset;
    uint32_t codec_buffer_size;
    uint32_t rtspc_buffer_offset;
    uint32_t rtspc_buffer_size;
    uint32_t fs_buffer_offset;
    uint32_t fs_buffer_size;
    uint32_t playback_buffer_offset;
    uint32_t playback_buffer_size;
    uint32_t search_buffer_offset;
    uint32_t search_buffer_size;
    uint32_t remote_buffer_offset;
    uint32_t remote_buffer_size;
} MODULE_DI_SHM_T;

typedef struct {
    int32_t num_bank;
    MODULE_DI_DDR0_T ddr0;
    MODULE_DI_DDR1_T ddr1;
    MODULE_DI_SHM_T shm;
} MODULE_DI_RAM_T;

typedef struct {
    char name[DI_NIC_NAME_LEN];
    char type[DI_NIC_NAME_LEN];
} MODULE_DI_NIC_T;

typedef struct {
    int32_t num_nic;
    MODULE_DI_NIC_T nic[DI_MAX_NIC];
} MODULE_DI_NET_INTERFACE_T;

typedef struct {
    char mcu_name[DI_NAME_LEN];
    char type_name[20];
    int32_t byte_per_block;
} MODULE_DI_MCU_T;

typedef struct {
    uint32_t capacity;
    int32_t hot_swap;
    int32_t snapshot_num;
} MODULE_DI_FS_T;

typedef struct {
    uint32_t max_realtime_decode_num;
    int32_t skip_frame_num;
} MODULE_DI_PLAYBACK_T;

typedef struct {
    int32_t value[DI_MAX_FPS];
} MODULE_DI_FPS_T;

typedef struct {
    int32_t width[DI_MAX_RES];
    int32_t height[DI_MAX_RES];
} MODULE_DI_RES_T;

// One stream's choices of frame rate and resolution, NTSC and PAL.
typedef struct {
    int32_t fps_num;
    MODULE_DI_FPS_T fps_ntsc;
    MODULE_DI_FPS_T fps_pal;
    int32_t res_num;
    MODULE_DI_RES_T res_ntsc;
    MODULE_DI_RES_T res_pal;
} MODULE_DI_STREAM_MENU_T;

typedef struct {
    MODULE_DI_STREAM_MENU_T stream[DI_MAX_STREAM];
} MODULE_DI_MENUTREE_T;

typedef struct {
    int32_t live;
    int32_t pb;
    int32_t search;
    int32_t archive;
} MODULE_DI_NUM_CLIENT_T;

// User-interface switches of the firmware's other modules.
typedef struct {
    int32_t pos_search;
    struct {
        int32_t all;
        int32_t quick_archive;
    } express_page;
    struct {
        int32_t all;
        struct {
            int32_t sub_stream;
            int32_t ratio;
        } basic;
        int32_t vadj;
        int32_t ebox;
    } camera_page;
    struct {
        int32_t all;
        int32_t time_stamp;
    } record_page;
    struct {
        int32_t all;
        int32_t remote;
    } network_page;
    struct {
        int32_t all;
        struct {
            int32_t main_text;
            int32_t main_device;
            int32_t tv_format;
            int32_t aspect_ratio;
            int32_t call_hdd;
            int32_t call_text;
            int32_t call_mode;
        } monitor;
        int32_t matrix_page;
    } display_page;
    struct {
        int32_t all;
        struct {
            int32_t rs232;
            int32_t rs485;
        } io;
        int32_t qyc766;
    } system_page;
    struct {
        int32_t all;
        int32_t stream;
    } playback_bar;
} MODULE_DI_UI_HIDE_T;

typedef struct {
    int32_t sizeof_this_struct;
    char model_name[DI_NAME_LEN];
    char fw_path[DI_NAME_LEN];
    int32_t num_ch_analog_main;
    int32_t num_ch_analog_sub;
    int32_t num_ch_ip_main;
    int32_t num_ch_ip_sub;
    int32_t num_ch_total;
    int32_t num_stream;  // streams per camera, at most DI_MAX_STREAM
    int32_t num_audio_in;
    int32_t num_audio_out;
    int32_t map_key;
    int32_t map_ir;
    int32_t map_rid;
    int32_t num_alarm_in;
    int32_t num_alarm_out;
    int32_t num_sata_hdd;
    int32_t map_sata_hdd;
    int32_t num_sata_dvd;
    int32_t map_sata_dvd;
    int32_t num_esata;
    int32_t num_usb;
    MODULE_DI_SATA_PORTS_T sata_ports;
    MODULE_DI_FAN_T fan;
    int32_t num_rs232;
    int32_t idx_232buf[2];
    int32_t num_rs485;
    int32_t idx_485buf[2];
    int32_t num_serial;
    char name_serial[DI_MAX_SERIAL][DI_NAME_LEN];
    MODULE_DI_MONITOR_T monitor;
    MODULE_DI_FLASH_T flash;
    MODULE_DI_CFG_MGR_T cfg_mgr;
    MODULE_DI_MOTION_T motion;
    MODULE_DI_CODEC_T codec;
    MODULE_DI_RAM_T ram;
    MODULE_DI_NET_INTERFACE_T netInterface;
    char raid_name[DI_NAME_LEN];
    MODULE_DI_MCU_T mcu;
    char vloss_source[20];
    MODULE_DI_FS_T fs;
    MODULE_DI_PLAYBACK_T playback;
    MODULE_DI_MENUTREE_T menutree;
    MODULE_DI_NUM_CLIENT_T num_client;
    int32_t gen_video_buffer_size;
    int32_t rs485_write_wait;
    int32_t map_sata_led1;
    int32_t enable_reboot_when_module_crash;
    int32_t enable_thread_monitor;
    int32_t decode_i_frame_per_sec;
    int32_t ui_app_show_frame_info;
    MODULE_DI_UI_HIDE_T ui_hide;
    char name_rs485so[DI_NAME_LEN];
    char defuncs[2][32];
    int32_t sata_id_idx[DI_MAX_SATA_PORT];
    uint8_t dummy[DI_RECORD_SIZE - DI_FIELDS_END];
} MODULE_DEVICE_INFO_T;

static_assert(sizeof(MODULE_DEVICE_INFO_T) == DI_RECORD_SIZE, "device description record is 5120 bytes");
static_assert(offsetof(MODULE_DEVICE_INFO_T, dummy) == DI_FIELDS_END, "its fields end at 3360");
static_assert(offsetof(MODULE_DEVICE_INFO_T, num_stream) == 104, "num_stream at 104");
static_assert(offsetof(MODULE_DEVICE_INFO_T, sata_ports) == 160, "sata_ports at 160");
static_assert(offsetof(MODULE_DEVICE_INFO_T, flash) == 672, "flash at 672");
static_assert(offsetof(MODULE_DEVICE_INFO_T, ram) == 1508, "ram at 1508");
static_assert(offsetof(MODULE_DEVICE_INFO_T, ram.shm) == 1548, "ram.shm at 1548");
static_assert(offsetof(MODULE_DEVICE_INFO_T, menutree) == 1840, "menutree at 1840");
static_assert(offsetof(MODULE_DEVICE_INFO_T, ui_hide) == 3108, "ui_hide at 3108");

extern MODULE_DEVICE_INFO_T gDeviceInfo;

// di_string_parser's result: at most MAX_TOKEN_PER_LINE tokens of at most
// MAX_TOKEN_LEN - 1 characters.
#define MAX_TOKEN_PER_LINE 32
#define MAX_TOKEN_LEN 40
typedef struct {
    int num_token;
    char token[MAX_TOKEN_PER_LINE][MAX_TOKEN_LEN];
} DI_TOKEN_T;

// Reads the device description at zur_path("/zur/DeviceInfo.xml") into
// gDeviceInfo. The module framework passes its module name (printed in the
// reader's banner); without it the banner shows "unknown". 0 or -1.
int common_load_device_info(const char *moduleName = nullptr);

// Reads the file at path into gDeviceInfo (zeroed first). 0, or -1 when the
// file cannot be read, does not parse, or describes shared-memory areas that
// do not fit 32 bits.
int di_read_xml(const char *moduleName, const char *path);

// The child's text as a decimal integer (leading sign and digits), -1 when the
// child or its text is missing.
int di_get_int(IXML_Node *parent, const char *name);

// out gets the child's text (at most size - 1 characters), or an empty text
// when the child or its text is missing; nothing happens when out is NULL.
void di_get_str(IXML_Node *parent, const char *name, char *out, int size);

// Splits text in place at any character of delim (empty pieces skipped) into
// out. More than MAX_TOKEN_PER_LINE tokens: prints a warning, returns -1 and
// leaves out unchanged. Tokens longer than MAX_TOKEN_LEN - 1 are cut.
int di_string_parser(const char *delim, char *text, DI_TOKEN_T *out);
