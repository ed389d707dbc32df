// The debug services started through start_dsl over the test host, driven as
// the host drives them, with failures reported to the test.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "dslaspc.hpp"
#include "dslbase.hpp"
#include "dslthrd.hpp"
#include "dsltrap.hpp"
#include "hfsession.hpp"

#include "../shared/debuggee_files.hpp"

namespace bt {

using debuggee_files::debuggee;
using debuggee_files::symbols;

class Engine : public Host_Session {
 public:
  Engine();

  // Loads the debuggee and waits for its first stop; null on failure.
  DSL_Process* load(const std::string& file, const std::string& args = "",
                    DSL_Operating_System::Child_Processing_Status child = DSL_Operating_System::Program_Only);
  // Waits for a line starting with one of the prefixes; fails the test on
  // time-out.
  std::string wait(const std::string& prefixes);
  // Runs request on the dispatcher and waits for the notification it causes.
  std::string run(const std::function<int()>& request, const std::string& until = "stopped ");
  DSL_Trap* trap_at(uint32_t address);
  uint32_t read32(uint32_t address);
  uint32_t reg(int id);
  DSL_Thread& thread() const;
  TPID pid() const;
};

}  // namespace bt
