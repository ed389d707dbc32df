// Heap reports the debuggee's runtime raises by itself, and heap checks the
// debug services inject, end to end.
#include <tarn/session.h>

#include <cstring>
#include <vector>

#include "engine.hpp"
#include "tarndsl.hpp"

namespace bt {
namespace {

TEST(BindingHeap, RuntimeReportStopsWithItsMessagesAsAHeapErrorStop) {
  Engine e;
  ASSERT_TRUE(e.load("heap.exe"));
  std::string stop = e.run([&] { return e.process->go(); }, "process_stopped");
  EXPECT_EQ(stop.rfind("process_stopped 2 Heap block at ", 0), 0u) << stop;
  EXPECT_NE(stop.find("was overwritten past its end. "), std::string::npos) << stop;
  // The thread stands behind the three breakpoint bytes and runs on from there.
  e.run([&] { return e.process->go(); }, "thread_removed");
  char out[64] = {};
  TarnQueryProcessOutput(e.pid(), out, sizeof out);
  EXPECT_STREQ(out, "done=1\n");
  e.terminate();
}

TEST(BindingHeap, InjectedCheckFindsASoundHeapThenACorruptedOne) {
  Engine e;
  ASSERT_TRUE(e.load("heap.exe"));
  uint32_t eip = e.reg(20);
  e.run([&] { e.process->heap_check(); return 0; }, "heap_");
  EXPECT_EQ(e.obs.lines().back(), "heap_ok");
  // The checking thread is back where it was, with its registers.
  EXPECT_EQ(e.reg(20), eip);
  e.run([&] { return e.process->go(); }, "process_stopped 2");
  std::string report = e.run([&] { e.process->heap_check(); return 0; }, "heap_");
  EXPECT_EQ(report.rfind("heap_corrupted ", 0), 0u) << report;
  EXPECT_NE(report.find("heap.exe"), std::string::npos) << report;
  e.terminate();
}

// Report areas come from the debuggee: counts and texts are taken only as
// far as the area's fields reach.
TEST(BindingHeap, ReportTextStaysInsideTheAreaWhateverItHolds) {
  Engine e;
  ASSERT_TRUE(e.load("heap.exe"));
  std::vector<unsigned char> area(2236, 'A');
  auto put = [&](size_t at, uint32_t v) { std::memcpy(&area[at], &v, 4); };
  put(0, 0x12344321u);
  put(48, 99);  // more entries than the area has
  for (unsigned i = 0; i < 6; ++i) {
    put(52 + 364 * i, 1);       // message 5001
    put(52 + 364 * i + 4, 77);  // more inserts than there are
  }
  put(52 + 364, 42);  // a message the file does not hold
  IString text;
  e.on_dispatcher([&] { static_cast<Tarn_Thread&>(e.thread()).generate_message(area.data(), text); });
  std::string t = text.c_str();
  // Five entries with message 5001, each with its first insert cut at 64 bytes.
  std::string one = "Heap block at " + std::string(64, 'A') + " was overwritten past its end. ";
  std::string five;
  for (int i = 0; i < 5; ++i) five += one;
  EXPECT_EQ(t, five);
  e.terminate();
}

}  // namespace
}  // namespace bt
