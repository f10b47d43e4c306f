// Helpers over libixml's DOM with a process-wide table of open documents.
//
// xmlinit parses a text into one of XML_DOC_MAX slots and hands back the root
// element; the slot index is the document's identifier and every successful
// xmlinit must be paired with free_DocPtr of that index, or the table runs
// full. Taking and releasing a slot is atomic, so threads may parse at once;
// a document itself belongs to the thread that opened it.
#pragma once

#include <ixml.h>

#define XML_DOC_MAX 20

// Parses the NUL-terminated text (length is not used). Returns the slot index
// 0..XML_DOC_MAX-1 with *root set to the root element, or -1 when the text
// does not parse or every slot is busy. A text whose markup does not end,
// that declares a document type or goes on after its root element is
// refused before the library sees it (the library mishandles those).
int xmlinit(const char *text, int length, IXML_Node **root);

// Frees the document of that slot and marks the slot free. An index outside
// the table, or of a slot that is already free, is ignored.
void free_DocPtr(int idx);

// The first direct child named exactly name, or NULL.
IXML_Node *getChildNode(IXML_Node *node, const char *name);

// Copies the value of node's first child (its text) into out, at most
// size - 1 characters and a NUL. Returns the length copied, or -1 when the
// node or its text is missing (out is then empty when it has room).
int getNodeStr(IXML_Node *node, char *out, int size);

// The first child's text read as a decimal number (leading spaces, sign and
// digits, clamped to the int range) into *out. Returns 0, or -1 when the
// node, its text or out is missing; *out is then unchanged.
int getNodeInt(IXML_Node *node, int *out);

// The parser library's name for one of its result codes.
const char *xml_error_name(int code);

// Number of busy slots (for leak checks).
int xml_docs_in_use(void);
