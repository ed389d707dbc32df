// The window manager's model: anchor blocks, message queues, windows, posted
// messages and messages sent to a queue that wait for their reply.
#include <tarn/sem.h>
#include <tarn/thread.h>
#include <tarn/win.h>
#include <unistd.h>

#include "winmodel.hpp"

#include <algorithm>
#include <cstring>
#include <string>
#include <deque>
#include <map>
#include <mutex>
#include <vector>

namespace {

// A message whose sender waits for an answer. The id is what wm_send returned and the key under
// which the result is later filed in replies.
struct Sent {
  uint32_t id;
  TQMSG msg;
};

// Belongs to one thread, and create_queue refuses a thread a second one. Both lists are first in,
// first out.
struct MsgQueue {
  uint32_t pid, tid;
  HAB hab;
  std::deque<TQMSG> posted;
  std::deque<Sent> sent;
};

// The queue and anchor block are copied from the creating thread's queue, and destroying that
// queue removes the window.
struct Window {
  HWND parent;
  HMQ hmq;
  HAB hab;
};

// One mutex covers all of the state. It is not recursive, so the helpers that take a Model& expect
// it held and must not lock it themselves.
struct Model {
  std::mutex m;
  // One counter numbers anchor blocks, queues, windows, enumerations and sends alike. Starting
  // above 0 leaves 0 free to mean "none".
  uint32_t next = 0x10000;
  std::map<HMQ, MsgQueue> queues;
  std::map<HWND, Window> windows;
  std::map<HENUM, std::vector<HWND>> enums;
  std::map<uint32_t, uint32_t> replies;   // answered sends: id -> result
  // Flat list of argument pairs: call i occupies entries 2i and 2i + 1.
  std::vector<TULONG> lock_calls;
  std::map<uint64_t, HAB> habs;
};

Model& model() {
  static Model md;
  return md;
}

// The pid fills the high half, so pid 2, tid 1 gives 0x200000001 and no two threads share a key.
uint64_t key(uint32_t pid, uint32_t tid) { return (uint64_t(pid) << 32) | tid; }

uint32_t host_pid() { return static_cast<uint32_t>(getpid()); }

HAB hab_of(Model& md, uint32_t pid, uint32_t tid) {
  // Indexing inserts 0 for a thread not seen before, which the next line takes as "not numbered
  // yet". Later calls return the same handle.
  auto& h = md.habs[key(pid, tid)];
  if (!h) h = md.next++;
  return h;
}

// Returns 0 when the thread already has a queue, rather than handing back the existing one.
HMQ create_queue(Model& md, uint32_t pid, uint32_t tid) {
  for (auto& kv : md.queues)
    if (kv.second.pid == pid && kv.second.tid == tid) return 0;
  HMQ h = md.next++;
  md.queues[h] = MsgQueue{pid, tid, hab_of(md, pid, tid), {}, {}};
  return h;
}

// Ends a queue: its waiting senders get 0, its windows go.
void destroy_queue(Model& md, HMQ hmq) {
  auto it = md.queues.find(hmq);
  if (it == md.queues.end()) return;
  // Results are filed before the queue is erased, because the ids are lost with it. Posted
  // messages are simply dropped.
  for (auto& s : it->second.sent) md.replies[s.id] = 0;
  md.queues.erase(it);
  for (auto w = md.windows.begin(); w != md.windows.end();)
    w = w->second.hmq == hmq ? md.windows.erase(w) : std::next(w);
}

}  // namespace

namespace tmach {

uint32_t wm_initialize(uint32_t pid, uint32_t tid) {
  auto& md = model();
  std::lock_guard<std::mutex> g(md.m);
  return hab_of(md, pid, tid);
}

uint32_t wm_create_queue(uint32_t pid, uint32_t tid) {
  auto& md = model();
  std::lock_guard<std::mutex> g(md.m);
  return create_queue(md, pid, tid);
}

bool wm_destroy_queue(uint32_t hmq) {
  auto& md = model();
  std::lock_guard<std::mutex> g(md.m);
  if (!md.queues.count(hmq)) return false;
  destroy_queue(md, hmq);
  return true;
}

// Returns the id to poll with wm_reply_ready, or 0 when nothing was queued. A thread's own queue
// is refused, since the thread would be waiting for an answer it has to give itself.
uint32_t wm_send(uint32_t hmq, uint32_t pid, uint32_t tid, uint32_t msg, uint32_t mp1, uint32_t mp2) {
  auto& md = model();
  std::lock_guard<std::mutex> g(md.m);
  auto it = md.queues.find(hmq);
  if (it == md.queues.end() || (it->second.pid == pid && it->second.tid == tid)) return 0;
  uint32_t id = md.next++;
  it->second.sent.push_back({id, TQMSG{0, msg, mp1, mp2, 0}});
  return id;
}

// False means the send is still queued. A filed result is handed out once and erased; an id found
// nowhere counts as finished with result 0, so asking again after success yields true and 0.
bool wm_reply_ready(uint32_t id, uint32_t& result) {
  auto& md = model();
  std::lock_guard<std::mutex> g(md.m);
  auto it = md.replies.find(id);
  if (it == md.replies.end()) {
    // A send whose queue has gone is over too.
    for (auto& kv : md.queues)
      for (auto& s : kv.second.sent)
        if (s.id == id) return false;
    result = 0;
    return true;
  }
  result = it->second;
  md.replies.erase(it);
  return true;
}

uint32_t wm_queue_of(uint32_t pid, uint32_t tid) {
  auto& md = model();
  std::lock_guard<std::mutex> g(md.m);
  for (auto& kv : md.queues)
    if (kv.second.pid == pid && kv.second.tid == tid) return kv.first;
  return 0;
}

void wm_thread_ended(uint32_t pid, uint32_t tid) {
  auto& md = model();
  std::lock_guard<std::mutex> g(md.m);
  // Handles are collected first because destroy_queue erases from the map this loop walks.
  std::vector<HMQ> gone;
  for (auto& kv : md.queues)
    if (kv.second.pid == pid && kv.second.tid == tid) gone.push_back(kv.first);
  for (HMQ h : gone) destroy_queue(md, h);
}

// Ends the queues of all the process's threads, so senders in other processes waiting on them are
// released with 0.
void wm_process_ended(uint32_t pid) {
  auto& md = model();
  std::lock_guard<std::mutex> g(md.m);
  std::vector<HMQ> gone;
  for (auto& kv : md.queues)
    if (kv.second.pid == pid) gone.push_back(kv.first);
  for (HMQ h : gone) destroy_queue(md, h);
}

}  // namespace tmach

TARN_API HAB WinInitialize(TULONG) {
  auto& md = model();
  std::lock_guard<std::mutex> g(md.m);
  return hab_of(md, host_pid(), TarnCurrentThreadId());
}

// Leaves the model as it is: the thread's queue and windows outlive this call.
TARN_API TBOOL WinTerminate(HAB) { return 1; }

TARN_API HMQ WinCreateMsgQueue(HAB, TLONG) {
  auto& md = model();
  std::lock_guard<std::mutex> g(md.m);
  return create_queue(md, host_pid(), TarnCurrentThreadId());
}

TARN_API TBOOL WinDestroyMsgQueue(HMQ hmq) { return tmach::wm_destroy_queue(hmq) ? 1 : 0; }

TARN_API HWND WinCreateWindow(HWND parent, const char*, const char*, TULONG, TLONG, TLONG, TLONG,
                              TLONG, HWND, HWND, TULONG, void*, void*) {
  auto& md = model();
  std::lock_guard<std::mutex> g(md.m);
  uint32_t pid = host_pid(), tid = TarnCurrentThreadId();
  for (auto& kv : md.queues) {
    if (kv.second.pid == pid && kv.second.tid == tid) {
      HWND h = md.next++;
      // A parent of 0 is stored as HWND_DESKTOP, so such a window is listed when the desktop's
      // children are enumerated.
      md.windows[h] = Window{parent ? parent : HWND_DESKTOP, kv.first, kv.second.hab};
      return h;
    }
  }
  return 0;   // a window needs its thread's queue
}

TARN_API TBOOL WinDestroyWindow(HWND hwnd) {
  auto& md = model();
  std::lock_guard<std::mutex> g(md.m);
  return md.windows.erase(hwnd) ? 1 : 0;
}

// Takes a snapshot of the direct children in ascending handle order. Windows created later are not
// in it, and ones destroyed later still are.
TARN_API HENUM WinBeginEnumWindows(HWND parent) {
  auto& md = model();
  std::lock_guard<std::mutex> g(md.m);
  std::vector<HWND> list;
  for (auto& kv : md.windows)
    if (kv.second.parent == parent) list.push_back(kv.first);
  HENUM h = md.next++;
  md.enums[h] = list;
  return h;
}

// Consumes the snapshot from the front. 0 stands for both an exhausted list and an unknown handle.
TARN_API HWND WinGetNextWindow(HENUM henum) {
  auto& md = model();
  std::lock_guard<std::mutex> g(md.m);
  auto it = md.enums.find(henum);
  if (it == md.enums.end() || it->second.empty()) return 0;
  HWND h = it->second.front();
  it->second.erase(it->second.begin());
  return h;
}

TARN_API TBOOL WinEndEnumWindows(HENUM henum) {
  auto& md = model();
  std::lock_guard<std::mutex> g(md.m);
  return md.enums.erase(henum) ? 1 : 0;
}

// QWL_HMQ is the one index answered; others give 0, as an unknown window does.
TARN_API TULONG WinQueryWindowULong(HWND hwnd, TLONG index) {
  auto& md = model();
  std::lock_guard<std::mutex> g(md.m);
  auto it = md.windows.find(hwnd);
  if (it == md.windows.end() || index != QWL_HMQ) return 0;
  return it->second.hmq;
}

TARN_API TBOOL WinQueryQueueInfo(HMQ hmq, TMQINFO* info, TULONG length) {
  auto& md = model();
  std::lock_guard<std::mutex> g(md.m);
  auto it = md.queues.find(hmq);
  if (it == md.queues.end() || !info) return 0;
  TMQINFO q{sizeof(TMQINFO), it->second.pid, it->second.tid,
            static_cast<TULONG>(it->second.sent.size()), 0};
  // A caller with a shorter structure gets just the leading length bytes, and a longer length
  // copies no more than the structure.
  std::memcpy(info, &q, std::min<TULONG>(length, sizeof q));
  return 1;
}

TARN_API HAB WinQueryAnchorBlock(HWND hwnd) {
  auto& md = model();
  std::lock_guard<std::mutex> g(md.m);
  auto it = md.windows.find(hwnd);
  return it == md.windows.end() ? 0 : it->second.hab;
}

TARN_API HMQ WinQueueFromID(HAB, TPID pid, TTID tid) { return tmach::wm_queue_of(pid, tid); }

// The message goes to the queue of the window's creating thread, whichever thread posts it. The
// result is 0 if the window is unknown.
TARN_API TBOOL WinPostMsg(HWND hwnd, TULONG msg, MPARAM mp1, MPARAM mp2) {
  auto& md = model();
  std::lock_guard<std::mutex> g(md.m);
  auto w = md.windows.find(hwnd);
  if (w == md.windows.end()) return 0;
  auto q = md.queues.find(w->second.hmq);
  if (q == md.queues.end()) return 0;
  q->second.posted.push_back(TQMSG{hwnd, msg, mp1, mp2, 0});
  return 1;
}

// Removes the message it returns, even when qmsg is null and the contents are discarded.
TARN_API TBOOL WinPeekPostedMsg(HMQ hmq, TQMSG* qmsg) {
  auto& md = model();
  std::lock_guard<std::mutex> g(md.m);
  auto q = md.queues.find(hmq);
  if (q == md.queues.end() || q->second.posted.empty()) return 0;
  if (qmsg) *qmsg = q->second.posted.front();
  q->second.posted.pop_front();
  return 1;
}

// Leaves the message in place, so repeated calls report the same one until WinReplyMsg answers it.
// A nonzero sender matches nothing.
TARN_API TULONG WinQuerySendMsg(HAB, HMQ sender, HMQ hmq, TQMSG* qmsg) {
  auto& md = model();
  std::lock_guard<std::mutex> g(md.m);
  auto q = md.queues.find(hmq);
  if (q == md.queues.end() || q->second.sent.empty() || sender != 0) return 0;
  if (qmsg) *qmsg = q->second.sent.front().msg;
  return q->second.sent.front().id;
}

TARN_API TBOOL WinReplyMsg(HAB, HMQ sender, HMQ hmq, MRESULT result) {
  auto& md = model();
  std::lock_guard<std::mutex> g(md.m);
  auto q = md.queues.find(hmq);
  if (q == md.queues.end() || q->second.sent.empty() || sender != 0) return 0;
  // Answers the front message, the one WinQuerySendMsg reports. The id moves from sent to replies
  // under one lock; otherwise wm_reply_ready could find it in neither and report 0.
  md.replies[q->second.sent.front().id] = result;
  q->second.sent.pop_front();
  return 1;
}

TARN_API TRC WinRequestMutexSem(THANDLE hmtx, TULONG timeout_ms) {
  return DosRequestMutexSem(hmtx, timeout_ms);
}

TARN_API TULONG TarnCall16(const char* module, TULONG ordinal, TULONG argc, const TULONG* argv) {
  std::string mod = module ? module : "";
  // Makes the module name comparison independent of case.
  std::transform(mod.begin(), mod.end(), mod.begin(), ::toupper);
  if (mod != "TARNWIN" || ordinal != TWIN16_INPUT_LOCK || argc < 2 || !argv) return 0xFFFFFFFF;
  auto& md = model();
  std::lock_guard<std::mutex> g(md.m);
  // The call is only recorded, for TarnQueryInputLockCalls to read back; no input is locked here.
  md.lock_calls.push_back(argv[0]);
  md.lock_calls.push_back(argv[1]);
  return 0;
}

// Counts in pairs: pairs needs room for 2 * max values. The result is the number recorded, not
// copied, so with three calls and max 2, four values are written and 3 is returned. A null array
// just asks for the count.
TARN_API TULONG TarnQueryInputLockCalls(TULONG* pairs, TULONG max) {
  auto& md = model();
  std::lock_guard<std::mutex> g(md.m);
  TULONG n = static_cast<TULONG>(md.lock_calls.size() / 2);
  for (TULONG i = 0; i < n && i < max && pairs; ++i) {
    pairs[2 * i] = md.lock_calls[2 * i];
    pairs[2 * i + 1] = md.lock_calls[2 * i + 1];
  }
  return n;
}
