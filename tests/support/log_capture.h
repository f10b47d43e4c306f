// A test's definition of the logging target: every errmsg/warnmsg/infomsg/dbgmsg
// line is kept (level and text) so a test can assert on it. Set
// ZUR_TEST_LOG_VERBOSE=1 to also see the lines on standard error.
#pragma once

#include <string>
#include <vector>

struct CapturedLog {
    int level;
    std::string file;
    std::string func;
    std::string text;
};

std::vector<CapturedLog> capturedLogs();
void clearCapturedLogs();
// Number of captured lines whose text contains needle.
int countCapturedLogs(const std::string &needle);
