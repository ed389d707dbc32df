// The engine's wrapper of the debug interface, with the dump file: when both
// VONDDUMP and DEBUGDUMP are set at the first call, every request and its
// answer are appended to "<VONDDUMP>.hex" as one 309-byte record.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

#include "tarndsl.hpp"

namespace {

std::mutex dump_lock;  // keeps records of concurrent calls whole

// The dump file's name, empty when not dumping; decided at the first call.
// A function-local static is set up once under the runtime's guard and costs
// one test per call afterwards; it is never destroyed, so calls made while
// the program ends still find it.
const std::string& dump_name() {
  static const std::string* const name = [] {
    const char* v = std::getenv("VONDDUMP");
    return new std::string(v && std::getenv("DEBUGDUMP") ? std::string(v) + ".hex" : std::string());
  }();
  return *name;
}

void put32(unsigned char* at, TULONG v) {
  for (int i = 0; i < 4; ++i) at[i] = static_cast<unsigned char>(v >> (8 * i));
}

}  // namespace

TRC DosDebug(char* buffer) {
  const std::string& name = dump_name();
  DEBUG32* d = reinterpret_cast<DEBUG32*>(buffer);
  if (name.empty()) return DosDebug(d);
  unsigned char record[309];
  put32(record, 0xFF);
  put32(record + 4, 300);
  std::memcpy(record + 8, buffer, 148);
  TRC rc = DosDebug(d);
  put32(record + 156, rc);
  std::memcpy(record + 160, buffer, 148);
  record[308] = 0x0A;
  std::lock_guard<std::mutex> hold(dump_lock);
  if (FILE* f = std::fopen(name.c_str(), "ab")) {
    std::fwrite(record, 1, sizeof record, f);
    std::fclose(f);
  }
  return rc;
}
