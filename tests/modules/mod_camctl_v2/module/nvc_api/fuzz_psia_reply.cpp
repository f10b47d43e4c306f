// libFuzzer target: the PSIA reply check on any camera reply. It may print,
// never crash, and always hands its document slot back.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "client_psia_ptz.h"
#include "ixml_func.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    std::string reply((const char *)data, size);
    PSIA_PTZ_Response_Parser(&reply[0], COMM_URL);
    if (xml_docs_in_use() != 0)
        abort();
    return 0;
}
