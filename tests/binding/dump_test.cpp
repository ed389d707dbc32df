// The debug interface's dump file: with VONDDUMP and DEBUGDUMP both set at the
// first request, every request and answer is appended as a 309-byte record to
// "<VONDDUMP>.hex"; with only VONDDUMP set nothing is written. The program
// runs under either setting and DUMP_EXPECTED says which.
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

#include "engine.hpp"

namespace bt {
namespace {

uint32_t word(const std::vector<unsigned char>& b, size_t at) {
  uint32_t v = 0;
  std::memcpy(&v, &b[at], 4);
  return v;
}

// Each setting's program has its own suite name (DUMP_SUITE).
#define DUMP_TEST(suite) TEST(suite, RecordsEveryRequestWhenBothSwitchesAreSet)

DUMP_TEST(DUMP_SUITE) {
  std::string file = std::string(getenv("VONDDUMP")) + ".hex";
  std::remove(file.c_str());
  auto dumped = [&] {
    std::ifstream in(file, std::ios::binary);
    return std::vector<unsigned char>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  };
  size_t before = 0, after = 0;
  int frames = 0;
  {
    Engine e;
    ASSERT_TRUE(e.load("loops.exe"));
    ASSERT_TRUE(e.trap_at(symbols("loops")["square"]));
    e.run([&] { return e.process->go(); }, "trapped");
    before = dumped().size();
    e.on_dispatcher([&] { frames = e.thread().num_stack_frames(); });
    after = dumped().size();
    e.terminate();
  }
  EXPECT_GE(frames, 2);  // square and main at least
  std::ifstream in(file, std::ios::binary);
  std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (std::string(getenv("DUMP_EXPECTED")) == "0") {
    EXPECT_TRUE(bytes.empty());
    return;
  }
  ASSERT_GT(bytes.size(), 309u * 4);
  ASSERT_EQ(bytes.size() % 309, 0u);
  for (size_t r = 0; r < bytes.size(); r += 309) {
    EXPECT_EQ(word(bytes, r), 0xFFu);
    EXPECT_EQ(word(bytes, r + 4), 300u);
    EXPECT_EQ(bytes[r + 308], 0x0A);
  }
  // Each request the engine builds afresh (reads of registers, memory and
  // thread status, addresses of objects and selectors) is recorded with its
  // register image cleared, not with what the buffer held before.
  size_t fresh = 0;
  for (size_t r = 0; r < bytes.size(); r += 309) {
    uint32_t cmd = word(bytes, r + 8 + 8);
    if (cmd != 3 && cmd != 17 && cmd != 22 && cmd != 23 && cmd != 28 && cmd != 31) continue;
    ++fresh;
    for (size_t at = 36; at < 148; ++at) ASSERT_EQ(bytes[r + 8 + at], 0) << "command " << cmd << " byte " << at;
  }
  EXPECT_GT(fresh, 4u);
  // Counting the frames walks the stack once: one request for the memory
  // object that holds the stack.
  size_t walks = 0;
  for (size_t r = before; r < after; r += 309) walks += word(bytes, r + 8 + 8) == 28;
  EXPECT_EQ(walks, 1u);
  // The first request is the connect of the load, answered with success.
  EXPECT_EQ(word(bytes, 8 + 8), 21u);
  EXPECT_EQ(word(bytes, 156), 0u);
  EXPECT_EQ(word(bytes, 160 + 8), 0u);
  // The breakpoint: the go answered by the breakpoint exception, then one
  // continue saying the debugger handled it, answered with success.
  size_t go = 0;
  for (size_t r = 0; r + 309 < bytes.size() && !go; r += 309)
    if (word(bytes, r + 8 + 8) == 7 && static_cast<int32_t>(word(bytes, r + 160 + 8)) == -7 &&
        word(bytes, r + 160 + 20) == 0xC000009Fu)
      go = r;
  ASSERT_NE(go, 0u);
  size_t next = go + 309;
  EXPECT_EQ(word(bytes, next + 8 + 8), 27u);
  EXPECT_EQ(word(bytes, next + 8 + 12), 0x716668u);
  EXPECT_EQ(word(bytes, next + 160 + 8), 0u);
}

}  // namespace
}  // namespace bt
