// Run control on the simulated layer: go and hop, breakpoints, machine steps,
// step over, step return, signals, thread ends, module loads, heap checks and
// the order in which observers hear of a stop.
#include "fixture.hpp"

using namespace sim;

namespace {

// go, machine_step and step_return only queue work on the dispatcher, so a test sees the resulting
// stop after pump has handled the queue. Checks placed between a request and pump look at the
// state in which the debuggee is about to run.
struct ModelRun : Model {
  void pump() { world.dispatcher.pump(); }
  // from is the arrival at which the trap begins to trigger. With from = 2 the first pass over the
  // address runs on, while the second and third arrivals both trigger, as the recursion tests rely
  // on.
  DSL_Trap* trap_at(unsigned a, unsigned from = 1, CUL_Condition* c = nullptr) {
    return space.add_trap(at(a), 0, from, 0, 1, c, nullptr);
  }
  void program(const Code& code) { p.memory().put(code.origin, code.bytes); }
};

TEST_F(ModelRun, BreakpointStopIsReportedInOrder) {
  Sim_Thread& t2 = p.add_sim_thread(2, 0x2000);
  // An endless loop keeps the second thread alive and without events of its own, so the stop can
  // come from the first thread only.
  program(Code(0x2000).nop().jmp(0x2000));
  program(Code(0x1000).nop().nop().nop().trap());
  DSL_Trap* trap = trap_at(0x1002);
  trap->add_event_handler(recorder);
  observe();
  t2.add_event_handler(static_cast<DSL_Thread_Event_Handler&>(recorder));
  unsigned char planted = 0;
  // The recorder runs this hook once, at its first note. That is trap_triggered, the one report
  // made while the trap byte is still in memory, so a hook set off by a later report would read
  // the restored NOP.
  recorder.then = [&] { planted = byte(0x1002); };
  t.go();
  pump();
  EXPECT_EQ(planted, TRAP);         // planted while the debuggee ran
  EXPECT_EQ(byte(0x1002), NOP);     // taken out before the stop was reported
  // The trap's own observer comes first, then the thread that hit it, then the stop of each
  // observed thread, and the process last. In "trapped 1 1" the numbers are the thread id and the
  // count of triggered traps.
  EXPECT_EQ(log, (std::vector<std::string>{"trap_triggered", "trapped 1 1", "stopped 1", "stopped 2",
                                           "process_stopped '' 0"}));
  EXPECT_EQ(t.current_address(), 0x1002u);
  EXPECT_NE(t2.current_address(), 0x2000u + 0x100u);  // the other thread's location was refreshed
  EXPECT_TRUE(p.is_cmd_waiting());
}

// The loop runs 0x1000, 0x1001, then the jump at 0x1002 back to 0x1000. Resuming at 0x1001 with
// the trap byte in place would report the same stop again without moving, so the thread has to
// leave that address before the traps go back in.
TEST_F(ModelRun, GoFromABreakpointHopsOverIt) {
  program(Code(0x1000).nop().nop().jmp(0x1000));
  trap_at(0x1001);
  observe();
  t.go();
  pump();
  ASSERT_EQ(t.current_address(), 0x1001u);
  log.clear();
  t.go();
  // The count is already 1 before pump because the simulated thread executes a single step at once
  // and queues just its delivery.
  EXPECT_EQ(t.single_steps, 1);  // the hop: one step with the traps out
  pump();
  EXPECT_EQ(t.current_address(), 0x1001u);  // round the loop to the same breakpoint
  EXPECT_EQ(log, (std::vector<std::string>{"trapped 1 1", "stopped 1", "process_stopped '' 0"}));
  // Taking a trap out of memory for a stop or a hop does not take it off the space's list.
  EXPECT_EQ(space.traps().num_items(), 1);
}

TEST_F(ModelRun, AFalseConditionRunsOnToTheProgramsOwnTrap) {
  struct Never : CUL_Condition {
    int is_true(DSL_Thread*) const override { return 0; }
  } never;
  program(Code(0x1000).nop().nop().nop().trap().nop());
  trap_at(0x1001, 1, &never);
  observe();
  t.go();
  pump();
  // The program's own trap instruction is reported with no triggered trap.
  EXPECT_EQ(log, (std::vector<std::string>{"trapped 1 0", "stopped 1", "process_stopped '' 0"}));
  EXPECT_EQ(t.current_address(), 0x1003u);
  log.clear();
  // The thread stands at 0x1003 on its own TRAP, already reported. Resuming moves it to 0x1004
  // without a second report, and the NOP there takes it to 0x1005.
  t.machine_step();
  pump();
  EXPECT_EQ(t.current_address(), 0x1005u);  // the program's trap was consumed, then one step
}

TEST_F(ModelRun, GoToAnotherLocation) {
  program(Code(0x1000).nop().trap());
  program(Code(0x1100).trap());
  observe();
  // A second process is made just for its address space: a location in a foreign space must be
  // refused with 1, with nothing queued and the instruction pointer unmoved.
  Sim_Process& other = world.os->new_process(8, 0);
  EXPECT_EQ(t.go(Absolute_Location(other.space(), 0x1100)), 1);
  EXPECT_EQ(world.dispatcher.pending(), 0u);
  EXPECT_EQ(t.ip, 0x1000u);
  DSL_Signal& signal = *world.os->signal_manager().index_to_signal(0);
  // Signal and location are given together here. The location takes effect at once, with its own
  // stop report, while the signal has been used up by the time the run has ended.
  EXPECT_EQ(t.go(at(0x1100), signal), 0);
  EXPECT_EQ(log.front(), "stopped 1");  // set_location reports the stop before the run
  pump();
  EXPECT_EQ(t.current_address(), 0x1100u);
  EXPECT_EQ(t.pending_signal(), nullptr);
}

TEST_F(ModelRun, MachineStepStopsAfterOneInstruction) {
  program(Code(0x1000).nop().nop().nop());
  trap_at(0x1002);
  observe();
  EXPECT_EQ(t.machine_step(), 0);
  // The first step has executed its instruction, but its delivery still waits in the queue. The
  // refused second request must not execute another one, which the address 0x1001 after pump
  // confirms.
  EXPECT_EQ(t.machine_step(), 1);  // a request is in progress
  pump();
  EXPECT_EQ(t.current_address(), 0x1001u);
  EXPECT_EQ(log, (std::vector<std::string>{"stopped 1", "process_stopped '' 0"}));
  log.clear();
  // This step executes the NOP at 0x1001 and lands on 0x1002. The breakpoint counts as hit on
  // arrival, although the instruction under it has not run yet.
  t.machine_step();
  pump();
  // A step onto a user trap reports the trap.
  EXPECT_EQ(log, (std::vector<std::string>{"trapped 1 1", "stopped 1", "process_stopped '' 0"}));
}

// f: LOOP L; RET; L: CALL f; R: RET  -- recursion while the counter lasts.
struct ModelRecursion : ModelRun {
  // The addresses follow from instruction lengths: LOOP takes 5 bytes from 0x1100, RET sits at
  // 0x1105, so L is 0x1106, and the 5-byte CALL there puts R at 0x110B. A change to the code of f
  // has to be carried over here.
  static constexpr unsigned F = 0x1100, L = 0x1106, R = 0x110B;
  void SetUp() override {
    // With the counter at 3, LOOP leaves 2, then 1, and jumps to L both times; the third pass
    // leaves 0 and falls into RET. So f is active three times at the deepest point, and R is
    // reached twice on the way back, first by the second activation and then by the first.
    program(Code(0x1000).set(3).call(F).nop().trap());  // main; the call returns to 0x100A
    program(Code(F).loop(L).ret());
    program(Code(L).call(F).ret());
  }
};

// Address R alone does not identify the end of the step, since each returning activation passes
// it. The stack depth decides: at the first arrival two return addresses are left, at the second
// just one, as when the step began.
TEST_F(ModelRecursion, StepOverACallStopsBehindItInTheSameActivation) {
  trap_at(L);
  observe();
  t.go();
  pump();
  ASSERT_EQ(t.current_address(), L);
  ASSERT_EQ(t.returns.size(), 1u);
  // Removing the breakpoint the thread stands on lets the step start without a hop and leaves the
  // temporary trap behind the call as the one under test.
  space.remove_trap(*space.traps()[0]);
  log.clear();
  EXPECT_EQ(t.machine_step_over(), 0);
  pump();
  // A deeper activation reaches R first and is hopped over.
  EXPECT_EQ(t.current_address(), R);
  EXPECT_EQ(t.returns.size(), 1u);
  EXPECT_EQ(t.counter, 0u);
  // Only a temporary trap triggered: no trapped report.
  EXPECT_EQ(log, (std::vector<std::string>{"stopped 1", "process_stopped '' 0"}));
  // The temporary trap must leave no trace: the original RET is back in memory after the stop.
  EXPECT_EQ(byte(R), RET);
}

TEST_F(ModelRecursion, StepReturnSkipsDeeperActivations) {
  // Main's call is the first arrival at F and passes. The CALL at L makes the second, so the
  // thread stops with the return addresses 0x100A and 0x110B on its stack.
  trap_at(F, 2);  // stops at f's entry in the second activation
  observe();
  t.go();
  pump();
  ASSERT_EQ(t.current_address(), F);
  ASSERT_EQ(t.returns.size(), 2u);
  // Without this the third activation would stop at F before the return, which is what the next
  // test checks.
  space.remove_trap(*space.traps()[0]);
  EXPECT_EQ(t.step_return(1), 0);
  pump();
  EXPECT_EQ(t.current_address(), R);
  EXPECT_EQ(t.returns.size(), 1u);  // in the first activation
  EXPECT_EQ(t.counter, 0u);
}

// The breakpoint stays in place here. Leaving F needs a hop, after which the user traps must be
// planted again together with the one for the return; the third activation then meets the
// breakpoint before R is reached.
TEST_F(ModelRecursion, StepReturnFromABreakpointHopsFirstAndStillSeesBreakpoints) {
  trap_at(F, 2);
  observe();
  t.go();
  pump();
  ASSERT_EQ(t.returns.size(), 2u);
  log.clear();
  EXPECT_EQ(t.step_return(1), 0);
  pump();
  // The breakpoint at f's entry triggers again in the third activation.
  EXPECT_EQ(t.current_address(), F);
  EXPECT_EQ(t.returns.size(), 3u);
  EXPECT_EQ(log, (std::vector<std::string>{"trapped 1 1", "stopped 1", "process_stopped '' 0"}));
}

// An empty return stack leaves no frame to return to. The request is refused with 1, and the
// process must stay in its waiting state so that later commands are still accepted.
TEST_F(ModelRun, StepReturnNeedsACaller) {
  program(Code(0x1000).nop());
  EXPECT_EQ(t.step_return(1), 1);
  EXPECT_TRUE(p.is_cmd_waiting());
}

// The call takes 5 bytes, so its return address is 0x1005, where the special instruction lies. The
// target moves on by that instruction's length of 1 to 0x1006, and no trap may be planted at
// 0x1005 itself.
TEST_F(ModelRun, StepReturnToASpecialInstructionStopsAtTheNextOne) {
  program(Code(0x1000).call(0x1100).special().nop().trap());
  program(Code(0x1100).nop().ret());
  t.machine_step();  // into the call
  pump();
  ASSERT_EQ(t.current_address(), 0x1100u);
  EXPECT_EQ(t.step_return(1), 0);
  EXPECT_EQ(t.target().value(), 0x1006u);
  EXPECT_TRUE(tm.trap_installed_at(0x1006));
  EXPECT_FALSE(tm.trap_installed_at(0x1005));
  pump();
  EXPECT_EQ(t.current_address(), 0x1006u);
  EXPECT_TRUE(p.is_cmd_waiting());
}

TEST_F(ModelRun, StepOverACallWithABreakpointOnIt) {
  program(Code(0x1000).call(0x1100).nop().trap());
  program(Code(0x1100).nop().ret());
  trap_at(0x1000);
  trap_at(0x1100);  // inside the callee: must not stop the step over
  observe();
  EXPECT_EQ(t.machine_step_over(), 0);
  // Memory is read before pump, in the form the callee will run in: just the temporary trap behind
  // the call is planted.
  EXPECT_EQ(byte(0x1100), NOP);  // the user traps were not planted
  EXPECT_EQ(byte(0x1005), TRAP);
  pump();
  EXPECT_EQ(t.current_address(), 0x1005u);
  EXPECT_EQ(log, (std::vector<std::string>{"stopped 1", "process_stopped '' 0"}));
}

TEST_F(ModelRun, StepOverOfOtherInstructions) {
  // 0x77 is not in the simulated instruction set. With no known length there is no address to step
  // to, so the second request is refused and the state stays waiting.
  program(Code(0x1000).nop().op(0x77));
  EXPECT_EQ(t.machine_step_over(), 0);  // not a call: one step
  pump();
  EXPECT_EQ(t.current_address(), 0x1001u);
  EXPECT_EQ(t.machine_step_over(), 1);  // bytes that do not decode
  EXPECT_TRUE(p.is_cmd_waiting());
}

// Three equal exceptions in a row stand in for one that is raised, passed on and raised again.
// RAISE moves the instruction pointer past itself first, so each resumption runs into the next of
// them.
struct ModelExceptions : ModelRun {
  DSL_Signal& access() { return *world.os->signal_manager().index_to_signal(0); }
  void SetUp() override {
    observe();
    program(Code(0x1000).raise(0xC0000005).raise(0xC0000005).raise(0xC0000005).trap());
  }
};

// The mask is the default of 5 that the simulated system gives this signal: the exception is
// reported and stops the process at its first arrival. 3221225477 is 0xC0000005 in decimal.
TEST_F(ModelExceptions, ReportAndStop) {
  t.go();
  pump();
  EXPECT_EQ(log, (std::vector<std::string>{"signaled 1 3221225477 0 1", "stopped 1", "process_stopped '' 0"}));
}

TEST_F(ModelExceptions, ReportedOnceWhenPassed) {
  // A return of 1 means the mask was accepted. With mask 3 an exception is reported and passed on
  // without a stop, so the run goes on to the program's own trap.
  ASSERT_EQ(p.set_signal_mask(access(), 3), 1);
  t.go();
  pump();
  // The second arrival is the same exception coming back; the third is reported.
  EXPECT_EQ(log, (std::vector<std::string>{"signaled 1 3221225477 0 1", "signaled 1 3221225477 0 1", "trapped 1 0",
                                           "stopped 1", "process_stopped '' 0"}));
  EXPECT_EQ(t.exceptions_passed.size(), 3u);
}

TEST_F(ModelExceptions, DismissedExceptionsAreNotPassed) {
  // Mask 0 neither reports nor passes the exceptions; mask 2, set further down, passes all three
  // without a report.
  ASSERT_EQ(p.set_signal_mask(access(), 0), 1);
  t.go();
  pump();
  EXPECT_TRUE(t.exceptions_passed.empty());
  EXPECT_EQ(log, (std::vector<std::string>{"trapped 1 0", "stopped 1", "process_stopped '' 0"}));
  ASSERT_EQ(p.set_signal_mask(access(), 2), 1);
  // Setting the location reports a stop of its own, so the log is cleared after this line and not
  // before it.
  t.set_location(at(0x1000));
  log.clear();
  t.go();
  pump();
  EXPECT_EQ(t.exceptions_passed.size(), 3u);
  EXPECT_EQ(log, (std::vector<std::string>{"trapped 1 0", "stopped 1", "process_stopped '' 0"}));
}

// The system starts with four signals. An id that none of them has makes it create a fifth, and
// the exception is then reported under its own number, 305419896, which is 0x12345678.
TEST_F(ModelExceptions, UnknownExceptionGetsANewSignal) {
  program(Code(0x1000).raise(0x12345678).trap());
  t.go();
  pump();
  EXPECT_EQ(log.front(), "signaled 1 305419896 0 1");
  EXPECT_EQ(world.os->signal_manager().number_of_signals(), 5);
}

TEST_F(ModelRun, AThreadEndingAloneLetsTheProcessRun) {
  program(Code(0x1000).exit());
  program(Code(0x2000).nop().nop().trap());
  Sim_Thread& t2 = p.add_sim_thread(2, 0x2000);
  // The second thread has no recorder attached, so its trap adds no trapped entry to the log. The
  // ended thread is still told of the stop.
  observe();
  t.go();
  pump();
  // The other thread ran on to its trap, which stopped the process.
  EXPECT_EQ(log, (std::vector<std::string>{"stopped 1", "process_stopped '' 0"}));
  EXPECT_EQ(t2.current_address(), 0x2002u);
  EXPECT_FALSE(t.alive);
}

TEST_F(ModelRun, AThreadEndingWhileTheOthersAreFrozenStops) {
  program(Code(0x1000).exit());
  Sim_Thread& t2 = p.add_sim_thread(2, 0x2000);
  t2.add_event_handler(static_cast<DSL_Thread_Event_Handler&>(recorder));
  observe();
  // With the other thread frozen, nothing is left that could run once the first one ends. The
  // process has to stop with a message instead of waiting for an event that cannot come.
  t2.freeze();
  t.go();
  pump();
  EXPECT_EQ(log, (std::vector<std::string>{"process_stopped 'MSG116' 0"}));
}

TEST_F(ModelRun, LoadTrapsStopAtTheirModule) {
  program(Code(0x1000).load(1).load(2).trap());
  // The trap names MYLIB.DLL while the module reports a path, lower case and no extension; it must
  // match all the same. Module 1 loads first and must not trigger it.
  p.module_names[2] = "C:\\APP\\mylib";
  DSL_Trap* trap = p.add_load_trap(IString("MYLIB.DLL"), 0, 1, 0, 1, nullptr, nullptr);
  trap->add_event_handler(recorder);
  observe();
  t.go();
  pump();
  EXPECT_EQ(log, (std::vector<std::string>{"module_added C:\\APP\\MOD1", "module_added C:\\APP\\mylib",
                                           "trap_triggered", "trapped 1 1", "stopped 1", "process_stopped '' 0"}));
  EXPECT_EQ(space.loaded_modules().num_items(), 2);
}

TEST_F(ModelRun, ModuleLoadsPlantNewTrapsAndGoOn) {
  program(Code(0x1000).load(1).nop().trap());
  observe();
  t.go();
  pump();
  EXPECT_EQ(log, (std::vector<std::string>{"module_added C:\\APP\\MOD1", "trapped 1 0", "stopped 1",
                                           "process_stopped '' 0"}));
  // A load while the process is stopped is an initial load: it stays stopped.
  Sim_Event load;
  load.kind = Sim_Event::Module_Load;
  load.value = 3;
  log.clear();
  // Delivered directly, without the dispatcher, while the process is waiting. deliver then hands
  // the load to the current command instead of raising it as a signal on the thread.
  p.deliver(t, load);
  EXPECT_EQ(log, (std::vector<std::string>{"module_added C:\\APP\\MOD3"}));
  EXPECT_TRUE(p.is_cmd_waiting());
}

TEST_F(ModelRun, ModuleLoadedDuringAHeapCheckIsKept) {
  program(Code(0x1000).nop().nop());
  observe();
  // The state is set by hand, with no check information behind it. A load that arrives now must
  // still reach observers and the module list, whatever becomes of the check.
  p.set_cmd_heap_check();
  int before = space.loaded_modules().num_items();
  Sim_Event load;
  load.kind = Sim_Event::Module_Load;
  load.value = 3;
  p.deliver(t, load);
  ASSERT_FALSE(log.empty());
  EXPECT_EQ(log[0], "module_added C:\\APP\\MOD3");
  EXPECT_EQ(space.loaded_modules().num_items(), before + 1);
}

// The events are delivered by hand because a normal run would not bring them to these states. A
// state that gets one must fail with 999 and not silently take it as a stop.
TEST_F(ModelRun, EventsAStateDoesNotExpectAre999) {
  Sim_Event trap;
  trap.kind = Sim_Event::Trap;
  EXPECT_EQ(status_of([&] { p.deliver(t, trap); }), 999);  // CmdT_Waiting
  Sim_Event step;
  step.kind = Sim_Event::Single_Step;
  p.set_cmd_go();
  EXPECT_EQ(status_of([&] { p.deliver(t, step); }), 999);
  p.set_cmd_zub();
  EXPECT_EQ(status_of([&] { p.deliver(t, step); }), 999);
  p.set_cmd_waiting();
  EXPECT_EQ(status_of([&] { t.owner().get_cmd()->continue_cmd(t); }), 999);
}

TEST_F(ModelRun, StatesThatOnlyStop) {
  program(Code(0x1000).nop().nop());
  observe();
  Sim_Event trap;
  trap.kind = Sim_Event::Trap;
  Process& process = p;
  const std::function<void()> selects[] = {[&] { process.set_cmd_zub(); }, [&] { process.set_cmd_step_signal(); }};
  for (const auto& select : selects) {
    select();
    // Each delivery ends in the waiting state, so the same process serves for the next round once
    // the log is empty.
    log.clear();
    p.deliver(t, trap);
    EXPECT_EQ(log, (std::vector<std::string>{"stopped 1", "process_stopped '' 0"}));
    EXPECT_TRUE(p.is_cmd_waiting());
  }
}

TEST_F(ModelRun, ThreadObserverMayRemoveItselfWhileStopped) {
  program(Code(0x1000).nop().nop());
  Recorder a(log, "a"), b(log, "b");
  t.add_event_handler(static_cast<DSL_Thread_Event_Handler&>(a));
  t.add_event_handler(static_cast<DSL_Thread_Event_Handler&>(b));
  // Handler a removes itself in the middle of the notification. b must still hear of that same
  // stop, so the walk over the handlers has to cope with a list that shrinks under it.
  a.then = [&] { t.remove_event_handler(static_cast<DSL_Thread_Event_Handler&>(a)); };
  t.machine_step();
  pump();
  t.machine_step();
  pump();
  EXPECT_EQ(log, (std::vector<std::string>{"a:stopped 1", "b:stopped 1", "b:stopped 1"}));
}

TEST_F(ModelRun, RegistersAndStackQueries) {
  HSL_Processor& proc = world.processor.processor();
  t.add_event_handler(static_cast<DSL_Register_Event_Handler&>(recorder));
  Bit_Pattern value;
  HSL_Register::Value_Attribute attribute;
  EXPECT_EQ(t.read(value, *proc.find_register(1), attribute), 0);
  EXPECT_EQ(static_cast<unsigned>(value), 0x1000u);
  EXPECT_EQ(t.write(Bit_Pattern(7u), *proc.find_register(0)), 0);
  // Register 2 is the stack pointer, which the simulation derives from the call depth and refuses
  // to write. A failed write must not produce a register_written note.
  EXPECT_EQ(t.write(Bit_Pattern(7u), *proc.find_register(2)), 5);  // refused: observers not told
  EXPECT_EQ(log, (std::vector<std::string>{"register_written 1 Counter"}));
  // One return address gives two frames. The inner one covers 0x80 bytes, and the outer one the
  // 0x100 bytes that end just below STACK_TOP, which is why STACK_TOP itself no longer counts as
  // on the stack.
  t.returns = {0x1005};
  EXPECT_EQ(t.num_stack_frames(), 2);
  DSL_Stack_Frame f0;
  ASSERT_EQ(t.stack_frame(f0, 0), 0);
  unsigned low = static_cast<unsigned>(f0.frame_location()->address());
  EXPECT_EQ(t.is_on_stack(at(low)), 1);
  EXPECT_EQ(t.is_on_stack(at(low + f0.size() - 1)), 1);
  EXPECT_EQ(p.is_on_stack(at(STACK_TOP)), 0);  // the end of the outermost frame
  EXPECT_EQ(t.is_on_stack(at(0x10)), 0);
}

TEST_F(ModelRun, FreezingAndInternalFreezes) {
  EXPECT_EQ(t.all_other_threads_frozen(), 0);  // a single thread
  Sim_Thread& t2 = p.add_sim_thread(2, 0);
  Sim_Thread& t3 = p.add_sim_thread(3, 0);
  t3.freeze();
  // Just the threads this call freezes are remembered. A thread the user froze earlier stays off
  // that list, so thawing the list later leaves it frozen.
  t.internally_freeze_threads();
  EXPECT_EQ(t2.control_state(), DSL_Thread::Control_Frozen);
  EXPECT_EQ(t.internally_frozen().num_items(), 1);  // t3 was frozen already
  EXPECT_EQ(t.all_other_threads_frozen(), 1);
  t.thaw_internally_frozen_threads();
  EXPECT_EQ(t2.control_state(), DSL_Thread::Control_Thawed);
  EXPECT_EQ(t3.control_state(), DSL_Thread::Control_Frozen);
}

// A heap check whose call code is five NOPs and the trap byte, and whose
// result says the heap is sound.
struct Sound_Heap : Heap_Check_Info {
  using Heap_Check_Info::Heap_Check_Info;
  int read_ret_value(Byte_String& result) const override {
    result = Byte_String("ok", 2);
    return 1;
  }
  // Both the code and its length matter: the six bytes take the place of debuggee bytes for the
  // check, and the trap at their end hands control back to the debugger.
  Byte_String* code(DSL_Absolute_Location&, int) const override {
    return keep_code(Byte_String("\x90\x90\x90\x90\x90\xCC", 6));
  }
};

TEST_F(ModelRun, HeapCheckRunsEveryModuleAndRestoresTheCode) {
  program(Code(0x1000).nop());
  p.memory().put(0x1200, {1, 2, 3, 4, 5, 6, 7, 8});
  p.memory().put(0x1300, {1, 2, 3, 4, 5, 6, 7, 8});
  p.add_event_handler(static_cast<DSL_Heap_Check_Event_Handler&>(recorder));
  // The call code goes into the six bytes ahead of each function: 0x1206 - 6 = 0x1200, and 0x1306
  // - 6 = 0x1300. The numbered bytes put there beforehand show whether the old contents come back.
  List<DSL_Absolute_Location*> functions(2);
  functions.append(at(0x1206).clone());
  functions.append(at(0x1306).clone());
  p.set_heap_check_info(std::make_unique<Sound_Heap>(p, t, functions, &Process::set_cmd_heap_check));
  t.heap_check();
  EXPECT_TRUE(p.is_cmd_heap_check());
  EXPECT_EQ(t.ip, 0x1200u);
  pump();
  // Two modules are checked but one result is reported, after the last of them. By then the
  // instruction pointer and the overwritten bytes are as they were before the check.
  EXPECT_EQ(log, (std::vector<std::string>{"heap_ok"}));
  EXPECT_EQ(t.ip, 0x1000u);
  EXPECT_EQ(byte(0x1200), 1);
  EXPECT_EQ(byte(0x1305), 6);
  EXPECT_EQ(p.heap_check_info(), nullptr);
  EXPECT_TRUE(p.is_cmd_waiting());
}

// The state is entered without check information, so the trap that would end the call code has no
// result to read. That is reported as a check not run, and the process goes back to waiting.
TEST_F(ModelRun, HeapCheckWithoutAResultIsNotRun) {
  p.add_event_handler(static_cast<DSL_Heap_Check_Event_Handler&>(recorder));
  p.set_cmd_heap_check();
  Sim_Event trap;
  trap.kind = Sim_Event::Trap;
  p.deliver(t, trap);
  EXPECT_EQ(log, (std::vector<std::string>{"heap_not_run MSG121"}));
  EXPECT_TRUE(p.is_cmd_waiting());
}

TEST_F(ModelRun, EveryCommandStateHasItsName) {
  Process& process = p;
  const std::pair<std::function<void()>, const char*> states[] = {
      {[&] { process.set_cmd_fallthru(); }, "CmdT_Fallthru"},
      {[&] { process.set_cmd_fallthru_exit(); }, "CmdT_Fallthru_Exit"},
      {[&] { process.set_cmd_fallthru_hop(); }, "CmdT_Fallthru_Hop"},
      {[&] { process.set_cmd_go(); }, "CmdT_Go"},
      {[&] { process.set_cmd_heap_check(); }, "CmdT_Heap_Check"},
      {[&] { process.set_cmd_hop(); }, "CmdT_Hop"},
      {[&] { process.set_cmd_machstep(); }, "CmdT_Machine_Step"},
      {[&] { process.set_cmd_machstep_over(); }, "CmdT_Machine_Step_Over"},
      {[&] { process.set_cmd_machstep_over_hop(); }, "CmdT_Machine_Step_Over_Hop"},
      {[&] { process.set_cmd_zub(); }, "CmdT_ZUB"},
      {[&] { process.set_cmd_step_signal(); }, "CmdT_Step_Signal"},
      {[&] { process.set_cmd_stepthru(); }, "CmdT_Stepthru"},
      {[&] { process.set_cmd_stepthru_hop(); }, "CmdT_Stepthru_Hop"},
      {[&] { process.set_cmd_stepthru_machstep(); }, "CmdT_Stepthru_Machstep"},
      {[&] { process.set_cmd_stepthru_machstep_hop(); }, "CmdT_Stepthru_Machstep_Hop"},
      {[&] { process.set_cmd_stepthru_e_machstep(); }, "CmdT_Stepthru_E_Machstep"},
      {[&] { process.set_cmd_stepthru_resume(); }, "CmdT_Stepthru_Resume"},
      {[&] { process.set_cmd_stepthru_resume_hop(); }, "CmdT_Stepthru_Resume_Hop"},
      {[&] { process.set_cmd_stepthru_skip(); }, "CmdT_Stepthru_Skip"},
      {[&] { process.set_cmd_step_return(); }, "CmdT_Step_Return"},
      {[&] { process.set_cmd_step_return_hop(); }, "CmdT_Step_Return_Hop"},
      {[&] { process.set_cmd_waiting(); }, "CmdT_Waiting"},
  };
  int hops = 0;
  for (auto& [select, name] : states) {
    select();
    EXPECT_STREQ(p.get_cmd()->type(), name);
    hops += p.is_cmd_a_hop_cmd();
  }
  // The count is not that of the names with Hop in them, of which the table has seven.
  // is_cmd_a_hop_cmd holds for five states, so a new state has to be weighed here on its own.
  EXPECT_EQ(hops, 5);
}

}  // namespace
