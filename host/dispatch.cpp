// The host's dispatcher thread.
#include "dispatch.hpp"

#include <cstdio>

Host_Dispatcher::Host_Dispatcher() : _thread([this] { run(); }) {}

Host_Dispatcher::~Host_Dispatcher() {
  {
    std::lock_guard<std::mutex> lock(_mutex);
    _stopping = true;
  }
  _wake.notify_all();
  if (_thread.get_id() == std::this_thread::get_id())
    _thread.detach();
  else
    _thread.join();
  for (CUL_Event* event : _queue) delete event;
}

void Host_Dispatcher::queue_event(CUL_Event* event) {
  if (!event) return;
  {
    std::lock_guard<std::mutex> lock(_mutex);
    _queue.push_back(event);
  }
  _changes.note();
  _wake.notify_one();
}

void Host_Dispatcher::flush_queue() {
  if (on_dispatcher_thread()) return;
  std::unique_lock<std::mutex> lock(_mutex);
  auto idle = [this] { return _queue.empty() && !_running && _holder == std::thread::id(); };
  if (!spin_wait::spin(lock, _changes, idle)) _idle.wait(lock, idle);
}

bool Host_Dispatcher::run_here(const std::function<void()>& fn, bool& failed) {
  {
    std::lock_guard<std::mutex> lock(_mutex);
    if (!_queue.empty() || _running || _holder != std::thread::id() || _stopping) return false;
    _holder = std::this_thread::get_id();
  }
  failed = !guarded(fn);
  {
    std::lock_guard<std::mutex> lock(_mutex);
    _holder = std::thread::id();
    if (failed) ++_failed;
  }
  _changes.note();
  _wake.notify_one();
  _idle.notify_all();
  return true;
}

bool Host_Dispatcher::on_dispatcher_thread() const {
  std::thread::id me = std::this_thread::get_id();
  if (me == _thread.get_id()) return true;
  std::lock_guard<std::mutex> lock(_mutex);
  return me == _holder;
}

unsigned Host_Dispatcher::failed_events() const {
  std::lock_guard<std::mutex> lock(_mutex);
  return _failed;
}

bool Host_Dispatcher::guarded(const std::function<void()>& work) {
  try {
    work();
    return true;
  } catch (const CUL_Exception& e) {
    std::fprintf(stderr, "event failed: %s line %u status %u\n", e.file_name().c_str(), e.line_number(),
                 static_cast<unsigned>(e.status_code()));
    return false;
  }
}

void Host_Dispatcher::run() {
  std::unique_lock<std::mutex> lock(_mutex);
  for (;;) {
    // A held dispatcher runs nothing; the events wait for the holder.
    auto ready = [this] { return _holder == std::thread::id() && (_stopping || !_queue.empty()); };
    if (!spin_wait::spin(lock, _changes, ready)) _wake.wait(lock, ready);
    if (_queue.empty()) break;  // stopping with nothing left
    CUL_Event* event = _queue.front();
    _queue.pop_front();
    _running = true;
    lock.unlock();
    bool failed = !guarded([event] { event->handle_it(); });
    delete event;
    lock.lock();
    _running = false;
    if (failed) ++_failed;
    _changes.note();
    if (_queue.empty()) _idle.notify_all();
  }
  _idle.notify_all();
}
