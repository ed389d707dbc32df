// What the user is told: the engine's notifications as they are heard, and
// where a thread stopped.
#include <cstdio>
#include <mutex>

#include "debugger.hpp"
#include "dslbase.hpp"
#include "dslproc.hpp"
#include "dslthrd.hpp"

namespace {

std::mutex out_lock;

}  // namespace

void say(const std::string& text) {
  std::lock_guard<std::mutex> hold(out_lock);
  std::fputs(text.c_str(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

void Debugger::event(const std::string& line) {
  auto starts = [&](const char* p) { return line.rfind(p, 0) == 0; };
  if (starts("module_added ")) say("Module loaded: " + line.substr(13));
  else if (starts("module_removed ")) say("Module freed: " + line.substr(15));
  else if (starts("thread_added ") && _session.process) say("Thread " + line.substr(13) + " created");
  else if (starts("thread_removed ")) say("Thread " + line.substr(15, line.find(' ', 15) - 15) + " ended");
  else if (starts("signaled ")) say("Exception " + line.substr(line.find("0x")));
  else if (starts("heap_ok")) say("The heap is in order.");
  else if (starts("heap_not_run ")) say("Heap check not run: " + line.substr(13));
  else if (starts("heap_corrupted ")) say("Heap corrupted: " + line.substr(15));
}

void Debugger::show_stop() {
  unsigned long a = static_cast<unsigned>(thread().current_location().address());
  say("Stopped in thread " + text(thread().id()) + " at " + describe(a));
  if (const Line* l = _info.line_at(a)) {
    std::string t = _sources.line(l->file, l->line);
    if (!t.empty()) say(std::to_string(l->line) + "\t" + t);
  }
}
