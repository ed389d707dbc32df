// Watchpoints and the watchpoint manager.
#include "fixture.hpp"

using namespace sim;

namespace {

struct ModelWatch : Model {
  void SetUp() override { p.memory().map(0x4000, PAGE); }
  // Trigger limit and last pass are fixed at 0, which means none; from is the first pass reported
  // and every the interval between reports.
  DSL_Watchpoint* add(CUL_Status::Code& status, unsigned address, unsigned size, unsigned char type,
                      unsigned from = 1, unsigned every = 1, DSL_Thread* thread = nullptr) {
    return space.add_watchpoint(status, at(address), size, type, 0, from, 0, every, thread);
  }
};

TEST_F(ModelWatch, StatusesOfRefusedWatchpoints) {
  CUL_Status::Code status = CUL_Status::OK;
  EXPECT_EQ(add(status, 0x4004, 4, 1), nullptr);
  EXPECT_EQ(status, 4);
  // 0x4002 is not a multiple of the size, 4.
  EXPECT_EQ(add(status, 0x4002, 4, 2), nullptr);
  EXPECT_EQ(status, 13);
  EXPECT_EQ(add(status, 0x4004, 4, 2, 1, 0), nullptr);  // every 0: the pass counter would divide by it
  EXPECT_EQ(status, 999);
  EXPECT_NE(add(status, 0x4004, 4, 2), nullptr);
  EXPECT_EQ(status, 0);
  // The watchpoint at 0x4004 already takes the one resource, so the next request is refused with
  // 12 and the list keeps its single entry.
  p.sim_space().sim_watch().resources = 1;
  EXPECT_EQ(add(status, 0x4008, 4, 2), nullptr);
  EXPECT_EQ(status, 12);
  EXPECT_EQ(space.watchpoints().num_items(), 1);
  EXPECT_EQ(space.watchpoints_exist(), 1);
}

struct Any_Type : Sim_Watchpoint_Manager {
  using Sim_Watchpoint_Manager::Sim_Watchpoint_Manager;
  // Accepts each access type, so that a watchpoint of type 0 gets as far as being created.
  int system_valid_watchpoint_type(DSL_Watchpoint::Access_Type) override { return 1; }
};

TEST_F(ModelWatch, TypeZeroKeepsTheWatchedBytes) {
  p.memory().put(0x4010, {0xA, 0xB, 0xC, 0xD});
  Any_Type manager(space);
  CUL_Status::Code status;
  DSL_Watchpoint* w = manager.add_watchpoint(status, at(0x4010), 4, 0, 0, 1, 0, 1, nullptr);
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(static_cast<Watchpoint*>(w)->buffer(), Byte_String("\x0A\x0B\x0C\x0D", 4));
  // This manager is separate from the one space uses, so the watchpoint has to be removed through
  // it.
  manager.remove_watchpoint(*w);
}

TEST_F(ModelWatch, PassesAreCountedPerThreadAndReportedByType) {
  Sim_Thread& other = p.add_sim_thread(2, 0);
  CUL_Status::Code status;
  DSL_Watchpoint* w = add(status, 0x4004, 4, 2, 2, 1, &t);
  ASSERT_NE(w, nullptr);
  w->add_event_handler(recorder);
  int id = p.sim_space().sim_watch().armed_at(0x4004);
  Watchpoint_Reason reason(id);
  Watchpoint_Manager& m = space.watchpoint_manager();
  // If this pass were counted, the first pass of t would be the second overall and would already
  // be reported.
  EXPECT_EQ(m.triggered_watchpoints(other, reason), 0);  // another thread: not counted
  EXPECT_EQ(m.triggered_watchpoints(t, reason), 0);      // pass 1 counted, not reported
  EXPECT_EQ(m.triggered_watchpoints(t, reason), 1);
  EXPECT_EQ(w->trigger_count(), 1u);
  EXPECT_EQ(log, (std::vector<std::string>{"access2 1"}));
}

TEST_F(ModelWatch, RemovalTellsObserversOnce) {
  CUL_Status::Code status;
  DSL_Watchpoint* w = add(status, 0x4004, 4, 2);
  w->add_event_handler(recorder);
  space.remove_watchpoint(*w);
  EXPECT_EQ(log, (std::vector<std::string>{"watchpoint_removed"}));
  EXPECT_EQ(space.watchpoints().num_items(), 0);
  EXPECT_EQ(p.sim_space().sim_watch().armed_at(0x4004), 0);
  // It has the address and size of the watchpoint just removed, but the manager did not create it.
  Watchpoint stranger(at(0x4004), 4, 2, 0, 1, 0, 1, nullptr, space);
  space.remove_watchpoint(stranger);  // not held: ignored
  EXPECT_EQ(log.size(), 1u);
}

// The watched bytes are 0x4004-0x4007: the store to 0x4100 misses them, the one to 0x4006 hits.
// SET and the two stores take 5 bytes each, so ip 0x100F is the NOP behind the second store. The
// stop comes after the store is done, as the 0x42 in memory shows.
TEST_F(ModelWatch, AStoreIntoAWatchedRangeStopsTheProcess) {
  observe();
  p.memory().put(0x1000, Code(0x1000).set(0x42).store(0x4100).store(0x4006).nop().trap().bytes);
  CUL_Status::Code status;
  DSL_Watchpoint* w = add(status, 0x4004, 4, 2);
  w->add_event_handler(recorder);
  t.go();
  world.dispatcher.pump();
  EXPECT_EQ(log, (std::vector<std::string>{"access2 1", "stopped 1", "process_stopped '' 0"}));
  EXPECT_EQ(byte(0x4006), 0x42);
  EXPECT_EQ(t.ip, 0x100Fu);
  EXPECT_TRUE(p.is_cmd_waiting());
}

TEST_F(ModelWatch, AnUnreportedPassResumesTheThread) {
  observe();
  p.memory().put(0x1000, Code(0x1000).store(0x4004).store(0x4004).trap().bytes);
  CUL_Status::Code status;
  // The first pass reported is 2. No recorder is attached to this watchpoint, so the log shows the
  // stop without an access entry; ip 0x100A is the end of the second 5-byte store.
  add(status, 0x4004, 4, 2, 2);
  t.go();
  world.dispatcher.pump();
  // The first store is a pass that is not reported; the second stops.
  EXPECT_EQ(log, (std::vector<std::string>{"stopped 1", "process_stopped '' 0"}));
  EXPECT_EQ(t.ip, 0x100Au);
}

}  // namespace
