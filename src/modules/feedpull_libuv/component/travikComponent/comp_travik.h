// The mobile recorders' inputs in the module's tables and their status:
// one input per live channel (videoInputRoot, key EID) and per enabled
// playback channel (travikplaybackRoot, key session ID << 8 | channel),
// each pointing at its session. Loop thread only.
#pragma once

#include "feedpull_device.h"
#include "libtravik.h"

#define TRAVIK_CONNECT_TYPE "TRAVIK"
#define TRAVIK_URL "travik"
#define TRAVIK_BRAND "Brevantis"
#define TRAVIK_MODEL "Travik"

// The snapshot of one channel and stream of a session (NULL: STOP). 0.
int travik_getStatus(void *session, int channel, int stream, CONNECT_INFO *info);

// The live inputs of a session: made or refreshed for each channel below
// channelNum, each announced with two stream statuses. 0; -1 when an input
// could not be had.
int mod_so_FDPL_Cfg_AddTravik(LIBTRAVIK_INFO_STRU *s);
// Clears the inputs of a closing live session that still point at it
// (the nodes stay). 0.
int mod_so_FDPL_Cfg_DeleteTravik(LIBTRAVIK_INFO_STRU *s);

// The playback inputs of a session (its enabled channels), then its stream
// status. 0; -1 when an input could not be had.
int mod_so_FDPL_Cfg_AddTravikPlayback(LIBTRAVIK_INFO_STRU *s);
// Announces the session's channels off, then clears its inputs. 0.
int mod_so_FDPL_Cfg_DeleteTravikPlayback(LIBTRAVIK_INFO_STRU *s);
