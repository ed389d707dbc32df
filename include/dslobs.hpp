// Observer interfaces of the debug services. The host implements them and
// registers them on the object that reports; the engine never deletes them.
#pragma once

#include "culexcp.hpp"
#include "cullist.hpp"
#include <rt/istring.hpp>

// Callback interfaces through which the debug services report events to the host, with one
// abstract class per subject. The host derives from the ones it needs and passes the object to an
// add_event_handler operation, for example on the operating system, process or thread; from then
// on control flows from the engine into the host. Arguments are mostly references to the reporting
// objects, so a handler can query them during the call.
class DSL_Absolute_Location;
class DSL_Loaded_Module;
class DSL_Monitor;
class DSL_Process;
class DSL_Signal;
class DSL_Thread;
class DSL_Trap;
class DSL_Watchpoint;
class HSL_Register;

class DSL_Operating_System_Event_Handler {
 public:
  // Starts at 1, so a zeroed reason matches no enumerator.
  enum Process_Add_Reason : unsigned char { Process_Created = 1 };
  enum Process_Remove_Reason : unsigned char { Process_Ended = 2 };

  // The number is the load_id given to DSL_Operating_System::load, which lets the host match the
  // outcome to its request.
  virtual void load_completed(int load_id) = 0;                                          // 0
  virtual void load_failed(int load_id, CUL_Status::Code status, const IString& text) = 0;  // 1
  // Keeps slot 2 occupied so that process_added stays in slot 3. The empty body spares
  // implementers an override; removing the line would shift every later slot.
  virtual void reserved() {}                                                             // 2, not called
  virtual void process_added(DSL_Process& process, Process_Add_Reason reason) = 0;        // 3
  // The process is const here, so a handler can ask for id() but cannot call go(), stop() or the
  // non-const parent_id().
  virtual void process_removed(const DSL_Process& process, Process_Remove_Reason reason) = 0;  // 4
  virtual ~DSL_Operating_System_Event_Handler() {}
};

class DSL_Process_Event_Handler {
 public:
  enum Thread_Add_Reason : unsigned char { Thread_Created = 1 };
  enum Thread_Remove_Reason : unsigned char { Thread_Ended = 1, Thread_Ended_Locked = 2 };
  // Stop reasons passed to stopped().
  enum : unsigned char { Stop_Ordinary = 0, Stop_Heap_Error = 2 };

  virtual void module_added(DSL_Loaded_Module& module) = 0;                          // 0
  virtual void module_removed(DSL_Loaded_Module& module) = 0;                        // 1
  // The reason is a plain unsigned char and 1 has no name in the enum above, so a switch over it
  // needs a default branch.
  virtual void stopped(const IString& text, unsigned char reason) = 0;               // 2
  virtual void thread_added(DSL_Thread& thread, Thread_Add_Reason reason) = 0;       // 3
  virtual void thread_removed(DSL_Thread& thread, Thread_Remove_Reason reason) = 0;  // 4
  virtual ~DSL_Process_Event_Handler() {}
};

class DSL_Storage_Event_Handler {
 public:
  // The location is not const: a handler that steps through the written memory with += would
  // change the object it was given. Advance a clone() instead and delete it afterwards.
  virtual void memory_written(DSL_Process& process, DSL_Absolute_Location& location,
                              unsigned length) = 0;  // 0
  virtual ~DSL_Storage_Event_Handler() {}
};

class DSL_Heap_Check_Event_Handler {
 public:
  virtual void heap_check_not_run(DSL_Process& process, const IString& text) = 0;     // 0
  virtual void heap_corrupted(DSL_Process& process, const DSL_Absolute_Location& location,
                              DSL_Loaded_Module& module, const IString& text) = 0;   // 1
  virtual void heap_ok(DSL_Process& process) = 0;                                    // 2
  virtual ~DSL_Heap_Check_Event_Handler() {}
};

class DSL_Thread_Event_Handler {
 public:
  virtual void signaled(DSL_Thread& thread, const DSL_Signal& signal, int is_exception_handler,
                        int retry_allowed) = 0;                                      // 0
  // A class that also implements DSL_Process_Event_Handler must override both stopped operations,
  // because their parameters differ and one does not stand in for the other.
  virtual void stopped(DSL_Thread& thread) = 0;                                      // 1
  virtual void trapped(DSL_Thread& thread, List<DSL_Trap*>& triggered) = 0;          // 2
  virtual ~DSL_Thread_Event_Handler() {}
};

class DSL_Register_Event_Handler {
 public:
  virtual void register_written(DSL_Thread& thread, const HSL_Register& reg) = 0;    // 0
  virtual ~DSL_Register_Event_Handler() {}
};

class DSL_Trap_Event_Handler {
 public:
  virtual void trap_removed(DSL_Trap& trap) = 0;                                     // 0
  // thread: the thread that stopped on the trap; null for a load trap that
  // triggered before the process had a thread.
  virtual void trap_triggered(DSL_Trap& trap, DSL_Thread* thread) = 0;               // 1
  virtual ~DSL_Trap_Event_Handler() {}
};

// One operation per access type: slot 0 type 0, 1 type 1, 2 type 3, 4 type 2.
class DSL_Watchpoint_Event_Handler {
 public:
  virtual void accessed_type_0(DSL_Watchpoint& watchpoint, DSL_Thread& thread) = 0;  // 0
  virtual void accessed_type_1(DSL_Watchpoint& watchpoint, DSL_Thread& thread) = 0;  // 1
  virtual void accessed_type_3(DSL_Watchpoint& watchpoint, DSL_Thread& thread) = 0;  // 2
  virtual void watchpoint_removed(DSL_Watchpoint& watchpoint) = 0;                   // 3
  // Must stay behind watchpoint_removed despite its lower number. Moved up to slot 2, it would
  // push type 3 to slot 3 and the removal to slot 4, and callers built for the old order would
  // reach the wrong operation.
  virtual void accessed_type_2(DSL_Watchpoint& watchpoint, DSL_Thread& thread) = 0;  // 4
  virtual ~DSL_Watchpoint_Event_Handler() {}
};

class DSL_Monitor_Event_Handler {
 public:
  virtual void new_value(DSL_Monitor& monitor) = 0;        // 0
  virtual void monitor_removed(DSL_Monitor& monitor) = 0;  // 1
  virtual ~DSL_Monitor_Event_Handler() {}
};
