// Code the program rewrites under a planted breakpoint, end to end on the
// emulated machine: the program reads and writes its own bytes, the trap
// stays where it was planted, and the debugger reads the program's code.
#include <memory>
#include <string>
#include <vector>

#include "engine.hpp"

namespace bt {
namespace {

uint32_t stop_address(const std::string& line) {
  size_t a = line.find("0x");
  return a == std::string::npos ? 0 : static_cast<uint32_t>(std::stoul(line.substr(a), nullptr, 16));
}

std::vector<unsigned> code_at(Engine& e, uint32_t address, unsigned n) {
  std::vector<unsigned> bytes;
  e.on_dispatcher([&] {
    DSL_Address_Space& space = e.process->address_space();
    std::unique_ptr<DSL_Absolute_Location> at(space.make_location(Unsigned_Bits(address)));
    Byte_String out;
    space.read(out, *at, n);
    for (unsigned i = 0; i < out.length(); ++i) bytes.push_back(out.bytes()[i]);
  });
  return bytes;
}

TEST(BindingSelfModifyingCode, ProgramWritesOverABreakpointReplaceTheCodeUnderIt) {
  Engine e;
  ASSERT_TRUE(e.load("selfmod.exe"));
  auto sym = symbols("selfmod");
  DSL_Trap* trap = e.trap_at(sym["patched"]);
  ASSERT_TRUE(trap);
  ASSERT_TRUE(e.trap_at(sym["main.l9"]));
  auto go = [&] { return stop_address(e.run([&] { return e.process->go(); }, "trapped")); };

  const std::vector<unsigned> original = {0xB8, 0x01, 0x00, 0x00, 0x00, 0xC3};
  const std::vector<unsigned> rewritten = {0x31, 0xC0, 0x40, 0x40, 0xC3};
  ASSERT_EQ(go(), sym["patched"]);
  EXPECT_EQ(code_at(e, sym["patched"], 6), original);
  // The program has read its own first byte and rewritten the function
  // while the trap was planted: the trap still stops the next call, and the
  // code there is the program's.
  ASSERT_EQ(go(), sym["patched"]);
  EXPECT_EQ(e.read32(sym["seen"]), 0xB8u);
  EXPECT_EQ(code_at(e, sym["patched"], 5), rewritten);
  e.on_dispatcher([&] { e.process->address_space().remove_trap(*trap); });
  EXPECT_EQ(code_at(e, sym["patched"], 5), rewritten);
  // Without the trap the rewritten function runs: 1 + 2 + 2.
  ASSERT_EQ(go(), sym["main.l9"]);
  EXPECT_EQ(e.read32(sym["total"]), 5u);
  EXPECT_EQ(e.read32(sym["seen"] + 4), 0x31u);
  EXPECT_EQ(e.read32(sym["seen"] + 8), 0x31u);
  e.terminate();
}

}  // namespace
}  // namespace bt
