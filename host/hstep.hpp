// Source-line stepping as a front end builds it from the engine's
// step-through: one line's code as the step range, calls stepped over or
// into, and, after a step into a function, the rest of the way through the
// function's prolog to its first line.
#pragma once

class DSL_Thread;

// Starts a step of the thread through the code [begin, end) of the source
// line it is on: the step ends where the thread leaves the line by falling
// out of it or by a branch, and, when into, also on the first instruction
// that a call leads to. Answers the engine's answer to the request.
int step_source_line(DSL_Thread& thread, unsigned long begin, unsigned long end, bool into);

// A step into a function ends on its entry, before the prolog has set up the
// function's frame. Where the thread stands on the entry of a function whose
// first source line lies behind it, at body, this starts the step through
// the prolog that ends on that line (calls in the prolog are stepped over)
// and answers the engine's answer; it answers -1, and starts nothing, where
// the thread is elsewhere.
int step_through_prolog(DSL_Thread& thread, unsigned long entry, unsigned long body);
