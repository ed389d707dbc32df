// The host's dispatcher: events queued from any thread run in order, one at
// a time, on the dispatcher's own thread; each is deleted after it ran.
#pragma once

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include "culdspch.hpp"
#include "culexcp.hpp"
#include "spinwait.hpp"

class Host_Dispatcher : public CUL_Dispatcher {
 public:
  Host_Dispatcher();
  // Runs the events still queued, then ends the thread.
  ~Host_Dispatcher() override;

  // Takes ownership of event; null is ignored.
  void queue_event(CUL_Event* event) override;
  // Waits until every event queued so far has run (returns at once on the
  // dispatcher's own thread).
  void flush_queue() override;

  bool on_dispatcher_thread() const;
  // Events whose handle_it threw a CUL_Exception (reported on standard error).
  unsigned failed_events() const;

 private:
  void run();

  mutable std::mutex _mutex;
  std::condition_variable _wake;
  std::condition_variable _idle;
  spin_wait::Changes _changes;  // of the queue and of _running
  std::deque<CUL_Event*> _queue;
  bool _running = false;  // an event is being handled
  bool _stopping = false;
  unsigned _failed = 0;
  std::thread _thread;
};
