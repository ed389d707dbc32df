#include "hstep.hpp"

#include <memory>

#include "dslaspc.hpp"
#include "dslbase.hpp"
#include "dslproc.hpp"
#include "dslthrd.hpp"

namespace {

int step_through(DSL_Thread& thread, unsigned long begin, unsigned long end, int criterion) {
  if (end <= begin) return 1;
  DSL_Address_Space& space = thread.process().address_space();
  std::unique_ptr<DSL_Absolute_Location> at(space.make_location(Unsigned_Bits(static_cast<unsigned>(begin))));
  std::unique_ptr<DSL_Absolute_Range> range(space.make_range(*at, static_cast<unsigned>(end - begin)));
  List<DSL_Absolute_Range*> ranges(1), none(0);
  ranges.append(range.get());
  return thread.step_thru(ranges, DSL_Thread::Exit_Criterion(criterion), none);
}

}  // namespace

// A line is left, never ended inside: a branch back into it goes on. A step
// into calls thereby sets all four exit bits, with which the debug services
// follow a call the object model dispatches into the method it runs.
int step_source_line(DSL_Thread& thread, unsigned long begin, unsigned long end, bool into) {
  int criterion = DSL_Thread::Exit_On_Fallthru | DSL_Thread::Exit_On_Branch | DSL_Thread::Exit_Never_In_Ranges |
                  (into ? DSL_Thread::Exit_On_Call : 0);
  return step_through(thread, begin, end, criterion);
}

int step_through_prolog(DSL_Thread& thread, unsigned long entry, unsigned long body) {
  if (body <= entry || static_cast<unsigned>(thread.current_location().address()) != entry) return -1;
  return step_through(thread, entry, body, DSL_Thread::Exit_On_Fallthru);
}
