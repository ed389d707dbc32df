// The run-control trace: with DEBUGRUN set in the environment (read once),
// every reaction of a command state and every pass of a step-through writes
// one line to standard error, such as
//   run: thread 1 at 0x00010030 CmdT_Stepthru trap: CmdT_Stepthru_Machstep
// that is the thread, its location, the current state, the event and the
// decision: the state the reaction left current, or "stop" when the thread
// stopped, or "failed" when the reaction threw. Without the setting
// nothing is written.
#pragma once

class Command;
class Process;
class Thread;

// Whether the trace is on.
bool run_trace_on();

// Writes one line of the trace, when it is on; an address not 0 follows the
// decision.
void run_trace(const Thread& thread, const char* state, const char* event, const char* decision,
               unsigned address = 0);

// Traces one reaction: made after the reason has refreshed the thread, it
// writes the line when the reaction ends.
class Reaction_Trace {
 public:
  Reaction_Trace(const Thread& thread, const Command& command, const char* event);
  Reaction_Trace(const Reaction_Trace&) = delete;
  Reaction_Trace& operator=(const Reaction_Trace&) = delete;
  ~Reaction_Trace();

 private:
  // The thread may be gone when the reaction ends: what the line needs is
  // taken at the start.
  const Process* _process;  // null while the trace is off
  const Command* _command;
  const char* _event;
  int _thread;
  unsigned _at;
  int _exceptions;
};
