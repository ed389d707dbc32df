// The host's dispatcher thread.
#include "dispatch.hpp"

#include <algorithm>
#include <cstdio>
#include <exception>

namespace {

const std::thread::id nobody;

// How long a thread that serves the queue sleeps at most before it looks at
// what it waits for again, for a change that no event of the queue told.
constexpr std::chrono::microseconds kLookAgain(500);

// What the commands said so far goes out first: standard output is buffered
// and both may go to one file.
void tell_failure(const char* what) {
  std::fflush(stdout);
  std::fprintf(stderr, "event failed: %s\n", what);
}

}  // namespace

template <class Work>
bool Host_Dispatcher::guarded(const Work& work) {
  try {
    work();
    return true;
  } catch (const CUL_Exception& e) {
    char what[512];
    std::snprintf(what, sizeof what, "%s line %u status %u", e.file_name().c_str(), e.line_number(),
                  static_cast<unsigned>(e.status_code()));
    tell_failure(what);
  } catch (const std::exception& e) {
    // Any other failure (memory running out, say) is told the same way: it
    // must neither leave the dispatcher held nor end its thread.
    tell_failure(e.what());
  } catch (...) {
    tell_failure("unknown exception");
  }
  return false;
}

template <class Work>
bool Host_Dispatcher::watched(const Work& work, bool& gone) {
  struct Watch {
    std::atomic<bool*>& at;
    bool& gone;
    Watch(std::atomic<bool*>& at, bool& gone) : at(at), gone(gone) { at = &gone; }
    ~Watch() {
      if (!gone) at = nullptr;  // once gone, at is freed
    }
  } watch(_gone, gone);
  return guarded(work);
}

Host_Dispatcher::Host_Dispatcher() : _thread([this] { run(); }) {}

Host_Dispatcher::~Host_Dispatcher() {
  {
    std::lock_guard<std::mutex> lock(_mutex);
    _stopping = true;
    // Destroyed by the event or request that runs on this thread (the
    // dispatcher's own or the holder's): the events queued behind it are
    // dropped, not run within it, and the thread leaves the dispatcher alone
    // once that work ends.
    bool* gone = _gone;
    if (gone && on_dispatcher_thread()) {
      *gone = true;
      _holder.store(nobody, std::memory_order_relaxed);
      for (CUL_Event* event : _queue) delete event;
      _queue.clear();
    }
  }
  _wake.note();
  if (_thread.get_id() == std::this_thread::get_id())
    _thread.detach();  // its loop ends without touching this object
  else
    _thread.join();
  for (CUL_Event* event : _queue) delete event;
}

void Host_Dispatcher::queue_event(CUL_Event* event) {
  if (!event) return;
  bool held;
  {
    std::lock_guard<std::mutex> lock(_mutex);
    _queue.push_back(event);
    held = _holder.load(std::memory_order_relaxed) != nobody;
  }
  _changes.note_counted();
  // The holder runs it; the dispatcher's thread is woken when it lets go.
  if (!held) _wake.note_counted();
}

void Host_Dispatcher::flush_queue() {
  if (on_dispatcher_thread()) return;
  std::unique_lock<std::mutex> lock(_mutex);
  auto idle = [this] { return _queue.empty() && !_running && _holder.load(std::memory_order_relaxed) == nobody; };
  if (idle() || spin_wait::spin(lock, _changes, idle)) return;
  spin_wait::sleep(lock, _idle, idle);
}

bool Host_Dispatcher::run_here(const std::function<void()>& fn, bool& failed) {
  std::unique_lock<std::mutex> lock(_mutex);
  if (!_queue.empty() || _running || _holder.load(std::memory_order_relaxed) != nobody || _stopping) return false;
  _holder.store(std::this_thread::get_id(), std::memory_order_relaxed);
  bool gone = false;
  lock.unlock();
  failed = !watched(fn, gone);
  if (gone) return true;
  lock.lock();
  if (failed) ++_failed;
  // What the request queued runs next, here as well.
  while (!_queue.empty())
    if (!run_first(lock)) return true;
  let_go(lock);
  return true;
}

bool Host_Dispatcher::serve_until(const std::function<bool()>& done, std::chrono::steady_clock::time_point until) {
  return serve(done, until, {});
}

bool Host_Dispatcher::serve_for(const std::function<bool()>& done, std::chrono::steady_clock::duration limit) {
  return serve(done, std::chrono::steady_clock::time_point::min(), limit);
}

bool Host_Dispatcher::serve(const std::function<bool()>& done, std::chrono::steady_clock::time_point until,
                            std::chrono::steady_clock::duration limit) {
  std::unique_lock<std::mutex> lock(_mutex);
  bool held = false, answer = false;
  // A done() that throws leaves the dispatcher released too.
  try {
    spin_wait::Sleeps sleeps;
    for (;;) {
      if (!held && _holder.load(std::memory_order_relaxed) == nobody && !_running && !_stopping) {
        _holder.store(std::this_thread::get_id(), std::memory_order_relaxed);
        held = true;
      }
      if (held && !_queue.empty()) {
        if (!run_first(lock)) {
          held = false;  // destroyed by that event: nothing of it is touched again
          return done();
        }
        continue;
      }
      unsigned seen = _changes.count();
      lock.unlock();
      answer = done();
      if (answer) {
        sleeps.answered();
        lock.lock();
        if (held && !_queue.empty()) continue;  // what was queued meanwhile runs first
        break;
      }
      // Waits for a change of the queue: a short spin, then asleep until one
      // is told; done() and the clock are looked at again now and then.
      unsigned spun = 0, most = spin_wait::spin_turns();
      while (_changes.count() == seen && ++spun < most) {
        if (spun % 64 == 0 && done()) break;
        spin_wait::pause();
      }
      spin_wait::spun(spun < most);
      if (spun < most) {
        lock.lock();
        continue;
      }
      auto now = std::chrono::steady_clock::now();
      if (until == std::chrono::steady_clock::time_point::min()) until = now + limit;
      if (now >= until) {
        lock.lock();
        break;
      }
      sleeps.begun();
      _changes.sleep(seen, std::min(until, now + kLookAgain));
      sleeps.woke(_changes);
      lock.lock();
    }
  } catch (...) {
    if (held) {
      if (!lock.owns_lock()) lock.lock();
      let_go(lock);
    }
    throw;
  }
  if (held) let_go(lock);
  return answer;
}

bool Host_Dispatcher::on_dispatcher_thread() const {
  std::thread::id me = std::this_thread::get_id();
  // Only this thread makes itself the holder, and it clears that itself.
  return me == _thread.get_id() || me == _holder.load(std::memory_order_relaxed);
}

unsigned Host_Dispatcher::failed_events() const {
  std::lock_guard<std::mutex> lock(_mutex);
  return _failed;
}

bool Host_Dispatcher::run_first(std::unique_lock<std::mutex>& lock) {
  CUL_Event* event = _queue.front();
  _queue.pop_front();
  _running = true;
  bool gone = false;
  lock.unlock();
  bool failed = !watched([event] { event->handle_it(); }, gone);
  delete event;
  if (gone) return false;
  lock.lock();
  _running = false;
  if (failed) ++_failed;
  _changes.note_counted();
  if (_queue.empty()) _idle.note_counted();
  return true;
}

void Host_Dispatcher::let_go(std::unique_lock<std::mutex>& lock) {
  _holder.store(nobody, std::memory_order_relaxed);
  bool queued = !_queue.empty();
  lock.unlock();
  _changes.note_counted();
  if (queued) _wake.note_counted();
  _idle.note_counted();
}

void Host_Dispatcher::run() {
  std::unique_lock<std::mutex> lock(_mutex);
  for (;;) {
    // A held dispatcher runs nothing here: the holder runs the events.
    auto ready = [this] { return _holder.load(std::memory_order_relaxed) == nobody && (_stopping || !_queue.empty()); };
    auto held_or_ready = [&] { return _holder.load(std::memory_order_relaxed) != nobody || ready(); };
    if (!ready()) {
      if (_holder.load(std::memory_order_relaxed) == nobody) spin_wait::spin(lock, _changes, held_or_ready);
      if (!ready()) spin_wait::sleep(lock, _wake, ready);
    }
    if (_queue.empty()) break;  // stopping with nothing left
    if (!run_first(lock)) return;
  }
  lock.unlock();
  _idle.note_counted();
}
