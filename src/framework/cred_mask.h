// Masking of credentials in texts meant for a log or the console: camera
// URLs carry user:password, RTSP and HTTP requests carry Authorization lines
// and Digest responses. Nothing secret is ever copied to out, so a truncated
// result is still masked.
#pragma once

#include <cstddef>

#define ZUR_MASK "***"

// Copies url with its user part (user or user:password before the last '@'
// of the authority) replaced by "***"; a URL that does not start with
// "scheme://" is taken to start with its authority. An '@' is looked for up to the first blank,
// quote or angle bracket, so an unencoded '/' or '?' in a password still
// masks it. Returns the length written, or -1 when it does not fit in size
// bytes (out then holds the truncated, masked text) or out is unusable.
int zur_mask_url(const char *url, char *out, size_t size);

// Copies any text with the user part of every "scheme://" URL masked as
// above, the value of every "Authorization:" header (to the end of its line;
// "Proxy-Authorization:" too) replaced by "***", and the value of every
// Digest response="..." replaced by "***". Names match without regard to
// case. Result as for zur_mask_url.
int zur_mask_credentials(const char *text, char *out, size_t size);
