// Frame-type codes carried in frame notices and media buffers.
#pragma once

#define FRAME_TYPE_IFRAME 0
#define FRAME_TYPE_PFRAME 1
#define FRAME_TYPE_JPEG 2
#define FRAME_TYPE_MPEG4I 4
#define FRAME_TYPE_MPEG4P 5
#define FRAME_TYPE_H264I 6
#define FRAME_TYPE_H264P 7
#define FRAME_TYPE_H265I 8
#define FRAME_TYPE_H265P 9
#define FRAME_TYPE_G711 16
#define FRAME_TYPE_L16 27
#define FRAME_TYPE_RAWDATA 32
