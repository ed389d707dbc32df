// The debug services started through start_dsl over the test host, with a
// recording observer, and helpers that drive them as the host does: every
// request runs on the dispatcher's thread, between events.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "dslaspc.hpp"
#include "dslbase.hpp"
#include "dslos.hpp"
#include "dslproc.hpp"
#include "dslthrd.hpp"
#include "hfsetup.hpp"
#include "hobs.hpp"

namespace bt {

std::string debuggee(const std::string& file);
// Symbol addresses of a debuggee (from its map file).
std::map<std::string, uint32_t> symbols(const std::string& stem);

class Engine {
 public:
  Engine();
  ~Engine();

  // Runs fn on the dispatcher's thread and waits for it.
  void on_dispatcher(const std::function<void()>& fn);
  // Loads the debuggee and waits for its first stop; null on failure.
  DSL_Process* load(const std::string& file, const std::string& args = "",
                    DSL_Operating_System::Child_Processing_Status child = DSL_Operating_System::Program_Only);
  // Waits for a line starting with prefix after the mark; answers it ("" on
  // time-out, which fails the test).
  std::string wait(const std::string& prefix);
  // Sets the mark to the end of what was heard so far.
  void mark() { _mark = obs.size(); }
  // Runs request on the dispatcher and waits for the stop it causes.
  std::string run(const std::function<int()>& request, const std::string& until = "stopped ");
  DSL_Trap* trap_at(uint32_t address);
  uint32_t read32(uint32_t address);
  uint32_t reg(int id);
  DSL_Thread& thread() const;
  // Terminates the process and waits for its removal.
  void terminate();

  Host_Services host;
  Host_Observer obs;
  DSL_Operating_System* os = nullptr;
  DSL_Process* process = nullptr;

 private:
  size_t _mark = 0;
};

}  // namespace bt
