// Tokenises the input with jsmn and copies every token at several output
// sizes; also copies arbitrary ranges of the input chosen by its first bytes.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "jsmn_func.h"

namespace {

void copyChecked(const char *json, const jsmntok_t *tok, int size)
{
    char out[300];
    memset(out, 'Z', sizeof out);
    int n = jsmn_get_token(json, tok, out, size);
    if (n < 0 || n > size - 1 || out[n] != '\0' || out[size] != 'Z')
        abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    std::string json(reinterpret_cast<const char *>(data), size);
    jsmn_parser p;
    jsmn_init(&p);
    jsmntok_t tok[64];
    int n = jsmn_parse(&p, json.c_str(), json.size(), tok, 64);
    static const int sizes[] = {1, 2, 3, 4, 5, 8, 40, 256};
    for (int i = 0; i < n; i++)
        for (int s : sizes)
            copyChecked(json.c_str(), &tok[i], s);
    // Any range inside the text: the copy must stay inside [start, end).
    if (size >= 3) {
        int start = data[0] % size, end = data[1] % (size + 1);
        jsmntok_t t{JSMN_STRING, start, end, 0};
        for (int s : sizes)
            copyChecked(json.c_str(), &t, s);
    }
    return 0;
}
