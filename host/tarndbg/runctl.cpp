// Run control: starting and ending the program, resuming and stepping its
// threads, and waiting for them to stop.
#include <tarn/session.h>

#include <memory>

#include "debugger.hpp"
#include "dslaspc.hpp"
#include "dslbase.hpp"
#include "dslproc.hpp"
#include "dslthrd.hpp"
#include "hstep.hpp"
#include "tarndsl.hpp"

Debugger::Debugger(const std::string& program, const std::string& args, std::vector<std::string> source_dirs)
    : _session(IString(TARNDBG_MESSAGES)), _program(program), _args(args), _sources(std::move(source_dirs)) {
  _session.obs.echo = [this](const std::string& line) { event(line); };
  _session.attach(start_dsl(_session.host.dispatcher, *_session.host.processor, _session.host.reader));
}

Debugger::~Debugger() {
  if (_session.process) _session.terminate();
}

bool Debugger::start() {
  std::string failure;
  say("Starting " + _program);
  if (!_session.load(_program, _args, DSL_Operating_System::Program_Only, failure)) {
    say("Cannot start the program: " + failure);
    return false;
  }
  update_info();
  for (DSL_Loaded_Module* m : _session.process->address_space().loaded_modules())
    say("Module " + text(m->name()));
  show_stop();
  return true;
}

void Debugger::update_info() {
  _session.on_dispatcher([this] {
    if (_session.process) _info.update(*_session.process);
  });
}

DSL_Thread& Debugger::thread() {
  DSL_Process& p = *_session.process;
  for (DSL_Thread* t : p.threads())
    if (t == _current) return *t;
  _current = _session.obs.last_thread();
  bool listed = false;
  for (DSL_Thread* t : p.threads()) listed = listed || t == _current;
  if (!listed) _current = p.threads()[0];
  return *_current;
}

void Debugger::resume(const std::function<int()>& request, const std::function<std::function<int()>()>& then) {
  size_t from = _session.obs.size();
  if (_session.request(request) != 0) {
    say("The request was refused.");
    return;
  }
  for (;;) {
    std::string line = _session.wait("process_stopped|thread_removed|process_removed", std::chrono::seconds(60));
    if (line.empty()) {
      say("The program did not stop.");
      return;
    }
    if (line.rfind("process_stopped", 0) == 0) {
      update_info();
      std::vector<std::string> lines = _session.obs.lines();
      // The first thread to report its stop is the one that stopped.
      for (size_t i = from; i < lines.size(); ++i)
        if (lines[i].rfind("stopped ", 0) == 0) {
          std::string id = lines[i].substr(8, lines[i].find(' ', 8) - 8);
          for (DSL_Thread* t : _session.process->threads())
            if (text(t->id()) == id) _current = t;
          break;
        }
      bool hit = false;
      for (size_t i = from; i < lines.size(); ++i)
        hit = hit || (lines[i].rfind("trapped ", 0) == 0 && lines[i].substr(lines[i].rfind(' ') + 1) != "0") ||
              lines[i].rfind("watch", 0) == 0;
      if (std::function<int()> next = !hit && then ? then() : nullptr) {
        from = _session.obs.size();
        if (_session.request(next) == 0) continue;
        say("The request was refused.");
      }
      for (size_t i = from; i < lines.size(); ++i) {
        if (lines[i].rfind("trapped ", 0) == 0 && lines[i].substr(lines[i].rfind(' ') + 1) != "0")
          say("Breakpoint hit");
        if (lines[i].rfind("watch", 0) == 0) say("Watchpoint hit");
      }
      if (line.rfind("process_stopped 2 ", 0) == 0) say("Heap error reported by the program: " + line.substr(18));
      show_stop();
      return;
    }
    if (_session.process && _session.process->threads().num_items() == 0) return ended();
  }
}

void Debugger::forget_process() {
  _traps.clear();
  _current = nullptr;
  _info.clear();
}

void Debugger::ended() {
  TPID pid = static_cast<TPID>(std::stoul(_session.process->id().first_number().c_str()));
  _session.terminate();
  TULONG result = 0;
  if (TarnQueryProcessResult(pid, &result) == TRC_OK)
    say("Program ended with code " + std::to_string(result));
  else
    say("Program ended");
  forget_process();
}

void Debugger::step_line(bool into) {
  unsigned long a = static_cast<unsigned>(thread().current_location().address()), end = 0;
  const Line* l = _info.line_at(a, &end);
  if (!l) {
    // No line here: a machine step.
    resume([this, into] { return into ? thread().machine_step() : thread().machine_step_over(); });
    return;
  }
  unsigned long begin = l->address;
  // A step into a function goes on through its prolog to its first line.
  auto prolog = [this]() -> std::function<int()> {
    unsigned long at = static_cast<unsigned>(thread().current_location().address());
    const Function* f = _info.function_at(at);
    unsigned long body = f && f->address == at && !_info.line_at(at) ? _info.past_prolog(*f) : 0;
    if (body <= at) return nullptr;
    return [this, at, body] { return step_through_prolog(thread(), at, body); };
  };
  resume([this, begin, end, into] { return step_source_line(thread(), begin, end, into); },
         into ? std::function<std::function<int()>()>(prolog) : nullptr);
}

void Debugger::cmd_run(const std::string&) {
  if (!_session.process) {
    start();
    return;
  }
  cmd_continue("");
}

void Debugger::cmd_continue(const std::string&) {
  resume([this] { return thread().go(); });
}
void Debugger::cmd_next(const std::string&) { step_line(false); }
void Debugger::cmd_step(const std::string&) { step_line(true); }
void Debugger::cmd_stepi(const std::string&) {
  resume([this] { return thread().machine_step(); });
}
void Debugger::cmd_nexti(const std::string&) {
  resume([this] { return thread().machine_step_over(); });
}
void Debugger::cmd_finish(const std::string&) {
  resume([this] { return thread().step_return(1); });
}

void Debugger::cmd_kill(const std::string&) {
  _session.terminate();
  say("Program killed");
  forget_process();
}

void Debugger::cmd_threads(const std::string&) {
  for (DSL_Thread* t : _session.process->threads())
    say(std::string(t == &thread() ? "* " : "  ") + "thread " + text(t->id()) + " at " +
        describe(static_cast<unsigned>(t->current_location().address())));
}

void Debugger::cmd_thread(const std::string& args) {
  std::string id = trim(args);
  for (DSL_Thread* t : _session.process->threads())
    if (text(t->id()) == id) {
      _current = t;
      return show_stop();
    }
  say("No thread " + id);
}
