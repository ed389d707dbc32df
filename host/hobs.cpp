#include "hobs.hpp"

#include <algorithm>
#include <charconv>
#include <cstring>

// Puts a line together at the end of the observer's text.
class Host_Observer::Writer {
 public:
  explicit Writer(std::string& text) : _text(text) {}
  Writer& operator<<(const char* s) {
    _text.append(s);
    return *this;
  }
  Writer& operator<<(const std::string& s) {
    _text.append(s);
    return *this;
  }
  Writer& operator<<(const IString& s) { return *this << s.c_str(); }
  // Decimal, as std::to_string writes it.
  Writer& operator<<(long long v) {
    char digits[24];
    _text.append(digits, std::to_chars(digits, digits + sizeof digits, v).ptr);
    return *this;
  }
  // "0x" and lower-case hexadecimal digits.
  Writer& hex(unsigned v) {
    char digits[16] = "0x";
    _text.append(digits, std::to_chars(digits + 2, digits + sizeof digits, v, 16).ptr);
    return *this;
  }

 private:
  std::string& _text;
};

namespace {

unsigned address_of(const DSL_Absolute_Location& l) { return static_cast<unsigned>(l.address()); }

}  // namespace

template <class Write>
void Host_Observer::record(Write write, DSL_Thread* thread) {
  std::string echoed;
  bool sleepers;
  {
    std::lock_guard<std::mutex> hold(_mutex);
    size_t begin = _text.size();
    Writer w(_text);
    try {
      write(w);
    } catch (...) {
      _text.resize(begin);  // no part of a line is left behind
      throw;
    }
    _ends.push_back(_text.size());
    _count.store(_base + _ends.size(), std::memory_order_release);
    if (thread) _last_thread = thread;
    sleepers = _sleepers != 0;
    if (echo) echoed.assign(_text, begin, std::string::npos);
  }
  _changes.note();
  if (sleepers) _changed.notify_all();
  if (echo) echo(echoed);
}

void Host_Observer::note(const char* text) {
  record([text](Writer& w) { w << text; });
}

std::vector<std::string> Host_Observer::lines() const { return lines(0); }

DSL_Process* Host_Observer::process() const {
  std::lock_guard<std::mutex> hold(_mutex);
  return _process;
}

DSL_Thread* Host_Observer::last_thread() const {
  std::lock_guard<std::mutex> hold(_mutex);
  return _last_thread;
}

std::vector<std::string> Host_Observer::lines(size_t from) const {
  std::vector<std::string> out;
  each_line(from, [&](std::string_view line) { out.emplace_back(line); });
  return out;
}

void Host_Observer::each_line(size_t from, const std::function<void(std::string_view)>& see) const {
  std::lock_guard<std::mutex> hold(_mutex);
  std::string_view text(_text);
  for (size_t i = from > _base ? from - _base : 0; i < _ends.size(); ++i) {
    size_t begin = i ? _ends[i - 1] : 0;
    see(text.substr(begin, _ends[i] - begin));
  }
}

void Host_Observer::forget(size_t before) {
  std::lock_guard<std::mutex> hold(_mutex);
  if (before <= _base) return;
  size_t n = std::min(before - _base, _ends.size());
  if (n == 0) return;
  size_t bytes = _ends[n - 1];
  _text.erase(0, bytes);
  _ends.erase(_ends.begin(), _ends.begin() + static_cast<std::ptrdiff_t>(n));
  for (size_t& e : _ends) e -= bytes;
  _base += n;
}

int Host_Observer::wait_for(const std::string& prefix, size_t from, std::chrono::milliseconds limit) const {
  std::string line;
  return wait_for(prefix, false, from, limit, line);
}

int Host_Observer::wait_for_any(const std::string& prefixes, size_t from, std::chrono::milliseconds limit,
                                std::string& line) const {
  return wait_for(prefixes, true, from, limit, line);
}

int Host_Observer::wait_for(const std::string& prefixes, bool several, size_t from,
                            std::chrono::milliseconds limit, std::string& line) const {
  std::unique_lock<std::mutex> hold(_mutex);
  int found = -1;
  size_t next = from;
  auto seen = [&] { return (found = scan(prefixes, several, next, line)) >= 0; };
  auto deadline = std::chrono::steady_clock::now() + limit;
  if (!spin_wait::spin(hold, _changes, seen, deadline)) {
    ++_sleepers;
    _changed.wait_until(hold, deadline, seen);
    --_sleepers;
  }
  return found;
}

int Host_Observer::find_any(const std::string& prefixes, size_t& next, std::string& line) const {
  if (next >= size()) return -1;  // nothing new: the lock is not needed
  std::lock_guard<std::mutex> hold(_mutex);
  return scan(prefixes, true, next, line);
}

int Host_Observer::scan(const std::string& prefixes, bool several, size_t& next, std::string& line) const {
  const char* text = _text.data();
  if (next < _base) next = _base;
  for (; next < _base + _ends.size(); ++next) {
    size_t i = next - _base;
    size_t begin = i ? _ends[i - 1] : 0, length = _ends[i] - begin;
    for (size_t start = 0; start <= prefixes.size();) {
      size_t end = several ? std::min(prefixes.find('|', start), prefixes.size()) : prefixes.size();
      size_t n = end - start;
      if ((n > 0 || !several) && n <= length && std::memcmp(text + begin, prefixes.data() + start, n) == 0) {
        line.assign(text + begin, length);
        return static_cast<int>(next);
      }
      start = end + 1;
    }
  }
  return -1;
}

void Host_Observer::load_completed(int id) {
  record([&](Writer& w) { w << "load_completed " << id; });
}

void Host_Observer::load_failed(int id, CUL_Status::Code status, const IString& text) {
  record([&](Writer& w) { w << "load_failed " << id << " " << static_cast<long long>(status) << " " << text; });
}

void Host_Observer::process_added(DSL_Process& p, Process_Add_Reason r) {
  p.add_event_handler(static_cast<DSL_Process_Event_Handler&>(*this));
  p.add_event_handler(static_cast<DSL_Heap_Check_Event_Handler&>(*this));
  record([&](Writer& w) {
    _process = &p;
    w << "process_added " << static_cast<long long>(r);
  });
}

void Host_Observer::process_removed(const DSL_Process& p, Process_Remove_Reason r) {
  record([&](Writer& w) {
    if (_process == &p) _process = nullptr;
    _last_thread = nullptr;
    _ids.clear();  // its threads are gone; others' ids are asked for again
    w << "process_removed " << static_cast<long long>(r);
  });
}

void Host_Observer::module_added(DSL_Loaded_Module& m) {
  IString name = m.name();
  record([&](Writer& w) { w << "module_added " << name; });
}

void Host_Observer::module_removed(DSL_Loaded_Module& m) {
  IString name = m.name();
  record([&](Writer& w) { w << "module_removed " << name; });
}

void Host_Observer::stopped(const IString& text, unsigned char reason) {
  record([&](Writer& w) { w << "process_stopped " << static_cast<long long>(reason) << " " << text; });
}

void Host_Observer::put_id(Writer& w, const DSL_Thread& t) const {
  for (const auto& known : _ids)
    if (known.first == &t) {
      w << known.second;
      return;
    }
  w << t.id();
}

void Host_Observer::thread_added(DSL_Thread& t, Thread_Add_Reason) {
  t.add_event_handler(static_cast<DSL_Thread_Event_Handler&>(*this));
  std::string id = t.id().c_str();
  record([&](Writer& w) {
    auto known = std::find_if(_ids.begin(), _ids.end(), [&](const auto& e) { return e.first == &t; });
    if (known != _ids.end())
      known->second = id;
    else
      _ids.emplace_back(&t, id);
    w << "thread_added " << id;
  });
}

void Host_Observer::thread_removed(DSL_Thread& t, Thread_Remove_Reason r) {
  record([&](Writer& w) {
    if (_last_thread == &t) _last_thread = nullptr;
    w << "thread_removed ";
    put_id(w, t);
    w << " " << static_cast<long long>(r);
    _ids.erase(std::remove_if(_ids.begin(), _ids.end(), [&](const auto& e) { return e.first == &t; }), _ids.end());
  });
}

void Host_Observer::signaled(DSL_Thread& t, const DSL_Signal& s, int handler, int retry) {
  unsigned signal = static_cast<unsigned>(s.id());
  record(
      [&](Writer& w) {
        w << "signaled ";
        put_id(w, t);
        w << " ";
        w.hex(signal) << " " << handler << " " << retry;
      },
      &t);
}

void Host_Observer::stopped(DSL_Thread& t) {
  unsigned at = address_of(t.current_location());
  record(
      [&](Writer& w) {
        w << "stopped ";
        put_id(w, t);
        w << " ";
        w.hex(at);
      },
      &t);
}

void Host_Observer::trapped(DSL_Thread& t, List<DSL_Trap*>& traps) {
  unsigned at = address_of(t.current_location());
  int count = traps.num_items();
  record(
      [&](Writer& w) {
        w << "trapped ";
        put_id(w, t);
        w << " ";
        w.hex(at) << " " << count;
      },
      &t);
}

void Host_Observer::watched(DSL_Watchpoint& w, DSL_Thread& t, int type) {
  unsigned watched = address_of(w.location()), at = address_of(t.current_location());
  record(
      [&](Writer& line) {
        line << "watch" << type << " ";
        put_id(line, t);
        line << " ";
        line.hex(watched) << " ";
        line.hex(at);
      },
      &t);
}

void Host_Observer::heap_check_not_run(DSL_Process&, const IString& text) {
  record([&](Writer& w) { w << "heap_not_run " << text; });
}

void Host_Observer::heap_corrupted(DSL_Process&, const DSL_Absolute_Location& at, DSL_Loaded_Module& m,
                                   const IString& text) {
  unsigned address = address_of(at);
  IString name = m.name();
  record([&](Writer& w) {
    w << "heap_corrupted ";
    w.hex(address) << " " << name << " " << text;
  });
}
