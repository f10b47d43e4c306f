// The scenario of main_standin, the stand-in for the central control module
// (MODULE_MAIN, which is outside this system): the configuration it sends to
// each module after that module's restart notice, and the table by which it
// re-addresses the modules' notices to one another.
//
// Scenario file: one directive per line, "#" starts a comment line. A line is
// a directive word followed by key=value pairs; a value is a bare word
// (no blanks or quotes) or a double-quoted text with \" and \\ escapes.
// Numbers are decimal or 0x hexadecimal. Unknown directives and keys are
// errors, so a typing error never passes unseen.
//
//   liveserve port=N                  -> module 8, MAIN_LVSV_SERVER_START (int32 port)
//   stream_status eid=N stream=S [enable=1]
//                                     -> module 8, MAIN_LVSV_SET_STREAM_STATUS (RTSP_STREAM_STATUS)
//   camera eid=N address=IP [enabled=1] [connect=1] [user=U] [password=P]
//          [brand=B] [model=M] [http_port=80] [input=0] [type=0]
//                                     -> module 32, MAIN_FDPL_SET_VIDEO_INPUT_CONFIG (stSET_VIDEO_INPUT;
//                                        an IPv6 address sets bIPVer 1)
//   stream eid=N stream=S url=URL [type=TCP] [enabled=1] [input=0]
//                                     -> module 32, MAIN_FDPL_SET_VIDEO_INPUT_STREAM_CONFIG
//                                        (stSET_VIDEO_INPUT_STREAM; the URL as MODULE_MAIN sends it,
//                                        %-encoded)
//   nvc_stream_uri eid=N [ext=1]    -> module 11, MAIN_NVC_MEDIA_GET_STREAM_URI (or _EXT): the
//                                     camera's stSET_VIDEO_INPUT (the camera line of that eid)
//   nvc_video_options eid=N [ext=1] -> MAIN_NVC_MEDIA_GET_VIDEO_OPTIONS (or _EXT), the camera's address
//   nvc_video_configs eid=N [ext=1] -> MAIN_NVC_MEDIA_GET_VIDEO_CONFIGS (or _EXT), the camera's address
//   nvc_color_configs eid=N         -> MAIN_NVC_MEDIA_GET_COLOR_CONFIGS
//   nvc_audio_configs eid=N         -> MAIN_NVC_MEDIA_GET_AUDIO_CONFIGS
//   nvc_set_color eid=N [brightness=50] [saturation=50] [contrast=50] [sharpness=50] [hue=0]
//                                     -> MAIN_NVC_MEDIA_SET_COLOR_CONFIGS (qzv_VideoCollorConfigs)
//   nvc_set_video eid=N [ext=1] [profiles=K] s0=TYPE,FPS,WIDTH,HEIGHT,QUALITY[,GOV,BITRATE] [s1=...]
//                                     -> MAIN_NVC_MEDIA_SET_VIDEO_CONFIGS (streams s0..s2) or _EXT
//                                        (profiles s0..s3; iSize = profiles, else the streams given)
//   nvc_ptz eid=N cmd=CODE [speed=0] [param=0] [channel=INPUT] [x=0] [y=0]
//                                     -> MAIN_NVC_PTZ_ACTION: a PTZ_CMD with the camera's port,
//                                        credentials, address and model
//   nvc_motion eid=N x1=X y1=Y x2=X y2=Y [sensitivity=5] [target=0]
//                                     -> MAIN_NVC_SET_MOTION_DETECTION (MOTION_SETTING from the camera)
//   nvc_discovery                     -> MAIN_NVC_DISCOVERY (no payload)
//   send module=N msg=ID [text=T | hex=HEX | int=N]
//                                     -> any other message for module N (empty payload without a value)
//   route from=N msg=ID to=N as=ID    re-address: a message ID from module `from` to MODULE_MAIN is
//                                     sent on to module `to` as message `as`, payload unchanged
//   noroutes                          drop the built-in re-addressing table (standin_defaultRoutes)
//
// Each module's messages are sent in file order after each of its restart
// notices, at the stand-in's start and after SIGHUP (which re-reads the
// file). The camera-control module (11) asks for its cameras itself
// (NVC_MAIN_GET_VIDEO_INPUT_CONFIG from its init hook): the stand-in answers
// with one MAIN_NVC_SET_VIDEO_INPUT_CONFIG per camera line, then sends the
// module's messages in file order; so does SIGHUP, and its restart notice
// brings nothing. Credentials in the file are never printed: the log describes a
// camera without its user name and password and masks URLs, and shows only
// the length of a `send` payload.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct StandinMessage {
    int dst;                       // module
    int msgID;
    std::vector<uint8_t> payload;  // at most 4095 bytes
    std::string what;              // log description, free of credentials
};

struct StandinRoute {
    int src;    // source module of the message to MODULE_MAIN
    int msgID;  // its ID
    int dst;    // module it is sent on to
    int newID;  // under this ID
    const char *why;  // built-in entries: what the message is; NULL for file entries
};

struct StandinScenario {
    std::vector<StandinMessage> messages;  // file order
    std::vector<StandinMessage> nvcCameras;  // each camera as MAIN_NVC_SET_VIDEO_INPUT_CONFIG to module 11
    std::vector<StandinRoute> routes;      // the built-in ones (unless noroutes), then the file's
};

// The built-in re-addressing table: frame notices and stream status of the
// stream ingest module to the RTSP server module, its connection status to
// the camera-control module, the diagnostics module's alive query to the
// watched modules and their answers back.
const std::vector<StandinRoute> &standin_defaultRoutes(void);

// Parses a scenario text. 0, or -1 with err = "line N: what is wrong".
int standin_parse(const char *text, size_t len, StandinScenario *out, std::string *err);
// Reads and parses a file. 0 or -1 (err set).
int standin_load(const char *path, StandinScenario *out, std::string *err);

// A readable line (with a leading blank) for a message module 11 sends to
// MODULE_MAIN: its NVC_MAIN_* name and the payload's fields, stream
// addresses masked; "" for other IDs.
std::string standin_describeNvc(int msgID, const uint8_t *payload, int len);
