// tarndbg's tables of the program's lines and variables when reading them
// fails partway: a failed read leaves nothing half read behind, and the
// next lookup reads again.

#include <new>
#include <string>
#include <tuple>
#include <vector>

#include "dslproc.hpp"
#include "engine.hpp"
#include "tarndbg/proginfo.hpp"

namespace failing_alloc {
// Allocations on a thread that is reading fail once its countdown (when not
// negative) runs out.
extern thread_local bool reading;
extern thread_local int countdown;
}  // namespace failing_alloc

namespace {

using Seen = std::vector<std::tuple<std::string, unsigned long, std::string, unsigned>>;

// Every answer the tables give for the lines of units.exe's files, by file
// and line and then by address, and the variables.
Seen answers(const Program_Info& info) {
  Seen seen;
  for (const char* file : {"main.c", "twice.c", "thrice.c", "shared.h"})
    for (unsigned n = 1; n <= 9; ++n) {
      const Line* l = info.line_named(file, n);
      if (!l) continue;
      seen.emplace_back(file, l->address, l->file(), l->line);
      unsigned long end = 0;
      const Line* at = info.line_at(l->address, &end);
      seen.emplace_back("at", end, at ? at->file() : "", at ? at->line : 0);
    }
  for (const Variable& v : info.variables()) seen.emplace_back(v.name, v.address, v.file, v.described);
  return seen;
}

TEST(TarndbgTables, AReadThatFailsPartwayLeavesNothingHalfRead) {
  bt::Engine engine;
  DSL_Process* process = engine.load("units.exe");
  ASSERT_TRUE(process);
  // Reader code runs on the dispatcher, as tarndbg runs it; a failed
  // allocation fails the read, as a reader's failure does.
  Program_Info::Reader_Thread readers = [&](const std::function<void()>& fn) {
    bool read = true;
    engine.on_dispatcher([&] {
      failing_alloc::reading = true;
      try {
        fn();
      } catch (const std::bad_alloc&) {
        read = false;
      }
      failing_alloc::reading = false;
    });
    return read;
  };
  Program_Info clean;
  engine.on_dispatcher([&] { clean.update(*process, readers); });
  const Seen expected = answers(clean);
  ASSERT_GT(expected.size(), 20u);
  const Line* thrice5 = clean.line_named("thrice.c", 5);
  const Line* shared2 = clean.line_named("shared.h", 2);
  ASSERT_TRUE(thrice5 && shared2);
  const unsigned long addresses[] = {thrice5->address, shared2->address};
  // The update, then each lookup below, first reads with its k-th allocation
  // failing; whatever they answered then, the tables are whole afterwards.
  for (int k = 0; k < 200; ++k) {
    SCOPED_TRACE("allocation " + std::to_string(k) + " fails");
    Program_Info info;
    engine.on_dispatcher([&] {
      failing_alloc::countdown = k;
      failing_alloc::reading = true;
      try {
        info.update(*process, readers);
      } catch (const std::bad_alloc&) {
      }
      failing_alloc::reading = false;
      failing_alloc::countdown = -1;
      info.update(*process, readers);
    });
    auto failing = [&](const std::function<void()>& lookup) {
      engine.on_dispatcher([&] { failing_alloc::countdown = k; });
      lookup();
      engine.on_dispatcher([&] { failing_alloc::countdown = -1; });
    };
    failing([&] { info.line_at(addresses[0]); });
    failing([&] { info.line_named("twice.c", 4); });
    failing([&] { info.line_at(addresses[1]); });
    failing([&] { info.line_named("main.c", 5); });
    failing([&] { info.variables(); });
    EXPECT_EQ(answers(info), expected);
  }
}

}  // namespace
