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

// Index of the first token behind token i and everything nested in it
// (jsmn writes tokens in document order, children inside their parent's
// span); count when nothing follows. Not recursive, so any nesting depth is fine.
int jsmn_skip_token(const jsmntok_t *tokens, int count, int i);

// 1 when the token's text begins with word: a key recognised by its prefix.
int jsmn_token_starts_with(const char *json, const jsmntok_t *tok, const char *word);

// Tokenises len bytes of json into an array sized from the text itself
// (tokens counted first, so no text is cut at a fixed number of tokens).
// Returns the token count with *tokens a malloc'ed array the caller frees,
// or a negative jsmn error (or -1 for no memory) with *tokens NULL.
int jsmn_parse_all(const char *json, int len, jsmntok_t **tokens);
