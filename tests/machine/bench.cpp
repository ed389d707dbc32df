// Benchmark of the emulated machine (not a test): emulated instructions per
// second in a tight loop under go, and single steps per second through
// DosDebug (step, then continue as the engine does), side by side.
//   machine_bench [DEBUGGEE_DIR]
#include <tarn/debug.h>
#include <tarn/session.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <limits.h>

namespace {

TPID start(const std::string& path) {
  TSTARTDATA sd{};
  sd.Length = sizeof sd;
  sd.TraceOpt = 1;
  sd.PgmName = reinterpret_cast<uintptr_t>(path.c_str());
  TULONG sid = 0;
  TPID pid = 0;
  if (DosStartSession(&sd, &sid, &pid) != TRC_OK) return 0;
  DEBUG32 d{};
  d.Pid = pid;
  d.Cmd = TDBG_C_CONNECT;
  DosDebug(&d);
  for (int i = 0; i < 10; ++i) {   // the start notices, up to the first stop
    d = DEBUG32{};
    d.Pid = pid;
    d.Cmd = TDBG_C_STOP;
    DosDebug(&d);
    if (d.Cmd == TDBG_N_SUCCESS) break;
  }
  return pid;
}

DEBUG32 call(TPID pid, int32_t cmd, uint32_t tid = 0, uint32_t value = 0) {
  DEBUG32 d{};
  d.Pid = pid;
  d.Tid = tid;
  d.Cmd = cmd;
  d.Value = value;
  DosDebug(&d);
  return d;
}

double seconds_since(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

}  // namespace

int main(int argc, char** argv) {
  const char* env = std::getenv("TARN_DEBUGGEES");
  std::string dir = argc > 1 ? argv[1] : env ? env : ".";
  // Programs are started by their full path.
  if (char* full = realpath(dir.c_str(), nullptr)) {
    dir = full;
    free(full);
  }
  std::string spin = dir + "/spin.exe";

  TPID a = start(spin);
  if (!a) {
    std::fprintf(stderr, "cannot start %s\n", spin.c_str());
    return 1;
  }
  const double instructions = 2.0 * 50000000 + 8;
  auto t0 = std::chrono::steady_clock::now();
  DEBUG32 end = call(a, TDBG_C_GO);
  double run = seconds_since(t0);
  if (end.Cmd != TDBG_N_PROC_TERM) {
    std::fprintf(stderr, "the loop did not end (notification %d)\n", end.Cmd);
    return 1;
  }

  TPID b = start(spin);
  const int steps = 100000;
  t0 = std::chrono::steady_clock::now();
  for (int i = 0; i < steps; ++i) {
    DEBUG32 s = call(b, TDBG_C_SSTEP, 1);
    if (s.Cmd != TDBG_N_EXCEPTION) {
      std::fprintf(stderr, "step %d answered %d\n", i, s.Cmd);
      return 1;
    }
    call(b, TDBG_C_CONTINUE, 1, TDBG_XCPT_HANDLED);
  }
  double step = seconds_since(t0);
  call(b, TDBG_C_TERMINATE);

  std::printf("%-34s %14s\n", "measure", "per second");
  std::printf("%-34s %14.0f\n", "emulated instructions (go)", instructions / run);
  std::printf("%-34s %14.0f\n", "single steps (DosDebug 9 + 27)", steps / step);
  std::printf("%-34s %14.1f\n", "ratio", (instructions / run) / (steps / step));
  return 0;
}
