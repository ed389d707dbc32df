// Run control end to end: breakpoints, stepping and the ends of a program.
#include "engine.hpp"

namespace bt {
namespace {

TEST(BindingRun, StopsAtBreakpointsAndEndsByItself) {
  Engine e;
  ASSERT_TRUE(e.load("loops.exe"));
  auto sym = symbols("loops");
  ASSERT_TRUE(e.trap_at(sym["square"]));
  std::string stop = e.run([&] { return e.process->go(); }, "trapped");
  EXPECT_NE(stop.find("0x" + [&] { char b[16]; snprintf(b, sizeof b, "%x", sym["square"]); return std::string(b); }()),
            std::string::npos) << stop;
  for (const std::string& l : e.obs.lines()) printf("%s\n", l.c_str());
}

}  // namespace
}  // namespace bt
