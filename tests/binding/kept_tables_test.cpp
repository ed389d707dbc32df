// tarndbg's tables of the program kept from one run to the next: taken back
// when the new process loads the same files at the same places, and read on
// through the new process's readers; built anew when the file changed.

#include <filesystem>
#include <string>
#include <tuple>
#include <vector>

#include "dslproc.hpp"
#include "engine.hpp"
#include "tarndbg/proginfo.hpp"

#include "../shared/tempdir.hpp"

namespace {

using Seen = std::vector<std::tuple<std::string, unsigned long, std::string, unsigned>>;

// What the tables answer of the program: its functions, the line at each
// one's start and past its prolog (read when first asked), its variables.
Seen answers(const Program_Info& info) {
  Seen seen;
  for (const Function& f : info.functions()) {
    seen.emplace_back(f.name, f.address, f.signature, static_cast<unsigned>(f.length));
    for (unsigned long a : {f.address, info.past_prolog(f)})
      if (const Line* l = info.line_at(a)) seen.emplace_back("line", a, l->file(), l->line);
  }
  for (const Variable& v : info.variables()) seen.emplace_back(v.name, v.address, v.file, v.described);
  return seen;
}

struct Runs : bt::Engine {
  Temp_Dir dir{"tarnkept"};
  std::string program = dir.path() + "/prog.exe";
  Program_Info::Reader_Thread readers = [this](const std::function<void()>& fn) { return on_dispatcher(fn); };

  // Starts the program copied from the debuggee `from`.
  DSL_Process* start(const std::string& from) {
    std::filesystem::copy_file(bt::debuggee(from), program, std::filesystem::copy_options::overwrite_existing);
    std::string failure;
    DSL_Process* p = Host_Session::load(program, "", DSL_Operating_System::Program_Only, failure);
    EXPECT_TRUE(p) << failure;
    return p;
  }
  void update(Program_Info& info, DSL_Process* p) {
    on_dispatcher([&] { info.update(*p, readers, obs.module_changes()); });
  }
  // Starts the program copied from `from`, and brings the tables up to it.
  DSL_Process* run(Program_Info& info, const std::string& from) {
    DSL_Process* p = start(from);
    if (p) update(info, p);
    return p;
  }
  // The answers of tables built afresh for the process.
  Seen fresh(DSL_Process* p) {
    Program_Info info;
    update(info, p);
    return answers(info);
  }
};

TEST(TarndbgKeptTables, ARunOfTheSameProgramTakesTheTablesBackOverItsOwnReaders) {
  Runs runs;
  Program_Info info;
  ASSERT_TRUE(runs.run(info, "units.exe"));
  const Function* table = info.functions().data();
  const unsigned long builds = info.builds();
  ASSERT_FALSE(info.functions().empty());
  // Nothing of the lines is read in this run: the next reads them.
  info.set_aside();
  EXPECT_TRUE(info.functions().empty());
  EXPECT_FALSE(info.line_named("", 5));
  runs.terminate();

  DSL_Process* second = runs.run(info, "units.exe");
  ASSERT_TRUE(second);
  EXPECT_EQ(info.functions().data(), table) << "the tables were built again";
  EXPECT_EQ(info.builds(), builds + 1);
  const Seen expected = runs.fresh(second);
  ASSERT_GT(expected.size(), 10u);
  EXPECT_EQ(answers(info), expected);
}

TEST(TarndbgKeptTables, AProgramFileReplacedBetweenRunsHasItsOwnTables) {
  Runs runs;
  Program_Info info;
  ASSERT_TRUE(runs.run(info, "units.exe"));
  const Seen before = answers(info);
  info.set_aside();
  runs.terminate();

  DSL_Process* second = runs.run(info, "loops.exe");
  ASSERT_TRUE(second);
  const Seen expected = runs.fresh(second);
  EXPECT_NE(expected, before);
  EXPECT_EQ(answers(info), expected);
}

}  // namespace
