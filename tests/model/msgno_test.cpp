// The debug services' message names against their message file: each named
// number has its own text, and the services' sources fetch messages by name.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <string>

#include "idmsgno.hpp"

namespace {

namespace fs = std::filesystem;

const fs::path root = fs::path(TARN_SOURCE_DIR);

std::map<int, std::string> read_messages(const char* name) {
  std::map<int, std::string> file;
  std::ifstream messages(root / "host" / "hmsg" / name);
  std::string line;
  while (std::getline(messages, line)) {
    size_t eq = line.find('=');
    if (!line.empty() && line[0] != ';' && eq != std::string::npos)
      file[std::stoi(line.substr(0, eq))] = line.substr(eq + 1);
  }
  return file;
}

TEST(ModelMessageNames, EveryNameHasItsOwnTextInTheFile) {
  std::map<int, std::string> file = read_messages("DBGSVC.MSG");
  ASSERT_FALSE(file.empty());
  std::string line;
  std::ifstream header(root / "src" / "dsl" / "idsl" / "idmsgno.hpp");
  static const std::regex entry(R"(^\s*(DM_\w+) = (\d+),)");
  std::map<int, std::string> seen;
  std::smatch m;
  while (std::getline(header, line)) {
    if (!std::regex_search(line, m, entry))
      continue;
    int n = std::stoi(m[2]);
    EXPECT_FALSE(file[n].empty()) << m[1] << " = " << n << " has no text";
    auto [it, fresh] = seen.emplace(n, m[1]);
    EXPECT_TRUE(fresh) << m[1] << " and " << it->second << " share " << n;
  }
  EXPECT_FALSE(seen.empty());
  // The heap reports' file starts at the base the services add.
  EXPECT_FALSE(read_messages("HQV4.MSG")[HEAP_REPORT_MESSAGE_BASE].empty());
}

TEST(ModelMessageNames, ServicesFetchMessagesByName) {
  static const std::regex bare(R"(\b(get_message\(\w+, |message\()\d+\b)");
  int files = 0;
  for (const auto& e : fs::recursive_directory_iterator(root / "src" / "dsl" / "idsl")) {
    if (e.path().extension() != ".cpp" && e.path().extension() != ".hpp")
      continue;
    ++files;
    std::ifstream in(e.path());
    std::string line;
    for (int no = 1; std::getline(in, line); ++no)
      EXPECT_FALSE(std::regex_search(line.substr(0, line.find("//")), bare))
          << e.path().string() << ":" << no << ": " << line;
  }
  EXPECT_GT(files, 0);
}

}  // namespace
