// Run requests that must come back: a thread ending while the others are
// frozen, a heap check after a stop in a worker thread, a termination after a
// locked-system answer, and going on past the program's own breakpoint.
// Each wait has a time limit; when it runs out the debuggee (or the
// termination queue) is released so that a blocked dispatcher comes free and
// the test ends with its failure.
#include <tarn/debug.h>
#include <tarn/process.h>
#include <tarn/queue.h>
#include <tarn/session.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "engine.hpp"
#include "tarndsl.hpp"

namespace bt {
namespace {

constexpr std::chrono::seconds kLimit(10);

std::string wait_or_kill(Engine& e, const std::string& prefixes) {
  std::string line = e.Host_Session::wait(prefixes, kLimit);
  if (line.empty()) {
    ADD_FAILURE() << "no \"" << prefixes << "\" in time";
    DosKillProcess(TDKP_PROCESS, e.pid());
  }
  return line;
}

// Goes on and waits for what the go causes.
std::string go_and_wait(Engine& e, const std::string& prefixes) {
  EXPECT_EQ(e.request([&] { return e.process->go(); }), 0);
  return wait_or_kill(e, prefixes);
}

// The threads program goes on to its own end with its total.
void finish_threads(Engine& e) {
  EXPECT_FALSE(go_and_wait(e, "thread_removed 1").empty());
  char out[256] = {};
  TarnQueryProcessOutput(e.pid(), out, sizeof out);
  EXPECT_STREQ(out, "total=30\n");
  e.terminate();
}

TEST(BindingHang, ThreadEndingWhileEveryOtherIsFrozenStopsTheProcess) {
  Engine e;
  ASSERT_TRUE(e.load("threads.exe"));
  auto sym = symbols("threads");
  DSL_Trap* t = e.trap_at(sym["worker.l9"]);
  ASSERT_TRUE(t);
  e.run([&] { return e.process->go(); }, "trapped");
  DSL_Thread* ending = &e.thread();
  e.on_dispatcher([&] {
    e.process->address_space().remove_trap(*t);
    for (DSL_Thread* th : e.process->threads())
      if (th != ending) th->freeze();
  });
  EXPECT_EQ(go_and_wait(e, "process_stopped"), "process_stopped 0 A thread ended while every other thread is frozen.");
  // The debugger still serves the process: thawed, it runs to its end.
  e.on_dispatcher([&] {
    for (DSL_Thread* th : e.process->threads()) th->thaw();
  });
  finish_threads(e);
}

// The thread a step runs for ends within it, the other threads frozen or
// not: the process stops without it, and goes on when asked.
TEST(BindingHang, ThreadEndingWithinItsOwnStepStopsTheProcessWithoutIt) {
  for (bool others_frozen : {false, true}) {
    SCOPED_TRACE(others_frozen ? "the others frozen" : "the others thawed");
    Engine e;
    ASSERT_TRUE(e.load("threads.exe"));
    auto sym = symbols("threads");
    DSL_Trap* t = e.trap_at(sym["worker.epilogue"]);
    ASSERT_TRUE(t);
    // "trapped ID ...": the thread that hit the trap.
    std::string hit = e.run([&] { return e.process->go(); }, "trapped");
    const std::string id = hit.substr(8, hit.find(' ', 8) - 8);
    DSL_Thread* ending = nullptr;
    e.on_dispatcher([&] {
      for (DSL_Thread* th : e.process->threads())
        if (th->id().c_str() == id) ending = th;
    });
    ASSERT_TRUE(ending);
    e.on_dispatcher([&] {
      e.process->address_space().remove_trap(*t);
      for (DSL_Thread* th : e.process->threads())
        if (th != ending && others_frozen) th->freeze();
    });
    // pop ebx, pop ebp, ret: the thread is at the system's call that ends it.
    for (int i = 0; i < 3; ++i) ASSERT_FALSE(e.run([&] { return ending->machine_step(); }).empty());
    size_t from = e.obs.size();
    EXPECT_EQ(e.run([&] { return ending->machine_step_over(); }, "process_stopped"),
              "process_stopped 0 The thread being stepped ended; the step ended with it.");
    EXPECT_GE(e.obs.wait_for("thread_removed " + id, from), 0);
    e.on_dispatcher([&] {
      for (DSL_Thread* th : e.process->threads()) {
        EXPECT_NE(th->id().c_str(), id);
        th->thaw();
      }
    });
    finish_threads(e);
  }
}

TEST(BindingHang, HeapCheckRunsOnTheThreadThatLastStoppedTheProcess) {
  Engine e;
  ASSERT_TRUE(e.load("threads.exe"));
  auto sym = symbols("threads");
  DSL_Trap* t = e.trap_at(sym["worker.prologue"]);
  ASSERT_TRUE(t);
  e.run([&] { return e.process->go(); }, "trapped");
  DSL_Watchpoint* w = nullptr;
  CUL_Status::Code status = CUL_Status::Failed;
  e.on_dispatcher([&] {
    DSL_Address_Space& space = e.process->address_space();
    space.remove_trap(*t);
    std::unique_ptr<DSL_Absolute_Location> at(space.make_location(Unsigned_Bits(sym["total"])));
    w = space.add_watchpoint(status, *at, 4, 2, 0, 1, 0, 1, nullptr);
  });
  ASSERT_TRUE(w);
  // Two writes of total by the workers, while main waits for them in the
  // system.
  for (int i = 0; i < 2; ++i) ASSERT_FALSE(go_and_wait(e, "process_stopped").empty());
  const std::string stopped = e.thread().id().c_str();
  EXPECT_NE(stopped, "1");
  e.request([&] {
    e.process->heap_check();
    return 0;
  });
  EXPECT_EQ(wait_or_kill(e, "heap_"), "heap_ok");
  e.on_dispatcher([&] { e.process->address_space().remove_watchpoint(*w); });
  finish_threads(e);
}

TEST(BindingHang, StopAfterALockedSystemEndsTheProgramAndTheTerminationComesBack) {
  Engine e;
  ASSERT_TRUE(e.load("loops.exe"));
  ASSERT_TRUE(e.trap_at(symbols("loops")["square"]));
  ASSERT_EQ(TarnInjectDebugAnswer(e.pid(), TDBG_N_ERROR, TDBG_E_LOCKED), TRC_OK);
  // The go is repeated; the stop that follows finds the system locked, so the
  // program is ended instead of reported stopped.
  size_t from = e.obs.size();
  EXPECT_EQ(go_and_wait(e, "thread_removed"), "thread_removed 1 2");
  std::vector<std::string> lines = e.obs.lines();
  for (size_t i = from; i < lines.size(); ++i) EXPECT_NE(lines[i].rfind("process_stopped", 0), 0u) << lines[i];
  HQUEUE queue = static_cast<Tarn_Operating_System*>(e.os)->termination_queue();
  from = e.obs.size();
  bool done = e.on_dispatcher([&] { e.os->terminate_process(*e.process); }, kLimit);
  EXPECT_TRUE(done) << "the termination did not come back";
  // A second notice frees a dispatcher that waits for one that never comes.
  if (!done) DosWriteQueue(queue, 0, 0, nullptr, 0);
  EXPECT_GE(e.obs.wait_for("process_removed", from), 0);
  e.process = nullptr;
}

// Both encodings of the instruction: int3 (CC) and int 3 (CD 03). Each stop
// is at the instruction, and the go after it goes on behind it.
TEST(BindingHang, GoPastTheProgramsOwnBreakpointInstruction) {
  for (const char* program : {"ownbreak", "int3"}) {
    SCOPED_TRACE(program);
    Engine e;
    ASSERT_TRUE(e.load(std::string(program) + ".exe"));
    auto sym = symbols(program);
    char first[32], second[32];
    snprintf(first, sizeof first, "trapped 1 0x%x", sym["main.l4"]);
    snprintf(second, sizeof second, "trapped 1 0x%x", sym["main.l5"]);
    EXPECT_EQ(go_and_wait(e, "trapped").rfind(first, 0), 0u);
    EXPECT_EQ(e.read32(sym["hits"]), 0u);
    EXPECT_EQ(go_and_wait(e, "trapped|thread_removed").rfind(second, 0), 0u);
    EXPECT_EQ(e.read32(sym["hits"]), 1u);
    EXPECT_FALSE(go_and_wait(e, "thread_removed 1").empty());
    TPID pid = e.pid();
    e.terminate();
    TULONG result = 0;
    EXPECT_EQ(TarnQueryProcessResult(pid, &result), TRC_OK);
    EXPECT_EQ(result, 2u);
  }
}

}  // namespace
}  // namespace bt
