// Fixed paths and limits shared by the modules. Every absolute path here is
// the default; it reaches the file system only through zur_path().
#pragma once

#include "brevantis.h"
#include "simple_bus_extern.h"
#include "zur_path.h"

#define ZUR_START_LOG "/zur/.start.log"
#define ZUR_DEVICE_INFO_XML "/zur/DeviceInfo.xml"
#define ZUR_DBGLOG_LEVEL_FMT "/tmp/%s_dbglog.level"
#define ZUR_ALIVE_TIMEOUT_SWITCH "/tmp/alive_timeout.enable"
#define ZUR_LOG_FILE_FMT "/var/log/zur_%s.log"
#define ZUR_CONSOLE_TTY "/dev/tty0"
#define ZUR_CONSOLE_VC "/dev/vc/0"

#define RTSP_BRIDGE_PIPE "/tmp/rtsp_bridge.pipe"
#define TRAVIK_PIPE "/tmp/travik.pipe"
#define TRAVIK_PLAYBACK_PIPE "/tmp/travik_playback.pipe"
#define ROHTTP_SERVER_PIPE "/tmp/rohttp_server.pipe"
