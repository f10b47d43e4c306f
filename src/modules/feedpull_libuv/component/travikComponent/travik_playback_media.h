// The mobile recorders' playback stream: the packets (video headers, video
// pieces, audio blocks, metadata), the time steps, the frame sinks, the
// timestamp texts and the GPS and g-sensor texts. Resumes at any byte.
// Loop thread only.
#pragma once

#include <cstdint>

#include "libtravik.h"

// len buffered bytes; returns the bytes used, 0 when more are needed, -1 on a
// protocol error (the caller ends the session at once).
int travik_playback_process_packet(LIBTRAVIK_INFO_STRU *s, const uint8_t *buf, int len);

// The time steps of a video frame and of an audio block of channel ch (< 32).
void travik_playback_video_time_calibration(LIBTRAVIK_INFO_STRU *s, int ch);
void travik_playback_audio_time_calibration(LIBTRAVIK_INFO_STRU *s, int ch, int audioLen);

// Frame sinks (channel in range) and the metadata handling.
int travik_playback_process_videoframe(LIBTRAVIK_INFO_STRU *s, const uint8_t *data, uint32_t len);
int travik_playback_process_audioframe(LIBTRAVIK_INFO_STRU *s, const uint8_t *data, uint32_t len);
void travik_playback_process_metaframe(LIBTRAVIK_INFO_STRU *s, const uint8_t *data, int len);

// The notice channel of a playback frame: session ID << 8 | channel, unsigned.
static inline uint32_t travik_playback_key(int32_t sessionID, int ch)
{
    return ((uint32_t)sessionID << 8) | (uint32_t)(ch & 0xFF);
}
