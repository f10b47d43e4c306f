// Fuzz target: the routing-table parser. The input is up to three table
// files separated by NUL bytes: f0.tbl (the top file), f1.tbl and f2.tbl,
// written into a private folder that is the working directory, so that
// "include f1.tbl" and its nesting are reached.
#include <stdint.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "brevantis.h"
#include "router.h"
#include "simple_bus.h"

static const char *names[] = {"f0.tbl", "f1.tbl", "f2.tbl"};
static char dir[] = "/tmp/fuzz_router.XXXXXX";

static void removeFolder(void)
{
    for (const char *n : names)
        unlink(n);
    rmdir(dir);
}

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    if (!mkdtemp(dir) || chdir(dir) != 0)
        abort();
    atexit(removeFolder);
    // Absolute include names stay inside the private folder too.
    setenv("ZUR_ROOT", dir, 1);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    size_t pos = 0;
    for (int f = 0; f < 3; f++) {
        size_t len = 0;
        if (pos < size) {
            const uint8_t *end = (const uint8_t *)memchr(data + pos, 0, size - pos);
            len = end ? (size_t)(end - (data + pos)) : size - pos;
        }
        FILE *fp = fopen(names[f], "wb");
        if (!fp)
            abort();
        if (len)
            fwrite(data + pos, 1, len, fp);
        fclose(fp);
        pos += len + 1;
    }
    if (vorx_loadMsgRoutingTable(0, "f0.tbl") != 0)
        abort();
    // Every entry sits in the tree of its own source with destination 1, and
    // every action names a module the daemon can address.
    for (int src = 0; src < MODULE_NUM; src++) {
        for (int msg = 0; msg < 8; msg++) {
            for (const act_list_node *a = vorx_routerLookup(src, vorx_routerKey(src, 1, msg)); a; a = a->next)
                if (a->moduleID < 0 || a->moduleID >= MODULE_NUM || a->msgID < 0 || a->msgID > 0xFFFF)
                    abort();
        }
    }
    vorx_router_free();
    return 0;
}
