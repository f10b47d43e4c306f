// The stand-in's scenario parser on any text.
#include <cstddef>
#include <cstdint>
#include <string>

#include "standin_scenario.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    StandinScenario sc;
    std::string err;
    standin_parse(reinterpret_cast<const char *>(data), size, &sc, &err);
    return 0;
}
