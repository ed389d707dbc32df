// The window manager of the stand-in: a small model of anchor blocks, message
// queues, windows and messages sent to queues.
//
// The debugger's side calls these functions; the emulated programs reach the
// same model through the "TARNWIN" entries (sysapi.h). A queue belongs to one
// thread: a host thread (pid = the host process id) or an emulated thread
// (pid and tid of the emulated process).
#pragma once

#include <tarn/kernel.h>

extern "C" {

typedef TULONG HAB;
typedef TULONG HMQ;
typedef TULONG HWND;
typedef TULONG HENUM;
typedef TULONG MPARAM;
typedef TULONG MRESULT;
typedef TULONG TBOOL;

enum : HWND { HWND_DESKTOP = 1 };
enum : TLONG { QWL_HMQ = -4 };

// WinQueryQueueInfo record, 20 bytes.
struct TMQINFO {
  TULONG cb;
  TPID pid;
  TTID tid;
  TULONG message_count;   // messages waiting to be sent to the queue
  TULONG reserved;
};

// A message sent to a queue (WinQuerySendMsg).
struct TQMSG {
  HWND hwnd;
  TULONG msg;
  MPARAM mp1, mp2;
  TULONG time;
};

TARN_API HAB WinInitialize(TULONG flags);
TARN_API TBOOL WinTerminate(HAB hab);
// A queue owned by the calling host thread.
TARN_API HMQ WinCreateMsgQueue(HAB hab, TLONG size);
TARN_API TBOOL WinDestroyMsgQueue(HMQ hmq);
// A top-level window (child of the desktop) of the calling thread's queue.
TARN_API HWND WinCreateWindow(HWND parent, const char* cls, const char* name, TULONG style,
                              TLONG x, TLONG y, TLONG cx, TLONG cy, HWND owner, HWND behind,
                              TULONG id, void* ctl, void* pres);
TARN_API TBOOL WinDestroyWindow(HWND hwnd);

// Enumeration of a parent's children, in creation order; 0 ends.
TARN_API HENUM WinBeginEnumWindows(HWND parent);
TARN_API HWND WinGetNextWindow(HENUM henum);
TARN_API TBOOL WinEndEnumWindows(HENUM henum);
// QWL_HMQ: the window's queue.
TARN_API TULONG WinQueryWindowULong(HWND hwnd, TLONG index);
TARN_API TBOOL WinQueryQueueInfo(HMQ hmq, TMQINFO* info, TULONG length);
TARN_API HAB WinQueryAnchorBlock(HWND hwnd);
// The queue of thread tid of process pid (an emulated one, or the host's own);
// 0 when it has none.
TARN_API HMQ WinQueueFromID(HAB hab, TPID pid, TTID tid);

// Posting to a window: the message joins the window's queue (posted list).
TARN_API TBOOL WinPostMsg(HWND hwnd, TULONG msg, MPARAM mp1, MPARAM mp2);
// Takes the oldest posted message of the caller's queue hmq; false when none.
TARN_API TBOOL WinPeekPostedMsg(HMQ hmq, TQMSG* qmsg);

// Messages waiting to be sent to hmq: the oldest one (sender 0 = any), its
// handle (0 when none is pending) and, optionally, its contents.
TARN_API TULONG WinQuerySendMsg(HAB hab, HMQ sender, HMQ hmq, TQMSG* qmsg);
// Answers the oldest message waiting to be sent to hmq with result; the
// sender resumes with it.
TARN_API TBOOL WinReplyMsg(HAB hab, HMQ sender, HMQ hmq, MRESULT result);

// Window-manager mutex request on a mutex semaphore (see sem.h).
TARN_API TRC WinRequestMutexSem(THANDLE hmtx, TULONG timeout_ms);

// The 32-to-16-bit call thunk: calls 16-bit entry `ordinal` of `module` with
// 16-bit arguments. Served: module "TARNWIN", ordinal 304 (input lock: hab,
// hmq), which records its calls.
enum : TULONG { TWIN16_INPUT_LOCK = 304 };
TARN_API TULONG TarnCall16(const char* module, TULONG ordinal, TULONG argc, const TULONG* argv);
// Stand-in helper: the input-lock calls recorded so far, as (hab, hmq) pairs;
// answers the count, fills up to max pairs.
TARN_API TULONG TarnQueryInputLockCalls(TULONG* pairs, TULONG max);

}  // extern "C"
