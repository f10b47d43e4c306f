/*
 * Loads an XML device description into the process-wide gDeviceInfo. The file is read whole and
 * parsed, then the root element goes through a series of section readers that copy values out
 * before the document is freed. Absence passes quietly through the lookups: a missing integer
 * normally becomes -1 and a missing text becomes empty, while a missing section mostly leaves its
 * fields at the zero set beforehand. The root counts must be read before the menu tree, which
 * loops over the stream count. No lock guards the structure, so a load must not overlap with its
 * readers.
 */
#include "device_info.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "brevantis.h"
#include "common.h"
#include "ixml_func.h"
#include "zur_path.h"

// Overwritten in place by each load; a load that fails before parsing leaves it zeroed, not with
// its earlier values.
MODULE_DEVICE_INFO_T gDeviceInfo;

namespace {

// The firmware's file is a few KiB; anything this large is not a device description.
const off_t kMaxFileSize = 1 << 20;

// The null test lets lookups be chained through missing sections, and avoids the "invalid pointer"
// message getChildNode prints for a null node.
IXML_Node *child(IXML_Node *parent, const char *name)
{
    return parent ? getChildNode(parent, name) : nullptr;
}

// Finds a numbered child: with "FB%02d" and 3 it looks for "FB03". A null parent gives null, as in
// child.
IXML_Node *childf(IXML_Node *parent, const char *fmt, int i)
{
    char name[32];
    snprintf(name, sizeof name, fmt, i);
    return child(parent, name);
}

int getIntf(IXML_Node *parent, const char *fmt, int i)
{
    char name[32];
    snprintf(name, sizeof name, fmt, i);
    return di_get_int(parent, name);
}

// An integer element that reads 0 instead of -1 when it is missing.
int getIntOr0(IXML_Node *parent, const char *name)
{
    int v = 0;
    getNodeInt(child(parent, name), &v);
    return v;
}

// The array size is deduced from the field, so the bound follows the declaration when a field is
// resized; a plain pointer does not compile here.
template <size_t N>
void getStr(IXML_Node *parent, const char *name, char (&field)[N])
{
    di_get_str(parent, name, field, (int)N);
}

// An address written as hexadecimal text ("0x%x"); 0 when missing.
int32_t getHex(IXML_Node *parent, const char *name)
{
    char text[DI_NAME_LEN];
    di_get_str(parent, name, text, sizeof text);
    const char *p = text;
    while (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r')
        p++;
    if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X'))
        p += 2;
    // Going through uint32_t keeps the bit pattern of addresses in the upper half: "0x82000000" is
    // stored as -2113929216, and casting back to unsigned gives the address again.
    return (int32_t)(uint32_t)strtoul(p, nullptr, 16);
}

// A count read from the file, capped at max; a negative count reads no item.
int getCount(IXML_Node *parent, const char *name, int max, int32_t *field)
{
    int n = di_get_int(parent, name);
    if (n > max)
        n = max;
    *field = n;
    // The field and the return value can differ: a missing count is stored as -1 but returned as
    // 0, so the caller's loop does not run. With max 8, a count of 12 becomes 8 in both.
    return n < 0 ? 0 : n;
}

void readRootCounts(IXML_Node *root, MODULE_DEVICE_INFO_T &d)
{
    getStr(root, "MODEL_NAME", d.model_name);
    getStr(root, "FW_PATH", d.fw_path);
    d.num_ch_analog_main = di_get_int(root, "NUM_CH_ANALOG_MAIN");
    d.num_ch_analog_sub = di_get_int(root, "NUM_CH_ANALOG_SUB");
    d.num_ch_ip_main = di_get_int(root, "NUM_CH_IP_MAIN");
    d.num_ch_ip_sub = di_get_int(root, "NUM_CH_IP_MAIN");
    d.num_stream = di_get_int(root, "NUM_STREAM");
    // readMenuTree indexes its stream array up to this number, so the cap keeps it inside the
    // array. A missing count stays -1 and makes that loop run zero times.
    if (d.num_stream > DI_MAX_STREAM)
        d.num_stream = DI_MAX_STREAM;
    d.num_audio_in = di_get_int(root, "NUM_AUDIO_IN");
    d.num_audio_out = di_get_int(root, "NUM_AUDIO_OUT");
    d.map_key = di_get_int(root, "MAP_KEY");
    d.map_ir = di_get_int(root, "MAP_IR");
    d.map_rid = di_get_int(root, "MAP_RID");
    d.num_alarm_in = di_get_int(root, "NUM_ALARM_IN");
    d.num_alarm_out = di_get_int(root, "NUM_ALARM_OUT");
    d.num_sata_hdd = di_get_int(root, "NUM_SATA_HDD");
    d.map_sata_hdd = di_get_int(root, "MAP_SATA_HDD");
    d.num_sata_dvd = di_get_int(root, "NUM_SATA_DVD");
    d.map_sata_dvd = di_get_int(root, "MAP_SATA_DVD");
    d.num_esata = di_get_int(root, "NUM_ESATA");
    d.num_usb = di_get_int(root, "NUM_USB");
}

void readSata(IXML_Node *root, MODULE_DEVICE_INFO_T &d)
{
    IXML_Node *g = child(root, "SATA_PORT");
    if (g)
        d.sata_ports.num_port = di_get_int(g, "NUM");
    // Runs over the full table whatever NUM says, and even without a SATA_PORT section, so that
    // absent ports get -1 in sata_id_idx instead of the 0 left by the clearing.
    for (int i = 0; i < DI_MAX_SATA_PORT; i++) {
        IXML_Node *s = childf(g, "SATA%d", i);
        d.sata_id_idx[i] = s ? di_get_int(s, "ID_IDX") : -1;
        if (!s)
            continue;
        d.sata_ports.sata_info[i].num_hdd = getIntOr0(s, "HDDS");
        d.sata_ports.sata_info[i].base_hdd = getIntOr0(s, "BASE_HDD");
        d.sata_ports.sata_info[i].map_hdd = getIntOr0(s, "MAP_HDD");
    }
}

void readSerialPorts(IXML_Node *root, MODULE_DEVICE_INFO_T &d)
{
    if (IXML_Node *g = child(root, "FAN")) {
        // The cap keeps the loop within port, and num_fan receives the capped value too.
        int n = getCount(g, "NUM", DI_MAX_FAN, &d.fan.num_fan);
        for (int i = 0; i < n; i++)
            d.fan.port[i] = getIntf(g, "FAN%d", i);
    }
    if (IXML_Node *g = child(root, "RS232")) {
        d.num_rs232 = di_get_int(g, "NUM");
        // Both indices are read whatever NUM says; one that is missing becomes -1.
        d.idx_232buf[0] = di_get_int(g, "DEV0");
        d.idx_232buf[1] = di_get_int(g, "DEV1");
    }
    if (IXML_Node *g = child(root, "RS485")) {
        d.num_rs485 = di_get_int(g, "NUM");
        d.idx_485buf[0] = di_get_int(g, "DEV0");
        d.idx_485buf[1] = di_get_int(g, "DEV1");
        d.rs485_write_wait = di_get_int(g, "RS485_WRITE_WAIT");
        getStr(g, "SO_NAME", d.name_rs485so);
        getStr(g, "RS485DE_FUN0", d.defuncs[0]);
        getStr(g, "RS485DE_FUN1", d.defuncs[1]);
    }
    if (IXML_Node *g = child(root, "SERIAL")) {
        d.num_serial = di_get_int(g, "NUM");
        // Each slot is filled independently of num_serial; a DEV element that is missing leaves an
        // empty name.
        for (int i = 0; i < DI_MAX_SERIAL; i++) {
            char name[8];
            snprintf(name, sizeof name, "DEV%d", i);
            getStr(g, name, d.name_serial[i]);
        }
    }
}

void readDisplayAndFlash(IXML_Node *root, MODULE_DEVICE_INFO_T &d)
{
    if (IXML_Node *g = child(root, "MONITOR")) {
        int n = getCount(g, "NUM_FB", DI_MAX_FB, &d.monitor.num_fb);
        for (int i = 0; i < n; i++) {
            // fb may be null when the count exceeds the elements present; getStr then stores empty
            // names, so the entry still counts in num_fb.
            IXML_Node *fb = childf(g, "FB%02d", i);
            getStr(fb, "NAME_OSD", d.monitor.fb[i].name_osd);
            getStr(fb, "NAME_MOUSE", d.monitor.fb[i].name_mouse);
        }
    }
    if (IXML_Node *g = child(root, "FLASH")) {
        getStr(g, "NAME_BIN", d.flash.name_bin);
        d.flash.erase_base_size = di_get_int(g, "ERASE_BASE_SIZE");
        int n = getCount(g, "NUM_PARTITION", DI_MAX_MTDBLOCK, &d.flash.num_partition);
        for (int i = 0; i < n; i++)
            getStr(childf(g, "MTDBLOCK%02d", i), "NAME", d.flash.mtdblock[i].name);
    }
    if (IXML_Node *g = child(root, "CFG_MGR")) {
        getStr(g, "DEV_NAME", d.cfg_mgr.dev_name);
        getStr(g, "CONFIG_FILE", d.cfg_mgr.config_name);
    }
    if (IXML_Node *g = child(root, "MOTION")) {
        d.motion.grid_w = di_get_int(g, "GRID_W");
        d.motion.grid_h = di_get_int(g, "GRID_H");
    }
    if (IXML_Node *g = child(root, "CODEC")) {
        MODULE_DI_CODEC_T &c = d.codec;
        c.endian = di_get_int(g, "ENDIAN");
        c.av_format = di_get_int(g, "AV_FORMAT");
        c.max_cif_encode = di_get_int(g, "MAX_CIFS_ENCODE");
        c.max_cif_decode = di_get_int(g, "MAX_CIFS_DECODE");
        c.osd_refresh_rate = di_get_int(g, "OSD_REFRESH_RATE");
        // Limits the rate to 1..10: a missing element reads -1 and becomes 1, and 25 becomes 10.
        // Without a CODEC section this code is not reached and the rate stays 0.
        if (c.osd_refresh_rate < 1)
            c.osd_refresh_rate = 1;
        if (c.osd_refresh_rate > 10)
            c.osd_refresh_rate = 10;
        getStr(g, "MASTER", c.name_master);
        getStr(g, "SLAVE1", c.name_slave1);
        getStr(g, "SLAVE2", c.name_slave2);
        getStr(g, "SLAVE3", c.name_slave3);
        getStr(g, "SLAVE4", c.name_slave4);
    }
}

// Sizes are given in MiB and stored in bytes; the offsets are running sums.
// Everything is computed in 64 bits and refused when it does not fit the
// 32-bit fields, so no module ever attaches a wrapped, too small segment.
int readRam(IXML_Node *root, MODULE_DEVICE_INFO_T &d)
{
    IXML_Node *g = child(root, "RAM");
    if (g) {
        d.ram.num_bank = di_get_int(g, "NUM_BANK");
        if (IXML_Node *r = child(g, "DDR0")) {
            d.ram.ddr0.addr_system = getHex(r, "ADDR_SYSTEM");
            d.ram.ddr0.addr_dvd = getHex(r, "ADDR_DVD");
            d.ram.ddr0.addr_mmz = getHex(r, "ADDR_MMZ");
            d.ram.ddr0.addr_jpeg = getHex(r, "ADDR_JPEG");
            d.ram.ddr0.size_shm = di_get_int(r, "SIZE_SHM");
        }
        if (IXML_Node *r = child(g, "DDR1")) {
            d.ram.ddr1.addr_pm = getHex(r, "ADDR_PM");
            d.ram.ddr1.addr_dvd = getHex(r, "ADDR_DVD");
            d.ram.ddr1.addr_mmz = getHex(r, "ADDR_MMZ");
            d.ram.ddr1.size_shm = di_get_int(r, "SIZE_SHM");
        }
    }
    static const char *const names[6] = {"CODEC_SIZE", "RTSPC_SIZE", "FS_SIZE",
                                         "PLAYBACK_SIZE", "SEARCH_SIZE", "REMOTE_SIZE"};
    MODULE_DI_SHM_T &s = d.ram.shm;
    // Each row pairs an offset with its size, in the same order as names. The row order is also
    // the memory layout, so moving a row in one table requires the same move in the other and
    // shifts the areas behind it.
    uint32_t *const area[6][2] = {
        {&s.codec_buffer_offset, &s.codec_buffer_size},
        {&s.rtspc_buffer_offset, &s.rtspc_buffer_size},
        {&s.fs_buffer_offset, &s.fs_buffer_size},
        {&s.playback_buffer_offset, &s.playback_buffer_size},
        {&s.search_buffer_offset, &s.search_buffer_size},
        {&s.remote_buffer_offset, &s.remote_buffer_size},
    };
    IXML_Node *shm = child(g, "SHM_BUFFER");
    // For sizes of 16 and 8 MiB in the first two areas, the offsets are 0 and 16777216, and the
    // third area starts at 25165824.
    uint64_t offset = 0;
    for (int i = 0; i < 6; i++) {
        int mib = shm ? di_get_int(shm, names[i]) : 0;
        // A missing, zero or negative size takes no space, so the next area gets the same offset.
        // Widening before the shift keeps large values of mib from overflowing int.
        uint64_t size = mib > 0 ? (uint64_t)mib << 20 : 0;
        // The end of an area must fit in 32 bits as well as its size: a total of 4095 MiB passes,
        // while 4096 MiB is one byte more than UINT32_MAX and is refused.
        if (size > UINT32_MAX || offset + size > UINT32_MAX) {
            errmsg("device info: %s of %d MiB puts the raw data buffer past 4 GiB\n", names[i], mib);
            // Areas before the refused one keep their values, and this one and those after it stay
            // zero. di_read_xml passes the -1 on to its caller.
            return -1;
        }
        *area[i][0] = (uint32_t)offset;
        *area[i][1] = (uint32_t)size;
        offset += size;
    }
    return 0;
}

void readMisc(IXML_Node *root, MODULE_DEVICE_INFO_T &d)
{
    if (IXML_Node *g = child(root, "NETINTERFACE")) {
        int n = getCount(g, "NUM_NIC", DI_MAX_NIC, &d.netInterface.num_nic);
        for (int i = 0; i < n; i++) {
            IXML_Node *nic = childf(g, "NIC%d", i);
            getStr(nic, "NIC_NAME", d.netInterface.nic[i].name);
            getStr(nic, "NIC_TYPE", d.netInterface.nic[i].type);
        }
    }
    getStr(root, "RAID_NAME", d.raid_name);
    if (IXML_Node *g = child(root, "MCU")) {
        getStr(g, "MCU_NAME", d.mcu.mcu_name);
        getStr(g, "TYPE_NAME", d.mcu.type_name);
        d.mcu.byte_per_block = di_get_int(g, "BYTE_PER_BLOCK");
    }
    getStr(root, "VLOSS_SOURCE", d.vloss_source);
    if (IXML_Node *g = child(root, "FS")) {
        // The cast keeps the -1 of a missing element as 4294967295, so a reader of this unsigned
        // field cannot test for a negative value.
        d.fs.capacity = (uint32_t)di_get_int(g, "CAPACITY");
        d.fs.hot_swap = di_get_int(g, "HOT_SWAP");
        d.fs.snapshot_num = di_get_int(g, "SNAPSHOT_NUM");
    }
    if (IXML_Node *g = child(root, "PLAYBACK")) {
        d.playback.max_realtime_decode_num = (uint32_t)di_get_int(g, "MAX_REALTIME_DECODE_NUM");
        d.playback.skip_frame_num = di_get_int(g, "SKIP_FRAME_NUM");
    }
}

// Integer pieces of one list item ("30,25" or "1920x1080,1920x1080").
int splitInts(IXML_Node *parent, const char *fmt, int i, const char *delim, int *v, int max)
{
    char name[32], text[128];
    snprintf(name, sizeof name, fmt, i);
    di_get_str(parent, name, text, sizeof text);
    DI_TOKEN_T tok;
    tok.num_token = 0;
    // An item with too many tokens counts as having none. Elements of v beyond the returned count
    // are not touched, so callers preset them.
    if (di_string_parser(delim, text, &tok) < 0)
        return 0;
    // Extra tokens are dropped, so v needs room for max values and no more.
    int n = tok.num_token < max ? tok.num_token : max;
    for (int k = 0; k < n; k++)
        v[k] = atoi(tok.token[k]);
    return n;
}

void readMenuTree(IXML_Node *root, MODULE_DEVICE_INFO_T &d)
{
    IXML_Node *g = child(root, "MENUTREE");
    // Depends on the num_stream that readRootCounts has already read and capped. A missing STREAM
    // element is skipped and its entry stays zero, without ending the loop.
    for (int s = 0; g && s < d.num_stream; s++) {
        IXML_Node *st = childf(g, "STREAM%d", s);
        if (!st)
            continue;
        MODULE_DI_STREAM_MENU_T &m = d.menutree.stream[s];
        if (IXML_Node *fps = child(st, "FPS")) {
            int n = getCount(fps, "NUM", DI_MAX_FPS, &m.fps_num);
            for (int i = 0; i < n; i++) {
                // Set anew for each item, so a short or missing one gives zeros rather than values
                // of the item before. "30,25" stores 30 for NTSC and 25 for PAL.
                int v[2] = {0, 0};
                splitInts(fps, "FPS%d", i, ",", v, 2);
                m.fps_ntsc.value[i] = v[0];
                m.fps_pal.value[i] = v[1];
            }
        }
        if (IXML_Node *res = child(st, "RES")) {
            int n = getCount(res, "NUM", DI_MAX_RES, &m.res_num);
            for (int i = 0; i < n; i++) {
                int v[4] = {0, 0, 0, 0};
                // Both delimiters split at the same level, so "720x480,720x576" gives four
                // numbers: the first pair for NTSC, the second for PAL.
                splitInts(res, "RES%d", i, "x,", v, 4);
                m.res_ntsc.width[i] = v[0];
                m.res_ntsc.height[i] = v[1];
                m.res_pal.width[i] = v[2];
                m.res_pal.height[i] = v[3];
            }
        }
    }
    d.num_client.live = di_get_int(root, "NUM_CLIENT_LIVE");
    d.num_client.pb = di_get_int(root, "NUM_CLIENT_PB");
    d.num_client.search = di_get_int(root, "NUM_CLIENT_SEARCH");
    d.num_client.archive = di_get_int(root, "NUM_CLIENT_ARCHIVE");
    d.gen_video_buffer_size = di_get_int(root, "GEN_VIDEO_BUFFER_SIZE");
    d.map_sata_led1 = di_get_int(root, "MAP_SATA_LED1");
}

void readUiHide(IXML_Node *root, MODULE_DI_UI_HIDE_T &u)
{
    // Without UI_HIDE the fields stay 0, but within a section that is present a missing element
    // reads -1, so readers of these fields meet both values.
    IXML_Node *g = child(root, "UI_HIDE");
    if (!g)
        return;
    u.pos_search = di_get_int(g, "POS_SEARCH");
    if (IXML_Node *p = child(g, "EXPRESS_PAGE"))
        u.express_page.quick_archive = di_get_int(p, "QUICK_ARCHIVE");
    if (IXML_Node *p = child(g, "CAMERA_PAGE")) {
        if (IXML_Node *b = child(p, "BASIC")) {
            u.camera_page.basic.sub_stream = di_get_int(b, "SUB_STREAM");
            u.camera_page.basic.ratio = di_get_int(b, "RATIO");
        }
        u.camera_page.vadj = di_get_int(p, "VADJ");
        u.camera_page.ebox = di_get_int(p, "EBOX");
    }
    if (IXML_Node *p = child(g, "RECORD_PAGE"))
        u.record_page.time_stamp = di_get_int(p, "TIME_STAMP");
    if (IXML_Node *p = child(g, "NETWORK_PAGE"))
        u.network_page.remote = di_get_int(p, "REMOTE");
    if (IXML_Node *p = child(g, "DISPLAY_PAGE")) {
        if (IXML_Node *m = child(p, "MONITOR")) {
            u.display_page.monitor.main_text = di_get_int(m, "MAIN_TEXT");
            u.display_page.monitor.main_device = di_get_int(m, "MAIN_DEVICE");
            u.display_page.monitor.tv_format = di_get_int(m, "TV_FORMAT");
            u.display_page.monitor.aspect_ratio = di_get_int(m, "ASPECT_RATIO");
            u.display_page.monitor.call_hdd = di_get_int(m, "CALL_HDD");
            u.display_page.monitor.call_text = di_get_int(m, "CALL_TEXT");
            u.display_page.monitor.call_mode = di_get_int(m, "CALL_MODE");
        }
        u.display_page.matrix_page = di_get_int(p, "MATRIX_PAGE");
    }
    if (IXML_Node *p = child(g, "SYSTEM_PAGE")) {
        u.system_page.qyc766 = di_get_int(p, "QYC766");
        if (IXML_Node *io = child(p, "IO")) {
            u.system_page.io.rs232 = di_get_int(io, "RS232");
            u.system_page.io.rs485 = di_get_int(io, "RS485");
        }
    }
    if (IXML_Node *p = child(g, "PLAYBACK_BAR"))
        u.playback_bar.stream = di_get_int(p, "STREAM");
}

// The whole file as one NUL-terminated text, in a buffer sized to it.
std::unique_ptr<char[]> readFile(const char *path)
{
    int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        errmsg("open file [%s] failed\n", path);
        return nullptr;
    }
    struct stat st;
    // A failed fstat gives -1, which skips the allocation below and ends in the common error path
    // after the close.
    off_t len = fstat(fd, &st) == 0 ? st.st_size : -1;
    off_t got = 0;
    std::unique_ptr<char[]> buf;
    if (len >= 0 && len <= kMaxFileSize) {
        buf.reset(new char[(size_t)len + 1]);
        // read may deliver less than asked for, so it is repeated until the size from fstat is
        // reached. An error, or an early end because the file shrank, stops the loop and leaves
        // got short.
        while (got < len) {
            ssize_t r = read(fd, buf.get() + got, (size_t)(len - got));
            if (r <= 0)
                break;
            got += r;
        }
    }
    close(fd);
    // An empty file passes this test and yields an empty text, which xmlinit then refuses because
    // it has no root element.
    if (!buf || got < len) {
        errmsg("read file [%s] failed, slen=%d, ret=%d\n", path, (int)(len > INT_MAX ? INT_MAX : len), (int)got);
        return nullptr;
    }
    // The parser finds the end of the text by this NUL, not by a length.
    buf[(size_t)len] = '\0';
    return buf;
}

}  // namespace

// A missing element and a written -1 look the same to the caller. Text without leading digits
// gives 0, not -1, because the number conversion itself does not report failure.
int di_get_int(IXML_Node *parent, const char *name)
{
    int v = -1;
    if (getNodeInt(child(parent, name), &v) < 0)
        return -1;
    return v;
}

// out ends up empty when the element is missing, so callers can use it without a check. Longer
// text is cut to size - 1 characters.
void di_get_str(IXML_Node *parent, const char *name, char *out, int size)
{
    if (!out || size <= 0)
        return;
    out[0] = '\0';
    getNodeStr(child(parent, name), out, size);
}

// Splits text in place, writing NULs over delimiters, so the caller must pass a writable copy.
// delim is a set of characters, not a sequence, and empty pieces vanish: ",25" gives the single
// token "25". A text with no tokens succeeds with a count of 0.
int di_string_parser(const char *delim, char *text, DI_TOKEN_T *out)
{
    if (!delim || !text || !out)
        return -1;
    // Collected apart so that a line with too many tokens leaves out unchanged.
    DI_TOKEN_T t;
    t.num_token = 0;
    char *save = nullptr;
    for (char *p = strtok_r(text, delim, &save); p; p = strtok_r(nullptr, delim, &save)) {
        // Tested before the store, so exactly MAX_TOKEN_PER_LINE tokens are accepted and the next
        // one fails the whole line.
        if (t.num_token >= MAX_TOKEN_PER_LINE) {
            errmsg("MAX_TOKEN_PER_LINE(%d) is to small, change to %d", MAX_TOKEN_PER_LINE, t.num_token + 1);
            return -1;
        }
        // A token longer than MAX_TOKEN_LEN - 1 characters is cut, not refused.
        snprintf(t.token[t.num_token++], MAX_TOKEN_LEN, "%s", p);
    }
    out->num_token = t.num_token;
    // Copies the used entries alone; entries of out beyond num_token keep what they held.
    memcpy(out->token, t.token, sizeof(t.token[0]) * (size_t)t.num_token);
    return 0;
}

int di_read_xml(const char *moduleName, const char *path)
{
    memset(&gDeviceInfo, 0, sizeof gDeviceInfo);
    printf("[%s][%s] build on %s %s\n", moduleName ? moduleName : "unknown", "di_read_xml", __DATE__, __TIME__);
    printf("[%s] size(%d) offsetof(struct di,dummy) is %d\n", "di_read_xml", (int)sizeof(MODULE_DEVICE_INFO_T),
           (int)offsetof(MODULE_DEVICE_INFO_T, dummy));
    if (!path) {
        errmsg("open file [%s] failed\n", "(null)");
        return -1;
    }
    std::unique_ptr<char[]> text = readFile(path);
    if (!text)
        return -1;
    IXML_Node *root = nullptr;
    // root points into the document held by slot idx, so it is valid only until free_DocPtr. On
    // failure xmlinit has already given the slot back, and there is nothing to free.
    int idx = xmlinit(text.get(), (int)strlen(text.get()), &root);
    if (idx < 0) {
        errmsg("xml: Error ! idx:%d\n", idx);
        return -1;
    }
    MODULE_DEVICE_INFO_T &d = gDeviceInfo;
    d.sizeof_this_struct = (int32_t)sizeof(MODULE_DEVICE_INFO_T);
    readRootCounts(root, d);
    readSata(root, d);
    readSerialPorts(root, d);
    readDisplayAndFlash(root, d);
    // The result is kept rather than returned at once, so the remaining sections are still read
    // and the document is freed even when the buffer sizes are refused. A return of -1 can
    // therefore come with a mostly filled gDeviceInfo.
    int rc = readRam(root, d);
    readMisc(root, d);
    readMenuTree(root, d);
    readUiHide(root, d.ui_hide);
    // Added in 64 bits because both counts come from the file and their sum could overflow a
    // 32-bit int.
    d.num_ch_total = (int32_t)((int64_t)d.num_ch_analog_main + d.num_ch_ip_main);
    // The readers copied values and text into gDeviceInfo, so nothing there points into the
    // document. Skipping this call would use up one of the XML_DOC_MAX slots with each load.
    free_DocPtr(idx);
    return rc;
}

// Has the same effects and result as di_read_xml, including the clearing of gDeviceInfo before the
// file is opened.
int common_load_device_info(const char *moduleName)
{
    return di_read_xml(moduleName, zur_path(ZUR_DEVICE_INFO_XML));
}
