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

// Network mask text of an IPv4 prefix length ("%d.%d.%d.%d"): 24 gives
// 255.255.255.0, 20 gives 255.255.240.0. -1 (out untouched) for a prefix
// outside 0 to 32.
int nvc_prefix_to_mask(int prefix, char *out, size_t size);

// Prefix length of a mask text: the one-bits of the low 8 bits of each
// "."-separated decimal part, summed (255.255.255.128 gives 25, 255.0.255.0
// gives 16, the empty text 0). -1 for more than four parts.
int nvc_mask_to_prefix(const char *mask);
