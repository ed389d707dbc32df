// Notifications end to end: exceptions and their masks, threads that come
// and go, libraries loaded and freed at run time, load traps and breakpoints
// in a library.
#include <tarn/session.h>

#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "engine.hpp"

namespace bt {
namespace {

std::string output(Engine& e) {
  char out[256] = {};
  TarnQueryProcessOutput(e.pid(), out, sizeof out);
  return out;
}

// Goes on until the program ends by itself, then terminates it.
void run_to_end(Engine& e) {
  e.run([&] { return e.process->go(); }, "thread_removed");
  TPID pid = e.pid();
  e.terminate();
  TULONG result = 0;
  EXPECT_EQ(TarnQueryProcessResult(pid, &result), TRC_OK);
}

DSL_Signal* signal_of(Engine& e, unsigned id) {
  for (DSL_Signal* s : e.os->signals())
    if (s->id() == id) return s;
  return nullptr;
}

TEST(BindingExceptions, EachIsReportedThenPassedToTheProgramsHandler) {
  Engine e;
  ASSERT_TRUE(e.load("xcpt.exe"));
  // Division by zero, with the program's handler registered.
  EXPECT_EQ(e.run([&] { return e.process->go(); }, "signaled").substr(0, 21), "signaled 1 0xc000009b");
  // Passed on, the handler takes it; then the program's own exception, a
  // number no predefined signal has.
  EXPECT_EQ(e.run([&] { return e.process->go(); }, "signaled").substr(0, 21), "signaled 1 0xe0000001");
  EXPECT_TRUE(signal_of(e, 0xE0000001u));
  // The write to address 8 that nobody handles.
  EXPECT_EQ(e.run([&] { return e.process->go(); }, "signaled").substr(0, 21), "signaled 1 0xc0000005");
  std::string out;
  e.mark();
  e.on_dispatcher([&] { out = output(e); });
  EXPECT_EQ(out, "caught=2\nr=99\n");
  // On its last chance it is passed on without a stop, and the program ends.
  run_to_end(e);
}

// The host reads the facts from each notification's event; its line, which
// tests and traces print, is made from the same event.
TEST(BindingEvents, EachEventHoldsTheFactsItsLineTells) {
  Engine e;
  ASSERT_TRUE(e.load("xcpt.exe"));
  size_t from = e.obs.size();
  e.run([&] { return e.process->go(); }, "signaled");
  std::vector<Host_Event> events;
  e.obs.each_event(from, [&](const Host_Event& h) { events.push_back(h); });
  std::vector<std::string> lines;
  for (const Host_Event& h : events) lines.push_back(h.line());
  EXPECT_EQ(lines, e.obs.lines(from));
  Host_Event signal;
  size_t next = from;
  ASSERT_GE(e.obs.find_event(Host_Event::bit(Host_Event::Signaled), next, signal), 0);
  EXPECT_EQ(signal.thread, "1");
  EXPECT_EQ(signal.number, 0xC000009Bll);  // division by zero
  EXPECT_EQ(signal.reason, 1);             // the program's handler is registered
  EXPECT_EQ(signal.line(), "signaled 1 0xc000009b 1 1");
  e.terminate();
  Engine loops;
  ASSERT_TRUE(loops.load("loops.exe"));
  run_to_end(loops);
  next = 0;
  Host_Event ended;
  ASSERT_GE(loops.obs.find_event(Host_Event::bit(Host_Event::Thread_Removed), next, ended), 0);
  EXPECT_EQ(ended.thread, "1");
  EXPECT_EQ(ended.line(), loops.obs.lines(next).front());
}

TEST(BindingExceptions, MaskWithoutReportPassesTheExceptionSilently) {
  Engine e;
  ASSERT_TRUE(e.load("xcpt.exe"));
  DSL_Signal* divide = signal_of(e, 0xC000009Bu);
  ASSERT_TRUE(divide);
  int set = 0;
  e.on_dispatcher([&] { set = e.process->set_signal_mask(*divide, 2); });
  EXPECT_EQ(set, 1);
  EXPECT_EQ(e.run([&] { return e.process->go(); }, "signaled").substr(0, 21), "signaled 1 0xe0000001");
  // A mask the signal does not allow is refused.
  DSL_Signal* guard = signal_of(e, 0xC0010001u);
  e.on_dispatcher([&] { set = e.process->set_signal_mask(*guard, 5); });
  EXPECT_EQ(set, 0);
}

TEST(BindingExceptions, MaskWithoutPassDismissesTheExceptionSoTheFaultRecurs) {
  Engine e;
  ASSERT_TRUE(e.load("xcpt.exe"));
  auto sym = symbols("xcpt");
  DSL_Signal* divide = signal_of(e, 0xC000009Bu);
  ASSERT_TRUE(divide);
  int set = 0;
  e.on_dispatcher([&] { set = e.process->set_signal_mask(*divide, 1); });
  ASSERT_EQ(set, 1);
  // Reported but dismissed: the handler never sees it (it would skip the
  // division and raise the program's own exception), so the division runs
  // again and faults again, reported each time, until the program is halted.
  EXPECT_EQ(e.run([&] { return e.process->go(); }, "signaled").substr(0, 21), "signaled 1 0xc000009b");
  for (int again = 0; again < 3; ++again) EXPECT_EQ(e.wait("signaled").substr(0, 21), "signaled 1 0xc000009b");
  e.process->stop();
  e.wait("process_stopped");
  EXPECT_EQ(e.reg(20), sym["main.fault"]);
  for (const std::string& line : e.obs.lines()) EXPECT_EQ(line.find("0xe0000001"), std::string::npos) << line;
}

TEST(BindingExceptions, RestoringTheSignalStateKeepsTheThreadAtTheFault) {
  Engine e;
  ASSERT_TRUE(e.load("xcpt.exe"));
  auto sym = symbols("xcpt");
  std::string signaled = e.run([&] { return e.process->go(); }, "signaled");
  EXPECT_EQ(signaled, "signaled 1 0xc000009b 1 1");  // a handler is registered
  // The stop shows the faulting instruction.
  EXPECT_EQ(e.reg(20), sym["main.fault"]);
  // Back to the state at the exception: the thread stays at the fault.
  e.mark();
  int answer = -1;
  e.on_dispatcher([&] { answer = e.thread().restore_signal_state(); });
  EXPECT_EQ(answer, 0);
  EXPECT_FALSE(e.wait("process_stopped").empty());
  EXPECT_EQ(e.reg(20), sym["main.fault"]);
}

TEST(BindingExceptions, StepToTheRegisteredHandler) {
  Engine e;
  ASSERT_TRUE(e.load("xcpt.exe"));
  auto sym = symbols("xcpt");
  e.run([&] { return e.process->go(); }, "signaled");
  std::string stop = e.run([&] { return e.thread().step_to_signal_handler(); }, "stopped ");
  EXPECT_NE(stop.find([&] { char b[16]; snprintf(b, sizeof b, "0x%x", sym["handler"]); return std::string(b); }()),
            std::string::npos) << stop;
  // The frame the platform built to call the handler shows the fault.
  DSL_Stack_Frame caller;
  int answer = -1;
  e.on_dispatcher([&] { answer = e.thread().stack_frame(caller, 1); });
  ASSERT_EQ(answer, 0);
  EXPECT_EQ(static_cast<unsigned>(caller.current_location()->address()), sym["main.fault"]);
  EXPECT_EQ(static_cast<unsigned>(caller.return_location()->address()), sym["main.fault"]);
}

TEST(BindingThreads, ThreadsAppearAndGoWhileTheProgramRuns) {
  Engine e;
  ASSERT_TRUE(e.load("threads.exe"));
  e.mark();
  EXPECT_EQ(e.request([&] { return e.process->go(); }), 0);
  EXPECT_EQ(e.wait("thread_added"), "thread_added 2");
  EXPECT_EQ(e.wait("thread_added"), "thread_added 3");
  // The workers end before main.
  std::string first = e.wait("thread_removed");
  EXPECT_TRUE(first == "thread_removed 2 1" || first == "thread_removed 3 1") << first;
  e.wait("thread_removed 1");
  EXPECT_EQ(output(e), "total=30\n");
  e.terminate();
}

// A worker's end is told before the program goes on without it: lingering
// in the report gives a resumed main the time to print its total.
TEST(BindingThreads, AnEndedThreadIsToldBeforeTheOthersGoOn) {
  std::vector<std::string> written;  // the output at each worker's report
  Engine e;
  ASSERT_TRUE(e.load("threads.exe"));
  e.obs.echo = [&](const Host_Event& h) {
    if (h.kind != Host_Event::Thread_Removed || h.thread == "1") return;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    written.push_back(output(e));
  };
  e.run([&] { return e.process->go(); }, "thread_removed 1 ");
  EXPECT_EQ(written, std::vector<std::string>(2, ""));
  EXPECT_EQ(output(e), "total=30\n");
  e.terminate();
}

TEST(BindingLibraries, RunTimeLoadAndFreeAreAnnouncedAndALoadTrapStops) {
  Engine e;
  ASSERT_TRUE(e.load("dllload.exe"));
  // The library loaded with the program is there from the start.
  bool libstat = false;
  for (DSL_Loaded_Module* m : e.process->address_space().loaded_modules())
    libstat = libstat || std::string(m->name().c_str()).find("libstat.dll") != std::string::npos;
  EXPECT_TRUE(libstat);
  DSL_Trap* load_trap = nullptr;
  e.on_dispatcher([&] { load_trap = e.process->add_load_trap(IString("MATHDLL.DLL"), 0, 1, 0, 1, nullptr, nullptr); });
  ASSERT_TRUE(load_trap);
  std::string added = e.run([&] { return e.process->go(); }, "module_added");
  EXPECT_NE(added.find("mathdll.dll"), std::string::npos) << added;
  e.wait("trapped");
  // A breakpoint in the library, at its load address.
  auto sym = symbols("mathdll");
  uint32_t base = 0;
  for (DSL_Loaded_Module* m : e.process->address_space().loaded_modules())
    if (std::string(m->name().c_str()).find("mathdll.dll") != std::string::npos)
      base = static_cast<unsigned>(m->loaded_sections()[0]->begin().address());
  ASSERT_NE(base, 0u);
  uint32_t triple = base + (sym["Triple"] - 0x400000u);
  ASSERT_TRUE(e.trap_at(triple));
  std::string hit = e.run([&] { return e.process->go(); }, "trapped");
  EXPECT_NE(hit.find([&] { char b[16]; snprintf(b, sizeof b, "0x%x", triple); return std::string(b); }()),
            std::string::npos) << hit;
  std::string freed = e.run([&] { return e.process->go(); }, "module_removed");
  EXPECT_NE(freed.find("mathdll.dll"), std::string::npos);
  // A freed library does not stop the program: it runs on to its end by itself.
  EXPECT_NE(e.wait("thread_removed"), "");
  TPID pid = e.pid();
  e.terminate();
  TULONG result = 0;
  EXPECT_EQ(TarnQueryProcessResult(pid, &result), TRC_OK);
}

}  // namespace
}  // namespace bt
