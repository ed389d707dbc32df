// The run-control trace: with DEBUGRUN set, a step over a call writes one
// line to standard error for each pass of the step-through and each
// reaction, in the order the step runs; without it nothing is written. The
// program runs under either setting and TRACE_EXPECTED says which.
#include <cstdlib>
#include <cstdio>
#include <regex>
#include <sstream>
#include <vector>

#include "engine.hpp"
#include "hstep.hpp"

namespace bt {
namespace {

std::string hex(uint32_t a) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08x", a);
  return text;
}

// Each setting's program has its own suite name (TRACE_SUITE).
#define TRACE_TEST(suite) TEST(suite, AStepOverACallIsTracedStepByStep)

TRACE_TEST(TRACE_SUITE) {
  Engine e;
  ASSERT_TRUE(e.load("loops.exe"));
  std::map<std::string, uint32_t> sym = symbols("loops");
  DSL_Trap* t = e.trap_at(sym["main.l11"]);
  ASSERT_TRUE(t);
  e.run([&] { return e.process->go(); }, "trapped");
  e.on_dispatcher([&] { e.process->address_space().remove_trap(*t); });

  testing::internal::CaptureStderr();
  e.run([&] { return step_source_line(e.thread(), sym["main.l11"], sym["main.l10b"], false); });
  std::string trace = testing::internal::GetCapturedStderr();
  if (std::string(std::getenv("TRACE_EXPECTED")) == "0") {
    EXPECT_EQ(trace, "");
    return;
  }
  // The line's code runs to the call, the call is single-stepped into
  // square, square runs back to the step trap behind the call, and the next
  // pass falls through the line's last instruction, where the step ends.
  const uint32_t call = sym["main.ret11"] - 5;
  const std::string any = "0x[0-9a-f]{8}";
  const std::vector<std::string> expected = {
      "run: thread 1 at " + hex(sym["main.l11"]) + " CmdT_Waiting pass: run to the transfer at " + hex(call),
      "run: thread 1 at " + hex(call) + " CmdT_Stepthru trap: CmdT_Stepthru_Machstep",
      "run: thread 1 at " + hex(sym["square"]) + " CmdT_Stepthru_Machstep single_step: CmdT_Stepthru_Resume",
      "run: thread 1 at " + hex(sym["main.ret11"]) + " CmdT_Stepthru_Resume pass: run to the last instruction at " +
          any,
      "run: thread 1 at " + hex(sym["main.ret11"]) + " CmdT_Stepthru_Resume trap: CmdT_Fallthru",
      "run: thread 1 at " + any + " CmdT_Fallthru trap: CmdT_Fallthru_Exit",
      "run: thread 1 at " + hex(sym["main.l10b"]) + " CmdT_Fallthru_Exit single_step: stop"};
  std::istringstream lines(trace);
  std::vector<std::string> got;
  for (std::string line; std::getline(lines, line);) got.push_back(line);
  ASSERT_EQ(got.size(), expected.size()) << trace;
  for (size_t i = 0; i < expected.size(); ++i)
    EXPECT_TRUE(std::regex_match(got[i], std::regex(expected[i]))) << "line " << i + 1 << ": " << got[i]
                                                                   << "\nexpected: " << expected[i];
}

}  // namespace
}  // namespace bt
