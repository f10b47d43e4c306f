// The optional module plug-in and configuration-parser plug-in. No module of
// this system names one; the loader stays for firmware builds that do.
#include <dlfcn.h>

#include <cstdio>

#include "mod_common.h"

namespace {

// Resolves one named entry; NULL name -> NULL entry. -1 when it cannot be
// resolved (the error line given is logged with the loader's text).
int resolve(void *handle, const char *name, void **out, const char *errFmt)
{
    *out = NULL;
    // An unnamed hook counts as success, so a plug-in may supply just some of the five hooks. The
    // code that runs them tests each pointer for NULL first.
    if (!name)
        return 0;
    void *sym = zkr_dlsym(handle, name);
    if (!sym) {
        // dlerror may return NULL, which must not reach a %s, so an empty string takes its place.
        const char *err = zkr_dlerror();
        errmsg(errFmt, err ? err : "");
        return -1;
    }
    *out = sym;
    return 0;
}

// Shared by both close functions. With a NULL handle it skips the unload, so a second call does no
// harm, and the result is 0 whatever dlclose reports. The resolved function pointers keep their
// old values; the cleared flag is what tells callers that they no longer count.
int closeLibrary(void **handle, int *exist)
{
    if (*handle)
        zkr_dlclose(*handle);
    *handle = NULL;
    *exist = 0;
    return 0;
}

// The cast cannot be checked: F has to match the real signature of the plug-in's entry, or the
// later call is undefined.
template <typename F>
F asFunc(void *p)
{
    return reinterpret_cast<F>(p);
}

}  // namespace

// Loads in two stages: all five entries go into locals first, and the record is filled once every
// lookup has succeeded. A failed load therefore changes nothing in the record but moduleSOExist,
// which becomes 0.
int common_dlOpen(void)
{
    void *h = zkr_dlopen(zur_path(gModConf.moduleSOFileName), RTLD_LAZY);
    if (!h) {
        const char *err = zkr_dlerror();
        errmsg("%s\n", err ? err : "");
        gModConf.moduleSOExist = 0;
        return -1;
    }
    // Drops any error text left from earlier loader calls, so that a later message belongs to the
    // lookup that failed.
    zkr_dlerror();
    void *init, *routine, *msg, *background, *exception;
    // The chain stops at the first failure and leaves the remaining locals unset, which is why the
    // failure branch must not read them.
    if (resolve(h, gModConf.moduleExpandInitFuncName, &init,
                "Cannot load initial function in dynamic library.  Error: %s\n") < 0 ||
        resolve(h, gModConf.moduleExpandRoutineTaskFuncName, &routine,
                "Cannot load routine task function in dynamic library.  Error: %s\n") < 0 ||
        resolve(h, gModConf.moduleExpandMessageHandlerFuncName, &msg,
                "Cannot load message handler function in dynamic library.  Error: %s\n") < 0 ||
        resolve(h, gModConf.moduleExpandBackgroundTaskFuncName, &background,
                "Cannot load background task function in dynamic library.  Error: %s\n") < 0 ||
        resolve(h, gModConf.moduleExpandExceptionFuncName, &exception,
                "Cannot load exception function in dynamic library.  Error: %s\n") < 0) {
        zkr_dlclose(h);
        gModConf.moduleSOExist = 0;
        return -1;
    }
    gModConf.moduleExpandInitialFunc = asFunc<MODULE_TASK_FUNC>(init);
    gModConf.moduleExpandRoutineTaskFunc = asFunc<MODULE_TASK_FUNC>(routine);
    gModConf.moduleExpandMessageHandlerFunc = asFunc<MODULE_MSG_HANDLER_FUNC>(msg);
    gModConf.moduleExpandBackgroundTaskFunc = asFunc<MODULE_TASK_FUNC>(background);
    gModConf.moduleExpandExceptionFunc = asFunc<MODULE_EXCEPTION_FUNC>(exception);
    gModConf.moduleExpandHandler = h;
    // Set after the pointers and the handle, because the hook callers test this flag before they
    // look at a pointer.
    gModConf.moduleSOExist = 1;
    dbgmsg("dynamic library %s loaded OK\n", gModConf.moduleSOFileName);
    return 0;
}

int common_dlclose(void)
{
    return closeLibrary(&gModConf.moduleExpandHandler, &gModConf.moduleSOExist);
}

// Differs from common_dlOpen in two ways: an entry without a configured name is looked up under a
// fixed fallback name, so all five must exist, and results are stored straight into the record as
// they are found.
int expandXMLParser_dlOpen(void)
{
    void *h = zkr_dlopen(zur_path(gModConf.moduleExpandXMLParserFileName), RTLD_LAZY);
    if (!h) {
        const char *err = zkr_dlerror();
        printf("%s\n", err ? err : "");
        gModConf.moduleExpandXMLParserExist = 0;
        return -1;
    }
    zkr_dlerror();
    struct {
        const char *name;
        const char *fallback;
        void **out;
    } entries[] = {
        {gModConf.moduleExpandXMLParserInitFuncName, "configXMLParser_so_Initial",
         &gModConf.moduleExpandXMLParserInitFunc},
        {gModConf.moduleExpandXMLParserFuncName, "configXMLParser_so_xml_parser",
         &gModConf.moduleExpandXMLParserFunc},
        {gModConf.moduleExpandXMLGeneratorFuncName, "configXMLParser_so_xml_generate",
         &gModConf.moduleExpandXMLGeneratorFunc},
        {gModConf.moduleExpandXMLParserUsefulFuncName, "configXMLParser_so_usefulURI",
         &gModConf.moduleExpandXMLParserUsefulFunc},
        {gModConf.moduleExpandXMLParserSendCfgMsgFuncName, "configXMLParser_so_sendMessage",
         &gModConf.moduleExpandXMLParserSendCfgMsgFunc},
    };
    for (auto &e : entries) {
        void *sym = zkr_dlsym(h, e.name ? e.name : e.fallback);
        if (!sym) {
            const char *err = zkr_dlerror();
            printf("%s\n", err ? err : "");
            // Earlier passes may already have stored addresses. If the third lookup fails, the
            // first two point into the library about to be closed, so all five are reset.
            for (auto &c : entries)
                *c.out = NULL;
            zkr_dlclose(h);
            gModConf.moduleExpandXMLParserExist = 0;
            return -1;
        }
        *e.out = sym;
    }
    gModConf.moduleExpandXMLParserHandler = h;
    gModConf.moduleExpandXMLParserExist = 1;
    printf("dynamic library %s loaded OK\n", gModConf.moduleExpandXMLParserFileName);
    return 0;
}

int expandXMLParser_dlclose(void)
{
    return closeLibrary(&gModConf.moduleExpandXMLParserHandler, &gModConf.moduleExpandXMLParserExist);
}
