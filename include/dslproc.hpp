// DSL_Process: the host's view of one debuggee process.
#pragma once

#include "cullist.hpp"
#include "dslobs.hpp"
#include "dslsig.hpp"
#include <rt/istring.hpp>

// Gives the host run control over one process, its signal masks and load traps, and access to its
// threads and address space. Requests go in through these operations, while events come back
// through three kinds of handler: process, heap check and storage. Handlers must be registered
// before the request whose report they are to receive.
class CUL_Condition;
class DSL_Absolute_Location;
class DSL_Address_Space;
class DSL_Operating_System;
class DSL_PID;
class DSL_Thread;
class DSL_Trap;

class DSL_Process {
 public:
  virtual DSL_Address_Space& address_space() const = 0;                                     // 0
  // The overload is chosen by the handler's static type. An object that implements two of these
  // interfaces makes the call ambiguous, so cast it to the interface meant and register it once
  // for each.
  virtual void add_event_handler(DSL_Heap_Check_Event_Handler& handler) = 0;               // 1
  virtual void add_event_handler(DSL_Process_Event_Handler& handler) = 0;                  // 2
  virtual void add_event_handler(DSL_Storage_Event_Handler& handler) = 0;                  // 3
  // A trap on the loading of a module; module_name in the load-module form
  // (directory dropped, ".DLL" added when there is no extension, upper case).
  virtual DSL_Trap* add_load_trap(const IString& module_name, unsigned max_triggers, unsigned from,
                                  unsigned max, unsigned every, CUL_Condition* condition,
                                  DSL_Thread* thread) = 0;                                  // 4
  virtual const List<DSL_Signal::Mask>& all_signal_masks() const = 0;                       // 5
  virtual int go() = 0;                                                                     // 6
  virtual int go(const DSL_Signal& signal) = 0;                                             // 7
  // Returns nothing; the outcome arrives through DSL_Heap_Check_Event_Handler as not run,
  // corrupted or ok.
  virtual void heap_check() = 0;                                                            // 8
  virtual int is_busy() const = 0;                                                          // 9
  virtual int is_on_stack(const DSL_Absolute_Location& location) = 0;                       // 10
  virtual const DSL_PID& id() const = 0;                                                    // 11
  virtual DSL_Operating_System& operating_system() const = 0;                               // 12
  virtual bool operator==(const DSL_Process& other) const = 0;                               // 13
  virtual bool operator!=(const DSL_Process& other) const = 0;                               // 14
  // Answers a reference, so the caller must not delete it, whereas DSL_PID::parent() hands over a
  // new object.
  virtual const DSL_PID& parent_id() = 0;                                                   // 15
  virtual void remove_event_handler(DSL_Process_Event_Handler& handler) = 0;               // 16
  virtual void remove_event_handler(DSL_Heap_Check_Event_Handler& handler) = 0;            // 17
  virtual void remove_event_handler(DSL_Storage_Event_Handler& handler) = 0;               // 18
  // Counterpart of add_load_trap. Traps from DSL_Address_Space::add_trap go to that class's
  // remove_trap; both take a DSL_Trap&, so the compiler does not catch a mix-up.
  virtual void remove_load_trap(DSL_Trap& trap) = 0;                                        // 19
  // 1 when the mask is one of the signal's valid masks and was set, else 0.
  virtual int set_signal_mask(DSL_Signal& signal, DSL_Signal::Mask mask) = 0;               // 20
  virtual DSL_Signal::Mask signal_mask(const DSL_Signal& signal) = 0;                       // 21
  virtual int stop() = 0;                                                                   // 22
  virtual void terminate_thread(DSL_Thread& thread) = 0;                                    // 23
  // A reference, not a copy, so the list may change as threads come and go; copy the pointers
  // before a loop that calls terminate_thread.
  virtual const List<DSL_Thread*>& threads() const = 0;                                     // 24
  virtual ~DSL_Process() {}                                                                 // 25
};
