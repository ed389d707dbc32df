// Drives the emulated machine the way the engine's binding does: a session
// started under debug control and DosDebug requests in fresh buffers.
#pragma once

#include <tarn/debug.h>
#include <tarn/process.h>
#include <tarn/queue.h>
#include <tarn/session.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "../shared/debuggee_files.hpp"

namespace mt {

using debuggee_files::debuggee;
using debuggee_files::symbols;

// One notification as the tests compare them.
struct Note {
  int32_t cmd;
  uint32_t tid, value, addr, buffer, len, index;
  bool operator==(const Note& o) const {
    return cmd == o.cmd && tid == o.tid && value == o.value && addr == o.addr &&
           buffer == o.buffer && len == o.len && index == o.index;
  }
};
std::ostream& operator<<(std::ostream& os, const Note& n);

class Session {
 public:
  // Starts `file` stopped under debug (trace 1 or 2), with a termination queue.
  explicit Session(const std::string& file, unsigned trace = 1, const std::string& args = "");
  ~Session();

  TPID pid = 0;
  TULONG sid = 0;
  HQUEUE termq = 0;
  std::string queue_name;
  TRC start_rc = 0;

  DEBUG32 request(int32_t cmd, uint32_t tid = 0, uint32_t value = 0, uint32_t addr = 0,
                  TPID for_pid = 0);
  Note note(const DEBUG32& d) const {
    return {d.Cmd, d.Tid, d.Value, d.Addr, d.Buffer, d.Len, d.Index};
  }
  // Connects and takes the start notifications (-8 ...) up to the success.
  // Answers the module handles reported.
  std::vector<uint32_t> connect(TPID which = 0);
  DEBUG32 go(uint32_t tid = 0) { return request(TDBG_C_GO, tid); }
  // Goes on past thread, module and process notifications until an exception,
  // watchpoint, stop or end; records what was passed.
  DEBUG32 go_until_stop(std::vector<Note>* passed = nullptr);
  DEBUG32 step(uint32_t tid) { return request(TDBG_C_SSTEP, tid); }
  DEBUG32 regs(uint32_t tid) { return request(TDBG_C_READ_REGS, tid); }
  bool read(uint32_t addr, void* out, uint32_t len);
  bool write(uint32_t addr, const void* in, uint32_t len);
  uint32_t read32(uint32_t addr);
  // Commands 14 and 15 (value 1) with a save area of `len` bytes; the answer.
  DEBUG32 fpu(int32_t cmd, uint32_t tid, TDBG_FPU_AREA& area, uint32_t len = sizeof(TDBG_FPU_AREA));
  // Command 24 for a write watch; the answer.
  DEBUG32 set_watch(uint32_t addr, uint32_t len);
  // A thread-status request for `tid` into `ts`, to hand to DosDebug.
  DEBUG32 thread_stat_request(uint32_t tid, THREAD_STATUS& ts) const {
    DEBUG32 d{};
    d.Pid = pid;
    d.Tid = tid;
    d.Cmd = TDBG_C_THREAD_STAT;
    d.Buffer = reinterpret_cast<uintptr_t>(&ts);
    d.Len = sizeof ts;
    return d;
  }
  std::string output();
  // Reads the termination queue (waiting) and answers the request code.
  uint32_t termination_element();
};

}  // namespace mt
