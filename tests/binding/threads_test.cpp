// Threads end to end: frames of a thread that has just started, and
// breakpoint hits of several threads in the code they share.
#include <functional>
#include <map>
#include <memory>

#include "engine.hpp"
#include "hstep.hpp"
#include "machine.hpp"

namespace bt {
namespace {

// The thread id and the address of a "trapped T A N" line.
std::pair<std::string, uint32_t> hit_of(const std::string& line) {
  size_t t = line.find(' ') + 1, a = line.find(' ', t);
  return {line.substr(t, a - t), static_cast<uint32_t>(std::stoul(line.substr(a + 1), nullptr, 16))};
}

DSL_Thread* thread_named(Engine& e, const std::string& id) {
  for (DSL_Thread* t : e.process->threads())
    if (std::string(t->id().c_str()) == id) return t;
  return nullptr;
}

TEST(BindingThreadStops, ThreadOnTheFirstInstructionOfItsStartRoutineHasTheSystemAsCaller) {
  Engine e;
  ASSERT_TRUE(e.load("threads.exe"));
  auto sym = symbols("threads");
  ASSERT_TRUE(e.trap_at(sym["worker"]));
  auto [tid, at] = hit_of(e.run([&] { return e.process->go(); }, "trapped"));
  ASSERT_EQ(at, sym["worker"]);
  DSL_Thread* worker = thread_named(e, tid);
  ASSERT_TRUE(worker);
  DSL_Stack_Frame f0, f1, past;
  int a0 = -1, a1 = -1, a2 = -1;
  e.on_dispatcher([&] {
    a1 = worker->stack_frame(f1, 1);
    a0 = worker->stack_frame(f0, 0);
    a2 = worker->stack_frame(past, 2);
  });
  ASSERT_EQ(a0, 0);
  ASSERT_EQ(a1, 0);
  EXPECT_EQ(f0.is_complete(), 0);
  // The start routine returns into the thread's exit, behind a call.
  EXPECT_EQ(static_cast<unsigned>(f1.return_location()->address()), tmach::kSysExitThread);
  EXPECT_LT(static_cast<unsigned>(f1.current_location()->address()), tmach::kSysExitThread);
  EXPECT_EQ(static_cast<unsigned>(f1.base_location()->address()), 0u);
  EXPECT_EQ(a2, 6);
  e.terminate();
}

// Resumes the program from its main thread, which never stands on the
// breakpoint at trap, until main ends; at each hit, reports the thread and
// the word at counter. Answers the hits of each thread.
std::map<std::string, int> hits_resumed_from_main(
    Engine& e, uint32_t trap, uint32_t counter, int limit,
    const std::function<void(const std::string&, uint32_t)>& at_hit) {
  std::map<std::string, int> hits;
  EXPECT_TRUE(e.trap_at(trap));
  DSL_Thread* main_thread = e.process->threads()[0];
  e.mark();
  for (int round = 0; round < limit; ++round) {
    EXPECT_EQ(e.request([&] { return main_thread->go(); }), 0);
    std::string line = e.wait("trapped|thread_removed 1 ");
    if (line.empty() || line.rfind("thread_removed", 0) == 0) break;
    auto [tid, at] = hit_of(line);
    EXPECT_EQ(at, trap);
    e.wait("process_stopped");
    at_hit(tid, e.read32(counter));
    ++hits[tid];
  }
  return hits;
}

// Every pass of every worker through the loop is reported once, also when
// the process is resumed from a thread other than the one that hit: a thread
// left on its breakpoint steps over it instead of reporting the same hit.
TEST(BindingThreadStops, EachPassOfEachThreadHitsTheSharedBreakpointOnce) {
  Engine e;
  ASSERT_TRUE(e.load("threads.exe"));
  auto sym = symbols("threads");
  std::map<std::string, uint32_t> total_at_hit;
  auto hits = hits_resumed_from_main(e, sym["worker.l6"], sym["total"], 40, [&](const std::string& tid, uint32_t total) {
    // Between two hits of one thread its pass has added to the total.
    if (total_at_hit.count(tid)) {
      EXPECT_GT(total, total_at_hit[tid]) << "thread " << tid;
    }
    total_at_hit[tid] = total;
  });
  ASSERT_EQ(hits.size(), 2u);
  for (auto& [tid, n] : hits) EXPECT_EQ(n, 10) << "thread " << tid;
  e.terminate();
}

// The same with a crowd: 200 threads pass the breakpoint three times each.
TEST(BindingThreadStops, EachPassOfTwoHundredThreadsIsReportedOnce) {
  Engine e;
  ASSERT_TRUE(e.load("crowd.exe"));
  auto sym = symbols("crowd");
  uint32_t passes = 0;
  auto hits = hits_resumed_from_main(e, sym["worker.l5"], sym["passes"], 700,
                                     [&](const std::string&, uint32_t p) { passes = p; });
  // At the last hit every pass but that one has counted.
  EXPECT_EQ(passes, 599u);
  ASSERT_EQ(hits.size(), 200u);
  for (auto& [tid, n] : hits) EXPECT_EQ(n, 3) << "thread " << tid;
  e.terminate();
}

// A breakpoint condition that holds at its first question only, and counts
// the questions of each thread: one question per pass over the breakpoint.
struct First_Pass_Only : CUL_Condition {
  mutable std::map<DSL_Thread*, int> asked;
  int is_true(DSL_Thread* thread) const override {
    int all = 0;
    for (auto& [t, n] : asked) all += n;
    ++asked[thread];
    return all == 0;
  }
};

// A worker of threads.exe stopped on the breakpoint at its loop, which no
// later pass of either worker triggers. At the end each thread asked the
// condition at most once per pass of its loop (ten): a thread that met the
// breakpoint while the other one stepped was stepped over it, not resumed on
// it to meet it again.
class WorkerOnItsLoop : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(e.load("threads.exe"));
    DSL_Trap* trap = nullptr;
    e.on_dispatcher([&] {
      DSL_Address_Space& space = e.process->address_space();
      std::unique_ptr<DSL_Absolute_Location> at(space.make_location(Unsigned_Bits(sym["worker.l6"])));
      trap = space.add_trap(*at, 0, 1, 0, 1, &condition, nullptr);
    });
    ASSERT_TRUE(trap);
    e.mark();
    auto [tid, at] = hit_of(e.run([&] { return e.process->go(); }, "trapped"));
    ASSERT_EQ(at, sym["worker.l6"]);
    e.wait("process_stopped");
    worker = thread_named(e, tid);
    ASSERT_TRUE(worker);
    id = tid;
  }
  void TearDown() override {
    for (auto& [t, n] : condition.asked) EXPECT_LE(n, 10) << "thread " << t->id().c_str();
    e.terminate();
  }
  // Runs a request of the worker; answers where the worker's stop is (0 when
  // the worker ended or another thread stopped first).
  uint32_t stop_of_worker(const std::function<int()>& request) {
    e.mark();
    std::string stop = e.run(request, "stopped |thread_removed " + id + " ");
    EXPECT_EQ(stop.rfind("stopped " + id + " ", 0), 0u) << stop;
    if (stop.rfind("stopped " + id + " ", 0) != 0) return 0;
    e.wait("process_stopped");
    return hit_of(stop + " 0").second;
  }

  // Declared ahead of the engine, whose trap asks it until the engine goes.
  First_Pass_Only condition;
  Engine e;
  std::map<std::string, uint32_t> sym = symbols("threads");
  DSL_Thread* worker = nullptr;
  std::string id;
};

// finish of one worker while the other passes the breakpoint: the return
// trap stays where the finishing worker returns, not at the other's target.
TEST_F(WorkerOnItsLoop, StepReturnOutlastsTheOtherThreadPassingABreakpointThatDoesNotTrigger) {
  EXPECT_EQ(stop_of_worker([&] { return worker->step_return(1); }), tmach::kSysExitThread);
  EXPECT_EQ(condition.asked.size(), 2u);
}

// next over its lines, one with the sleep call, while the other worker passes
// the breakpoint and the step trap behind the call: each step ends on the
// worker's next line.
TEST_F(WorkerOnItsLoop, StepsOverTheLinesOutlastTheOtherThreadOnTheBreakpointAndTheStepTrap) {
  struct Line {
    const char *begin, *end, *next;
  };
  for (int round = 0; round < 2; ++round)
    for (const Line& l : {Line{"worker.l6", "worker.l7", "worker.l7"}, Line{"worker.l7", "worker.l9", "worker.l6"}})
      EXPECT_EQ(stop_of_worker([&] { return step_source_line(*worker, sym[l.begin], sym[l.end], false); }), sym[l.next])
          << l.begin << " round " << round;
}

}  // namespace
}  // namespace bt
