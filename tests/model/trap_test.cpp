// Traps, pass counts, load traps and the trap manager.

#include "fixture.hpp"

using namespace sim;

namespace {

struct ModelTraps : Model {
  void SetUp() override { p.memory().put(0x1000, Code(0x1000).nop().nop().nop().special().nop().call(0x1100).nop().bytes); }
  // Evaluates the traps as a stop of t at address a would.
  List<DSL_Trap*> stop_at(unsigned a) {
    t.ip = a;
    t.update_current_address();
    return t.triggered_traps();
  }
};

TEST_F(ModelTraps, TrapsAtOneAddressShareOnePlantedInstruction) {
  DSL_Trap* a = space.add_trap(at(0x1001), 0, 1, 0, 1, nullptr, nullptr);
  DSL_Trap* b = space.add_trap(at(0x1001), 0, 1, 0, 1, nullptr, nullptr);
  ASSERT_TRUE(a && b);
  EXPECT_EQ(byte(0x1001), NOP);  // nothing is written when a trap is added
  int writes = p.sim_space().writes;
  tm.install_user_traps();
  EXPECT_EQ(p.sim_space().writes, writes + 1);
  EXPECT_EQ(byte(0x1001), TRAP);
  space.remove_trap(*a);
  EXPECT_EQ(byte(0x1001), TRAP);
  EXPECT_TRUE(tm.trap_at(0x1001));
  space.remove_trap(*b);
  EXPECT_EQ(byte(0x1001), NOP);
  EXPECT_FALSE(tm.trap_at(0x1001));
  EXPECT_EQ(space.traps().num_items(), 0);
}

TEST_F(ModelTraps, TrapsAreInMemoryOnlyWhileInstalled) {
  space.add_trap(at(0x1001), 0, 1, 0, 1, nullptr, nullptr);
  tm.install_user_traps();
  EXPECT_EQ(byte(0x1001), TRAP);
  tm.uninstall_traps();
  EXPECT_EQ(byte(0x1001), NOP);
  EXPECT_EQ(tm.installed_flag(), 0);
}

TEST_F(ModelTraps, TemporaryTrapLeavesTheMachineTrapAtTheStop) {
  DSL_Trap* user = space.add_trap(at(0x1002), 0, 1, 0, 1, nullptr, nullptr);
  tm.install_step_trap(0x1002);
  tm.install_user_traps();
  List<DSL_Trap*> hit = stop_at(0x1002);
  EXPECT_EQ(hit.num_items(), 2);
  EXPECT_EQ(tm.triggered_user_traps().num_items(), 1);
  EXPECT_EQ(tm.triggered_temp_traps().num_items(), 1);
  tm.uninstall_traps();
  tm.install_user_traps();
  hit = stop_at(0x1002);
  ASSERT_EQ(hit.num_items(), 1);
  EXPECT_TRUE(*hit[0] == *user);
  EXPECT_EQ(status_of([&] { tm.triggered_temp_traps().num_items() ? (void)0 : (void)user->location(); }), 0);
}

TEST_F(ModelTraps, RemovingAUserTrapWhilePlantedKeepsTemporaryTraps) {
  DSL_Trap* a = space.add_trap(at(0x1001), 0, 1, 0, 1, nullptr, nullptr);
  space.add_trap(at(0x1002), 0, 1, 0, 1, nullptr, nullptr);
  tm.install_step_trap(0x1004);
  tm.install_user_traps();
  space.remove_trap(*a);
  EXPECT_EQ(byte(0x1001), NOP);
  EXPECT_EQ(byte(0x1002), TRAP);
  EXPECT_EQ(byte(0x1004), TRAP);
  EXPECT_EQ(tm.reinstall_pending(), 0);
  EXPECT_EQ(stop_at(0x1004).num_items(), 1);
}

// Planted traps are taken out in the order they were planted and put back in
// the order of the user-trap list, temporary traps (kept by a removal while
// planted) before the user traps.
TEST_F(ModelTraps, TrapsAreTakenOutAndPutBackInPlantingOrder) {
  using Log = std::vector<std::pair<unsigned, unsigned char>>;
  DSL_Trap* a = space.add_trap(at(0x1002), 0, 1, 0, 1, nullptr, nullptr);
  space.add_trap(at(0x1001), 0, 1, 0, 1, nullptr, nullptr);
  space.add_trap(at(0x1000), 0, 1, 0, 1, nullptr, nullptr);
  Log& log = p.sim_space().write_log;
  tm.install_step_trap(0x1004);
  tm.install_user_traps();
  EXPECT_EQ(log, (Log{{0x1004, TRAP}, {0x1002, TRAP}, {0x1001, TRAP}, {0x1000, TRAP}}));
  log.clear();
  space.remove_trap(*a);
  EXPECT_EQ(log, (Log{{0x1004, NOP}, {0x1002, NOP}, {0x1001, NOP}, {0x1000, NOP},
                      {0x1004, TRAP}, {0x1001, TRAP}, {0x1000, TRAP}}));
  log.clear();
  tm.uninstall_traps();
  EXPECT_EQ(log, (Log{{0x1004, NOP}, {0x1001, NOP}, {0x1000, NOP}}));
  log.clear();
  tm.install_user_traps();
  EXPECT_EQ(log, (Log{{0x1001, TRAP}, {0x1000, TRAP}}));
  EXPECT_EQ(stop_at(0x1004).num_items(), 0);
  EXPECT_FALSE(tm.trap_installed_at(0x1004));
}

// A temporary trap planted before a user trap is added at its address: the
// installed list then holds two machine traps there, and a stop answers the
// first, as does the original instruction.
TEST_F(ModelTraps, AStopAnswersTheFirstInstalledMachineTrapAtItsAddress) {
  space.add_trap(at(0x1000), 0, 1, 0, 1, nullptr, nullptr);
  tm.install_step_trap(0x1001);
  space.add_trap(at(0x1001), 0, 1, 0, 1, nullptr, nullptr);
  tm.install_user_traps();
  EXPECT_EQ(tm.trap_location_original_instr(0x1001), NOP);
  EXPECT_EQ(stop_at(0x1001).num_items(), 1);
  EXPECT_EQ(tm.triggered_temp_traps().num_items(), 1);
  EXPECT_EQ(tm.triggered_user_traps().num_items(), 0);
  EXPECT_TRUE(tm.trap_installed_at(0x1000));
  EXPECT_FALSE(tm.trap_installed_at(0x1002));
}

// A user trap added where another machine trap is planted keeps the program's
// instruction, not the trap instruction memory holds there.
TEST_F(ModelTraps, AUserTrapOverAPlantedTrapKeepsTheProgramsInstruction) {
  struct Case {
    const char* name;
    std::function<DSL_Trap*()> plant;  // the other trap, planted at 0x1002
    bool permanent;
  };
  const Case cases[] = {
      {"permanent", [&] { return tm.install_perma_trap(at(0x1002)); }, true},
      {"temporary", [&] { return tm.install_step_trap(0x1002), nullptr; }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DSL_Trap* other = c.plant();
    ASSERT_EQ(byte(0x1002), TRAP);
    DSL_Trap* user = space.add_trap(at(0x1002), 0, 1, 0, 1, nullptr, nullptr);
    ASSERT_NE(user, nullptr);
    EXPECT_EQ(tm.trap_location_original_instr(0x1002), NOP);
    tm.install_user_traps();
    if (c.permanent) tm.uninstall_perma_trap(*other);
    tm.uninstall_traps();  // takes a temporary trap out first, then the user one
    space.remove_trap(*user);
    EXPECT_EQ(byte(0x1002), NOP);
  }
}

// Where two machine traps share an address, taking one out leaves the trap
// instruction in memory as long as the other stays planted; the program's
// instruction comes back when the last one goes.
TEST_F(ModelTraps, TakingOutOneOfTwoMachineTrapsAtAnAddressKeepsTheOther) {
  DSL_Trap* perma = nullptr;
  DSL_Trap* user = nullptr;
  auto perma_and_user = [&] {
    perma = tm.install_perma_trap(at(0x1002));
    user = space.add_trap(at(0x1002), 0, 1, 0, 1, nullptr, nullptr);
    tm.install_user_traps();
  };
  // A step trap planted before the user trap is added: two installed
  // machine traps at the address.
  auto step_then_user = [&](bool flag) {
    tm.install_step_trap(0x1002);
    user = space.add_trap(at(0x1002), 0, 1, 0, 1, nullptr, nullptr);
    flag ? tm.install_user_traps() : (void)tm.install_new_traps();
  };
  struct Case {
    const char* name;
    std::function<void()> plant, take_one, take_rest;
    int triggering;  // traps a stop at the address triggers after take_one; -1: none planted to ask
  };
  const Case cases[] = {
      {"user trap out at a stop, permanent one stays", perma_and_user, [&] { tm.uninstall_traps(); },
       [&] { tm.uninstall_perma_trap(*perma); }, -1},
      {"user trap removed while planted, permanent one stays", perma_and_user, [&] { space.remove_trap(*user); },
       [&] { tm.uninstall_perma_trap(*perma); }, -1},
      {"permanent trap removed, user trap stays", perma_and_user, [&] { tm.uninstall_perma_trap(*perma); },
       [&] { tm.uninstall_traps(); }, 1},
      {"triggered step trap out, user trap stays", [&] { step_then_user(true), stop_at(0x1002); },
       [&] { tm.uninstall_traps(Trap::Step, 0x1002); }, [&] { tm.uninstall_traps(); }, 1},
      {"user trap removed, step trap stays", [&] { step_then_user(false); }, [&] { space.remove_trap(*user); },
       [&] { tm.uninstall_traps(); }, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.plant();
    ASSERT_EQ(byte(0x1002), TRAP);
    c.take_one();
    EXPECT_EQ(byte(0x1002), TRAP);
    if (c.triggering >= 0) {
      EXPECT_EQ(stop_at(0x1002).num_items(), c.triggering);
    }
    c.take_rest();
    EXPECT_EQ(byte(0x1002), NOP);
    for (int i = space.traps().num_items() - 1; i >= 0; --i) space.remove_trap(*space.traps()[i]);
    EXPECT_EQ(byte(0x1002), NOP);
  }
}

TEST_F(ModelTraps, RefusedRemovalLeavesPlantedTrapsAlone) {
  space.add_trap(at(0x1001), 0, 1, 0, 1, nullptr, nullptr);
  tm.install_step_trap(0x1004);
  tm.install_user_traps();
  Trap foreign(Trap::Step);
  EXPECT_EQ(status_of([&] { space.remove_trap(foreign); }), 999);
  EXPECT_EQ(byte(0x1001), TRAP);
  EXPECT_EQ(byte(0x1004), TRAP);
  EXPECT_EQ(tm.reinstall_pending(), 0);
  EXPECT_EQ(tm.installed_flag(), 1);
}

TEST_F(ModelTraps, RefusedLocationsAndPassValues) {
  EXPECT_EQ(space.add_trap(at(0x5000), 0, 1, 0, 1, nullptr, nullptr), nullptr);  // unreadable
  EXPECT_EQ(space.add_trap(at(0x1003), 0, 1, 0, 1, nullptr, nullptr), nullptr);  // special instruction
  p.memory().put(0x1020, {0x00});
  EXPECT_NE(space.add_trap(at(0x1020), 0, 1, 0, 1, nullptr, nullptr), nullptr);  // byte 0 is readable
  const unsigned bad[][4] = {{0, 0, 0, 1}, {0, 1, 0, 0}, {0, 1, 0x80000000u, 1}, {0x80000000u, 1, 0, 1}};
  for (const auto& v : bad)
    EXPECT_EQ(status_of([&] { space.add_trap(at(0x1001), v[0], v[1], v[2], v[3], nullptr, nullptr); }), 999);
  EXPECT_EQ(space.traps().num_items(), 1);
  tm.install_user_traps();
  tm.uninstall_traps();
  EXPECT_EQ(byte(0x1020), 0x00);
}

TEST_F(ModelTraps, PlainTrapOrTrapWithPassValues) {
  DSL_Trap* plain = space.add_trap(at(0x1001), 0, 1, 0, 1, nullptr, nullptr);
  DSL_Trap* counted = space.add_trap(at(0x1002), 0, 2, 0, 1, nullptr, nullptr);
  EXPECT_EQ(dynamic_cast<Trap_w_Pass*>(plain), nullptr);
  ASSERT_NE(dynamic_cast<Trap_w_Pass*>(counted), nullptr);
  EXPECT_EQ(counted->from_pass(), 2u);
  EXPECT_EQ(plain->from_pass(), 1u);
  EXPECT_EQ(static_cast<unsigned>(plain->location()->address()), 0x1001u);
  Trap temp(Trap::Step);
  EXPECT_EQ(status_of([&] { temp.location(); }), 999);
}

struct Pass_Case {
  unsigned max_triggers, from, max, every;
  const char* pattern;  // per pass: T triggered, . not
  int expires_at;       // pass at which the trap is marked expired, 0 never
};

TEST_F(ModelTraps, PassValuesDecideWhichPassesTrigger) {
  const Pass_Case cases[] = {
      {0, 3, 0, 2, "..T.T.T.", 0},
      {0, 1, 5, 1, "TTTTT...", 5},
      {2, 1, 0, 1, "TT......", 2},
  };
  for (const Pass_Case& c : cases) {
    Absolute_Location l = at(0x1000);
    Machine_Trap m(0x1000, NOP);
    Trap_w_Pass trap(l, &m, nullptr, c.max_triggers, c.from, c.max, c.every);
    std::string seen;
    int expired = 0;
    for (int pass = 1; pass <= 8; ++pass) {
      seen += trap.eval(&t) ? 'T' : '.';
      if (!expired && trap.expired()) expired = pass;
    }
    EXPECT_EQ(seen, c.pattern);
    EXPECT_EQ(expired, c.expires_at);
  }
}

TEST_F(ModelTraps, ConditionAndThreadRestrictPasses) {
  struct Flip : CUL_Condition {
    mutable int calls = 0;
    int is_true(DSL_Thread*) const override { return ++calls != 1; }
  } flip;
  Machine_Trap m(0x1000, NOP);
  Trap_w_Pass trap(at(0x1000), &m, nullptr, 2, 1, 0, 1);
  trap.set_condition(&flip);
  EXPECT_FALSE(trap.eval(&t));  // counted, not a trigger
  EXPECT_TRUE(trap.eval(&t));
  EXPECT_TRUE(trap.eval(&t));
  EXPECT_TRUE(trap.expired());
  Sim_Thread& other = p.add_sim_thread(2, 0);
  Trap_w_Pass mine(at(0x1000), &m, &t, 0, 2, 0, 1);
  EXPECT_FALSE(mine.eval(&other));
  EXPECT_EQ(mine.hits(), 0u);
  EXPECT_FALSE(mine.eval(&t));
  EXPECT_TRUE(mine.eval(&t));
}

TEST_F(ModelTraps, ExpiredTrapsAreRemovedAtTheStop) {
  t.add_event_handler(static_cast<DSL_Thread_Event_Handler&>(recorder));
  DSL_Trap* once = space.add_trap(at(0x1001), 1, 1, 0, 1, nullptr, nullptr);
  once->add_event_handler(recorder);
  tm.install_user_traps();
  EXPECT_EQ(stop_at(0x1001).num_items(), 1);
  tm.uninstall_traps();
  EXPECT_EQ(space.traps().num_items(), 0);
  EXPECT_EQ(log, (std::vector<std::string>{"trap_triggered", "trap_removed"}));
}

TEST_F(ModelTraps, FalseConditionStillCountsAsTrapHit) {
  struct Never : CUL_Condition {
    int is_true(DSL_Thread*) const override { return 0; }
  } never;
  DSL_Trap* trap = space.add_trap(at(0x1001), 0, 1, 0, 1, &never, nullptr);
  trap->add_event_handler(recorder);
  tm.install_user_traps();
  EXPECT_EQ(stop_at(0x1001).num_items(), 0);
  EXPECT_EQ(tm.vond_trap_hit(), 1);
  EXPECT_TRUE(log.empty());
}

TEST_F(ModelTraps, TheProgramsOwnTrapInstructionTriggersNothing) {
  p.memory().put(0x1010, {TRAP});
  EXPECT_EQ(stop_at(0x1010).num_items(), 0);
  EXPECT_EQ(tm.vond_trap_hit(), 0);
}

TEST_F(ModelTraps, ObserverMayRemoveItselfWhileTold) {
  std::vector<std::string> seen;
  Recorder a(seen, "a"), b(seen, "b");
  DSL_Trap* trap = space.add_trap(at(0x1001), 0, 1, 0, 1, nullptr, nullptr);
  trap->add_event_handler(a);
  trap->add_event_handler(b);
  a.then = [&] { trap->remove_event_handler(a); };
  tm.install_user_traps();
  stop_at(0x1001);
  stop_at(0x1001);
  EXPECT_EQ(seen, (std::vector<std::string>{"a:trap_triggered", "b:trap_triggered", "b:trap_triggered"}));
}

TEST_F(ModelTraps, StepTrapBehindACallSkipsSpecialInstructions) {
  p.memory().put(0x1200, Code(0x1200).call(0x1300).special().special().nop().bytes);
  std::unique_ptr<HSL_Instruction> call = t.disassemble(at(0x1200));
  ASSERT_NE(call, nullptr);
  EXPECT_EQ(t.trap_next_unspecial_instr(*call), 0x1207);
  EXPECT_EQ(byte(0x1207), TRAP);
  EXPECT_TRUE(tm.trap_installed_at(0x1207));
}

TEST_F(ModelTraps, DecodingSeesTheOriginalCodeUnderTraps) {
  space.add_trap(at(0x1005), 0, 1, 0, 1, nullptr, nullptr);  // on the CALL
  tm.install_user_traps();
  std::unique_ptr<HSL_Instruction> i = t.disassemble(at(0x1005));
  ASSERT_NE(i, nullptr);
  EXPECT_TRUE(i->is_call());
  EXPECT_EQ(i->length(), 5u);
  EXPECT_EQ(t.current_instruction_bytes(), NOP);  // 0x1000 holds NOP
}

TEST_F(ModelTraps, LoadTrapsMatchTheLoadModuleForm) {
  p.module_names[1] = "C:\\APP\\mylib";
  DSL_Trap* upper = p.add_load_trap(IString("MYLIB.DLL"), 0, 1, 0, 1, nullptr, nullptr);
  DSL_Trap* lower = p.add_load_trap(IString("mylib.dll"), 0, 1, 0, 1, nullptr, nullptr);
  DSL_Trap* counted = p.add_load_trap(IString("MYLIB.DLL"), 0, 2, 0, 1, nullptr, nullptr);
  ASSERT_NE(upper->as_load_trap(), nullptr);
  EXPECT_EQ(upper->location(), nullptr);
  EXPECT_EQ(status_of([&] { p.add_load_trap(IString("X"), 0, 1, 0, 0, nullptr, nullptr); }), 999);
  List<Loaded_Module*> modules(1);
  modules.append(p.load_module(1));
  List<Load_Trap*>& first = tm.triggered_load_traps(modules, &t);
  ASSERT_EQ(first.num_items(), 1);
  EXPECT_TRUE(*first[0] == *upper);
  List<Load_Trap*>& second = tm.triggered_load_traps(modules, &t);
  EXPECT_EQ(second.num_items(), 2);  // the counted one triggers on its second pass
  Load_Trap unregistered(IString("MYLIB.DLL"), 0, 1, 0, 1);
  p.remove_load_trap(unregistered);  // not registered: ignored
  p.remove_load_trap(*lower);
  Trap plain(Trap::Step);
  p.remove_load_trap(plain);  // not a load trap: ignored
  EXPECT_EQ(tm.load_traps().num_items(), 2);
  (void)counted;
}

TEST_F(ModelTraps, PermanentTrapsStayPlantedAcrossStops) {
  DSL_Trap* perma = tm.install_perma_trap(at(0x1004));
  EXPECT_EQ(byte(0x1004), TRAP);
  tm.uninstall_traps();
  EXPECT_EQ(byte(0x1004), TRAP);
  tm.uninstall_perma_trap(*perma);
  EXPECT_EQ(byte(0x1004), NOP);
  Trap foreign(Trap::Step);
  EXPECT_EQ(status_of([&] { tm.uninstall_perma_trap(foreign); }), 999);
}

TEST_F(ModelTraps, LostTrapInstructionsArePlantedAgain) {
  space.add_trap(at(0x1001), 0, 1, 0, 1, nullptr, nullptr);
  tm.install_user_traps();
  p.memory().put(0x1001, {NOP});  // the program overwrote it
  tm.install_machine_traps_again(IString());
  EXPECT_EQ(byte(0x1001), TRAP);
}

TEST_F(ModelTraps, MachineExpressionContextReadsThroughTheThread) {
  HSL_Processor& proc = world.processor.processor();
  t.counter = 0x55;
  EXPECT_EQ(static_cast<unsigned>(t.context().read_register(*proc.find_register(0))), 0x55u);
  EXPECT_TRUE(t.context().read_register(*proc.find_register(3)).is_zero());  // status 2 reads as 0
  HSL_Register_Group::Data g("g", 0, HSL_Register_Group::General_Purpose, 1);
  HSL_Register::Data bogus("Bogus", 9, 4u, HSL_Register::General, HSL_Register::Readable, 0, -1);
  HSL_Processor_Type type("x", 1, &g, 1, &bogus, 0, world.processor.disassembler());
  EXPECT_EQ(status_of([&] { t.context().read_register(*type.find_register(0)); }), 5);
  Byte_String buffer;
  EXPECT_EQ(static_cast<unsigned>(t.context().read_memory(buffer, Unsigned_Bits(0x1005u), Unsigned_Bits(1u))), 1u);
  EXPECT_EQ(buffer.bytes()[0], CALL);
}

}  // namespace

// A freed module takes the trap instructions planted in it along: nothing
// is written back where it was, and when a module loads there again (other
// code, say) its traps are planted once more over the new instructions.
TEST_F(ModelTraps, TrapsInAFreedModuleArePlantedAgainWhenItLoadsAgain) {
  Loaded_Module* m = p.load_module(1);
  p.memory().put(0x100000, {NOP, NOP});
  space.add_trap(at(0x100001), 0, 1, 0, 1, nullptr, nullptr);
  tm.install_user_traps();
  ASSERT_EQ(byte(0x100001), TRAP);
  p.memory().unmap(0x100000, PAGE);
  space.remove_loaded_module(*m);
  p.load_module(1);
  p.memory().put(0x100000, {NOP, RET});
  int writes = p.sim_space().writes;
  tm.uninstall_traps();  // the stop at the load
  EXPECT_EQ(p.sim_space().writes, writes);
  EXPECT_EQ(byte(0x100001), RET);
  tm.install_user_traps();
  EXPECT_EQ(byte(0x100001), TRAP);
  tm.uninstall_traps();
  EXPECT_EQ(byte(0x100001), RET);
  EXPECT_EQ(tm.trap_location_original_instr(0x100001), RET);
}

// A freed module takes its permanent traps' instructions along too: they are
// planted again over what the next module there holds, read anew, and a
// user trap at their address keeps that module's instruction; one taken out
// while nothing is planted there writes nothing back.
TEST_F(ModelTraps, PermanentTrapsInAFreedModuleReadTheNextModulesInstruction) {
  struct Case {
    const char* name;
    bool planted_again;
  } cases[] = {{"planted again as the module is back", true}, {"taken out before it is planted again", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Loaded_Module* m = p.load_module(1);
    p.memory().put(0x100000, {NOP, NOP});
    DSL_Trap* perma = tm.install_perma_trap(at(0x100001));
    DSL_Trap* user = space.add_trap(at(0x100001), 0, 1, 0, 1, nullptr, nullptr);
    tm.install_user_traps();
    ASSERT_EQ(byte(0x100001), TRAP);
    p.memory().unmap(0x100000, PAGE);
    space.remove_loaded_module(*m);
    m = p.load_module(1);
    p.memory().put(0x100000, {NOP, RET});
    tm.uninstall_traps();  // the stop at the load
    EXPECT_EQ(byte(0x100001), RET);
    if (c.planted_again) {
      tm.install_user_traps();
      EXPECT_EQ(byte(0x100001), TRAP);
      EXPECT_EQ(tm.trap_location_original_instr(0x100001), RET);
      tm.uninstall_traps();
      EXPECT_EQ(byte(0x100001), TRAP);  // the permanent one stays
      space.remove_trap(*user);
      EXPECT_EQ(byte(0x100001), TRAP);
      tm.uninstall_perma_trap(*perma);
    } else {
      int writes = p.sim_space().writes;
      tm.uninstall_perma_trap(*perma);
      space.remove_trap(*user);
      EXPECT_EQ(p.sim_space().writes, writes);
    }
    EXPECT_EQ(byte(0x100001), RET);
    p.memory().unmap(0x100000, PAGE);
    space.remove_loaded_module(*m);
  }
}
