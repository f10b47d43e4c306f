// The stream ingest module's video-input table, connection manager, status
// report and two-way-audio supervision, and the application of the camera
// and stream settings that MODULE_MAIN sends. Everything runs on the module's
// event-loop thread; nothing here takes a lock.
#pragma once

#include <cstdint>

#include "avltree.h"
#include "feedpull_device.h"

// ---- the stream clients, one table of operations per kind ---------------------
//
// The connection manager reaches every client through these tables, so the
// unit tests can put fake clients in their place. The module binds them to
// the real components (feedpull_clients.cpp).

typedef struct {
    // 0 when the stream's client is connecting, else a negative code.
    int (*createClient)(DEVICE_SETTING_T *input, int stream);
    // 0; -1 when the stream has no client record.
    int (*stopClient)(DEVICE_SETTING_T *input, int stream);
    // Fills the snapshot; a stream without a client reports STOP. 0.
    int (*getStatus)(DEVICE_SETTING_T *input, int stream, CONNECT_INFO *info);
} FEEDPULL_CLIENT_OPS;

// One two-way-audio session kind: the ONVIF back channel or the HTTP uploader.
typedef struct {
    void *(*create)(DEVICE_SETTING_T *input);  // the session, or NULL
    int (*stop)(void *session);                // stops and frees
    int (*status)(void *session);              // CONNECT_STATUS_*
    int (*audioInput)(void *session, const char *data, int len);
} FEEDPULL_TWA_OPS;

// Mobile-recorder channel status: the session record, channel, stream index.
typedef int (*feedpull_travik_status_func)(void *session, int channel, int stream, CONNECT_INFO *info);

extern FEEDPULL_CLIENT_OPS gFeedpullRtspOps;    // RTSP client
extern FEEDPULL_CLIENT_OPS gFeedpullHttpOps;    // the maker's HTTP live stream ("Kolva")
extern FEEDPULL_CLIENT_OPS gFeedpullLumbraOps;  // RTSP bridge (createClient unused)
extern FEEDPULL_TWA_OPS gFeedpullBackchannelOps;
extern FEEDPULL_TWA_OPS gFeedpullTwaOps;
extern feedpull_travik_status_func gFeedpullTravikStatus;

// The connect type that selects the HTTP live-stream client (exact case).
#define FEEDPULL_CONNECT_TYPE_KOLVA "Kolva"

// ---- the input tables -----------------------------------------------------------

// Key EID: camera inputs, bridge inputs, mobile-recorder live channels.
extern avl_ref::AVL_NODE *videoInputRoot;
// Key session ID << 8 | channel: mobile-recorder playback channels.
extern avl_ref::AVL_NODE *travikplaybackRoot;

// The input under eid, or NULL.
DEVICE_SETTING_T *feedpull_findInput(uint32_t eid);
// The record under key in the table *root, made (zeroed) when the key is
// new, for a caller that clears and fills it: 0 with *input set, -1 when no
// node could be made, -2 when no record could be allocated. An existing
// record has its clients stopped first, whatever its state.
int feedpull_so_takeInput(avl_ref::AVL_NODE **root, uint32_t key, DEVICE_SETTING_T **input);
// The same on videoInputRoot for a camera or bridge input, printing why a
// record could not be had; NULL then.
DEVICE_SETTING_T *feedpull_so_takeVideoInput(uint32_t eid);
// Streams of a camera the device allows: the device's stream count, at most 2.
int feedpull_streamCount(void);

// Stops every client of an input (camera: by each stream's client kind;
// bridge: lumbra_stopClient for every stream index). 0.
int comp_stopAllClients(DEVICE_SETTING_T *input);
// The same for one stream index. 0.
int comp_stopClient(DEVICE_SETTING_T *input, int stream);

// ---- configuration from MODULE_MAIN ------------------------------------------------

// 0 when applied, -1 when refused (with the console line saying why).
int mod_so_FDPL_Cfg_OnSetVIConfig(const void *pbData, int iLen);
int mod_so_FDPL_Cfg_OnSetVIStreamConfig(const void *pbData, int iLen);
// Sends the two start-up configuration requests (dropped before the bus is up).
int mod_so_FDPL_Cfg_SendGetCfgAllMsg(void);

// In-place %-decoding of text (terminated within size bytes).
void urldecode(char *text);
int hextoi(char c);
// Sets the input's back-channel URL from a stream URL when its brand and model
// have the known ONVIF audio back channel; 1 when set, 0 otherwise.
int feedpull_deriveBackchannelUrl(DEVICE_SETTING_T *input, const char *url);

// ---- periodic work -------------------------------------------------------------------

// Routine tick: connectDevice for every input in key order, then the
// two-way-audio supervision.
int feedpull_so_expandRoutineTask(void);
// Background tick: the status report once per wall-clock second.
int feedpull_so_expandBackgroundTask(void);
// One input's connection management.
void connectDevice(DEVICE_SETTING_T *input);
// The console table, the JSON status and the connection status of every input.
void feedpull_so_priConnectStatus(void);
// Builds the FDPL_MAIN_JSON_CONNECTION_STATUS text (at most 255 characters,
// valid JSON even when texts had to be cut); returns its length.
int feedpull_jsonConnectionStatus(char *out, int size, uint32_t eid, const char *mainType, const char *mainStatus,
                                  int mainFps, int mainKbps, const char *subType, const char *subStatus, int subFps,
                                  int subKbps, const char *ip);
// Status text of a CONNECT_STATUS_* value ("unknown(%d)" for any other).
const char *feedpull_statusText(int status, char *buf, int size);

// ---- two-way audio ---------------------------------------------------------------------

int feedpull_so_putAudioInputData(uint32_t eid, const char *data, int len);
void check_two_way_audio(void);

// Two-way-audio state (module globals).
extern void *pTwaClient;
extern int use_rtsp_backchannel;
extern int64_t twaEID;  // -1 = none
extern time_t twa_Last_audio_data;
extern int twa_Try_connect_count;
extern time_t twa_Last_connect_time;

// ---- for tests ----------------------------------------------------------------------------

// Stops every client, frees every record and empties both tables; resets the
// two-way-audio state and the status report's second.
void feedpull_so_reset(void);
// The two halves of that reset.
void feedpull_so_resetTwoWayAudio(void);
void feedpull_so_resetStatusReport(void);
