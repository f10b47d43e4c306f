// Discovery without a network: ProbeMatches into the table, the maker's
// reply parsers, the DVR brief, the requests and frames the exchanges
// send, and the table's getters.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "ixml_func.h"
#include "nvc_api.h"
#include "nvc_discovery.h"
#include "soapH.h"

namespace {

// ---- ProbeMatch to entry ----

struct Match {
    const char *xaddrs;  // NULL: no XAddrs element
    const char *scopes;  // NULL: no Scopes element
    const char *types;
    // NULL selects the default address that process() fills in, for cases where the ID does not
    // matter.
    const char *address;
};

// Hands one match to the code under test as if it had arrived from the network. The result is
// visible only in the global table, so callers initialise the table first and read
// Temp_discovery_info afterwards. The casts are needed because the generated structures hold
// non-const char pointers.
void process(const Match &m)
{
    wsdd__ProbeMatchType pm;
    wsdd__ScopesType scopes;
    pm.wsa__EndpointReference.Address = (char *)(m.address ? m.address : "urn:uuid:0000");
    pm.Types = (char *)m.types;
    pm.XAddrs = (char *)m.xaddrs;
    scopes.__item = (char *)m.scopes;
    // A missing element and an empty one are different inputs: without Scopes the match is
    // ignored, while empty Scopes still give an entry.
    pm.Scopes = m.scopes ? &scopes : NULL;
    Client_Discovery_ProcessInfo(&pm);
}

// What an entry must hold; NULL texts and -2 numbers are not checked.
struct Expect {
    const char *ip;
    // The marker is -2 because 0 is a real expectation: a match without XAddrs leaves the port at
    // 0.
    int port;
    const char *hardware;
    const char *company;
    const char *model;
    const char *location;
    const char *brand;
    const char *category;
};

// Reads the slot without a range check, so the caller must first make sure that entry i exists.
// The text in what names the case when a check fails.
void expectEntry(int i, const Expect &x, const std::string &what)
{
    const qzv_discovery_info &e = Temp_discovery_info[i];
    if (x.ip) {
        EXPECT_STREQ(e.IP, x.ip) << what;
    }
    if (x.port != -2) {
        EXPECT_EQ(e.HttpPort, x.port) << what;
    }
    if (x.hardware) {
        EXPECT_STREQ(e.HardwareName, x.hardware) << what;
    }
    if (x.company) {
        EXPECT_STREQ(e.CompnyName, x.company) << what;
    }
    if (x.model) {
        EXPECT_STREQ(e.ModelName, x.model) << what;
    }
    if (x.location) {
        EXPECT_STREQ(e.Location, x.location) << what;
    }
    if (x.brand) {
        EXPECT_STREQ(e.Brand, x.brand) << what;
    }
    if (x.category) {
        EXPECT_STREQ(e.Category, x.category) << what;
    }
}

// The namespace stands in quotes, followed by a colon and the local name, and a match's Types text
// has to equal it apart from letter case.
const char kDvrTypes[] = "\"http://www.calvor.example/dvr\":DVR";
// Works by joining adjacent string literals, so x must itself be a literal. Several scopes can
// then be written side by side, with " " between them, as one constant.
#define S(x) "onvif://www.onvif.org/" x

// The matches hold plain char pointers. A text built at run time must therefore outlive the table,
// which is why the long inputs below are constants at namespace scope and not temporaries.
struct ProbeCase {
    const char *name;
    std::vector<Match> matches;  // processed in order into a cleared table
    int count;                   // entries afterwards
    Expect last;                 // the last entry
};

// Produces n scopes that the parser has no use for, each followed by a space so that another scope
// can be appended directly.
std::string filler(int n)
{
    std::string s;
    for (int i = 0; i < n; i++)
        s += S("extension/filler") + std::to_string(i) + " ";
    return s;
}

// 17 fillers and three useful scopes make 20. The useful ones come last, so a parser that stopped
// after a fixed smaller number would miss the name and the hardware.
const std::string k20Scopes = filler(17) + S("name/Acme_Cam99") + " " + S("hardware/X1") + " " + S("type/video_encoder");
// 40 capital letters stand before the underscore, more than the fields hold. Both the name and the
// company part therefore come out as capitals only, cut to the same length.
const std::string k100Scope = S("name/") + std::string(40, 'N') + "_" + std::string(39, 'n');
// 36 letters and ".lan" make a host of 40 characters. It must be skipped as a whole, because a
// shortened host would name another machine.
const std::string k40Host = "http://" + std::string(36, 'h') + ".lan/onvif/device_service";
const std::string k40HostThenFit = k40Host + " http://cam7.lan:90/x";

TEST(DiscoveryProbeMatch, EntriesFromProbeMatches)
{
    // Has to come before the matches, as the category is decided while a match is processed.
    nvc_discovery_set_dvr_type(kDvrTypes);
    const ProbeCase cases[] = {
        {"link-local then 192.168.1.64:8080",
         {{"http://169.254.3.4/onvif/device_service http://192.168.1.64:8080/onvif/device_service", "", "", NULL}},
         1, {"192.168.1.64", 8080, "", "", "", "", "ONVIF", "IPCAM"}},
        {"one link-local address", {{"http://169.254.3.4/onvif/device_service", "", "", NULL}}, 1,
         {"169.254.3.4", 80, NULL, NULL, NULL, NULL, NULL, NULL}},
        {"two link-local addresses: the last",
         {{"http://169.254.3.4/a http://169.254.9.9:81/b", "", "", NULL}}, 1,
         {"169.254.9.9", 81, NULL, NULL, NULL, NULL, NULL, NULL}},
        {"name Acme_Cam99, hardware X1",
         {{"http://192.168.1.64/", S("name/Acme_Cam99") " " S("hardware/X1"), "", NULL}}, 1,
         {NULL, -2, "Acme_Cam99", "Acme", "X1", NULL, "ONVIF", NULL}},
        {"name Cam99", {{"http://192.168.1.64/", S("hardware/X1") " " S("name/Cam99"), "", NULL}}, 1,
         {NULL, -2, "Cam99", "Cam99", "X1", NULL, NULL, NULL}},
        {"name of underscores: the model", {{"http://192.168.1.64/", S("hardware/X1") " " S("name/__"), "", NULL}},
         1, {NULL, -2, "__", "X1", "X1", NULL, NULL, NULL}},
        {"leading underscore skipped", {{"http://192.168.1.64/", S("name/_Acme_Cam"), "", NULL}}, 1,
         {NULL, -2, "_Acme_Cam", "Acme", NULL, NULL, NULL, NULL}},
        {"empty name and hardware", {{"http://192.168.1.64/", S("hardware/") " " S("name/"), "", NULL}}, 1,
         {NULL, -2, "Unknown", "Unknown", "Unknown", NULL, NULL, NULL}},
        {"country germany", {{"http://192.168.1.64/", S("location/country/germany"), "", NULL}}, 1,
         {NULL, -2, NULL, NULL, NULL, "germany", NULL, NULL}},
        {"country after a city; a later one wins",
         {{"http://192.168.1.64/", S("location/city/bonn/country/x") " " S("location/country/germany"), "", NULL}},
         1, {NULL, -2, NULL, NULL, NULL, "germany", NULL, NULL}},
        {"a QMO932 maker", {{"http://192.168.1.64/", S("name/QMO932M_Dome"), "", NULL}}, 1,
         {NULL, -2, "QMO932M_Dome", "QMO932M", NULL, NULL, "Brevantis", "IPCAM"}},
        {"the DVR type, any case",
         {{"http://192.168.1.80/", S("name/Calvor_16"), "\"http://www.calvor.example/DVR\":dvr", NULL}}, 1,
         {"192.168.1.80", 80, "Calvor_16", "Calvor", "Calvor", NULL, "Brevantis", "DVR"}},
        {"https addresses keep their host",
         {{"https://192.168.1.70/onvif/device_service", "", "", NULL},
          {"https://192.168.1.71:8443/onvif/device_service", "", "", NULL}},
         2, {"192.168.1.71", 8443, NULL, NULL, NULL, NULL, NULL, NULL}},
        {"IPv6 only: no address, and no duplicate",
         {{"http://[fe80::1]/onvif/device_service", "", "", NULL}, {"http://[fe80::2]:81/onvif", "", "", NULL}}, 2,
         {"", 80, NULL, NULL, NULL, NULL, NULL, NULL}},
        {"IPv6 then IPv4", {{"http://[fe80::1]/onvif http://10.1.1.9:82/onvif", "", "", NULL}}, 1,
         {"10.1.1.9", 82, NULL, NULL, NULL, NULL, NULL, NULL}},
        {"a 40-character host is passed over", {{k40Host.c_str(), "", "", NULL}}, 1,
         {"", 80, NULL, NULL, NULL, NULL, NULL, NULL}},
        {"a 40-character host, then one that fits", {{k40HostThenFit.c_str(), "", "", NULL}},
         1, {"cam7.lan", 90, NULL, NULL, NULL, NULL, NULL, NULL}},
        {"no scheme: the address as it stands", {{"10.1.1.10:8000/onvif", "", "", NULL}}, 1,
         {"10.1.1.10", 8000, NULL, NULL, NULL, NULL, NULL, NULL}},
        {"20 scopes, all examined", {{"http://192.168.1.64/", k20Scopes.c_str(), "", NULL}}, 1,
         {NULL, -2, "Acme_Cam99", "Acme", "X1", NULL, NULL, NULL}},
        {"a 100-character scope, cut to the fields", {{"http://192.168.1.64/", k100Scope.c_str(), "", NULL}}, 1,
         {NULL, -2, "NNNNNNNNNNNNNNNNNNNNNNNNNNNNNNN", "NNNNNNNNNNNNNNNNNNNNNNNNNNNNNNN", NULL, NULL, NULL, NULL}},
        {"scopes split at any white space", {{"http://192.168.1.64/", S("name/A_B") "\n\t" S("hardware/H"), "", NULL}},
         1, {NULL, -2, "A_B", "A", "H", NULL, NULL, NULL}},
        {"no Scopes: ignored", {{"http://192.168.1.64/", NULL, "", NULL}}, 0, {NULL, -2, NULL, NULL, NULL, NULL, NULL, NULL}},
        {"no XAddrs", {{NULL, "", "", NULL}}, 1, {"", 0, NULL, NULL, NULL, NULL, "ONVIF", "IPCAM"}},
        {"empty XAddrs", {{"  ", "", "", NULL}}, 1, {"", 80, NULL, NULL, NULL, NULL, NULL, NULL}},
        {"a duplicate leaves no trace",
         {{"http://192.168.1.64/", S("type/video_encoder") " " S("name/First_1"), "", NULL},
          {"http://192.168.1.64:81/", S("type/audio_encoder") " " S("name/Dup_2") " " S("hardware/D")
                                          " " S("location/country/x"), "", NULL},
          {"http://192.168.1.65/", "", "", NULL}},
         2, {"192.168.1.65", 80, "", "", "", "", "ONVIF", "IPCAM"}},
    };
    for (const ProbeCase &c : cases) {
        // Each case starts with an empty table, which makes the expected count also the index
        // after its last entry.
        Client_Discovery_Init_Data();
        for (const Match &m : c.matches)
            process(m);
        // Fatal, since the next check uses the count as an index.
        ASSERT_EQ(devicecount, c.count) << c.name;
        EXPECT_EQ(devicenumber, c.count) << c.name;
        // A case that expects no entry has nothing to compare, and its index would be -1.
        if (c.count)
            expectEntry(c.count - 1, c.last, c.name);
    }
    // The duplicate's scopes set no flag on the entry that came after it.
    EXPECT_EQ(Temp_discovery_info[1].AudioEncoder, 0);
    // These checks read the table as the last case left it, where entry 1 is the camera after the
    // duplicate. A new case must therefore go before that one.
    EXPECT_EQ(Temp_discovery_info[1].ID[0], 'u');
    // The setting is global, so it is emptied here to keep later tests from recognising DVRs by
    // it.
    nvc_discovery_set_dvr_type("");
}

TEST(DiscoveryProbeMatch, TypeFlagsIdAndDvrSetting)
{
    Client_Discovery_Init_Data();
    // 9 characters of prefix and 80 letters make 89, of which the entry keeps 63.
    std::string longId = "urn:uuid:" + std::string(80, 'a');
    process({"http://10.0.0.1/", S("type/Network_Video_Transmitter") " " S("type/Network_Video_Storage") " " S(
                                     "type/video_encoder") " " S("type/audio_encoder"),
             "", longId.c_str()});
    const qzv_discovery_info &e = Temp_discovery_info[0];
    // Each flag is 1 once its scope is seen, so the sum reaches 4 only if none of the four is
    // missed.
    EXPECT_EQ(e.VideoTransmitter + e.VideoStorage + e.VideoEncoder + e.AudioEncoder, 4);
    EXPECT_EQ(strlen(e.ID), 63u);
    // Unset, the DVR type matches nothing: not even an empty Types.
    nvc_discovery_set_dvr_type("");
    process({"http://10.0.0.2/", "", "", NULL});
    EXPECT_STREQ(Temp_discovery_info[1].Category, "IPCAM");
    // Scopes shorter than the prefix, or other keywords, set nothing.
    process({"http://10.0.0.3/", "onvif://www.onvif.org/ " S("Type/video_encoder") " " S("x/name/y"), "", NULL});
    // The keyword is case-sensitive: "Type/" does not count as "type/".
    EXPECT_EQ(Temp_discovery_info[2].VideoEncoder, 0);
    // The name is found although another path element stands before it, so the keyword need not
    // follow the prefix directly.
    EXPECT_STREQ(Temp_discovery_info[2].HardwareName, "y");
}

// Offers eight cameras more than the table holds. The surplus must be dropped without raising the
// count or replacing the last entry.
TEST(DiscoveryProbeMatch, FullTableTakesNoMore)
{
    Client_Discovery_Init_Data();
    char host[64];
    for (int i = 0; i < MAX_DISCOVERY_COUNT + 8; i++) {
        snprintf(host, sizeof host, "http://10.%d.%d.1/", i / 256, i % 256);
        process({host, "", "", NULL});
    }
    EXPECT_EQ(devicecount, MAX_DISCOVERY_COUNT);
    EXPECT_STREQ(Temp_discovery_info[MAX_DISCOVERY_COUNT - 1].IP, "10.1.255.1");
}

// ---- Table helpers ----

TEST(DiscoveryTable, GettersOutsideTheEntries)
{
    // Emptied first so that exactly one entry exists and index 0 is the only valid one.
    Client_Discovery_Init_Data();
    process({"http://10.0.0.1:81/", S("name/A_B"), "", "urn:uuid:1"});
    EXPECT_EQ(nvc_api_discovery_get_search_result(), 1);
    EXPECT_STREQ(nvc_api_discovery_get_device_ip(0), "10.0.0.1");
    EXPECT_EQ(nvc_api_discovery_get_device_http(0), 81);
    EXPECT_STREQ(nvc_api_discovery_get_device_id(0), "urn:uuid:1");
    EXPECT_STREQ(nvc_api_discovery_get_device_compnyname(0), "A");
    // One below the range, the first unused slot, the last slot, the first index past the table
    // and a far one. Text getters must return an empty string and not NULL, so callers can print
    // the result unchecked; numeric ones return 0.
    for (int i : {-1, 1, 511, 512, 100000}) {
        EXPECT_STREQ(nvc_api_discovery_get_device_ip(i), "") << i;
        EXPECT_STREQ(Client_Discovery_Get_Device_Category(i), "") << i;
        EXPECT_EQ(nvc_api_discovery_get_device_http(i), 0) << i;
        EXPECT_EQ(Client_Discovery_Get_Device_VideoEncoder_Enable(i), 0) << i;
    }
}

// Positions in com_strdel count from 1: deleting 2 characters at 3 turns "abcdef" into "abef". A
// length that runs past the end removes just what is there, and a position past the end removes
// nothing.
TEST(DiscoveryTable, StrdelAndBrand)
{
    struct {
        const char *in;
        int pos, len;
        const char *out;
    } dels[] = {
        {"http://1.2.3.4/x", 1, 7, "1.2.3.4/x"}, {"abcdef", 3, 2, "abef"}, {"abc", 2, 5, "a"},
        {"abc", 1, 3, ""},                       {"abc", 5, 1, "abc"},     {"abc", 2, 0, "abc"},
    };
    for (auto &d : dels) {
        // The function edits its argument in place, so each literal is copied into a writable
        // buffer.
        char buf[32];
        snprintf(buf, sizeof buf, "%s", d.in);
        EXPECT_STREQ(com_strdel(buf, d.pos, d.len), d.out) << d.in << " " << d.pos << " " << d.len;
    }
    // The brand is recognised by how the model begins, and letter case matters: "BREVANTIS-X"
    // passes and "brevantis" does not. "QMO93" is too short for the prefix that "QMO932M" matches.
    struct {
        const char *model;
        int brand;
    } brands[] = {{"Brevantis", 1}, {"BREVANTIS-X", 1}, {"QMO932M", 1}, {"QIR722M2", 1}, {"QJB932", 1},
                  {"brevantis", 0}, {"QMO93", 0},       {"QIR932", 0},  {"Acme", 0},     {"", 0}};
    for (auto &b : brands)
        EXPECT_EQ(nvc_QZV_Brand(b.model), b.brand) << b.model;
    EXPECT_EQ(nvc_QZV_Brand(NULL), 0);
}

// ---- The maker's replies ----

std::vector<unsigned char> binaryReply(uint32_t dataLen, size_t length, const char *id = "", int port = -1)
{
    // At least 127 bytes are allocated first, because the writes below go to fixed offsets up to
    // 126 even when the finished reply is only 8 bytes long.
    std::vector<unsigned char> b(length < 127 ? 127 : length, 0);
    const unsigned char head[] = {0x26, 0x98, 0x23, 0x34, 0x04, 0x02, 0xAA, 0xBB, 0xCC, 0x01, 0x02, 0x03};
    memcpy(b.data(), head, sizeof head);
    // Most significant byte first, like the port further down.
    b[18] = (unsigned char)(dataLen >> 24);
    b[19] = (unsigned char)(dataLen >> 16);
    b[20] = (unsigned char)(dataLen >> 8);
    b[21] = (unsigned char)dataLen;
    // At most 78 bytes, so the ID ends at offset 124 and cannot run into the port at 125.
    memcpy(b.data() + 47, id, strnlen(id, 78));
    // With the default of -1 the two bytes stay zero. A port of 0x1F90 is stored as 1F 90, which
    // is 31 x 256 + 144 = 8080.
    if (port >= 0) {
        b[125] = (unsigned char)(port >> 8);
        b[126] = (unsigned char)port;
    }
    b.resize(length);
    return b;
}

// Adds no terminating NUL, so the parser has to rely on the length it is given.
std::vector<unsigned char> text(const std::string &s)
{
    return std::vector<unsigned char>(s.begin(), s.end());
}

// Puts the three texts at their fixed places in a 288-byte reply. A text that fills its span, such
// as 16 characters of model, leaves no NUL behind it, so the parser must stop at the span and not
// at a terminator.
std::vector<unsigned char> ostra(const char *model, const char *hw, const char *mac, size_t length = 288)
{
    std::vector<unsigned char> b(288, 0);
    memcpy(b.data() + 144, model, strnlen(model, 16));
    memcpy(b.data() + 220, hw, strnlen(hw, 16));
    memcpy(b.data() + 256, mac, strnlen(mac, 32));
    // A length of 150 leaves 6 of the model's bytes, 144 to 149. "QZV8000" then arrives as
    // "QZV800" and is reported as "QX800".
    b.resize(length);
    return b;
}

struct ReplyCase {
    const char *name;
    int type;
    std::vector<unsigned char> bytes;
    int ret;
    // NULL means not checked, whereas an empty string demands an empty field.
    const char *hardware, *model, *mac, *category;
    int port;  // -2: not checked
};

// Runs both parsers through one entry point, with the type choosing between them. The table covers
// replies cut at each border the parser has to respect as well as complete ones.
TEST(DiscoveryMakerReplies, Parsers)
{
    const std::string id60 = std::string(60, 'i');
    // The port field counts only if dwDataLen is above 104 and the reply really reaches byte 126;
    // otherwise the port is 80. So 105 with 127 bytes gives 8080, and 105 with 126 bytes gives 80.
    // In XML a missing HttpPort also means 80, but an empty one gives -1 and one without digits 0.
    const ReplyCase cases[] = {
        {"dwDataLen 104: port 80", 1, binaryReply(104, 127, "CamA", 0x1F90), 0, "CamA", "", "aa:bb:cc:01:02:03", "", 80},
        {"dwDataLen 105 and 1F 90 at 125: 8080", 1, binaryReply(105, 127, "CamA", 0x1F90), 0, "CamA", "", NULL, "", 8080},
        {"dwDataLen 105 but no port field", 1, binaryReply(105, 126, "CamA", 0x1F90), 0, NULL, NULL, NULL, NULL, 80},
        {"100 bytes: the first 31 of bytes 47..99", 1, binaryReply(104, 100, id60.c_str()), 0,
         "iiiiiiiiiiiiiiiiiiiiiiiiiiiiiii", NULL, NULL, NULL, 80},
        {"30 bytes: no ID text", 1, binaryReply(104, 30, "CamA"), 0, "", NULL, "aa:bb:cc:01:02:03", NULL, 80},
        {"12 bytes: the MAC alone", 1, binaryReply(0, 12), 0, "", NULL, "aa:bb:cc:01:02:03", NULL, 80},
        {"11 bytes: not entered", 1, binaryReply(0, 11), -1, NULL, NULL, NULL, NULL, -2},
        {"8 bytes: not entered", 1, binaryReply(0, 8), -1, NULL, NULL, NULL, NULL, -2},
        {"XML without HttpPort and Category", 1,
         text("<?xml version=\"1.0\"?><R><DeviceName>Lobby</DeviceName><ModelName>QJB932</ModelName>"
              "<MacAddr>00:11:22:33:44:55</MacAddr></R>"),
         0, "Lobby", "QJB932", "00:11:22:33:44:55", "N/A", 80},
        {"XML with an empty HttpPort", 1, text("<R><HttpPort></HttpPort><Category>IPCAM</Category></R>"), 0, "", "", "",
         "IPCAM", -1},
        {"XML HttpPort with text after the number", 1, text("<R><HttpPort>8081x</HttpPort></R>"), 0, NULL, NULL, NULL,
         NULL, 8081},
        {"XML HttpPort without digits", 1, text("<R><HttpPort>x</HttpPort></R>"), 0, NULL, NULL, NULL, NULL, 0},
        {"XML values cut to their fields", 1,
         text("<R><DeviceName>" + std::string(50, 'd') + "</DeviceName><MacAddr>" + std::string(30, 'm') +
              "</MacAddr><Category>" + std::string(40, 'c') + "</Category></R>"),
         0, "ddddddddddddddddddddddddddddddd", NULL, "mmmmmmmmmmmmmmmmmmm", "ccccccccccccccccccccccccccccccc", 80},
        {"neither form", 1, text("hello"), -1, NULL, NULL, NULL, NULL, -2},
        {"OSTRA QZV8000", 2, ostra("QZV8000", "NVR-1", "AA:BB:CC:DD:EE:FF"), 0, "NVR-1", "QX8000", "aa:bb:cc:dd:ee:ff",
         "NVR", 80},
        {"OSTRA QZV alone", 2, ostra("QZV", "", ""), 0, "", "QZV", "", "NVR", 80},
        {"OSTRA texts filling their spans", 2, ostra("QZV0123456789ABC", "HHHHHHHHHHHHHHHH", std::string(32, 'F').c_str()),
         0, "HHHHHHHHHHHHHHHH", "QX0123456789ABC", "fffffffffffffffffff", "NVR", 80},
        {"OSTRA short reply", 2, ostra("QZV8000", "NVR-1", "AA", 150), 0, "", "QX800", "", "NVR", 80},
        {"another type", 3, binaryReply(104, 127), -1, NULL, NULL, NULL, NULL, -2},
    };
    for (const ReplyCase &c : cases) {
        qzv_discovery_info e;
        // Cleared so that a field expected to be empty cannot be carrying a value from the case
        // before.
        memset(&e, 0, sizeof e);
        int ret = Process_Brevantis_series_Packet(c.bytes.data(), (int)c.bytes.size(), &e, c.type);
        ASSERT_EQ(ret, c.ret) << c.name;
        // For a refused reply only the return value is specified, so the contents of the entry are
        // not examined.
        if (ret != 0)
            continue;
        if (c.hardware) {
            EXPECT_STREQ(e.HardwareName, c.hardware) << c.name;
        }
        if (c.model) {
            EXPECT_STREQ(e.ModelName, c.model) << c.name;
        }
        if (c.mac) {
            EXPECT_STREQ(e.MacAddress, c.mac) << c.name;
        }
        if (c.category) {
            EXPECT_STREQ(e.Category, c.category) << c.name;
        }
        if (c.port != -2) {
            EXPECT_EQ(e.HttpPort, c.port) << c.name;
        }
        EXPECT_STREQ(e.Brand, "Brevantis") << c.name;
        EXPECT_STREQ(e.CompnyName, "Brevantis") << c.name;
    }
    // Looks at the document count after the whole table, so a parser that kept an XML document
    // open in even one case, including the refused ones, is found here.
    EXPECT_EQ(xml_docs_in_use(), 0);
}

// The requests are compared byte for byte, because a device will not answer one that is laid out
// differently.
TEST(DiscoveryMakerRequests, BytesAndBroadcastAddresses)
{
    qzv_Interface_info f;
    memset(&f, 0, sizeof f);
    const uint8_t mac[6] = {0x02, 0x11, 0x22, 0x33, 0x44, 0x55};
    memcpy(f.hw_addr, mac, 6);
    unsigned char req[22];
    // The length is checked first and fatally, as the comparison below reads 22 bytes.
    ASSERT_EQ(make_brevantis_discovery_packet(req, &f), 22);
    const unsigned char want[22] = {0x26, 0x98, 0x23, 0x34, 0x04, 0x01, 0x02, 0x11, 0x22, 0x33, 0x44,
                                    0x55, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0x01, 0x00, 0x00, 0x00};
    EXPECT_EQ(memcmp(req, want, 22), 0);
    unsigned char ostraReq[16];
    ASSERT_EQ(make_ostra_discovery_packet(ostraReq), 16);
    const unsigned char ostraWant[16] = {0, 0, 0, 0, 0x0b, 0, 0, 0, 0, 0, 0, 0, 4, 0, 0, 0};
    EXPECT_EQ(memcmp(ostraReq, ostraWant, 16), 0);

    struct {
        uint8_t addr[4], mask[4], bc[4];
    } cases[] = {
        {{192, 168, 1, 10}, {255, 255, 255, 0}, {192, 168, 1, 255}},
        {{10, 200, 0, 1}, {255, 255, 255, 0}, {10, 200, 0, 255}},
        {{10, 1, 2, 3}, {255, 255, 0, 0}, {10, 1, 255, 255}},
        {{172, 16, 5, 4}, {255, 255, 255, 252}, {172, 16, 5, 7}},
        {{10, 0, 0, 1}, {255, 255, 255, 255}, {10, 0, 0, 1}},
        {{0, 0, 0, 0}, {0, 0, 0, 0}, {255, 255, 255, 255}},  // a failed interface query
    };
    // Only address and mask change between cases; the rest of f keeps its values from above.
    for (auto &c : cases) {
        memcpy(f.ipv4_addr, c.addr, 4);
        memcpy(f.ipv4_netmask, c.mask, 4);
        uint8_t bc[4];
        nvc_discovery_broadcast_addr(&f, bc);
        EXPECT_EQ(memcmp(bc, c.bc, 4), 0) << (int)c.addr[0] << "." << (int)c.addr[3] << " /" << (int)c.mask[3];
    }
}

// In an ARP request the sender's MAC stands twice, in the Ethernet header and in the ARP part,
// while the target's MAC is left at zero because it is what the request asks for.
TEST(DiscoveryArp, RequestFrame)
{
    qzv_Interface_info f;
    memset(&f, 0, sizeof f);
    const uint8_t mac[6] = {0x02, 0x11, 0x22, 0x33, 0x44, 0x55}, ip[4] = {10, 200, 0, 1}, target[4] = {10, 200, 0, 2};
    memcpy(f.hw_addr, mac, 6);
    memcpy(f.ipv4_addr, ip, 4);
    unsigned char frame[ARP_FRAME_LEN];
    nvc_arp_request_frame(frame, &f, target);
    const unsigned char want[42] = {0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0x02, 0x11, 0x22, 0x33, 0x44, 0x55, 0x08, 0x06,
                                    0x00, 0x01, 0x08, 0x00, 6,    4,    0x00, 0x01, 0x02, 0x11, 0x22, 0x33, 0x44, 0x55,
                                    10,   200,  0,    1,    0,    0,    0,    0,    0,    0,    10,   200,  0,    2};
    // Compares the 42 bytes of the header and the ARP part, not whatever a longer frame may carry
    // after them.
    EXPECT_EQ(memcmp(frame, want, sizeof want), 0);
    // Without an interface name nothing is sent.
    char hw[18];
    // Clearing the record removes the interface name along with the addresses, so the call must
    // give up with -1.
    memset(&f, 0, sizeof f);
    EXPECT_EQ(nvc_api_get_device_hwaddr(&f, "10.200.0.2", hw), -1);
}

// ---- DVR briefs ----

std::string b64(const std::string &bytes)
{
    static const char a[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    size_t i = 0;
    // Written as i + 2 < size because size - 2 would wrap around for inputs shorter than two
    // bytes.
    for (; i + 2 < bytes.size(); i += 3) {
        // Three bytes form a 24-bit number that is read back as four 6-bit indexes. The topmost
        // needs no mask, as nothing lies above bit 23.
        unsigned v = (unsigned char)bytes[i] << 16 | (unsigned char)bytes[i + 1] << 8 | (unsigned char)bytes[i + 2];
        out += {a[v >> 18], a[v >> 12 & 63], a[v >> 6 & 63], a[v & 63]};
    }
    // One byte left over gives two characters and two padding signs, two bytes give three and one.
    // "Hall" in UTF-16 is 8 bytes, two full groups and two bytes, hence the single = at the end of
    // SABhAGwAbAA=.
    if (bytes.size() - i == 1) {
        unsigned v = (unsigned char)bytes[i] << 16;
        out += {a[v >> 18], a[v >> 12 & 63], '=', '='};
    } else if (bytes.size() - i == 2) {
        unsigned v = (unsigned char)bytes[i] << 16 | (unsigned char)bytes[i + 1] << 8;
        out += {a[v >> 18], a[v >> 12 & 63], a[v >> 6 & 63], '='};
    }
    return out;
}

// UTF-16 of a text of code points below 0x10000.
std::string utf16(const std::u16string &s, bool bigEndian, bool bom)
{
    std::string out;
    // Writes one unit in the chosen byte order. The mark takes the same path, so 0xfeff comes out
    // as FF FE or FE FF and tells the decoder the order.
    auto put = [&](char16_t c) {
        if (bigEndian)
            out += {(char)(c >> 8), (char)(c & 0xff)};
        else
            out += {(char)(c & 0xff), (char)(c >> 8)};
    };
    if (bom)
        put(0xfeff);
    for (char16_t c : s)
        put(c);
    return out;
}

// Inserts both values without escaping, so callers must not pass quotes, ampersands or angle
// brackets. Base64 text contains none of them.
std::string brief(const std::string &model, const std::string &name)
{
    return "<?xml version=\"1.0\"?><DVR><Brief><Platform Model=\"" + model + "\"/><Host Name=\"" + name +
           "\"/></Brief></DVR>";
}

// The model is stored before the host is looked up, so a brief without a usable Host returns -1
// and still changes the model. Without a Platform both fields stay as they were, even if the Host
// is valid.
TEST(DiscoveryDvrBrief, ModelAndName)
{
    // Each of these characters takes two bytes in UTF-8. The expected name has 15 of them, 30
    // bytes, although the field can hold 31: the last byte stays unused so that no character is
    // cut in half.
    const std::u16string longName(40, u'\u00e9');
    struct {
        const char *name;
        std::string xml;
        int ret;
        const char *model, *hardware;
    } cases[] = {
        {"UTF-16LE with a mark", brief("DVR-16", b64(utf16(u"Hall", false, true))), 0, "DVR-16", "Hall"},
        {"UTF-16LE without a mark", brief("DVR-16", b64(utf16(u"Hall", false, false))), 0, "DVR-16", "Hall"},
        {"UTF-16BE with a mark", brief("DVR-16", b64(utf16(u"Hall", true, true))), 0, "DVR-16", "Hall"},
        {"non-ASCII", brief("D", b64(utf16(u"B\u00fcro", false, false))), 0, "D", "B\xc3\xbcro"},
        {"odd length", brief("D", b64(utf16(u"Hall", false, false) + "x")), 0, "D", "Hall"},
        {"cut at a character boundary", brief("D", b64(utf16(longName, false, false))), 0, "D",
         "\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3"
         "\xa9\xc3\xa9"},
        {"a long model", brief(std::string(40, 'M'), b64(utf16(u"H", false, false))), 0,
         "MMMMMMMMMMMMMMMMMMMMMMMMMMMMMMM", "H"},
        {"no Host: the model is set", "<?xml version=\"1.0\"?><DVR><Brief><Platform Model=\"P\"/></Brief></DVR>", -1,
         "P", "old"},
        {"no Name", "<?xml version=\"1.0\"?><DVR><Brief><Platform Model=\"P\"/><Host/></Brief></DVR>", -1, "P", "old"},
        {"no Platform", "<?xml version=\"1.0\"?><DVR><Brief><Host Name=\"SABhAGwAbAA=\"/></Brief></DVR>", -1, "Calvor",
         "old"},
        {"no Brief", "<?xml version=\"1.0\"?><DVR/>", -1, "Calvor", "old"},
        {"no XML", "<?xml version=\"1.0\"?><DVR><Brief>", -1, "Calvor", "old"},
    };
    for (auto &c : cases) {
        qzv_discovery_info e;
        memset(&e, 0, sizeof e);
        // Known old values make it visible whether a failed parse left the field alone or
        // overwrote it.
        strcpy(e.ModelName, "Calvor");
        strcpy(e.HardwareName, "old");
        EXPECT_EQ(parse_calvor_xml_packet(c.xml.data(), (int)c.xml.size(), &e), c.ret) << c.name;
        EXPECT_STREQ(e.ModelName, c.model) << c.name;
        EXPECT_STREQ(e.HardwareName, c.hardware) << c.name;
    }
    // The failing cases matter most here: returning -1 halfway through must release the document
    // too.
    EXPECT_EQ(xml_docs_in_use(), 0);
}

TEST(DiscoveryDvrBrief, BodyOfTheReply)
{
    // The XML has to start directly after the blank line that ends the header. Two spaces before
    // it, an empty body or a reply without a header all count as no body, with or without a
    // Content-Length.
    struct {
        std::string reply;
        const char *body;
    } cases[] = {
        {"HTTP/1.0 200 OK\r\nContent-Length: 9\r\n\r\n<?xml a/>", "<?xml a/>"},
        {"HTTP/1.0 200 OK\r\n\r\n<?xml version=\"1.0\"?><x/>", "<?xml version=\"1.0\"?><x/>"},
        {"HTTP/1.0 200 OK\r\n\r\n  <?xml a/>", ""},
        {"HTTP/1.0 404 Not Found\r\n\r\n", ""},
        {"<?xml no header/>", ""},
    };
    for (auto &c : cases) {
        // The body is moved to the start of the buffer, so the test passes a writable copy. The
        // NUL added to it is not part of the length handed over.
        std::vector<char> buf(c.reply.begin(), c.reply.end());
        buf.push_back(0);
        int n = nvc_dvr_brief_body(buf.data(), (int)c.reply.size());
        EXPECT_EQ(n, (int)strlen(c.body)) << c.reply;
        // With a result of 0 the contents of the buffer are not specified, so only a real body is
        // compared.
        if (n) {
            EXPECT_STREQ(buf.data(), c.body) << c.reply;
        }
    }
    // Addresses that are not IPv4 texts, and ports out of range.
    char buf[64];
    EXPECT_EQ(get_calvor_dvr_brief_xml(buf, sizeof buf, "fe80::1", 80), -1);
    EXPECT_EQ(get_calvor_dvr_brief_xml(buf, sizeof buf, "", 80), -1);
    EXPECT_EQ(get_calvor_dvr_brief_xml(buf, sizeof buf, "127.0.0.1", -1), -1);
}

// The size passed includes the terminator, and the return value is the number of characters
// stored, not the length of the attribute: "abcdef" into 4 bytes gives "abc" and 3. An absent
// attribute gives -1, which keeps it apart from an empty one.
TEST(DiscoveryDvrBrief, AttributeReadKeepsItsBuffer)
{
    IXML_Node *root = NULL;
    int doc = xmlinit("<a Model=\"abcdef\" Other=\"x\"/>", 0, &root);
    // Fatal, because root is used only if the document was parsed.
    ASSERT_GE(doc, 0);
    char out[4];
    EXPECT_EQ(getAttrStr(root, "Model", out, sizeof out), 3);
    EXPECT_STREQ(out, "abc");
    EXPECT_EQ(getAttrStr(root, "Other", out, sizeof out), 1);
    EXPECT_EQ(getAttrStr(root, "None", out, sizeof out), -1);
    // Documents are counted globally, so one left open here would break the tests that expect
    // xml_docs_in_use() to be 0.
    free_DocPtr(doc);
}

}  // namespace
