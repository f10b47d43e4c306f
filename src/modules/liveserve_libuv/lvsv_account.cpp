// The account table used by Digest authentication, and the account list text.
#include <cstdio>
#include <cstring>

#include "brevantis.h"
#include "jsmn_func.h"
#include "lvsv_media.h"

// Keeps a fixed table of accounts, answers password lookups against it and applies JSON account
// lists to it. A row counts only while its enable field is set, and lookup, replacement and
// removal find it by name through the same scan. A list is applied entry by entry as an update, so
// accounts it does not name stay as they were; emptying the table is a separate call.
RTSP_USER accounts[MAX_ACCOUNT];

// The open-access notice is logged once per stretch without accounts.
static bool gOpenAccessLogged = false;

// Disabled rows are skipped, so a leftover name never matches. Returns the row index, or -1.
static int findAccount(const char *name)
{
    for (int i = 0; i < MAX_ACCOUNT; i++) {
        if (accounts[i].enable && strncmp(accounts[i].username, name, RTSP_USER_NAME_LEN) == 0)
            return i;
    }
    return -1;
}

void cleanAccount(void)
{
    memset(accounts, 0, sizeof(accounts));
}

void addAccount(const RTSP_USER *user)
{
    if (!user)
        return;
    RTSP_USER copy = *user;
    // Terminating the copy cuts an overlong name to RTSP_USER_NAME_LEN - 1 characters before the
    // search, so the name looked up is the name stored.
    copy.username[RTSP_USER_NAME_LEN - 1] = '\0';
    copy.password[RTSP_USER_PASS_LEN - 1] = '\0';
    int i = findAccount(copy.username);
    if (i < 0) {
        // A known name reuses its own row, so adding it twice replaces the password. New names
        // take the highest free row, filling the table downwards from MAX_ACCOUNT - 1.
        for (int j = MAX_ACCOUNT - 1; j >= 0; j--) {
            if (!accounts[j].enable) {
                i = j;
                break;
            }
        }
    }
    if (i < 0)
        return;  // table full: dropped
    accounts[i] = copy;
}

void removeAccount(const RTSP_USER *user)
{
    if (!user)
        return;
    char name[RTSP_USER_NAME_LEN];
    memcpy(name, user->username, sizeof(name));
    name[sizeof(name) - 1] = '\0';
    int i = findAccount(name);
    if (i >= 0)
        memset(&accounts[i], 0, sizeof(accounts[i]));
}

// With a name: 0 when the account exists, 1 when its password is empty and the caller asked for
// it, -1 when unknown. Without a name: 1 when at least one account is enabled, 0 when none is. The
// password buffer must hold RTSP_USER_PASS_LEN bytes.
int getipcamAuthFunc(const char *username, char *password)
{
    dbgmsg("username : %s\n", username ? username : "");
    if (username && username[0]) {
        int i = findAccount(username);
        if (i < 0) {
            dbgmsg("RTSP get authentication error...\n");
            return -1;
        }
        if (password) {
            if (accounts[i].password[0] == '\0')
                return 1;
            snprintf(password, RTSP_USER_PASS_LEN, "%.63s", accounts[i].password);
        }
        return 0;
    }
    int inUse = 0;
    for (const RTSP_USER &a : accounts) {
        if (a.enable) {
            inUse = 1;
            break;
        }
    }
    dbgmsg("rtspAuth.anonymousLogin : %d\n", inUse ? 0 : 1);
    if (!inUse && !gOpenAccessLogged) {
        errmsg("No RTSP account is set: viewers are served without authentication\n");
        gOpenAccessLogged = true;
    } else if (inUse) {
        gOpenAccessLogged = false;
    }
    return inUse;
}

void lvsvApplyAccountList(const char *json, int len)
{
    // Each token takes at least two characters of the text, so this is enough
    // for any payload the bus can carry.
    static jsmntok_t tokens[LVSV_ACCOUNT_LIST_MAX_LEN / 2 + 2];
    if (!json || len <= 0 || len > LVSV_ACCOUNT_LIST_MAX_LEN) {
        errmsg("account list of %d bytes ignored\n", len);
        return;
    }
    jsmn_parser parser;
    jsmn_init(&parser);
    int count = jsmn_parse(&parser, json, (size_t)len, tokens, (unsigned)ZUR_ARRAY_SIZE(tokens));
    // An empty array ends here too, so "[]" does not clear the table.
    if (count < 1 || tokens[0].type != JSMN_ARRAY || tokens[0].size < 1) {
        errmsg("account list is not a JSON array of accounts (%d)\n", count);
        return;
    }
    int elements = tokens[0].size;
    int i = 1;
    for (int e = 0; e < elements && i < count; e++) {
        if (tokens[i].type != JSMN_OBJECT)
            return;
        int pairs = tokens[i].size;
        i++;
        RTSP_USER user;
        // Zeroing makes a missing "enable" mean disabled: an entry with only a username removes
        // that account.
        memset(&user, 0, sizeof(user));
        for (int k = 0; k < pairs && i < count; k++) {
            const jsmntok_t *key = &tokens[i];
            if (key->type != JSMN_STRING)
                return;
            int v = i + 1;
            if (v >= count)
                return;
            const jsmntok_t *value = &tokens[v];
            if (jsmn_token_starts_with(json, key, "username"))
                jsmn_get_token(json, value, user.username, (int)sizeof(user.username));
            else if (jsmn_token_starts_with(json, key, "password"))
                jsmn_get_token(json, value, user.password, (int)sizeof(user.password));
            else if (jsmn_token_starts_with(json, key, "enable"))
                user.enable = jsmn_token_starts_with(json, value, "true") ? 1 : 0;
            // Steps over the whole value, nested or not, to the next key.
            i = jsmn_skip_token(tokens, count, v);
        }
        if (user.username[0] == '\0')
            continue;
        // An enabled entry without a password changes nothing.
        if (user.enable && user.password[0]) {
            printf("addAccount %s\n", user.username);
            addAccount(&user);
        } else if (!user.enable) {
            printf("removeAccount %s\n", user.username);
            removeAccount(&user);
        }
    }
}
