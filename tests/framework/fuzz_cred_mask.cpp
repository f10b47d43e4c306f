// Masking sees any text that is about to be logged, camera replies included.
// Checks: nothing is written past the given size, the result is the length
// of a NUL-terminated text, and masking a masked text changes nothing.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "cred_mask.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    // The first byte picks the output size, the rest is the text.
    size_t outSize = data[0] % 64 == 0 ? 4096 : data[0] % 64;
    std::string text(reinterpret_cast<const char *>(data + 1), size - 1);
    text = text.c_str();  // the helpers take NUL-terminated texts
    for (int which = 0; which < 2; which++) {
        auto fn = which ? zur_mask_url : zur_mask_credentials;
        std::string out(outSize + 16, '\x7f');
        int r = fn(text.c_str(), &out[0], outSize);
        for (size_t i = outSize; i < out.size(); i++)
            if (out[i] != '\x7f')
                abort();
        size_t len = strnlen(out.c_str(), outSize);
        if (len >= outSize || (r >= 0 && (size_t)r != len))
            abort();
        if (r >= 0) {
            std::string again(outSize + 16, '\0');
            if (fn(out.c_str(), &again[0], outSize) != r || strcmp(again.c_str(), out.c_str()) != 0)
                abort();
        }
    }
    return 0;
}
