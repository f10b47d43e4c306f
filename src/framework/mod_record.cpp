// The process's module record. Kept in a file of its own so that every part of
// the framework can be linked and tested without the rest.
#include "module.h"

MODULE_T gModConf;
