// DSL_Thread: the host's view of one debuggee thread: run control, stepping,
// registers, stack frames and observers.
//
// Run-control requests answer 0 when the thread was resumed or stepped and 1
// when refused; every request except go() is refused while another request of
// the process is in progress.
#pragma once

#include "culbits.hpp"
#include "cullist.hpp"
#include "dslobs.hpp"
#include "hslproc.hpp"
#include <rt/istring.hpp>

class DSL_Absolute_Location;
class DSL_Absolute_Range;
class DSL_Process;
class DSL_Signal;
class DSL_Stack_Frame;
class HSL_Machine_Expression_Context;
class HSL_Processor;

class DSL_Thread {
 public:
  // Bit set of a step-through request.
  enum Exit_Criterion : int {
    Exit_On_Call = 0x01,          // a call stepped out of the ranges may end the step
    Exit_On_Branch = 0x02,        // a branch stepped out of the ranges may end the step
    Exit_On_Fallthru = 0x04,      // falling through the end of a range stops there
    Exit_Never_In_Ranges = 0x08,  // never end while inside a step range
    Exit_Call_In_Target = 0x20,   // after a call, end only inside a target range
    Exit_Branch_In_Target = 0x40  // after a branch, end only inside a target range
  };
  // The four exits of a step into calls; with all of them set, a step that
  // ends after a transfer follows an object-model dispatch into its method.
  static constexpr int Exit_Step_Into = Exit_On_Call | Exit_On_Branch | Exit_On_Fallthru | Exit_Never_In_Ranges;

  // application_state: what the system's scheduler makes of the thread.
  enum Application_State : unsigned char {
    Application_Blocked = 0,           // waits in the system
    Application_In_Critical_Section = 1,
    Application_Runnable = 2,
    Application_Suspended = 3,
    Application_Ending = 4             // being removed from its process
  };

  // control_state: whether the system lets the thread run.
  enum Control_State : unsigned char { Control_Frozen = 0, Control_Thawed = 1 };

  // stack_frame's answers past the last frame: the end of the frame chain,
  // where the walk could not go on (unreadable stack, no frame fits), or a
  // last frame in code without a frame that could not be followed, whose
  // caller is not known.
  enum Frame_Answer : int { Frame_Chain_End = 6, Frame_Walk_Cut = 7, Frame_Caller_Unknown = 8 };

  virtual void add_event_handler(DSL_Thread_Event_Handler& handler) = 0;                   // 0
  virtual void add_event_handler(DSL_Register_Event_Handler& handler) = 0;                 // 1
  virtual unsigned char application_state() const = 0;                                     // 2
  virtual HSL_Machine_Expression_Context& context() = 0;                                    // 3
  virtual unsigned char control_state() const = 0;                                         // 4
  virtual const DSL_Absolute_Location& current_location() const = 0;                       // 5
  virtual unsigned short freeze() = 0;                                                      // 6
  virtual int go() = 0;                                                                     // 7
  virtual int go(const DSL_Signal& signal) = 0;                                             // 8
  virtual int go(const DSL_Absolute_Location& location) = 0;                                // 9
  virtual int go(const DSL_Absolute_Location& location, const DSL_Signal& signal) = 0;     // 10
  virtual IString id() const = 0;                                                           // 11
  virtual int is_on_stack(const DSL_Absolute_Location& location) = 0;                       // 12
  virtual int machine_step() = 0;                                                           // 13
  virtual int machine_step(const DSL_Signal& signal) = 0;                                   // 14
  virtual int machine_step_over() = 0;                                                      // 15
  virtual int machine_step_over(const DSL_Signal& signal) = 0;                              // 16
  virtual int num_stack_frames() = 0;                                                       // 17
  virtual bool operator==(const DSL_Thread& other) const = 0;                                // 18
  virtual bool operator!=(const DSL_Thread& other) const = 0;                                // 19
  virtual DSL_Process& process() const = 0;                                                 // 20
  virtual HSL_Processor& processor() const = 0;                                             // 21
  virtual unsigned short read(Bit_Pattern& value, const HSL_Register& reg,
                              HSL_Register::Value_Attribute& attribute) = 0;                // 22
  virtual unsigned remaining_stack_size() = 0;                                              // 23
  virtual void remove_event_handler(DSL_Thread_Event_Handler& handler) = 0;                // 24
  virtual void remove_event_handler(DSL_Register_Event_Handler& handler) = 0;              // 25
  virtual int restore_signal_state() = 0;                                                   // 26
  virtual int set_location(const DSL_Absolute_Location& location) = 0;                      // 27
  // 0 with frame n filled in, non-zero when there is no frame n.
  virtual int stack_frame(DSL_Stack_Frame& frame, unsigned n) = 0;                          // 28
  virtual int step_return(unsigned n) = 0;                                                  // 29
  virtual int step_thru(const List<DSL_Absolute_Range*>& ranges, Exit_Criterion criterion,
                        const List<DSL_Absolute_Range*>& target_ranges) = 0;                // 30
  virtual int step_thru(const List<DSL_Absolute_Range*>& ranges, Exit_Criterion criterion,
                        const List<DSL_Absolute_Range*>& target_ranges,
                        const DSL_Signal& signal) = 0;                                      // 31
  virtual int step_to_signal_handler() = 0;                                                 // 32
  virtual int stop() = 0;                                                                   // 33
  virtual int thaw() = 0;                                                                   // 34
  virtual unsigned short write(const Bit_Pattern& value, const HSL_Register& reg) = 0;      // 35
  virtual ~DSL_Thread() {}                                                                  // 36
};
