// The stream ingest module's entry: its module record, its start-up and
// periodic hooks and its bus message handler (module 32, process mod_feedpull).
#pragma once

#include "mod_common.h"

// Fills gModConf with the module's values (name "FDPL", ID 32, the hooks
// below, main tick 0.5 s, routine task 1 s, background task 0.5 s).
void feedpull_setModuleRecord(void);

int feedpull_init(void);
int feedpull_routineTask(void);
int feedpull_backgroundTask(void);
// Always 0.
int feedpull_messageHandler(SIMPLE_BUS_MESSAGE_T msg, void *data);
// The dispatch by message ID behind the alive answer.
int feedpull_so_expandMessageHandler(SIMPLE_BUS_MESSAGE_T msg, void *data);
