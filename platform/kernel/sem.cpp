// Event and mutex semaphores over std::mutex / std::condition_variable.
#include <tarn/sem.h>

#include "semtable.hpp"

#include <cctype>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "handles.hpp"
#include "spinwait.hpp"

namespace tarn_sem {

std::string fold_name(const char* name) {
  std::string s = name ? name : "";
  for (auto& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

}  // namespace tarn_sem

namespace {

using tarn_sem::fold_name;

struct Sem : tarn_handles::Object {
  explicit Sem(bool mutex) : is_mutex(mutex) {}
  const bool is_mutex;
  std::mutex m;
  std::condition_variable cv;
  spin_wait::Changes changes;
  unsigned sleepers = 0;   // waiters asleep on cv
};

struct EventSem : Sem {
  static constexpr bool kMutex = false;
  EventSem() : Sem(kMutex) {}
  TULONG posts = 0;
  bool posted = false;
};

struct MutexSem : Sem {
  static constexpr bool kMutex = true;
  MutexSem() : Sem(kMutex) {}
  std::thread::id owner;
  TULONG depth = 0;
};

// Handles of both kinds share one numbering and one name space, so a handle
// of one kind is never taken for the other.
using Table = tarn_handles::Table<Sem>;

Table& table() {
  static Table& t = *new Table(0x100);   // outlives threads still running at exit
  return t;
}

// A semaphore of kind S found by its handle, held while this lives.
template <class S>
class Found {
 public:
  explicit Found(THANDLE h) : _ref(table().find(h)) {
    if (_ref && _ref->is_mutex != S::kMutex) _ref = {};
  }
  explicit operator bool() const { return static_cast<bool>(_ref); }
  S* get() const { return static_cast<S*>(_ref.get()); }
  S* operator->() const { return get(); }

 private:
  Table::Ref _ref;
};

TRC create(const std::shared_ptr<Sem>& s, const char* name, THANDLE* h) {
  if (!h) return TRC_INVALID_PARAMETER;
  s->name = fold_name(name);
  auto& t = table();
  std::lock_guard<std::mutex> g(t.lock());
  if (!s->name.empty() && t.named(s->name)) return TRC_DUPLICATE_NAME;
  *h = t.add(s);
  return TRC_OK;
}

template <class S>
TRC open(const char* name, THANDLE* h) {
  if (!h) return TRC_INVALID_PARAMETER;
  if (*h != 0) return Found<S>(*h) ? TRC_OK : TRC_INVALID_HANDLE;
  std::string n = fold_name(name);
  if (n.empty()) return TRC_SEM_NOT_FOUND;
  auto& t = table();
  std::lock_guard<std::mutex> g(t.lock());
  auto s = t.named(n);
  if (!s || s->is_mutex != S::kMutex) return TRC_SEM_NOT_FOUND;
  *h = t.add(s);
  return TRC_OK;
}

template <class S>
TRC close(THANDLE h) {
  auto& t = table();
  std::lock_guard<std::mutex> g(t.lock());
  if (!Found<S>(h)) return TRC_INVALID_HANDLE;
  t.close(h);
  return TRC_OK;
}

}  // namespace

TARN_API TRC DosCreateEventSem(const char* name, HEV* hev, TULONG, TULONG posted) {
  auto e = std::make_shared<EventSem>();
  if (posted) {
    e->posted = true;
    e->posts = 1;
  }
  return create(e, name, hev);
}

TARN_API TRC DosOpenEventSem(const char* name, HEV* hev) { return open<EventSem>(name, hev); }
TARN_API TRC DosCloseEventSem(HEV hev) { return close<EventSem>(hev); }

TARN_API TRC DosPostEventSem(HEV hev) {
  Found<EventSem> e(hev);
  if (!e) return TRC_INVALID_HANDLE;
  bool was;
  {
    std::lock_guard<std::mutex> g(e->m);
    ++e->posts;
    was = e->posted;
    e->posted = true;
    if (e->sleepers) e->cv.notify_all();
  }
  e->changes.note();
  return was ? TRC(TRC_ALREADY_POSTED) : TRC(TRC_OK);
}

TARN_API TRC DosResetEventSem(HEV hev, TULONG* count) {
  Found<EventSem> e(hev);
  if (!e) return TRC_INVALID_HANDLE;
  std::lock_guard<std::mutex> g(e->m);
  if (count) *count = e->posts;
  bool was = e->posted;
  e->posted = false;
  e->posts = 0;
  return was ? TRC(TRC_OK) : TRC(TRC_ALREADY_RESET);
}

TARN_API TRC DosWaitEventSem(HEV hev, TULONG timeout_ms) {
  Found<EventSem> e(hev);
  if (!e) return TRC_INVALID_HANDLE;
  EventSem* s = e.get();
  std::unique_lock<std::mutex> lk(s->m);
  return tarn_sem::wait_until(lk, s->cv, s->changes, s->sleepers, timeout_ms, [s] { return s->posted; })
             ? TRC(TRC_OK)
             : TRC(TRC_TIMEOUT);
}

TARN_API TRC DosQueryEventSem(HEV hev, TULONG* count) {
  Found<EventSem> e(hev);
  if (!e) return TRC_INVALID_HANDLE;
  if (!count) return TRC_INVALID_PARAMETER;
  std::lock_guard<std::mutex> g(e->m);
  *count = e->posts;
  return TRC_OK;
}

TARN_API TRC DosCreateMutexSem(const char* name, HMTX* hmtx, TULONG, TULONG owned) {
  auto m = std::make_shared<MutexSem>();
  if (owned) {
    m->owner = std::this_thread::get_id();
    m->depth = 1;
  }
  return create(m, name, hmtx);
}

TARN_API TRC DosOpenMutexSem(const char* name, HMTX* hmtx) { return open<MutexSem>(name, hmtx); }

TARN_API TRC DosCloseMutexSem(HMTX hmtx) {
  {
    Found<MutexSem> m(hmtx);
    if (!m) return TRC_INVALID_HANDLE;
    std::lock_guard<std::mutex> g(m->m);
    if (m->depth && m->owner != std::this_thread::get_id()) return TRC_SEM_BUSY;
  }
  return close<MutexSem>(hmtx);
}

TARN_API TRC DosRequestMutexSem(HMTX hmtx, TULONG timeout_ms) {
  Found<MutexSem> found(hmtx);
  if (!found) return TRC_INVALID_HANDLE;
  MutexSem* m = found.get();
  std::unique_lock<std::mutex> lk(m->m);
  auto me = std::this_thread::get_id();
  if (m->depth && m->owner == me) {
    ++m->depth;
    return TRC_OK;
  }
  if (!tarn_sem::wait_until(lk, m->cv, m->changes, m->sleepers, timeout_ms, [m] { return m->depth == 0; }))
    return TRC_TIMEOUT;
  m->owner = me;
  m->depth = 1;
  return TRC_OK;
}

TARN_API TRC DosReleaseMutexSem(HMTX hmtx) {
  Found<MutexSem> m(hmtx);
  if (!m) return TRC_INVALID_HANDLE;
  {
    std::lock_guard<std::mutex> g(m->m);
    if (m->depth == 0 || m->owner != std::this_thread::get_id()) return TRC_NOT_OWNER;
    if (--m->depth) return TRC_OK;
    m->owner = {};
    if (m->sleepers) m->cv.notify_one();
  }
  m->changes.note();
  return TRC_OK;
}
