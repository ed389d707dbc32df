// Run control end to end on the emulated machine: breakpoints, machine steps,
// stepping over, into and out of functions and through source lines, frames,
// registers, watchpoints, asynchronous halts and the ends of a program.
#include <tarn/session.h>

#include <chrono>
#include <memory>
#include <thread>

#include "cultypes.hpp"
#include "engine.hpp"
#include "hstep.hpp"
#include "tarndsl.hpp"

namespace bt {
namespace {

// The address in a "stopped T A" or "trapped T A N" line.
uint32_t stop_address(const std::string& line) {
  size_t a = line.find("0x");
  return a == std::string::npos ? 0 : static_cast<uint32_t>(std::stoul(line.substr(a), nullptr, 16));
}

// Loads the program, breaks at its symbol at plus offset and runs there;
// sym gets the program's symbols.
void stop_at(Engine& e, const char* program, const char* at, unsigned offset, std::map<std::string, uint32_t>& sym) {
  ASSERT_TRUE(e.load(std::string(program) + ".exe"));
  sym = symbols(program);
  const uint32_t address = sym[at] + offset;
  ASSERT_TRUE(e.trap_at(address));
  ASSERT_EQ(stop_address(e.run([&] { return e.process->go(); }, "trapped")), address);
}

class BindingLoops : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(e.load("loops.exe"));
    sym = symbols("loops");
  }
  // Breaks at address and runs there.
  void run_to(uint32_t address) {
    DSL_Trap* t = e.trap_at(address);
    ASSERT_TRUE(t);
    ASSERT_EQ(stop_address(e.run([&] { return e.process->go(); }, "trapped")), address);
    e.on_dispatcher([&] { e.process->address_space().remove_trap(*t); });
  }
  Engine e;
  std::map<std::string, uint32_t> sym;
};

TEST_F(BindingLoops, FirstStopIsAtTheEntryWithTheProgramModuleLoaded) {
  EXPECT_EQ(stop_address(e.obs.lines()[e.obs.wait_for("stopped ")]), sym["drt_start"]);
  const List<DSL_Loaded_Module*>& modules = e.process->address_space().loaded_modules();
  ASSERT_GE(modules.num_items(), 1);
  EXPECT_NE(std::string(modules[0]->name().c_str()).find("loops.exe"), std::string::npos);
  // The code section is where the program asked for it.
  EXPECT_EQ(static_cast<unsigned>(modules[0]->loaded_sections()[0]->begin().address()), 0x10000u);
}

TEST_F(BindingLoops, BreakpointInALoopHitsEachRoundThenTheProgramEndsByItself) {
  ASSERT_TRUE(e.trap_at(sym["square"]));
  for (int round = 0; round < 5; ++round)
    EXPECT_EQ(stop_address(e.run([&] { return e.process->go(); }, "trapped")), sym["square"]) << round;
  e.run([&] { return e.process->go(); }, "thread_removed");
  char out[64] = {};
  TarnQueryProcessOutput(e.pid(), out, sizeof out);
  EXPECT_STREQ(out, "sum=30\n");
  e.terminate();
  EXPECT_GE(e.obs.wait_for("process_removed 2"), 0);
}

TEST_F(BindingLoops, MachineStepsIntoAndOverCalls) {
  run_to(sym["main.l11"]);
  uint32_t call = sym["main.ret11"] - 5;
  EXPECT_EQ(stop_address(e.run([&] { return e.thread().machine_step(); })), call);
  EXPECT_EQ(stop_address(e.run([&] { return e.thread().machine_step_over(); })), sym["main.ret11"]);
  // Back to the call, then into it.
  run_to(call);
  EXPECT_EQ(stop_address(e.run([&] { return e.thread().machine_step(); })), sym["square"]);
}

TEST_F(BindingLoops, StepReturnComesBackBehindTheCall) {
  run_to(sym["square.l5"]);
  EXPECT_EQ(stop_address(e.run([&] { return e.thread().step_return(1); })), sym["main.ret11"]);
  // From a function that sets up no frame the return address is on top of
  // the stack: the return goes to its caller.
  run_to(sym["mul"]);
  EXPECT_EQ(stop_address(e.run([&] { return e.thread().step_return(1); })), sym["square.ret5"]);
}

TEST_F(BindingLoops, StepThroughASourceLineStepsOverTheCallInIt) {
  run_to(sym["main.l11"]);
  std::unique_ptr<DSL_Absolute_Range> line;
  e.on_dispatcher([&] {
    DSL_Address_Space& space = e.process->address_space();
    std::unique_ptr<DSL_Absolute_Location> at(space.make_location(Unsigned_Bits(sym["main.l11"])));
    line.reset(space.make_range(*at, sym["main.l10b"] - sym["main.l11"]));
  });
  List<DSL_Absolute_Range*> ranges(1), none(0);
  ranges.append(line.get());
  EXPECT_EQ(stop_address(e.run([&] {
              return e.thread().step_thru(ranges, DSL_Thread::Exit_On_Fallthru, none);
            })),
            sym["main.l10b"]);
}

TEST_F(BindingLoops, StepIntoACallEndsOnTheCalleesFirstLineWithTheCallerOnTheStack) {
  run_to(sym["main.l11"]);
  // The step through the line ends on the callee's entry, ahead of its prolog.
  EXPECT_EQ(stop_address(e.run([&] { return step_source_line(e.thread(), sym["main.l11"], sym["main.l10b"], true); })),
            sym["square"]);
  EXPECT_EQ(stop_address(e.run([&] { return step_through_prolog(e.thread(), sym["square"], sym["square.l5"]); })),
            sym["square.l5"]);
  EXPECT_EQ(e.request([&] { return step_through_prolog(e.thread(), sym["square"], sym["square.l5"]); }), -1);
  DSL_Stack_Frame caller;
  int answer = -1;
  e.on_dispatcher([&] { answer = e.thread().stack_frame(caller, 1); });
  ASSERT_EQ(answer, 0);
  EXPECT_EQ(static_cast<unsigned>(caller.return_location()->address()), sym["main.ret11"]);
  // Back in the caller, whose loop goes on: the next round calls again.
  EXPECT_EQ(stop_address(e.run([&] { return e.thread().step_return(1); })), sym["main.ret11"]);
  run_to(sym["square.l5"]);
}

// At each instruction of a prolog the frame pointer is still the caller's:
// frame 0 is incomplete, frame 1 is the caller behind its call, and a return
// from there comes back behind that call, in the same round of the loop.
TEST_F(BindingLoops, EveryInstructionOfAPrologHasTheCallerAsFrameOne) {
  const uint32_t prolog[] = {sym["square"], sym["square"] + 1};
  uint32_t round = 0;
  for (uint32_t at : prolog) {
    run_to(at);
    DSL_Stack_Frame f0, f1;
    int a0 = -1, a1 = -1, count = 0;
    e.on_dispatcher([&] {
      a0 = e.thread().stack_frame(f0, 0);
      a1 = e.thread().stack_frame(f1, 1);
      count = e.thread().num_stack_frames();
    });
    ASSERT_EQ(a0, 0);
    ASSERT_EQ(a1, 0);
    EXPECT_EQ(f0.is_complete(), 0) << std::hex << at;
    EXPECT_EQ(static_cast<unsigned>(f1.return_location()->address()), sym["main.ret11"]) << std::hex << at;
    EXPECT_EQ(static_cast<unsigned>(f1.current_location()->address()), sym["main.ret11"] - 5) << std::hex << at;
    EXPECT_EQ(count, 3) << std::hex << at;
    EXPECT_EQ(stop_address(e.run([&] { return e.thread().step_return(1); })), sym["main.ret11"]) << std::hex << at;
    EXPECT_EQ(e.read32(e.reg(16) - 4), round++);  // main's i
  }
}

TEST_F(BindingLoops, FramesAreWalkedWithAndWithoutFramePointers) {
  run_to(sym["mul"]);
  DSL_Stack_Frame f[4];
  int answers[4] = {};
  int count = 0;
  e.on_dispatcher([&] {
    for (unsigned i = 0; i < 4; ++i) answers[i] = e.thread().stack_frame(f[i], i);
    count = e.thread().num_stack_frames();
  });
  ASSERT_EQ(answers[0], 0);
  EXPECT_EQ(static_cast<unsigned>(f[0].current_location()->address()), sym["mul"]);
  // mul sets up no frame: its return address on top of the stack leads to
  // square; the frame pointer, still square's, from there to main.
  ASSERT_EQ(answers[1], 0);
  EXPECT_EQ(static_cast<unsigned>(f[1].return_location()->address()), sym["square.ret5"]);
  ASSERT_EQ(answers[2], 0);
  EXPECT_EQ(static_cast<unsigned>(f[2].return_location()->address()), sym["main.ret11"]);
  EXPECT_EQ(static_cast<unsigned>(f[2].current_location()->address()), sym["main.ret11"] - 5);
  // main's caller is the runtime's start code.
  ASSERT_EQ(answers[3], 0);
  uint32_t back = static_cast<unsigned>(f[3].return_location()->address());
  EXPECT_GT(back, sym["drt_start"]);
  EXPECT_LT(back, sym["drt_puts"]);
  EXPECT_EQ(count, 4);
  DSL_Stack_Frame past;
  int beyond = 0;
  e.on_dispatcher([&] { beyond = e.thread().stack_frame(past, 200); });
  EXPECT_EQ(beyond, 6);
}

TEST_F(BindingLoops, RegistersReadAndWritePartsOfTheirFields) {
  run_to(sym["main.l12"]);
  EXPECT_EQ(e.reg(20), sym["main.l12"]);  // EIP
  uint32_t ebx = 0;
  unsigned short status = 1;
  e.on_dispatcher([&] {
    HSL_Register* bx = e.host.processor->find_register(5);
    status = e.thread().write(Bit_Pattern(static_cast<unsigned short>(0x1234)), *bx);
  });
  EXPECT_EQ(status, 0);
  ebx = e.reg(4);
  EXPECT_EQ(ebx & 0xFFFF, 0x1234u);
  e.on_dispatcher([&] {
    HSL_Register* bl = e.host.processor->find_register(6);
    status = e.thread().write(Bit_Pattern(0x56u), *bl);
  });
  EXPECT_EQ(e.reg(4), (ebx & 0xFFFFFF00u) | 0x56u);
  EXPECT_EQ(e.reg(7), 0x12u);  // BH unchanged
}

// Every register read fetches the thread's registers from the debug
// interface: a change made there since the last read (here behind the
// services' back, with nothing run in between) is what the next read shows.
TEST_F(BindingLoops, EachRegisterReadFetchesTheRegistersAnew) {
  run_to(sym["main.l12"]);
  const TULONG tid = static_cast<Tarn_Thread&>(e.thread()).tid();
  auto poke = [&](uint32_t eax, uint32_t ebx) {
    DEBUG32 d{};
    d.Pid = e.pid();
    d.Tid = tid;
    d.Cmd = TDBG_C_READ_REGS;
    ASSERT_EQ(DosDebug(&d), TRC_OK);
    d.EAX = eax;
    d.EBX = ebx;
    d.Cmd = TDBG_C_WRITE_REGS;
    ASSERT_EQ(DosDebug(&d), TRC_OK);
  };
  const uint32_t eax = e.reg(0), ebx = e.reg(4);
  poke(eax + 1, ebx + 1);
  e.read32(sym["main.l12"]);
  EXPECT_EQ(e.reg(0), eax + 1);
  EXPECT_EQ(e.reg(4), ebx + 1);
  poke(eax, ebx);
  EXPECT_EQ(e.reg(0), eax);
  EXPECT_EQ(e.reg(20), sym["main.l12"]);
}

TEST_F(BindingLoops, CoprocessorRegistersAndTheirFields) {
  run_to(sym["main.l12"]);
  struct Read { int id; uint32_t value; unsigned char attribute; };
  std::vector<Read> reads;
  unsigned short write_status = 1;
  e.on_dispatcher([&] {
    auto read = [&](int id) {
      Bit_Pattern v;
      HSL_Register::Value_Attribute a = HSL_Register::Value_Valid;
      EXPECT_EQ(e.thread().read(v, *e.host.processor->find_register(id), a), 0) << id;
      reads.push_back({id, v.width() <= 32 ? static_cast<unsigned>(v) : 0u, static_cast<unsigned char>(a)});
    };
    read(41);  // control word
    read(67);  // ST(0) of an empty coprocessor stack
    // The condition code packs C3 into bit 3: 9 sets status bits 14 and 8.
    write_status = e.thread().write(Bit_Pattern(9u), *e.host.processor->find_register(59));
    read(50);
    read(59);
  });
  ASSERT_EQ(reads.size(), 4u);
  EXPECT_EQ(reads[0].value & 0x1F3F, 0x033Fu);
  EXPECT_EQ(reads[1].attribute, 5);  // empty
  EXPECT_EQ(write_status, 0);
  EXPECT_EQ(reads[2].value & 0x4700, 0x4100u);
  EXPECT_EQ(reads[3].value, 9u);
}

TEST_F(BindingLoops, MemoryReadsStopAtUnreadablePagesAndBlocksAreTheCommittedRun) {
  DSL_Address_Space& space = e.process->address_space();
  unsigned got = 99, none = 99;
  Byte_String bytes, empty;
  std::unique_ptr<DSL_Absolute_Range> block;
  std::unique_ptr<CUL_Segmented_Location> tiled;
  std::unique_ptr<DSL_Absolute_Location> back;
  e.on_dispatcher([&] {
    // The stack object ends at 0x32000; nothing follows it.
    std::unique_ptr<DSL_Absolute_Location> near_end(space.make_location(Unsigned_Bits(0x31FFCu)));
    got = space.read(bytes, *near_end, 10);
    none = space.read(empty, *near_end, 0);
    std::unique_ptr<DSL_Absolute_Location> mid(space.make_location(Unsigned_Bits(0x31000u)));
    block.reset(space.memory_block(*mid));
    std::unique_ptr<DSL_Absolute_Location> code(space.make_location(Unsigned_Bits(0x10234u)));
    tiled.reset(space.absolute_to_segmented(*code));
    if (tiled) back.reset(space.segmented_to_absolute(*tiled));
  });
  EXPECT_EQ(got, 4u);
  EXPECT_EQ(bytes.length(), 4u);
  EXPECT_EQ(none, 0u);
  EXPECT_EQ(empty.length(), 0u);
  ASSERT_TRUE(block);
  EXPECT_EQ(static_cast<unsigned>(block->begin().address()), 0x30000u);
  EXPECT_EQ(static_cast<unsigned>(block->size()), 0x2000u);
  ASSERT_TRUE(tiled);
  EXPECT_EQ(static_cast<unsigned>(tiled->selector()), 0x000Fu);  // (0x10234 >> 16) << 3 | 7
  EXPECT_EQ(static_cast<unsigned>(tiled->offset()), 0x0234u);
  ASSERT_TRUE(back);
  EXPECT_EQ(static_cast<unsigned>(back->address()), 0x10234u);
}

TEST_F(BindingLoops, WatchpointFiresOnTheWritingInstruction) {
  DSL_Watchpoint* w = nullptr;
  CUL_Status::Code status = CUL_Status::Failed;
  e.on_dispatcher([&] {
    DSL_Address_Space& space = e.process->address_space();
    std::unique_ptr<DSL_Absolute_Location> at(space.make_location(Unsigned_Bits(sym["result"])));
    w = space.add_watchpoint(status, *at, 4, 2, 0, 1, 0, 1, nullptr);
    if (w) w->add_event_handler(e.obs);
    // Misaligned and unwatchable kinds are refused.
    CUL_Status::Code refused = CUL_Status::OK;
    std::unique_ptr<DSL_Absolute_Location> odd(space.make_location(Unsigned_Bits(sym["result"] + 2)));
    EXPECT_EQ(space.add_watchpoint(refused, *odd, 4, 2, 0, 1, 0, 1, nullptr), nullptr);
    EXPECT_EQ(refused, CUL_Status::Watchpoint_Not_Aligned);
    EXPECT_EQ(space.add_watchpoint(refused, *at, 4, 0, 0, 1, 0, 1, nullptr), nullptr);
    EXPECT_EQ(refused, CUL_Status::Invalid_Access_Type);
  });
  ASSERT_TRUE(w);
  EXPECT_EQ(status, CUL_Status::OK);
  std::string hit = e.run([&] { return e.process->go(); }, "watch2");
  uint32_t after = stop_address(hit.substr(hit.rfind("0x")));
  EXPECT_GT(after, sym["main.l12"]);
  EXPECT_LE(after, sym["main.l13"]);
  EXPECT_EQ(e.read32(sym["result"]), 30u);
}

TEST_F(BindingLoops, WatchpointsBeyondWhatThePlatformHasAreRefused) {
  std::vector<CUL_Status::Code> statuses;
  e.on_dispatcher([&] {
    DSL_Address_Space& space = e.process->address_space();
    // A size of 0 has no boundary to be aligned to.
    std::unique_ptr<DSL_Absolute_Location> at(space.make_location(Unsigned_Bits(sym["result"])));
    CUL_Status::Code status = CUL_Status::OK;
    EXPECT_EQ(space.add_watchpoint(status, *at, 0, 2, 0, 1, 0, 1, nullptr), nullptr);
    EXPECT_EQ(status, CUL_Status::Watchpoint_Not_Aligned);
    for (unsigned i = 0; i < 8; ++i) {
      std::unique_ptr<DSL_Absolute_Location> w(space.make_location(Unsigned_Bits(sym["result"] + 4 * i)));
      DSL_Watchpoint* made = space.add_watchpoint(status, *w, 4, 2, 0, 1, 0, 1, nullptr);
      statuses.push_back(status);
      if (status == CUL_Status::OK) EXPECT_TRUE(made);
      else EXPECT_EQ(made, nullptr);
    }
  });
  EXPECT_EQ(statuses.front(), CUL_Status::OK);
  EXPECT_EQ(statuses.back(), CUL_Status::No_Watchpoint_Resource);
}

TEST_F(BindingLoops, StepOfAFrozenThreadEndsWithoutMoving) {
  run_to(sym["main.l11"]);
  e.on_dispatcher([&] { EXPECT_EQ(e.thread().freeze(), 0); });
  EXPECT_EQ(stop_address(e.run([&] { return e.thread().machine_step(); })), sym["main.l11"]);
  // The process takes requests again.
  e.on_dispatcher([&] { EXPECT_EQ(e.thread().thaw(), 0); });
  EXPECT_EQ(stop_address(e.run([&] { return e.thread().machine_step(); })), sym["main.ret11"] - 5);
}

TEST_F(BindingLoops, WalkOfADamagedStackEnds) {
  run_to(sym["square.l5"]);
  // square's saved frame pointer now points at itself.
  uint32_t ebp = e.reg(16);
  e.on_dispatcher([&] {
    DSL_Address_Space& space = e.process->address_space();
    std::unique_ptr<DSL_Absolute_Location> at(space.make_location(Unsigned_Bits(ebp)));
    space.write(Byte_String(reinterpret_cast<const char*>(&ebp), 4), *at, 4, 0);
  });
  int count = -1;
  e.on_dispatcher([&] { count = e.thread().num_stack_frames(); });
  EXPECT_GE(count, 1);
  EXPECT_LT(count, 64);
}

TEST_F(BindingLoops, FileSearchFindsWhatIsThere) {
  IString found, missing;
  std::string dir = debuggee("");
  e.os->find_file(found, IString("loops.exe"), IString(dir.c_str()));
  e.os->find_file(missing, IString("absent.exe"), IString(dir.c_str()));
  EXPECT_NE(std::string(found.c_str()).find("loops.exe"), std::string::npos) << found.c_str();
  EXPECT_TRUE(missing.empty()) << missing.c_str();
}

TEST_F(BindingLoops, TerminatingAStoppedProgramEndsItAndRemovesIt) {
  run_to(sym["square"]);
  TPID pid = e.pid();
  e.terminate();
  EXPECT_GE(e.obs.wait_for("process_removed 2"), 0);
  EXPECT_EQ(e.obs.process(), nullptr);
  TULONG result = 0;
  EXPECT_EQ(TarnQueryProcessResult(pid, &result), TRC_OK);  // the program has ended
}

// Inside a known prolog the frame pointer is still the caller's: frame 0 is
// incomplete and the caller's frame comes from the top of the stack.
TEST(BindingFrames, PrologPositionsGiveTheCallerFromTheStack) {
  Engine e;
  ASSERT_TRUE(e.load("frames.exe"));
  auto sym = symbols("frames");
  struct Case { uint32_t at; int complete; };
  const Case cases[] = {{sym["f"], 0}, {sym["f"] + 1, 0}, {sym["f.body"], 1}};
  for (const Case& c : cases) ASSERT_TRUE(e.trap_at(c.at));
  for (const Case& c : cases) {
    ASSERT_EQ(stop_address(e.run([&] { return e.process->go(); }, "trapped")), c.at);
    DSL_Stack_Frame f0, f1;
    int a0 = -1, a1 = -1;
    e.on_dispatcher([&] {
      a1 = e.thread().stack_frame(f1, 1);
      a0 = e.thread().stack_frame(f0, 0);
    });
    ASSERT_EQ(a0, 0);
    ASSERT_EQ(a1, 0);
    EXPECT_EQ(f0.is_complete(), c.complete) << std::hex << c.at;
    EXPECT_EQ(static_cast<unsigned>(f1.return_location()->address()), sym["main.ret4"]) << std::hex << c.at;
    EXPECT_EQ(static_cast<unsigned>(f1.current_location()->address()), sym["main.l4"]) << std::hex << c.at;
  }
  e.terminate();
}

// Code without a frame of its own: the return address is on top of the
// stack and the caller's frame pointer still in ebp. A leaf that sets up no
// frame (mul, at its first instruction and inside it) and a return
// instruction past an epilogue (f); each was reached by a 5-byte call.
TEST(BindingFrames, CodeWithoutAFrameGivesTheCallerFromTheStackTop) {
  struct Case {
    const char* program;
    const char* at;
    unsigned offset;
    const char* ret;
  };
  const Case cases[] = {{"loops", "mul", 0, "square.ret5"}, {"loops", "mul", 4, "square.ret5"},
                        {"frames", "f.body", 6, "main.ret4"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.program) + " " + c.at + "+" + std::to_string(c.offset));
    Engine e;
    std::map<std::string, uint32_t> sym;
    stop_at(e, c.program, c.at, c.offset, sym);
    if (HasFatalFailure()) return;
    DSL_Stack_Frame f1;
    int a1 = -1;
    e.on_dispatcher([&] { a1 = e.thread().stack_frame(f1, 1); });
    ASSERT_EQ(a1, 0);
    EXPECT_EQ(static_cast<unsigned>(f1.return_location()->address()), sym[c.ret]);
    EXPECT_EQ(static_cast<unsigned>(f1.current_location()->address()), sym[c.ret] - 5);
    e.terminate();
  }
}

// Code without a frame of its own is followed from its function's start to
// where the thread is. relay after it pushed a word, and above twice, which
// relay called (at twice's first instruction and past its prolog). spill at
// its call and after it, having pushed, subtracted and moved the stack
// pointer with lea, and having kept a register in ebp (its caller's frame
// pointer is the word it pushed), and above leaf, which it called. Each
// frame without a frame has the slot of its return address as its base, its
// first argument above it; the walk goes on through main to the runtime.
TEST(BindingFrames, CodeWithoutAFrameIsFollowedFromItsFunctionsStart) {
  struct Case {
    const char* program;
    const char* at;
    unsigned offset;
    std::vector<const char*> returns;  // into frames 1 on, up to main
    std::vector<std::pair<unsigned, uint32_t>> frameless;  // frame, first argument
  };
  const Case cases[] = {
      {"relay", "relay", 9, {"main.ret11"}, {{0, 5}}},
      {"relay", "twice", 0, {"relay.ret7", "main.ret11"}, {{1, 5}}},
      {"relay", "twice.l3", 0, {"relay.ret7", "main.ret11"}, {{1, 5}}},
      {"nofp", "spill.call", 0, {"main.ret7"}, {{0, 2}}},
      {"nofp", "spill.ret5", 0, {"main.ret7"}, {{0, 2}}},
      {"nofp", "spill.ret5", 3, {"main.ret7"}, {{0, 2}}},
      {"nofp", "spill.ret5", 7, {"main.ret7"}, {{0, 2}}},
      {"nofp", "leaf", 0, {"spill.ret5", "main.ret7"}, {{0, 2}, {1, 2}}},
      {"nofp", "leaf", 4, {"spill.ret5", "main.ret7"}, {{0, 2}, {1, 2}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.program) + " " + c.at + "+" + std::to_string(c.offset));
    Engine e;
    std::map<std::string, uint32_t> sym;
    stop_at(e, c.program, c.at, c.offset, sym);
    if (HasFatalFailure()) return;
    const unsigned n = static_cast<unsigned>(c.returns.size()) + 2;
    std::vector<DSL_Stack_Frame> f(n);
    int count = 0;
    std::vector<int> answers(n, -1);
    DSL_Stack_Frame alone;  // frame 0 asked alone, with no walk beyond it
    int alone_answer = -1;
    e.on_dispatcher([&] {
      alone_answer = e.thread().stack_frame(alone, 0);
      count = e.thread().num_stack_frames();
      for (unsigned i = 0; i < n; ++i) answers[i] = e.thread().stack_frame(f[i], i);
    });
    ASSERT_EQ(count, static_cast<int>(n));
    for (unsigned i = 0; i < n; ++i) ASSERT_EQ(answers[i], 0) << i;
    ASSERT_EQ(alone_answer, 0);
    EXPECT_EQ(alone.base_location()->address(), f[0].base_location()->address());
    for (unsigned i = 1; i + 1 < n; ++i) {
      EXPECT_EQ(static_cast<unsigned>(f[i].return_location()->address()), sym[c.returns[i - 1]]) << i;
      EXPECT_EQ(static_cast<unsigned>(f[i].current_location()->address()), sym[c.returns[i - 1]] - 5) << i;
    }
    for (const auto& [frame, argument] : c.frameless) {
      uint32_t base = static_cast<unsigned>(f[frame].base_location()->address());
      EXPECT_EQ(e.read32(base), static_cast<unsigned>(f[frame + 1].return_location()->address())) << frame;
      EXPECT_EQ(e.read32(base + 4), argument) << frame;
      EXPECT_EQ(static_cast<unsigned>(f[frame + 1].frame_location()->address()), base) << frame;
    }
    // main's caller is the runtime's start code.
    uint32_t back = static_cast<unsigned>(f[n - 1].return_location()->address());
    EXPECT_GT(back, sym["drt_start"]);
    EXPECT_LT(back, sym["drt_puts"]);
    e.terminate();
  }
}

// Code followed once is followed again when its bytes change: spill's frame
// lies where its code, as it now reads, puts the return address. Writing
// "sub esp, 20" over "sub esp, 16" moves that slot off the return address
// (frame 1 is no longer spill's); the original bytes put it back.
TEST(BindingFrames, CodeFollowedBeforeIsFollowedAnewOnceItChanges) {
  Engine e;
  std::map<std::string, uint32_t> sym;
  stop_at(e, "nofp", "leaf", 0, sym);
  if (HasFatalFailure()) return;
  auto frame1_base = [&] {
    DSL_Stack_Frame f;
    unsigned base = 0;
    e.on_dispatcher([&] {
      if (e.thread().stack_frame(f, 1) == 0) base = static_cast<unsigned>(f.base_location()->address());
    });
    return base;
  };
  auto write_sub = [&](unsigned char amount) {
    e.on_dispatcher([&] {
      DSL_Address_Space& space = e.process->address_space();
      std::unique_ptr<DSL_Absolute_Location> at(space.make_location(Unsigned_Bits(sym["spill"] + 2)));
      const char bytes[3] = {'\x83', '\xEC', static_cast<char>(amount)};
      space.write(Byte_String(bytes, 3), *at, 3, 0);
    });
  };
  const unsigned before = frame1_base();
  ASSERT_NE(before, 0u);
  write_sub(20);
  EXPECT_NE(frame1_base(), before);
  write_sub(16);
  EXPECT_EQ(frame1_base(), before);
  e.terminate();
}

// A return through a smashed stack: the program counter and the frame
// pointer are 0x41414141. Frame 0 still comes from the registers, and the
// walk says that it cannot go on past it.
TEST(BindingFrames, SmashedStackGivesFrameZeroAndSaysTheWalkCannotGoOn) {
  Engine e;
  ASSERT_TRUE(e.load("frames.exe"));
  std::string fault = e.run([&] { return e.process->go(); }, "signaled");
  EXPECT_EQ(fault.substr(0, 21), "signaled 1 0xc0000005");
  e.wait("process_stopped");
  EXPECT_EQ(e.reg(20), 0x41414141u);
  DSL_Stack_Frame f0, f1;
  int a0 = -1, a1 = -1, again = -1;
  e.on_dispatcher([&] {
    a0 = e.thread().stack_frame(f0, 0);
    a1 = e.thread().stack_frame(f1, 1);
    again = e.thread().stack_frame(f1, 1);
  });
  ASSERT_EQ(a0, 0);
  EXPECT_EQ(static_cast<unsigned>(f0.current_location()->address()), 0x41414141u);
  EXPECT_EQ(a1, 7);
  EXPECT_EQ(again, 7);
  e.terminate();
}

TEST(BindingHalt, RunningProgramIsHaltedAsynchronouslyThenKilled) {
  Engine e;
  ASSERT_TRUE(e.load("spin.exe"));
  e.mark();
  int answer = -1;
  e.on_dispatcher([&] { answer = e.process->go(); });
  ASSERT_EQ(answer, 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  e.process->stop();
  EXPECT_FALSE(e.wait("process_stopped").empty());
  // A thread's stop halts the process too.
  e.on_dispatcher([&] { answer = e.process->go(); });
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  EXPECT_EQ(e.process->threads()[0]->stop(), 0);
  EXPECT_FALSE(e.wait("process_stopped").empty());
  // Killed while it runs.
  e.on_dispatcher([&] { answer = e.process->go(); });
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  e.terminate();
  EXPECT_GE(e.obs.wait_for("process_removed 2"), 0);
}

}  // namespace
}  // namespace bt
