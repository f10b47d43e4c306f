// Event slots (waits for one reply message each) and the dispatch of received
// bus messages to the slots and the module's hooks.
//
// Slots are armed under g_slotMutex from any thread; dispatch and expiry run on
// the loop thread. Callbacks are called with the mutex released, so a callback
// may arm a new slot.
#include <pthread.h>

#include <cstring>

#include "mod_common.h"

namespace {

pthread_mutex_t g_slotMutex = PTHREAD_MUTEX_INITIALIZER;

// Disarms a slot (mutex held). A reply keeps the slot's data, a time-out
// clears it; state is always kept.
void disarm(MODULE_EVENT_SLOT_T *slot, bool clearData)
{
    slot->enabled = 0;
    slot->handlerFunc = NULL;
    slot->exceptionFunc = NULL;
    slot->timeout = 0;
    if (clearData) {
        slot->msgID = 0;
        memset(slot->data, 0, sizeof(slot->data));
    }
    if (gModConf.eventSlotNum > 0)
        __atomic_store_n(&gModConf.eventSlotNum, gModConf.eventSlotNum - 1, __ATOMIC_RELEASE);
}

// Takes a timed-out slot out (mutex held) and returns what its callback needs.
struct Expired {
    int msgID;
    MODULE_EVENT_FUNC func;
    char data[EVENT_SLOT_DATA_LEN];
};

void takeExpired(MODULE_EVENT_SLOT_T *slot, Expired *out)
{
    out->msgID = slot->msgID;
    out->func = slot->exceptionFunc;
    memcpy(out->data, slot->data, sizeof(out->data));
    disarm(slot, true);
}

void callExpired(Expired *e)
{
    warnmsg("event 0x%04x timed out.\n", e->msgID);
    if (!e->func)
        return;
    SIMPLE_BUS_MESSAGE_T h;
    memset(&h, 0, sizeof(h));
    h.msgID = e->msgID;
    e->func(e->data, h, NULL);
}

int armedCount(void)
{
    return __atomic_load_n(&gModConf.eventSlotNum, __ATOMIC_ACQUIRE);
}

}  // namespace

int common_pushEventSlot(int msgID, MODULE_EVENT_FUNC handlerFunc, MODULE_EVENT_FUNC exceptionFunc, int timeoutSec,
                         const void *data, int state)
{
    time_t now = zur_time();
    pthread_mutex_lock(&g_slotMutex);
    for (int i = 0; i < EVENT_SLOT_NUM; i++) {
        MODULE_EVENT_SLOT_T *slot = &gModConf.eventSlot[i];
        if (slot->enabled)
            continue;
        slot->msgID = msgID;
        slot->state = state;
        if (data)
            memcpy(slot->data, data, EVENT_SLOT_DATA_LEN);
        else
            memset(slot->data, 0, EVENT_SLOT_DATA_LEN);
        slot->handlerFunc = handlerFunc;
        slot->exceptionFunc = exceptionFunc;
        slot->timeout = now + timeoutSec;
        slot->enabled = 1;
        __atomic_store_n(&gModConf.eventSlotNum, gModConf.eventSlotNum + 1, __ATOMIC_RELEASE);
        pthread_mutex_unlock(&g_slotMutex);
        return 0;
    }
    pthread_mutex_unlock(&g_slotMutex);
    return -1;
}

void common_expireEventSlots(time_t now)
{
    if (armedCount() == 0)
        return;
    for (int i = 0; i < EVENT_SLOT_NUM; i++) {
        Expired e;
        bool expired = false;
        pthread_mutex_lock(&g_slotMutex);
        MODULE_EVENT_SLOT_T *slot = &gModConf.eventSlot[i];
        if (slot->enabled && slot->timeout < now) {
            takeExpired(slot, &e);
            expired = true;
        }
        pthread_mutex_unlock(&g_slotMutex);
        if (expired)
            callExpired(&e);
    }
}

int common_messageHandler(SIMPLE_BUS_MESSAGE_T msg, void *data, time_t now)
{
    if (armedCount() != 0) {
        for (int i = 0; i < EVENT_SLOT_NUM; i++) {
            Expired e;
            bool expired = false, matched = false;
            MODULE_EVENT_FUNC handler = NULL;
            char slotData[EVENT_SLOT_DATA_LEN];
            pthread_mutex_lock(&g_slotMutex);
            MODULE_EVENT_SLOT_T *slot = &gModConf.eventSlot[i];
            if (slot->enabled) {
                if (slot->msgID == msg.msgID) {
                    matched = true;
                    handler = slot->handlerFunc;
                    if (handler) {
                        memcpy(slotData, slot->data, sizeof(slotData));
                        disarm(slot, false);
                    }
                } else if (slot->timeout < now) {
                    takeExpired(slot, &e);
                    expired = true;
                }
            }
            pthread_mutex_unlock(&g_slotMutex);
            if (expired)
                callExpired(&e);
            if (matched) {
                // A slot without a handler swallows the message and stays armed.
                if (handler) {
                    dbgmsg("event 0x%04x found.\n", msg.msgID);
                    handler(slotData, msg, data);
                }
                return 0;
            }
        }
    }
    if (gModConf.moduleMessageHandlerFunc)
        gModConf.moduleMessageHandlerFunc(msg, data);
    if (gModConf.moduleSOExist && gModConf.moduleExpandMessageHandlerFunc)
        gModConf.moduleExpandMessageHandlerFunc(msg, data);
    return 0;
}
