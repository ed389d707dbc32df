// The host's dispatcher: events queued from any thread run in order, one at
// a time, on the dispatcher's own thread; each is deleted after it ran. A
// host thread may also hold the idle dispatcher to run a request of its own
// between events, without a trip to the dispatcher's thread and back.
#pragma once

#include <atomic>
#include <chrono>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

#include "culdspch.hpp"
#include "culexcp.hpp"
#include "spinwait.hpp"

class Host_Dispatcher : public CUL_Dispatcher {
 public:
  Host_Dispatcher();
  // Runs the events still queued, then ends the thread. Destroyed by an
  // event or request on the dispatcher's thread, it drops the events queued
  // behind that one instead.
  ~Host_Dispatcher() override;

  // Takes ownership of event; null is ignored.
  void queue_event(CUL_Event* event) override;
  // Waits until every event queued so far has run and no request holds the
  // dispatcher (returns at once on the dispatcher's own thread and on the
  // thread that holds it).
  void flush_queue() override;

  // When nothing is queued or running, runs fn on the calling thread while
  // holding the dispatcher (no event runs meanwhile), then the events queued
  // meanwhile, and answers true; otherwise answers false without running
  // fn. An exception from fn is reported and counted like an event's, and
  // failed tells whether there was one.
  bool run_here(const std::function<void()>& fn, bool& failed);

  // For a host thread that waits for what events will do: holds the
  // dispatcher as soon as no event runs and runs the queued events here, in
  // order, until done() holds with nothing left queued, or until the time
  // `until`; then lets go. Answers done(). done() is called without the
  // dispatcher's lock, after each change of the queue and otherwise now and
  // then; while the dispatcher is held, its own thread runs nothing. An
  // exception from done() goes to the caller, the dispatcher let go.
  bool serve_until(const std::function<bool()>& done, std::chrono::steady_clock::time_point until);
  // The same for `limit` from the first time done() is found false after a
  // spin: a wait that ends within its spin never reads the clock.
  bool serve_for(const std::function<bool()>& done, std::chrono::steady_clock::duration limit);

  // The dispatcher's own thread, or the thread that holds it.
  bool on_dispatcher_thread() const;
  // Events (and held requests) whose work threw (reported on standard
  // error).
  unsigned failed_events() const;

 private:
  void run();
  // Calls work, reporting any exception on standard error; false after one.
  template <class Work>
  static bool guarded(const Work& work);
  // Calls guarded(work) with _gone pointing at gone meanwhile.
  template <class Work>
  bool watched(const Work& work, bool& gone);
  // Runs the first queued event with the lock given up meanwhile; false when
  // the event destroyed the dispatcher (the lock is then not taken again).
  bool run_first(std::unique_lock<std::mutex>& lock);
  // Lets go of the dispatcher held by this thread, and of the lock.
  void let_go(std::unique_lock<std::mutex>& lock);
  // serve_until until `until`, or, when that is unknown (the earliest time
  // point), until `limit` after the first look at the clock.
  bool serve(const std::function<bool()>& done, std::chrono::steady_clock::time_point until,
             std::chrono::steady_clock::duration limit);

  mutable std::mutex _mutex;
  // Of the queue, of _running and of _holder; serve_until sleeps on it.
  spin_wait::Changes _changes;
  // The dispatcher's thread sleeps on _wake: noted only when there is work
  // for it (an event queued while nobody holds the dispatcher, the holder
  // letting go of queued events, the end), so a change it would find
  // nothing to do for does not wake it. flush_queue sleeps on _idle, noted
  // when the queue may have become idle.
  spin_wait::Changes _wake;
  spin_wait::Changes _idle;
  std::deque<CUL_Event*> _queue;
  bool _running = false;  // an event is being handled
  // The thread running a request, when not the default id; changed with
  // the lock held, read without it only by a thread asking if it is itself.
  std::atomic<std::thread::id> _holder;
  bool _stopping = false;
  // While an event or a held request runs, the flag its runner looks at when
  // it ends: set when that work destroyed the dispatcher.
  std::atomic<bool*> _gone{nullptr};
  unsigned _failed = 0;
  std::thread _thread;
};
