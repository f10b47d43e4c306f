// Small helpers shared by the text-layer tests: fixture files and a zeroed
// session record on the heap (the records are too large for the stack).
#pragma once

#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "rtspc_text.h"

inline std::string rtspcFixture(const std::string &name)
{
    std::ifstream in(std::string(RTSPC_FIXTURE_DIR) + "/" + name, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

inline std::unique_ptr<RTSP_PARA> newRtspPara()
{
    auto p = std::make_unique<RTSP_PARA>();
    memset(p.get(), 0, sizeof *p);
    return p;
}
