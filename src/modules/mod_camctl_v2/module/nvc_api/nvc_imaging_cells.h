// The arithmetic of the imaging and cell-motion API, without SOAP: colour
// percentages against a camera's ranges, Rows and Columns of a cell
// layout, the motion rectangle as a cell bitmask, PackBits, and the
// ActiveCells text the camera takes.
#pragma once

#include <cstddef>

#include "nvc_api_type.h"

// Buffers of the cell-motion grid: the bit-packed mask, its PackBits form,
// and the Base64 text (ActiveCells, without its NUL).
#define NVC_CELLS_MASK_BYTES 2048
#define NVC_CELLS_PACKBITS_BYTES 1024
#define NVC_CELLS_TEXT_CHARS 1023

// The recorder's grid: X 0..20 across, Y 0..10 down.
#define NVC_GRID_X 20
#define NVC_GRID_Y 10

// A camera's float truncated toward zero into *out: false (and *out left
// as it was) for NaN, an infinity or a value outside int's range.
bool nvc_float_to_int(double value, int *out);

// A colour value as a percentage of its range: value x 100 / (max - min),
// truncated (not offset by min). False, *percent left as it was, when the
// range has no width (max <= min), is not finite, or the result is no int.
bool nvc_color_percent(double value, double min, double max, int *percent);

// A percentage as a colour value: percent x (max - min) / 100, clamped
// into [min, max] so that nothing outside the advertised range is sent.
// False when the range has no width or is not finite.
bool nvc_color_value(int percent, double min, double max, float *value);

// The decimal number at the start of text, clamped into int's range; 0
// when there is none.
int nvc_decimal(const char *text);

// The number in double quotes after key in text ("Rows", "Columns" of a
// Layout element): the first quote after the key, the text up to the next
// quote (empty reads as 0) as a decimal number. 0, or -1 when the key or
// a quote is missing.
int parseTag(const char *text, const char *key, int *value);

// PackBits of size bytes of source into dest, at most capacity bytes: a
// header h and h + 1 literal bytes (h 0..127), or a byte repeated 1 - h
// times (h -1..-127). Returns the bytes written, or -1 when the result
// does not fit (dest then holds a part of it).
int packbits(const unsigned char *source, unsigned char *dest, int size, int capacity);

// The motion rectangle of param (grid points 1 and 3, the left-top and
// right-bottom corners) on a camera layout of columns x rows cells: a cell
// is set when it lies inside the rectangle, borders included. cells holds
// columns x rows flags, row by row (row 0, column 0 first).
void nvc_motion_mark_cells(int columns, int rows, const CAM_MotionDetect_Param *param, unsigned char *cells);

// The flags bit-packed row by row, cell k in bit 7 - k % 8 of byte k / 8,
// the unused low bits of the last byte 0: the number of bytes, or -1 when
// they do not fit in maskSize.
int nvc_motion_pack_cells(const unsigned char *cells, int columns, int rows, unsigned char *mask, int maskSize);

// The rectangle's bitmask on the camera's layout (marked in a block of the
// block pool, then packed into mask): its bytes, or -7 when it cannot be
// built: columns or rows of 0 or less, more cells than an int holds, a
// mask over maskSize (at most NVC_CELLS_MASK_BYTES), or no block.
int nvc_motion_mask(int columns, int rows, const CAM_MotionDetect_Param *param, unsigned char *mask, int maskSize);

// The ActiveCells text of the rectangle: the mask, PackBits, Base64, into
// out (outSize bytes, NUL-terminated). 0, or -7 as for the mask and when
// the PackBits form exceeds NVC_CELLS_PACKBITS_BYTES or the text
// NVC_CELLS_TEXT_CHARS (or outSize - 1).
int nvc_motion_active_cells(int columns, int rows, const CAM_MotionDetect_Param *param, char *out, size_t outSize);
