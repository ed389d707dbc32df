#include "hobs.hpp"

#include <cstdio>

namespace {

std::string hex(unsigned v) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%x", v);
  return text;
}

std::string text_of(const IString& s) { return std::string(s.c_str()); }

}  // namespace

std::string Host_Observer::id_of(const DSL_Thread& t) { return text_of(t.id()); }

void Host_Observer::note(const std::string& text) {
  {
    std::lock_guard<std::mutex> hold(_mutex);
    _lines.push_back(text);
  }
  _changes.note();
  _changed.notify_all();
  if (echo) echo(text);
}

std::vector<std::string> Host_Observer::lines() const {
  std::lock_guard<std::mutex> hold(_mutex);
  return _lines;
}

size_t Host_Observer::size() const {
  std::lock_guard<std::mutex> hold(_mutex);
  return _lines.size();
}

DSL_Process* Host_Observer::process() const {
  std::lock_guard<std::mutex> hold(_mutex);
  return _process;
}

DSL_Thread* Host_Observer::last_thread() const {
  std::lock_guard<std::mutex> hold(_mutex);
  return _last_thread;
}

std::vector<std::string> Host_Observer::lines(size_t from) const {
  std::lock_guard<std::mutex> hold(_mutex);
  if (from >= _lines.size()) return {};
  return std::vector<std::string>(_lines.begin() + static_cast<std::ptrdiff_t>(from), _lines.end());
}

int Host_Observer::wait_for(const std::string& prefix, size_t from, std::chrono::milliseconds limit) const {
  std::string line;
  return wait_for_any({prefix}, from, limit, line);
}

int Host_Observer::wait_for_any(const std::vector<std::string>& prefixes, size_t from,
                                std::chrono::milliseconds limit, std::string& line) const {
  std::unique_lock<std::mutex> hold(_mutex);
  int found = -1;
  size_t next = from;
  auto seen = [&] { return (found = scan(prefixes, next, line)) >= 0; };
  auto deadline = std::chrono::steady_clock::now() + limit;
  if (!spin_wait::spin(hold, _changes, seen, deadline)) _changed.wait_until(hold, deadline, seen);
  return found;
}

int Host_Observer::find_any(const std::vector<std::string>& prefixes, size_t& next, std::string& line) const {
  std::lock_guard<std::mutex> hold(_mutex);
  return scan(prefixes, next, line);
}

int Host_Observer::scan(const std::vector<std::string>& prefixes, size_t& next, std::string& line) const {
  for (; next < _lines.size(); ++next)
    for (const std::string& p : prefixes)
      if (_lines[next].compare(0, p.size(), p) == 0) {
        line = _lines[next];
        return static_cast<int>(next);
      }
  return -1;
}

void Host_Observer::load_completed(int id) { note("load_completed " + std::to_string(id)); }

void Host_Observer::load_failed(int id, CUL_Status::Code status, const IString& text) {
  note("load_failed " + std::to_string(id) + " " + std::to_string(status) + " " + text_of(text));
}

void Host_Observer::process_added(DSL_Process& p, Process_Add_Reason r) {
  p.add_event_handler(static_cast<DSL_Process_Event_Handler&>(*this));
  p.add_event_handler(static_cast<DSL_Heap_Check_Event_Handler&>(*this));
  {
    std::lock_guard<std::mutex> hold(_mutex);
    _process = &p;
  }
  note("process_added " + std::to_string(r));
}

void Host_Observer::process_removed(const DSL_Process& p, Process_Remove_Reason r) {
  {
    std::lock_guard<std::mutex> hold(_mutex);
    if (_process == &p) _process = nullptr;
    _last_thread = nullptr;
  }
  note("process_removed " + std::to_string(r));
}

void Host_Observer::module_added(DSL_Loaded_Module& m) { note("module_added " + text_of(m.name())); }

void Host_Observer::module_removed(DSL_Loaded_Module& m) { note("module_removed " + text_of(m.name())); }

void Host_Observer::stopped(const IString& text, unsigned char reason) {
  note("process_stopped " + std::to_string(reason) + " " + text_of(text));
}

void Host_Observer::thread_added(DSL_Thread& t, Thread_Add_Reason) {
  t.add_event_handler(static_cast<DSL_Thread_Event_Handler&>(*this));
  note("thread_added " + id_of(t));
}

void Host_Observer::thread_removed(DSL_Thread& t, Thread_Remove_Reason r) {
  {
    std::lock_guard<std::mutex> hold(_mutex);
    if (_last_thread == &t) _last_thread = nullptr;
  }
  note("thread_removed " + id_of(t) + " " + std::to_string(r));
}

void Host_Observer::signaled(DSL_Thread& t, const DSL_Signal& s, int handler, int retry) {
  {
    std::lock_guard<std::mutex> hold(_mutex);
    _last_thread = &t;
  }
  note("signaled " + id_of(t) + " " + hex(s.id()) + " " + std::to_string(handler) + " " + std::to_string(retry));
}

void Host_Observer::stopped(DSL_Thread& t) {
  {
    std::lock_guard<std::mutex> hold(_mutex);
    _last_thread = &t;
  }
  note("stopped " + id_of(t) + " " + hex(static_cast<unsigned>(t.current_location().address())));
}

void Host_Observer::trapped(DSL_Thread& t, List<DSL_Trap*>& traps) {
  {
    std::lock_guard<std::mutex> hold(_mutex);
    _last_thread = &t;
  }
  note("trapped " + id_of(t) + " " + hex(static_cast<unsigned>(t.current_location().address())) + " " +
       std::to_string(traps.num_items()));
}

void Host_Observer::watched(DSL_Watchpoint& w, DSL_Thread& t, int type) {
  {
    std::lock_guard<std::mutex> hold(_mutex);
    _last_thread = &t;
  }
  note("watch" + std::to_string(type) + " " + id_of(t) + " " + hex(static_cast<unsigned>(w.location().address())) +
       " " + hex(static_cast<unsigned>(t.current_location().address())));
}

void Host_Observer::heap_check_not_run(DSL_Process&, const IString& text) { note("heap_not_run " + text_of(text)); }

void Host_Observer::heap_corrupted(DSL_Process&, const DSL_Absolute_Location& at, DSL_Loaded_Module& m,
                                   const IString& text) {
  note("heap_corrupted " + hex(static_cast<unsigned>(at.address())) + " " + text_of(m.name()) + " " + text_of(text));
}
