// The camera registry (nvc_registry.h).
#include "nvc_registry.h"

#include <arpa/inet.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "brevantis.h"

namespace {

void listInit(list_head *h)
{
    // An empty list is a head that points to itself, so the walks below can stop at the head
    // without testing for null.
    h->next = h;
    h->prev = h;
}

void listAddHead(list_head *n, list_head *h)
{
    // The old first entry is reached through h->next, so that pointer is overwritten last.
    n->next = h->next;
    n->prev = h;
    h->next->prev = n;
    h->next = n;
}

void listDel(list_head *n)
{
    n->prev->next = n->next;
    n->next->prev = n->prev;
    // The neighbours are joined first, as this wipes the links. The poison values are not null, so
    // a removed node cannot be mistaken for one that was never linked.
    n->next = LIST_POISON1;
    n->prev = LIST_POISON2;
}

xdevice_t *entryOf(list_head *n)
{
    // Steps back from the embedded node to its xdevice_t. Valid for entries only: the list head is
    // not inside an xdevice_t.
    return reinterpret_cast<xdevice_t *>(reinterpret_cast<char *>(n) - offsetof(xdevice_t, node));
}

// Strict dotted IPv4 text of a key (at most its field's width); false for
// anything else, a trailing blank included.
bool keyAddress(const ipaddr_t *key, uint8_t out[4])
{
    char text[NVC_IPSTR_LEN + 1];
    memcpy(text, key->u.ipstr, NVC_IPSTR_LEN);
    // A key that fills its field has no terminator of its own, hence the extra byte.
    text[NVC_IPSTR_LEN] = 0;
    return inet_pton(AF_INET, text, out) == 1;
}

xdevice_t *findLocked(zur_config_t *reg, const uint8_t addr[4])
{
    // The caller holds the registry lock. The IPv4 bytes are the identity of an entry; port and
    // model do not count.
    for (list_head *n = reg->xdev_list.next; n != &reg->xdev_list; n = n->next) {
        xdevice_t *d = entryOf(n);
        if (memcmp(d->u.ipcam.vin_conf.ipv4Address, addr, 4) == 0)
            return d;
    }
    return NULL;
}

}  // namespace

void zur_lock(zur_config_t *reg)
{
    pthread_mutex_lock(&reg->mutex);
}

void zur_unlock(zur_config_t *reg)
{
    pthread_mutex_unlock(&reg->mutex);
}

zur_config_t *new_zur_host(void)
{
    zur_config_t *reg = new (std::nothrow) zur_config_t();
    if (!reg)
        return NULL;
    listInit(&reg->xdev_list);
    reg->add_dev = zur_add_dev;
    reg->delete_dev = zur_delete_dev;
    reg->find_dev = zur_find_dev;
    reg->show_dev = zur_show_dev;
    reg->show_dev_all = zur_show_dev_all;
    pthread_mutexattr_t a;
    pthread_mutexattr_init(&a);
    // Recursive because zur_delete_dev calls zur_find_dev while it holds the lock; a normal mutex
    // would block there for good.
    pthread_mutexattr_settype(&a, PTHREAD_MUTEX_RECURSIVE);
    int r = pthread_mutex_init(&reg->mutex, &a);
    pthread_mutexattr_destroy(&a);
    if (r != 0) {
        delete reg;
        return NULL;
    }
    return reg;
}

void free_zur_host(zur_config_t *reg)
{
    if (!reg)
        return;
    // No lock is taken, so no other thread may still use the registry. Entries are released with
    // free, so they have to come from malloc or calloc.
    list_head *p = reg->xdev_list.next;
    while (p && p != &reg->xdev_list) {
        list_head *next = p->next;
        free(entryOf(p));
        p = next;
    }
    pthread_mutex_destroy(&reg->mutex);
    delete reg;
}

xdevice_t *zur_dev_of(list_head *node)
{
    return entryOf(node);
}

int zur_add_dev(zur_config_t *reg, xdevice_t *xdev, int flag)
{
    if (!reg || !xdev)
        return -1;
    zur_lock(reg);
    xdevice_t *old = findLocked(reg, xdev->u.ipcam.vin_conf.ipv4Address);
    int r = 0;
    // Replacing keeps the old entry's place and address, so pointers to it stay valid, and the
    // higher generation shows that its data changed. The new record is not linked and remains the
    // caller's, although the result is 0 as for a linked one.
    if (old && flag == FLAG_FORCE) {
        infomsg("ipcam already exist, replace it!\n");
        old->conn_state = xdev->conn_state;
        old->type = xdev->type;
        old->u = xdev->u;
        old->generation++;
    } else if (old) {
        infomsg("ipcam already exist, action abandons\n");
        r = -1;
    } else if (reg->count >= NVC_REGISTRY_MAX) {
        // The limit holds for new addresses only; an existing entry can still be replaced when the
        // registry is full.
        errmsg("registry full: %d cameras, no more are added\n", reg->count);
        r = -1;
    } else {
        listAddHead(&xdev->node, &reg->xdev_list);
        reg->count++;
    }
    zur_unlock(reg);
    return r;
}

xdevice_t *zur_find_dev(zur_config_t *reg, ipaddr_t *key)
{
    uint8_t addr[4];
    if (!reg || !key || !keyAddress(key, addr))
        return NULL;
    zur_lock(reg);
    xdevice_t *d = findLocked(reg, addr);
    // The lock ends here, before the caller uses the entry. To keep it from being changed or
    // removed meanwhile, hold zur_lock around both the search and the use.
    zur_unlock(reg);
    return d;
}

int zur_delete_dev(zur_config_t *reg, ipaddr_t *key, int flag)
{
    if (!reg || !key)
        return -1;
    // Search and unlinking happen under one lock, so the entry cannot go away in between.
    zur_lock(reg);
    xdevice_t *d = zur_find_dev(reg, key);
    // With FLAG_FORCE a key that is unknown or not an address still counts as success.
    int r = flag == FLAG_FORCE ? 0 : -1;
    if (d) {
        // Unlinking does not free the memory, and free_zur_host no longer reaches the entry.
        listDel(&d->node);
        reg->count--;
        r = 0;
    }
    zur_unlock(reg);
    return r;
}

void zur_show_dev(zur_config_t *)
{
}

void zur_show_dev_all(zur_config_t *reg)
{
    if (!reg)
        return;
    zur_lock(reg);
    int n = 0;
    for (list_head *p = reg->xdev_list.next; p != &reg->xdev_list; p = p->next) {
        xdevice_t *d = entryOf(p);
        const uint8_t *a = d->u.ipcam.vin_conf.ipv4Address;
        // Entries whose first address byte is 0 are left out and take no number in the listing.
        if (a[0] == 0)
            continue;
        char text[INET_ADDRSTRLEN];
        snprintf(text, sizeof text, "%u.%u.%u.%u", a[0], a[1], a[2], a[3]);
        infomsg("%d:IP %s, conn_status=%d\n", ++n, text, d->conn_state);
    }
    zur_unlock(reg);
}

void zur_ipaddr_from_text(ipaddr_t *key, const char *field, size_t width)
{
    memset(key, 0, sizeof *key);
    key->type = TYPE_IP_STR;
    // At most NVC_IPSTR_LEN - 1 characters are taken, so the memset above leaves a terminator.
    // Longer text is cut.
    size_t n = field ? strnlen(field, width < NVC_IPSTR_LEN - 1 ? width : NVC_IPSTR_LEN - 1) : 0;
    memcpy(key->u.ipstr, field, n);
}

int Mod_Camctl_Cfg_OnSetVIConfig(zur_config_t *reg, const stSET_VIDEO_INPUT *cfg)
{
    if (!reg || !cfg) {
        errmsg("Set Config Failed!\n");
        return -1;
    }
    // The zeroed record matters beyond its fields: node.next stays null until the entry is linked,
    // which is how the code below tells a new entry from a replacement.
    xdevice_t *d = (xdevice_t *)calloc(1, sizeof *d);
    if (!d) {
        errmsg("new_dev malloc failed\n");
        return -1;
    }
    SYS_VIDEO_INPUT_SETTING_T *v = &d->u.ipcam.vin_conf;
    d->type = cfg->bType;
    v->type = cfg->bType;
    v->httpPort = cfg->wHttpPort;
    memcpy(v->model, cfg->cModel, sizeof v->model);
    memcpy(v->username, cfg->cUsername, sizeof v->username);
    memcpy(v->password, cfg->cPassword, sizeof v->password);
    if (cfg->bIPVer != 0) {
        v->ipVersion = IP_VERSION_V6;
        memcpy(v->ipv6Address, cfg->bAddress, sizeof v->ipv6Address);
    } else {
        v->ipVersion = IP_VERSION_V4;
        memcpy(v->ipv4Address, cfg->bAddress, sizeof v->ipv4Address);
    }
    v->ipcamEnabled = cfg->bEnabled;
    const uint8_t *a = cfg->bAddress;
    // With both pointers checked and FLAG_FORCE given, the add fails only when the registry is
    // full.
    if (zur_add_dev(reg, d, FLAG_FORCE) >= 0) {
        infomsg("add device ok, %d.%d.%d.%d\n", a[0], a[1], a[2], a[3]);
        // Not linked: its data went into the existing entry.
        if (d->node.next == NULL)
            free(d);
        return 0;
    }
    errmsg("add device failed, %d.%d.%d.%d\n", a[0], a[1], a[2], a[3]);
    // A refused record was never linked, so it is still owned here.
    free(d);
    return -1;
}
