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

// Appends printf texts to a fixed buffer of size bytes, always
// NUL-terminated. Once a text does not fit, the whole buffer is cleared
// and result() gives -1, so a cut text is never used.
class NvcTextWriter {
public:
    NvcTextWriter(char *out, size_t size);
    void add(const char *fmt, ...) __attribute__((format(printf, 2, 3)));
    // The length written, or -1.
    int result() const { return ok_ ? (int)len_ : -1; }

private:
    char *out_;
    size_t size_;
    size_t len_ = 0;
    bool ok_;
};

// Network mask text of an IPv4 prefix length ("%d.%d.%d.%d"): 24 gives
// 255.255.255.0, 20 gives 255.255.240.0. -1 (out untouched) for a prefix
// outside 0 to 32.
int nvc_prefix_to_mask(int prefix, char *out, size_t size);

// Prefix length of a mask text: the one-bits of the low 8 bits of each
// "."-separated decimal part, summed (255.255.255.128 gives 25, 255.0.255.0
// gives 16, the empty text 0). -1 for more than four parts.
int nvc_mask_to_prefix(const char *mask);
