// Call-site and prolog recognition on code written into a stopped debuggee;
// watchpoints re-armed after each hit; padded memory writes.
#include <memory>
#include <string>
#include <vector>

#include "cultypes.hpp"
#include "engine.hpp"
#include "tarndsl.hpp"

namespace bt {
namespace {

TEST(BindingCallSite, TheLongestCallEndingAtTheAddressDecidesTheKind) {
  Engine e;
  ASSERT_TRUE(e.load("loops.exe"));
  const uint32_t at = symbols("loops")["square"];
  struct Case {
    std::vector<unsigned char> code;
    unsigned mask;  // bit k - 1 for kind k
    bool found;
  };
  const Case cases[] = {
      {{0xE8, 0, 0, 0, 0}, 1, true},
      {{0xE8, 0, 0, 0, 0}, 6, false},
      {{0xFF, 0x15, 0, 0, 0, 0}, 4, true},
      {{0xCB}, 2, true},
      // A far call whose operand holds a near call of the right length: the
      // far call is the site, so no near call ends there.
      {{0x9A, 0x11, 0xE8, 0x22, 0x33, 0x44, 0x55}, 2, true},
      {{0x9A, 0x11, 0xE8, 0x22, 0x33, 0x44, 0x55}, 1, false},
      {{0x90, 0x90, 0x90}, 7, false},
  };
  DSL_Address_Space& space = e.process->address_space();
  for (const Case& c : cases) {
    // Sixteen no-operations before the code keep the look-back to it.
    std::vector<unsigned char> bytes(16 + c.code.size(), 0x90);
    for (size_t i = 0; i < c.code.size(); ++i) bytes[16 + i] = c.code[i];
    bool found = !c.found;
    e.on_dispatcher([&] {
      Byte_String data(reinterpret_cast<const char*>(bytes.data()), static_cast<unsigned>(bytes.size()));
      std::unique_ptr<DSL_Absolute_Location> where(space.make_location(Unsigned_Bits(at)));
      ASSERT_EQ(space.write(data, *where, static_cast<unsigned>(bytes.size()), 0), bytes.size());
      found = tarn_code::call_ends_at(static_cast<Tarn_Thread&>(e.thread()),
                                      at + static_cast<unsigned>(bytes.size()), c.mask);
    });
    EXPECT_EQ(found, c.found) << "first byte " << std::hex << unsigned(c.code[0]) << " mask " << c.mask;
  }
  e.terminate();
}

TEST(BindingProlog, PrologAtTheEndOfReadableMemoryIsRecognised) {
  Engine e;
  ASSERT_TRUE(e.load("loops.exe"));
  ASSERT_TRUE(e.trap_at(symbols("loops")["square"]));
  e.run([&] { return e.process->go(); }, "trapped");
  const uint32_t ret = e.read32(e.reg(17));
  // The stack object ends at 0x32000 and nothing readable follows it: the
  // thread stands on a 55 8B EC that ends there, with its caller's return
  // address on top of the stack.
  const uint32_t at = 0x32000u - 3;
  int a0 = -1, a1 = -1;
  DSL_Stack_Frame f0, f1;
  e.on_dispatcher([&] {
    DSL_Address_Space& space = e.process->address_space();
    std::unique_ptr<DSL_Absolute_Location> where(space.make_location(Unsigned_Bits(at)));
    ASSERT_EQ(space.write(Byte_String("\x55\x8B\xEC", 3), *where, 3, 0), 3u);
    HSL_Register* eip = e.host.processor->find_register(20);
    ASSERT_EQ(e.thread().write(Bit_Pattern(at), *eip), 0);
    a0 = e.thread().stack_frame(f0, 0);
    a1 = e.thread().stack_frame(f1, 1);
  });
  ASSERT_EQ(a0, 0);
  ASSERT_EQ(a1, 0);
  EXPECT_EQ(f0.is_complete(), 0);
  EXPECT_EQ(static_cast<unsigned>(f1.return_location()->address()), ret);
  e.terminate();
}

TEST(BindingWatch, ReArmedWatchpointFiresOnEachWriteAndIsClearedWhenRemoved) {
  Engine e;
  ASSERT_TRUE(e.load("loops.exe"));
  auto sym = symbols("loops");
  DSL_Trap* t = e.trap_at(sym["main.l10"]);
  ASSERT_TRUE(t);
  e.run([&] { return e.process->go(); }, "trapped");
  e.on_dispatcher([&] { e.process->address_space().remove_trap(*t); });
  // The loop counter i at [ebp-4]: set to 0, then incremented each round.
  const uint32_t counter = e.reg(16) - 4;
  DSL_Watchpoint* w = nullptr;
  CUL_Status::Code status = CUL_Status::Failed;
  DSL_Address_Space& space = e.process->address_space();
  e.on_dispatcher([&] {
    std::unique_ptr<DSL_Absolute_Location> at(space.make_location(Unsigned_Bits(counter)));
    w = space.add_watchpoint(status, *at, 4, 2, 0, 1, 0, 1, nullptr);
    if (w) w->add_event_handler(e.obs);
  });
  ASSERT_TRUE(w);
  ASSERT_EQ(status, CUL_Status::OK);
  for (uint32_t value = 0; value < 3; ++value) {
    std::string hit = e.run([&] { return e.process->go(); }, "watch2");
    ASSERT_FALSE(hit.empty());
    EXPECT_EQ(e.read32(counter), value);
  }
  e.on_dispatcher([&] { space.remove_watchpoint(*w); });
  size_t before = e.obs.lines().size();
  e.run([&] { return e.process->go(); }, "thread_removed");
  std::vector<std::string> lines = e.obs.lines();
  for (size_t i = before; i < lines.size(); ++i) EXPECT_NE(lines[i].rfind("watch", 0), 0u) << lines[i];
  e.terminate();
}

TEST(BindingMemory, ShortDataIsPaddedWithTheFillByte) {
  Engine e;
  ASSERT_TRUE(e.load("loops.exe"));
  const uint32_t at = symbols("loops")["result"];
  unsigned wrote = 0;
  Byte_String back;
  e.on_dispatcher([&] {
    DSL_Address_Space& space = e.process->address_space();
    std::unique_ptr<DSL_Absolute_Location> where(space.make_location(Unsigned_Bits(at)));
    wrote = space.write(Byte_String("\x01\x02\x03", 3), *where, 5, 0x90);
    space.read(back, *where, 5);
  });
  EXPECT_EQ(wrote, 5u);
  ASSERT_EQ(back.length(), 5u);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(back.bytes()), 5), std::string("\x01\x02\x03\x90\x90"));
  e.terminate();
}

}  // namespace
}  // namespace bt
