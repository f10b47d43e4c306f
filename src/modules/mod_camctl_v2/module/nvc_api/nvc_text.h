// Small text helpers of the camera-control API: bounded copies into the
// records' fixed-size fields and the host part of a URL.
#pragma once

#include <cstddef>

// Bounded text copy into a fixed-size field: at most size - 1 characters and
// a NUL; a missing source gives the empty text.
void nvc_copy_text(char *dst, size_t size, const char *src);

// A text field of a record that may fill its width without a NUL (bus
// records), as a C string of at most width (and outSize - 1) characters.
void nvc_field_text(char *out, size_t outSize, const char *field, size_t width);

// The configured camera address as the host of a URL: an IPv6 literal in
// brackets. Returns the length written, or -1 when it does not fit.
int nvc_url_host(char *out, size_t size, const char *ip);
