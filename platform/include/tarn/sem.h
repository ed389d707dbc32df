// Event and mutex semaphores (stand-in), in-process over the C++ threads
// library.
//
// Names: a named semaphore's name starts with "\SEM32\" and is compared
// without regard to case. Creating a name that exists fails with
// TRC_DUPLICATE_NAME; a null or empty name creates an unnamed semaphore.
// Opening a named semaphore gives another handle to the same object; the
// object lives until its last handle is closed.
//
// An event semaphore is manual-reset: once posted it stays posted until it is
// reset. It counts the posts since the last reset (DosQueryEventSem); posting
// an already posted semaphore counts the post and answers
// TRC_ALREADY_POSTED; resetting one that is not posted answers
// TRC_ALREADY_RESET. Waits take milliseconds, or TSEM_INDEFINITE_WAIT.
//
// A mutex semaphore is recursive: its owner may request it again and must
// release it as often.
#pragma once

#include <tarn/kernel.h>

extern "C" {

typedef THANDLE HEV;
typedef THANDLE HMTX;

enum : TULONG { TSEM_INDEFINITE_WAIT = 0xFFFFFFFFu, TSEM_IMMEDIATE_RETURN = 0 };
enum : TULONG { TDC_SEM_SHARED = 0x01 };

enum : TRC {
  TRC_TIMEOUT = 640,
  TRC_DUPLICATE_NAME = 285,
  TRC_SEM_NOT_FOUND = 187,
  TRC_ALREADY_POSTED = 299,
  TRC_ALREADY_RESET = 300,
  TRC_NOT_OWNER = 288,
  TRC_SEM_BUSY = 301,
};

TARN_API TRC DosCreateEventSem(const char* name, HEV* hev, TULONG attributes, TULONG posted);
TARN_API TRC DosOpenEventSem(const char* name, HEV* hev);
TARN_API TRC DosCloseEventSem(HEV hev);
TARN_API TRC DosPostEventSem(HEV hev);
// *count (may be null) receives the post count before the reset.
TARN_API TRC DosResetEventSem(HEV hev, TULONG* count);
TARN_API TRC DosWaitEventSem(HEV hev, TULONG timeout_ms);
TARN_API TRC DosQueryEventSem(HEV hev, TULONG* count);

TARN_API TRC DosCreateMutexSem(const char* name, HMTX* hmtx, TULONG attributes, TULONG owned);
TARN_API TRC DosOpenMutexSem(const char* name, HMTX* hmtx);
TARN_API TRC DosCloseMutexSem(HMTX hmtx);
TARN_API TRC DosRequestMutexSem(HMTX hmtx, TULONG timeout_ms);
TARN_API TRC DosReleaseMutexSem(HMTX hmtx);

}  // extern "C"
