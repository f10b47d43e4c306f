// The two locks a fatal-signal handler may need: the log collector's
// descriptor and the bus send mutex of the thread build. The handler must
// never wait for a thread that will not run again, nor write into a record or
// frame that the interrupted code had half written. So it takes a lock only
// when it is free (trying for a short while, for a holder on another
// thread), or when the interrupted thread itself holds it between two
// writes; after a take the lock stays with the ending process.
#pragma once

#define MOD_SIGLOCK_DIAG 0
#define MOD_SIGLOCK_SEND 1

void mod_siglockAcquire(int which);
void mod_siglockRelease(int which);
// Marks the calling thread as inside (1) or outside (0) the guarded write.
void mod_siglockWriting(int which, int writing);
// From the signal handler: 1 when the caller may use the guarded resource
// from now on, 0 when it must leave it alone.
int mod_siglockForSignal(int which);
