// One discovery run on one interface: the maker's two protocols, then
// WS-Discovery, then the DVR briefs, then ARP for the MAC addresses still
// missing. The first method that finds an address keeps its entry.
#include <cstdio>
#include <cstring>

#include "nvc_api.h"
#include "nvc_discovery.h"
#include "nvc_text.h"

int Client_Discovery_Search_Dev(const char *iface)
{
    // A failed query leaves a zeroed description: the broadcasts then go to
    // 255.255.255.255 and the run still ends.
    qzv_Interface_info info;
    memset(&info, 0, sizeof info);
    if (nvc_api_get_interface_info(iface, &info) != 0)
        memset(&info, 0, sizeof info);
    Client_Discovery_Init_Data();
    Client_Discovery_Search_Brevantis_series_Dev(&info, DEVICE_TYPE_BREVANTIS);
    Client_Discovery_Search_Brevantis_series_Dev(&info, DEVICE_TYPE_OSTRA);
    Client_Discovery_Search_ONVIF_Dev(info.ipv4_addr);
    Client_Discovery_Get_Calvor_Info();
    for (int i = 0; i < devicenumber && i < MAX_DISCOVERY_COUNT; i++) {
        qzv_discovery_info *e = &Temp_discovery_info[i];
        if (e->MacAddress[0])
            continue;
        char mac[18];
        if (nvc_api_get_device_hwaddr(&info, e->IP, mac) == 0) {
            printf("MAC Address of %s[%s]:%s\n", iface ? iface : "", e->IP, mac);
            nvc_copy_text(e->MacAddress, sizeof e->MacAddress, mac);
        } else {
            printf("MAC Address of %s[%s]:Unknown.\n", iface ? iface : "", e->IP);
        }
    }
    return 0;
}

int nvc_api_discovery_devices(const char *iface)
{
    Client_Discovery_Search_Dev(iface);
    return 0;
}
