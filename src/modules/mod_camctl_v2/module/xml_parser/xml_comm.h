// Writers that append one XML element to a request body: no line break,
// space or attribute. The body buffer already holds a NUL-terminated text
// and has room for the element (the camera clients' bodies stay well inside
// their 4096-byte buffers).
#pragma once

// Appends <tag>value</tag>, the value in decimal. Returns 0.
int putXmlIntTag(char *body, const char *tag, int value);

// Appends <outer><inner>value</inner></outer>. Returns 0.
int putXmlIntTag_10x_zoom(char *body, const char *outer, const char *inner, int value);

// Appends <tag>text</tag> with "&", "<" and ">" of the text written as
// "&amp;", "&lt;" and "&gt;"; an empty or missing text gives <tag></tag>.
// Returns 0.
int putXmlStringTag(char *body, const char *tag, const char *text);
