// Heap reports the debuggee's runtime raises by itself, and heap checks the
// debug services inject, end to end.
#include <tarn/session.h>

#include "engine.hpp"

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

}  // namespace
}  // namespace bt
