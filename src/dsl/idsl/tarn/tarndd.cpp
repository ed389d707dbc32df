// The engine's wrapper of the debug interface and its fresh requests, with the dump file: when both
// VONDDUMP and DEBUGDUMP are set at the first call, every request and its
// answer are appended to "<VONDDUMP>.hex" as one 309-byte record.
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

#include "tarndsl.hpp"

namespace {

std::mutex dump_lock;  // keeps records of concurrent calls whole

// The dump file's name, empty when not dumping; null until the first call
// decides it. The name is never destroyed, so calls made while the program
// ends still find it.
std::atomic<const std::string*> decided{nullptr};

[[gnu::noinline]] const std::string* decide() {
  // The runtime's guard makes the first callers agree on one decision.
  static const std::string* const name = [] {
    const char* v = std::getenv("VONDDUMP");
    return new std::string(v && std::getenv("DEBUGDUMP") ? std::string(v) + ".hex" : std::string());
  }();
  decided.store(name, std::memory_order_release);
  if (name->empty()) tarn_plain_requests.store(true, std::memory_order_release);
  return name;
}

void put32(unsigned char* at, TULONG v) {
  for (int i = 0; i < 4; ++i) at[i] = static_cast<unsigned char>(v >> (8 * i));
}

// The call with its dump record; kept apart so that the ordinary call stays short.
[[gnu::noinline]] TRC dumped_call(char* buffer, const std::string& name) {
  DEBUG32* d = reinterpret_cast<DEBUG32*>(buffer);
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

}  // namespace

std::atomic<bool> tarn_plain_requests{false};

void tarn_clear_request(DEBUG32& d) { std::memset(&d, 0, sizeof d); }

TRC DosDebug(char* buffer) {
  const std::string* name = decided.load(std::memory_order_acquire);
  if (!name) name = decide();
  if (name->empty()) return DosDebug(reinterpret_cast<DEBUG32*>(buffer));
  return dumped_call(buffer, *name);
}
