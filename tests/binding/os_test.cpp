// The Tarn operating-system object: its signals, loads that fail, child
// processes, and the dump file of the debug interface.
#include <tarn/session.h>
#include <tarn/thread.h>

#include <cstddef>
#include <cstring>
#include <functional>

#include "engine.hpp"
#include "idos.hpp"
#include "idproc.hpp"
#include "idsig.hpp"
#include "tarndsl.hpp"

namespace bt {
namespace {

Signal_Manager& manager(Engine& e) { return static_cast<Operating_System*>(e.os)->signal_manager(); }

TEST(BindingOs, PredefinedSignalsInTableOrderWithTheirMasks) {
  Engine e;
  Signal_Manager& sm = manager(e);
  EXPECT_EQ(sm.number_of_signals(), 28);
  struct Row { int index; unsigned id; DSL_Signal::Mask mask; const char* name; };
  const Row rows[] = {{0, 0xC0000005u, 5, "Access violation"},
                      {14, 0xC0010001u, 2, "Process terminate"},
                      {26, 0x00020000u, 2, "Exception handed back to the program"},
                      {27, 0u, 5, "Other exception"}};
  for (const Row& r : rows) {
    DSL_Signal* s = sm.index_to_signal(r.index);
    EXPECT_EQ(s->id(), r.id) << r.index;
    EXPECT_EQ(s->default_mask(), r.mask) << r.index;
    EXPECT_STREQ(s->name().c_str(), r.name) << r.index;
  }
  // Process terminate may only be passed on.
  EXPECT_EQ(sm.index_to_signal(14)->valid_masks().num_items(), 1);
  EXPECT_EQ(sm.index_to_signal(0)->valid_masks().num_items(), 5);
  List<DSL_PID*> mine(1);
  EXPECT_EQ(e.os->active_pids(mine).num_items(), 0);
  EXPECT_EQ(e.os->read_DBCS_table(0x81), 0);
}

TEST(BindingOs, NewSignalTakesTheFirstProcessesMaskForOtherExceptions) {
  Engine e;
  ASSERT_TRUE(e.load("loops.exe"));
  DSL_Signal* other = manager(e).index_to_signal(27);
  int set = 0;
  e.on_dispatcher([&] { set = e.process->set_signal_mask(*other, 1); });
  EXPECT_EQ(set, 1);
  DSL_Signal* made = nullptr;
  e.on_dispatcher([&] { made = manager(e).id_to_signal(0x12345678); });
  ASSERT_TRUE(made);
  EXPECT_EQ(made->default_mask(), 1);
  EXPECT_EQ(e.process->signal_mask(*made), 1);
  // Setting the other-exceptions mask later also sets it for the new signal.
  e.on_dispatcher([&] { e.process->set_signal_mask(*other, 3); });
  EXPECT_EQ(e.process->signal_mask(*made), 3);
  e.terminate();
}

TEST(BindingOs, LoadsThatFailSayWhyAndStartNothing) {
  Engine e;
  struct Case { const char* file; const char* expected; };
  const Case cases[] = {{"no-such-program.exe", "load_failed 1 1 The program cannot be started: its type"},
                        {"loops.map", "load_failed 1 1 The program cannot be started: its type"}};
  for (const Case& c : cases) {
    e.mark();
    e.on_dispatcher([&] {
      e.os->load(1, IString(debuggee(c.file).c_str()), IString(), nullptr, DSL_Operating_System::Program_Only);
    });
    std::string line = e.wait("load_");
    EXPECT_EQ(line.rfind(c.expected, 0), 0u) << line;
  }
  EXPECT_EQ(e.obs.wait_for("process_added", 0, std::chrono::milliseconds(50)), -1);
  // A later load works with what the first ones prepared.
  EXPECT_TRUE(e.load("loops.exe"));
  e.terminate();
}

// A stop asked for one process, while it is idle, is taken by that process's
// next request and by no other's.
TEST(BindingOs, StopRequestedForOneProcessStopsThatOneOnly) {
  Engine e;
  DSL_Process* first = e.load("loops.exe");
  ASSERT_TRUE(first);
  DSL_Process* second = e.load("loops.exe");
  ASSERT_TRUE(second);
  ASSERT_NE(first, second);
  auto sym = symbols("loops");
  e.process = second;
  ASSERT_TRUE(e.trap_at(sym["square"]));
  EXPECT_EQ(first->stop(), 0);
  // The second runs to its breakpoint.
  std::string line = e.run([&] { return second->go(); }, "trapped|stopped ");
  EXPECT_EQ(line.rfind("trapped", 0), 0u) << line;
  // The first stops as soon as it is asked to run.
  e.mark();
  ASSERT_EQ(e.request([&] { return first->go(); }), 0);
  EXPECT_FALSE(e.wait("process_stopped").empty());
  for (DSL_Process* p : {second, first}) {
    e.process = p;
    e.terminate();
  }
}

// The thread a stop starts to halt its process has ended once the process is
// terminated: none runs on past what it works for.
TEST(BindingOs, NoHaltThreadOutlivesItsProcess) {
  Engine e;
  DSL_Process* p = e.load("loops.exe");
  ASSERT_TRUE(p);
  // The load's own thread ends once the load is told; it is let go of first,
  // so that only the process's threads are left.
  TTID ended = 0;
  ASSERT_EQ(DosWaitThread(&ended, TDCWW_THREAD_WAIT), TRC_OK);
  EXPECT_EQ(p->stop(), 0);
  e.terminate();
  ended = 0;
  TRC rc;
  while ((rc = DosWaitThread(&ended, TDCWW_THREAD_NOWAIT)) == TRC_OK) ended = 0;
  EXPECT_EQ(rc, TRC_INVALID_THREADID) << "a thread still runs";
}

// Events still queued when their process is terminated, or when the
// operating-system object goes with all its processes, find it gone and do
// nothing.
TEST(BindingOs, EventsOfATerminatedProcessAreDropped) {
  struct Ending {
    const char* name;
    std::function<void(Engine&, Tarn_Process&)> end;
  };
  const Ending endings[] = {
      {"process terminated", [](Engine& e, Tarn_Process& p) { e.os->terminate_process(p); }},
      {"system object deleted", [](Engine& e, Tarn_Process&) {
         delete e.os;
         e.os = nullptr;
         e.process = nullptr;
       }}};
  for (const Ending& ending : endings) {
    SCOPED_TRACE(ending.name);
    Engine e;
    ASSERT_TRUE(e.load("loops.exe"));
    Tarn_Process& p = static_cast<Tarn_Process&>(*e.process);
    e.mark();
    e.on_dispatcher([&] {
      e.host.dispatcher.queue_event(new Tarn_Success(p, 1));
      e.host.dispatcher.queue_event(new Tarn_TID_Event(p, 7));
      e.host.dispatcher.queue_event(new Tarn_Proc_Term(p));
      ending.end(e, p);
    });
    e.host.dispatcher.flush_queue();
    std::vector<std::string> lines = e.obs.lines();
    bool removed = false;
    for (size_t i = e.mark_position(); i < lines.size(); ++i) {
      removed = removed || lines[i] == "process_removed 2";
      for (const char* said : {"stopped", "process_stopped", "thread_added"})
        EXPECT_NE(lines[i].rfind(said, 0), 0u) << lines[i];
    }
    EXPECT_TRUE(removed);
  }
}

TEST(BindingOs, ChildProcessIsDebuggedWhenAskedFor) {
  Engine e;
  ASSERT_TRUE(e.load("child.exe", "", DSL_Operating_System::With_Children));
  DSL_Process* parent = e.process;
  e.mark();
  ASSERT_EQ(e.request([&] { return parent->go(); }), 0);
  EXPECT_EQ(e.wait("process_added"), "process_added 1");
  DSL_Process* child = e.obs.process();
  ASSERT_NE(child, parent);
  // The child stops at its start; once it runs on, it ends and goes.
  e.wait("process_stopped");
  e.mark();
  ASSERT_EQ(e.request([&] { return child->go(); }), 0);
  e.wait("thread_removed");
  e.process = child;
  e.terminate();
  // The parent was never stopped by the child: it runs on to its own end.
  e.process = parent;
  e.wait("thread_removed 1");
  char out[64] = {};
  TarnQueryProcessOutput(e.pid(), out, sizeof out);
  EXPECT_STREQ(out, "child=30\n");
  e.terminate();
}

// Running a program to its end meets a breakpoint byte: one of the engine's
// traps is taken out and the thread resumes at the instruction it covered,
// not one byte into it.
TEST(BindingOs, HopOverAnEngineTrapResumesAtItsInstruction) {
  Engine e;
  ASSERT_TRUE(e.load("loops.exe"));
  auto sym = symbols("loops");
  Tarn_Process& p = static_cast<Tarn_Process&>(*e.process);
  ASSERT_TRUE(e.trap_at(sym["square"]));
  int planted = 0;
  e.on_dispatcher([&] {
    p.trap_manager().install_user_traps();
    planted = p.trap_manager().trap_installed_at(static_cast<int>(sym["square"]));
    static_cast<Tarn_Operating_System*>(e.os)->hop(p.pid(), 1, sym["square"]);
  });
  ASSERT_TRUE(planted);
  EXPECT_EQ(e.reg(20), sym["square"]);
  EXPECT_FALSE(p.trap_manager().trap_installed_at(static_cast<int>(sym["square"])));
  e.terminate();
}

// While one process is being ended its exceptions are dismissed unseen; the
// exceptions of another process are still reported.
TEST(BindingOs, AnotherProcessBeingEndedLeavesExceptionsReported) {
  Engine e;
  ASSERT_TRUE(e.load("loops.exe"));
  Tarn_Process& ending = static_cast<Tarn_Process&>(*e.process);
  ASSERT_TRUE(e.load("xcpt.exe"));
  ending.set_queue_readable(0);
  EXPECT_EQ(e.run([&] { return e.process->go(); }, "signaled").substr(0, 21), "signaled 1 0xc000009b");
  ending.set_queue_readable(1);
  e.terminate();
  e.process = &ending;
  e.terminate();
}

// Ending a process announces it removed first; deleting it then removes its
// modules, each announced while it still exists.
TEST(BindingOs, TerminationAnnouncesTheProcessThenItsModules) {
  Engine e;
  ASSERT_TRUE(e.load("loops.exe"));
  size_t from = e.obs.lines().size();
  e.terminate();
  std::vector<std::string> lines = e.obs.lines();
  size_t removed = lines.size(), modules = 0;
  for (size_t i = from; i < lines.size(); ++i) {
    if (lines[i] == "process_removed 2") removed = i;
    if (lines[i].rfind("module_removed ", 0) == 0) {
      ++modules;
      EXPECT_GT(i, removed) << lines[i];
    }
  }
  EXPECT_LT(removed, lines.size());
  EXPECT_GE(modules, 1u);
}

// The vtable index of a virtual member function (the ABI's pointer to a
// virtual member holds 1 + the byte offset of its slot).
template <class F>
std::ptrdiff_t slot_of(F f) {
  std::ptrdiff_t raw = 0;
  static_assert(sizeof f >= sizeof raw);
  std::memcpy(&raw, &f, sizeof raw);
  return (raw - 1) / static_cast<std::ptrdiff_t>(sizeof(void*));
}

// The address space's hooks for the operating-system layer take the four
// consecutive slots 26 to 29.
TEST(BindingOs, AddressSpaceHooksAreInConsecutiveSlots) {
  std::ptrdiff_t manager = slot_of(static_cast<Watchpoint_Manager& (Address_Space::*)()>(&Address_Space::watchpoint_manager));
  EXPECT_EQ(slot_of(&Address_Space::system_page_size), manager + 1);
  EXPECT_EQ(slot_of(&Address_Space::system_read), manager + 2);
  EXPECT_EQ(slot_of(&Address_Space::system_write), manager + 3);
}

// The debugger going away while a load is under way: the process the load
// announces afterwards is not taken up by the object that is gone, and the
// program is ended (found under the address sanitizer).
TEST(BindingOs, GoingAwayDuringALoadWaitsForIt) {
  for (int i = 0; i < 5; ++i) {
    Engine e;
    e.on_dispatcher([&] {
      e.os->load(1, IString(debuggee("loops.exe").c_str()), IString(), nullptr, DSL_Operating_System::Program_Only);
    });
  }
}

}  // namespace
}  // namespace bt
