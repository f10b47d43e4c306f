// libFuzzer target: the auto-pan parameter reader on a whole reply (status
// line, headers, document), as PSIA_PTZ_Get_AutoPan_Param reads it. Every
// text field stays NUL-terminated within its 16 bytes, the result is 0 or
// -1, and the document is released.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "client_psia_ptz.h"
#include "ixml_func.h"

namespace {

void terminated(const char *field, size_t width)
{
    if (!memchr(field, 0, width))
        abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    std::string reply((const char *)data, size);
    PTZ_AutoPan_Param p;
    memset(&p, 0, sizeof p);
    int rc = psia_read_autopan(reply.c_str(), &p);
    if (rc != 0 && rc != -1)
        abort();
    if (rc == 0 && p.iEnable != 0 && p.iEnable != 1)
        abort();
    terminated(p.cAutoResume, sizeof p.cAutoResume);
    terminated(p.cResumeTo, sizeof p.cResumeTo);
    terminated(p.cPowerUpFunc, sizeof p.cPowerUpFunc);
    terminated(p.cAutoFlip, sizeof p.cAutoFlip);
    if (xml_docs_in_use() != 0)
        abort();
    return 0;
}
