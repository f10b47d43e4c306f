// The camera-control API: nvc_api_ + family + operation. Every function
// that talks to one camera takes its CAMERA_INFO first and returns 0 or a
// small negative code per failing step (the first failure wins, nothing is
// retried). The ONVIF calls look the camera's services up (GetCapabilities)
// on every call; nothing is cached between calls.
#pragma once

#include "nvc_api_type.h"
#include "nvc_discovery.h"

// ---- Camera start-up ----

// Fills the ONVIF state of one camera for the PTZ moves: the service
// addresses (GetCapabilities), the profiles (when the camera has a media
// service) and the PTZ options of profile 1's PTZ configuration (when it has
// a PTZ service). 0, -1 service lookup failed, -2 profiles failed, -3 PTZ
// options failed. The CamInfo field of pCamSetInfo is not read.
int nvc_api_onvif_init(CAMERA_INFO *pCamInfo, CAMERA_SETTING_INFO *pCamSetInfo);

// ---- Helpers ----

// Host rewrite of a stream address: an address whose host is ip is copied
// unchanged; any other gets ip in place of its host, with its scheme,
// user:password@, port and path kept. destination holds 256 bytes; the
// result is cut to 255 characters. Returns destination.
char *copy_rtsp_url(char *destination, const char *source, const char *ip);

// ---- Discovery ----

// One discovery run on the interface named iface: the table holds what it
// found (nvc_discovery.h). Always 0; a run lasts at least about 11 s.
int nvc_api_discovery_devices(const char *iface);
// Number of devices in the table.
int nvc_api_discovery_get_search_result(void);
// Fields of device devnum (0-based): texts as the table's own text, "" or
// 0 for an index outside the table's entries.
const char *nvc_api_discovery_get_device_id(int devnum);
int nvc_api_discovery_get_device_videoTransmitter_enable(int devnum);
int nvc_api_discovery_get_device_videoStorage_enable(int devnum);
int nvc_api_discovery_get_device_videoencoder_enable(int devnum);
int nvc_api_discovery_get_device_audioencoder_enable(int devnum);
const char *nvc_api_discovery_get_device_hardwarename(int devnum);
const char *nvc_api_discovery_get_device_location(int devnum);
const char *nvc_api_discovery_get_device_modelname(int devnum);
const char *nvc_api_discovery_get_device_compnyname(int devnum);
const char *nvc_api_discovery_get_device_brand(int devnum);
const char *nvc_api_discovery_get_device_ip(int devnum);
int nvc_api_discovery_get_device_http(int devnum);
const char *nvc_api_discovery_get_device_macaddress(int devnum);
const char *nvc_api_discovery_get_device_category(int devnum);

// ---- Host helpers ----

// The interface's index, MAC, IPv4 address and netmask by name (cut to 15
// characters). 0, or -1 with iface_name empty.
int nvc_api_get_interface_info(const char *interface, qzv_Interface_info *iface_info);
// The MAC address of device_ip (IPv4 text or host name) by ARP on the
// interface, as "%02x:..." into hwaddr (18 bytes): up to four attempts of
// 100 ms with 100 ms between them. 0, or -1.
int nvc_api_get_device_hwaddr(const qzv_Interface_info *iface_info, const char *device_ip, char *hwaddr);
