// The mobile recorders' live stream: the chunked body, the packets inside
// the chunks, the mapping of the recorder's clock to the recorder's own, and
// the frame sinks into the frame ring. Every parser resumes at any byte.
// Loop thread only.
#pragma once

#include <cstdint>

#include "libtravik.h"
#include "rtspc_stream_data.h"

// The chunked body: len buffered bytes from the connection; returns the
// bytes used (the rest waits for more). Chunk heads, chunk ends and the
// packets inside each chunk; protocol errors skip bytes, never end the session.
int travik_live_process_stream(LIBTRAVIK_INFO_STRU *s, const uint8_t *buf, int len);
// The packets of one chunk: len bytes, no more than the rest of the chunk;
// returns the bytes used, 0 when the current state needs more bytes.
int travik_live_process_packet(LIBTRAVIK_INFO_STRU *s, const uint8_t *buf, int len);

// Maps a source time of the channel to the recorder's clock (video or
// audio sync point), resynchronising when the offset moved too far; ch < 32.
void libtravik_time_calibration(LIBTRAVIK_INFO_STRU *s, int isVideo, int ch, uint32_t sec, uint32_t msec,
                                uint32_t *outSec, uint16_t *outMsec);

// Frame sinks: one block in the ring and its notice(s) on the bus. The video
// header's (or audio header's) channel and stream are in range.
int travik_live_process_videoframe(LIBTRAVIK_INFO_STRU *s, const uint8_t *data, uint32_t len, uint32_t sec,
                                   uint16_t msec);
int travik_live_process_audioframe(LIBTRAVIK_INFO_STRU *s, const uint8_t *data, uint32_t len, uint32_t sec,
                                   uint16_t msec);

// The block of one frame in the ring and the notice fields every
// mobile-recorder sink fills (magic, channel, type, time, size, offset;
// the rest 0). 0, or -1 with the drop printed (a frame of MAX_FRAME_SIZE or
// more, "frame size error %u > %d.\n" or "audio frame size error %u.\n").
int travik_writeFrame(const uint8_t *data, uint32_t len, int isVideo, uint32_t magic, uint32_t ch, uint8_t frameType,
                      uint32_t sec, uint16_t msec, RTSPC_STREAM_DATA *n);

// Counts one frame into a channel's statistics (video: frames, bytes,
// picture size; audio: bytes) and sets its last frame time.
void travik_countVideo(TRAVIK_STREAM_INFORMATION *si, uint32_t len, int width, int height);
void travik_countAudio(TRAVIK_STREAM_INFORMATION *si, uint32_t len);
// Closes a finished second of both counts without counting (status queries).
void travik_rollStats(TRAVIK_STREAM_INFORMATION *si);
