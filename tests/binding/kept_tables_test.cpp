// tarndbg's tables of the program kept from one run to the next: taken back
// when the new process loads the same files at the same places, and read on
// through the new process's readers; built anew when the file changed.

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "dslproc.hpp"
#include "engine.hpp"
#include "idmodid.hpp"
#include "rdrtarn.hpp"
#include "tarnfsys.hpp"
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

  // Starts the program copied from the debuggee `from`, with its time of
  // last write.
  DSL_Process* start(const std::string& from) {
    std::filesystem::copy_file(bt::debuggee(from), program, std::filesystem::copy_options::overwrite_existing);
    std::filesystem::last_write_time(program, std::filesystem::last_write_time(bt::debuggee(from)));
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
  // Runs the program copied from `from` and ends it with its tables set
  // aside: the answers they gave while it ran.
  Seen run_and_end(Program_Info& info, const std::string& from) {
    EXPECT_TRUE(run(info, from));
    const Seen seen = answers(info);
    info.set_aside();
    terminate();
    return seen;
  }
  // The tables of process p answer as tables built afresh for it, not as
  // those of the run before.
  void expect_own_tables(const Program_Info& info, DSL_Process* p, const Seen& before) {
    const Seen expected = fresh(p);
    EXPECT_NE(expected, before);
    EXPECT_EQ(answers(info), expected);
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
  const Seen before = runs.run_and_end(info, "units.exe");

  DSL_Process* second = runs.run(info, "loops.exe");
  ASSERT_TRUE(second);
  runs.expect_own_tables(info, second, before);
}

TEST(TarndbgKeptTables, AProgramRebuiltInTheSameSecondAtTheSameSizeHasItsOwnTables) {
  Runs runs;
  Program_Info info;
  const Seen before = runs.run_and_end(info, "units.exe");

  // The same program with a function renamed (its unit keeps its name): as
  // long, written in the same second.
  std::string bytes;
  {
    std::ifstream in(bt::debuggee("units.exe"), std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(in), {});
  }
  for (size_t at = bytes.find("thrice"); at != std::string::npos; at = bytes.find("thrice", at + 1))
    if (bytes.compare(at + 6, 2, ".c") != 0) bytes[at + 5] = 'a';
  const auto written = std::filesystem::last_write_time(runs.program);
  {
    std::ofstream out(runs.program, std::ios::binary | std::ios::trunc);
    out << bytes;
  }
  std::filesystem::last_write_time(runs.program, written);
  std::string failure;
  DSL_Process* second = runs.Host_Session::load(runs.program, "", DSL_Operating_System::Program_Only, failure);
  ASSERT_TRUE(second) << failure;
  runs.update(info, second);
  runs.expect_own_tables(info, second, before);
}

// The identities of the modules of a process of the program copied from `from`.
std::vector<Module_Identity> identities(Runs& runs, const std::string& from) {
  std::vector<Module_Identity> ids;
  if (DSL_Process* p = runs.start(from))
    runs.on_dispatcher([&] {
      for (DSL_Loaded_Module* m : p->address_space().loaded_modules()) ids.push_back(Module_Identity::of(*m));
    });
  runs.terminate();
  return ids;
}

TEST(ModuleIdentity, IsTheSameForTheSameFileAtTheSamePlacesOnly) {
  Runs runs;
  const std::vector<Module_Identity> first = identities(runs, "units.exe");
  ASSERT_FALSE(first.empty());
  EXPECT_GT(first[0].size, 0u);
  EXPECT_NE(first[0].written, (std::array<unsigned, 7>{}));
  EXPECT_FALSE(first[0].sections.empty());
  // Copied again: the same file.
  EXPECT_EQ(identities(runs, "units.exe"), first);
  // The same bytes, written later.
  std::filesystem::last_write_time(runs.program, std::filesystem::last_write_time(runs.program) + std::chrono::hours(1));
  std::string failure;
  DSL_Process* touched = runs.Host_Session::load(runs.program, "", DSL_Operating_System::Program_Only, failure);
  ASSERT_TRUE(touched) << failure;
  runs.on_dispatcher([&] { EXPECT_NE(Module_Identity::of(*touched->address_space().loaded_modules()[0]), first[0]); });
  runs.terminate();
  EXPECT_NE(identities(runs, "loops.exe"), first);
}

// The digest of a file's bytes changes with any one byte of it: at the start,
// in each of the words a step takes together, past them, and in the last
// few bytes; the same bytes under another name digest alike.
TEST(ModuleIdentity, TheDigestTellsEveryByteOfTheFile) {
  Temp_Dir dir{"tarndigest"};
  Tarn_File_System fs;
  Tarn_Module_Reader reader(IString(""), fs);
  auto digest = [&](const std::string& bytes, const std::string& name) {
    const std::string path = dir.path() + "/" + name;
    std::ofstream(path, std::ios::binary) << bytes;
    std::unique_ptr<RDR_Module> m(reader.qualified_module(IString(path.c_str())));
    return m ? Module_Identity::digest_of(*m) : 0;
  };
  // Longer than one piece the digest reads at a time, and not a multiple of a step.
  std::string bytes(70000 + 7, '\0');
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7 + i / 251);
  const std::uint64_t whole = digest(bytes, "a.bin");
  EXPECT_NE(whole, 0u);
  EXPECT_EQ(digest(bytes, "b.bin"), whole);
  EXPECT_NE(digest(bytes.substr(0, bytes.size() - 1), "c.bin"), whole);
  for (size_t at : {size_t{0}, size_t{5}, size_t{10}, size_t{15}, size_t{16}, size_t{65536}, bytes.size() - 1}) {
    std::string changed = bytes;
    changed[at] = static_cast<char>(changed[at] ^ 0x40);
    EXPECT_NE(digest(changed, "d.bin"), whole) << at;
  }
}

}  // namespace
