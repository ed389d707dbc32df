// Benchmark of the debug services over the emulated machine (not a test):
//   binding_bench [debuggee folder [stops [round-trips|steps|free]]]
// Reports breakpoint round trips per second (a breakpoint in a loop, continue
// each time, until the stopped notice) over one session of 100 000 stops,
// with the rates of its first and last tenth (a cost per stop that grows with
// the session shows there), source lines stepped over per second, and the
// same loop run freely, so the engine's share of the time shows. A third
// argument runs that measure alone (for profiles of one of them).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <limits.h>
#include <stdlib.h>

#include "dslaspc.hpp"
#include "dslbase.hpp"
#include "dslthrd.hpp"
#include "dsltrap.hpp"
#include "hfsession.hpp"
#include "tarndsl.hpp"

namespace {

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

struct Bench {
  explicit Bench(const std::string& dir) : session(IString(TARN_BENCH_MESSAGES)), folder(dir) {
    session.attach(start_dsl(session.host.dispatcher, *session.host.processor, session.host.reader));
  }
  bool load(const std::string& file) {
    std::string failure;
    if (session.load(folder + "/" + file, "", DSL_Operating_System::Program_Only, failure)) return true;
    std::fprintf(stderr, "binding_bench: %s: %s\n", file.c_str(), failure.c_str());
    return false;
  }
  DSL_Absolute_Location* at(uint32_t a) {
    return session.process->address_space().make_location(Unsigned_Bits(a));
  }
  void write32(uint32_t address, uint32_t v) {
    session.on_dispatcher([&] {
      std::unique_ptr<DSL_Absolute_Location> l(at(address));
      session.process->address_space().write(Byte_String(reinterpret_cast<const char*>(&v), 4), *l, 4, 0);
    });
  }
  DSL_Thread& thread() { return *session.process->threads()[0]; }
  bool go_until(const std::string& what) {
    if (session.request([&] { return session.process->go(); }) != 0) return false;
    return !session.wait(what, std::chrono::seconds(120)).empty();
  }
  Host_Session session;
  std::string folder;
};

// Addresses of the spin and loops programs, as their code lays them out.
const uint32_t spin_loop = 0x10006;    // dec ecx
const uint32_t spin_rounds = 0x20000;  // the round count
const uint32_t loops_l11 = 0x10031, loops_l10b = 0x1003F, loops_l12 = 0x10048;

}  // namespace

int main(int argc, char** argv) {
  std::string dir = argc > 1 ? argv[1] : TARN_BENCH_DEBUGGEES;
  // Programs are started by their full path.
  if (char* full = realpath(dir.c_str(), nullptr)) {
    dir = full;
    free(full);
  }

  // 1. Round trips: a breakpoint in the loop of spin.exe.
  const int stops = argc > 2 ? std::max(10, std::atoi(argv[2])) / 10 * 10 : 100000, tenth = stops / 10;
  const std::string only = argc > 3 ? argv[3] : "";
  auto wanted = [&](const char* measure) { return only.empty() || only == measure; };
  double round_trips = 0, first_tenth = 0, last_tenth = 0;
  if (wanted("round-trips")) {
    Bench b(dir);
    if (!b.load("spin.exe")) return 1;
    b.write32(spin_rounds, 1000000);
    b.session.on_dispatcher([&] {
      std::unique_ptr<DSL_Absolute_Location> l(b.at(spin_loop));
      b.session.process->address_space().add_trap(*l, 0, 1, 0, 1, nullptr, nullptr);
    });
    std::vector<double> tenths;
    auto t0 = Clock::now(), mark = t0;
    for (int i = 1; i <= stops; ++i) {
      if (!b.go_until("process_stopped")) return 1;
      if (i % tenth == 0) {
        tenths.push_back(seconds_since(mark));
        mark = Clock::now();
      }
    }
    round_trips = stops / seconds_since(t0);
    first_tenth = tenth / tenths.front();
    last_tenth = tenth / tenths.back();
    b.session.terminate();
  }

  // 2. Source lines stepped over: the loop lines of loops.exe, run after run.
  double lines_per_second = 0;
  if (wanted("steps")) {
    int lines = 0;
    double spent = 0;
    for (int run = 0; run < 100; ++run) {
      Bench b(dir);
      if (!b.load("loops.exe")) return 1;
      b.session.on_dispatcher([&] {
        std::unique_ptr<DSL_Absolute_Location> l(b.at(loops_l11));
        b.session.process->address_space().add_trap(*l, 0, 1, 0, 1, nullptr, nullptr);
      });
      if (!b.go_until("process_stopped")) return 1;
      auto t0 = Clock::now();
      for (int step = 0; step < 12; ++step) {
        uint32_t a = static_cast<unsigned>(b.thread().current_location().address());
        if (a >= loops_l12) break;
        uint32_t begin = a < loops_l10b ? loops_l11 : loops_l10b;
        uint32_t end = a < loops_l10b ? loops_l10b : loops_l12;
        int answer = b.session.request([&] {
          std::unique_ptr<DSL_Absolute_Location> l(b.at(begin));
          std::unique_ptr<DSL_Absolute_Range> r(b.session.process->address_space().make_range(*l, end - begin));
          List<DSL_Absolute_Range*> ranges(1), none(0);
          ranges.append(r.get());
          return b.thread().step_thru(ranges, DSL_Thread::Exit_On_Fallthru, none);
        });
        if (answer != 0 || b.session.wait("process_stopped", std::chrono::seconds(60)).empty()) break;
        ++lines;
      }
      spent += seconds_since(t0);
      b.session.terminate();
    }
    lines_per_second = spent > 0 ? lines / spent : 0;
  }

  // 3. The loop of spin.exe run freely to its end.
  double free_seconds = 0;
  if (wanted("free")) {
    Bench b(dir);
    if (!b.load("spin.exe")) return 1;
    auto t0 = Clock::now();
    if (!b.go_until("thread_removed")) return 1;
    free_seconds = seconds_since(t0);
    b.session.terminate();
  }
  if (wanted("round-trips"))
    std::printf("breakpoint round trips per second: %.0f (%d stops; first tenth %.0f, last tenth %.0f)\n",
                round_trips, stops, first_tenth, last_tenth);
  if (wanted("steps")) std::printf("source lines stepped over per second: %.0f\n", lines_per_second);
  if (wanted("free"))
    std::printf("free run of 50000000 rounds: %.3f s (%.0f rounds per second)\n", free_seconds,
                free_seconds > 0 ? 50000000.0 / free_seconds : 0.0);
  return 0;
}
