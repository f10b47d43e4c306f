// The call helper of the ONVIF wrappers (onvif_call.h) and the fault text.
#include "onvif_call.h"

#include <openssl/evp.h>
#include <openssl/rand.h>
#include <openssl/ssl.h>
#include <strings.h>
#include <sys/socket.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>
#include <string>

#include "cred_mask.h"
#include "nvc_onvif.h"
#include "soapH.h"
#include "wsseapi.h"

namespace {

// WS-Security UsernameToken Profile 1.0: a 20-byte nonce.
const int kNonceBytes = 20;

std::once_flag g_initOnce;
std::atomic<int> g_testTimeoutMs{0};
std::atomic<void (*)(struct soap *)> g_contextHook{nullptr};
// The calling thread's cap on its call contexts' time-outs (seconds, 0 none).
thread_local int t_timeoutCapSec = 0;

// The TLS client context of every https request: peer certificate checked
// against the system's CA store plus the file named by ZUR_ONVIF_CA_FILE
// (read once); the host name is checked by the runtime on each connection.
// One context for the process: loading the CA store costs tens of
// milliseconds of CPU, which a context per call would pay on every request.
SSL_CTX *sharedTlsContext(void)
{
    static SSL_CTX *shared = [] {
        SSL_CTX *ctx = SSL_CTX_new(TLS_client_method());
        if (!ctx)
            return (SSL_CTX *)NULL;
        SSL_CTX_set_verify(ctx, SSL_VERIFY_PEER, NULL);
        int ok = SSL_CTX_set_default_verify_paths(ctx) == 1;
        const char *file = getenv("ZUR_ONVIF_CA_FILE");
        if (file && *file && SSL_CTX_load_verify_locations(ctx, file, NULL) != 1)
            ok = 0;
        if (!ok) {
            SSL_CTX_free(ctx);
            return (SSL_CTX *)NULL;
        }
        return ctx;
    }();
    return shared;
}

// SHA-1(nonce bytes, Created text, password): the PasswordDigest before Base64.
int passwordDigest(const unsigned char *nonce, int nonceLen, const char *created, const char *password,
                   unsigned char out[20])
{
    EVP_MD_CTX *md = EVP_MD_CTX_new();
    unsigned int len = 0;
    int ok = md && EVP_DigestInit_ex(md, EVP_sha1(), NULL) == 1 && EVP_DigestUpdate(md, nonce, nonceLen) == 1 &&
             EVP_DigestUpdate(md, created, strlen(created)) == 1 &&
             EVP_DigestUpdate(md, password, strlen(password)) == 1 && EVP_DigestFinal_ex(md, out, &len) == 1 &&
             len == 20;
    EVP_MD_CTX_free(md);
    return ok ? 0 : -1;
}

// A fresh UsernameToken (password digest, no Id) in the context's
// WS-Security header, in place of any earlier one. The nonce comes from
// OpenSSL's generator alone (gSOAP's own helper puts four bytes of the
// clock first), Created is the current UTC time.
int addUsernameToken(struct soap *soap, const CAMERA_INFO *cam)
{
    char user[sizeof cam->username + 1];
    char pass[sizeof cam->password + 1];
    nvc_field_text(user, sizeof user, cam->username, sizeof cam->username);
    nvc_field_text(pass, sizeof pass, cam->password, sizeof cam->password);

    unsigned char nonce[kNonceBytes];
    char created[32];
    time_t now = time(NULL);
    struct tm tm;
    unsigned char digest[20];
    int rc = -1;
    if (RAND_bytes(nonce, sizeof nonce) == 1 && gmtime_r(&now, &tm) &&
        strftime(created, sizeof created, "%Y-%m-%dT%H:%M:%SZ", &tm) > 0 &&
        passwordDigest(nonce, sizeof nonce, created, pass, digest) == 0)
        rc = 0;
    memset(pass, 0, sizeof pass);
    if (rc != 0)
        return soap_set_sender_error(soap, "no random nonce or digest for the UsernameToken", NULL, SOAP_SSL_ERROR);

    _wsse__Security *security = soap_wsse_add_Security(soap);
    _wsse__UsernameToken *token = (_wsse__UsernameToken *)soap_malloc(soap, sizeof(_wsse__UsernameToken));
    _wsse__Password *password = (_wsse__Password *)soap_malloc(soap, sizeof(_wsse__Password));
    wsse__EncodedString *nonceText = (wsse__EncodedString *)soap_malloc(soap, sizeof(wsse__EncodedString));
    if (!security || !token || !password || !nonceText)
        return soap->error = SOAP_EOM;
    soap_default__wsse__UsernameToken(soap, token);
    soap_default__wsse__Password(soap, password);
    soap_default_wsse__EncodedString(soap, nonceText);
    password->Type = (char *)wsse_PasswordDigestURI;
    password->__item = soap_s2base64(soap, digest, NULL, sizeof digest);
    nonceText->EncodingType = (char *)wsse_Base64BinaryURI;
    nonceText->__item = soap_s2base64(soap, nonce, NULL, sizeof nonce);
    token->Username = soap_strdup(soap, user);
    token->Password = password;
    token->Nonce = nonceText;
    token->wsu__Created = soap_strdup(soap, created);
    security->UsernameToken = token;
    return SOAP_OK;
}

}  // namespace

void nvc_onvif_global_init(void)
{
    std::call_once(g_initOnce, [] { soap_ssl_init(); });
}

void nvc_onvif_set_test_timeout_ms(int ms)
{
    g_testTimeoutMs.store(ms > 0 ? ms : 0);
}

void nvc_onvif_set_test_context_hook(void (*hook)(struct soap *soap))
{
    g_contextHook.store(hook);
}

NvcOnvifCall::NvcOnvifCall(int timeoutSec) : soap(NULL), endpoint_(""), tls_(false)
{
    fault_[0] = 0;
    nvc_onvif_global_init();
    // UTF-8 texts pass through unchanged; no keep-alive: one TCP connection
    // per request, closed when the exchange ends.
    soap = soap_new1(SOAP_C_UTFSTRING);
    if (!soap)
        return;
    soap_set_namespaces(soap, namespaces);
    soap->socket_flags = MSG_NOSIGNAL;
    int ms = g_testTimeoutMs.load();
    if (t_timeoutCapSec > 0 && timeoutSec > t_timeoutCapSec)
        timeoutSec = t_timeoutCapSec;
    int t = ms > 0 ? ms mSec : timeoutSec;
    SET_SOAP_SOCKET_TIMEOUT(soap, t);
    soap->transfer_timeout = t * ONVIF_TRANSFER_TIMEOUTS;
    soap->recv_maxlength = ONVIF_MAX_REPLY_BYTES;
    if (void (*hook)(struct soap *) = g_contextHook.load())
        hook(soap);
}

NvcOnvifTimeoutCap::NvcOnvifTimeoutCap(int maxSec) : previous_(t_timeoutCapSec)
{
    if (maxSec > 0 && (t_timeoutCapSec == 0 || maxSec < t_timeoutCapSec))
        t_timeoutCapSec = maxSec;
}

NvcOnvifTimeoutCap::~NvcOnvifTimeoutCap()
{
    t_timeoutCapSec = previous_;
}

NvcOnvifCall::~NvcOnvifCall()
{
    if (soap) {
        soap_destroy(soap);
        soap_end(soap);
        soap_free(soap);
    }
}

int NvcOnvifCall::prepare(const CAMERA_INFO *cam, const char *endpoint)
{
    if (!soap)
        return -1;
    size_t n = endpoint ? strnlen(endpoint, ONVIF_SERVICE_PATH_SIZE) : 0;
    bool https = n > 8 && strncasecmp(endpoint, "https://", 8) == 0;
    bool http = n > 7 && strncasecmp(endpoint, "http://", 7) == 0;
    // An empty or foreign address would make the runtime guess a host.
    if (!cam || n >= ONVIF_SERVICE_PATH_SIZE || !(http || https)) {
        soap_set_sender_error(soap, "invalid service address", NULL, SOAP_TCP_ERROR);
        return -1;
    }
    endpoint_ = soap_strdup(soap, endpoint);
    if (https && !tls_) {
        // Certificate and host name are checked against the trust store;
        // the runtime takes a context it is given and releases its reference.
        SSL_CTX *ctx = sharedTlsContext();
        if (!ctx) {
            soap_set_sender_error(soap, "TLS trust store not usable (system CA store, ZUR_ONVIF_CA_FILE)", NULL,
                                  SOAP_SSL_ERROR);
            return -1;
        }
        SSL_CTX_up_ref(ctx);
        soap->ctx = ctx;
        soap->ssl_flags = SOAP_SSL_DEFAULT | SOAP_SSL_CLIENT;
        tls_ = true;
    }
    return addUsernameToken(soap, cam) == SOAP_OK ? 0 : -1;
}

const char *NvcOnvifCall::fault()
{
    if (zur_mask_credentials(soap_dbgmsg(soap), fault_, sizeof fault_) < 0 && !fault_[0])
        snprintf(fault_, sizeof fault_, "%s", "[fault text not shown]");
    return fault_;
}

const char *NvcOnvifCall::fault(const char *secret, size_t width)
{
    fault();
    size_t n = secret ? strnlen(secret, width) : 0;
    if (!n)
        return fault_;
    std::string shown(fault_);
    std::string hidden(secret, n);
    bool cut = shown.size() >= sizeof fault_ - 1;
    for (size_t at = shown.find(hidden); at != std::string::npos; at = shown.find(hidden, at + strlen(ZUR_MASK)))
        shown.replace(at, n, ZUR_MASK);
    // A fault text cut inside a copy ends with the secret's first characters.
    for (size_t k = n - 1; cut && k > 0; k--)
        if (shown.size() >= k && shown.compare(shown.size() - k, k, hidden, 0, k) == 0) {
            shown.replace(shown.size() - k, k, ZUR_MASK);
            break;
        }
    snprintf(fault_, sizeof fault_, "%s", shown.c_str());
    return fault_;
}

char *NvcOnvifCall::text(const char *field, size_t width)
{
    if (!soap)
        return NULL;
    size_t n = strnlen(field, width);
    char *t = (char *)soap_malloc(soap, n + 1);
    if (t) {
        memcpy(t, field, n);
        t[n] = 0;
    }
    return t;
}

const char *soap_dbgmsg(struct soap *soap)
{
    static thread_local char text[512];
    if (soap_check_state(soap)) {
        snprintf(text, sizeof text, "%s", "Error: soap struct state not initialized");
        return text;
    }
    if (!soap->error) {
        text[0] = 0;
        return text;
    }
    const char **code = soap_faultcode(soap);
    if (!code || !*code || !**code) {
        soap_set_fault(soap);
        code = soap_faultcode(soap);
    }
    const char *sub = soap->version == 2 ? soap_fault_subcode(soap) : NULL;
    const char *reason = soap_fault_string(soap);
    const char *detail = soap_fault_detail(soap);
    snprintf(text, sizeof text, "%s%d fault: %s [%s]\n\"%s\"\nDetail: %s\n", soap->version ? "SOAP 1." : "Error ",
             soap->version ? (int)soap->version : soap->error, code && *code ? *code : "", sub ? sub : "no subcode",
             reason ? reason : "[no reason]", detail ? detail : "[no detail]");
    return text;
}
