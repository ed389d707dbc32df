// Shared test fixture: a world with one process (id 7) whose first thread
// starts at 0x1000, and a recorder of observer calls.
#pragma once

#include <gtest/gtest.h>

#include "sim.hpp"

namespace sim {

// The status of the CUL_Exception f throws, 0 when it throws none.
inline int status_of(const std::function<void()>& f) {
  try {
    f();
  } catch (const CUL_Exception& e) {
    return e.status_code();
  }
  return 0;
}

struct Model : ::testing::Test {
  std::vector<std::string> log;
  Recorder recorder{log};
  World world;
  Sim_Process& p = world.os->new_process(7, 0x1000);
  Sim_Thread& t = p.sim_thread(0);
  Address_Space& space = p.space();
  Trap_Manager& tm = space.trap_manager();

  Absolute_Location at(unsigned a) { return Absolute_Location(space, a); }
  unsigned char byte(unsigned a) { return p.memory().byte(a); }
  // Registers the recorder on the process and its first thread.
  void observe() {
    p.add_event_handler(static_cast<DSL_Process_Event_Handler&>(recorder));
    t.add_event_handler(static_cast<DSL_Thread_Event_Handler&>(recorder));
  }
};

}  // namespace sim
