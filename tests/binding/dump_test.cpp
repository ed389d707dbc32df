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
  {
    Engine e;
    ASSERT_TRUE(e.load("loops.exe"));
    e.terminate();
  }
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
  // The first request is the connect of the load, answered with success.
  EXPECT_EQ(word(bytes, 8 + 8), 21u);
  EXPECT_EQ(word(bytes, 156), 0u);
  EXPECT_EQ(word(bytes, 160 + 8), 0u);
}

}  // namespace
}  // namespace bt
