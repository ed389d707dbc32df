// The host's observers of the debug services: each notification is recorded
// in the order heard, as an event (its kind and facts, which the host reads)
// and as the line of text made from it (which tests and traces print), and
// may be waited for from another thread. Processes and threads that appear
// get the observer attached.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <initializer_list>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "dslaspc.hpp"
#include "dslbase.hpp"
#include "dslobs.hpp"
#include "dslos.hpp"
#include "dslproc.hpp"
#include "dslthrd.hpp"
#include "dsltrap.hpp"
#include "reentrant.hpp"
#include "spinwait.hpp"

// One notification. Which facts it carries depends on its kind; its line is
// "KIND FACTS..." as the comment of each kind shows.
struct Host_Event {
  enum Kind : unsigned char {
    Load_Completed,      // "load_completed ID": reason is the load's id
    Load_Failed,         // "load_failed ID STATUS TEXT": reason, number the status, text
    Process_Added,       // "process_added REASON"
    Process_Removed,     // "process_removed REASON"
    Module_Added,        // "module_added NAME": the name in text
    Module_Removed,      // "module_removed NAME"
    Process_Stopped,     // "process_stopped REASON TEXT"
    Thread_Added,        // "thread_added THREAD"
    Thread_Removed,      // "thread_removed THREAD REASON"
    Signaled,            // "signaled THREAD SIGNAL HANDLER RETRY": number is the signal
    Thread_Stopped,      // "stopped THREAD ADDRESS"
    Trapped,             // "trapped THREAD ADDRESS TRAPS": number counts the traps
    Trap_Removed,        // "trap_removed"
    Trap_Triggered,      // "trap_triggered"
    Watched,             // "watchTYPE THREAD WATCHED ADDRESS": number is the access type
    Watchpoint_Removed,  // "watchpoint_removed"
    Heap_Not_Run,        // "heap_not_run TEXT"
    Heap_Corrupted,      // "heap_corrupted ADDRESS MODULE TEXT"
    Heap_Ok,             // "heap_ok"
  };
  // A set of kinds for the searches: Host_Event::kinds({Trapped, Watched}).
  static constexpr unsigned bit(Kind k) { return 1u << k; }
  static constexpr unsigned kinds(std::initializer_list<Kind> ks) {
    unsigned set = 0;
    for (Kind k : ks) set |= bit(k);
    return set;
  }

  Kind kind = Heap_Ok;
  std::string thread;    // the thread's id, for a thread's events
  long long reason = 0;  // why a process or thread came, went or stopped; a load's id; a signal's handler flag
  long long number = 0;  // as the kind says; a signal's retry flag goes in retry
  long long retry = 0;
  unsigned address = 0;  // where the thread is; the corrupted heap's address
  unsigned watched = 0;  // the watched object's address
  std::string module;    // the module of a corrupted heap
  std::string text;      // a module's name; the engine's message

  // The event's line, as the observer records it.
  std::string line() const;
};

class Host_Observer : public DSL_Operating_System_Event_Handler,
                      public DSL_Process_Event_Handler,
                      public DSL_Thread_Event_Handler,
                      public DSL_Trap_Event_Handler,
                      public DSL_Watchpoint_Event_Handler,
                      public DSL_Heap_Check_Event_Handler {
 public:
  void load_completed(int id) override;
  void load_failed(int id, CUL_Status::Code status, const IString& text) override;
  void process_added(DSL_Process& p, Process_Add_Reason r) override;
  void process_removed(const DSL_Process& p, Process_Remove_Reason r) override;
  void module_added(DSL_Loaded_Module& m) override;
  void module_removed(DSL_Loaded_Module& m) override;
  void stopped(const IString& text, unsigned char reason) override;
  void thread_added(DSL_Thread& t, Thread_Add_Reason r) override;
  void thread_removed(DSL_Thread& t, Thread_Remove_Reason r) override;
  void signaled(DSL_Thread& t, const DSL_Signal& s, int handler, int retry) override;
  void stopped(DSL_Thread& t) override;
  void trapped(DSL_Thread& t, List<DSL_Trap*>& traps) override;
  void trap_removed(DSL_Trap&) override { note(Host_Event::Trap_Removed); }
  void trap_triggered(DSL_Trap&, DSL_Thread*) override { note(Host_Event::Trap_Triggered); }
  void accessed_type_0(DSL_Watchpoint& w, DSL_Thread& t) override { watched(w, t, 0); }
  void accessed_type_1(DSL_Watchpoint& w, DSL_Thread& t) override { watched(w, t, 1); }
  void accessed_type_3(DSL_Watchpoint& w, DSL_Thread& t) override { watched(w, t, 3); }
  void watchpoint_removed(DSL_Watchpoint&) override { note(Host_Event::Watchpoint_Removed); }
  void accessed_type_2(DSL_Watchpoint& w, DSL_Thread& t) override { watched(w, t, 2); }
  void heap_check_not_run(DSL_Process&, const IString& text) override;
  void heap_corrupted(DSL_Process&, const DSL_Absolute_Location& at, DSL_Loaded_Module& m,
                      const IString& text) override;
  void heap_ok(DSL_Process&) override { note(Host_Event::Heap_Ok); }

  // Every line so far, or those from index `from` on.
  std::vector<std::string> lines() const;
  std::vector<std::string> lines(size_t from) const;
  // Calls see with each line from index `from` on, in order, while holding
  // the observer's lock: see must not call the observer.
  void each_line(size_t from, const std::function<void(std::string_view)>& see) const;
  // Waits until a line recorded at or after index `from` starts with
  // `prefix`; answers its index, or -1 after the time limit.
  int wait_for(const std::string& prefix, size_t from = 0,
               std::chrono::milliseconds limit = std::chrono::seconds(20)) const;
  // The same for any of several prefixes, separated by '|' (empty ones are
  // left out); the line found goes to `line`. Each line is looked at once,
  // however long the history.
  int wait_for_any(const std::string& prefixes, size_t from, std::chrono::milliseconds limit,
                   std::string& line) const;
  // Without waiting: the index of the first line at or after `next` that
  // starts with one of the prefixes (the line to `line`), or -1; `next`
  // moves past the lines looked at.
  int find_any(const std::string& prefixes, size_t& next, std::string& line) const;
  // The same by the events' kinds (a set of Host_Event::bit): the event to
  // `event`.
  int find_event(unsigned kinds, size_t& next, Host_Event& event) const;
  int wait_for_event(unsigned kinds, size_t from, std::chrono::milliseconds limit, Host_Event& event) const;
  // Calls see with each event from index `from` on, in order, while holding
  // the observer's lock: see must not call the observer.
  void each_event(size_t from, const std::function<void(const Host_Event&)>& see) const;
  size_t size() const { return _count.load(std::memory_order_acquire); }
  // Drops the lines before index `before` (indices stay as they were): a
  // holder that reads only newer lines keeps the history from growing over
  // a long session. Reading a dropped line gives nothing.
  void forget(size_t before);
  // The process last added and not yet removed, or null.
  DSL_Process* process() const;
  // The thread that last stopped or trapped, or null.
  DSL_Thread* last_thread() const;
  // How many modules were loaded or freed so far, in any process.
  unsigned long module_changes() const { return _module_changes.load(std::memory_order_acquire); }
  // Called with each event as it is recorded (on the notifying thread).
  std::function<void(const Host_Event&)> echo;

 private:
  // Records the event `fill` completes (given the event of that kind, with
  // the lock held) and its line; `thread` becomes the last thread unless null.
  template <class Fill>
  void record(Host_Event::Kind kind, Fill fill, DSL_Thread* thread = nullptr);
  void note(Host_Event::Kind kind);
  // Lock held: the first entry from `next` on that `match` takes (given the
  // index of the kept entry); `found` then answers for it.
  template <class Match, class Found>
  int scan(size_t& next, const Match& match, const Found& found) const;
  template <class Match, class Found>
  int wait_for(size_t from, std::chrono::milliseconds limit, const Match& match, const Found& found) const;
  // Lock held: line i of those kept.
  std::string_view line_at(size_t i) const {
    size_t begin = i ? _ends[i - 1] : 0;
    return {_text.data() + begin, _ends[i] - begin};
  }
  void watched(DSL_Watchpoint& w, DSL_Thread& t, int type);
  // Lock held: the thread's id, into id.
  void id_of(const DSL_Thread& t, std::string& id) const;

  mutable Light_Mutex _mutex;
  mutable spin_wait::Changes _changes;  // of the lines: waiters spin on it, then sleep on it
  // The lines, one after another, and where each ends; lines are never
  // changed once recorded.
  // Line i is at _ends[i - _base - 1] (0 for the first kept) to _ends[i - _base].
  std::string _text;
  std::vector<size_t> _ends;
  // The event of each line kept, in chunks of kChunk made at once, so that
  // recording one moves none of the others and seldom allocates, and
  // forgetting the oldest moves none of the newer: kept event i is in slot
  // _first_slot + i, slot s in chunk s / kChunk. A chunk goes once all its
  // events are forgotten.
  static constexpr size_t kChunk = 128;
  std::vector<std::unique_ptr<Host_Event[]>> _chunks;
  size_t _first_slot = 0;
  // Lock held: kept event i (i up to the number kept: the next one's slot).
  Host_Event& event_at(size_t i) const {
    size_t s = _first_slot + i;
    return _chunks[s / kChunk][s % kChunk];
  }
  size_t _base = 0;               // index of the first line kept
  std::atomic<size_t> _count{0};  // _base + lines kept, readable without the lock
  // The id of each thread heard of as added and not yet as removed (nor its
  // process: the ids are forgotten at each process's removal).
  std::vector<std::pair<const DSL_Thread*, std::string>> _ids;
  DSL_Process* _process = nullptr;
  DSL_Thread* _last_thread = nullptr;
  std::atomic<unsigned long> _module_changes{0};
};
