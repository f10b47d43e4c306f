// Router mode of the bus daemon: the routing table read from a text file at
// start-up, and the fan-out of messages addressed to MODULE_MAIN.
#pragma once

#include <cstdint>

#include "simple_bus_extern.h"

#define ROUTER_TABLE_FILE "msg_router.tbl"
#define BENCHMARK1_TABLE "benchmark1.tbl"
#define BENCHMARK2_TABLE "benchmark2.tbl"
#define BENCHMARK3_TABLE "benchmark3.tbl"
// Included files may nest this many levels below the top file.
#define ROUTER_MAX_NESTING 5
#define ROUTER_LINE_LEN 254
#define ROUTER_NAME_NUM 100

// One action: re-send as msgID (low 16 bits) to moduleID. Kept in file order.
typedef struct act_list_node {
    int moduleID;
    int msgID;
    struct act_list_node *next;
} act_list_node;

// Short module names, row = module ID, compared without regard to case.
extern const char solidModule[ROUTER_NAME_NUM][16];

// Key of a message: source << 24 | (destination & 0xFF) << 16 | (msgID & 0xFFFF).
uint32_t vorx_routerKey(int src, int dst, int msgID);

int vorx_router_init(void);
int vorx_loadMsgRoutingTable(int level, const char *fileName);
int vorx_getModID(const char *text);
act_list_node *vorx_listAddNode(act_list_node *list, int moduleID, int msgValue);
int vorx_msg_router(const SIMPLE_BUS_MESSAGE_T *header, const char *payload);

// The action list entered for a key in the tree of source src, or NULL.
const act_list_node *vorx_routerLookup(int src, uint32_t key);
// Frees the whole table (the daemon never does; tests and fuzz targets do).
void vorx_router_free(void);
