// Messages the stream ingest module sends to MODULE_MAIN that its clients
// need before the module's own catalogue exists; the module's full list of
// FDPL_MAIN_* IDs joins these.
#pragma once

#define FDPL_MAIN_VIDEO_RECEIVED 2
#define FDPL_MAIN_AUDIO_RECEIVED 3
#define FDPL_MAIN_TRAVIKPB_VIDEO 0x11
#define FDPL_MAIN_TRAVIKPB_AUDIO 0x12
#define FDPL_MAIN_ERROR_REPORT 262
