// Named queues: elements keep the writer's data address; an attached event
// semaphore is posted on every write.
#include <tarn/queue.h>
#include <unistd.h>

#include "semtable.hpp"

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>

#include "handles.hpp"
#include "reentrant.hpp"

namespace {

struct Element {
  TREQUESTDATA request;
  TULONG length;
  void* data;
  TBYTE priority;
};

struct Queue : tarn_handles::Object {
  TULONG order = TQUE_FIFO;
  TPID owner = 0;
  // Held for a few instructions at a time: a light lock; readers that wait
  // for an element (seldom) sleep on cv.
  Light_Mutex m;
  std::condition_variable_any cv;
  unsigned sleepers = 0;   // readers asleep on cv
  std::deque<Element> elements;
  HEV sem = 0;
  bool closed = false;
};

using Table = tarn_handles::Table<Queue>;
constinit Table g_table(0x200);

// Every writer and owner is of this process, which never forks: its id is
// asked for once rather than at each write.
TPID own_pid() {
  static const TPID pid = static_cast<TPID>(getpid());
  return pid;
}

}  // namespace

TARN_API TRC DosCreateQueue(HQUEUE* hq, TULONG order, const char* name) {
  if (!hq || order > TQUE_PRIORITY) return TRC_INVALID_PARAMETER;
  auto q = std::make_shared<Queue>();
  q->name = tarn_sem::fold_name(name);
  q->order = order;
  q->owner = own_pid();
  auto& t = g_table;
  std::lock_guard<std::mutex> g(t.lock());
  if (!q->name.empty() && t.named(q->name)) return TRC_QUE_DUPLICATE;
  *hq = t.add(q);
  return TRC_OK;
}

TARN_API TRC DosOpenQueue(TPID* owner, HQUEUE* hq, const char* name) {
  if (!hq) return TRC_INVALID_PARAMETER;
  std::string n = tarn_sem::fold_name(name);
  if (n.empty()) return TRC_QUE_NAME_NOT_EXIST;
  auto& t = g_table;
  std::lock_guard<std::mutex> g(t.lock());
  auto q = t.named(n);
  if (!q) return TRC_QUE_NAME_NOT_EXIST;
  if (owner) *owner = q->owner;
  *hq = t.add(q);
  return TRC_OK;
}

TARN_API TRC DosCloseQueue(HQUEUE hq) {
  Table::Ref q;
  {
    auto& t = g_table;
    std::lock_guard<std::mutex> g(t.lock());
    q = t.close(hq);
    if (!q) return TRC_INVALID_HANDLE;
    if (q->handles) return TRC_OK;   // other handles keep it open
  }
  std::lock_guard<Light_Mutex> g(q->m);
  q->closed = true;
  q->cv.notify_all();
  return TRC_OK;
}

TARN_API TRC DosWriteQueue(HQUEUE hq, TULONG code, TULONG length, void* data, TULONG priority) {
  auto q = g_table.find(hq);
  if (!q) return TRC_INVALID_HANDLE;
  HEV sem = 0;
  {
    std::lock_guard<Light_Mutex> g(q->m);
    Element e{{own_pid(), code}, length, data,
              static_cast<TBYTE>(priority > 15 ? 15 : priority)};
    if (q->order == TQUE_LIFO) {
      q->elements.push_front(e);
    } else if (q->order == TQUE_PRIORITY) {
      // Higher priority first; equal priorities keep their order.
      auto it = q->elements.begin();
      while (it != q->elements.end() && it->priority >= e.priority) ++it;
      q->elements.insert(it, e);
    } else {
      q->elements.push_back(e);
    }
    sem = q->sem;
    if (q->sleepers) q->cv.notify_all();
  }
  if (sem) DosPostEventSem(sem);
  return TRC_OK;
}

TARN_API TRC DosReadQueue(HQUEUE hq, TREQUESTDATA* request, TULONG* length, void** data,
                          TULONG element, TBYTE wait, TBYTE* priority, HEV sem) {
  auto q = g_table.find(hq);
  if (!q) return TRC_INVALID_HANDLE;
  if (element != 0) return TRC_INVALID_PARAMETER;
  std::unique_lock<Light_Mutex> lk(q->m);
  if (wait == TDCWW_NOWAIT) {
    if (q->elements.empty()) {
      if (sem) q->sem = sem;
      return TRC_QUE_EMPTY;
    }
  } else {
    if (q->elements.empty() && !q->closed) {
      ++q->sleepers;
      q->cv.wait(lk, [&] { return !q->elements.empty() || q->closed; });
      --q->sleepers;
    }
    if (q->elements.empty()) return TRC_INVALID_HANDLE;
  }
  Element e = q->elements.front();
  q->elements.pop_front();
  if (request) *request = e.request;
  if (length) *length = e.length;
  if (data) *data = e.data;
  if (priority) *priority = e.priority;
  return TRC_OK;
}

TARN_API TRC DosQueryQueue(HQUEUE hq, TULONG* count) {
  auto q = g_table.find(hq);
  if (!q) return TRC_INVALID_HANDLE;
  if (!count) return TRC_INVALID_PARAMETER;
  std::lock_guard<Light_Mutex> g(q->m);
  *count = static_cast<TULONG>(q->elements.size());
  return TRC_OK;
}
