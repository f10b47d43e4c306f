// Copy of one JSON token's text with JSON unescaping, for texts tokenised by
// jsmn. Include this header, not <jsmn.h>: it declares jsmn with its
// implementation left out, which lives once in jsmn_func.cpp, so any number
// of files may include it. JSMN_PARENT_LINKS changes the token layout, so
// no file defines it.
#pragma once

#ifndef JSMN_HEADER
#define JSMN_HEADER
#endif
#include <jsmn.h>

// Copies the text of tok (json[tok->start .. tok->end)) into out, turning
// \" \/ \\ \b \f \n \r \t into their characters and \uXXXX into UTF-8
// (a surrogate pair into one 4-byte sequence; code point 0 gives nothing).
// Another character after a backslash drops both. The copy stops at the token's
// end, at an escape cut off by the token's end, or at the first character
// that does not fit before the last byte of out. out always ends with a NUL
// when size >= 1. Returns the number of bytes written before the NUL.
int jsmn_get_token(const char *json, const jsmntok_t *tok, char *out, int size);
