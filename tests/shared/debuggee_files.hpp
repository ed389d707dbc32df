// Where the test programs find the debuggees built for them, and the symbol
// addresses their nasm map files give.
#pragma once

#include <gtest/gtest.h>
#include <tarnfix.hpp>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

namespace debuggee_files {

// Path of a file in the debuggee folder (TARN_DEBUGGEES, else the current folder).
inline std::string debuggee(const std::string& file) {
  const char* dir = std::getenv("TARN_DEBUGGEES");
  return std::string(dir ? dir : ".") + "/" + file;
}

// Symbol addresses of a debuggee (from its map file).
inline std::map<std::string, uint32_t> symbols(const std::string& stem) {
  std::ifstream f(debuggee(stem + ".map"));
  std::stringstream ss;
  ss << f.rdbuf();
  tarnfix::NasmMap map;
  std::string error;
  EXPECT_TRUE(tarnfix::parse_nasm_map(ss.str(), map, error)) << error;
  return {map.symbols.begin(), map.symbols.end()};
}

}  // namespace debuggee_files
