// libFuzzer target: a GET reply prepared for reading, then read as the GET
// readers read (texts and numbers of the root's children and grandchildren,
// cut to 16-byte fields), then released.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "ixml_func.h"
#include "psia_request.h"

namespace {

void readChildren(IXML_Node *parent, int depth)
{
    for (IXML_Node *c = ixmlNode_getFirstChild(parent); c; c = ixmlNode_getNextSibling(c)) {
        char text[16];
        int n = getNodeStr(c, text, sizeof text);
        if (n >= (int)sizeof text || (n >= 0 && strlen(text) != (size_t)n))
            abort();
        int v = -1;
        getNodeInt(c, &v);
        const char *name = ixmlNode_getNodeName(c);
        if (name)
            getChildNode(parent, name);
        if (depth < 2)
            readChildren(c, depth + 1);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    std::string reply((const char *)data, size);
    IXML_Node *root = NULL;
    int idx = psia_reply_document(reply.c_str(), &root);
    if (idx >= 0) {
        if (!root)
            abort();
        readChildren(root, 0);
        free_DocPtr(idx);
    } else if (root) {
        abort();
    }
    if (xml_docs_in_use() != 0)
        abort();
    return 0;
}
