// Named queues (stand-in). A queue carries elements {request code, length,
// data address, priority}; the data is not copied: the reader gets the address
// the writer gave. Names start with "\QUEUES\" and are compared without
// regard to case; creating a name that exists fails with TRC_DUPLICATE_NAME.
//
// Reading without waiting from an empty queue answers TRC_QUE_EMPTY and, when
// a semaphore is given, attaches it to the queue: from then on every write
// posts it. Elements are never lost when that semaphore is reset. A waiting
// read blocks until an element arrives or the queue is closed
// (TRC_INVALID_HANDLE then).
#pragma once

#include <tarn/sem.h>

extern "C" {

typedef THANDLE HQUEUE;

enum : TULONG { TQUE_FIFO = 0, TQUE_LIFO = 1, TQUE_PRIORITY = 2 };
enum : TBYTE { TDCWW_WAIT = 0, TDCWW_NOWAIT = 1 };

enum : TRC {
  TRC_QUE_EMPTY = 342,
  TRC_QUE_NAME_NOT_EXIST = 343,
  TRC_QUE_DUPLICATE = 332,
};

// Who wrote an element, and its request code.
struct TREQUESTDATA {
  TPID pid;
  TULONG code;
};

TARN_API TRC DosCreateQueue(HQUEUE* hq, TULONG order, const char* name);
// *owner receives the pid of the queue's creator.
TARN_API TRC DosOpenQueue(TPID* owner, HQUEUE* hq, const char* name);
TARN_API TRC DosCloseQueue(HQUEUE hq);
TARN_API TRC DosWriteQueue(HQUEUE hq, TULONG code, TULONG length, void* data, TULONG priority);
// element must be 0 (the first element in the queue's order).
TARN_API TRC DosReadQueue(HQUEUE hq, TREQUESTDATA* request, TULONG* length, void** data,
                          TULONG element, TBYTE wait, TBYTE* priority, HEV sem);
TARN_API TRC DosQueryQueue(HQUEUE hq, TULONG* count);

}  // extern "C"
