// Breakpoints (traps and load traps), watchpoints and memory monitors as the
// host sees them. The address space and the process create them; the host
// learns of triggers, accesses, new values and removals through the observer
// interfaces of dslobs.hpp.
#pragma once

#include "cullist.hpp"
#include <rt/istring.hpp>

class DSL_Absolute_Location;
class DSL_Load_Trap;
class DSL_Monitor_Buffer;
class DSL_Monitor_Event_Handler;
class DSL_Trap_Event_Handler;
class DSL_Watchpoint_Event_Handler;

class DSL_Trap {
 public:
  virtual void add_event_handler(DSL_Trap_Event_Handler& handler) = 0;     // 0
  virtual DSL_Load_Trap* as_load_trap() = 0;                               // 1
  virtual unsigned every_pass() const = 0;                                 // 2
  virtual unsigned from_pass() const = 0;                                  // 3
  // The trap's location; null for a load trap.
  virtual const DSL_Absolute_Location* location() const = 0;               // 4
  virtual unsigned max_pass() const = 0;                                   // 5
  virtual unsigned max_triggers() const = 0;                               // 6
  virtual bool operator==(const DSL_Trap& other) const = 0;                 // 7
  virtual bool operator!=(const DSL_Trap& other) const = 0;                 // 8
  virtual void remove_event_handler(DSL_Trap_Event_Handler& handler) = 0;  // 9
  virtual unsigned trigger_count() const = 0;                              // 10
  virtual ~DSL_Trap() {}                                                   // 11
};

class DSL_Load_Trap {
 public:
  virtual const IString& module_name() const = 0;  // 0
  virtual ~DSL_Load_Trap() {}                      // 1
};

class DSL_Watchpoint {
 public:
  // The kind of access watched, 0 to 3 (the operating system says which are
  // valid; type 2 is a write access).
  using Access_Type = unsigned char;

  virtual Access_Type access_type() const = 0;                                   // 0
  virtual void add_event_handler(DSL_Watchpoint_Event_Handler& handler) = 0;     // 1
  virtual unsigned every_pass() const = 0;                                       // 2
  virtual unsigned from_pass() const = 0;                                        // 3
  virtual const DSL_Absolute_Location& location() const = 0;                     // 4
  virtual unsigned max_pass() const = 0;                                         // 5
  virtual unsigned max_triggers() const = 0;                                     // 6
  virtual bool operator==(const DSL_Watchpoint& other) const = 0;                 // 7
  virtual bool operator!=(const DSL_Watchpoint& other) const = 0;                 // 8
  virtual void remove_event_handler(DSL_Watchpoint_Event_Handler& handler) = 0;  // 9
  virtual unsigned size() const = 0;                                             // 10
  virtual unsigned trigger_count() const = 0;                                    // 11
  virtual ~DSL_Watchpoint() {}                                                   // 12
};

class DSL_Monitor {
 public:
  virtual void add_event_handler(DSL_Monitor_Event_Handler& handler) = 0;     // 0
  // The last snapshot: readable stretches (valid) and unreadable ones.
  virtual const List<DSL_Monitor_Buffer*>& buffers() const = 0;               // 1
  virtual const DSL_Absolute_Location& location() const = 0;                  // 2
  virtual bool operator==(const DSL_Monitor& other) const = 0;                 // 3
  virtual bool operator!=(const DSL_Monitor& other) const = 0;                 // 4
  virtual void remove_event_handler(DSL_Monitor_Event_Handler& handler) = 0;  // 5
  virtual unsigned size() const = 0;                                          // 6
  virtual ~DSL_Monitor() {}                                                   // 7
};
