/*
 * Turns the debug services' callbacks into a history of events and text lines that other threads
 * can search or wait on. A callback gathers its facts and passes them to record(), which stores
 * event and line under the lock, publishes the new count and then notes the change for the
 * waiters. The searches and waits all go through scan(), which takes indices that count from the
 * first entry ever recorded; _base turns them into positions among the entries still kept, so
 * forget() leaves them valid. The current process, the last thread and the thread ids change under
 * the same lock as the history.
 */
#include "hobs.hpp"

#include <algorithm>
#include <charconv>
#include <cstring>

namespace {

// Puts a line together in a room of its own and adds it to the end of a
// text in one piece at finish(): one append a line, not one a part.
class Writer {
 public:
  explicit Writer(std::string& text) : _text(text) {}
  template <size_t N>
  Writer& operator<<(const char (&s)[N]) {
    // N counts the terminating zero, which must not get into the line.
    return add(s, N - 1);
  }
  Writer& operator<<(const std::string& s) { return add(s.data(), s.size()); }
  // Decimal, as std::to_string writes it.
  Writer& operator<<(long long v) {
    // A long long takes at most 20 characters with its sign and hex() at most 10, so after this
    // call to_chars cannot run out of room and its error result is not looked at.
    room(kDigits);
    char *at = _room + _used, *end = _room + kRoom;
    // Most values fit in an int, whose conversion needs no 64-bit division.
    const int narrow = static_cast<int>(v);
    _used = static_cast<size_t>((narrow == v ? std::to_chars(at, end, narrow) : std::to_chars(at, end, v)).ptr - _room);
    return *this;
  }
  // "0x" and lower-case hexadecimal digits, as many as the value needs
  // (one for 0), written from the last.
  Writer& hex(unsigned v) {
    room(kDigits);
    char* at = _room + _used;
    at[0] = '0';
    at[1] = 'x';
    // Rounds the significant bits up to whole digits: 0x1F has 27 leading zeros, (35 - 27) / 4
    // gives 2; 0xF has 28, 7 / 4 gives 1. Zero is handled apart because __builtin_clz is undefined
    // for it.
    unsigned digits = v ? (35u - static_cast<unsigned>(__builtin_clz(v))) / 4 : 1;
    char* end = at + 2 + digits;
    for (char* d = end; d != at + 2; v >>= 4) *--d = "0123456789abcdef"[v & 0xF];
    _used = static_cast<size_t>(end - _room);
    return *this;
  }
  // Must end every use: no destructor flushes, so parts still in the room would be lost.
  void finish() { flush(); }

 private:
  static constexpr size_t kRoom = 96, kDigits = 24;
  void room(size_t n) {
    if (n > kRoom - _used) flush();
  }
  void flush() {
    _text.append(_room, _used);
    _used = 0;
  }
  [[gnu::always_inline]] Writer& add(const char* s, size_t n) {
    room(n);
    // Such a part never fits, so room() has just flushed what came before it and it can go
    // straight to the text without changing the order.
    if (n > kRoom) {
      _text.append(s, n);
    } else {
      std::memcpy(_room + _used, s, n);
      _used += n;
    }
    return *this;
  }

  std::string& _text;
  char _room[kRoom];
  size_t _used = 0;
};

// Cut to 32 bits, the width hex() writes.
unsigned address_of(const DSL_Absolute_Location& l) { return static_cast<unsigned>(l.address()); }

// The event's line.
void put(Writer& w, const Host_Event& e) {
  switch (e.kind) {
    case Host_Event::Load_Completed: w << "load_completed " << e.reason; break;
    case Host_Event::Load_Failed: w << "load_failed " << e.reason << " " << e.number << " " << e.text; break;
    case Host_Event::Process_Added: w << "process_added " << e.reason; break;
    case Host_Event::Process_Removed: w << "process_removed " << e.reason; break;
    case Host_Event::Module_Added: w << "module_added " << e.text; break;
    case Host_Event::Module_Removed: w << "module_removed " << e.text; break;
    case Host_Event::Process_Stopped: w << "process_stopped " << e.reason << " " << e.text; break;
    case Host_Event::Thread_Added: w << "thread_added " << e.thread; break;
    case Host_Event::Thread_Removed: w << "thread_removed " << e.thread << " " << e.reason; break;
    case Host_Event::Signaled:
      w << "signaled " << e.thread << " ";
      w.hex(static_cast<unsigned>(e.number)) << " " << e.reason << " " << e.retry;
      break;
    case Host_Event::Thread_Stopped:
      w << "stopped " << e.thread << " ";
      w.hex(e.address);
      break;
    case Host_Event::Trapped:
      w << "trapped " << e.thread << " ";
      w.hex(e.address) << " " << e.number;
      break;
    case Host_Event::Trap_Removed: w << "trap_removed"; break;
    case Host_Event::Trap_Triggered: w << "trap_triggered"; break;
    case Host_Event::Watched:
      // An access of type 1 gives "watch1 THREAD ...". A search for the bare prefix "watch" would
      // also take "watchpoint_removed".
      w << "watch" << e.number << " " << e.thread << " ";
      w.hex(e.watched) << " ";
      w.hex(e.address);
      break;
    case Host_Event::Watchpoint_Removed: w << "watchpoint_removed"; break;
    case Host_Event::Heap_Not_Run: w << "heap_not_run " << e.text; break;
    case Host_Event::Heap_Corrupted:
      w << "heap_corrupted ";
      w.hex(e.address) << " " << e.module << " " << e.text;
      break;
    case Host_Event::Heap_Ok: w << "heap_ok"; break;
  }
}

}  // namespace

std::string Host_Event::line() const {
  std::string text;
  Writer w(text);
  put(w, *this);
  w.finish();
  return text;
}

// The one way into the history. The fill function runs with the lock held, so what it changes in
// the observer (_process, _ids) becomes visible together with the event; it must not call a method
// that takes the lock.
template <class Fill>
void Host_Observer::record(Host_Event::Kind kind, Fill fill, DSL_Thread* thread) {
  std::unique_lock<Light_Mutex> hold(_mutex);
  // Made in its place: nothing is moved or copied into the history.
  const size_t slot = _first_slot + _ends.size();
  // A new chunk is due just when the slot falls past the last one: with _first_slot 5 and 123
  // entries kept, the slot is 128, the first of chunk 1.
  if (slot / kChunk == _chunks.size()) _chunks.emplace_back(new Host_Event[kChunk]);
  Host_Event& e = event_at(_ends.size());
  size_t begin = _text.size();
  try {
    e.kind = kind;
    fill(e);
    Writer w(_text);
    put(w, e);
    w.finish();
    _ends.push_back(_text.size());
  } catch (...) {
    // The next record takes this same slot, as _ends has not grown, and its fill sets only the
    // facts of its own kind; the others must be back at their defaults.
    e = Host_Event();  // no part of an event or its line is left behind
    _text.resize(begin);
    throw;
  }
  // Stored only once event, text and end are all in place, since size() reads it without the lock
  // and find_any() and find_event() rely on it to skip the lock.
  _count.store(_base + _ends.size(), std::memory_order_release);
  if (thread) _last_thread = thread;
  if (!echo) {
    // Unlocked first, so that a thread woken by the change does not run into a lock still held
    // here.
    hold.unlock();
    _changes.note_counted();
    return;
  }
  Host_Event echoed = e;  // the history may be forgotten meanwhile
  hold.unlock();
  _changes.note_counted();
  // Runs without the lock, so echo may call the observer, which the functions given to each_line()
  // and each_event() may not.
  echo(echoed);
}

void Host_Observer::note(Host_Event::Kind kind) {
  record(kind, [](Host_Event&) {});
}

std::vector<std::string> Host_Observer::lines() const { return lines(0); }

DSL_Process* Host_Observer::process() const {
  std::lock_guard<Light_Mutex> hold(_mutex);
  return _process;
}

DSL_Thread* Host_Observer::last_thread() const {
  std::lock_guard<Light_Mutex> hold(_mutex);
  return _last_thread;
}

std::vector<std::string> Host_Observer::lines(size_t from) const {
  std::vector<std::string> out;
  each_line(from, [&](std::string_view line) { out.emplace_back(line); });
  return out;
}

void Host_Observer::each_line(size_t from, const std::function<void(std::string_view)>& see) const {
  std::lock_guard<Light_Mutex> hold(_mutex);
  for (size_t i = from > _base ? from - _base : 0; i < _ends.size(); ++i) see(line_at(i));
}

void Host_Observer::each_event(size_t from, const std::function<void(const Host_Event&)>& see) const {
  std::lock_guard<Light_Mutex> hold(_mutex);
  for (size_t i = from > _base ? from - _base : 0; i < _ends.size(); ++i) see(event_at(i));
}

// The count needs no update: _base grows by as much as _ends shrinks. An index beyond the end
// drops only what is there, so entries still to come keep their numbers.
void Host_Observer::forget(size_t before) {
  std::lock_guard<Light_Mutex> hold(_mutex);
  if (before <= _base) return;
  size_t n = std::min(before - _base, _ends.size());
  if (n == 0) return;
  size_t bytes = _ends[n - 1];
  _text.erase(0, bytes);
  _ends.erase(_ends.begin(), _ends.begin() + static_cast<std::ptrdiff_t>(n));
  const size_t first = _first_slot + n;
  // Only chunks whose events are all forgotten go: with _first_slot 100 and 60 events dropped,
  // first is 160, one chunk is erased and the next event kept is in slot 32 of the chunk now in
  // front.
  _chunks.erase(_chunks.begin(), _chunks.begin() + static_cast<std::ptrdiff_t>(first / kChunk));
  _first_slot = first % kChunk;
  for (size_t& e : _ends) e -= bytes;
  _base += n;
}

namespace {

// The prefixes a search looks for (several separated by '|', empty ones left
// out; or one, the whole text), looked over once: a line whose first
// character starts none of them is passed by without a comparison.
class Prefixes {
 public:
  // Keeps a view of the text, not a copy, so the string must outlive this object. An empty text
  // matches every line as a single prefix, but no line when several is set. A '|' in a single
  // prefix is an ordinary character.
  Prefixes(const std::string& text, bool several) : _text(text), _several(several) {
    if (!several) {
      _every = text.empty();
      if (!_every) mark(text[0]);
      return;
    }
    each([&](std::string_view p) {
      mark(p[0]);
      return false;
    });
  }
  bool starts(std::string_view line) const {
    if (_every) return true;
    return !line.empty() && marked(line[0]) && compare(line);
  }

 private:
  // The length is compared first, so memcmp never reads past the end of a shorter line.
  static bool begins(std::string_view line, std::string_view p) {
    return line.size() >= p.size() && std::memcmp(line.data(), p.data(), p.size()) == 0;
  }
  bool compare(std::string_view line) const {
    if (!_several) return begins(line, _text);
    return each([&](std::string_view p) { return begins(line, p); });
  }
  // Calls see with each prefix not empty until it answers true; answers that.
  template <class See>
  bool each(const See& see) const {
    const char *at = _text.data(), *end = at + _text.size();
    while (at < end) {
      auto* bar = static_cast<const char*>(std::memchr(at, '|', static_cast<size_t>(end - at)));
      if (!bar) bar = end;
      // Two bars in a row, or one at either end, leave an empty piece that is passed over: "a||b"
      // gives "a" and "b".
      if (bar != at && see(std::string_view(at, static_cast<size_t>(bar - at)))) return true;
      at = bar + 1;
    }
    return false;
  }
  // One bit for each of the 256 character values: 's' is 115, so bit 19 of word 3. The cast keeps
  // characters above 127 from giving a negative index.
  void mark(char c) { _first[static_cast<unsigned char>(c) / 32] |= 1u << (static_cast<unsigned char>(c) % 32); }
  bool marked(char c) const {
    return (_first[static_cast<unsigned char>(c) / 32] >> (static_cast<unsigned char>(c) % 32)) & 1u;
  }

  std::string_view _text;
  bool _several;
  bool _every = false;  // one empty prefix: every line starts with it
  uint32_t _first[8] = {};  // the first characters of the prefixes, as a set
};

}  // namespace

// On a hit, next stays at the entry found, and a caller wanting the one after must step past it
// itself. Without a hit it ends at the total count, so a repeated call looks only at entries added
// since.
template <class Match, class Found>
int Host_Observer::scan(size_t& next, const Match& match, const Found& found) const {
  if (next < _base) next = _base;
  for (; next < _base + _ends.size(); ++next)
    if (match(next - _base)) {
      found(next - _base);
      return static_cast<int>(next);
    }
  return -1;
}

// The test may run many times during a wait, but next lives outside it, so no entry is matched
// twice. The result is read from at, which stays -1 unless a scan found something.
template <class Match, class Found>
int Host_Observer::wait_for(size_t from, std::chrono::milliseconds limit, const Match& match,
                            const Found& found) const {
  std::unique_lock<Light_Mutex> hold(_mutex);
  int at = -1;
  size_t next = from;
  auto seen = [&] { return (at = scan(next, match, found)) >= 0; };
  auto deadline = std::chrono::steady_clock::now() + limit;
  spin_wait::wait(hold, _changes, seen, deadline);
  return at;
}

int Host_Observer::wait_for(const std::string& prefix, size_t from, std::chrono::milliseconds limit) const {
  Prefixes prefixes(prefix, false);
  return wait_for(from, limit, [&](size_t i) { return prefixes.starts(line_at(i)); }, [](size_t) {});
}

int Host_Observer::wait_for_any(const std::string& prefixes, size_t from, std::chrono::milliseconds limit,
                                std::string& line) const {
  Prefixes set(prefixes, true);
  // The line is copied while the lock is held: line_at() gives a view into _text, which a later
  // record may move and forget() may erase.
  return wait_for(
      from, limit, [&](size_t i) { return set.starts(line_at(i)); }, [&](size_t i) { line.assign(line_at(i)); });
}

int Host_Observer::find_any(const std::string& prefixes, size_t& next, std::string& line) const {
  if (next >= size()) return -1;  // nothing new: the lock is not needed
  std::lock_guard<Light_Mutex> hold(_mutex);
  Prefixes set(prefixes, true);
  return scan(
      next, [&](size_t i) { return set.starts(line_at(i)); }, [&](size_t i) { line.assign(line_at(i)); });
}

int Host_Observer::find_event(unsigned kinds, size_t& next, Host_Event& event) const {
  // An entry recorded just after this check is not lost: next is left unmoved, so the following
  // call finds it.
  if (next >= size()) return -1;
  std::lock_guard<Light_Mutex> hold(_mutex);
  return scan(
      next, [&](size_t i) { return (kinds & Host_Event::bit(event_at(i).kind)) != 0; },
      [&](size_t i) { event = event_at(i); });
}

int Host_Observer::wait_for_event(unsigned kinds, size_t from, std::chrono::milliseconds limit,
                                  Host_Event& event) const {
  // An empty set of kinds matches nothing and waits out the whole limit.
  return wait_for(
      from, limit, [&](size_t i) { return (kinds & Host_Event::bit(event_at(i).kind)) != 0; },
      [&](size_t i) { event = event_at(i); });
}

void Host_Observer::load_completed(int id) {
  record(Host_Event::Load_Completed, [&](Host_Event& e) { e.reason = id; });
}

void Host_Observer::load_failed(int id, CUL_Status::Code status, const IString& text) {
  record(Host_Event::Load_Failed, [&](Host_Event& e) {
    e.reason = id;
    e.number = static_cast<long long>(status);
    e.text = text.c_str();
  });
}

void Host_Observer::process_added(DSL_Process& p, Process_Add_Reason r) {
  // Both handlers are attached before the event is recorded, so a thread that has seen
  // "process_added" can count on them. The casts choose which of the observer's bases is
  // registered.
  p.add_event_handler(static_cast<DSL_Process_Event_Handler&>(*this));
  p.add_event_handler(static_cast<DSL_Heap_Check_Event_Handler&>(*this));
  record(Host_Event::Process_Added, [&](Host_Event& e) {
    _process = &p;
    e.reason = static_cast<long long>(r);
  });
}

void Host_Observer::process_removed(const DSL_Process& p, Process_Remove_Reason r) {
  record(Host_Event::Process_Removed, [&](Host_Event& e) {
    // With several processes, the removal of another one leaves the current one in place. The last
    // thread is cleared in either case, as its process is not known here.
    if (_process == &p) _process = nullptr;
    _last_thread = nullptr;
    _ids.clear();  // its threads are gone; others' ids are asked for again
    e.reason = static_cast<long long>(r);
  });
}

void Host_Observer::module_added(DSL_Loaded_Module& m) {
  // Raised before the event is recorded, so whoever finds the event also sees the new count.
  _module_changes.fetch_add(1, std::memory_order_acq_rel);
  // Fetched before record() takes the lock, and held in a local so that the pointer from c_str()
  // stays good until it is copied into the event.
  IString name = m.name();
  record(Host_Event::Module_Added, [&](Host_Event& e) { e.text = name.c_str(); });
}

void Host_Observer::module_removed(DSL_Loaded_Module& m) {
  _module_changes.fetch_add(1, std::memory_order_acq_rel);
  IString name = m.name();
  record(Host_Event::Module_Removed, [&](Host_Event& e) { e.text = name.c_str(); });
}

void Host_Observer::stopped(const IString& text, unsigned char reason) {
  record(Host_Event::Process_Stopped, [&](Host_Event& e) {
    e.reason = static_cast<long long>(reason);
    e.text = text.c_str();
  });
}

// Threads are matched by address. One that is not listed, for instance after a process's removal
// cleared the list, is asked for its id directly.
void Host_Observer::id_of(const DSL_Thread& t, std::string& id) const {
  for (const auto& known : _ids)
    if (known.first == &t) {
      id = known.second;
      return;
    }
  id = t.id().c_str();
}

void Host_Observer::thread_added(DSL_Thread& t, Thread_Add_Reason) {
  t.add_event_handler(static_cast<DSL_Thread_Event_Handler&>(*this));
  std::string id = t.id().c_str();
  record(Host_Event::Thread_Added, [&](Host_Event& e) {
    // A new thread may have the address of an earlier one still listed; its id then replaces the
    // old one, so that later events do not carry the wrong id.
    auto known = std::find_if(_ids.begin(), _ids.end(), [&](const auto& k) { return k.first == &t; });
    if (known != _ids.end())
      known->second = id;
    else
      _ids.emplace_back(&t, id);
    e.thread = id;
  });
}

void Host_Observer::thread_removed(DSL_Thread& t, Thread_Remove_Reason r) {
  record(Host_Event::Thread_Removed, [&](Host_Event& e) {
    if (_last_thread == &t) _last_thread = nullptr;
    // Must come before the entry is erased below, or the id kept for this thread could not be
    // used. The thread is not passed to record(), which would make it the last thread again.
    id_of(t, e.thread);
    e.reason = static_cast<long long>(r);
    _ids.erase(std::remove_if(_ids.begin(), _ids.end(), [&](const auto& k) { return k.first == &t; }), _ids.end());
  });
}

void Host_Observer::signaled(DSL_Thread& t, const DSL_Signal& s, int handler, int retry) {
  // Kept unsigned so that a signal with its top bit set is stored as a positive number; the cast
  // back in put() then gives the same hexadecimal digits.
  unsigned signal = static_cast<unsigned>(s.id());
  record(
      Host_Event::Signaled,
      [&](Host_Event& e) {
        id_of(t, e.thread);
        e.number = signal;
        e.reason = handler;
        e.retry = retry;
      },
      &t);
}

void Host_Observer::stopped(DSL_Thread& t) {
  // The location is read before the lock is taken, so the call into the debug services is not made
  // while holding it.
  unsigned at = address_of(t.current_location());
  record(
      Host_Event::Thread_Stopped,
      [&](Host_Event& e) {
        id_of(t, e.thread);
        e.address = at;
      },
      &t);
}

void Host_Observer::trapped(DSL_Thread& t, List<DSL_Trap*>& traps) {
  unsigned at = address_of(t.current_location());
  // Only the number of traps is kept, not the list: two traps hit at once give a single event
  // whose line ends in 2.
  int count = traps.num_items();
  record(
      Host_Event::Trapped,
      [&](Host_Event& e) {
        id_of(t, e.thread);
        e.address = at;
        e.number = count;
      },
      &t);
}

void Host_Observer::watched(DSL_Watchpoint& w, DSL_Thread& t, int type) {
  // Two different addresses: the object being watched, and where the thread was when it accessed
  // it. The line gives them in this order.
  unsigned watched = address_of(w.location()), at = address_of(t.current_location());
  record(
      Host_Event::Watched,
      [&](Host_Event& e) {
        id_of(t, e.thread);
        e.number = type;
        e.watched = watched;
        e.address = at;
      },
      &t);
}

void Host_Observer::heap_check_not_run(DSL_Process&, const IString& text) {
  record(Host_Event::Heap_Not_Run, [&](Host_Event& e) { e.text = text.c_str(); });
}

void Host_Observer::heap_corrupted(DSL_Process&, const DSL_Absolute_Location& at, DSL_Loaded_Module& m,
                                   const IString& text) {
  // Address and module name are copied out here, so the event keeps no reference to the location
  // or the module.
  unsigned address = address_of(at);
  IString name = m.name();
  record(Host_Event::Heap_Corrupted, [&](Host_Event& e) {
    e.address = address;
    e.module = name.c_str();
    e.text = text.c_str();
  });
}
