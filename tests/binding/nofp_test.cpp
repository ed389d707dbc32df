// Following the code of a function that sets up no frame: what each
// instruction does to the stack, and the code given up on.
#include <gtest/gtest.h>

#include <vector>

#include "disasm.hpp"
#include "tarndsl.hpp"

namespace {

struct Case {
  const char* what;
  std::vector<unsigned char> code;  // from the function's start up to pc
  bool followed;
  unsigned long depth;
  // Given up on where ebp is still the caller's: its caller is not known.
  bool caller_unknown = false;
};

TEST(FramelessCode, FollowsTheStackOrGivesUp) {
  const Case cases[] = {
      {"push ebx; sub esp, 8; push 1; call", {0x53, 0x83, 0xEC, 0x08, 0x6A, 0x01, 0xE8, 0x20, 0, 0, 0}, true, 16},
      {"sub esp, 0x100; lea esp, [esp+0x10]; pop esi",
       {0x81, 0xEC, 0x00, 0x01, 0, 0, 0x8D, 0x64, 0x24, 0x10, 0x5E}, true, 0xEC},
      {"add esp, the most negative displacement", {0x81, 0xC4, 0x00, 0x00, 0x00, 0x80}, false, 0, true},
      {"sub esp, the most negative displacement", {0x81, 0xEC, 0x00, 0x00, 0x00, 0x80}, false, 0, true},
      {"lea esp, [esp-0x80000000]", {0x8D, 0xA4, 0x24, 0x00, 0x00, 0x00, 0x80}, false, 0, true},
      {"a push past the deepest frame believed", {0x81, 0xEC, 0xFE, 0xFF, 0x0F, 0x00, 0x53}, false, 0, true},
      {"push ebx; call the next instruction; pop eax", {0x53, 0xE8, 0, 0, 0, 0, 0x58}, true, 4},
      {"a pop above the return address", {0x5B}, false, 0, true},
      {"push ebp; mov ebp, esp", {0x55, 0x8B, 0xEC}, false, 0},
      // Transfers: each way into an instruction must bring the stack alike.
      {"push ebx; jz over a nop", {0x53, 0x85, 0xC0, 0x74, 0x01, 0x90}, true, 4},
      {"jz over push ebx: the ways differ", {0x85, 0xC0, 0x74, 0x01, 0x53}, false, 0, true},
      {"jmp over a pop that no way runs", {0xEB, 0x01, 0x5B}, true, 0},
      {"push ebx; jz past pop ebx; ret", {0x53, 0x74, 0x02, 0x5B, 0xC3}, true, 4},
      {"jz into an instruction", {0x74, 0x01, 0x83, 0xEC, 0x08}, false, 0, true},
      {"push ebx; jz over a return that leaves a word", {0x53, 0x74, 0x01, 0xC3}, false, 0, true},
      {"push ebx; a loop back to the same depth", {0x53, 0x49, 0x75, 0xFD}, true, 4},
      {"push ebx; a loop back past a push", {0x53, 0x50, 0x75, 0xFD}, false, 0, true},
      {"jz with a near displacement", {0x53, 0x0F, 0x84, 0x01, 0, 0, 0, 0x90}, true, 4},
      {"a jump past pc, which then no way reaches", {0xEB, 0x05}, false, 0, true},
      {"a jump through a register", {0xFF, 0xE0}, false, 0, true},
      {"push ebp; mov ebp, [esp+8]; a jump through a register", {0x55, 0x8B, 0x6C, 0x24, 0x08, 0xFF, 0xE0}, false, 0},
      {"pc inside an instruction", {0x83, 0xEC}, false, 0},
  };
  const Host_Disassembler dis;
  const unsigned long start = 0x401000;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The code goes on past pc: only what lies before it counts.
    std::vector<unsigned char> code = c.code;
    code.insert(code.end(), 32, 0x90);
    auto read = [&](unsigned long at, unsigned n, Byte_String& out) {
      if (at < start || at - start + n > code.size()) return false;
      out = Byte_String(reinterpret_cast<const char*>(code.data() + (at - start)), n);
      return true;
    };
    tarn_code::Frameless_Code found;
    EXPECT_EQ(tarn_code::follow_code(dis, read, start, start + c.code.size(), found), c.followed);
    if (c.followed) {
      EXPECT_EQ(found.depth, c.depth);
    } else {
      EXPECT_EQ(found.caller_unknown, c.caller_unknown);
    }
  }
}

}  // namespace
