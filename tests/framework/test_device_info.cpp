// Device description reader: a table over the reader's caps, clamps, lists
// and area offsets, its failures, oversized files, the path override and the
// sample file.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

#include "device_info.h"
#include "ixml_func.h"
#include "log_capture.h"
#include "zur_test_env.h"

namespace {

const uint32_t MiB = 1u << 20;

class DeviceInfo : public ::testing::Test {
protected:
    void SetUp() override { clearCapturedLogs(); }
    void TearDown() override { EXPECT_EQ(xml_docs_in_use(), 0) << "a document was not released"; }

    // Writes text as the device description and reads it.
    int readText(const std::string &text)
    {
        std::ofstream(env_.path("/zur/DeviceInfo.xml"), std::ios::binary) << text;
        testing::internal::CaptureStdout();
        int rc = common_load_device_info("TEST");
        stdout_ = testing::internal::GetCapturedStdout();
        return rc;
    }
    int readBody(const std::string &body) { return readText("<DEVICE_INFO>" + body + "</DEVICE_INFO>"); }

    ZurTestEnv env_;
    std::string stdout_;
};

// fmt repeated n times, each with up to four %d all given the index.
std::string repeat(const std::string &fmt, int n)
{
    std::string s;
    for (int i = 0; i < n; i++) {
        char b[256];
        snprintf(b, sizeof b, fmt.c_str(), i, i, i, i);
        s += b;
    }
    return s;
}

std::string shm(const char *codec, const char *rtspc, const char *fs, const char *pb, const char *search,
                const char *remote)
{
    std::ostringstream o;
    o << "<RAM><SHM_BUFFER>" << codec << rtspc << fs << pb << search << remote << "</SHM_BUFFER></RAM>";
    return o.str();
}

}  // namespace

TEST_F(DeviceInfo, EdgeCases)
{
    const MODULE_DEVICE_INFO_T &d = gDeviceInfo;
    struct Case {
        const char *what;
        std::string body;
        std::function<void()> check;
    };
    const std::string fw60(60, 'p');
    const Case cases[] = {
        {"stream count capped at 3, three menu streams read",
         "<NUM_STREAM>5</NUM_STREAM><MENUTREE>" +
             repeat("<STREAM%d><FPS><NUM>1</NUM><FPS0>%d,7</FPS0></FPS></STREAM%d>", 5) + "</MENUTREE>",
         [&] {
             EXPECT_EQ(d.num_stream, 3);
             EXPECT_EQ(d.menutree.stream[2].fps_num, 1);
             EXPECT_EQ(d.menutree.stream[2].fps_ntsc.value[0], 2);
             EXPECT_EQ(d.menutree.stream[2].fps_pal.value[0], 7);
         }},
        {"stream count missing: -1 and no menu stream read",
         "<MENUTREE><STREAM0><FPS><NUM>1</NUM><FPS0>30,25</FPS0></FPS></STREAM0></MENUTREE>",
         [&] {
             EXPECT_EQ(d.num_stream, -1);
             EXPECT_EQ(d.menutree.stream[0].fps_num, 0);
         }},
        {"fan count capped at 8",
         "<FAN><NUM>10</NUM>" + repeat("<FAN%d>%d</FAN%d>", 10) + "</FAN>",
         [&] {
             EXPECT_EQ(d.fan.num_fan, 8);
             for (int i = 0; i < 8; i++)
                 EXPECT_EQ(d.fan.port[i], i);
             EXPECT_EQ(d.num_rs232, 0) << "FAN8 and FAN9 must not spill into the next fields";
         }},
        {"fan count missing reads no fan", "<FAN><FAN0>4</FAN0></FAN>",
         [&] {
             EXPECT_EQ(d.fan.num_fan, -1);
             EXPECT_EQ(d.fan.port[0], 0);
         }},
        {"OSD refresh 0 raised to 1", "<CODEC><OSD_REFRESH_RATE>0</OSD_REFRESH_RATE></CODEC>",
         [&] { EXPECT_EQ(d.codec.osd_refresh_rate, 1); }},
        {"OSD refresh 25 lowered to 10", "<CODEC><OSD_REFRESH_RATE>25</OSD_REFRESH_RATE></CODEC>",
         [&] { EXPECT_EQ(d.codec.osd_refresh_rate, 10); }},
        {"OSD refresh missing gives 1", "<CODEC><MASTER>m</MASTER></CODEC>",
         [&] {
             EXPECT_EQ(d.codec.osd_refresh_rate, 1);
             EXPECT_STREQ(d.codec.name_master, "m");
             EXPECT_EQ(d.codec.endian, -1);
         }},
        {"resolution and frame-rate lists",
         "<NUM_STREAM>2</NUM_STREAM><MENUTREE><STREAM0><RES><NUM>2</NUM><RES0>1920x1080,1920x1080</RES0>"
         "<RES1>704x480,704x576</RES1></RES></STREAM0><STREAM1><FPS><NUM>31</NUM>" +
             repeat("<FPS%d>%d,%d</FPS%d>", 31) + "</FPS><RES><NUM>12</NUM>" + repeat("<RES%d>%dx1,2x%d</RES%d>", 12) +
             "</RES></STREAM1></MENUTREE>",
         [&] {
             const MODULE_DI_STREAM_MENU_T &s0 = d.menutree.stream[0];
             EXPECT_EQ(s0.res_num, 2);
             EXPECT_EQ(s0.res_ntsc.width[0], 1920);
             EXPECT_EQ(s0.res_ntsc.height[0], 1080);
             EXPECT_EQ(s0.res_pal.width[0], 1920);
             EXPECT_EQ(s0.res_pal.height[0], 1080);
             EXPECT_EQ(s0.res_pal.height[1], 576);
             EXPECT_EQ(s0.fps_num, 0);
             const MODULE_DI_STREAM_MENU_T &s1 = d.menutree.stream[1];
             EXPECT_EQ(s1.fps_num, 30);
             EXPECT_EQ(s1.fps_ntsc.value[29], 29);
             EXPECT_EQ(s1.fps_pal.value[29], 29);
             EXPECT_EQ(s1.res_num, 10);
             EXPECT_EQ(s1.res_ntsc.width[9], 9);
             EXPECT_EQ(s1.res_pal.height[9], 9);
             EXPECT_EQ(d.menutree.stream[2].fps_num, 0);
         }},
        {"running offsets of the six areas",
         shm("<CODEC_SIZE>8</CODEC_SIZE>", "<RTSPC_SIZE>64</RTSPC_SIZE>", "<FS_SIZE>0</FS_SIZE>",
             "<PLAYBACK_SIZE>16</PLAYBACK_SIZE>", "<SEARCH_SIZE>0</SEARCH_SIZE>", "<REMOTE_SIZE>32</REMOTE_SIZE>"),
         [&] {
             const MODULE_DI_SHM_T &s = d.ram.shm;
             EXPECT_EQ(s.codec_buffer_offset, 0u);
             EXPECT_EQ(s.rtspc_buffer_offset, 8 * MiB);
             EXPECT_EQ(s.fs_buffer_offset, 72 * MiB);
             EXPECT_EQ(s.playback_buffer_offset, 72 * MiB);
             EXPECT_EQ(s.search_buffer_offset, 88 * MiB);
             EXPECT_EQ(s.remote_buffer_offset, 88 * MiB);
             EXPECT_EQ(s.codec_buffer_size, 8 * MiB);
             EXPECT_EQ(s.rtspc_buffer_size, 64 * MiB);
             EXPECT_EQ(s.fs_buffer_size, 0u);
             EXPECT_EQ(s.remote_buffer_size, 32 * MiB);
         }},
        {"missing and negative sizes count as 0",
         shm("", "<RTSPC_SIZE>-5</RTSPC_SIZE>", "<FS_SIZE>2</FS_SIZE>", "", "", "<REMOTE_SIZE>1</REMOTE_SIZE>"),
         [&] {
             const MODULE_DI_SHM_T &s = d.ram.shm;
             EXPECT_EQ(s.codec_buffer_size, 0u);
             EXPECT_EQ(s.rtspc_buffer_size, 0u);
             EXPECT_EQ(s.fs_buffer_offset, 0u);
             EXPECT_EQ(s.remote_buffer_offset, 2 * MiB);
         }},
        {"the largest area that fits 32 bits", shm("", "<RTSPC_SIZE>4095</RTSPC_SIZE>", "", "", "", ""),
         [&] { EXPECT_EQ(d.ram.shm.rtspc_buffer_size, 4095 * MiB); }},
        {"firmware path of 60 characters cut to 39", "<FW_PATH>" + fw60 + "</FW_PATH><MODEL_NAME>m1</MODEL_NAME>",
         [&] {
             EXPECT_EQ(std::string(d.fw_path), fw60.substr(0, 39));
             EXPECT_STREQ(d.model_name, "m1");
         }},
        {"missing integers give -1, the computed total adds them",
         "<NUM_CH_ANALOG_MAIN>4</NUM_CH_ANALOG_MAIN><NUM_CH_IP_MAIN>16</NUM_CH_IP_MAIN>"
         "<NUM_CH_IP_SUB>9</NUM_CH_IP_SUB>",
         [&] {
             EXPECT_EQ(d.sizeof_this_struct, 5120);
             EXPECT_EQ(d.num_ch_total, 20);
             EXPECT_EQ(d.num_ch_ip_sub, 16);  // read from NUM_CH_IP_MAIN as well
             EXPECT_EQ(d.num_ch_analog_sub, -1);
             EXPECT_EQ(d.num_audio_in, -1);
             EXPECT_EQ(d.num_client.live, -1);
             EXPECT_EQ(d.fan.num_fan, 0) << "a missing group stays zero";
             EXPECT_EQ(d.sata_id_idx[0], -1);
         }},
        {"SATA ports: items default to 0, ID_IDX to -1",
         "<SATA_PORT><NUM>2</NUM><SATA0><HDDS>2</HDDS><ID_IDX>5</ID_IDX></SATA0><SATA1><MAP_HDD>3</MAP_HDD></SATA1>"
         "</SATA_PORT>",
         [&] {
             EXPECT_EQ(d.sata_ports.num_port, 2);
             EXPECT_EQ(d.sata_ports.sata_info[0].num_hdd, 2);
             EXPECT_EQ(d.sata_ports.sata_info[0].base_hdd, 0);
             EXPECT_EQ(d.sata_ports.sata_info[1].map_hdd, 3);
             EXPECT_EQ(d.sata_id_idx[0], 5);
             EXPECT_EQ(d.sata_id_idx[1], -1);
             EXPECT_EQ(d.sata_id_idx[9], -1);
         }},
        {"hexadecimal addresses",
         "<RAM><NUM_BANK>2</NUM_BANK><DDR0><ADDR_SYSTEM>0x80000000</ADDR_SYSTEM><ADDR_MMZ>0x1f</ADDR_MMZ>"
         "<SIZE_SHM>64</SIZE_SHM></DDR0><DDR1><ADDR_PM>0xA0</ADDR_PM></DDR1></RAM>",
         [&] {
             EXPECT_EQ(d.ram.num_bank, 2);
             EXPECT_EQ((uint32_t)d.ram.ddr0.addr_system, 0x80000000u);
             EXPECT_EQ(d.ram.ddr0.addr_mmz, 0x1f);
             EXPECT_EQ(d.ram.ddr0.addr_jpeg, 0);
             EXPECT_EQ(d.ram.ddr0.size_shm, 64);
             EXPECT_EQ(d.ram.ddr1.addr_pm, 0xA0);
             EXPECT_EQ(d.ram.ddr1.size_shm, -1);
         }},
        {"frame buffers capped at 2, partitions at 12, NICs at 4",
         "<MONITOR><NUM_FB>3</NUM_FB>" + repeat("<FB%02d><NAME_OSD>o%d</NAME_OSD></FB%02d>", 3) +
             "</MONITOR><FLASH><NUM_PARTITION>13</NUM_PARTITION>" +
             repeat("<MTDBLOCK%02d><NAME>b%d</NAME></MTDBLOCK%02d>", 13) +
             "</FLASH><NETINTERFACE><NUM_NIC>5</NUM_NIC>" + repeat("<NIC%d><NIC_NAME>eth%d</NIC_NAME></NIC%d>", 5) +
             "</NETINTERFACE>",
         [&] {
             EXPECT_EQ(d.monitor.num_fb, 2);
             EXPECT_STREQ(d.monitor.fb[1].name_osd, "o1");
             EXPECT_STREQ(d.monitor.fb[1].name_mouse, "");
             EXPECT_EQ(d.flash.num_partition, 12);
             EXPECT_STREQ(d.flash.mtdblock[11].name, "b11");
             EXPECT_EQ(d.netInterface.num_nic, 4);
             EXPECT_STREQ(d.netInterface.nic[3].name, "eth3");
         }},
        {"serial lines and user-interface switches",
         "<RS485><NUM>1</NUM><RS485_WRITE_WAIT>7</RS485_WRITE_WAIT><SO_NAME>x.so</SO_NAME>"
         "<RS485DE_FUN1>f1</RS485DE_FUN1></RS485><SERIAL><NUM>1</NUM><DEV3>/dev/ttyS3</DEV3></SERIAL>"
         "<UI_HIDE><DISPLAY_PAGE><MONITOR><CALL_MODE>1</CALL_MODE></MONITOR></DISPLAY_PAGE>"
         "<SYSTEM_PAGE><IO><RS485>1</RS485></IO></SYSTEM_PAGE></UI_HIDE>",
         [&] {
             EXPECT_EQ(d.rs485_write_wait, 7);
             EXPECT_EQ(d.idx_485buf[0], -1);
             EXPECT_STREQ(d.name_rs485so, "x.so");
             EXPECT_STREQ(d.defuncs[0], "");
             EXPECT_STREQ(d.defuncs[1], "f1");
             EXPECT_STREQ(d.name_serial[3], "/dev/ttyS3");
             EXPECT_EQ(d.ui_hide.display_page.monitor.call_mode, 1);
             EXPECT_EQ(d.ui_hide.display_page.monitor.call_hdd, -1);
             EXPECT_EQ(d.ui_hide.display_page.matrix_page, -1);
             EXPECT_EQ(d.ui_hide.display_page.all, 0);
             EXPECT_EQ(d.ui_hide.system_page.io.rs485, 1);
             EXPECT_EQ(d.ui_hide.playback_bar.stream, 0);  // group missing
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(readBody(c.body), 0);
        c.check();
    }
}

TEST_F(DeviceInfo, AreasPastFourGiBAreRefused)
{
    const std::string cases[] = {
        shm("", "", "", "", "", "<REMOTE_SIZE>4096</REMOTE_SIZE>"),                       // one size
        shm("<CODEC_SIZE>2048</CODEC_SIZE>", "<RTSPC_SIZE>2048</RTSPC_SIZE>", "", "", "", ""),  // a sum
        shm("<CODEC_SIZE>2147483647</CODEC_SIZE>", "", "", "", "", ""),
    };
    for (auto &body : cases) {
        clearCapturedLogs();
        EXPECT_EQ(readBody(body), -1) << body;
        EXPECT_EQ(countCapturedLogs("puts the raw data buffer past 4 GiB"), 1) << body;
    }
}

TEST_F(DeviceInfo, MissingFileAndParseError)
{
    EXPECT_EQ(di_read_xml("TEST", env_.path("/zur/none.xml").c_str()), -1);
    EXPECT_EQ(countCapturedLogs("open file [" + env_.path("/zur/none.xml") + "] failed\n"), 1);

    testing::internal::CaptureStderr();
    EXPECT_EQ(readText("<DEVICE_INFO><NUM_STREAM>2</NUM_STREAM>"), -1);
    EXPECT_EQ(readText(""), -1);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(countCapturedLogs("xml: Error ! idx:-1\n"), 2);
    EXPECT_NE(err.find("** error : can't load data"), std::string::npos);
    EXPECT_NE(stdout_.find("[TEST][di_read_xml] build on "), std::string::npos) << stdout_;
    EXPECT_NE(stdout_.find("[di_read_xml] size(5120) offsetof(struct di,dummy) is 3360\n"), std::string::npos);
}

TEST_F(DeviceInfo, FilesLargerThanTheOldBufferAreReadWhole)
{
    // Well past 10240 bytes, with the element that matters at the very end.
    std::string pad = "<!--" + std::string(64 * 1024, 'x') + "-->";
    ASSERT_EQ(readBody(pad + "<MODEL_NAME>big</MODEL_NAME>" + pad + "<NUM_STREAM>2</NUM_STREAM>"), 0);
    EXPECT_EQ(gDeviceInfo.num_stream, 2);
    EXPECT_STREQ(gDeviceInfo.model_name, "big");

    // Beyond 1 MiB it is not a device description: refused with the read error.
    std::string huge = "<!--" + std::string(1100 * 1024, 'x') + "-->";
    EXPECT_EQ(readBody(huge + "<NUM_STREAM>2</NUM_STREAM>"), -1);
    EXPECT_EQ(countCapturedLogs("read file ["), 1);
}

TEST_F(DeviceInfo, SampleFileThroughThePathOverride)
{
    const char *src = getenv("ZUR_SOURCE_DIR");
    ASSERT_NE(src, nullptr);
    std::ifstream in(std::string(src) + "/etc/DeviceInfo.xml", std::ios::binary);
    ASSERT_TRUE(in.good());
    std::stringstream text;
    text << in.rdbuf();
    ASSERT_EQ(readText(text.str()), 0);
    const MODULE_DEVICE_INFO_T &d = gDeviceInfo;
    EXPECT_EQ(d.num_stream, 2);
    EXPECT_EQ(d.num_ch_total, 16);
    EXPECT_STREQ(d.model_name, "ZUR-NVR16");
    EXPECT_EQ(d.ram.shm.rtspc_buffer_offset, 1 * MiB);
    EXPECT_EQ(d.ram.shm.rtspc_buffer_size, 16 * MiB);
    EXPECT_EQ(d.ram.shm.remote_buffer_offset, 20 * MiB);
    EXPECT_EQ(d.ram.shm.remote_buffer_size, 4 * MiB);
    EXPECT_EQ(d.menutree.stream[1].res_pal.height[0], 576);
    EXPECT_EQ(d.codec.osd_refresh_rate, 5);
}

TEST(DiStringParser, Splits)
{
    struct {
        const char *delim;
        const char *text;
        int count;
        const char *first;
        const char *last;
    } cases[] = {
        {",", "30,25", 2, "30", "25"},
        {"x,", "1920x1080,1280x720", 4, "1920", "720"},
        {",", ",,a,,b,", 2, "a", "b"},
        {",", "", 0, nullptr, nullptr},
        {",", ",,,", 0, nullptr, nullptr},
    };
    for (auto &c : cases) {
        char text[64];
        strcpy(text, c.text);
        DI_TOKEN_T out;
        out.num_token = 99;
        ASSERT_EQ(di_string_parser(c.delim, text, &out), 0) << c.text;
        EXPECT_EQ(out.num_token, c.count) << c.text;
        if (c.count > 0) {
            EXPECT_STREQ(out.token[0], c.first);
            EXPECT_STREQ(out.token[c.count - 1], c.last);
        }
    }
}

TEST(DiStringParser, LimitsOfCountAndLength)
{
    DI_TOKEN_T out;
    std::string t32 = repeat("%d,", 32), t33 = repeat("%d,", 33);
    ASSERT_EQ(di_string_parser(",", &t32[0], &out), 0);
    EXPECT_EQ(out.num_token, 32);
    EXPECT_STREQ(out.token[31], "31");

    clearCapturedLogs();
    EXPECT_EQ(di_string_parser(",", &t33[0], &out), -1);
    EXPECT_EQ(countCapturedLogs("MAX_TOKEN_PER_LINE(32) is to small, change to 33"), 1);
    EXPECT_EQ(out.num_token, 32) << "the output stays as it was";
    EXPECT_STREQ(out.token[31], "31");

    std::string longTok(50, 'a');
    ASSERT_EQ(di_string_parser(",", &longTok[0], &out), 0);
    EXPECT_EQ(std::string(out.token[0]), std::string(39, 'a'));
}

TEST(DiGetters, SizedStringAndMissingChildren)
{
    IXML_Node *root = nullptr;
    int idx = xmlinit("<R><S>abcdefgh</S><I>-12z</I><E></E></R>", 0, &root);
    ASSERT_GE(idx, 0);
    char out[8];
    di_get_str(root, "S", out, 4);
    EXPECT_STREQ(out, "abc");
    strcpy(out, "old");
    di_get_str(root, "Missing", out, sizeof out);
    EXPECT_STREQ(out, "");
    di_get_str(root, "S", nullptr, 4);  // nothing happens
    EXPECT_EQ(di_get_int(root, "I"), -12);
    EXPECT_EQ(di_get_int(root, "E"), -1);
    EXPECT_EQ(di_get_int(root, "Missing"), -1);
    free_DocPtr(idx);
}
