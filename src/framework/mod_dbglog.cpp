// The modules' logging target behind errmsg/warnmsg/infomsg/dbgmsg, for both
// builds. Alone in its file: the bus daemon and the tests bring their own
// definition and must never pull this one in.
#include <errno.h>

#include <cstdarg>
#include <cstdio>

#include "mod_common.h"

int __sendDbgLog(int level, const char *file, const char *func, int line, const char *fmt, ...)
{
    int savedErrno = errno;  // for %m in the text
    if (!mod_logLevelPasses(__atomic_load_n(&gModConf.debugMode, __ATOMIC_RELAXED), level))
        return 0;
    LOGS_T rec;
    va_list ap;
    va_start(ap, fmt);
    errno = savedErrno;
    int n = vsnprintf(rec.data, LOGS_MAX_TEXT_LEN + 1, fmt, ap);
    va_end(ap);
    if (n < 0)
        n = 0;
    if (n > LOGS_MAX_TEXT_LEN)
        n = LOGS_MAX_TEXT_LEN;
    int64_t now = zur_wall_us();
    // The text is formatted in place, so the builder leaves it where it is.
    int len = mod_buildLogRecord(&rec, level, file, func, line, gModConf.moduleID, now, rec.data, n);
    mod_sendLogRecord(&rec, len);
    printf("[MOD%02dL%d][%ld.%03ld][%s:%d]%s:%.*s", (int)gModConf.moduleID, level, (long)(now / 1000000),
           (long)(now % 1000000 / 1000), mod_baseName(file), line, func ? func : "", n, rec.data);
#ifdef ZUR_MODCOMMON_THREAD
    // Several threads log; each line reaches the console whole and at once.
    fflush(stdout);
#endif
    errno = savedErrno;
    return n;
}
