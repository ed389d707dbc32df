// The call stack: frames of the current thread.
#include "debugger.hpp"
#include "dslbase.hpp"
#include "dslthrd.hpp"

void Debugger::cmd_backtrace(const std::string&) {
  std::vector<DSL_Stack_Frame> frames;
  _session.on_dispatcher([&] {
    for (unsigned i = 0; i < 64; ++i) {
      DSL_Stack_Frame f;
      if (thread().stack_frame(f, i) != 0) break;
      frames.push_back(f);
    }
  });
  for (size_t i = 0; i < frames.size(); ++i) {
    const DSL_Absolute_Location* c = frames[i].current_location();
    unsigned long a = c ? static_cast<unsigned>(c->address()) : 0;
    say("#" + std::to_string(i) + " " + describe(a));
  }
}
