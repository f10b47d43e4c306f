// The bus daemon's own logger: console lines by level and the -v event file.
#pragma once

// Writes "Receive Signal %d" like errmsg, with plain writes only, for use
// inside a signal handler.
void vorx_logSignal(const char *file, const char *func, int line, int sig);
