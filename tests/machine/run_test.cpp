// Runs of the emulator as the program and the debugger see them, with code
// written at the program's entry point: emulated time counts every
// instruction across turns that end inside a block, flags the program pushes
// or pops while it is stepped or stopped inside a block are its own, and a
// fault in the middle of a block is reported at its instruction with the
// registers and flags it met. The translated code lies on small pages.
#include "harness.hpp"
#include "machine.hpp"

#include <tarn/except.h>
#include <sys/prctl.h>

#include <fstream>
#include <sstream>

using namespace mt;

namespace {

constexpr uint32_t kEflagsSeen = 0x8D5;   // OF SF ZF AF PF CF

void put32(std::vector<uint8_t>& code, uint32_t v) {
  for (int i = 0; i < 4; ++i) code.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// Starts spin.exe, stopped at its entry point, with `code` there instead of
// the runtime's; answers the entry point.
uint32_t start_with(Session& s, const std::vector<uint8_t>& code) {
  EXPECT_EQ(s.start_rc, TRC_OK);
  s.connect();
  uint32_t entry = s.regs(1).EIP;
  EXPECT_TRUE(s.write(entry, code.data(), static_cast<uint32_t>(code.size())));
  return entry;
}

TEST(Runs, EmulatedTimeCountsEveryInstructionAcrossTurns) {
  // nop * n; mov ecx, rounds; l: dec ecx; jnz l; mov eax, DosGetTickCount;
  // call eax (int 0x80 there); int3: the tick count is read after
  // n + 2 * rounds + 4 instructions, 100 to the millisecond.
  struct Case {
    uint32_t nops, rounds, ms;
  } cases[] = {{0, 49998, 1000}, {1, 49997, 999}, {3, 20000, 400}, {2, 20000, 400}};
  for (const Case& c : cases) {
    std::vector<uint8_t> code(c.nops, 0x90);
    code.push_back(0xB9);
    put32(code, c.rounds);
    code.insert(code.end(), {0x49, 0x75, 0xFD, 0xB8});
    put32(code, tmach::kSysKernel + TSYS_DosGetTickCount * 8);
    code.insert(code.end(), {0xFF, 0xD0, 0xCC});
    Session s("spin.exe");
    start_with(s, code);
    DEBUG32 d = s.go();
    ASSERT_EQ(d.Cmd, TDBG_N_EXCEPTION) << c.nops;
    ASSERT_EQ(d.Buffer, XCPT_BREAKPOINT) << c.nops;
    EXPECT_EQ(s.regs(1).EAX, c.ms) << c.nops << " " << c.rounds;
  }
}

// The emulator's translation buffer (the memory it may write and run) gets
// no huge page: the first translation of each process would clear 2 MB.
TEST(Runs, TranslatedCodeLiesOnSmallPages) {
  Session s("spin.exe");
  start_with(s, {0x90, 0x90, 0xCC});
  DEBUG32 d = s.go();
  ASSERT_EQ(d.Cmd, TDBG_N_EXCEPTION);
  ASSERT_EQ(d.Buffer, XCPT_BREAKPOINT);
  EXPECT_EQ(prctl(PR_GET_THP_DISABLE, 0, 0, 0, 0), 1);
  std::ifstream maps("/proc/self/smaps");
  std::string line, mapping;
  int code_mappings = 0;
  while (std::getline(maps, line)) {
    std::istringstream words(line);
    std::string first, second;
    words >> first >> second;
    if (second.size() == 4 && first.find('-') != std::string::npos) {
      mapping = second == "rwxp" ? line : "";
      code_mappings += !mapping.empty();
    } else if (!mapping.empty() && first == "AnonHugePages:") {
      EXPECT_EQ(second, "0") << mapping;
    }
  }
  EXPECT_GT(code_mappings, 0);
}

TEST(Runs, FlagsPushedOrPoppedWhileSteppedOrStoppedInsideABlockAreTheProgramsOwn) {
  // pushf; pop eax; nop; int3 -- and push 0x202; popf; nop; nop; nop; int3.
  const std::vector<uint8_t> pushf = {0x9C, 0x58, 0x90, 0xCC};
  const std::vector<uint8_t> popf = {0x68, 0x02, 0x02, 0, 0, 0x9D, 0x90, 0x90, 0x90, 0xCC};
  struct Case {
    const std::vector<uint8_t>* code;
    bool step;        // a single step first; else a trap at `trap`, after the block's start
    uint32_t trap, stop;
  } cases[] = {{&pushf, true, 0, 3}, {&pushf, false, 2, 2}, {&popf, false, 8, 8}};
  for (const Case& c : cases) {
    Session s("spin.exe");
    uint32_t entry = start_with(s, *c.code);
    if (c.step) {
      ASSERT_EQ(s.step(1).EIP, entry + 1);
      ASSERT_EQ(s.request(TDBG_C_CONTINUE, 1, TDBG_XCPT_HANDLED).Cmd, TDBG_N_SUCCESS);
    } else {
      uint8_t trap = 0xCC;
      ASSERT_TRUE(s.write(entry + c.trap, &trap, 1));
    }
    DEBUG32 d = s.go();
    ASSERT_EQ(d.Cmd, TDBG_N_EXCEPTION) << c.stop;
    EXPECT_EQ(d.Addr, entry + c.stop) << c.stop;
    if (c.code == &pushf) {
      EXPECT_EQ(s.regs(1).EAX & 0x100, 0u) << c.stop;   // the trap flag
    }
    EXPECT_EQ(s.regs(1).EFlags & 0x100, 0u) << c.stop;
  }
}

TEST(Runs, FaultInsideABlockIsReportedAtItsInstructionWithTheFlagsItMet) {
  // mov eax, 5; inc ebx; cmp eax, 7 (CF AF SF), then the faulting instruction.
  struct Case {
    const char* what;
    std::vector<uint8_t> insn;
    uint32_t kind, addr;   // addr 0: the entry point (code, not writable); 1: the faulting instruction
    bool jump;             // the fault is at the target
  } cases[] = {
      {"read unmapped", {0x8B, 0x0D, 0x08, 0, 0, 0}, 1, 8, false},
      {"write unmapped", {0xA3, 0x10, 0, 0, 0}, 2, 0x10, false},
      {"add to unmapped", {0x01, 0x05, 0x20, 0, 0, 0}, 1, 0x20, false},
      {"write to code", {0xA3}, 2, 0, false},
      {"write to its own bytes", {0xA3}, 2, 1, false},
      {"write to the descriptor table", {0xA3}, 2, tmach::kGdt, false},
      {"write above the program's pages", {0xA3}, 2, tmach::kPageDir, false},
      {"read above the program's pages", {0xA1}, 1, tmach::kPageDir + 8, false},
      {"jump to unmapped", {0xE9}, 3, 0x40, true},
  };
  for (const Case& c : cases) {
    Session s("spin.exe");
    ASSERT_EQ(s.start_rc, TRC_OK);
    s.connect();
    uint32_t entry = s.regs(1).EIP, at = entry + 9;
    uint32_t addr = c.addr == 0 ? entry : c.addr == 1 ? at : c.addr;
    std::vector<uint8_t> code = {0xB8, 5, 0, 0, 0, 0x43, 0x83, 0xF8, 0x07};
    code.insert(code.end(), c.insn.begin(), c.insn.end());
    if (c.insn.size() == 1) put32(code, c.jump ? addr - (at + 5) : addr);
    ASSERT_TRUE(s.write(entry, code.data(), static_cast<uint32_t>(code.size())));
    uint32_t ebx = s.regs(1).EBX;
    DEBUG32 d = s.go();
    ASSERT_EQ(d.Cmd, TDBG_N_EXCEPTION) << c.what;
    uint32_t fault_at = c.jump ? addr : at;
    EXPECT_EQ(d.Addr, fault_at) << c.what;
    EXPECT_EQ(d.EIP, fault_at) << c.what;
    XCPT_REPORT r{};
    XCPT_CONTEXT x{};
    ASSERT_TRUE(s.read(d.Buffer, &r, sizeof r)) << c.what;
    ASSERT_TRUE(s.read(d.Len, &x, sizeof x)) << c.what;
    EXPECT_EQ(r.number, XCPT_ACCESS_VIOLATION) << c.what;
    EXPECT_EQ(r.info[0], c.kind) << c.what;
    EXPECT_EQ(r.info[1], addr) << c.what;
    EXPECT_EQ(x.eip, fault_at) << c.what;
    EXPECT_EQ(x.eax, 5u) << c.what;
    EXPECT_EQ(x.ebx, ebx + 1) << c.what;
    EXPECT_EQ(x.eflags & kEflagsSeen, 0x91u) << c.what;
  }
}

TEST(Runs, FaultsTheDebuggerPassesOverAreEachReportedAsThemselves) {
  // Each letter a faulting instruction the debugger goes past by setting EIP
  // after it: W writes to the code, R reads unmapped memory, D divides by 0.
  // Single steps and a trap after them still stop as they should.
  for (const char* faults : {"WWW", "RRR", "DDD", "WDR", "DWD", "RDW"}) {
    Session s("spin.exe");
    ASSERT_EQ(s.start_rc, TRC_OK);
    s.connect();
    uint32_t entry = s.regs(1).EIP;
    struct Fault {
      uint32_t at, next, number, kind, addr;
    };
    std::vector<Fault> expected;
    std::vector<uint8_t> code;
    for (const char* f = faults; *f; ++f) {
      if (*f == 'D') code.insert(code.end(), {0x31, 0xC9});   // xor ecx, ecx
      uint32_t at = entry + static_cast<uint32_t>(code.size());
      if (*f == 'W') code.push_back(0xA3), put32(code, entry);
      if (*f == 'R') code.push_back(0xA1), put32(code, 0x10);
      if (*f == 'D') code.insert(code.end(), {0xF7, 0xF1});
      uint32_t next = entry + static_cast<uint32_t>(code.size());
      expected.push_back(*f == 'D' ? Fault{at, next, XCPT_INTEGER_DIVIDE_BY_ZERO, 0, 0}
                                   : Fault{at, next, XCPT_ACCESS_VIOLATION, *f == 'W' ? 2u : 1u, *f == 'W' ? entry : 0x10});
    }
    // Then single steps and a trap.
    uint32_t after = entry + static_cast<uint32_t>(code.size());
    code.insert(code.end(), {0x90, 0x40, 0xCC});   // nop; inc eax; int3
    ASSERT_TRUE(s.write(entry, code.data(), static_cast<uint32_t>(code.size())));
    for (size_t i = 0; i < expected.size(); ++i) {
      const Fault& e = expected[i];
      DEBUG32 d = s.go();
      ASSERT_EQ(d.Cmd, TDBG_N_EXCEPTION) << faults << " " << i;
      EXPECT_EQ(d.Addr, e.at) << faults << " " << i;
      XCPT_REPORT r{};
      ASSERT_TRUE(s.read(d.Buffer, &r, sizeof r)) << faults << " " << i;
      EXPECT_EQ(r.number, e.number) << faults << " " << i;
      if (e.kind) {
        EXPECT_EQ(r.info[0], e.kind) << faults << " " << i;
        EXPECT_EQ(r.info[1], e.addr) << faults << " " << i;
      }
      ASSERT_EQ(s.request(TDBG_C_CONTINUE, 1, TDBG_XCPT_HANDLED).Cmd, TDBG_N_SUCCESS);
      DEBUG32 regs = s.regs(1);
      regs.Cmd = TDBG_C_WRITE_REGS;
      regs.EIP = e.next;
      ASSERT_EQ(DosDebug(&regs), TRC_OK);
    }
    uint32_t eax = s.regs(1).EAX;
    for (uint32_t i = 1; i <= 2; ++i) {
      DEBUG32 d = s.step(1);
      EXPECT_EQ(d.Cmd, TDBG_N_EXCEPTION) << faults;
      EXPECT_EQ(d.Buffer, XCPT_SINGLE_STEP) << faults;
      EXPECT_EQ(s.regs(1).EIP, after + i) << faults;
      ASSERT_EQ(s.request(TDBG_C_CONTINUE, 1, TDBG_XCPT_HANDLED).Cmd, TDBG_N_SUCCESS);
    }
    EXPECT_EQ(s.regs(1).EAX, eax + 1) << faults;
    DEBUG32 d = s.go();
    EXPECT_EQ(d.Cmd, TDBG_N_EXCEPTION) << faults;
    EXPECT_EQ(d.Buffer, XCPT_BREAKPOINT) << faults;
    EXPECT_EQ(d.Addr, after + 2) << faults;
  }
}

}  // namespace
