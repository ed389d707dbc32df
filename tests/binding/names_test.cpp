// tarndbg's lookup of functions by name: the first lookup scans the table,
// later ones read the index of names it builds then. Both find the same
// functions, in the same order, for every way a location names a function.

#include <string>
#include <utility>
#include <vector>

#include "dslproc.hpp"
#include "engine.hpp"
#include "tarndbg/proginfo.hpp"

namespace {

using Found = std::vector<std::pair<std::string, unsigned long>>;

Found found(const std::vector<const Function*>& named) {
  Found out;
  for (const Function* f : named) out.emplace_back(f->signature, f->address);
  return out;
}

// The names a location may give: each function's link name with and
// without its '_', its name and signature and their endings after each
// "::", the signature with a blank after each comma; and names of none.
std::vector<std::string> names_of(const std::vector<Function>& functions) {
  std::vector<std::string> names{"nosuch", "x", "::", "main(", "_"};
  auto endings = [&](const std::string& n) {
    names.push_back(n);
    for (size_t at = n.find("::"); at != std::string::npos; at = n.find("::", at + 1)) names.push_back(n.substr(at + 2));
  };
  for (const Function& f : functions) {
    names.push_back(f.link);
    if (!f.link.empty() && f.link[0] == '_') names.push_back(f.link.substr(1));
    endings(f.name);
    endings(f.signature);
    std::string spaced;
    for (char c : f.signature) spaced += c == ',' ? std::string(", ") : std::string(1, c);
    names.push_back(spaced);
  }
  return names;
}

class FunctionsNamed : public ::testing::TestWithParam<const char*> {};

TEST_P(FunctionsNamed, TheFirstLookupScanningFindsWhatTheIndexFinds) {
  bt::Engine engine;
  DSL_Process* process = engine.load(GetParam());
  ASSERT_TRUE(process);
  Program_Info::Reader_Thread readers = [&](const std::function<void()>& fn) { return engine.on_dispatcher(fn); };
  auto tables = [&](Program_Info& info) {
    engine.on_dispatcher([&] { info.update(*process, readers, engine.obs.module_changes()); });
  };
  Program_Info indexed;
  tables(indexed);
  ASSERT_FALSE(indexed.functions().empty());
  // The lookup that scans is spent on a name of none.
  EXPECT_TRUE(indexed.functions_named("no function has this name").empty());
  size_t matched = 0;
  for (const std::string& name : names_of(indexed.functions())) {
    Program_Info scanned;
    tables(scanned);
    Found by_scan = found(scanned.functions_named(name));
    EXPECT_EQ(by_scan, found(indexed.functions_named(name))) << name;
    matched += !by_scan.empty();
  }
  EXPECT_GT(matched, indexed.functions().size());
}

INSTANTIATE_TEST_SUITE_P(Programs, FunctionsNamed, ::testing::Values("units.exe", "cppprog.exe", "cppnames.exe"));

}  // namespace
