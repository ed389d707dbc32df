// The generic operating system, process identifications, signals and masks,
// and the process's own bookkeeping.

#include <atomic>
#include <thread>

#include "fixture.hpp"

using namespace sim;

namespace {

TEST(ModelOperatingSystem, ObserverMayRemoveItselfOrAnEarlierOne) {
  std::vector<std::string> log;
  Recorder a(log, "a"), b(log, "b"), c(log, "c");
  World w;
  w.os->add_event_handler(a);
  w.os->add_event_handler(b);
  w.os->add_event_handler(c);
  b.then = [&] { w.os->remove_event_handler(b); };
  w.os->notify_load_completed(1);
  EXPECT_EQ(log, (std::vector<std::string>{"a:load_completed 1", "b:load_completed 1", "c:load_completed 1"}));
  log.clear();
  c.then = [&] { w.os->remove_event_handler(a); };
  w.os->notify_load_failed(2, CUL_Status::Failed, IString("x"));
  EXPECT_EQ(log, (std::vector<std::string>{"a:load_failed 2 1 x", "c:load_failed 2 1 x"}));
}

TEST(ModelOperatingSystem, ARemovalWithinANestedNotificationMovesEveryLoopOn) {
  // b's notification notifies again; within that one, c removes a: the
  // inner loop and the outer one both go on with the observer after theirs.
  std::vector<std::string> log;
  Recorder a(log, "a"), b(log, "b"), c(log, "c"), d(log, "d");
  World w;
  for (Recorder* r : {&a, &b, &c, &d}) w.os->add_event_handler(*r);
  b.then = [&] {
    c.then = [&] { w.os->remove_event_handler(a); };
    w.os->notify_load_completed(2);
  };
  w.os->notify_load_completed(1);
  EXPECT_EQ(log, (std::vector<std::string>{"a:load_completed 1", "b:load_completed 1", "a:load_completed 2",
                                           "b:load_completed 2", "c:load_completed 2", "d:load_completed 2",
                                           "c:load_completed 1", "d:load_completed 1"}));
}

TEST(ModelOperatingSystem, RemovingATwiceRegisteredHandlerRemovesTheLaterOne) {
  std::vector<std::string> log;
  Recorder a(log, "a"), b(log, "b");
  World w;
  w.os->add_event_handler(a);
  w.os->add_event_handler(b);
  w.os->add_event_handler(a);
  w.os->remove_event_handler(a);
  w.os->notify_load_completed(3);
  EXPECT_EQ(log, (std::vector<std::string>{"a:load_completed 3", "b:load_completed 3"}));
  Recorder never(log, "n");
  w.os->remove_event_handler(never);  // not registered: nothing changes
}

TEST(ModelOperatingSystem, NotificationsFromTwoThreadsDoNotInterleave) {
  World w;
  std::vector<std::string> log;
  std::atomic<int> inside{0};
  std::atomic<int> overlaps{0};
  struct Slow : Recorder {
    using Recorder::Recorder;
    std::atomic<int>* inside;
    std::atomic<int>* overlaps;
    void load_completed(int) override { enter(); }
    void process_added(DSL_Process&, Process_Add_Reason) override { enter(); }
    void enter() {
      if (inside->fetch_add(1) != 0) overlaps->fetch_add(1);
      std::this_thread::sleep_for(std::chrono::microseconds(200));
      inside->fetch_sub(1);
    }
  };
  Slow s1(log), s2(log);
  s1.inside = s2.inside = &inside;
  s1.overlaps = s2.overlaps = &overlaps;
  w.os->add_event_handler(s1);
  w.os->add_event_handler(s2);
  Sim_Process& p = w.os->new_process(5, 0);
  std::thread loader([&] {
    for (int i = 0; i < 50; ++i) w.os->notify_load_completed(i);
  });
  for (int i = 0; i < 50; ++i) w.os->notify_process_added(p, DSL_Operating_System_Event_Handler::Process_Created);
  loader.join();
  EXPECT_EQ(overlaps.load(), 0);
}

TEST(ModelOperatingSystem, ProcessesAreAnnouncedAndIdentified) {
  std::vector<std::string> log;
  Recorder r(log);
  World w;
  w.os->add_event_handler(r);
  Sim_Process& p = w.os->new_process(12, 0);
  EXPECT_EQ(log, (std::vector<std::string>{"process_added 12 1"}));
  EXPECT_STREQ(p.id().first_number().c_str(), "12");
  EXPECT_STREQ(p.id().second_number().c_str(), "0");
  const DSL_PID& parent = p.parent_id();
  EXPECT_STREQ(parent.first_number().c_str(), "12");
  EXPECT_STREQ(parent.second_number().c_str(), "0");
  EXPECT_EQ(&parent, &p.parent_id());  // asked once and kept
  EXPECT_EQ(w.os->processes().num_items(), 1);
}

TEST(ModelOperatingSystem, AttachDetachAndMessages) {
  World w;
  PID good(42, 0, *w.os);
  EXPECT_EQ(w.os->attach(good), 1);
  EXPECT_EQ(w.os->last_attach, 42);
  PID bad(0, 0, *w.os, IString("x"));
  w.os->attach_answer = 0;
  EXPECT_EQ(w.os->attach(bad), 0);
  EXPECT_EQ(w.os->last_attach, 0);
  Sim_Process& p = w.os->new_process(3, 0);
  EXPECT_EQ(status_of([&] { w.os->detach(p); }), 0);
  w.os->detach_answer = 1;
  EXPECT_EQ(status_of([&] { w.os->detach(p); }), 999);
  IString text;
  EXPECT_STREQ(w.os->get_message(text, DM_ThreadEndedAllFrozen).c_str(), "MSG116");
  IString name;
  EXPECT_STREQ(w.os->name(name).c_str(), "SIMSVC");
  EXPECT_EQ(w.os->operating_system_command(IString("x"), 1), 0);
  EXPECT_TRUE(*w.os == *w.os);
}

TEST(ModelOperatingSystem, SignalManagerMissingThrows) {
  Test_Dispatcher d;
  Sim_Processor proc;
  Sim_File_System fs(nullptr);
  Sim_Module_Reader reader(IString(), fs);
  struct Bare : Sim_OS {
    using Sim_OS::Sim_OS;
  } os(d, proc.processor(), reader);
  os.set_signal_manager(nullptr);
  EXPECT_EQ(status_of([&] { os.signal_manager(); }), 999);
}

TEST(ModelSignals, ValidMasksAndLookups) {
  World w;
  Signal_Manager& m = w.os->signal_manager();
  DSL_Signal* access = m.id_to_signal(0xC0000005);
  ASSERT_NE(access, nullptr);
  EXPECT_EQ(m.signal_index(*access), 0);
  EXPECT_EQ(m.valid_mask(*access, 4), 0);
  EXPECT_EQ(m.valid_mask(*access, 5), 1);
  Signal twin(IString("access"), 0xC0000005u, 5, w.os->full_masks);
  try {
    m.signal_index(twin);  // equal in content, another object
    FAIL();
  } catch (const CUL_Exception& e) {
    EXPECT_EQ(e.status_code(), 999);
    EXPECT_EQ(e.line_number(), 103u);
    EXPECT_STREQ(e.file_name().c_str(), "SRC\\DSL\\IDSL\\IDCSGMGR");
  }
}

TEST(ModelSignals, UnknownIdCreatesOneSignalAndMasksEveryProcess) {
  World w;
  Sim_Process& p1 = w.os->new_process(1, 0);
  Sim_Process& p2 = w.os->new_process(2, 0);
  Signal_Manager& m = w.os->signal_manager();
  DSL_Signal* other = m.index_to_signal(3);
  ASSERT_EQ(p1.set_signal_mask(*other, 1), 1);
  DSL_Signal* s = m.id_to_signal(0x12345678);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(m.id_to_signal(0x12345678), s);
  EXPECT_EQ(m.number_of_signals(), 5);
  EXPECT_EQ(s->default_mask(), 1);
  EXPECT_EQ(p1.signal_mask(*s), 1);
  EXPECT_EQ(p2.signal_mask(*s), 1);
}

TEST(ModelSignals, ProcessMasks) {
  World w;
  Sim_Process& p = w.os->new_process(1, 0);
  Signal_Manager& m = w.os->signal_manager();
  DSL_Signal* guard = m.index_to_signal(2);
  EXPECT_EQ(p.set_signal_mask(*guard, 4), 0);
  EXPECT_EQ(p.signal_mask(*guard), 2);
  EXPECT_EQ(p.set_signal_mask(*guard, 2), 1);
  // A signal added after the process, without an entry of its own: the gap is
  // filled with default masks.
  Signal late(IString("late"), 0x99u, 3, w.os->full_masks);
  m.add_signal(&late);
  EXPECT_EQ(p.signal_mask(late), 3);
  EXPECT_EQ(p.all_signal_masks().num_items(), 5);
  Signal stranger(IString("x"), 0x98u, 3, w.os->full_masks);
  EXPECT_EQ(status_of([&] { p.signal_mask(stranger); }), 999);
  EXPECT_EQ(status_of([&] { p.set_signal_mask(stranger, 3); }), 999);
}

TEST(ModelProcess, BusyAnswersOneWhileWaiting) {
  World w;
  Sim_Process& p = w.os->new_process(1, 0x1000);
  p.memory().put(0x1000, Code(0x1000).nop().trap().bytes);
  EXPECT_EQ(p.is_busy(), 1);  // a fresh process waits
  p.sim_thread(0).go();
  EXPECT_EQ(p.is_busy(), 0);
  w.dispatcher.pump();
  EXPECT_EQ(p.is_busy(), 1);
}

TEST(ModelProcess, StopIsIgnoredDuringAHeapCheck) {
  World w;
  Sim_Process& p = w.os->new_process(1, 0);
  p.set_cmd_heap_check();
  EXPECT_EQ(p.stop(), 0);
  EXPECT_EQ(p.stop_requests, 0);
  p.set_cmd_waiting();
  EXPECT_EQ(p.stop(), 0);
  EXPECT_EQ(p.stop_requests, 1);
}

TEST(ModelProcess, HeapErrorMarksOneStop) {
  std::vector<std::string> log;
  Recorder r(log);
  World w;
  Sim_Process& p = w.os->new_process(1, 0);
  p.add_event_handler(static_cast<DSL_Process_Event_Handler&>(r));
  p.set_heap_error();
  p.notify_stopped(IString("a"));
  p.notify_stopped(IString("b"));
  EXPECT_EQ(log, (std::vector<std::string>{"process_stopped 'a' 2", "process_stopped 'b' 0"}));
  p.locked = 1;
  p.notify_stopped(IString("c"));
  EXPECT_EQ(p.terminations, 1);
  EXPECT_EQ(log.size(), 2u);
}

TEST(ModelProcess, ThreadRemovalReasonsAndObserverSelfRemoval) {
  std::vector<std::string> log;
  Recorder a(log, "a"), b(log, "b");
  World w;
  Sim_Process& p = w.os->new_process(1, 0);
  Sim_Thread& t2 = p.add_sim_thread(2, 0);
  Sim_Thread& t3 = p.add_sim_thread(3, 0);
  p.add_event_handler(static_cast<DSL_Process_Event_Handler&>(a));
  p.add_event_handler(static_cast<DSL_Process_Event_Handler&>(b));
  a.then = [&] { p.remove_event_handler(static_cast<DSL_Process_Event_Handler&>(a)); };
  p.terminate_thread(t2);
  p.locked = 1;
  p.terminate_thread(t3);
  EXPECT_EQ(log, (std::vector<std::string>{"a:thread_removed 2 1", "b:thread_removed 2 1", "b:thread_removed 3 2"}));
  EXPECT_EQ(p.threads().num_items(), 1);
  Sim_Thread stray(p, 9, 0);
  p.terminate_thread(stray);  // not in the list: nothing happens
  EXPECT_EQ(p.threads().num_items(), 1);
}

TEST(ModelProcess, DeathAnnouncesEachModuleOnce) {
  std::vector<std::string> log;
  Recorder r(log);
  World w;
  Sim_Process& p = w.os->new_process(1, 0);
  p.add_sim_thread(2, 0);
  p.load_module(1);
  p.add_event_handler(static_cast<DSL_Process_Event_Handler&>(r));
  p.prepare_for_death();
  EXPECT_EQ(log, (std::vector<std::string>{"thread_removed 1 1", "thread_removed 2 1", "module_removed C:\\APP\\MOD1"}));
}

TEST(ModelProcess, CreationIsReportedModulesThenThreads) {
  std::vector<std::string> log;
  Recorder r(log);
  World w;
  Sim_Process& p = w.os->new_process(1, 0);
  p.load_module(2);
  p.add_event_handler(static_cast<DSL_Process_Event_Handler&>(r));
  p.sim_thread(0).add_event_handler(static_cast<DSL_Thread_Event_Handler&>(r));
  p.notify_of_creation();
  EXPECT_EQ(log, (std::vector<std::string>{"module_added C:\\APP\\MOD2", "thread_added 1", "stopped 1",
                                           "process_stopped '' 0"}));
}

TEST(ModelProcess, ThreadSignaledReportsByMask) {
  std::vector<std::string> log;
  Recorder r(log);
  World w;
  Sim_Process& p = w.os->new_process(1, 0);
  p.sim_thread(0).add_event_handler(static_cast<DSL_Thread_Event_Handler&>(r));
  EXPECT_EQ(p.notify_thread_signaled(0xC0000005), 0);
  EXPECT_EQ(log, (std::vector<std::string>{"signaled 1 3221225477 0 1"}));
  EXPECT_EQ(p.notify_thread_signaled(0xC0010001), 2);  // pass only: not reported, the mask answered
  EXPECT_EQ(log.size(), 1u);
}

TEST(ModelProcess, GenericHeapCheckIsNotRun) {
  std::vector<std::string> log;
  Recorder r(log);
  World w;
  Sim_Process& p = w.os->new_process(1, 0);
  p.add_event_handler(static_cast<DSL_Heap_Check_Event_Handler&>(r));
  p.heap_check();
  EXPECT_EQ(log, (std::vector<std::string>{"heap_not_run MSG119"}));
  EXPECT_EQ(status_of([&] { p.sim_thread(0).heap_check(); }), 999);
}

}  // namespace
