// The web server's addon: fdTransfer(sock, text, fd) hands the open socket
// `fd` and the text to a module over the connected Unix socket `sock`.

#include <math.h>
#include <stdint.h>
#include <stdlib.h>

#include <node_api.h>

#include "sock_fd_write.h"

// A Node-API call that fails without raising anything still must not return
// quietly to the script: raise a plain Error carrying Node's reason.
static void sockferry_raisePending(napi_env env)
{
    bool pending = false;
    if (napi_is_exception_pending(env, &pending) == napi_ok && pending) {
        return;
    }
    const napi_extended_error_info *info = NULL;
    const char *reason = "Node-API call failed";
    if (napi_get_last_error_info(env, &info) == napi_ok && info && info->error_message) {
        reason = info->error_message;
    }
    napi_throw_error(env, NULL, reason);
}

// True for a number holding a 32-bit integer value, as the script's callers
// pass descriptors; strings, fractions and out-of-range numbers are refused.
static bool sockferry_isInt32(napi_env env, napi_value value, int32_t *out)
{
    napi_valuetype type;
    if (napi_typeof(env, value, &type) != napi_ok || type != napi_number) {
        return false;
    }
    double d;
    if (napi_get_value_double(env, value, &d) != napi_ok) {
        return false;
    }
    if (!(d >= INT32_MIN && d <= INT32_MAX) || d != floor(d)) {
        return false;
    }
    *out = (int32_t)d;
    return true;
}

static napi_value fdTransfer(napi_env env, napi_callback_info info)
{
    size_t argc = 3;
    napi_value argv[3];
    if (napi_get_cb_info(env, info, &argc, argv, NULL, NULL) != napi_ok) {
        sockferry_raisePending(env);
        return NULL;
    }
    if (argc != 3) {
        napi_throw_type_error(env, NULL, "Wrong number of arguments");
        return NULL;
    }
    int32_t sock;
    int32_t fd;
    if (!sockferry_isInt32(env, argv[0], &sock) || !sockferry_isInt32(env, argv[2], &fd)) {
        napi_throw_type_error(env, NULL, "Wrong arguments");
        return NULL;
    }

    // Any value goes as its string form (a number as its digits); a value
    // whose conversion throws leaves that exception to the script.
    napi_value text;
    size_t length = 0;
    if (napi_coerce_to_string(env, argv[1], &text) != napi_ok ||
        napi_get_value_string_utf8(env, text, NULL, 0, &length) != napi_ok) {
        sockferry_raisePending(env);
        return NULL;
    }
    // Owned here and freed before returning. Room for Node's terminating NUL,
    // which is not sent.
    char *buf = (char *)malloc(length + 4);
    long sent = -1;
    if (buf) {
        size_t copied = 0;
        if (napi_get_value_string_utf8(env, text, buf, length + 4, &copied) != napi_ok) {
            free(buf);
            sockferry_raisePending(env);
            return NULL;
        }
        sent = sock_fd_write(sock, buf, copied, fd);
        free(buf);
    }

    napi_value result;
    if (napi_create_int32(env, (int32_t)sent, &result) != napi_ok) {
        sockferry_raisePending(env);
        return NULL;
    }
    return result;
}

static napi_value Init(napi_env env, napi_value exports)
{
    napi_value fn;
    if (napi_create_function(env, "fdTransfer", NAPI_AUTO_LENGTH, fdTransfer, NULL, &fn) != napi_ok ||
        napi_set_named_property(env, exports, "fdTransfer", fn) != napi_ok) {
        sockferry_raisePending(env);
        return NULL;
    }
    return exports;
}

NAPI_MODULE(sockferry, Init)
