// The window-manager input lock: a stopped debuggee whose thread owns a
// message queue has its sent messages answered until the host confirms.
#include <tarn/process.h>
#include <tarn/sem.h>
#include <tarn/session.h>
#include <tarn/thread.h>
#include <tarn/win.h>

#include <chrono>
#include <cstdio>
#include <thread>

#include "engine.hpp"
#include "../shared/waitfor.hpp"

namespace bt {
namespace {

// Waits for a posted message to the host's queue; 0 when none came.
TULONG posted(HMQ queue, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
  auto end = std::chrono::steady_clock::now() + limit;
  TQMSG m{};
  while (std::chrono::steady_clock::now() < end) {
    if (WinPeekPostedMsg(queue, &m)) return m.msg;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return 0;
}

// Waits until the program's main thread waits for the reply to the message
// it sent to its second thread's queue.
bool send_waits(HAB hab, TPID pid) {
  return testwait::until([&] {
    TQMSG m{};
    HMQ q = WinQueueFromID(hab, pid, 2);
    return q && WinQuerySendMsg(hab, 0, q, &m) != 0;
  });
}

// The host's own window, to which the lock messages are posted.
struct Host_Window {
  Host_Window()
      : hab(WinInitialize(0)), queue(WinCreateMsgQueue(hab, 0)),
        window(WinCreateWindow(HWND_DESKTOP, "host", "host", 0, 0, 0, 0, 0, 0, 0, 1, nullptr, nullptr)) {}
  ~Host_Window() {
    WinDestroyWindow(window);
    WinDestroyMsgQueue(queue);
    WinTerminate(hab);
  }
  HAB hab;
  HMQ queue;
  HWND window;
};

// Loads a program (msgq.exe unless told) with the window-manager data and
// lets it run.
void load_and_go(Engine& e, TULONG* data, const char* program = "msgq.exe") {
  e.mark();
  e.on_dispatcher([&] {
    e.os->load(1, IString(debuggee(program).c_str()), IString(), data, DSL_Operating_System::Program_Only);
  });
  e.wait("process_stopped");
  e.process = e.obs.process();
  ASSERT_TRUE(e.process);
  e.mark();
  ASSERT_EQ(e.request([&] { return e.process->go(); }), 0);
}

TEST(BindingLock, SentMessagesAreAnsweredUntilTheHostConfirmsTheLock) {
  Host_Window host;
  ASSERT_NE(host.window, 0u);
  Engine e;
  TULONG data[3] = {0x5000, host.window, 1};
  load_and_go(e, data);
  // Before the program runs, the host hears it will.
  EXPECT_EQ(posted(host.queue), 0x5001u);
  // Halted while its main thread waits for a reply from the queue's owner.
  EXPECT_TRUE(send_waits(host.hab, e.pid()));
  e.process->stop();
  EXPECT_EQ(posted(host.queue), 0x5000u);
  TPIB* pib = nullptr;
  DosGetInfoBlocks(nullptr, &pib);
  char name[64];
  std::snprintf(name, sizeof name, "\\SEM32\\ZELK\\LK%lx", static_cast<unsigned long>(pib->pid));
  HEV sem = 0;
  ASSERT_EQ(DosOpenEventSem(name, &sem), TRC_OK);
  DosPostEventSem(sem);
  DosCloseEventSem(sem);
  e.wait("process_stopped");
  // The answer the engine gave on the owner's behalf reaches the program.
  e.run([&] { return e.process->go(); }, "thread_removed 1");
  char out[64] = {};
  TarnQueryProcessOutput(e.pid(), out, sizeof out);
  EXPECT_STREQ(out, "reply=0\n");
  e.terminate();
}

// The unlock message before the program runs: a post the window never takes
// is tried once and then five times more, each after a yield; a post that
// is taken at once yields nothing.
TEST(BindingLock, PostIsRetriedFiveTimesEachAfterAYield) {
  Host_Window host;
  struct Case {
    bool window;
    TULONG yields;
  };
  for (const Case& c : {Case{false, 5}, Case{true, 0}}) {
    Engine e;
    TULONG data[3] = {0x5000, c.window ? host.window : 0xDEAD, 1};
    const TULONG before = TarnQueryYieldCount();
    load_and_go(e, data, "loops.exe");
    e.wait("thread_removed 1");
    EXPECT_EQ(TarnQueryYieldCount() - before, c.yields) << c.window;
    if (c.window) {
      EXPECT_EQ(posted(host.queue), 0x5001u);
    }
    e.terminate();
  }
}

// A mode other than 1 or 2 would wait for a confirmation the host is never
// asked for: such a stop locks nothing.
TEST(BindingLock, OtherModesLockNothing) {
  Host_Window host;
  Engine e;
  TULONG data[3] = {0x5000, host.window, 3};
  load_and_go(e, data);
  EXPECT_TRUE(send_waits(host.hab, e.pid()));
  e.process->stop();
  EXPECT_FALSE(e.wait("process_stopped").empty());
  EXPECT_EQ(posted(host.queue, std::chrono::milliseconds(200)), 0u);
  e.terminate();
}

}  // namespace
}  // namespace bt
