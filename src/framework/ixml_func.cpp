#include "ixml_func.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace {

struct DocSlot {
    IXML_Document *doc;
    int busy;
};

std::mutex g_docMutex;
DocSlot g_docs[XML_DOC_MAX];

int takeSlot()
{
    std::lock_guard<std::mutex> lock(g_docMutex);
    for (int i = 0; i < XML_DOC_MAX; i++) {
        if (!g_docs[i].busy) {
            g_docs[i].busy = 1;
            g_docs[i].doc = nullptr;
            return i;
        }
    }
    return -1;
}

// Releases a slot and returns its document for the caller to free outside the lock.
IXML_Document *releaseSlot(int idx)
{
    std::lock_guard<std::mutex> lock(g_docMutex);
    if (!g_docs[idx].busy)
        return nullptr;
    IXML_Document *doc = g_docs[idx].doc;
    g_docs[idx].doc = nullptr;
    g_docs[idx].busy = 0;
    return doc;
}

const char *nodeText(IXML_Node *node)
{
    if (!node)
        return nullptr;
    IXML_Node *child = ixmlNode_getFirstChild(node);
    if (!child)
        return nullptr;
    return ixmlNode_getNodeValue(child);
}

}  // namespace

const char *xml_error_name(int code)
{
    static const struct {
        int code;
        const char *name;
    } names[] = {
        {IXML_SUCCESS, "IXML_SUCCESS"},
        {IXML_INDEX_SIZE_ERR, "IXML_INDEX_SIZE_ERR"},
        {IXML_DOMSTRING_SIZE_ERR, "IXML_DOMSTRING_SIZE_ERR"},
        {IXML_HIERARCHY_REQUEST_ERR, "IXML_HIERARCHY_REQUEST_ERR"},
        {IXML_WRONG_DOCUMENT_ERR, "IXML_WRONG_DOCUMENT_ERR"},
        {IXML_INVALID_CHARACTER_ERR, "IXML_INVALID_CHARACTER_ERR"},
        {IXML_NO_DATA_ALLOWED_ERR, "IXML_NO_DATA_ALLOWED_ERR"},
        {IXML_NO_MODIFICATION_ALLOWED_ERR, "IXML_NO_MODIFICATION_ALLOWED_ERR"},
        {IXML_NOT_FOUND_ERR, "IXML_NOT_FOUND_ERR"},
        {IXML_NOT_SUPPORTED_ERR, "IXML_NOT_SUPPORTED_ERR"},
        {IXML_INUSE_ATTRIBUTE_ERR, "IXML_INUSE_ATTRIBUTE_ERR"},
        {IXML_INVALID_STATE_ERR, "IXML_INVALID_STATE_ERR"},
        {IXML_SYNTAX_ERR, "IXML_SYNTAX_ERR"},
        {IXML_INVALID_MODIFICATION_ERR, "IXML_INVALID_MODIFICATION_ERR"},
        {IXML_NAMESPACE_ERR, "IXML_NAMESPACE_ERR"},
        {IXML_INVALID_ACCESS_ERR, "IXML_INVALID_ACCESS_ERR"},
        {IXML_NO_SUCH_FILE, "IXML_NO_SUCH_FILE"},
        {IXML_INSUFFICIENT_MEMORY, "IXML_INSUFFICIENT_MEMORY"},
        {IXML_FILE_DONE, "IXML_FILE_DONE"},
        {IXML_INVALID_PARAMETER, "IXML_INVALID_PARAMETER"},
        {IXML_FAILED, "IXML_FAILED"},
        {IXML_INVALID_ITEM_NUMBER, "IXML_INVALID_ITEM_NUMBER"},
    };
    for (auto &n : names)
        if (n.code == code)
            return n.name;
    return "** UNKNOWN EROR CODE !! **";
}

int xmlinit(const char *text, int length, IXML_Node **root)
{
    (void)length;
    printf("\n[%s] build on : %s %s\n", "libixml", __DATE__, __TIME__);
    if (root)
        *root = nullptr;
    int idx = takeSlot();
    if (idx < 0)
        return -1;
    IXML_Document *doc = nullptr;
    int rc = text ? ixmlParseBufferEx(text, &doc) : IXML_INVALID_PARAMETER;
    // The root is the first element child; a document without one is refused,
    // since every caller goes on to read the root's children.
    IXML_Node *first = nullptr;
    if (rc == IXML_SUCCESS && doc) {
        for (first = ixmlNode_getFirstChild(&doc->n); first; first = ixmlNode_getNextSibling(first))
            if (ixmlNode_getNodeType(first) == eELEMENT_NODE)
                break;
        if (!first)
            rc = IXML_FAILED;
    }
    if (rc != IXML_SUCCESS || !doc) {
        fprintf(stderr, "** error : can't load data, error %d (%s)\n", rc, xml_error_name(rc));
        if (doc)
            ixmlDocument_free(doc);
        releaseSlot(idx);
        return -1;
    }
    {
        std::lock_guard<std::mutex> lock(g_docMutex);
        g_docs[idx].doc = doc;
    }
    if (root)
        *root = first;
    return idx;
}

void free_DocPtr(int idx)
{
    if (idx < 0 || idx >= XML_DOC_MAX)
        return;
    IXML_Document *doc = releaseSlot(idx);
    if (doc)
        ixmlDocument_free(doc);
}

int xml_docs_in_use(void)
{
    std::lock_guard<std::mutex> lock(g_docMutex);
    int n = 0;
    for (auto &s : g_docs)
        n += s.busy ? 1 : 0;
    return n;
}

IXML_Node *getChildNode(IXML_Node *node, const char *name)
{
    if (!node || !name) {
        printf("[getChildNode] invalid pointer\n");
        return nullptr;
    }
    for (IXML_Node *c = ixmlNode_getFirstChild(node); c; c = ixmlNode_getNextSibling(c)) {
        const char *n = ixmlNode_getNodeName(c);
        if (n && strcmp(n, name) == 0)
            return c;
    }
    return nullptr;
}

int getNodeStr(IXML_Node *node, char *out, int size)
{
    if (!out || size <= 0)
        return -1;
    out[0] = '\0';
    const char *v = nodeText(node);
    if (!v)
        return -1;
    size_t n = strlen(v);
    if (n > (size_t)size - 1)
        n = (size_t)size - 1;
    memcpy(out, v, n);
    out[n] = '\0';
    return (int)n;
}

int getNodeInt(IXML_Node *node, int *out)
{
    const char *v = nodeText(node);
    if (!v || !out)
        return -1;
    long long x = strtoll(v, nullptr, 10);
    if (x > INT_MAX)
        x = INT_MAX;
    if (x < INT_MIN)
        x = INT_MIN;
    *out = (int)x;
    return 0;
}
