// The diagnostics module's tick, message handler, restarts, switch file and
// beeper.
#include "sys_vigil.h"

#include <fcntl.h>
#include <linux/input.h>
#include <linux/kd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "brevantis.h"
#include "common.h"
#include "jsmn_func.h"
#include "log.h"
#include "mod_common.h"

int alive_checking_module[MODULE_MAX_NUM];
// 0 means answered or not asked yet; otherwise the number of ticks the module has been waited for,
// this one included.
int wait_alive_response[MODULE_MAX_NUM];
// Zero holds restarts back; any other value, negative ones too, lets them run.
int alive_check_enable = 1;
int poll_sec;
int beep_playing_module[MODULE_MAX_NUM];
int beep_playing_count;

namespace {

const int kWatched[] = {MODULE_FS, MODULE_LVSV, MODULE_NVC, MODULE_FDPL};

DIAG_COMMAND_RUNNER g_run = modDiag_shellCommand;
DIAG_BUS_SENDER g_send = common_vorxSendMessage;
const DIAG_BEEP_DEVICE_T *g_beepDev = &modDiag_systemBeepDevice;

// The switch file: its last modification time taken, and when it was last looked at.
time_t g_switchMtime;
// -1 means not looked at yet, so the first tick reads the file without waiting for the interval.
int64_t g_switchCheckedMs = -1;

// The beeper.
int g_speakerOn;
// Opened by the first beep and then kept; -1 means not open.
int g_consoleFd = -1;
enum { BEEP_KIND_CONSOLE = 0, BEEP_KIND_INPUT = 1 };
int g_consoleKind = BEEP_KIND_CONSOLE;

const char *processName(int m)
{
    return (m >= 0 && m < MODULE_MAX_NUM) ? moduleNameList[m] : "";
}

// Appends the kill command's exit status to the start log, as the firmware's
// start scripts do, without a shell that would report its own status.
void appendStartLogStatus(int status)
{
    char text[32];
    int n = snprintf(text, sizeof(text), "%d ", status);
    int fd = open(zur_path(DIAG_START_LOG), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0)
        return;
    ssize_t w = write(fd, text, (size_t)n);
    (void)w;
    close(fd);
}

void printBanner(void)
{
    time_t now = zur_time();
    struct tm tm;
    memset(&tm, 0, sizeof(tm));
    localtime_r(&now, &tm);
    printf("*********** %04u-%02u-%02u %02u:%02u:%02u ************\n", (unsigned)(tm.tm_year + 1900),
           (unsigned)(tm.tm_mon + 1), (unsigned)tm.tm_mday, (unsigned)tm.tm_hour, (unsigned)tm.tm_min,
           (unsigned)tm.tm_sec);
}

// Index of the token after the one at i and everything inside it.
int skipToken(const jsmntok_t *t, int count, int i)
{
    if (i >= count)
        return count;
    int n = t[i].size;
    int type = t[i].type;
    i++;
    // An object's size counts its members, each a key and a value, hence two skips per round; an
    // array's size counts single elements. In {"a":[1,2],"b":3} the array is token 2, and skipping
    // it gives 5, the key "b".
    if (type == JSMN_OBJECT) {
        for (int k = 0; k < n && i < count; k++)
            i = skipToken(t, count, skipToken(t, count, i));
    } else if (type == JSMN_ARRAY) {
        for (int k = 0; k < n && i < count; k++)
            i = skipToken(t, count, i);
    }
    return i;
}

// The leading decimal number of a text (sign allowed), clamped to int.
int leadingNumber(const char *s)
{
    // A text that starts with no number gives 0.
    long v = strtol(s, NULL, 10);
    if (v > INT_MAX)
        return INT_MAX;
    if (v < INT_MIN)
        return INT_MIN;
    return (int)v;
}

}  // namespace

void modDiag_setCommandRunner(DIAG_COMMAND_RUNNER run)
{
    g_run = run ? run : modDiag_shellCommand;
}

void modDiag_setBusSender(DIAG_BUS_SENDER send)
{
    g_send = send ? send : common_vorxSendMessage;
}

void modDiag_setBeepDevice(const DIAG_BEEP_DEVICE_T *dev)
{
    // The descriptor belongs to the device that opened it, so it is closed through the old table
    // before g_beepDev changes.
    if (g_consoleFd >= 0)
        g_beepDev->close(g_consoleFd);
    g_consoleFd = -1;
    g_consoleKind = BEEP_KIND_CONSOLE;
    g_beepDev = dev ? dev : &modDiag_systemBeepDevice;
}

void modDiag_resetState(void)
{
    // Returns the watch, switch and beeper state to its starting values. The command runner, bus
    // sender and beep device set by the setters stay in place.
    memset(alive_checking_module, 0, sizeof(alive_checking_module));
    memset(wait_alive_response, 0, sizeof(wait_alive_response));
    alive_check_enable = 1;
    poll_sec = 0;
    memset(beep_playing_module, 0, sizeof(beep_playing_module));
    beep_playing_count = 0;
    g_switchMtime = 0;
    g_switchCheckedMs = -1;
    g_speakerOn = 0;
    if (g_consoleFd >= 0)
        g_beepDev->close(g_consoleFd);
    g_consoleFd = -1;
    g_consoleKind = BEEP_KIND_CONSOLE;
}

int modDiag_init(void)
{
    memset(alive_checking_module, 0, sizeof(alive_checking_module));
    memset(wait_alive_response, 0, sizeof(wait_alive_response));
    for (int m : kWatched)
        alive_checking_module[m] = 1;
    // The result is not passed on: a listener that cannot start prints its own error, and the
    // watch runs without it.
    log_serverStart();
    return 0;
}

int modDiag_startCommand(int m, char *out, size_t size)
{
    const char *name = processName(m);
    const char *prefix = strcmp(name, "fs") == 0 ? "cd qzv_vfs;" : "";
    int n = snprintf(out, size, "%s./%s &", prefix, name);
    // For "fs" the text is "cd qzv_vfs;./fs &". A text cut short by the buffer gives -1, so half a
    // command is not run.
    return (n < 0 || (size_t)n >= size) ? -1 : n;
}

void modDiag_restartModule(int m)
{
    const char *name = processName(m);
    if (!*name)
        return;  // no process name: nothing to kill or start
    char cmd[128];
    printf("[DIAG] Detect module %s no response ...\n", name);

    // SIGUSR1 goes first because a process killed by SIGKILL can run no handler any more.
    snprintf(cmd, sizeof(cmd), "killall -s SIGUSR1 %s", name);
    g_run(cmd);

    snprintf(cmd, sizeof(cmd), "killall -9 %s", name);
    printf("%s\n", cmd);
    int status = g_run(cmd);

    char start[128];
    if (modDiag_startCommand(m, start, sizeof(start)) < 0)
        return;
    printf("%s\n", start);
    appendStartLogStatus(status);
    // The trailing & makes the shell return without waiting for the module, so this result does
    // not tell whether the module stays up.
    if (g_run(start) != 0)
        printf("command [%s] fail!\n", start);
}

int modDiag_routineTask(void)
{
    // The tick number is taken once, so all the steps below see the same value; tick 0 prints a
    // banner too.
    int t = poll_sec;
    if (t == DIAG_POWER_ON_TICK) {
        g_send(MODULE_MAIN, DIAG_MAIN_POWER_ON, 0, NULL);
        printf("[DIAG] DVR Power On ... Start checking alive modules\n");
    }
    if (t > DIAG_POWER_ON_TICK) {
        // At most one restart per tick: the lowest overdue module ID.
        for (int m = 0; m < MODULE_MAX_NUM; m++) {
            // With a timeout of 3, a silent module's counter ends successive ticks at 1, 2, 3 and
            // 4, and the fifth tick restarts it. Other overdue modules keep counting and get their
            // turn on later ticks. Counters also grow while the switch is off, so turning it on
            // can restart a silent module at the next tick.
            if (alive_checking_module[m] && wait_alive_response[m] > DIAG_ALIVE_TIMEOUT && alive_check_enable) {
                modDiag_restartModule(m);
                wait_alive_response[m] = 0;
                break;
            }
        }
        for (int m = 0; m < MODULE_MAX_NUM; m++) {
            if (!alive_checking_module[m])
                continue;
            // Runs after the restart pass, so a module restarted in this tick goes from 0 to 1 and
            // gets a full new waiting time.
            if (wait_alive_response[m] == 0) {
                wait_alive_response[m] = 1;
                infomsg("[DIAG] Check module %s\n", processName(m));
            } else {
                wait_alive_response[m]++;
            }
        }
        g_send(MODULE_MAIN, DIAG_MAIN_ALIVE_QUERY, 0, NULL);
    }
    if (t % DIAG_BANNER_TICKS == 0)
        printBanner();
    poll_sec++;

    // Comes after the restart pass, so a changed switch takes effect from the next tick.
    aliveTimeoutFlagCheck();
    log_routineTask();
    play_beep_handler();
    return 0;
}

int modDiag_messageHandler(SIMPLE_BUS_MESSAGE_T msg, void *data)
{
    int len = msg.dataLen;
    switch (msg.msgID) {
    case MAIN_DIAG_REMAIN_ALIVE: {
        // Shorter than the module ID it must carry: nothing to read.
        if (len < 4 || !data)
            break;
        int32_t id;
        memcpy(&id, data, sizeof(id));
        dbgmsg("Module %d remain alive!!!\n", (int)id);
        // The ID comes from the message, so its range is checked before it is used as an index.
        if (id >= 0 && id < MODULE_MAX_NUM && alive_checking_module[id])
            wait_alive_response[id] = 0;
        break;
    }
    case MAIN_DIAG_PLAY_BEEP: {
        char text[DIAG_BEEP_TEXT_MAX + 1];
        // Longer texts are cut to DIAG_BEEP_TEXT_MAX; the array's extra byte holds the NUL. A
        // negative length or missing data becomes an empty text, which parse_play_beep rejects.
        int n = len < 0 ? 0 : (len > DIAG_BEEP_TEXT_MAX ? DIAG_BEEP_TEXT_MAX : len);
        if (n > 0 && data)
            memcpy(text, data, (size_t)n);
        else
            n = 0;
        text[n] = '\0';
        printf("MAIN_DIAG_PLAY_BEEP .. %s\n", text);
        parse_play_beep(text, n);
        break;
    }
    case MAIN_DIAG_FW_UPGRADE:
        printf("[DIAG] Stop checking alive modules\n");
        // Ends counting and restarts until modDiag_init marks the watched modules again; the alive
        // query still goes out on each tick.
        memset(alive_checking_module, 0, sizeof(alive_checking_module));
        break;
    default:
        break;
    }
    return 0;
}

void aliveTimeoutFlagCheck(void)
{
    int64_t now = zur_mono_ms();
    // The monotonic clock keeps the interval right when the wall clock is set.
    if (g_switchCheckedMs >= 0 && now - g_switchCheckedMs < DIAG_SWITCH_CHECK_MS)
        return;
    g_switchCheckedMs = now;
    const char *path = zur_path(ZUR_ALIVE_TIMEOUT_SWITCH);
    char buf[128];
    // A negative result leaves the switch as it was.
    if (common_readChangedFile(path, &g_switchMtime, buf, sizeof(buf)) < 0)
        return;
    char *end = NULL;
    long v = strtol(buf, &end, 10);
    // "0" turns restarts off and "1" turns them on. A text without a number becomes -1, which
    // counts as on, and values of 2 or more are ignored.
    int value = end == buf ? -1 : (v > INT_MAX ? INT_MAX : (v < INT_MIN ? INT_MIN : (int)v));
    if (value < 2) {
        alive_check_enable = value;
        printf("set alive time out check to %d\n", alive_check_enable);
    }
}

int parse_play_beep(const char *text, int len)
{
    if (!text || len <= 0)
        return -1;
    jsmn_parser p;
    jsmntok_t tok[DIAG_BEEP_MAX_TOKENS];
    jsmn_init(&p);
    // jsmn gives a negative count for broken or incomplete text and when the tokens do not fit, so
    // those cases return -1 here with the beep state untouched.
    int count = jsmn_parse(&p, text, (size_t)len, tok, DIAG_BEEP_MAX_TOKENS);
    if (count < 1 || tok[0].type != JSMN_OBJECT)
        return -1;
    int moduleID = -1, enable = 0;
    int members = tok[0].size;
    int i = 1;
    // For {"moduleID":4,"enable":true} there are five tokens and two members, and i goes 1, 3, 5.
    // Unknown members are skipped whole, nested values included.
    for (int k = 0; k < members; k++) {
        // A member is a string key with exactly one value after it.
        int v = i + 1;
        if (v >= count || tok[i].type != JSMN_STRING || tok[i].size != 1)
            return -1;
        char key[64], value[64];
        jsmn_get_token(text, &tok[i], key, (int)sizeof(key));
        jsmn_get_token(text, &tok[v], value, (int)sizeof(value));
        // Keys are compared by prefix, so a longer key that begins with "moduleID" matches as
        // well.
        if (strncmp(key, "moduleID", 8) == 0)
            moduleID = leadingNumber(value);
        else if (strncmp(key, "enable", 6) == 0)
            enable = (strncmp(value, "true", 4) == 0 || strncmp(value, "yes", 3) == 0) ? 1 : 0;
        i = skipToken(tok, count, v);
    }
    printf("moduleID = %d, enable = %d\n", moduleID, enable);
    // A missing or out-of-range ID changes nothing but still returns 0; a missing "enable" stops
    // that module's beep.
    if (moduleID < 0 || moduleID >= MODULE_MAX_NUM)
        return 0;
    beep_playing_module[moduleID] = enable;
    // Counted afresh rather than stepped up or down, so a repeated request for the same module
    // does not count twice.
    beep_playing_count = 0;
    for (int m = 0; m < MODULE_MAX_NUM; m++)
        if (beep_playing_module[m])
            beep_playing_count++;
    return 0;
}

void play_beep_handler(void)
{
    // One step per tick: the tone sounds for one tick and is silent for the next. The off branch
    // comes first, so a sounding tone is ended even when the last request has been withdrawn.
    if (g_speakerOn) {
        do_beep(0);
        g_speakerOn = 0;
    } else if (beep_playing_count > 0) {
        do_beep(DIAG_BEEP_FREQUENCY);
        g_speakerOn = 1;
    }
}

int do_beep(int frequency)
{
    printf("Play beep %d Hz\n", frequency);
    if (g_consoleFd < 0) {
        // With neither device available g_consoleFd stays -1, and the next call tries both again.
        int fd = g_beepDev->open(zur_path(ZUR_CONSOLE_TTY));
        if (fd < 0)
            fd = g_beepDev->open(zur_path(ZUR_CONSOLE_VC));
        if (fd < 0)
            return -1;
        // An input device answers the sound-bits query; a console does not.
        unsigned char bits[1];
        // The query asks for zero bytes, since only its success or failure matters.
        g_consoleKind = g_beepDev->ioctl(fd, EVIOCGSND(0), (unsigned long)bits) < 0 ? BEEP_KIND_CONSOLE
                                                                                   : BEEP_KIND_INPUT;
        g_consoleFd = fd;
    }
    // KIOCSOUND takes a timer divisor, not hertz, so a higher frequency gives a smaller number. 0
    // silences the speaker, and the test also prevents a division by zero.
    if (g_consoleKind == BEEP_KIND_CONSOLE)
        return g_beepDev->ioctl(g_consoleFd, KIOCSOUND, frequency > 0 ? (unsigned long)(DIAG_PIT_CLOCK / frequency) : 0);
    // The kernel reads its own struct input_event, whatever the recorder's width.
    struct input_event ev;
    memset(&ev, 0, sizeof(ev));
    ev.type = EV_SND;
    ev.code = SND_TONE;
    // An input device takes the tone in hertz, and 0 stops it.
    ev.value = frequency;
    // Returns the byte count of the write, unlike the console branch, which returns the ioctl
    // result; negative means failure in both.
    return (int)g_beepDev->write(g_consoleFd, &ev, sizeof(ev));
}
