// Command-line options of every module ("d:s") and the period rules of the
// main tick and the task timers.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "mod_common.h"

namespace {

void printUsage(const char *prog)
{
    printf("Usage: %s [-ds]\n", prog ? prog : "");
    printf("-d <debugLevel>: set debug level.\n");
    printf("\t 0 disables debug messages,\n");
    printf("\t 1 only prints error messages,\n");
    printf("\t 2 prints error and warning messages,\n");
    printf("\t 3 prints info, warning and error messages.\n");
    printf("\t 4 prints all debug messages.\n");
    printf("\t Default value = 1.\n");
    printf("-s: disable signal handler.  If you need get backtraces for gdb debugging, use this option.\n");
}

}  // namespace

int mod_parseOptions(int argc, char **argv)
{
    optind = 0;  // full rescan, so the parser can run more than once in a process
    int c;
    while ((c = getopt(argc, argv, "d:s")) != -1) {
        switch (c) {
        case 'd': {
            int level = atoi(optarg);
            gModConf.debugMode = (level < 0 || level > 4) ? 1 : level;
            break;
        }
        case 's':
            gModConf.noSigHandler = 1;
            break;
        default:
            printUsage(argc > 0 ? argv[0] : NULL);
            return -1;
        }
    }
    return 0;
}

int mod_taskPeriodMs(int sec, int usec)
{
    if (!(sec > 0 || (sec == 0 && usec > 0)))
        return -1;
    long long ms = (long long)sec * 1000 + usec / 1000;
    if (ms <= 0)
        return 1;
    return ms > 0x7fffffff ? 0x7fffffff : (int)ms;
}

int mod_mainPeriodMs(int sec, int usec)
{
    long long ms = (long long)sec * 1000 + usec / 1000;
    if (ms < 500)
        return 500;
    return ms > 0x7fffffff ? 0x7fffffff : (int)ms;
}
