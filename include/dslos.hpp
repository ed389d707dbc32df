// DSL_Operating_System: the root of the debug services. The host receives it
// from start_dsl and reaches every process, thread and address space through it.
#pragma once

#include "cullist.hpp"
#include "dslobs.hpp"
#include "dslsig.hpp"
#include <rt/istring.hpp>

// Starts, attaches to, detaches from and terminates debuggee processes, and answers questions
// about the system they run on. No operation here returns a DSL_Process: the host gets one through
// process_added on a registered handler. The handler therefore has to be added before load or
// attach, or the host can miss the report.
class DSL_PID;
class DSL_Process;

class DSL_Operating_System {
 public:
  // Passed to load: 1 debugs the program's child processes as well, any
  // other value the program alone.
  enum Child_Processing_Status : unsigned char { Program_Only = 0, With_Children = 1 };

  virtual const List<DSL_PID*>& active_pids(List<DSL_PID*>& pids) const = 0;                  // 0
  virtual void add_event_handler(DSL_Operating_System_Event_Handler& handler) = 0;            // 1
  // Takes no load_id, unlike load, so a handler cannot tie a later report to this request by
  // number.
  virtual int attach(const DSL_PID& pid) = 0;                                                 // 2
  virtual void detach(DSL_Process& process) = 0;                                              // 3
  virtual const IString& find_file(IString& out, const IString& name, const IString& path) const = 0;  // 4
  virtual const unsigned char* get_DBCS_table() const = 0;                                    // 5
  virtual int is_DBCS_active() const = 0;                                                     // 6
  // Choose a different load_id for each load still pending, since load_completed carries nothing
  // else to tell them apart. The compiler cannot check what window_data points to, because it is
  // untyped.
  virtual int load(int load_id, const IString& program, const IString& parameters,
                   const void* window_data, Child_Processing_Status child_processing) = 0;    // 7
  virtual IString& name(IString& out) const = 0;                                              // 8
  virtual int operating_system_command(const IString& text, int n) = 0;                       // 9
  virtual bool operator==(const DSL_Operating_System& other) const = 0;                        // 10
  virtual bool operator!=(const DSL_Operating_System& other) const = 0;                        // 11
  virtual int read_DBCS_table(int byte) const = 0;                                            // 12
  virtual void remove_event_handler(DSL_Operating_System_Event_Handler& handler) = 0;         // 13
  // The list is const but its elements are not, so a signal taken from it can be passed to
  // DSL_Process::set_signal_mask.
  virtual const List<DSL_Signal*>& signals() const = 0;                                       // 14
  virtual int terminate_process(DSL_Process& process) = 0;                                    // 15
  virtual ~DSL_Operating_System() {}                                                          // 16
};
