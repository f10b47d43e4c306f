// Outside text (a camera's brand, a recorder's network ID) written inside a
// JSON string of a bus text: quotes, backslashes and control bytes escaped,
// so the text stays valid JSON whatever came in.
#pragma once

// Writes text as the inside of a JSON string into out: '"' and '\' behind a
// backslash, control bytes and bytes that are not part of a well-formed
// UTF-8 sequence as \u00XX (their Latin-1 code point), well-formed UTF-8
// sequences as they stand. At most cap bytes and at most size - 1
// bytes are written; an escape or a UTF-8 sequence is never cut in two.
// out always ends with a NUL when size >= 1. Returns the bytes written.
int jsonEscape(char *out, int size, const char *text, int cap);
