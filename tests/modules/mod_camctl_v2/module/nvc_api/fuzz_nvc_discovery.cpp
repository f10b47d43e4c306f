// libFuzzer target: what discovery reads from the network. The first byte
// picks the reader, the rest is its input:
//   0  a reply to the maker's camera request (binary or XML form)
//   1  a reply to the OSTRA request
//   2  a DVR's whole HTTP reply to the brief request, then its XML body
//   3  a ProbeMatch: XAddrs, Scopes, Types and address, one a line
// Every text the entry gets keeps its NUL inside its field, no XML
// document stays open, and the table never grows by more than it took.
// The corpus (corpus/fuzz_nvc_discovery) comes from make_discovery_seeds.py.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "ixml_func.h"
#include "nvc_discovery.h"
#include "soapH.h"

namespace {

template <size_t N>
void terminated(const char (&field)[N])
{
    if (!memchr(field, 0, N))
        abort();
}

void checkEntry(const qzv_discovery_info &e)
{
    terminated(e.ID);
    terminated(e.HardwareName);
    terminated(e.Location);
    terminated(e.ModelName);
    terminated(e.CompnyName);
    terminated(e.Brand);
    terminated(e.IP);
    terminated(e.MacAddress);
    terminated(e.Category);
}

std::vector<std::string> lines(const uint8_t *data, size_t size, size_t n)
{
    std::vector<std::string> out(n);
    size_t k = 0;
    for (size_t i = 0; i < size && k < n; i++) {
        if (data[i] == '\n')
            k++;
        else if (k < n)
            out[k] += (char)data[i];
    }
    for (auto &s : out)
        s = s.c_str();  // up to an embedded NUL, as the bindings deliver texts
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    int kind = data[0] % 4;
    const uint8_t *in = data + 1;
    size_t n = size - 1;
    qzv_discovery_info e;
    memset(&e, 0, sizeof e);
    if (kind == 0 || kind == 1) {
        Process_Brevantis_series_Packet(in, (int)n, &e, kind + 1);
        checkEntry(e);
    } else if (kind == 2) {
        char buffer[MAX_PACKET_SIZE];
        size_t k = n < sizeof buffer - 1 ? n : sizeof buffer - 1;
        memcpy(buffer, in, k);
        buffer[k] = 0;
        int body = nvc_dvr_brief_body(buffer, (int)k);
        if (body < 0 || (size_t)body > k)
            abort();
        if (body >= 1)
            parse_calvor_xml_packet(buffer, body, &e);
        checkEntry(e);
    } else {
        std::vector<std::string> f = lines(in, n, 4);
        wsdd__ProbeMatchType pm;
        wsdd__ScopesType scopes;
        scopes.__item = (char *)f[1].c_str();
        pm.Scopes = &scopes;
        pm.XAddrs = (char *)f[0].c_str();
        pm.Types = (char *)f[2].c_str();
        pm.wsa__EndpointReference.Address = (char *)f[3].c_str();
        Client_Discovery_Init_Data();
        nvc_discovery_set_dvr_type("\"http://www.calvor.example/dvr\":DVR");
        Client_Discovery_ProcessInfo(&pm);
        Client_Discovery_ProcessInfo(&pm);  // the same device again
        if (devicecount > 2 || devicecount != devicenumber)
            abort();
        // An address is entered once; only an empty one repeats.
        if (devicecount == 2 && Temp_discovery_info[0].IP[0])
            abort();
        for (int i = 0; i < MAX_DISCOVERY_COUNT && i <= devicecount; i++)
            checkEntry(Temp_discovery_info[i]);
    }
    if (xml_docs_in_use() != 0)
        abort();
    return 0;
}
