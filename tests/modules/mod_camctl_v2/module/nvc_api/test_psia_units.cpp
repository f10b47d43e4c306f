// The camera HTTP helpers and the PSIA core without a camera: credentials,
// the XML writers, the serial commands, the request texts of every header
// set, the reply check and the reply-end detection of nw_tcp_recv.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "client_psia_ptz.h"
#include "ixml_func.h"
#include "network_api.h"
#include "psia_request.h"
#include "xml_comm.h"

namespace {

// Builds the camera record the tests share. The expected Authorization lines below are the Base64
// text of the default user and password, so a change to either default breaks every byte-exact
// request.
CAMERA_INFO camera(const char *ip = "192.0.2.10", const char *user = "admin", const char *pass = "secret")
{
    CAMERA_INFO cam;
    // Zeroing first gives the fields not set here a known value; the three texts are then cut to
    // their field width by snprintf, always with a NUL.
    memset(&cam, 0, sizeof cam);
    cam.HttpPort = 80;
    snprintf(cam.ip, sizeof cam.ip, "%s", ip);
    snprintf(cam.username, sizeof cam.username, "%s", user);
    snprintf(cam.password, sizeof cam.password, "%s", pass);
    return cam;
}

// The bytes after the empty line that ends the header block.
std::string bodyOf(const std::string &request)
{
    // Two bare line feeds end the header block because the requests use no carriage returns; a
    // request with CRLF line ends would give an empty body here.
    size_t at = request.find("\n\n");
    return at == std::string::npos ? "" : request.substr(at + 2);
}

// Returns the text after the first open mark up to the next close mark. A missing mark and an
// empty element both give "", so callers can't tell the two apart.
std::string between(const std::string &text, const std::string &open, const std::string &close)
{
    size_t a = text.find(open);
    if (a == std::string::npos)
        return "";
    a += open.size();
    size_t b = text.find(close, a);
    return b == std::string::npos ? "" : text.substr(a, b - a);
}

// Stands as the sixth line of each expected request, with its own line feed at the end, so the
// lines after it are joined on without a separator.
const char kUserAgentLine[] =
    "User-Agent: Mozilla/4.0 (compatible; MSIE 8.0; Windows NT 5.1; Trident/4.0; Foxy/1; .NET CLR 2.0.50727; .NET "
    "CLR 3.0.4506.2152; .NET CLR 3.5.30729; .NET CLR 1.1.4322; .NET4.0C; .NET4.0E)\n";

// ---- Credentials and Base64 ----

TEST(PsiaCredentials, BasicTextOfUserColonPassword)
{
    char out[NW_AUTH_TEXT_SIZE];
    CAMERA_INFO cam = camera();
    EXPECT_STREQ(AuthorizationBasic(&cam, out), "YWRtaW46c2VjcmV0");
    cam = camera("192.0.2.10", "admin", "");
    EXPECT_STREQ(AuthorizationBasic(&cam, out), "YWRtaW46");  // "admin:"
}

TEST(PsiaCredentials, FieldsWithoutNulAreReadToTheirWidth)
{
    CAMERA_INFO cam;
    memset(&cam, 0, sizeof cam);
    // None of the three fields holds a NUL now, so code that looked for one would run past the end
    // of a field. The encoder has to stop at the field width instead.
    memset(cam.username, 'u', sizeof cam.username);
    memset(cam.password, 'p', sizeof cam.password);
    memset(cam.ip, 'z', sizeof cam.ip);
    std::string joined = std::string(64, 'u') + ":" + std::string(64, 'p');
    char expected[NW_AUTH_TEXT_SIZE];
    ONVIF_Base64_Encode((const unsigned char *)joined.data(), (int)joined.size(), expected);
    char out[NW_AUTH_TEXT_SIZE];
    EXPECT_STREQ(AuthorizationBasic(&cam, out), expected);
    // 64 + 1 + 64 is 129 bytes, or 43 groups of three, and each group becomes four characters: 172
    // with no padding.
    EXPECT_EQ(strlen(out), 172u);
}

TEST(PsiaCredentials, Base64PairRoundTrips)
{
    // The cases leave one, two and no bytes in the last group of three, which gives two, one and
    // no padding signs, plus the empty text.
    struct {
        const char *text;
        const char *bytes;
        int count;
    } cases[] = {
        {"YQ==", "a", 1},
        {"YWI=", "ab", 2},
        {"YWJj", "abc", 3},
        {"", "", 0},
    };
    for (auto &c : cases) {
        unsigned char out[16];
        // The fill is not zero, so the NUL checked behind the decoded bytes must have been written
        // by the decoder.
        memset(out, 0x7e, sizeof out);
        // Starting at -1 shows that the count is set for empty text too, where 0 is expected.
        int n = -1;
        ONVIF_Base64_Decode(c.text, out, &n);
        EXPECT_EQ(n, c.count) << c.text;
        EXPECT_EQ(memcmp(out, c.bytes, (size_t)c.count), 0) << c.text;
        EXPECT_EQ(out[c.count], 0) << c.text;
        char again[16];
        // The encoder returns the text length without the terminator, 4 for one to three bytes.
        EXPECT_EQ(ONVIF_Base64_Encode(out, n, again), (int)strlen(c.text));
        EXPECT_STREQ(again, c.text);
    }
}

// ---- XML writers ----

TEST(PsiaXmlWriters, AppendOneElement)
{
    // The writers append to what the buffer already holds, so "<a>" must still stand in front of
    // the new element.
    char body[256] = "<a>";
    putXmlIntTag(body, "id", -1);
    EXPECT_STREQ(body, "<a><id>-1</id>");
    strcpy(body, "");
    // This writer wraps the value in two elements, the outer name first and the inner one second.
    putXmlIntTag_10x_zoom(body, "Relative", "relativeZoom", 1);
    EXPECT_STREQ(body, "<Relative><relativeZoom>1</relativeZoom></Relative>");
    strcpy(body, "");
    // In element text &, < and > are escaped, while the quotation mark stays as it is.
    putXmlStringTag(body, "presetName", "a&b<c>d\"e");
    EXPECT_STREQ(body, "<presetName>a&amp;b&lt;c&gt;d\"e</presetName>");
    strcpy(body, "x");
    // An empty string and NULL both write an empty element, so the tag is never left out and NULL
    // is a valid argument.
    putXmlStringTag(body, "serialPortId", "");
    putXmlStringTag(body, "n", NULL);
    EXPECT_STREQ(body, "x<serialPortId></serialPortId><n></n>");
}

// ---- Serial commands ----

TEST(PsiaSerial, CommandTextAndChecksum)
{
    // The last two hex digits are the low seven bits of the sum of the bytes before them. For
    // preset 5, 0xFA + 0x76 + 0x20 + 0x05 is 0x195, which gives 15 and not 95.
    struct {
        unsigned char bytes[7];
        int count;
        const char *text;
    } cases[] = {
        {{0xFA, 0x01, 0x20, 0, 0, 0}, 6, "fa01200000001b"},          // stop
        {{0xFA, 0x01, 0x20, 0, 250, 0}, 6, "fa012000fa0015"},        // tilt up at speed 10
        {{0xFA, 0x76, 0x20, 0, 5, 0}, 6, "fa762000050015"},          // go to preset 5
        {{0xFC, 0x0F, 0x20, 0, 0x30, 0, 17}, 7, "fc0f20003000116c"},  // clear pattern 17
        {{0xFA, 0x01, 0x20, 0, 0, 0}, 5, ""},                         // no such command length
    };
    for (auto &c : cases) {
        qzv_PTZ_Cmd cmd;
        memset(&cmd, 0, sizeof cmd);
        // All seven bytes are copied whatever the count; in the shorter cases the seventh is zero
        // and c.count keeps it out of the text.
        memcpy(cmd.cParam, c.bytes, sizeof c.bytes);
        // Seven bytes and the checksum make 16 hex digits, plus the NUL. The fill shows that a
        // refused length still sets the text to "".
        char text[17];
        memset(text, 0x7e, sizeof text);
        PSIA_PTZ_QZV_Cmd(&cmd, c.count, text);
        EXPECT_STREQ(text, c.text);
    }
    // One speed step is worth 25, so 10 gives 250, the highest step that still fits in the
    // command's single argument byte.
    EXPECT_EQ(TransSpeed(1), 25);
    EXPECT_EQ(TransSpeed(10), 250);
}

// One row of expected output. Speed 3 shows up as 75, hex 4b, in the pan and tilt commands, and
// number 5 as 05 in those for presets, tours and patterns. Iris, zoom and focus carry a fixed a0
// and the auto pan limits a fixed 07, so neither argument changes them.
struct RowCase {
    int cmd;
    const char *text;  // with speed 3 and number 5
    // The page named in the Referer line. It differs by command: the pattern and auto pan position
    // rows use PTZ_PAT, the others PTZ_CRL.
    const char *page;
};

// Every row of the command table.
const RowCase kRows[] = {
    {PTZ_CMD_STOP, "fa01200000001b", PTZ_CRL},
    {PTZ_CMD_TILT_UP, "fa0120004b0066", PTZ_CRL},
    {PTZ_CMD_TILT_DOWN, "fa0220004b0067", PTZ_CRL},
    {PTZ_CMD_PAN_LEFT, "fa0320004b0068", PTZ_CRL},
    {PTZ_CMD_PAN_RIGHT, "fa0420004b0069", PTZ_CRL},
    {PTZ_CMD_PAN_LEFT_UP, "fa0520004b006a", PTZ_CRL},
    {PTZ_CMD_PAN_LEFT_DOWN, "fa0620004b006b", PTZ_CRL},
    {PTZ_CMD_PAN_RIGHT_UP, "fa0720004b006c", PTZ_CRL},
    {PTZ_CMD_PAN_RIGHT_DOWN, "fa0820004b006d", PTZ_CRL},
    {PTZ_CMD_IRIS_OPEN, "fa092000a00043", PTZ_CRL},
    {PTZ_CMD_IRIS_CLOSE, "fa0a2000a00044", PTZ_CRL},
    {PTZ_CMD_ZOOM_IN, "fa0b2000a00045", PTZ_CRL},
    {PTZ_CMD_ZOOM_OUT, "fa0c2000a00046", PTZ_CRL},
    {PTZ_CMD_FOCUS_FAR, "fa0d2000a00047", PTZ_CRL},
    {PTZ_CMD_FOCUS_NEAR, "fa0e2000a00048", PTZ_CRL},
    {PTZ_CMD_SET_PRESET, "fa752000050014", PTZ_CRL},
    {PTZ_CMD_CLR_PRESET, "faa72000050046", PTZ_CRL},
    {PTZ_CMD_GOTO_PRESET, "fa762000050015", PTZ_CRL},
    {PTZ_CMD_AUTO_PAN_SET_LEFT_POS, "fa0f2000070030", PTZ_PAT},
    {PTZ_CMD_AUTO_PAN_SET_RIGHT_POS, "fa132000070034", PTZ_PAT},
    {PTZ_CMD_TOUR_RUN, "fa712000050010", PTZ_CRL},
    {PTZ_CMD_TOUR_RUN_T, "fa962000050035", PTZ_CRL},
    {PTZ_CMD_PATTERN_SET_START, "fa772000050016", PTZ_PAT},
    {PTZ_CMD_PATTERN_SET_STOP, "fa792000aa003d", PTZ_PAT},
    {PTZ_CMD_PATTERN_RUN, "fa712000050010", PTZ_PAT},
    {PTZ_CMD_PATTERN_CLEAR, "fc0f200030000560", PTZ_PAT},
};

TEST(PsiaSerial, EveryTableRow)
{
    CAMERA_INFO cam = camera();
    for (const RowCase &row : kRows) {
        char req[NW_REQUEST_SIZE] = "";
        PSIA_PTZ_Action_Command(&cam, row.cmd, 3, 5, req);
        std::string r = req;
        EXPECT_EQ(between(r, "<command>", "</command>"), row.text) << row.cmd;
        EXPECT_NE(r.find(std::string("Referer: http://192.0.2.10/") + row.page + "\n"), std::string::npos) << row.cmd;
        // 49 is the length of the whole request line with its line feed, so the compare covers the
        // method, the path and the version exactly.
        EXPECT_EQ(r.compare(0, 49, "PUT /PSIA/System/Serial/ports/0/command HTTP/1.1\n"), 0) << row.cmd;
    }
}

TEST(PsiaSerial, ArgumentByteTakesTheLowEightBits)
{
    CAMERA_INFO cam = camera();
    char req[NW_REQUEST_SIZE] = "";
    // 11 * 25 is 275, hex 113, of which the byte keeps 13. The checksum is taken over the cut
    // byte: 0xFA + 0x01 + 0x20 + 0x13 is 0x12E, giving 2e.
    PSIA_PTZ_Action_Command(&cam, PTZ_CMD_TILT_UP, 11, 0, req);  // 275
    EXPECT_EQ(between(req, "<command>", "</command>"), "fa01200013002e");
    // 300 is hex 12c, so the preset byte becomes 2c. The buffer is not cleared between calls, and
    // between() takes the first command it finds, so each call must overwrite the old request
    // rather than append to it.
    PSIA_PTZ_Action_Command(&cam, PTZ_CMD_GOTO_PRESET, 0, 300, req);
    EXPECT_EQ(between(req, "<command>", "</command>"), "fa7620002c003c");
    PSIA_PTZ_Action_Command(&cam, PTZ_CMD_PAN_LEFT, 1, 0, req);
    // Characters 8 and 9 are the fifth byte of the command, the argument: one step of 25 is hex
    // 19.
    EXPECT_EQ(between(req, "<command>", "</command>").substr(8, 2), "19");
}

TEST(PsiaSerial, CodeWithoutRowLeavesTheBufferAlone)
{
    // Known codes that have no row in the table, then the two values just outside the range of
    // codes, PTZ_CMD_COUNT and -1.
    const int codes[] = {PTZ_CMD_PTSTOP,         PTZ_CMD_ZOOM_STOP,          PTZ_CMD_FOCUS_STOP,
                         PTZ_CMD_IRIS_STOP,      PTZ_CMD_AUTO_PAN_RUN,       PTZ_CMD_PAN_AB,
                         PTZ_CMD_UPLEFT_ENHANCE, PTZ_CMD_DOWNRIGHT_ENHANCE,  PTZ_CMD_SETPRESET_TITLE,
                         PTZ_CMD_AUTOTRACK_ON,   PTZ_CMD_AUTOTRACK_SELECT,   PTZ_CMD_AUTO_PAN_RUN_T,
                         PTZ_CMD_COUNT,          -1};
    CAMERA_INFO cam = camera();
    for (int code : codes) {
        char req[NW_REQUEST_SIZE];
        // Comparing the whole buffer with the fill catches even a single NUL written at its start.
        // A caller therefore has to prepare the buffer itself if it wants to notice that nothing
        // was built.
        memset(req, 0x5a, sizeof req);
        PSIA_PTZ_Action_Command(&cam, code, 3, 5, req);
        for (size_t i = 0; i < sizeof req; i++)
            ASSERT_EQ(req[i], 0x5a) << code;
    }
}

TEST(PsiaSerial, StopRequestIsByteExact)
{
    CAMERA_INFO cam = camera();
    char req[NW_REQUEST_SIZE] = "";
    // Stop ignores both arguments: speed 7 and number 9 leave the command at fa01200000001b.
    PSIA_PTZ_Action_Command(&cam, PTZ_CMD_STOP, 7, 9, req);
    std::string body =
        "<SerialCommand version=\"1.0\" xmlns=\"urn:psialliance-org\"><serialPortId></serialPortId>"
        "<chainNo>0</chainNo><command>fa01200000001b</command></SerialCommand>\n";
    // The header text below has 156 written in as a literal, so a changed body stops the test here
    // instead of failing as a long text difference.
    ASSERT_EQ(body.size(), 156u);
    // Line ends are bare line feeds and the order of the lines counts, since the whole request is
    // compared as one string.
    std::string expected = std::string("PUT /PSIA/System/Serial/ports/0/command HTTP/1.1\n") +
                           "Accept: */*\n"
                           "Accept-Language: zh-tw\n"
                           "Referer: http://192.0.2.10/videoPTZControl.htm\n"
                           "Accept-Encoding: gzip, deflate\n" +
                           kUserAgentLine +
                           "Host: 192.0.2.10\n"
                           "Content-Length: 156\n"
                           "Connection: Keep-Alive\n"
                           "Cache-Control: no-cache\n"
                           "Authorization: Basic YWRtaW46c2VjcmV0\n"
                           "\n" +
                           body;
    EXPECT_EQ(std::string(req), expected);
}

// ---- Request texts ----

struct HeaderSetCase {
    // Selects which of the Content-Length, Connection, Cache-Control and Cookie lines go between
    // Host and Authorization.
    PsiaHeaderSet set;
    // NULL stands for a request that ends at the empty line.
    const char *body;
    const char *lines;  // lines 8 to 11
};

TEST(PsiaRequest, GoldenTextPerHeaderSet)
{
    // With no body the sets still differ: PSIA_HDR_READ sends no Content-Length line, while
    // PSIA_HDR_TRACK_ACTION sends a length of 0. In the first case the nine bytes include the line
    // feed at the end of the body.
    const HeaderSetCase cases[] = {
        {PSIA_HDR_COMMAND, "<a>1</a>\n",
         "Content-Length: 9\nConnection: Keep-Alive\nCache-Control: no-cache\n"},
        {PSIA_HDR_READ, NULL, "Connection: Keep-Alive\nCookie: slidetabsmenu=0\n"},
        {PSIA_HDR_DOCUMENT, "<a/>", "Content-Length: 4\nConnection: Keep-Alive\nCookie: slidetabsmenu=0\n"},
        {PSIA_HDR_PRESET_TITLE, "<a/>",
         "Content-Length: 4\nConnection: Keep-Alive\nCache-Control: no-cache\nCookie: slidetabsmenu=0\n"},
        {PSIA_HDR_TRACK_ACTION, NULL,
         "Content-Length: 0\nConnection: Keep-Alive\nCache-Control: no-cache\nCookie: slidetabsmenu=2\n"},
        {PSIA_HDR_TRACK_MODE, "<b/>", "Content-Length: 4\nConnection: Keep-Alive\n"},
    };
    CAMERA_INFO cam = camera();
    for (const HeaderSetCase &c : cases) {
        char out[NW_REQUEST_SIZE];
        // The builder puts /PSIA in front of the path, leaves the query string as given and
        // returns the length without the terminator.
        int n = psia_build_request(out, sizeof out, &cam, "PUT", "/Custom/x?start=1&end=1", PTZ_TRACK, c.set, c.body);
        std::string expected = std::string("PUT /PSIA/Custom/x?start=1&end=1 HTTP/1.1\n") +
                               "Accept: */*\n"
                               "Accept-Language: zh-tw\n"
                               "Referer: http://192.0.2.10/ptzTracking.htm\n"
                               "Accept-Encoding: gzip, deflate\n" +
                               kUserAgentLine + "Host: 192.0.2.10\n" + c.lines +
                               "Authorization: Basic YWRtaW46c2VjcmV0\n\n" + (c.body ? c.body : "");
        EXPECT_EQ(std::string(out), expected) << c.set;
        EXPECT_EQ(n, (int)expected.size());
        EXPECT_EQ(strchr(out, '\r'), nullptr);
        // The length is read back from the built text and held against the real body, which checks
        // the two independently of the expected literal. PSIA_HDR_READ has no such line, so it is
        // skipped.
        std::string length = between(out, "Content-Length: ", "\n");
        if (!length.empty()) {
            EXPECT_EQ(std::stoul(length), bodyOf(out).size()) << c.set;
        }
    }
}

TEST(PsiaRequest, TextThatCannotBeRightIsNotBuilt)
{
    CAMERA_INFO cam = camera();
    char out[NW_REQUEST_SIZE];
    // A body under a set without a body length.
    EXPECT_EQ(psia_build_request(out, sizeof out, &cam, "GET", "/a", PTZ_TOUR, PSIA_HDR_READ, "<a/>"), -1);
    // out was never set before the call, so the empty string has to come from the refused build
    // itself.
    EXPECT_STREQ(out, "");
    // This set announces a length of 0, which a body of one byte would contradict.
    EXPECT_EQ(psia_build_request(out, sizeof out, &cam, "PUT", "/a", PTZ_TOUR, PSIA_HDR_TRACK_ACTION, "x"), -1);
    // Too long for the buffer: nothing of it (credentials included) stays.
    std::string big(NW_REQUEST_SIZE, 'x');
    // The body alone fills the buffer, so the headers cannot fit as well. Filling with a non-zero
    // byte first proves that the failed build clears the buffer to its last byte and not just the
    // first.
    memset(out, 0x5a, sizeof out);
    EXPECT_EQ(psia_build_request(out, sizeof out, &cam, "PUT", "/a", PTZ_TOUR, PSIA_HDR_DOCUMENT, big.c_str()), -1);
    for (size_t i = 0; i < sizeof out; i++)
        ASSERT_EQ(out[i], 0);
    EXPECT_EQ(psia_build_request(out, sizeof out, NULL, "PUT", "/a", PTZ_TOUR, PSIA_HDR_DOCUMENT, ""), -1);
}

TEST(PsiaRequest, MaskedForTheLog)
{
    CAMERA_INFO cam = camera();
    char req[NW_REQUEST_SIZE];
    PSIA_PTZ_Action_Command(&cam, PTZ_CMD_STOP, 0, 0, req);
    char masked[NW_REQUEST_SIZE + 64];
    // Only the value of the Authorization line is replaced; the command has to stay readable so
    // that the log still shows what was sent.
    psia_masked_request(req, masked, sizeof masked);
    EXPECT_EQ(std::string(masked).find("YWRtaW46c2VjcmV0"), std::string::npos);
    EXPECT_NE(std::string(masked).find("Authorization: ***\n"), std::string::npos);
    EXPECT_NE(std::string(masked).find("<command>fa01200000001b</command>"), std::string::npos);
}

// ---- Reply check ----

std::string statusReply(const std::string &url, const std::string &status, bool declaration = true)
{
    std::string body = std::string(declaration ? "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n" : "") +
                       "<ResponseStatus version=\"1.0\" xmlns=\"urn:psialliance-org\">\n"
                       "<requestURL>" +
                       url + "</requestURL>\n<statusCode>1</statusCode>\n<statusString>" + status +
                       "</statusString>\n</ResponseStatus>\n";
    return "HTTP/1.1 200 OK\r\nContent-Type: application/xml\r\nContent-Length: " + std::to_string(body.size()) +
           "\r\n\r\n" + body;
}

// Runs the reply check on a copy, because the parser changes its text, and hands back what it
// printed. GoogleTest allows one stdout capture at a time, so this must not be called while
// another is open.
int check(const std::string &reply, const char *expected, std::string *console = nullptr)
{
    std::string copy = reply;
    testing::internal::CaptureStdout();
    int rc = PSIA_PTZ_Response_Parser(&copy[0], expected);
    fflush(stdout);
    std::string out = testing::internal::GetCapturedStdout();
    if (console)
        *console = out;
    return rc;
}

TEST(PsiaReplyCheck, StatusDocumentCases)
{
    // Two kinds of failure can be told apart by the printed line. "xml: Error" means that no
    // document came out of the text: no declaration, no body or unclosed elements. "Set ERROR"
    // means that the document parsed but its URL or status did not match. Both texts are compared
    // exactly, so "ok", "OK " and a URL with /PSIA in front are refused. A reply with no HTTP
    // header still passes if its document is right.
    struct {
        std::string reply;
        const char *expected;
        int rc;
        const char *line;
    } cases[] = {
        {statusReply(COMM_URL, "OK"), COMM_URL, 0, "[PSIA_PTZ_Response_Parser]Set OK\n"},
        {statusReply(COMM_URL, "OK"), "/PSIA" COMM_URL, -1, "[PSIA_PTZ_Response_Parser]Set ERROR\n"},
        {statusReply(COMM_URL, "ok"), COMM_URL, -1, "Set ERROR"},
        {statusReply(COMM_URL, "OK "), COMM_URL, -1, "Set ERROR"},
        {statusReply("/PTZ/channels/0/continuous", "OK"), COMM_URL, -1, "Set ERROR"},
        {statusReply(COMM_URL, "OK", false), COMM_URL, -1, "xml: Error ! idx:-1\n"},
        {"HTTP/1.1 401 Unauthorized\r\nContent-Length: 0\r\n\r\n", COMM_URL, -1, "xml: Error ! idx:-1\n"},
        {"HTTP/1.1 200 OK\r\n\r\n<html><body>busy</body></html>", COMM_URL, -1, "xml: Error"},
        {"<?xml version=\"1.0\"?><ResponseStatus><statusString>OK</statusString></ResponseStatus>", COMM_URL, -1,
         "Set ERROR"},
        {"<?xml version=\"1.0\"?><ResponseStatus><requestURL>" COMM_URL "</requestURL><statusString>OK"
         "</statusString></ResponseStatus>",
         COMM_URL, 0, "Set OK"},
        {"<?xml version=\"1.0\"?><a><b>", COMM_URL, -1, "xml: Error"},
        {"", COMM_URL, -1, "xml: Error"},
    };
    for (auto &c : cases) {
        std::string console;
        EXPECT_EQ(check(c.reply, c.expected, &console), c.rc) << c.reply;
        // The expected line only has to occur somewhere in the output, so some cases give just its
        // beginning.
        EXPECT_NE(console.find(c.line), std::string::npos) << c.reply << "\n" << console;
    }
    EXPECT_EQ(PSIA_PTZ_Response_Parser(NULL, COMM_URL), -1);
    // An array and not a pointer to a literal, since the parser takes text it may write to.
    char text[] = "<?xml version=\"1.0\"?><a/>";
    EXPECT_EQ(PSIA_PTZ_Response_Parser(text, NULL), -1);
    // Refused replies have to release their document as well, or the table would fill up with
    // failures.
    EXPECT_EQ(xml_docs_in_use(), 0);
}

TEST(PsiaReplyCheck, CutsTheReplyInPlace)
{
    std::string reply = statusReply(COMM_URL, "OK");
    std::string copy = reply;
    PSIA_PTZ_Response_Parser(&copy[0], COMM_URL);
    // After the call the text starts right behind "?>", with the line feed that follows the
    // declaration. c_str() matters here: the string object keeps its old size, and only the part
    // up to the NUL is the cut reply.
    EXPECT_EQ(copy.c_str(), reply.substr(reply.find("?>") + 2));
}

TEST(PsiaReplyCheck, TwentyFiveInARowAllParse)
{
    // Every check takes and returns one place in the document table; one kept per call would leave
    // 25 in use at the end.
    for (int i = 0; i < 25; i++)
        ASSERT_EQ(check(statusReply(COMM_URL, "OK"), COMM_URL), 0) << i;
    EXPECT_EQ(xml_docs_in_use(), 0);
}

TEST(PsiaReplyDocument, PreparedOnAWorkCopy)
{
    std::string reply =
        "HTTP/1.1 200 OK\r\n\r\n<?xml version=\"1.0\"?>\n<PTZAutoMode><AutoPan><speed>7</speed></AutoPan>"
        "<autoFlip>on</autoFlip></PTZAutoMode>";
    std::string before = reply;
    IXML_Node *root = NULL;
    testing::internal::CaptureStdout();
    // This call takes const text and must leave it unchanged, unlike the reply check. On success
    // the caller owns the document behind the index and has to release it.
    int idx = psia_reply_document(reply.c_str(), &root);
    testing::internal::GetCapturedStdout();
    ASSERT_GE(idx, 0);
    EXPECT_EQ(reply, before);
    // Since -1 is not in the document, a lookup that finds nothing cannot pass for a speed.
    int speed = -1;
    getNodeInt(getChildNode(getChildNode(root, "AutoPan"), "speed"), &speed);
    EXPECT_EQ(speed, 7);
    char flip[16];
    getNodeStr(getChildNode(root, "autoFlip"), flip, sizeof flip);
    EXPECT_STREQ(flip, "on");
    // The nodes belong to the document, so every read through root has to come before this.
    free_DocPtr(idx);

    testing::internal::CaptureStdout();
    EXPECT_EQ(psia_reply_document("HTTP/1.1 200 OK\r\n\r\nno document", &root), -1);
    fflush(stdout);
    EXPECT_NE(testing::internal::GetCapturedStdout().find("xml: Error ! idx:-1\n"), std::string::npos);
    // root still held the pointer from the first document, so this shows that a failed call resets
    // it to NULL and the caller is not left with a freed node.
    EXPECT_EQ(root, nullptr);
    EXPECT_EQ(xml_docs_in_use(), 0);
}

// ---- Reply end (nw_tcp_recv after the first bytes) ----

TEST(PsiaReplyEnd, HeaderBlockAndContentLength)
{
    // 1 means that the receive loop can stop, 0 that it has to go on reading; 0 is not an error.
    // The header name matches in any case but only as a whole, so X-Content-Length does not count.
    // Two equal lengths are accepted and two different ones are not, and a value that is empty,
    // has trailing letters or is too large counts as no length at all.
    struct {
        const char *text;
        int complete;
    } cases[] = {
        {"HTTP/1.1 200 OK\r\nContent-Length: 3\r\n\r\nabc", 1},
        {"HTTP/1.1 200 OK\r\nContent-Length: 3\r\n\r\nab", 0},
        {"HTTP/1.1 200 OK\r\nContent-Length: 3\r\n\r\nabcd", 1},  // more than announced
        {"HTTP/1.1 200 OK\nContent-Length: 2\n\nab", 1},             // bare line feeds
        {"HTTP/1.1 200 OK\r\ncontent-length:0\r\n\r\n", 1},
        {"HTTP/1.1 200 OK\r\nCONTENT-LENGTH :  2 \r\n\r\nab", 1},
        {"HTTP/1.1 200 OK\r\nContent-Length: 3\r\n", 0},  // header block not ended
        {"HTTP/1.1 200 OK\r\nConnection: keep-alive\r\n\r\nabc", 0},  // no length: close or pause
        {"HTTP/1.1 200 OK\r\nContent-Length: 3\r\nContent-Length: 4\r\n\r\nabcd", 0},
        {"HTTP/1.1 200 OK\r\nContent-Length: 3\r\nContent-Length: 3\r\n\r\nabc", 1},
        {"HTTP/1.1 200 OK\r\nContent-Length: 3x\r\n\r\nabc", 0},
        {"HTTP/1.1 200 OK\r\nContent-Length: \r\n\r\nabc", 0},
        {"HTTP/1.1 200 OK\r\nContent-Length: 99999999999999999999\r\n\r\nabc", 0},
        {"HTTP/1.1 200 OK\r\nX-Content-Length: 0\r\n\r\n", 0},
        {"\n\n", 0},
        {"", 0},
    };
    for (auto &c : cases)
        EXPECT_EQ(nw_reply_complete(c.text, (int)strlen(c.text)), c.complete) << c.text;
    EXPECT_EQ(nw_reply_complete(NULL, 5), 0);
    // Only the given bytes count: the same text cut short is not complete.
    const char *t = "HTTP/1.1 200 OK\r\nContent-Length: 3\r\n\r\nabc";
    // The last byte is still there in memory, but the count leaves it out: two of three body bytes
    // are in, so the reply is not complete.
    EXPECT_EQ(nw_reply_complete(t, (int)strlen(t) - 1), 0);
}

TEST(PsiaOperations, MissingRecordOrBadStepSendsNothing)
{
    EXPECT_EQ(PSIA_PTZ_Move_Up(NULL, 1), -1);
    EXPECT_EQ(PSIA_PTZ_Zoom_In(NULL), -1);
    EXPECT_EQ(PSIA_PTZ_Comd_Stop(NULL), -1);
    EXPECT_EQ(PSIA_QMO_Zoom(NULL, 10), -1);
    EXPECT_EQ(PSIA_QMO_Focus(NULL, 10), -1);
    CAMERA_INFO cam = camera("127.0.0.1");
    EXPECT_EQ(PSIA_QMO_10x_Zoom(NULL, 1, 1), -1);
    // The record is valid in this call and the next, so it is the step, 2 or 0, that gets refused.
    EXPECT_EQ(PSIA_QMO_10x_Zoom(&cam, 2, 1), -1);
    EXPECT_EQ(PSIA_QMO_10x_Zoom(&cam, 0, 1), -1);
    // 16 bytes could not hold a request; the small buffer is enough only because a NULL record
    // makes the call return before it writes.
    char req[16] = "x";
    PSIA_PTZ_Action_Command(NULL, PTZ_CMD_STOP, 0, 0, req);
    EXPECT_STREQ(req, "x");
}

}  // namespace
