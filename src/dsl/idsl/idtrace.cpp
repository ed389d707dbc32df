/*
 * Writes run-control trace lines to stderr while DEBUGRUN is set. run_trace reports a decision at
 * once; a Reaction_Trace spans the handling of one event and reports the outcome from its
 * destructor.
 */
#include "idtrace.hpp"

#include <cstdio>
#include <cstdlib>
#include <exception>

#include "idcmd.hpp"
#include "idproc.hpp"
#include "idthrd.hpp"

namespace {

// One line, written at once so that the lines of two threads do not mix.
void write_line(int thread, unsigned at, const char* state, const char* event, const char* decision,
                unsigned address) {
  if (address)
    std::fprintf(stderr, "run: thread %d at 0x%08x %s %s: %s 0x%08x\n", thread, at, state, event, decision, address);
  else
    std::fprintf(stderr, "run: thread %d at 0x%08x %s %s: %s\n", thread, at, state, event, decision);
}

}  // namespace

bool run_trace_on() {
  // Read once, at the first call; the variable's presence counts, not its value.
  static const bool on = std::getenv("DEBUGRUN") != nullptr;
  return on;
}

void run_trace(const Thread& thread, const char* state, const char* event, const char* decision,
               unsigned address) {
  if (run_trace_on()) write_line(thread.int_id(), thread.current_address(), state, event, decision, address);
}

// Id and address are copied now, so the line tells where the event found the thread even if it
// moves. A null _process means tracing is off.
Reaction_Trace::Reaction_Trace(const Thread& thread, const Command& command, const char* event)
    : _process(run_trace_on() ? &thread.owner() : nullptr),
      _command(&command),
      _event(event),
      _thread(thread.int_id()),
      _at(thread.current_address()),
      _exceptions(_process ? std::uncaught_exceptions() : 0) {}

Reaction_Trace::~Reaction_Trace() {
  if (!_process) return;
  const char* decision = "failed";
  // Saved 1 and now 1 is a normal exit during an outer unwinding; now 2 means the handling threw.
  if (std::uncaught_exceptions() <= _exceptions)
    decision = _process->is_cmd_waiting() && _process->get_cmd() != _command ? "stop" : _process->get_cmd()->type();
  // The command must still exist here, even if the process has switched to another.
  write_line(_thread, _at, _command->type(), _event, decision, 0);
}
