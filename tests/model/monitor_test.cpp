// Memory monitors: snapshots, refreshes and writes.
#include "fixture.hpp"

using namespace sim;

namespace {

struct ModelMonitors : Model {
  // Readable: 0x3000-0x30FF and 0x3200-0x32FF; 0x3100-0x31FF is not.
  void SetUp() override {
    p.memory().map(0x3000, PAGE);
    p.memory().map(0x3200, PAGE);
  }
  // Each buffer as begin:size:valid.
  std::vector<std::string> shape(const DSL_Monitor& m) {
    std::vector<std::string> out;
    for (DSL_Monitor_Buffer* b : m.buffers()) {
      char text[64];
      std::snprintf(text, sizeof text, "%X:%X:%d", static_cast<unsigned>(b->range().begin().address()),
                    static_cast<unsigned>(b->range().size()), b->is_valid());
      out.push_back(text);
      EXPECT_EQ(b->size(), static_cast<unsigned>(b->range().size()));
    }
    return out;
  }
};

TEST_F(ModelMonitors, SnapshotsSplitReadableAndUnreadableStretches) {
  struct Case {
    unsigned begin, size;
    std::vector<std::string> expected;
  } cases[] = {
      {0x3110, 0x20, {"3110:20:0"}},                            // wholly unreadable, inside one page
      {0x3100, 0x100, {"3100:100:0"}},                          // exactly one unreadable page
      {0x3180, 0x100, {"3180:80:0", "3200:80:1"}},              // first page unreadable, second readable
      {0x30F0, 0x20, {"30F0:10:1", "3100:10:0"}},               // readable only in its first part
      {0x30F0, 0x120, {"30F0:10:1", "3100:100:0", "3200:10:1"}},
      {0x3010, 0x10, {"3010:10:1"}},
  };
  for (const Case& c : cases) {
    DSL_Monitor* m = space.add_monitor(at(c.begin), c.size);
    EXPECT_EQ(shape(*m), c.expected) << std::hex << c.begin;
    for (DSL_Monitor_Buffer* b : m->buffers()) {
      if (!b->is_valid()) {
        EXPECT_EQ(b->data(), Byte_String(b->size(), 0));
      }
    }
    space.remove_monitor(*m);
  }
}

TEST_F(ModelMonitors, AFullyReadableRangeCostsOneRead) {
  int before = p.sim_space().reads;
  space.add_monitor(at(0x3000), 0x80);
  EXPECT_EQ(p.sim_space().reads, before + 1);
}

TEST_F(ModelMonitors, ObserversHearOfChangesOnly) {
  DSL_Monitor* m = space.add_monitor(at(0x3010), 4);
  m->add_event_handler(recorder);
  Monitor_Manager& manager = space.monitor_manager();
  manager.update_monitors();
  EXPECT_TRUE(log.empty());
  p.memory().put(0x3012, {7});
  manager.update_monitors();
  manager.update_monitors();
  EXPECT_EQ(log, (std::vector<std::string>{"new_value"}));
  EXPECT_EQ(m->buffers()[0]->data(), Byte_String("\0\0\x07\0", 4));
}

TEST_F(ModelMonitors, WritesRefreshTheMonitorsTheyTouch) {
  std::vector<std::string> near, far;
  Recorder rn(near), rf(far);
  DSL_Monitor* m = space.add_monitor(at(0x3010), 4);
  DSL_Monitor* other = space.add_monitor(at(0x3080), 4);
  m->add_event_handler(rn);
  other->add_event_handler(rf);
  // The monitored bytes change behind the monitors' back; only a refresh
  // shows it.
  p.memory().put(0x3011, {1});
  p.memory().put(0x3081, {1});
  EXPECT_EQ(space.write(Byte_String("\x05", 1), at(0x300F), 1, 0), 1u);  // ends exactly at the start
  EXPECT_EQ(near, (std::vector<std::string>{"new_value"}));
  EXPECT_TRUE(far.empty());
  p.memory().put(0x3012, {2});
  space.write(Byte_String("\x05", 1), at(0x3040), 1, 0);  // touches neither
  EXPECT_EQ(near.size(), 1u);
  // Planting a trap instruction informs no monitor.
  p.memory().put(0x3010, {NOP});
  space.add_trap(at(0x3010), 0, 1, 0, 1, nullptr, nullptr);
  tm.install_user_traps();
  EXPECT_EQ(near.size(), 1u);
}

TEST_F(ModelMonitors, AMonitorAcrossTheMiddleOfTheAddressSpaceIsRefreshed) {
  p.memory().map(0x7FFFFF00u, 2 * PAGE);
  DSL_Monitor* m = space.add_monitor(at(0x7FFFFFF0u), 0x20);
  m->add_event_handler(recorder);
  p.memory().put(0x7FFFFFF4u, {3});
  space.write(Byte_String("\x00", 1), at(0x80000004u), 1, 0);
  EXPECT_EQ(log, (std::vector<std::string>{"new_value"}));
}

TEST_F(ModelMonitors, NumbersKeepIncreasingAndRemovalTellsObservers) {
  DSL_Monitor* a = space.add_monitor(at(0x3000), 4);
  int first = static_cast<Monitor*>(a)->number();
  a->add_event_handler(recorder);
  space.remove_monitor(*a);
  EXPECT_EQ(log, (std::vector<std::string>{"monitor_removed"}));
  DSL_Monitor* b = space.add_monitor(at(0x3000), 4);
  EXPECT_EQ(static_cast<Monitor*>(b)->number(), first + 1);
  EXPECT_EQ(space.monitors().num_items(), 1);
  Monitor stranger(at(0x3000), 4, 99, 99);
  space.remove_monitor(stranger);
  EXPECT_EQ(space.monitors().num_items(), 1);
}

}  // namespace
