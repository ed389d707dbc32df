// Stepping through source-line ranges with each exit criterion.
#include "fixture.hpp"

using namespace sim;

namespace {

// These are plain ints, so tests can combine them with | and step() can cast the result back to
// Exit_Criterion.
constexpr int Call = DSL_Thread::Exit_On_Call, Branch = DSL_Thread::Exit_On_Branch,
              Fallthru = DSL_Thread::Exit_On_Fallthru, NeverIn = DSL_Thread::Exit_Never_In_Ranges,
              CallInTarget = DSL_Thread::Exit_Call_In_Target, BranchInTarget = DSL_Thread::Exit_Branch_In_Target;

// Line 1 is 0x1000-0x100F: NOP NOP CALL f NOP x 9; line 2 starts at 0x1010.
// f (0x1100): NOP NOP RET.
struct ModelStepthru : Model {
  static constexpr unsigned F = 0x1100, LINE2 = 0x1010;
  std::vector<Absolute_Range*> owned;
  void SetUp() override {
    Code line(0x1000);
    line.nop().nop().call(F);
    while (line.here() < LINE2) line.nop();
    line.jmp(0x1020);
    p.memory().put(0x1000, line.bytes);
    p.memory().put(0x1020, Code(0x1020).jmp(0x1007).bytes);
    p.memory().put(F, Code(F).nop().nop().ret().bytes);
    observe();
  }
  void TearDown() override {
    for (Absolute_Range* r : owned) delete r;
  }
  // Each pair is a start address and a length in bytes, so {0x1000, 0x10} covers 0x1000-0x100F.
  // The list holds bare pointers; the objects stay in owned until TearDown because a step still
  // needs its ranges after step_thru() has returned.
  List<DSL_Absolute_Range*> ranges(std::initializer_list<std::pair<unsigned, unsigned>> list) {
    List<DSL_Absolute_Range*> out(1);
    for (auto& [b, n] : list) {
      owned.push_back(new Absolute_Range(at(b), Unsigned_Bits(n)));
      out.append(owned.back());
    }
    return out;
  }
  // Starts the step, then pumps the dispatcher so that the thread runs on to its stop. The answer
  // is what step_thru() gave at the start, 0 for an accepted request; where the step ended has to
  // be read from t and log.
  int step(std::initializer_list<std::pair<unsigned, unsigned>> line, int criterion,
           std::initializer_list<std::pair<unsigned, unsigned>> targets = {}) {
    int answer = t.step_thru(ranges(line), DSL_Thread::Exit_Criterion(criterion), ranges(targets));
    world.dispatcher.pump();
    return answer;
  }
  // The log of a step that ended by its own criterion. A stop at a trap puts a "trapped" entry
  // first, so comparing with stop1 also checks that no trap was reported.
  const std::vector<std::string> stop1{"stopped 1", "process_stopped '' 0"};
};

TEST_F(ModelStepthru, ACallIsSteppedIntoRunAndTheNextPassFollows) {
  EXPECT_EQ(step({{0x1000, 0x10}}, Fallthru), 0);
  EXPECT_EQ(t.current_address(), LINE2);
  EXPECT_EQ(t.returns.size(), 0u);
  EXPECT_EQ(log, stop1);
  EXPECT_EQ(t.single_steps, 2);  // the call and the last instruction
  for (unsigned a = 0x1000; a < LINE2; ++a) EXPECT_NE(byte(a), TRAP);
}

TEST_F(ModelStepthru, ACallEndsTheStepWhenItsCriterionAllows) {
  EXPECT_EQ(step({{0x1000, 0x10}}, Call), 0);
  EXPECT_EQ(t.current_address(), F);
  EXPECT_EQ(t.returns.size(), 1u);
  EXPECT_EQ(log, stop1);
}

TEST_F(ModelStepthru, TargetRangesDecideWhereACallMayEnd) {
  step({{0x1000, 0x10}}, Call | CallInTarget | Fallthru, {{F, 3}});
  EXPECT_EQ(t.current_address(), F);
  log.clear();
  t.set_location(at(0x1000));
  // The first step ended inside f with the return address still on the stack; the second has to
  // start without it.
  t.returns.clear();
  log.clear();
  step({{0x1000, 0x10}}, Call | CallInTarget | Fallthru, {{0x1800, 4}});
  EXPECT_EQ(t.current_address(), LINE2);
  EXPECT_EQ(log, stop1);
}

TEST_F(ModelStepthru, ABranchOutOfTheRangeEndsTheStepWithItsCriterion) {
  p.memory().put(0x1000, Code(0x1000).nop().jmp(0x1200).bytes);
  // The trap at 0x1201 is a backstop: a step that missed the branch would end there, with a
  // "trapped" entry in the log.
  p.memory().put(0x1200, Code(0x1200).nop().trap().bytes);
  step({{0x1000, 6}}, Branch);
  EXPECT_EQ(t.current_address(), 0x1200u);
  EXPECT_EQ(log, stop1);
}

// The JMP at 0x1001 goes to 0x1008, still inside 0x1000-0x100F. Branch alone ends the step there.
// With NeverIn the step goes on until the thread falls out at 0x1010, and Fallthru makes that an
// end.
TEST_F(ModelStepthru, InsideTheRangesABranchEndsTheStepOnlyWithoutBitEight) {
  Code line(0x1000);
  line.nop().jmp(0x1008);
  while (line.here() < LINE2) line.nop();
  p.memory().put(0x1000, line.bytes);
  step({{0x1000, 0x10}}, Branch);
  EXPECT_EQ(t.current_address(), 0x1008u);
  t.set_location(at(0x1000));
  log.clear();
  step({{0x1000, 0x10}}, Branch | NeverIn | Fallthru);
  EXPECT_EQ(t.current_address(), LINE2);
  EXPECT_EQ(log, stop1);
}

TEST_F(ModelStepthru, TargetRangesDecideWhereABranchMayEnd) {
  p.memory().put(0x1000, Code(0x1000).nop().jmp(0x1200).bytes);
  p.memory().put(0x1200, Code(0x1200).nop().trap().bytes);
  step({{0x1000, 6}}, Branch | BranchInTarget, {{0x1200, 1}});
  EXPECT_EQ(t.current_address(), 0x1200u);
  EXPECT_EQ(log, stop1);
  t.set_location(at(0x1000));
  log.clear();
  step({{0x1000, 6}}, Branch | BranchInTarget, {{0x1800, 4}});
  // Not a target: the thread runs on until the program's own trap.
  EXPECT_EQ(t.current_address(), 0x1201u);
  EXPECT_EQ(log, (std::vector<std::string>{"trapped 1 0", "stopped 1", "process_stopped '' 0"}));
}

TEST_F(ModelStepthru, ACurrentCallIsSteppedAtOnceFromARangeOfOne) {
  t.set_location(at(0x1002));
  log.clear();
  step({{0x1002, 1}}, Call);
  EXPECT_EQ(t.start_depth(), 1);  // taken before the call was stepped
  EXPECT_EQ(t.current_address(), F);
  EXPECT_EQ(log, stop1);
}

TEST_F(ModelStepthru, AUserTrapOnTheFirstInstructionIsHoppedOver) {
  // The four numbers are trigger limit, first pass, last pass and interval; 0, 1, 0, 1 triggers on
  // each pass without limit. The recorder would log a trigger, so stop1 below shows that the trap
  // at the start address stayed silent.
  DSL_Trap* trap = space.add_trap(at(0x1000), 0, 1, 0, 1, nullptr, nullptr);
  trap->add_event_handler(recorder);
  step({{0x1000, 0x10}}, Fallthru);
  EXPECT_EQ(t.current_address(), LINE2);
  EXPECT_EQ(log, stop1);
  // A line without transfers, starting on a user trap.
  t.set_location(at(0x1008));
  space.add_trap(at(0x1008), 0, 1, 0, 1, nullptr, nullptr);
  log.clear();
  step({{0x1008, 8}}, Fallthru);
  EXPECT_EQ(t.current_address(), LINE2);
  EXPECT_EQ(log, stop1);
}

// 0x1101 is the second NOP of f. A user trap that triggers ends the step even while the call is
// being run through. The last number of its "trapped" entry is 1, against 0 for the program's own
// trap instruction.
TEST_F(ModelStepthru, AUserTrapInsideTheCallStopsTheStep) {
  space.add_trap(at(F + 1), 0, 1, 0, 1, nullptr, nullptr);
  step({{0x1000, 0x10}}, Fallthru);
  EXPECT_EQ(t.current_address(), F + 1);
  EXPECT_EQ(log, (std::vector<std::string>{"trapped 1 1", "stopped 1", "process_stopped '' 0"}));
}

struct Never : CUL_Condition {
  int is_true(DSL_Thread*) const override { return 0; }
};

TEST_F(ModelStepthru, TrapsThatDoNotTriggerAreSteppedOver) {
  Never never;
  space.add_trap(at(0x1001), 0, 1, 0, 1, &never, nullptr);  // in the straight-line part
  space.add_trap(at(F), 0, 1, 0, 1, &never, nullptr);       // where the call lands
  step({{0x1000, 0x10}}, Fallthru);
  EXPECT_EQ(t.current_address(), LINE2);
  EXPECT_EQ(log, stop1);
  EXPECT_EQ(byte(0x1001), NOP);
  EXPECT_EQ(byte(F), NOP);
}

TEST_F(ModelStepthru, FallingOutWithoutBitFourRunsOn) {
  p.memory().put(0x1000, Code(0x1000).nop().nop().nop().nop().trap().bytes);
  step({{0x1000, 2}}, 0);
  // No stop for the step; the program's own trap stops the thread later.
  EXPECT_EQ(t.current_address(), 0x1004u);
  EXPECT_EQ(log, (std::vector<std::string>{"trapped 1 0", "stopped 1", "process_stopped '' 0"}));
}

TEST_F(ModelStepthru, AnotherThreadMeetingTheStepTrapsIsResumed) {
  // Thread 2 starts at the JMP to 0x1007, the return address of the call, so it can run into a
  // trap planted for thread 1.
  Sim_Thread& t2 = p.add_sim_thread(2, 0x1020);
  t2.add_event_handler(static_cast<DSL_Thread_Event_Handler&>(recorder));
  step({{0x1000, 0x10}}, Fallthru);
  EXPECT_EQ(t.current_address(), LINE2);
  EXPECT_EQ(log, (std::vector<std::string>{"stopped 1", "stopped 2", "process_stopped '' 0"}));
  EXPECT_EQ(t2.control_state(), DSL_Thread::Control_Thawed);  // thawed again at the stop
  EXPECT_TRUE(t.internally_frozen().is_empty());
}

TEST_F(ModelStepthru, RecursionEndsInTheActivationWhereTheStepBegan) {
  // f: LOOP L; RET; L: CALL f; R: RET
  constexpr unsigned G = 0x1300, L = 0x1306, R = 0x130B;
  // CALL and LOOP take 5 bytes and RET one, hence L = G + 6 and R = L + 5. LOOP leads back to L,
  // which calls G again, so inner activations reach R first and the one where the step began
  // reaches it last. Only that last arrival has a single return address left.
  p.memory().put(0x1200, Code(0x1200).set(3).call(G).trap().bytes);
  p.memory().put(G, Code(G).loop(L).ret().bytes);
  p.memory().put(L, Code(L).call(G).ret().bytes);
  t.set_location(at(0x1200));
  DSL_Trap* trap = space.add_trap(at(L), 0, 1, 0, 1, nullptr, nullptr);
  t.go();
  world.dispatcher.pump();
  ASSERT_EQ(t.current_address(), L);
  ASSERT_EQ(t.returns.size(), 1u);
  // The recursion comes through L again, and a user trap left there would stop the step.
  space.remove_trap(*trap);
  log.clear();
  step({{L, 5}}, Fallthru);
  EXPECT_EQ(t.current_address(), R);
  EXPECT_EQ(t.returns.size(), 1u);
  EXPECT_EQ(t.counter, 0u);
  EXPECT_EQ(log, stop1);
}

TEST_F(ModelStepthru, RefusedOrImpossibleRequests) {
  // The thread is at 0x1000, outside 0x1800-0x1803, so the request throws 999 and queues no event.
  EXPECT_EQ(status_of([&] { t.step_thru(ranges({{0x1800, 4}}), DSL_Thread::Exit_Criterion(Fallthru), ranges({})); }), 999);
  EXPECT_EQ(world.dispatcher.pending(), 0u);
  p.set_cmd_go();
  EXPECT_EQ(t.step_thru(ranges({{0x1000, 0x10}}), DSL_Thread::Exit_Criterion(Fallthru), ranges({})), 1);
}

TEST_F(ModelStepthru, TheFallthroughHopRunsToItsTarget) {
  step({{0x1000, 0x10}}, Fallthru);  // sets the ranges and the controlling thread
  t.set_location(at(0x1007));
  log.clear();
  // 0x1007-0x100E holds eight NOPs, so one trap on the last instruction of the line takes the
  // place of eight single steps.
  t.set_target(0x100F);
  p.set_cmd_fallthru_hop();
  Sim_Event step_event;
  step_event.kind = Sim_Event::Single_Step;
  p.deliver(t, step_event);
  EXPECT_TRUE(tm.trap_installed_at(0x100F));
  world.dispatcher.pump();
  EXPECT_EQ(t.current_address(), LINE2);
  EXPECT_EQ(log, stop1);
}

TEST_F(ModelStepthru, ATrapDuringTheSkipStepIsReported) {
  p.memory().put(0x1040, {TRAP});
  t.set_location(at(0x1040));
  log.clear();
  p.set_cmd_stepthru_skip();
  Sim_Event trap;
  trap.kind = Sim_Event::Trap;
  // The TRAP byte at 0x1040 is the program's own, so the stop has to be reported although a step
  // was under way.
  p.deliver(t, trap);
  EXPECT_EQ(log, (std::vector<std::string>{"trapped 1 0", "stopped 1", "process_stopped '' 0"}));
}

TEST_F(ModelStepthru, TheUnselectedExitStateEndsOrPasses) {
  Sim_Event step_event;
  step_event.kind = Sim_Event::Single_Step;
  step({{0x1000, 0x10}}, Call);  // ends in f with the exit criteria met
  ASSERT_EQ(t.current_address(), F);
  log.clear();
  p.set_cmd_stepthru_e_machstep();
  p.deliver(t, step_event);
  EXPECT_EQ(log, stop1);
  // Not met: a next pass starts from the current location.
  t.set_location(at(0x1000));
  t.returns.clear();
  step({{0x1000, 0x10}}, Fallthru);
  // 0x1008 lies inside the range of the step just done, whose ranges and criterion still apply, so
  // the event leads to another pass and not to a stop.
  t.set_location(at(0x1008));
  log.clear();
  p.set_cmd_stepthru_e_machstep();
  p.deliver(t, step_event);
  world.dispatcher.pump();
  EXPECT_EQ(t.current_address(), LINE2);
  EXPECT_EQ(log, stop1);
}

}  // namespace
