// The host's dispatcher: events from any thread run in order on its thread.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <mutex>
#include <new>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "dispatch.hpp"

namespace {

struct Log {
  std::mutex mutex;
  std::vector<int> order;
  std::vector<std::thread::id> threads;
  std::atomic<int> deleted{0};
};

class Record_Event : public CUL_Event {
 public:
  Record_Event(Log& log, int value) : _log(log), _value(value) {}
  ~Record_Event() override { ++_log.deleted; }
  void handle_it() override {
    std::lock_guard<std::mutex> lock(_log.mutex);
    _log.order.push_back(_value);
    _log.threads.push_back(std::this_thread::get_id());
  }

 private:
  Log& _log;
  int _value;
};

// Queues a follower from inside its own handling.
class Chain_Event : public Record_Event {
 public:
  Chain_Event(Log& log, Host_Dispatcher& d, int value) : Record_Event(log, value), _d(d), _log(log) {}
  void handle_it() override {
    Record_Event::handle_it();
    _d.queue_event(new Record_Event(_log, 99));
  }

 private:
  Host_Dispatcher& _d;
  Log& _log;
};

class Throw_Event : public CUL_Event {
 public:
  void handle_it() override { throw CUL_Exception("TEST", 7, CUL_Status::Invalid_Request); }
};

// Runs the work given.
class Work_Event : public CUL_Event {
 public:
  explicit Work_Event(std::function<void()> work) : _work(std::move(work)) {}
  void handle_it() override { _work(); }

 private:
  std::function<void()> _work;
};

}  // namespace

TEST(HostDispatcher, RunsEventsInOrderOnItsOwnThread) {
  Log log;
  {
    Host_Dispatcher dispatcher;
    EXPECT_FALSE(dispatcher.on_dispatcher_thread());
    for (int i = 0; i < 50; ++i) dispatcher.queue_event(new Record_Event(log, i));
    dispatcher.queue_event(nullptr);
    dispatcher.flush_queue();
    ASSERT_EQ(log.order.size(), 50u);
    for (int i = 0; i < 50; ++i) EXPECT_EQ(log.order[i], i);
    for (std::thread::id id : log.threads) {
      EXPECT_EQ(id, log.threads[0]);
      EXPECT_NE(id, std::this_thread::get_id());
    }
    EXPECT_EQ(log.deleted.load(), 50);
  }
}

TEST(HostDispatcher, AcceptsEventsFromManyThreads) {
  Log log;
  Host_Dispatcher dispatcher;
  std::vector<std::thread> senders;
  for (int t = 0; t < 4; ++t)
    senders.emplace_back([&, t] {
      for (int i = 0; i < 100; ++i) dispatcher.queue_event(new Record_Event(log, t * 1000 + i));
    });
  for (std::thread& s : senders) s.join();
  dispatcher.flush_queue();
  ASSERT_EQ(log.order.size(), 400u);
  // Each sender's events keep their order.
  std::vector<int> last(4, -1);
  for (int v : log.order) {
    EXPECT_GT(v % 1000, last[v / 1000]);
    last[v / 1000] = v % 1000;
  }
}

TEST(HostDispatcher, EventsMayQueueEventsAndFailuresDoNotStopIt) {
  Log log;
  Host_Dispatcher* dispatcher = new Host_Dispatcher;
  // Queued while held, so that none runs before all three are queued.
  bool failed = false;
  ASSERT_TRUE(dispatcher->run_here(
      [&] {
        dispatcher->queue_event(new Throw_Event);
        dispatcher->queue_event(new Chain_Event(log, *dispatcher, 1));
        dispatcher->queue_event(new Record_Event(log, 2));
      },
      failed));
  dispatcher->flush_queue();
  EXPECT_EQ(dispatcher->failed_events(), 1u);
  ASSERT_EQ(log.order.size(), 3u);
  EXPECT_EQ(log.order[2], 99);  // queued while 1 ran, after 2
  // Destruction runs what is still queued.
  for (int i = 0; i < 10; ++i) dispatcher->queue_event(new Record_Event(log, 100 + i));
  delete dispatcher;
  EXPECT_EQ(log.order.size(), 13u);
  EXPECT_EQ(log.deleted.load(), 13);
}

// Blocks its handling until told to go on, then records -1.
class Gate_Event : public Record_Event {
 public:
  Gate_Event(Log& log, std::atomic<bool>& entered, std::atomic<bool>& open)
      : Record_Event(log, -1), _entered(entered), _open(open) {}
  void handle_it() override {
    _entered = true;
    while (!_open) std::this_thread::yield();
    Record_Event::handle_it();
  }

 private:
  std::atomic<bool>& _entered;
  std::atomic<bool>& _open;
};

TEST(HostDispatcher, RunsARequestHereOnlyWhileIdleAndTheEventsItQueuedAfterIt) {
  Log log;
  Host_Dispatcher dispatcher;
  bool failed = true;
  bool ran = dispatcher.run_here(
      [&] {
        EXPECT_TRUE(dispatcher.on_dispatcher_thread());
        dispatcher.flush_queue();  // returns at once for the holder
        dispatcher.queue_event(new Record_Event(log, 1));
        // The event waits for the holder.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        std::lock_guard<std::mutex> lock(log.mutex);
        log.order.push_back(0);
      },
      failed);
  EXPECT_TRUE(ran);
  EXPECT_FALSE(failed);
  EXPECT_FALSE(dispatcher.on_dispatcher_thread());
  dispatcher.flush_queue();
  ASSERT_EQ(log.order.size(), 2u);
  EXPECT_EQ(log.order[0], 0);
  EXPECT_EQ(log.order[1], 1);
  EXPECT_EQ(log.threads[0], std::this_thread::get_id());  // run by the holder before it let go

  // While an event runs (or waits), the request is refused and not run.
  std::atomic<bool> entered{false}, open{false};
  dispatcher.queue_event(new Gate_Event(log, entered, open));
  while (!entered) std::this_thread::yield();
  bool called = false;
  EXPECT_FALSE(dispatcher.run_here([&] { called = true; }, failed));
  EXPECT_FALSE(called);
  open = true;
  dispatcher.flush_queue();

  // A failing request is told and counted like a failing event.
  EXPECT_TRUE(dispatcher.run_here([] { throw CUL_Exception("TEST", 9, CUL_Status::Invalid_Request); }, failed));
  EXPECT_TRUE(failed);
  EXPECT_EQ(dispatcher.failed_events(), 1u);
}

// Whatever a request or an event throws is told and counted, and leaves the
// dispatcher released and its thread running the events that follow.
TEST(HostDispatcher, EveryFailureIsToldAndCountedAndLetsGo) {
  struct Case {
    const char* what;
    std::function<void()> fail;
    const char* told;
  } cases[] = {
      {"CUL_Exception", [] { throw CUL_Exception("TEST", 9, CUL_Status::Invalid_Request); }, "event failed: TEST line 9"},
      {"bad_alloc", [] { throw std::bad_alloc(); }, "event failed: std::bad_alloc"},
      {"runtime_error", [] { throw std::runtime_error("no more"); }, "event failed: no more"},
      {"other", [] { throw 5; }, "event failed: unknown exception"},
  };
  Log log;
  Host_Dispatcher dispatcher;
  unsigned failures = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    bool failed = false;
    testing::internal::CaptureStderr();
    EXPECT_TRUE(dispatcher.run_here(c.fail, failed));
    std::string told = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(failed);
    EXPECT_NE(told.find(c.told), std::string::npos) << told;
    EXPECT_FALSE(dispatcher.on_dispatcher_thread());
    testing::internal::CaptureStderr();
    dispatcher.queue_event(new Work_Event(c.fail));
    dispatcher.queue_event(new Record_Event(log, 1));
    dispatcher.flush_queue();
    told = testing::internal::GetCapturedStderr();
    EXPECT_NE(told.find(c.told), std::string::npos) << told;
    failures += 2;
    EXPECT_EQ(dispatcher.failed_events(), failures);
    ASSERT_FALSE(log.threads.empty());
    EXPECT_NE(log.threads.back(), std::this_thread::get_id());
    // A waiter whose test throws gets the exception and lets go.
    EXPECT_ANY_THROW(dispatcher.serve_until(
        [&] {
          c.fail();
          return true;
        },
        std::chrono::steady_clock::now() + std::chrono::seconds(20)));
    EXPECT_FALSE(dispatcher.on_dispatcher_thread());
    dispatcher.queue_event(new Record_Event(log, 2));
    dispatcher.flush_queue();
    EXPECT_NE(log.threads.back(), std::this_thread::get_id());
    bool ran = false;
    EXPECT_TRUE(dispatcher.run_here([&] { ran = true; }, failed));
    EXPECT_TRUE(ran);
    EXPECT_FALSE(failed);
  }
  EXPECT_EQ(log.order.size(), 8u);
}

TEST(HostDispatcher, AWaiterServesTheEventsItWaitsForThenLetsGo) {
  Log log;
  Host_Dispatcher dispatcher;
  auto soon = [] { return std::chrono::steady_clock::now() + std::chrono::seconds(20); };
  std::thread sender([&] {
    for (int i = 0; i < 20; ++i) dispatcher.queue_event(new Record_Event(log, i));
  });
  auto twenty = [&] {
    std::lock_guard<std::mutex> lock(log.mutex);
    return log.order.size() == 20;
  };
  EXPECT_TRUE(dispatcher.serve_until(twenty, soon()));
  sender.join();
  for (int i = 0; i < 20; ++i) EXPECT_EQ(log.order[i], i);
  EXPECT_FALSE(dispatcher.on_dispatcher_thread());

  // Not done in time: false, and the dispatcher's thread runs events again.
  EXPECT_FALSE(dispatcher.serve_until([] { return false; }, std::chrono::steady_clock::now()));
  // A limit instead of a time: it is kept to, however late it is counted from.
  auto before = std::chrono::steady_clock::now();
  EXPECT_FALSE(dispatcher.serve_for([] { return false; }, std::chrono::milliseconds(30)));
  EXPECT_GE(std::chrono::steady_clock::now() - before, std::chrono::milliseconds(30));
  EXPECT_TRUE(dispatcher.serve_for(twenty, std::chrono::milliseconds(0)));  // done at once
  dispatcher.queue_event(new Record_Event(log, 20));
  dispatcher.flush_queue();
  ASSERT_EQ(log.order.size(), 21u);
  EXPECT_NE(log.threads[20], std::this_thread::get_id());

  // An event under way on the dispatcher's thread finishes there first.
  std::atomic<bool> entered{false}, open{false};
  dispatcher.queue_event(new Gate_Event(log, entered, open));
  while (!entered) std::this_thread::yield();
  dispatcher.queue_event(new Record_Event(log, 21));
  std::thread opener([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    open = true;
  });
  auto all = [&] {
    std::lock_guard<std::mutex> lock(log.mutex);
    return log.order.size() == 23;
  };
  EXPECT_TRUE(dispatcher.serve_until(all, soon()));
  opener.join();
  EXPECT_EQ(log.order[21], -1);
  EXPECT_EQ(log.order[22], 21);
}

// Threads that wait long enough to fall asleep are woken: the dispatcher's
// thread by an event queued after it slept, and several threads flushing
// the queue by the end of an event that ran long on the dispatcher's thread.
TEST(HostDispatcher, ThreadsAsleepAreWokenByTheChangeTheyWaitFor) {
  Log log;
  Host_Dispatcher dispatcher;
  const auto asleep = std::chrono::milliseconds(30);  // far past any spin
  std::this_thread::sleep_for(asleep);
  dispatcher.queue_event(new Record_Event(log, 1));
  dispatcher.flush_queue();
  ASSERT_EQ(log.order.size(), 1u);
  EXPECT_NE(log.threads[0], std::this_thread::get_id());

  std::atomic<bool> entered{false}, open{false};
  dispatcher.queue_event(new Gate_Event(log, entered, open));
  dispatcher.queue_event(new Record_Event(log, 2));
  while (!entered) std::this_thread::yield();
  std::vector<std::thread> flushers;
  std::atomic<int> flushed{0};
  for (int i = 0; i < 3; ++i)
    flushers.emplace_back([&] {
      dispatcher.flush_queue();
      std::lock_guard<std::mutex> lock(log.mutex);
      if (log.order.size() == 3) ++flushed;
    });
  std::this_thread::sleep_for(asleep);
  EXPECT_EQ(flushed.load(), 0);
  open = true;
  for (std::thread& f : flushers) f.join();
  EXPECT_EQ(flushed.load(), 3);
  EXPECT_EQ(log.order, (std::vector<int>{1, -1, 2}));
}

// Destroys the dispatcher from its handling, with one more event queued
// behind it; tells when its own deletion, the last step of its runner before
// the runner looks at the dispatcher again, is done.
class Destroy_Event : public CUL_Event {
 public:
  Destroy_Event(Log& log, Host_Dispatcher* d, std::atomic<bool>& deleted) : _log(log), _d(d), _deleted(deleted) {}
  ~Destroy_Event() override { _deleted = true; }
  void handle_it() override {
    _d->queue_event(new Record_Event(_log, 1));
    delete _d;
  }

 private:
  Log& _log;
  Host_Dispatcher* _d;
  std::atomic<bool>& _deleted;
};

// Threads of this process.
size_t thread_count() {
  size_t n = 0;
  for (auto it = std::filesystem::directory_iterator("/proc/self/task"); it != std::filesystem::directory_iterator(); ++it)
    ++n;
  return n;
}

TEST(HostDispatcher, MayBeDestroyedByWhatRunsOnItsThread) {
  enum class From { own_thread, held_event, held_request };
  for (From from : {From::own_thread, From::held_event, From::held_request}) {
    SCOPED_TRACE(static_cast<int>(from));
    Log log;
    std::atomic<bool> destroyed{false};
    size_t threads = thread_count();
    auto* dispatcher = new Host_Dispatcher;
    bool failed = true;
    if (from == From::own_thread) {
      dispatcher->queue_event(new Destroy_Event(log, dispatcher, destroyed));
      while (!destroyed) std::this_thread::yield();
    } else if (from == From::held_event) {
      ASSERT_TRUE(dispatcher->run_here(
          [&] { dispatcher->queue_event(new Destroy_Event(log, dispatcher, destroyed)); }, failed));
      EXPECT_TRUE(destroyed);
    } else {
      ASSERT_TRUE(dispatcher->run_here([&] { Destroy_Event(log, dispatcher, destroyed).handle_it(); }, failed));
    }
    // The dispatcher's thread ends without touching the dispatcher again.
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (thread_count() > threads && std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_EQ(thread_count(), threads);
    EXPECT_TRUE(log.order.empty());  // what was queued behind is dropped
    EXPECT_EQ(log.deleted.load(), 1);
  }
}
