// The RTSP bridge: the web server hands over a TCP connection from a video
// source, with a JSON text naming the input, on "/tmp/rtsp_bridge.pipe";
// the module makes (or refreshes) a bridge input for the EID and runs an RTSP
// client session over the connection. Loop thread only.
#pragma once

#include <cstdint>

#include "feedpull_handover.h"
#include "libuv_socket.h"

// The session's URL: the host is never resolved, the connection is there.
#define RTSP_URL "rtsp://127.0.0.1/h264"
#define LUMBRA_BRAND "Brevantis"
#define LUMBRA_MODEL "Morvatine"

// The bridge's settings: the user name and password every bridged session
// presents to its source, one "key=value" a line ("username", "password";
// "#" starts a comment). Read once at start; empty when the file is absent.
#define RTSP_BRIDGE_SETTINGS_FILE "/zur/rtsp_bridge.conf"
#define LUMBRA_SETTING_LEN 32  // each setting at most 31 characters

// One hand-over, built on the stack and cleared first.
typedef struct {
    uv_socket socket;  // the passed TCP connection
    char networkID[FEEDPULL_NETWORK_ID_LEN];
    uint32_t dwEID;  // 0xFFFFFFFF until the text names one
    int32_t enable;  // the last "ChannelEID" object's "Enabled"
    char username[64];
    char password[64];
    char url[256];
    char ip[FEEDPULL_PEER_ADDR_LEN];
    uint8_t bAddress[16];  // IPv4 peer in the first 4 bytes; 0 for IPv6
} LIBLUMBRA_INFO_STRU;

extern uv_socket lumbra_live_server;

// Reads the settings and listens on the bridge's socket. 0; -1 when no
// listening socket could be made.
int liblumbra_init(void);
// Closes the listener.
void liblumbra_exit(void);

// Reads the settings file at path (zur_path applied). 0; -1 when a line was
// refused (logged without its value). Missing file: empty settings, 0.
int lumbra_loadSettings(const char *path);
// The user name in force (the password is never shown).
const char *lumbra_settingUsername(void);

// The hand-over's handling: the text parsed, the record filled, the input
// set up. Owns tcp.
void lumbra_takeHandover(uv_socket tcp, const char *text, int len);
// Fills the record from a hand-over text (EID and enable of the last
// "ChannelEID" object); the record's defaults stay when it does not parse.
void lumbra_parseText(const char *text, int len, LIBLUMBRA_INFO_STRU *rec);
// Creates or refreshes the bridge input and starts its session on the
// record's socket (which it always takes), then announces the stream.
// 0; -1 when the input cannot be had (the socket is closed then).
int mod_so_FDPL_Cfg_OnSetLumbra(LIBLUMBRA_INFO_STRU *rec);
