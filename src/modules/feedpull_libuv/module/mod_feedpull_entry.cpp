// The module record, start-up, periodic hooks and message dispatch of the
// stream ingest module.
#include <cstdio>
#include <cstring>

#include "feedpull_msg.h"
#include "feedpull_shm.h"
#include "lumbra_main.h"
#include "mod_feedpull.h"
#include "mod_so_feedpull.h"
#include "travik_main.h"

void feedpull_setModuleRecord(void)
{
    // Clears the whole record first, so every field not set below is 0 or NULL. This has to run
    // before mod_init, as main does it.
    memset(&gModConf, 0, sizeof(gModConf));
    gModConf.moduleName = FDPL_MODULE_NAME;
    gModConf.moduleID = MODULE_FDPL;
    gModConf.moduleInitialFunc = feedpull_init;
    gModConf.moduleRoutineTaskFunc = feedpull_routineTask;
    gModConf.moduleBackgroundTaskFunc = feedpull_backgroundTask;
    gModConf.moduleMessageHandlerFunc = feedpull_messageHandler;
    gModConf.mainTaskTVUsec = 500000;
    gModConf.routineTaskTVSec = 1;
    gModConf.backgroundTaskTVUsec = 500000;
}

int feedpull_init(void)
{
    infomsg("Initializing...\n");
    // Sent before the loop has connected the bus: the framework drops both,
    // and the notice below; MODULE_MAIN answers the restart notice instead.
    mod_so_FDPL_Cfg_SendGetCfgAllMsg();
    // A library that fails to start is only logged; start-up goes on and still returns 0, so the
    // module runs with whatever did start.
    if (liblumbra_init() < 0)
        errmsg("liblumbra_init error!\n");
    if (libtravik_init() < 0)
        errmsg("libtravik_init error!\n");
    FEEDPULL_VLOSS_STATUS vloss;
    vloss.vloss_status = FEEDPULL_VLOSS_ALL;
    feedpull_vorxSendMessage(MODULE_MAIN, FDPL_MAIN_VLOSS_STATUS, (int)sizeof vloss,
                             reinterpret_cast<char *>(&vloss));
    return 0;
}

int feedpull_routineTask(void)
{
    feedpull_so_expandRoutineTask();
    return 0;
}

int feedpull_backgroundTask(void)
{
    feedpull_so_expandBackgroundTask();
    return 0;
}

int feedpull_messageHandler(SIMPLE_BUS_MESSAGE_T msg, void *data)
{
    // An alive query is answered only when it carries no payload. Either way the message goes on
    // to the dispatch below, where its ID has no case and is dropped.
    if ((uint32_t)msg.msgID == MAIN_FDPL_ALIVE_QUERY) {
        if (msg.dataLen == 0) {
            dbgmsg("ALive Query\n");
            int32_t id = MODULE_FDPL;
            // Goes to the bus directly and not through feedpull_vorxSendMessage, so a send
            // observer does not see the alive answers.
            common_vorxSendMessage(MODULE_MAIN, FDPL_MAIN_REMAIN_ALIVE, (int)sizeof id, &id);
        } else {
            warnmsg("MAIN_FDPL_ALIVE_QUERY with %d payload bytes refused\n", msg.dataLen);
        }
    }
    feedpull_so_expandMessageHandler(msg, data);
    return 0;
}

int feedpull_so_expandMessageHandler(SIMPLE_BUS_MESSAGE_T msg, void *data)
{
    dbgmsg("Receiving message:\n");
    dbgmsg("\t\tsrcModuleId: %d\n", msg.srcModuleID);
    dbgmsg("\t\tdstModuleId: %d\n", msg.dstModuleID);
    dbgmsg("\t\tmsgID: %d\n", msg.msgID);
    dbgmsg("\t\tdataLen: %d\n", msg.dataLen);
    switch ((uint32_t)msg.msgID) {
    case MAIN_FDPL_AUDIO_INPUT: {
        // The head is read before anything else, so at least its 8 bytes have to be present.
        if (!data || msg.dataLen < (int)sizeof(TWO_WAY_AUDIO_DATA)) {
            warnmsg("MAIN_FDPL_AUDIO_INPUT with %d bytes refused\n", msg.dataLen);
            break;
        }
        TWO_WAY_AUDIO_DATA head;
        // Copied into a local, so data needs no particular alignment.
        memcpy(&head, data, sizeof head);
        if (head.codec_type != TWO_WAY_AUDIO_CODEC) {
            dbgmsg("MAIN_FDPL_AUDIO_INPUT codec %d dropped\n", head.codec_type);
            break;
        }
        // Passes on only the audio behind the head: a message of 168 bytes gives 160 audio bytes,
        // and one of exactly 8 gives a length of 0.
        feedpull_so_putAudioInputData(head.eid, static_cast<const char *>(data) + sizeof head,
                                      msg.dataLen - (int)sizeof head);
        break;
    }
    case MAIN_FDPL_SET_VIDEO_INPUT_CONFIG:
        mod_so_FDPL_Cfg_OnSetVIConfig(data, msg.dataLen);
        break;
    case MAIN_FDPL_SET_VIDEO_INPUT_STREAM_CONFIG:
        mod_so_FDPL_Cfg_OnSetVIStreamConfig(data, msg.dataLen);
        break;
    // The IDs the catalogue marks as ignored end here without a message of their own.
    default:
        break;
    }
    return 0;
}
