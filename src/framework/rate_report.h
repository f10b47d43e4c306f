// A limit that a peer keeps running into is reported once per interval with
// the number of times it was hit, not once per hit: a flood of refusals must
// not become a flood of log lines.
//
//   static RATE_REPORT_T refused;
//   int n = rateReportCount(&refused, nowMs, 1000);
//   if (n > 0)
//       errmsg("... %d refused in the last second ...", n);
#pragma once

#include <cstdint>

typedef struct {
    int64_t lastMs;  // time of the last line; 0 before the first
    int pending;     // hits since that line
} RATE_REPORT_T;

// Counts one hit. Returns the hits to report (> 0) when a line is due now,
// that is when no line was written in the last intervalMs; else 0.
inline int rateReportCount(RATE_REPORT_T *r, int64_t nowMs, int intervalMs)
{
    r->pending++;
    if (r->lastMs != 0 && nowMs - r->lastMs < intervalMs)
        return 0;
    int n = r->pending;
    r->pending = 0;
    r->lastMs = nowMs > 0 ? nowMs : 1;
    return n;
}
