// Event and mutex semaphores over std::mutex / std::condition_variable.
#include <tarn/sem.h>

#include "semtable.hpp"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "spinwait.hpp"

namespace tarn_sem {

std::string fold_name(const char* name) {
  std::string s = name ? name : "";
  for (auto& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

bool wait_until(std::unique_lock<std::mutex>& lk, std::condition_variable& cv, const spin_wait::Changes& changes,
                TULONG timeout_ms, const std::function<bool()>& ready) {
  // The other side usually answers within microseconds: the waiter polls
  // and gives its processor away for a short while before it sleeps.
  if (timeout_ms == TSEM_INDEFINITE_WAIT) {
    if (!spin_wait::spin(lk, changes, ready)) cv.wait(lk, ready);
    return true;
  }
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  return spin_wait::spin(lk, changes, ready, deadline) || cv.wait_until(lk, deadline, ready);
}

}  // namespace tarn_sem

namespace {

using tarn_sem::fold_name;

struct EventSem {
  std::string name;
  std::mutex m;
  std::condition_variable cv;
  spin_wait::Changes changes;
  TULONG posts = 0;
  bool posted = false;
};

struct MutexSem {
  std::string name;
  std::mutex m;
  std::condition_variable cv;
  spin_wait::Changes changes;
  std::thread::id owner;
  TULONG depth = 0;
};

// Handles of both kinds share one numbering, so a handle of one kind is
// never taken for the other.
struct Table {
  std::mutex m;
  THANDLE next = 0x100;
  std::map<THANDLE, std::shared_ptr<EventSem>> events;
  std::map<THANDLE, std::shared_ptr<MutexSem>> mutexes;

  template <class T>
  static bool named_in(const std::map<THANDLE, std::shared_ptr<T>>& map, const std::string& n) {
    return std::any_of(map.begin(), map.end(), [&](auto& kv) { return kv.second->name == n; });
  }
};

Table& table() {
  static Table t;
  return t;
}

std::shared_ptr<EventSem> find_event(HEV h) {
  auto& t = table();
  std::lock_guard<std::mutex> g(t.m);
  auto it = t.events.find(h);
  return it == t.events.end() ? nullptr : it->second;
}

std::shared_ptr<MutexSem> find_mutex(HMTX h) {
  auto& t = table();
  std::lock_guard<std::mutex> g(t.m);
  auto it = t.mutexes.find(h);
  return it == t.mutexes.end() ? nullptr : it->second;
}

template <class T>
TRC create(std::map<THANDLE, std::shared_ptr<T>>& map, const char* name, THANDLE* h,
           std::shared_ptr<T>& out) {
  if (!h) return TRC_INVALID_PARAMETER;
  auto& t = table();
  std::string n = fold_name(name);
  std::lock_guard<std::mutex> g(t.m);
  if (!n.empty() && (Table::named_in(t.events, n) || Table::named_in(t.mutexes, n)))
    return TRC_DUPLICATE_NAME;
  out = std::make_shared<T>();
  out->name = n;
  *h = t.next++;
  map[*h] = out;
  return TRC_OK;
}

template <class T>
TRC open(std::map<THANDLE, std::shared_ptr<T>>& map, const char* name, THANDLE* h) {
  if (!h) return TRC_INVALID_PARAMETER;
  auto& t = table();
  std::string n = fold_name(name);
  std::lock_guard<std::mutex> g(t.m);
  if (*h != 0) return map.count(*h) ? TRC_OK : TRC_INVALID_HANDLE;
  for (auto& kv : map) {
    if (!n.empty() && kv.second->name == n) {
      *h = t.next++;
      map[*h] = kv.second;
      return TRC_OK;
    }
  }
  return TRC_SEM_NOT_FOUND;
}

template <class T>
TRC close(std::map<THANDLE, std::shared_ptr<T>>& map, THANDLE h) {
  auto& t = table();
  std::lock_guard<std::mutex> g(t.m);
  return map.erase(h) ? TRC_OK : TRC_INVALID_HANDLE;
}

}  // namespace

TARN_API TRC DosCreateEventSem(const char* name, HEV* hev, TULONG, TULONG posted) {
  std::shared_ptr<EventSem> e;
  TRC rc = create(table().events, name, hev, e);
  if (rc == TRC_OK && posted) {
    e->posted = true;
    e->posts = 1;
  }
  return rc;
}

TARN_API TRC DosOpenEventSem(const char* name, HEV* hev) { return open(table().events, name, hev); }
TARN_API TRC DosCloseEventSem(HEV hev) { return close(table().events, hev); }

TARN_API TRC DosPostEventSem(HEV hev) {
  auto e = find_event(hev);
  if (!e) return TRC_INVALID_HANDLE;
  bool was;
  {
    std::lock_guard<std::mutex> g(e->m);
    ++e->posts;
    was = e->posted;
    e->posted = true;
    e->cv.notify_all();
  }
  e->changes.note();
  return was ? TRC(TRC_ALREADY_POSTED) : TRC(TRC_OK);
}

TARN_API TRC DosResetEventSem(HEV hev, TULONG* count) {
  auto e = find_event(hev);
  if (!e) return TRC_INVALID_HANDLE;
  std::lock_guard<std::mutex> g(e->m);
  if (count) *count = e->posts;
  bool was = e->posted;
  e->posted = false;
  e->posts = 0;
  return was ? TRC(TRC_OK) : TRC(TRC_ALREADY_RESET);
}

TARN_API TRC DosWaitEventSem(HEV hev, TULONG timeout_ms) {
  auto e = find_event(hev);
  if (!e) return TRC_INVALID_HANDLE;
  std::unique_lock<std::mutex> lk(e->m);
  return tarn_sem::wait_until(lk, e->cv, e->changes, timeout_ms, [&] { return e->posted; })
             ? TRC(TRC_OK)
             : TRC(TRC_TIMEOUT);
}

TARN_API TRC DosQueryEventSem(HEV hev, TULONG* count) {
  auto e = find_event(hev);
  if (!e) return TRC_INVALID_HANDLE;
  if (!count) return TRC_INVALID_PARAMETER;
  std::lock_guard<std::mutex> g(e->m);
  *count = e->posts;
  return TRC_OK;
}

TARN_API TRC DosCreateMutexSem(const char* name, HMTX* hmtx, TULONG, TULONG owned) {
  std::shared_ptr<MutexSem> m;
  TRC rc = create(table().mutexes, name, hmtx, m);
  if (rc == TRC_OK && owned) {
    m->owner = std::this_thread::get_id();
    m->depth = 1;
  }
  return rc;
}

TARN_API TRC DosOpenMutexSem(const char* name, HMTX* hmtx) {
  return open(table().mutexes, name, hmtx);
}

TARN_API TRC DosCloseMutexSem(HMTX hmtx) {
  auto m = find_mutex(hmtx);
  if (!m) return TRC_INVALID_HANDLE;
  {
    std::lock_guard<std::mutex> g(m->m);
    if (m->depth && m->owner != std::this_thread::get_id()) return TRC_SEM_BUSY;
  }
  return close(table().mutexes, hmtx);
}

TARN_API TRC DosRequestMutexSem(HMTX hmtx, TULONG timeout_ms) {
  auto m = find_mutex(hmtx);
  if (!m) return TRC_INVALID_HANDLE;
  std::unique_lock<std::mutex> lk(m->m);
  auto me = std::this_thread::get_id();
  if (m->depth && m->owner == me) {
    ++m->depth;
    return TRC_OK;
  }
  if (!tarn_sem::wait_until(lk, m->cv, m->changes, timeout_ms, [&] { return m->depth == 0; }))
    return TRC_TIMEOUT;
  m->owner = me;
  m->depth = 1;
  return TRC_OK;
}

TARN_API TRC DosReleaseMutexSem(HMTX hmtx) {
  auto m = find_mutex(hmtx);
  if (!m) return TRC_INVALID_HANDLE;
  {
    std::lock_guard<std::mutex> g(m->m);
    if (m->depth == 0 || m->owner != std::this_thread::get_id()) return TRC_NOT_OWNER;
    if (--m->depth) return TRC_OK;
    m->owner = {};
    m->cv.notify_one();
  }
  m->changes.note();
  return TRC_OK;
}
