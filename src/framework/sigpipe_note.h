// The line a process writes when it gets SIGPIPE and goes on.
#pragma once

// Writes "Signal 13(write to broken pipe) triggered.\n" to standard error,
// from a signal handler (async-signal-safe, errno kept). Once standard error
// itself is the broken pipe the line is left out: each failed write there
// raises another SIGPIPE, and writing the line for that one too would keep
// the process in its handler for good, at full CPU.
void zur_notePipeSignal(void);
