// The camera registry of module 11: one xdevice_t per configured camera
// (address, credentials, model, HTTP port, connection state, event
// subscription state, last motion and input states), created once by
// nvc_init and kept for the life of the process.
//
// Threads: the bus thread (add, replace, find, list, conn_state), the
// background thread (find, credentials, colour values), the subscription
// thread (walk, subscription state) and the notification receiver (motion
// and input states) share it. Every operation, walk and read or write of an
// entry's fields holds the registry's mutex (recursive, so a caller may
// hold it around find_dev and the fields it then reads). Nobody holds it
// across a network call or a sleep: copy what you need under the lock,
// release it, talk to the camera, then write back under the lock to the
// entry found again by its key. Entries are never released while the
// process runs (a replacement copies into the existing entry), so an
// entry's address stays valid.
//
// Keys: the IPv4 address (first four bytes of bAddress when bIPVer is 0).
// IPv6 cameras all have the key 0.0.0.0, so a second IPv6 camera replaces
// the first.
#pragma once

#include <pthread.h>

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "nvc_event.h"
#include "video_input.h"

struct zur_host_net;

// ---- a circular doubly linked list ----
typedef struct list_head {
    struct list_head *next, *prev;
} list_head;
// Links of an unlinked entry.
#define LIST_POISON1 ((list_head *)0x00100100)
#define LIST_POISON2 ((list_head *)0x00200200)

#define DEV_DISCONNECTED 0
#define DEV_CONNECTED 1
#define FLAG_NO_FORCE 0
#define FLAG_FORCE 1
#define TYPE_IP_STR 0
#define TYPE_IP_BIN 1
#define IP_VERSION_V4 0
#define IP_VERSION_V6 1

// Cameras the registry holds at most (a recorder has far fewer inputs);
// MODULE_MAIN's configuration beyond it is refused with a log line.
#define NVC_REGISTRY_MAX 1024
#define NVC_IPSTR_LEN 48

// The part of the firmware's per-camera video-input setting this module
// fills and uses; the text fields have the widths of stSET_VIDEO_INPUT's and
// may fill them without a NUL.
typedef struct {
    char username[32];
    char password[32];
    char model[32];
    int32_t httpPort;
    uint8_t ipv4Address[4];   // the registry key
    uint16_t ipv6Address[8];  // the 16 bytes of bAddress for IPv6 cameras
    uint16_t brightnessLevel, contrastLevel, sharpnessLevel, saturationLevel, hue;  // last colour setting
    uint8_t type;
    uint8_t ipcamEnabled;
    uint8_t ipVersion;  // IP_VERSION_V4 or IP_VERSION_V6
} SYS_VIDEO_INPUT_SETTING_T;

// Push-subscription state of one camera.
typedef struct {
    int32_t alreadySet;  // 0 not subscribed; 1..6 subscribed, counting renewals
    uint32_t init_time;  // time of the last successful renewal, 0 before the first
    char url[256];       // the subscription reference address
    pthread_t pullpointid;  // cleared, not otherwise used
} ONVIF_EVENT_SUBSCRIBE_INFO;

// One camera's data.
typedef struct {
    SYS_VIDEO_INPUT_SETTING_T vin_conf;
    ONVIF_EVENT_SUBSCRIBE_INFO ev_subscribe;
    NVC_MSG_MOTION_EV_TRIGGER ev_motion;  // last motion state and the message sent for it
    NVC_MSG_INPUT_EV_TRIGGER ev_input;    // last digital-input state and its message
} dev_ipcam_t;

// One camera of the registry.
typedef struct xdevice_s {
    int32_t type;        // bType of the configuration message
    int32_t conn_state;  // DEV_CONNECTED or DEV_DISCONNECTED; 0 for a new or replaced entry
    union {
        dev_ipcam_t ipcam;
    } u;
    list_head node;  // place in xdev_list
    // Bumped each time the entry is replaced: a subscription pass writes its
    // result back only to the entry it read (nvc_event.cpp).
    uint32_t generation;
} xdevice_t;

// Look-up key; lookups use the text form.
typedef struct {
    int32_t type;  // TYPE_IP_STR or TYPE_IP_BIN
    union {
        char ipstr[NVC_IPSTR_LEN];
        uint8_t ipbin[16];
    } u;
} ipaddr_t;

typedef struct zur_config_s zur_config_t;
struct zur_config_s {
    list_head xdev_list;       // newest first
    struct zur_host_net *hnet;  // the host's interfaces, attached by nvc_init
    ev_service_t *ev_ser;       // the event service, attached by main
    // 0 added or replaced; -1 refused (FLAG_NO_FORCE and the key exists, the
    // registry is full) or a missing argument. A replaced entry's data is
    // copied into the existing one; the caller still owns xdev then.
    int (*add_dev)(zur_config_t *reg, xdevice_t *xdev, int flag);
    // 0 unlinked (FLAG_FORCE: also when absent), -1 absent or missing argument.
    int (*delete_dev)(zur_config_t *reg, ipaddr_t *key, int flag);
    // The first entry from the head whose IPv4 key equals the key's dotted
    // text, or NULL (also for a text that is not strict dotted IPv4).
    xdevice_t *(*find_dev)(zur_config_t *reg, ipaddr_t *key);
    void (*show_dev)(zur_config_t *reg);      // does nothing
    void (*show_dev_all)(zur_config_t *reg);  // logs every entry with an IPv4 key
    pthread_mutex_t mutex;                     // recursive
    std::atomic<uint32_t> tt_check_subscribe;  // the subscription thread's last sign of progress (s)
    pthread_t subscribe_thd_id;                // 0 while none runs
    pthread_attr_t subscribe_thd_attr;
    int count;  // entries linked
};

// The registry object: empty list, the five operations, the mutex. NULL
// when it cannot be made.
zur_config_t *new_zur_host(void);
// Releases the object and its entries (a start-up that fails, tests). No
// other thread may use it any more.
void free_zur_host(zur_config_t *reg);
// Builds an entry from a camera configuration message and adds or replaces
// it (FLAG_FORCE). 0, or -1 (logged).
int Mod_Camctl_Cfg_OnSetVIConfig(zur_config_t *reg, const stSET_VIDEO_INPUT *cfg);

int zur_add_dev(zur_config_t *reg, xdevice_t *xdev, int flag);
int zur_delete_dev(zur_config_t *reg, ipaddr_t *key, int flag);
xdevice_t *zur_find_dev(zur_config_t *reg, ipaddr_t *key);
void zur_show_dev(zur_config_t *reg);
void zur_show_dev_all(zur_config_t *reg);

// A text key from a bus record's address field: at most its first
// NVC_IPSTR_LEN - 1 characters (and at most width), NUL-terminated.
void zur_ipaddr_from_text(ipaddr_t *key, const char *field, size_t width);

// The entry a list link of xdev_list belongs to (walks hold the lock).
xdevice_t *zur_dev_of(list_head *node);

// The registry lock, for callers that read or write entry fields.
void zur_lock(zur_config_t *reg);
void zur_unlock(zur_config_t *reg);
