// What the user is told: the engine's notifications as they are heard, where
// a thread stopped, and what the program itself wrote.
#include <tarn/session.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>

#include "debugger.hpp"
#include "dslaspc.hpp"
#include "dslbase.hpp"
#include "dslproc.hpp"
#include "dslos.hpp"
#include "dslsig.hpp"
#include "dslthrd.hpp"

namespace {

// Lines said on the command thread wait in the buffer until tarndbg waits
// (for input, for the program) or ends; lines said on the dispatcher thread
// go out at once, as the program runs. The stream's own lock keeps the lines
// of the two threads whole.
const std::thread::id command_thread = std::this_thread::get_id();
// Guards how much of the program's output was shown.
std::mutex output_lock;

}  // namespace

void say(const std::string& text, const char* before) {
  // The stream is locked once for the whole line. A short line with a text
  // before it (a command's echo after the prompt) goes out in one write.
  flockfile(stdout);
  char line[256];
  size_t b = before ? std::strlen(before) : 0;
  if (before && b + text.size() < sizeof line) {
    std::memcpy(line, before, b);
    std::memcpy(line + b, text.data(), text.size());
    line[b + text.size()] = '\n';
    fwrite_unlocked(line, 1, b + text.size() + 1, stdout);
  } else {
    if (before) fputs_unlocked(before, stdout);
    fwrite_unlocked(text.data(), 1, text.size(), stdout);
    putc_unlocked('\n', stdout);
  }
  funlockfile(stdout);
  if (std::this_thread::get_id() != command_thread) std::fflush(stdout);
}

void say_raw(const std::string& text) {
  std::fwrite(text.data(), 1, text.size(), stdout);
  if (std::this_thread::get_id() != command_thread) std::fflush(stdout);
}

void flush_said() {
  std::fflush(stdout);
}

void Debugger::event(const Host_Event& e) {
  // What the program wrote before the event is told first.
  show_output(true);
  switch (e.kind) {
    case Host_Event::Module_Added: {
      // A library's load is not told (modules lists what is loaded); what is
      // wrong with its debug information is. Heard on the dispatcher thread,
      // while the module is in the process.
      DSL_Process* p = _session.obs.process();
      if (p)
        for (DSL_Loaded_Module* m : p->address_space().loaded_modules())
          if (text(m->name()) == e.text) {
            std::string problem = debug_info_problem(m);
            if (!problem.empty()) say("Module " + e.text + ": " + problem);
            break;
          }
      break;
    }
    case Host_Event::Module_Removed: {
      // A library the program frees (not the modules of a program that ends,
      // told once its threads are gone).
      DSL_Process* p = _session.obs.process();
      if (p && p == _session.process && p->threads().num_items() > 0)
        for (DSL_Loaded_Module* m : p->address_space().loaded_modules())
          if (text(m->name()) == e.text) {
            library_freed(*m);
            break;
          }
      break;
    }
    case Host_Event::Thread_Added:
      if (_session.process) _many_threads = true, say("[New Thread " + e.thread + "]");
      break;
    case Host_Event::Thread_Removed: {
      // The program's last thread ends with the program, which tells its end.
      DSL_Process* p = _session.obs.process();
      if (!p || p->threads().num_items() > 1) say("[Thread " + e.thread + " exited]");
      break;
    }
    case Host_Event::Signaled: {
      unsigned long n = static_cast<unsigned long>(e.number);
      say("Exception in thread " + e.thread + ": " + exception_text(n));
      break;
    }
    case Host_Event::Heap_Ok: say("The heap is in order."); break;
    case Host_Event::Heap_Not_Run: say("Heap check not run: " + e.text); break;
    case Host_Event::Heap_Corrupted: {
      char at[16];
      std::snprintf(at, sizeof at, "0x%x", e.address);
      say("Heap corrupted: " + std::string(at) + " " + e.module + " " + e.text);
      break;
    }
    default: break;
  }
}

std::string Debugger::exception_text(unsigned long number) {
  std::string name = exception_name(number);
  return (name.empty() ? "unknown exception" : name) + " (" + hex(number, 8) + ")";
}

std::string Debugger::exception_name(unsigned long number) {
  // Exceptions have the top bits set; other numbers are ordinary exit codes.
  if (number < 0x80000000ul || !_session.os) return "";
  std::string name;
  _session.on_dispatcher([&] {
    for (DSL_Signal* s : _session.os->signals())
      if (s->id() == number) name = text(s->name());
  });
  return name;
}

// The program's output since the last call, as it wrote it. While the
// program runs only whole lines go out, so that a message never lands inside
// one; at a stop the rest follows, ended by a line end. Called from the
// dispatcher thread too (before each notification is told).
void Debugger::show_output(bool whole_lines) {
  std::lock_guard<std::mutex> hold(output_lock);
  if (!_pid) return;
  TULONG total = TarnQueryProcessOutput(static_cast<TPID>(_pid), nullptr, 0);
  if (total <= _output_shown) return;
  std::string all(total + 1, '\0');
  TULONG got = TarnQueryProcessOutput(static_cast<TPID>(_pid), &all[0], total + 1);
  if (got < total) total = got;
  if (total <= _output_shown) return;
  std::string text = all.substr(_output_shown, total - _output_shown);
  if (whole_lines) text.erase(text.rfind('\n') == std::string::npos ? 0 : text.rfind('\n') + 1);
  if (text.empty()) return;
  _output_shown += text.size();
  say_raw(text.back() == '\n' ? text : text + "\n");
}

void Debugger::show_stop(bool line_only) {
  unsigned long a = pc();
  // The stop and its source line go out together, after what the stop
  // concerned (breakpoints, watchpoints). A step that ends in the frame it
  // started in shows the line alone (with the address when within the line);
  // any other stop shows the place as the innermost frame reads, the
  // function with its arguments.
  std::string shown;
  shown.reserve(128);
  if (_stop_thread && &thread() != _stop_thread) shown.append("[Switching to ").append(thread_target(thread())).append("]\n");
  _stop_thread = &thread();
  shown.append(_stop_prefix);
  _stop_prefix.clear();
  const Line* l = _info.function_at(a) ? _info.line_at(a) : nullptr;
  line_only = line_only && l;
  if (!line_only) shown.append(frame_line(0).substr(4));
  else if (l->address != a) shown.append(hex(a, 8)).append("\t");
  if (l) {
    if (!line_only) shown.append("\n");
    shown.append(source_line(*l));
    list_around(l->file(), l->line);
  }
  _info_line_next = 0;
  say(shown);
  show_displays();
}
