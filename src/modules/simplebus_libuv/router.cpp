/*
 * Loads a text routing table into one AVL tree per source module and re-sends a bus message once
 * for each action listed under its key. vorx_router_init empties the trees and picks the top file;
 * the loader gathers each src/dst group into a list, recurses into included files and passes
 * closed groups to enterGroup. vorx_msg_router builds a key from a message header, finds the list
 * and sends an adjusted copy for each node. The trees are static and no lock is taken here, so
 * loading or freeing must not overlap with routing.
 */
#include "router.h"

#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "avltree.h"
#include "brevantis.h"
#include "simple_bus.h"
#include "zur_path.h"

// Rows 18 and 31 are not used by this system; they only keep the table
// going, because it ends at its first empty row.
const char solidModule[ROUTER_NAME_NUM][16] = {
    "VORX",     "MAIN",     "CFGMGR",   "FS",      "SEARCH",  "ARCHIVE", "PLAYBACK", "NETACT",
    "LVSV",     "RTSPC",    "NETCMD",   "NVC",     "UI",      "EVTACT",  "MAIL",     "FTP",
    "NETALM",   "SD",       "RECORDER", "PTZ",     "DIAG",    "MISC",    "CODEC",    "IO",
    "MCU",      "HOTPLUG",  "DISP",     "POS",     "URM",     "RAID",    "MOD_ISP",  "UNUSED31",
    "FDPL",     "W6CLIENT", "NETPOS",   "FDPL1",   "FDPL2",   "FDPL3",   "FDPL4",    "FDPL5",
    "NODEJS",   "FAILOVER", "METAMGR",
};

using namespace avl_ref;

// gMsgRoutingTable: one tree per source module ID, keyed by the message key,
// each node's data the action list entered first for that key.
static AVL_NODE *gMsgRoutingTable[MODULE_NUM];

static const act_list_node *routerTableFind(int src, uint32_t key)
{
    AVL_NODE *n = avl_find(key, gMsgRoutingTable[src]);
    return n ? (const act_list_node *)n->data : NULL;
}

// 0: entered; 1: the key was present or memory is missing (list not taken).
static int routerTableInsert(int src, uint32_t key, act_list_node *list)
{
    if (avl_find(key, gMsgRoutingTable[src]))
        return 1;
    // avl_insert returns the tree's root, which may change, so the root is stored back and the new
    // node is found by a second search.
    gMsgRoutingTable[src] = avl_insert(key, gMsgRoutingTable[src]);
    AVL_NODE *n = avl_find(key, gMsgRoutingTable[src]);
    if (!n)
        return 1;
    // From here the tree owns the list, and routerTableFree releases it.
    n->data = list;
    return 0;
}

static void freeList(act_list_node *list);

static void freeNodeList(AVL_NODE *n)
{
    freeList((act_list_node *)n->data);
    n->data = NULL;
}

static void routerTableFree(void)
{
    for (int s = 0; s < MODULE_NUM; s++) {
        // The lists go first, because once the nodes are disposed of nothing points to them any
        // more.
        avl_iterator(gMsgRoutingTable[s], freeNodeList);
        avl_dispose(gMsgRoutingTable[s]);
        gMsgRoutingTable[s] = NULL;
    }
}

uint32_t vorx_routerKey(int src, int dst, int msgID)
{
    // Source 11, destination 1 and message 0x12 give 0x0B010012. Message ID bits above the low 16
    // do not take part in the match.
    return ((uint32_t)src << 24) | (((uint32_t)dst & 0xFF) << 16) | ((uint32_t)msgID & 0xFFFF);
}

// A module given by short name or number; the number keeps its full width so
// that a caller can tell an out-of-range one.
static long long routerModuleValue(const char *text)
{
    for (int i = 0; i < ROUTER_NAME_NUM && solidModule[i][0]; i++)
        if (strcasecmp(text, solidModule[i]) == 0)
            return i;
    // Base 0 accepts decimal, hexadecimal and octal: "11" and "0x0B" are both 11, while "011" is
    // 9.
    return strtoll(text, NULL, 0);
}

int vorx_getModID(const char *text)
{
    long long v = routerModuleValue(text);
    // Only the int range is checked here, so a result can still lie outside the module table.
    if (v > INT_MAX || v < INT_MIN)
        return -1;
    return (int)v;
}

act_list_node *vorx_listAddNode(act_list_node *list, int moduleID, int msgValue)
{
    act_list_node *node = (act_list_node *)calloc(1, sizeof(*node));
    // Without memory the action is dropped and the list comes back unchanged, still NULL if it was
    // empty.
    if (!node)
        return list;
    node->moduleID = moduleID;
    node->msgID = msgValue;
    node->next = NULL;
    if (!list)
        return node;
    // Appending at the tail keeps file order, which is the order vorx_msg_router sends in. The
    // head changes only for the first node, so callers must store the returned pointer.
    act_list_node *tail = list;
    while (tail->next)
        tail = tail->next;
    tail->next = node;
    return list;
}

static void freeList(act_list_node *list)
{
    while (list) {
        act_list_node *next = list->next;
        free(list);
        list = next;
    }
}

// Enters a closed group; a key already present keeps its first list.
static void enterGroup(int srcMod, uint32_t key, act_list_node *list, const char *fileName)
{
    // A group without a usable dst line is not entered, so its message is later reported as not
    // found.
    if (!list)
        return;
    if (fileName)
        dbgmsg("Insert file %s list %p into modID %d\n", fileName, (void *)list, srcMod);
    else
        dbgmsg("Insert list %p into modID %d\n", (void *)list, srcMod);
    // The list belongs to this function from the call on: the table takes it or it is freed here.
    if (routerTableInsert(srcMod, key, list) != 0)
        freeList(list);
}

// One line of at most ROUTER_LINE_LEN characters without its line end; the
// rest of a longer line is skipped so that it is never read as a line of its own.
static bool readLine(FILE *fp, char *line, size_t size)
{
    if (!fgets(line, (int)size, fp))
        return false;
    size_t n = strlen(line);
    // The feof test keeps a last line without a newline from being taken for an overlong one.
    if (n > 0 && line[n - 1] != '\n' && !feof(fp)) {
        int c;
        while ((c = fgetc(fp)) != EOF && c != '\n') {
        }
    }
    // The buffer takes 255 characters, so a line of exactly 254 arrives with its newline, which
    // this cut removes.
    if (n > ROUTER_LINE_LEN) {
        line[ROUTER_LINE_LEN] = '\0';
        n = ROUTER_LINE_LEN;
    }
    // Dropping the carriage return too makes a blank line in a CRLF file empty, so that it closes
    // a group.
    while (n > 0 && (line[n - 1] == '\n' || line[n - 1] == '\r'))
        line[--n] = '\0';
    return true;
}

// Module number of a table entry, or -1 (with a format error) when it is
// outside 0..255: such an entry must never index the table.
static int tableModule(const char *text)
{
    long long v = routerModuleValue(text);
    if (v < 0 || v >= MODULE_NUM) {
        errmsg("Format error.  Module \"%s\" is outside 0..%d.  Will ignore it.\n", text, MODULE_NUM - 1);
        return -1;
    }
    return (int)v;
}

int vorx_loadMsgRoutingTable(int level, const char *fileName)
{
    // The top file is level 0, so a file that includes itself is read at levels 0 to 5 and refused
    // at 6.
    if (level > ROUTER_MAX_NESTING) {
        errmsg("Recursive too deep.  Ignoring it.\n");
        return -1;
    }
    FILE *fp = fopen(zur_path(fileName), "r");
    if (!fp) {
        // errmsg may change errno while it logs, so the value is saved around it.
        int e = errno;
        errmsg("failed to load message routing table file %s: %m\n", fileName);
        errno = e;  // for the caller's "router error" line
        return -1;
    }

    char line[ROUTER_LINE_LEN + 2];
    int srcMod = 0;  // 0: no group open
    uint32_t key = 0;
    act_list_node *list = NULL;
    bool broken = false;

    while (readLine(fp, line, sizeof line)) {
        if (line[0] == '#')
            continue;
        if (strncasecmp(line, "include ", 8) == 0) {
            if (srcMod) {
                errmsg("Format error.  \"include\" should not be inside src/dst group.  Will ignore it.\n");
                continue;
            }
            const char *name = line + 8;
            while (*name == ' ' || *name == '\t')
                name++;
            // The result is ignored: a failed include is logged and the current file goes on.
            // Groups are entered in reading order and the first list for a key stays, so a group
            // closed above the include wins over the same key inside it.
            vorx_loadMsgRoutingTable(level + 1, name);
            continue;
        }
        if (strncasecmp(line, "src=", 4) == 0) {
            if (srcMod) {
                // The open group is not lost: srcMod stays set, so after the loop it is entered
                // with the dst lines read so far. The rest of the file is not read, yet the
                // function returns 0.
                errmsg("Format error.  There should be an empty line between different \"src\" identifier.\n");
                broken = true;
                break;
            }
            char *colon = strchr(line + 4, ':');
            if (!colon) {
                errmsg("Format error.  src should contain module and message ID, delimited by ':'.\n");
                continue;
            }
            *colon = '\0';
            int mod = tableModule(line + 4);
            // No group is opened, so the dst lines that follow are refused as having no src.
            if (mod < 0)
                continue;
            srcMod = mod;
            // The constant is destination 1, MAIN, in the layout of vorx_routerKey, so only
            // messages addressed to MAIN can match. "src=NVC:0x12" gives 0x0B010012.
            key = ((uint32_t)mod << 24) | 0x10000 | ((uint32_t)strtoll(colon + 1, NULL, 0) & 0xFFFF);
            list = NULL;
            dbgmsg("get srcModID %d -> srcMsgID 0x%08x\n", srcMod, key);
            continue;
        }
        if (strncasecmp(line, "dst=", 4) == 0) {
            if (!srcMod) {
                errmsg("Format error.  No \"src\" defined.  Will ignore it.\n");
                continue;
            }
            int mod, msg;
            char *colon = strchr(line + 4, ':');
            if (colon) {
                *colon = '\0';
                mod = tableModule(line + 4);
                if (mod < 0)
                    continue;
                msg = (int)((unsigned long long)strtoll(colon + 1, NULL, 0) & 0xFFFF);
            } else {
                // Without a colon the number packs both parts: "dst=0xB0012" means module 11,
                // message 0x12.
                unsigned long long n = (unsigned long long)strtoll(line + 4, NULL, 0);
                mod = (int)((n >> 16) & 0xFF);
                msg = (int)(n & 0xFFFF);
            }
            dbgmsg("get modID %d -> msgID 0x%08x\n", mod, msg);
            list = vorx_listAddNode(list, mod, msg);
            dbgmsg("2:list %p\n", (void *)list);
            continue;
        }
        // Only a truly empty line closes a group; one holding spaces is ignored, and a comment
        // line leaves the group open.
        if (line[0] == '\0') {
            if (srcMod)
                enterGroup(srcMod, key, list, NULL);
            srcMod = 0;
            list = NULL;
        }
        // Any other line is ignored.
    }
    fclose(fp);
    // Enters the last group when the file ends without an empty line after it.
    if (srcMod)
        enterGroup(srcMod, key, list, fileName);
    if (broken)
        errmsg("Contain errors\n");
    return 0;
}

int vorx_router_init(void)
{
    // Keys already present keep their first list, so without this a second start would leave old
    // actions in force.
    vorx_router_free();
    errmsg("Enter Router Mode\n");
    const char *file = ROUTER_TABLE_FILE;
    // Only the existence of the marker file counts, and the first one found decides the table.
    if (access(zur_path(BENCHMARK1_FILE), F_OK) == 0)
        file = BENCHMARK1_TABLE;
    else if (access(zur_path(BENCHMARK2_FILE), F_OK) == 0)
        file = BENCHMARK2_TABLE;
    else if (access(zur_path(BENCHMARK3_FILE), F_OK) == 0)
        file = BENCHMARK3_TABLE;
    return vorx_loadMsgRoutingTable(0, file);
}

const act_list_node *vorx_routerLookup(int src, uint32_t key)
{
    // The source indexes the array of trees and comes straight from a message header, so the range
    // is checked before the lookup.
    if (src < 0 || src >= MODULE_NUM)
        return NULL;
    return routerTableFind(src, key);
}

int vorx_msg_router(const SIMPLE_BUS_MESSAGE_T *header, const char *payload)
{
    uint32_t key = vorx_routerKey(header->srcModuleID, header->dstModuleID, header->msgID);
    const act_list_node *act = vorx_routerLookup(header->srcModuleID, key);
    if (!act) {
        errmsg("Can't find message 0x%08x in table\n", key);
        return 0;
    }
    for (; act; act = act->next) {
        // Each action starts from the received header, so nothing set for one destination carries
        // over to the next.
        SIMPLE_BUS_MESSAGE_T copy = *header;
        copy.dstModuleID = act->moduleID;
        copy.msgID = act->msgID;
        // Computed after the new destination and message ID are in place, since the received
        // checksum belongs to the unmodified header.
        copy.chksum = vorxGenerateMsgChksum(&copy);
        vorx_sendMessage(&copy, payload);
    }
    return 0;
}

void vorx_router_free(void)
{
    routerTableFree();
}
