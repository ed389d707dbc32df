// Event and mutex semaphores: their state is kept in atomics, so posting,
// resetting, querying, requesting and releasing take no lock unless a
// waiter sleeps.
#include <tarn/sem.h>

#include "semtable.hpp"

#include <atomic>
#include <cctype>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "handles.hpp"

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
  tarn_sem::Waiters waiters;
};

struct EventSem : Sem {
  static constexpr bool kMutex = false;
  EventSem() : Sem(kMutex) {}
  // The posts since the last reset in the upper half, 1 while posted.
  static constexpr std::uint64_t kPosted = 1, kPost = std::uint64_t(1) << 32;
  std::atomic<std::uint64_t> state{0};
  static TULONG posts(std::uint64_t s) { return static_cast<TULONG>(s >> 32); }
};

struct MutexSem : Sem {
  static constexpr bool kMutex = true;
  MutexSem() : Sem(kMutex) {}
  std::atomic<std::thread::id> owner{};   // none while free
  TULONG depth = 0;                       // the owner's alone
};

// Handles of both kinds share one numbering and one name space, so a handle
// of one kind is never taken for the other.
using Table = tarn_handles::Table<Sem>;
constinit Table g_table(0x100);

// A semaphore of kind S found by its handle, held while this lives.
template <class S>
class Found {
 public:
  explicit Found(THANDLE h) : _ref(g_table.find(h)) {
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
  std::lock_guard<std::mutex> g(g_table.lock());
  if (!s->name.empty() && g_table.named(s->name)) return TRC_DUPLICATE_NAME;
  *h = g_table.add(s);
  return TRC_OK;
}

template <class S>
TRC open(const char* name, THANDLE* h) {
  if (!h) return TRC_INVALID_PARAMETER;
  if (*h != 0) return Found<S>(*h) ? TRC_OK : TRC_INVALID_HANDLE;
  std::string n = fold_name(name);
  if (n.empty()) return TRC_SEM_NOT_FOUND;
  std::lock_guard<std::mutex> g(g_table.lock());
  auto s = g_table.named(n);
  if (!s || s->is_mutex != S::kMutex) return TRC_SEM_NOT_FOUND;
  *h = g_table.add(s);
  return TRC_OK;
}

template <class S>
TRC close(THANDLE h) {
  std::lock_guard<std::mutex> g(g_table.lock());
  if (!Found<S>(h)) return TRC_INVALID_HANDLE;
  g_table.close(h);
  return TRC_OK;
}

}  // namespace

TARN_API TRC DosCreateEventSem(const char* name, HEV* hev, TULONG, TULONG posted) {
  auto e = std::make_shared<EventSem>();
  if (posted) e->state = EventSem::kPost | EventSem::kPosted;
  return create(e, name, hev);
}

TARN_API TRC DosOpenEventSem(const char* name, HEV* hev) { return open<EventSem>(name, hev); }
TARN_API TRC DosCloseEventSem(HEV hev) { return close<EventSem>(hev); }

TARN_API TRC DosPostEventSem(HEV hev) {
  Found<EventSem> e(hev);
  if (!e) return TRC_INVALID_HANDLE;
  std::uint64_t s = e->state.load();
  while (!e->state.compare_exchange_weak(s, (s + EventSem::kPost) | EventSem::kPosted)) {
  }
  e->waiters.wake_all();
  return (s & EventSem::kPosted) ? TRC(TRC_ALREADY_POSTED) : TRC(TRC_OK);
}

TARN_API TRC DosResetEventSem(HEV hev, TULONG* count) {
  Found<EventSem> e(hev);
  if (!e) return TRC_INVALID_HANDLE;
  std::uint64_t s = e->state.exchange(0);
  if (count) *count = EventSem::posts(s);
  return (s & EventSem::kPosted) ? TRC(TRC_OK) : TRC(TRC_ALREADY_RESET);
}

TARN_API TRC DosWaitEventSem(HEV hev, TULONG timeout_ms) {
  Found<EventSem> e(hev);
  if (!e) return TRC_INVALID_HANDLE;
  EventSem* s = e.get();
  return s->waiters.wait(timeout_ms, [s] { return (s->state.load() & EventSem::kPosted) != 0; })
             ? TRC(TRC_OK)
             : TRC(TRC_TIMEOUT);
}

TARN_API TRC DosQueryEventSem(HEV hev, TULONG* count) {
  Found<EventSem> e(hev);
  if (!e) return TRC_INVALID_HANDLE;
  if (!count) return TRC_INVALID_PARAMETER;
  *count = EventSem::posts(e->state.load());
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
    auto owner = m->owner.load();
    if (owner != std::thread::id() && owner != std::this_thread::get_id()) return TRC_SEM_BUSY;
  }
  return close<MutexSem>(hmtx);
}

TARN_API TRC DosRequestMutexSem(HMTX hmtx, TULONG timeout_ms) {
  Found<MutexSem> found(hmtx);
  if (!found) return TRC_INVALID_HANDLE;
  MutexSem* m = found.get();
  auto me = std::this_thread::get_id();
  if (m->owner.load(std::memory_order_relaxed) == me) {   // only this thread sets it to itself
    ++m->depth;
    return TRC_OK;
  }
  auto take = [m, me] {
    std::thread::id none;
    return m->owner.load() == none && m->owner.compare_exchange_strong(none, me);
  };
  if (!m->waiters.wait(timeout_ms, take)) return TRC_TIMEOUT;
  m->depth = 1;
  return TRC_OK;
}

TARN_API TRC DosReleaseMutexSem(HMTX hmtx) {
  Found<MutexSem> m(hmtx);
  if (!m) return TRC_INVALID_HANDLE;
  if (m->owner.load(std::memory_order_relaxed) != std::this_thread::get_id()) return TRC_NOT_OWNER;
  if (--m->depth) return TRC_OK;
  m->owner.store(std::thread::id());
  m->waiters.wake_one();
  return TRC_OK;
}
