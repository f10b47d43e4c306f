#include "ixml_func.h"

#include <cctype>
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

bool nameStart(char c)
{
    return isalpha((unsigned char)c) || c == '_' || c == ':' || (unsigned char)c >= 0x80;
}

// Skips a construct that holds no element: a comment, CDATA section or
// processing instruction (with a target name). Returns the character after
// it, or NULL when it does not end or is none of them: a document type
// too, since no document of this system has one and the library's
// handling of them is where it leaks.
const char *skipSpecial(const char *p)
{
    static const struct {
        const char *open;
        const char *close;
    } kinds[] = {{"<!--", "-->"}, {"<![CDATA[", "]]>"}, {"<?", "?>"}};
    for (auto &k : kinds) {
        size_t n = strlen(k.open);
        if (strncmp(p, k.open, n) == 0) {
            if (k.open[1] == '?' && !nameStart(p[2]))
                return nullptr;
            // The library ends "<!-->" and "<!--->" where they start.
            if (k.open[2] == '-' && (p[4] == '>' || (p[4] == '-' && p[5] == '>')))
                return nullptr;
            // A comment holds no "--" before its end.
            const char *end = strstr(p + n, k.open[2] == '-' ? "--" : k.close);
            if (end && k.open[2] == '-' && end[2] != '>')
                return nullptr;
            return end ? end + strlen(k.close) : nullptr;
        }
    }
    return nullptr;
}

// Past a reference (&name; &#digits; &#xhex;), or NULL when it does not
// end with ";".
const char *skipReference(const char *p)
{
    const char *q = p + 1;
    const char *start;
    if (*q == '#') {
        bool hex = *++q == 'x';
        start = q += hex;
        while (hex ? isxdigit((unsigned char)*q) : isdigit((unsigned char)*q))
            q++;
    } else {
        start = q;
        while (isalnum((unsigned char)*q) || *q == '_' || *q == ':' || *q == '-' || *q == '.' ||
               (unsigned char)*q >= 0x80)
            q++;
    }
    return q > start && *q == ';' ? q + 1 : nullptr;
}

// The structure of a text before the parser sees it. libixml reads past
// the end of its copy of a text that stops inside a tag, a construct or a
// reference (a crash on some lengths), and leaks a node for text after the
// root element (about 120 bytes a time, so a peer sending it again and
// again grows the process). Such texts are never well-formed: true only
// when every tag, comment, CDATA section, processing instruction and
// reference ends, the elements balance, no document type is declared, and
// nothing but blanks, comments and processing instructions follows the
// root. Names and everything else are left to the library.
bool markupComplete(const char *text)
{
    int depth = 0;
    bool rootDone = false;
    for (const char *p = text; *p;) {
        if (rootDone && isspace((unsigned char)*p)) {
            p++;
        } else if (rootDone && strncmp(p, "<!--", 4) != 0 && strncmp(p, "<?", 2) != 0) {
            return false;
        } else if (*p == '&') {
            if (!(p = skipReference(p)))
                return false;
        } else if (*p != '<') {
            p++;
        } else if (p[1] == '!' || p[1] == '?') {
            if (!(p = skipSpecial(p)))
                return false;
        } else {
            bool endTag = p[1] == '/';
            const char *q = p + 1;
            char quote = 0;
            while (*q && (quote || *q != '>')) {
                // Not even a quoted value holds a "<".
                if (*q == '<')
                    return false;
                if (*q == '&') {
                    if (!(q = skipReference(q)))
                        return false;
                    continue;
                }
                if (quote)
                    quote = *q == quote ? 0 : quote;
                else if (*q == '"' || *q == '\'')
                    quote = *q;
                q++;
            }
            if (!*q)
                return false;
            depth += endTag ? -1 : q[-1] == '/' ? 0 : 1;
            if (depth < 0)
                return false;
            rootDone = depth == 0;
            p = q + 1;
        }
    }
    return rootDone;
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
    int rc = !text                  ? IXML_INVALID_PARAMETER
             : !markupComplete(text) ? IXML_SYNTAX_ERR
                                     : ixmlParseBufferEx(text, &doc);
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
