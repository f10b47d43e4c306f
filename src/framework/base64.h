// Base64 with the standard alphabet and "=" padding, no line breaks.
#pragma once

// Encodes length bytes into output, which needs 4 * ((length + 2) / 3) + 1
// bytes. The text is NUL-terminated; returns the number of characters written.
int base64_encode(const unsigned char *data, int length, char *output);

// Decodes the NUL-terminated text into output (outSize bytes). Writes at most
// outSize - 1 bytes so a NUL always fits after them, and returns the number of
// bytes written. Decoding ends at the first "="; characters outside the
// alphabet (line breaks, spaces, anything else) are skipped.
int base64_decode(const char *text, unsigned char *output, int outSize);
