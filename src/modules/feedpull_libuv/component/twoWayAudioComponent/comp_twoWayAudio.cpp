// The two-way-audio uploader facade.
#include "comp_twoWayAudio.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "feedpull_shm.h"

// Wraps the uploader behind untyped session pointers: the record allocated here is what the stop,
// status and audio functions cast back and pass on. Creation only opens the first connection; the
// requests follow from socket callbacks, so audio is refused until the status has reached START.
// The pointer is dead after the stop call, which frees the record.
void *twa_createClient(DEVICE_SETTING_T *input)
{
    if (!input)
        return NULL;
    // Zeroed memory matters: auth_status 0 makes the first connection a probe, and cSeq counts up
    // from 0.
    LIBTWA_INFO_STRU *info = static_cast<LIBTWA_INFO_STRU *>(calloc(1, sizeof(LIBTWA_INFO_STRU)));
    if (!info) {
        printf("twa_createClient malloc fail for %u\n", input->dwEID);
        return NULL;
    }
    char url[STREAM_URL_LEN];
    feedpull_copyField(url, sizeof url, input->Stream[0].url, sizeof input->Stream[0].url);
    int protocol = strstr(url, TWA_CGI_URL_MARK) ? TWA_PROTOCOL_RUNO : TWA_PROTOCOL_BREVANTIS;
    const char *path = protocol == TWA_PROTOCOL_RUNO ? TWA_PATH_CGI : TWA_PATH_PSIA;
    snprintf(info->connectType, sizeof info->connectType, "HTTP");
    info->latestTime = feedpull_now();
    info->dwEID = input->dwEID;
    char address[sizeof info->httpPara.ip_addr], user[DEVICE_CRED_LEN], pass[DEVICE_CRED_LEN];
    feedpull_copyField(address, sizeof address, input->ipAddress, sizeof input->ipAddress);
    feedpull_copyField(user, sizeof user, input->username, sizeof input->username);
    feedpull_copyField(pass, sizeof pass, input->password, sizeof input->password);
    // The record is kept after a failed start, so the caller still has to stop it to free it.
    if (libtwa_start_twoWayAudio(info, address, input->httpPort, path, user, pass, protocol) != 0)
        info->status = TWA_STATUS_STOP;
    memset(pass, 0, sizeof pass);
    return info;
}

int twa_stopClient(void *session)
{
    LIBTWA_INFO_STRU *info = static_cast<LIBTWA_INFO_STRU *>(session);
    if (!info)
        return 0;
    libtwa_stop(info);
    memset(info->httpPara.password, 0, sizeof info->httpPara.password);
    free(info);
    return 0;
}

int twa_getStatus(void *session)
{
    return libtwa_status(static_cast<LIBTWA_INFO_STRU *>(session));
}

int twa_audioInputFunc(void *session, const char *data, int len)
{
    return libtwa_putAudioInputData(static_cast<LIBTWA_INFO_STRU *>(session), data, len);
}
