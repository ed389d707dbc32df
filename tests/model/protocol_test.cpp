// The run-control protocol's table against the code: every selection of a
// command state (a set_cmd_ call) in the debug services' sources is a row of
// command_transitions, and every row is made somewhere.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>

#include "idcmd.hpp"

namespace {

namespace fs = std::filesystem;

const fs::path services = fs::path(TARN_SOURCE_DIR) / "src" / "dsl" / "idsl";

std::string read(const fs::path& file) {
  std::ifstream in(file);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The state each set_cmd_ operation makes current, from the process's
// declarations: set_cmd_go makes _go current, and _go is a CmdT_Go.
std::map<std::string, std::string> selectors() {
  std::string header = read(services / "idproc.hpp");
  std::map<std::string, std::string> members, out;
  static const std::regex member(R"(\b(CmdT_\w+) (_\w+);)");
  for (std::sregex_iterator m(header.begin(), header.end(), member), end; m != end; ++m)
    members[(*m)[2]] = (*m)[1];
  static const std::regex setter(R"(void (set_cmd_\w+)\(\) \{ _current = &(_\w+); \})");
  for (std::sregex_iterator m(header.begin(), header.end(), setter), end; m != end; ++m)
    out[(*m)[1]] = members[(*m)[2]];
  return out;
}

// Key of a row: a reaction is its state and event; an operation (a request,
// a stop, the process's construction) is its name alone.
bool is_reaction(const std::string& event) {
  static const std::set<std::string> reactions = {"continue_cmd", "module_loaded", "signal", "single_step",
                                                  "trap", "thread_terminating", "watchpoint"};
  return reactions.count(event) != 0;
}

std::string key(const std::string& state, const std::string& event) {
  return is_reaction(event) ? state + "::" + event : event;
}

using Transitions = std::map<std::string, std::set<std::string>>;

// The selections in the sources: a function definition begins at the start
// of a line with CLASS::NAME(, and every set_cmd_ up to the next definition
// is its own.
Transitions from_sources() {
  std::map<std::string, std::string> states = selectors();
  Transitions out;
  static const std::regex definition(R"((\w+)::(~?\w+)\()");
  static const std::regex selection(R"(\bset_cmd_\w+)");
  for (const fs::directory_entry& e : fs::recursive_directory_iterator(services)) {
    if (e.path().extension() != ".cpp") continue;
    std::ifstream in(e.path());
    std::string line, function = e.path().filename().string() + " outside any function";
    while (std::getline(in, line)) {
      std::smatch d;
      if (!line.empty() && !std::isspace(static_cast<unsigned char>(line[0])) && line[0] != '/' &&
          std::regex_search(line, d, definition))
        function = key(d[1], d[2]);
      for (std::sregex_iterator m(line.begin(), line.end(), selection), end; m != end; ++m) {
        std::string state = states[m->str()];
        EXPECT_FALSE(state.empty()) << m->str() << " in " << e.path() << " selects no known state";
        out[function].insert(state);
      }
    }
  }
  return out;
}

Transitions from_table() {
  Transitions out;
  for (const Command_Transition& t : command_transitions) {
    std::istringstream next(t.next);
    std::set<std::string>& row = out[key(t.state ? t.state : "", t.event)];
    for (std::string state; next >> state;) row.insert(state);
  }
  return out;
}

std::string listed(const std::set<std::string>& states) {
  std::string text;
  for (const std::string& s : states) text += " " + s;
  return text;
}

TEST(RunControlProtocol, EverySelectionOfAStateInTheCodeIsARowOfTheTable) {
  Transitions code = from_sources(), table = from_table();
  ASSERT_GT(code.size(), 20u) << "the sources were not found under " << services;
  for (const auto& [where, states] : code) {
    auto row = table.find(where);
    if (row == table.end()) {
      ADD_FAILURE() << where << " selects" << listed(states) << " but the table has no row for it";
      continue;
    }
    EXPECT_EQ(listed(row->second), listed(states)) << "the table's row for " << where;
  }
  for (const auto& [where, states] : table)
    EXPECT_TRUE(code.count(where)) << "the table's row for " << where << " (" << listed(states)
                                   << ") is made nowhere in the code";
}

// Reaction rows name states of the process; every state but the one
// nothing selects is entered somewhere.
TEST(RunControlProtocol, TheTableNamesTheProcessesStates) {
  std::set<std::string> states, entered;
  for (const auto& [setter, state] : selectors()) states.insert(state);
  EXPECT_EQ(states.size(), 22u);
  for (const Command_Transition& t : command_transitions) {
    if (t.state) {
      EXPECT_TRUE(states.count(t.state)) << t.state;
    }
    std::istringstream next(t.next);
    for (std::string s; next >> s;) entered.insert(s);
  }
  states.erase("CmdT_Stepthru_E_Machstep");
  EXPECT_EQ(listed(entered), listed(states));
}

}  // namespace
