// The discovery table, its getters, the brand test and the DVR type setting.
#include <cstring>
#include <string>

#include "nvc_api.h"
#include "nvc_discovery.h"
#include "nvc_text.h"

// Discovered devices fill the slots from 0 upward in the order they are appended. devicecount is
// the slot the next append writes, devicenumber the limit the getters check;
// Client_Discovery_Init_Data and nvc_discovery_append set both together, and they must stay equal.
qzv_discovery_info Temp_discovery_info[MAX_DISCOVERY_COUNT];
int devicecount;
int devicenumber;

namespace {

const char *const kBrandPrefixes[] = {
    "Brevantis", "BREVANTIS", "QJB932", "QMO932", "QIR932M", "QMO932M", "QJB722", "QMO722", "QIR722M", "QMO722M",
};

std::string g_dvrType;
// Indexed like kWaitMs: first, continued, probe. Zero means no override, so the default applies.
int g_testWaitMs[3];
const int kWaitMs[3] = {DISCOVERY_FIRST_TIMEOUT * 1000, DISCOVERY_CONT_TIMEOUT * 1000, DISCOVERY_PROBE_TIMEOUT * 1000};

// The getters' bounds check: nullptr for an index outside the filled part of the table, which they
// turn into an empty text or 0.
const qzv_discovery_info *entry(int devnum)
{
    if (devnum < 0 || devnum >= devicenumber || devnum >= MAX_DISCOVERY_COUNT)
        return nullptr;
    return &Temp_discovery_info[devnum];
}

}  // namespace

void Client_Discovery_Init_Data(void)
{
    memset(Temp_discovery_info, 0, sizeof Temp_discovery_info);
    devicecount = 0;
    devicenumber = 0;
}

int Client_Discovery_Discovery_GetSearchResult(void)
{
    return devicenumber;
}

// Makes two functions, the second forwarding to the first. The text is not copied for the caller:
// IP and MacAddress point into the table, so a new discovery run changes them.
#define DISCOVERY_TEXT_GETTER(api, name, field)                \
    const char *Client_Discovery_Get_Device_##name(int devnum) \
    {                                                          \
        const qzv_discovery_info *e = entry(devnum);           \
        return e ? e->field : "";                              \
    }                                                          \
    const char *nvc_api_discovery_get_device_##api(int devnum) \
    {                                                          \
        return Client_Discovery_Get_Device_##name(devnum);     \
    }
// A bad index gives 0, the same as a stored 0, so callers should take the range from the search
// result count first.
#define DISCOVERY_INT_GETTER(api, name, field)         \
    int Client_Discovery_Get_Device_##name(int devnum) \
    {                                                  \
        const qzv_discovery_info *e = entry(devnum);   \
        return e ? e->field : 0;                       \
    }                                                  \
    int nvc_api_discovery_get_device_##api(int devnum) \
    {                                                  \
        return Client_Discovery_Get_Device_##name(devnum); \
    }

DISCOVERY_TEXT_GETTER(id, ID, ID)
DISCOVERY_INT_GETTER(videoTransmitter_enable, VideoTransmitter_Enable, VideoTransmitter)
DISCOVERY_INT_GETTER(videoStorage_enable, VideoStorage_Enable, VideoStorage)
DISCOVERY_INT_GETTER(videoencoder_enable, VideoEncoder_Enable, VideoEncoder)
DISCOVERY_INT_GETTER(audioencoder_enable, AudioEncoder_Enable, AudioEncoder)
DISCOVERY_TEXT_GETTER(hardwarename, HardwareName, HardwareName)
DISCOVERY_TEXT_GETTER(location, Location, Location)
DISCOVERY_TEXT_GETTER(modelname, ModelName, ModelName)
DISCOVERY_TEXT_GETTER(compnyname, CompnyName, CompnyName)
DISCOVERY_TEXT_GETTER(brand, Brand, Brand)
DISCOVERY_TEXT_GETTER(ip, IP, IP)
DISCOVERY_INT_GETTER(http, HTTP, HttpPort)
DISCOVERY_TEXT_GETTER(macaddress, MacAddress, MacAddress)
DISCOVERY_TEXT_GETTER(category, Category, Category)

int nvc_api_discovery_get_search_result(void)
{
    return Client_Discovery_Discovery_GetSearchResult();
}

// Case-sensitive prefix test: "QJB932-A" gives 1, "qjb932" gives 0, as does a null model.
int nvc_QZV_Brand(const char *model)
{
    if (!model)
        return 0;
    for (const char *prefix : kBrandPrefixes)
        if (strncmp(model, prefix, strlen(prefix)) == 0)
            return 1;
    return 0;
}

// Deletes len characters in place from the 1-based position pos: "abcdef" with pos 2 and len 3
// becomes "aef". A position outside the text or a negative len leaves it unchanged.
char *com_strdel(char *str, int pos, int len)
{
    if (!str || pos < 1 || len < 0)
        return str;
    size_t n = strlen(str);
    size_t start = (size_t)pos - 1;
    if (start >= n)
        return str;
    // The deletion reaches past the end, so the text is just cut: "abc" with pos 2 and len 5
    // becomes "a". This also keeps the unsigned length below from wrapping.
    if (n < start + (size_t)len) {
        str[start] = 0;
        return str;
    }
    // The + 1 moves the terminator along with the tail; the regions may overlap, hence memmove.
    memmove(str + start, str + start + len, n - start - len + 1);
    return str;
}

void nvc_discovery_set_dvr_type(const char *types)
{
    g_dvrType = types ? types : "";
}

// The pointer belongs to g_dvrType and holds only until the next nvc_discovery_set_dvr_type.
const char *nvc_discovery_dvr_type(void)
{
    return g_dvrType.c_str();
}

// Index of the first match among the first limit slots, or -1. The limit is the caller's and is
// not checked against devicenumber.
int nvc_discovery_find_ip(const char *ip, int limit)
{
    if (!ip)
        return -1;
    for (int i = 0; i < limit && i < MAX_DISCOVERY_COUNT; i++)
        if (strncmp(Temp_discovery_info[i].IP, ip, sizeof Temp_discovery_info[i].IP) == 0)
            return i;
    return -1;
}

// Copies the entry into the next free slot. A full table gives -1 and stays as it was; duplicates
// are not looked for here, which is what nvc_discovery_find_ip serves.
int nvc_discovery_append(const qzv_discovery_info *e)
{
    if (!e || devicecount < 0 || devicecount >= MAX_DISCOVERY_COUNT)
        return -1;
    Temp_discovery_info[devicecount] = *e;
    devicecount = devicenumber = devicecount + 1;
    return 0;
}

void nvc_discovery_set_test_waits_ms(int first_ms, int cont_ms, int probe_ms)
{
    g_testWaitMs[0] = first_ms > 0 ? first_ms : 0;
    g_testWaitMs[1] = cont_ms > 0 ? cont_ms : 0;
    g_testWaitMs[2] = probe_ms > 0 ? probe_ms : 0;
}

int nvc_discovery_wait_ms(int which)
{
    if (which < 0 || which > 2)
        return 0;
    return g_testWaitMs[which] > 0 ? g_testWaitMs[which] : kWaitMs[which];
}
