// The window-manager input lock: while a stopped debuggee owns message
// queues, the messages sent to them are answered on its behalf until the host
// confirms the lock.
#include <tarn/process.h>
#include <tarn/thread.h>
#include <tarn/win.h>

#include "tarndsl.hpp"

namespace {

// Posts with up to five retries, each after a yield of the processor.
void post_with_retry(HWND window, TULONG message) {
  for (int attempt = 0; attempt < 6; ++attempt) {
    if (attempt > 0) DosSleep(0);
    if (WinPostMsg(window, message, 0, 0)) return;
  }
}

void input_lock(unsigned long hab, unsigned long queue) {
  TULONG args[2] = {static_cast<TULONG>(hab), static_cast<TULONG>(queue)};
  TarnCall16("TARNWIN", TWIN16_INPUT_LOCK, 2, args);
}

// The host gets this long to confirm a lock before the debug services go on.
const int lock_passes = 600;  // of 100 ms

}  // namespace

unsigned long Tarn_Thread::check_for_message_queue(unsigned long hab) const {
  return WinQueueFromID(static_cast<HAB>(hab), static_cast<TPID>(_pid), static_cast<TTID>(tid()));
}

void Tarn_Process::winlockinput() {
  TULONG gx[3];
  _tos.get_GX_Debug_Data(gx);
  if (!gx[0] || !gx[1] || !gx[2]) return;
  // Without the lock message the host would never confirm: other modes lock
  // nothing.
  if (gx[2] != 1 && gx[2] != 2) return;
  unsigned long hab = _tos.get_Hab();
  bool owner = false;
  for (int i = 0; i < threads().num_items() && !owner; ++i) owner = tarn_thread(i)->check_for_message_queue(hab) != 0;
  if (!owner) return;
  HEV* sem = _tos.get_GX_Event_Handle();
  if (!*sem) {
    // One semaphore serves every process of this debugger; a second process
    // opens the one that exists.
    _lock_name = IString("\\SEM32\\ZELK\\LK") + _tos.own_pid();
    if (DosCreateEventSem(_lock_name.c_str(), sem, 0, 0) != TRC_OK) DosOpenEventSem(_lock_name.c_str(), sem);
  } else {
    TULONG count = 0;
    DosResetEventSem(*sem, &count);
  }
  _lock_created = 1;
  TPIB* pib = nullptr;
  DosGetInfoBlocks(nullptr, &pib);
  for (int pass = 0; pass < lock_passes; ++pass) {
    for (int i = 0; i < threads().num_items(); ++i) {
      unsigned long queue = tarn_thread(i)->check_for_message_queue(hab);
      input_lock(hab, queue);
      while (WinQuerySendMsg(static_cast<HAB>(hab), 0, static_cast<HMQ>(queue), nullptr))
        WinReplyMsg(static_cast<HAB>(hab), 0, static_cast<HMQ>(queue), 0);
      input_lock(hab, WinQueueFromID(static_cast<HAB>(hab), pib ? pib->pid : 0, TarnCurrentThreadId()));
    }
    if (pass == 0) post_with_retry(static_cast<HWND>(gx[1]), gx[0]);
    if (*sem == 0 || DosWaitEventSem(*sem, 100) == TRC_OK) return;
  }
}

void Tarn_Process::PostUNLOCK() {
  TULONG gx[3];
  _tos.get_GX_Debug_Data(gx);
  if (gx[0] && gx[1] && (gx[2] == 1 || gx[2] == 2)) post_with_retry(static_cast<HWND>(gx[1]), gx[0] + 1);
}
