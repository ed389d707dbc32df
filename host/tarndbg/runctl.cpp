// Run control: starting and ending the program, resuming and stepping its
// threads, and waiting for them to stop.
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <tarn/session.h>

#include <memory>
#include <unistd.h>

#include "debugger.hpp"
#include "dslaspc.hpp"
#include "dslbase.hpp"
#include "dslproc.hpp"
#include "dslthrd.hpp"
#include "hstep.hpp"
#include "progfile.hpp"
#include "target.hpp"
#include "rdrexe.hpp"
#include "tarndsl.hpp"
#include "zubhost.hpp"

Debugger::Debugger(const std::string& program, const std::string& args, std::vector<std::string> source_dirs)
    : _session(IString(TARNDBG_MESSAGES)), _program(program), _args(args), _sources(std::move(source_dirs)) {
  _session.obs.echo = [this](const Host_Event& e) { event(e); };
  // The evaluators' message files lie beside the debug services' own.
  std::string messages = TARNDBG_MESSAGES;
  std::string folder = messages.substr(0, messages.find_last_of('/'));
  const char* dpath = std::getenv("DPATH");
  std::string search = dpath && *dpath ? std::string(dpath) + ";" + folder : folder;
  setenv("DPATH", search.c_str(), 1);
  // The object-model plug-in, loaded by the debug services when it is found.
  _session.host.product.add_name(8, "OBJDBG");
  _session.attach(start_dsl(_session.host.dispatcher, *_session.host.processor, _session.host.reader));
}

Debugger::~Debugger() {
  if (_session.process) _session.terminate();
  Host_Object_Model::release();
}

bool Debugger::start(Load how) {
  const bool image_only = how != Load::Run;
  std::string failure = program_file_problem(_program);
  if (how == Load::Launch) say("Reading symbols from " + _program + "...");
  if (!failure.empty()) {
    if (how == Load::Launch) say(failure + ".");
    if (how == Load::Run) say("Cannot start the program: " + failure + ".");
    return false;
  }
  flush_said();
  if (!_session.load(_program, _args, DSL_Operating_System::Program_Only, failure)) {
    const std::string said = "The program cannot be started: ";
    if (failure.rfind(said, 0) == 0) failure = failure.substr(said.size());
    if (how == Load::Launch) say(failure);
    if (how == Load::Run) say("Cannot start the program: " + failure);
    return false;
  }
  _pid = std::stoul(_session.process->id().first_number().c_str());
  _resumed = false;
  _many_threads = false;
  _output_shown = 0;
  _image_only = image_only;
  // A run counts its own hits; a load that only reads the image is no run.
  if (!image_only) reset_hits();
  update_info();
  // What is wrong with the debug information is told once, as the symbols
  // are first read.
  if (how != Load::Image && !_debug_problems_told) {
    _debug_problems_told = true;
    for (DSL_Loaded_Module* m : _session.process->address_space().loaded_modules()) {
      std::string problem = debug_info_problem(m);
      if (!problem.empty()) say("Module " + text(m->name()) + ": " + problem);
    }
  }
  plant_all();
  // The host asks the plug-in about objects beside the debug services.
  _session.on_dispatcher([&] { Host_Object_Model::acquire(_session.host.file_system); });
  return true;
}

// What is wrong with a loaded module's debug information; "" when nothing is.
std::string Debugger::debug_info_problem(DSL_Loaded_Module* m) {
  std::string problem;
  _session.on_dispatcher([&] {
    RDR_Module* rdr = m->rdr_module();
    if (!rdr) return;
    // The module's name is in Tarn form, "C:\\DIR\\FILE", for the host's /DIR/FILE.
    std::string path = text(rdr->full_name()), why;
    if (path.size() > 2 && path[1] == ':') path = path.substr(2);
    for (char& c : path)
      if (c == '\\') c = '/';
    if (!announces_debug_info(path, &why)) return;
    RDR_Executable_Module_Reader* exe = rdr->executable_module_reader();
    bool readable = false;
    if (exe && !exe->is_stripped())
      for (RDR_Compiled_Unit* u : exe->compiled_units()) readable = readable || u->object_module_reader();
    if (!readable || !why.empty())
      problem = "its debug information cannot be read" + (why.empty() ? std::string() : ": " + why);
  });
  return problem.empty() ? "" : problem + "; it is debugged without source or variables.";
}

void Debugger::update_info() {
  _session.on_dispatcher([this] {
    if (_session.process)
      _info.update(*_session.process, [this](const std::function<void()>& fn) { return _session.on_dispatcher(fn); },
                   _session.obs.module_changes());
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

unsigned long Debugger::pc() { return static_cast<unsigned>(thread().current_location().address()); }

void Debugger::interrupt() { _interrupted = true; }

// Why the debug services refused to resume the thread: the process takes a
// request only while no other is in progress; otherwise the thread cannot
// be run from where it is (an instruction that cannot be decoded, a frame
// to return to that cannot be read).
std::string Debugger::refusal() {
  bool waiting = false;
  unsigned long at = 0;
  std::string id;
  _session.on_dispatcher([&] {
    waiting = _session.process && _session.process->is_busy();
    if (_session.process) {
      at = pc();
      id = text(thread().id());
    }
  });
  if (!waiting) return "The request was refused: the program is still carrying out another request.";
  return "The request was refused: thread " + id + " cannot be run that way from " + hex(at) + " " + symbolic(at) +
         " (its instruction or its caller's frame cannot be read).";
}

Outcome Debugger::resume(const std::function<int()>& request, bool report,
                         const std::function<std::function<int()>()>& then) {
  note_triggers();
  unsigned long started_at = pc();
  // A step that ends in the frame it started in shows its line alone.
  // By its entry: a library loaded on the way reads the functions anew.
  const Function* step_function = _stepping && report ? _info.function_at(started_at) : nullptr;
  unsigned long step_entry = step_function ? step_function->address : 0;
  unsigned step_depth = step_function ? frame_count() : 0;
  // A line step that a watched write interrupts without a stop goes on from
  // the frame it started in.
  bool watching = false;
  for (const auto& b : _breaks) watching = watching || b->watch;
  unsigned line_step_depth = then && watching ? frame_count() : 0;
  // A step that a library's load stops on the way (its pending breakpoints
  // are planted there) goes on from the frame it started in.
  unsigned load_step_depth = !_going && !_finishing && !_library_traps.empty() ? frame_count() : 0;
  _stop_thread = &thread();
  _stop_prefix.clear();
  ++_stops;
  _resumed = true;
  _stepped = _stepping;
  _stop_exception = 0;
  size_t from = _session.obs.size();
  // What earlier resumptions caused has been read: the session waits only
  // from its mark on, and this resumption reads from here on.
  _session.obs.forget(std::min(from, _session.mark_position()));
  // An interrupt between the steps of a longer run ends it at the next one.
  if (!_busy) _interrupted = false;
  _running = true;
  if (_session.request(request) != 0) {
    _running = false;
    say(refusal());
    return Outcome::Refused;
  }
  bool halted = false;
  for (;;) {
    // The program runs for as long as it needs; its output is shown as it
    // comes, and an interrupt halts it.
    Host_Event e;
    flush_said();
    bool heard = _session.wait_event(
        Host_Event::kinds({Host_Event::Process_Stopped, Host_Event::Thread_Removed, Host_Event::Process_Removed}), e,
        std::chrono::milliseconds(100));
    show_output(true);
    if (!heard) {
      if (_interrupted && !halted && _session.process) {
        halted = true;
        _session.process->stop();
      }
      continue;
    }
    if (e.kind == Host_Event::Process_Stopped) {
      bool heap_error = e.reason == DSL_Process_Event_Handler::Stop_Heap_Error;
      _running = false;
      show_output();
      ++_stops;
      _frame = 0;
      update_info();
      // What this resumption caused, not the session's whole history: the
      // first thread to report its stop is the one that stopped.
      std::string id;
      bool stop_seen = false, hit = false, added = false, own_trap = false;
      _session.obs.each_event(from, [&](const Host_Event& h) {
        bool trapped = h.kind == Host_Event::Trapped, watched = h.kind == Host_Event::Watched;
        if (!stop_seen && (trapped || watched || h.kind == Host_Event::Thread_Stopped || h.kind == Host_Event::Signaled)) {
          id = h.thread;
          stop_seen = true;
          _stop_exception = h.kind == Host_Event::Signaled ? static_cast<unsigned long>(h.number) : 0;
          // A trap stop with none of the debugger's traps: the program's own
          // breakpoint instruction.
          own_trap = trapped && h.number == 0;
        }
        hit = hit || (trapped && h.number != 0) || watched;
        added = added || h.kind == Host_Event::Module_Added;
      });
      if (stop_seen)
        for (DSL_Thread* t : _session.process->threads())
          if (text(t->id()) == id) _current = t;
      if (std::function<int()> next = !hit && !halted && then ? then() : nullptr) {
        // A step that returned into the middle of its caller's line goes on
        // from the caller's frame: a stop in another frame, or in another
        // function than the step started in, shows where.
        if (step_function && frame_count() < step_depth) step_depth = frame_count();
        from = _session.obs.size();
        _running = true;
        if (_session.request(next) == 0) continue;
        _running = false;
        say(refusal());
      }
      // A library with pending breakpoints loaded: they are planted, and a
      // go goes on unless something else stopped it.
      bool library = libraries_loaded(added);
      bool event = leave_scopes(), unchanged = false;
      event = report_hits(&unchanged) || event;
      _stopped_by_breaks = event;
      // A watched object written with the value it had is no hit: a go or a
      // finish goes on as asked.
      bool again = unchanged && (_going || _finishing) && !library;
      std::function<int()> on = again ? request : [this] { return thread().go(); };
      // A step that something stopped on the way goes on from the frame it
      // started in: in a call it made, it returns to that frame first; mid-line
      // in its own frame a line step goes on with the line.
      auto go_on_from = [&](unsigned start) {
        unsigned depth = frame_count();
        const Line* l = _info.line_at(pc());
        if (depth > start) {
          on = [this, up = depth - start] { return thread().step_return(up); };
          again = true;
        } else if (then && depth == start && (!l || l->address != pc())) {
          on = request;
          again = true;
        }
      };
      // A watched write without a stop, and a library's load (its pending
      // breakpoints are planted as it loads).
      if (unchanged && line_step_depth && !library) go_on_from(line_step_depth);
      if (library && load_step_depth && !event && !halted) go_on_from(load_step_depth);
      if ((library || again) && !event && !halted && (_going || again) && !heap_error) {
        from = _session.obs.size();
        note_triggers();
        _running = true;
        if (_session.request(on) == 0) continue;
        _running = false;
        say(refusal());
      }
      // A step that ends in front of one stops there as at any instruction;
      // one that ran it stops where it started.
      if (own_trap && !event && (_going || _finishing || pc() == started_at)) {
        say("Thread " + text(thread().id()) + " executed a breakpoint instruction of the program.");
        event = true;
      }
      if (heap_error) {
        say("Heap error reported by the program: " + e.text);
        event = true;
      } else if (!e.text.empty()) {
        // Why the debug services stopped the program (the thread a step
        // ran for ended, say).
        say(e.text);
        event = true;
      }
      if (halted) {
        say("Interrupted.");
        event = true;
      }
      _stopped_by_breaks = _stopped_by_breaks && !own_trap && !heap_error && e.text.empty() && !halted;
      // An instruction step that neither called nor returned stays in its
      // frame, though the walk may tell another depth there (a ret after
      // pop ebp).
      if (report || event)
        show_stop(!event && step_function && entry_at(pc()) == step_entry &&
                  (frame_count() == step_depth || (!then && !calls_or_returns(started_at))));
      return event ? Outcome::Interrupted : Outcome::Stopped;
    }
    if (_session.process && _session.process->threads().num_items() == 0) {
      _running = false;
      ended();
      return Outcome::Ended;
    }
  }
}

void Debugger::forget_process() {
  _library_traps.clear();
  ++_stops;
  for (auto& b : _breaks) {
    b->trap = nullptr;
    for (Breakpoint::Location& l : b->more) l.trap = nullptr;
    b->scope_trap = nullptr;
    b->watchpoint = nullptr;
  }
  _current = nullptr;
  _stop_thread = nullptr;
  _stop_prefix.clear();
  _stopped_at = 0;
  _frame = 0;
  _info.set_aside();
  _running = false;
}

void Debugger::ended() {
  show_output();
  TPID pid = static_cast<TPID>(_pid);
  flush_said();
  _session.terminate();
  TULONG result = 0;
  bool known = TarnQueryProcessResult(pid, &result) == TRC_OK;
  std::string exception = known ? exception_name(result) : "";
  // $_exitcode is the code of the last run that exited, void after one an
  // exception ended.
  if (known) {
    std::string n = std::to_string(static_cast<std::int32_t>(result));
    _convenience["_exitcode"] = exception.empty() ? Kept_Value{n, "long", "((long)" + n + ")"} : Kept_Value{"void", "void", ""};
  }
  if (!exception.empty()) {
    say("\nProgram terminated with exception " + exception + " (" + hex(result, 8) + ").\nThe program no longer exists.");
  } else if (known && result) {
    // The exit code in octal, with a leading 0.
    char code[16];
    std::snprintf(code, sizeof code, "0%lo", static_cast<unsigned long>(result));
    say("[" + inferior() + " exited with code " + code + "]");
  } else {
    say("[" + inferior() + (known ? " exited normally]" : " exited]"));
  }
  forget_process();
}

std::string Debugger::inferior() const { return "Inferior 1 (process " + std::to_string(_pid) + ")"; }

Outcome Debugger::step_line(bool into, bool report) {
  unsigned long a = pc(), end = 0;
  const Line* l = _info.line_at(a, &end);
  if (!l) {
    // No line here. Past a function's last line the step runs until the
    // function returns; outside any function its bounds are unknown; else
    // (before a function's first line) a machine step.
    const Function* f = _info.function_at(a);
    if (!f) {
      fail("Cannot find bounds of current function");
      return Outcome::Refused;
    }
    if (!lines_follow(*f, a))
      say("Single stepping until exit from function " + f->name + ",\nwhich has no line number information.");
    if (!lines_follow(*f, a) && frame_count() > 1) return resume([this] { return thread().step_return(1); }, report);
    return resume([this, into] { return into ? thread().machine_step() : thread().machine_step_over(); }, report);
  }
  unsigned long begin = l->address;
  // A step into a function goes on through its prolog to its first line; a
  // step into code without lines (the runtime's, the system's) runs until it
  // returns into this line and goes on with the line from there.
  auto prolog = [this, begin, end]() -> std::function<int()> {
    unsigned long at = pc();
    if (at > begin && at < end) return [this, begin, end] { return step_source_line(thread(), begin, end, true); };
    if (!_info.line_at(at) && !_info.function_at(at) && frame_count() > 1) {
      unsigned long back = frame_pc(1);
      if (back > begin && back < end) return [this] { return thread().step_return(1); };
    }
    // At a function's start its body is where a breakpoint on it goes, even
    // when a line (its opening brace) starts with the prolog.
    const Function* f = _info.function_at(at);
    unsigned long body = f && f->address == at ? function_body(*f) : 0;
    if (body <= at) return nullptr;
    return [this, at, body] { return step_through_prolog(thread(), at, body); };
  };
  unsigned depth = frame_count();
  auto then = [this, depth, into, prolog]() -> std::function<int()> {
    if (std::function<int()> rest = rest_of_caller_line(depth, into)) return rest;
    // Returned into code with neither lines nor a function (the system's):
    // the step goes on until that code returns to its caller, and with none
    // it stops there.
    unsigned long at = pc();
    unsigned now = frame_count();
    if (now < depth && now > 1 && !_info.line_at(at) && !_info.function_at(at))
      return [this] { return thread().step_return(1); };
    return into ? prolog() : nullptr;
  };
  return resume([this, begin, end, into] { return step_source_line(thread(), begin, end, into); }, report, then);
}

// Whether a line of the function starts past the address (looked for over
// a bounded stretch of its code; further on lines are taken to follow).
bool Debugger::lines_follow(const Function& f, unsigned long a) const {
  constexpr unsigned long kLooked = 4096;
  unsigned long end = f.address + f.length;
  if (end - a > kLooked) return true;
  for (unsigned long x = a + 1; x < end; ++x)
    if (_info.line_at(x)) return true;
  return false;
}

std::function<int()> Debugger::rest_of_caller_line(unsigned depth, bool into) {
  unsigned long at = pc(), end = 0;
  const Line* l = _info.line_at(at, &end);
  if (!l || l->address == at || end <= at || frame_count() > depth) return nullptr;
  unsigned long begin = l->address;
  return [this, begin, end, into] { return step_source_line(thread(), begin, end, into); };
}

bool Debugger::count_of(const std::string& text, long& n, bool needs_process) {
  std::string v = trim(text);
  auto number = [&n](const std::string& t) {
    bool below = t.size() > 1 && t[0] == '-';
    unsigned long u = 0;
    if (!parse_number(below ? t.substr(1) : t, u) || u > static_cast<unsigned long>(LONG_MAX)) return false;
    n = below ? -static_cast<long>(u) : static_cast<long>(u);
    return true;
  };
  if (number(v)) return true;
  // Any other count is an expression, whose value counts.
  std::string value =
      _session.process || !needs_process ? evaluate("d", v, _frame) : "error: The program is not being run.";
  if (value.rfind("error: ", 0) == 0) return fail(value), false;
  if (!number(trim(value))) return fail("The count must be a number: " + v), false;
  return true;
}

// Runs a step count times (the count in args, 1 when none); only the last
// stop is shown, unless an earlier one stopped for a breakpoint or a signal.
// A count of 0 or below steps none: the stop is shown again, in frame 0.
Outcome Debugger::repeat_step(const std::string& args, const std::function<Outcome(bool)>& one) {
  long n = 1;
  if (!trim(args).empty() && !count_of(args, n)) return Outcome::Refused;
  if (n <= 0) {
    _frame = 0;
    show_stop();
    return Outcome::Stopped;
  }
  Outcome o = Outcome::Stopped;
  for (long i = 0; i < n && o == Outcome::Stopped; ++i) o = one(i + 1 == n);
  return o;
}

bool Debugger::waits_in_system() {
  bool waits = false;
  _session.on_dispatcher(
      [&] { waits = _session.process && thread().application_state() == DSL_Thread::Application_Blocked; });
  return waits;
}

// A thread that waits in a system call moves when the call returns: the step
// runs the program until then (the other threads run meanwhile) and ends
// where the call returns to; a source-line step then ends the caller's line.
Outcome Debugger::step_from_wait(bool line, bool into, bool report) {
  say("Thread " + text(thread().id()) + " waits in the system; the step ends when that call returns.");
  Outcome o = resume([this] { return thread().step_return(1); }, report && !line);
  if (o != Outcome::Stopped || !line) return o;
  const Line* l = _info.line_at(pc());
  if (!l || l->address != pc()) return step_line(into, report);
  if (report) show_stop();
  return o;
}

// Starts the program and lets it run; a program that has run already is
// started again (after a question at a terminal). Right after its start the
// program only goes on, unless other arguments are given.
Result Debugger::cmd_run(const std::string& args) {
  std::string given = trim(args);
  if (_session.process && (_resumed || (!given.empty() && given != _args))) {
    if (_resumed && !confirm("The program being debugged has been started already.\nStart it from the beginning? (y or n) "))
      return fail("Program not restarted.");
    end_program();
  }
  if (!given.empty()) _args = given;
  say("Starting program: " + _program + " " + _args);
  if (_session.process && _image_only) {
    _image_only = false;
    reset_hits();
    for (const std::string& note : _start_notes) say(note);
  }
  _start_notes.clear();
  // The run goes on from the program's first instruction at once: that stop
  // is not shown.
  if (!_session.process && !start(Load::Run)) return Result::Failed;
  return go_on();
}

void Debugger::reset_hits() {
  for (auto& b : _breaks) b->hits = 0;
}

Result Debugger::cmd_set_args(const std::string& args) {
  _args = trim(args);
  return Result::Done;
}

std::string Debugger::args_setting() const {
  return "Argument list to give program being debugged when it is started is \"" + _args + "\".";
}

Result Debugger::cmd_show_args(const std::string&) { return done(args_setting()); }

bool Debugger::confirm(const std::string& question, bool always) {
  if (!_typed && !always) return true;
  if (!_typed || !isatty(STDIN_FILENO)) {
    say(question + "[answered Y; input not from terminal]");
    return true;
  }
  std::fputs(question.c_str(), stdout);
  std::fflush(stdout);
  std::string answer;
  // The end of the input answers yes.
  if (!std::cin || !std::getline(std::cin, answer)) {
    say("EOF [assumed Y]");
    return true;
  }
  answer = trim(answer);
  return !answer.empty() && (answer[0] == 'y' || answer[0] == 'Y');
}

// quit ends tarndbg; a program that runs is ended with it once the user
// agrees.
Result Debugger::quit() {
  if (_session.process && !_image_only &&
      !confirm("A debugging session is active.\n\n\tInferior 1 [process " + std::to_string(_pid) +
                   "] will be killed.\n\nQuit anyway? (y or n) ",
               true))
    return fail("Not confirmed.");
  _quit = true;
  return Result::Done;
}

// With a count N, the breakpoint the program stopped at is gone past N-1
// more times.
Result Debugger::cmd_continue(const std::string& args) {
  std::string count = trim(args);
  long n = 1;
  if (!count.empty() && !count_of(count, n)) return Result::Failed;
  // Any count, 1 or less too, sets how often this breakpoint is passed.
  if (!count.empty()) {
    Breakpoint* b = nullptr;
    for (auto& each : _breaks)
      if (each->number == _stopped_at) b = each.get();
    if (!b) {
      say("Not stopped at any breakpoint; argument ignored.\nContinuing.");
    } else {
      std::string told = ignore_next(*b, n > 1 ? static_cast<unsigned long>(n - 1) : 0);
      say(_typed ? told + "  Continuing." : "Continuing.");
    }
  } else {
    say("Continuing.");
  }
  return go_on();
}

Result Debugger::go_on() {
  _going = true;
  Outcome o = resume([this] { return thread().go(); });
  _going = false;
  return result_of(o);
}
Result Debugger::stepping(const std::string& args, const std::function<Outcome(bool report)>& one) {
  _stepping = true;
  Outcome o = repeat_step(args, one);
  _stepping = false;
  return result_of(o);
}
Result Debugger::cmd_next(const std::string& args) {
  return stepping(args, [this](bool report) {
    return waits_in_system() ? step_from_wait(true, false, report) : step_line(false, report);
  });
}
Result Debugger::cmd_step(const std::string& args) {
  return stepping(args, [this](bool report) {
    return waits_in_system() ? step_from_wait(true, true, report) : step_line(true, report);
  });
}
Result Debugger::cmd_stepi(const std::string& args) {
  return stepping(args, [this](bool report) {
    return waits_in_system() ? step_from_wait(false, true, report)
                             : resume([this] { return thread().machine_step(); }, report);
  });
}
Result Debugger::cmd_nexti(const std::string& args) {
  return stepping(args, [this](bool report) {
    return waits_in_system() ? step_from_wait(false, false, report)
                             : resume([this] { return thread().machine_step_over(); }, report);
  });
}

// Runs until the selected frame's function returns (the innermost one's
// when no other is selected), and shows the value it returns.
Result Debugger::cmd_finish(const std::string& args) {
  if (!trim(args).empty()) return fail("The \"finish\" command does not take any arguments.");
  unsigned frame = _frame;
  bool caller_unknown = false;
  unsigned frames = frame_count(nullptr, &caller_unknown);
  if (caller_unknown && frame + 1 == frames)
    return fail("\"finish\" cannot run: the code of frame " + std::to_string(frame) +
                " sets up no frame and could not be followed; its caller is not known.");
  if (frame + 1 >= frames_to_main(frames)) return fail("\"finish\" not meaningful in the outermost frame.");
  say("Run till exit from " + frame_line(frame));
  std::string type = result_type(frame);
  // The return: this thread in the caller's function, the frames above gone.
  DSL_Thread* t = &thread();
  const Function* caller = _info.function_at(frame_pc(frame + 1));
  unsigned depth = frame_count();
  _finishing = true;
  Outcome o = resume([this, frame] { return thread().step_return(frame + 1); });
  _finishing = false;
  // A breakpoint at the return, or a watchpoint whose scope the return left,
  // stops the program where the finish ends: the value is still shown.
  bool returned = o == Outcome::Stopped || (o == Outcome::Interrupted && _stopped_by_breaks);
  if (!returned || &thread() != t || _info.function_at(pc()) != caller || frame_count() + frame + 1 != depth)
    return result_of(o);
  if (type.empty() || type == "void") return Result::Done;
  bool floating = type == "float" || type == "double" || type == "long double";
  std::string result = target::operand(floating ? target::evaluator_name("st0") : target::of(target::Role::Result).name);
  bool reference = type[0] == '&', in_memory = type[0] == '@';
  // A reference, or a structure returned in memory: the object at the
  // address returned.
  std::string e = type == "*"                 ? result
                  : reference || in_memory ? "*((" + type.substr(1) + " *)" + result + ")"
                                           : "(" + cast_spelling(type) + ")" + result;
  std::string v = evaluate(type == "*" ? "x" : "", e, 0);
  // A reference whose object does not read is shown with why.
  bool unread = reference && unreadable_memory(v);
  if (unread) v = unread_reference(trim(type_of(e, 0)), v);
  if (v.rfind("error: ", 0) == 0) return Result::Done;
  // Shown as print shows a reference: its type and address, then the value.
  std::string at = reference && !unread ? evaluate("x", result, 0) : "";
  if (reference && !unread && at.rfind("error: ", 0) != 0) v = "(" + trim(type_of(e, 0)) + " &) @" + at + ": " + v;
  // A pointer of a type a cast names shows it, as print does.
  if (type.size() > 1 && type.back() == '*') v = with_pointer_type(e, v);
  say("Value returned is $" + std::to_string(remember(keep(e, v))) + " = " + v);
  return Result::Done;
}

// Runs until the thread reaches code past the current line in this frame (a
// loop's jump back does not count), or the frame returns; with a location,
// runs there or until the selected frame returns, whichever comes first.
Result Debugger::cmd_until(const std::string& args) {
  if (!trim(args).empty()) {
    Breakpoint* b = add_breakpoint(args, true, true);
    if (!b) return Result::Failed;
    unsigned frame = _frame;
    int number = b->number;
    // From the outermost frame the program runs on to LOCATION or its end.
    Result r = frame + 1 >= frame_count() ? go_on()
                                          : result_of(resume([this, frame] { return thread().step_return(frame + 1); }));
    // The frame returned first, or the program ended: its temporary
    // breakpoint is not left behind for a later run.
    for (auto& left : _breaks)
      if (left->number == number) {
        remove_breakpoint(*left);
        break;
      }
    return r;
  }
  unsigned long a = pc(), end = 0;
  const Line* l = _info.line_at(a, &end);
  const Function* f = _info.function_at(a);
  if (!l && !f) return fail("Execution is not within a known function.");
  if (!l || !f || end <= a) return cmd_next("");
  unsigned depth = frame_count();
  bool recursive = false;
  for (unsigned k = 1; k < depth && !recursive; ++k) recursive = _info.function_at(frame_pc(k)) == f;
  // One step through the function's code up to this line's end, calls
  // stepped over: it ends past the line, at a breakpoint, or on the return.
  unsigned long begin = f->address;
  if (!recursive) {
    _stepping = true;
    resume([this, begin, end] { return step_source_line(thread(), begin, end, false); }, true,
           [this, depth] { return rest_of_caller_line(depth, false); });
    _stepping = false;
    return Result::Done;
  }
  // In a recursion the caller's code lies in that range too: line by line,
  // until a line past this one in this frame, or the frame's return.
  _busy = true;
  Outcome o = Outcome::Stopped;
  for (;;) {
    o = step_line(false, false);
    if (o != Outcome::Stopped) break;
    unsigned long now = pc();
    if (entry_at(now) != begin || now >= end || frame_count() < depth) break;
  }
  _busy = false;
  if (o == Outcome::Stopped) show_stop(entry_at(pc()) == begin && frame_count() == depth);
  return result_of(o);
}

Result Debugger::cmd_advance(const std::string& args) {
  return trim(args).empty() ? fail("Argument required (a location).") : cmd_until(args);
}

void Debugger::end_program() {
  show_output();
  flush_said();
  _session.terminate();
  forget_process();
}

// The entry of the function whose code holds a, 0 when none does.
unsigned long Debugger::entry_at(unsigned long a) {
  const Function* f = _info.function_at(a);
  return f ? f->address : 0;
}

Result Debugger::cmd_kill(const std::string&) {
  if (!confirm("Kill the program being debugged? (y or n) ", true)) return fail("Not confirmed.");
  std::string killed = "[" + inferior() + " killed]";
  end_program();
  say(killed);
  return Result::Done;
}

Result Debugger::cmd_info_program(const std::string&) {
  say("Program stopped at " + hex(pc()) + ".");
  if (_stop_exception) return done("It stopped with exception " + exception_text(_stop_exception) + ".");
  if (!_stopped_at) return _stepped ? done("It stopped after being stepped.") : Result::Done;
  for (auto& b : _breaks)
    if (b->number == _stopped_at) return done("It stopped at breakpoint " + std::to_string(_stopped_at) + ".");
  return done("It stopped at a breakpoint that has since been deleted.");
}

std::string thread_number(const std::string& word, std::string* why) {
  size_t dot = word.find('.');
  std::string inferior = dot == std::string::npos ? "1" : word.substr(0, dot), n = word.substr(dot + 1);
  if (word.size() > 1 && word[0] == '-' && is_digits(word.substr(1))) return *why = "negative value: " + word, "";
  if (!is_digits(inferior) || !is_digits(n) || n.find_first_not_of('0') == std::string::npos)
    return *why = "Invalid thread ID: " + word, "";
  inferior.erase(0, std::min(inferior.find_first_not_of('0'), inferior.size() - 1));
  if (inferior != "1") return *why = "No inferior number '" + inferior + "'", "";
  return n.substr(n.find_first_not_of('0'));
}

// GDB's table: the selected thread marked, its id, the thread's own name
// and the innermost frame as a frame line shows it; with ids (N, N-M), those
// threads alone.
Result Debugger::cmd_threads(const std::string& args) {
  std::set<std::string> asked;
  std::istringstream words(args);
  for (std::string w, why; words >> w;) {
    if (w[0] == '-') return fail("Unrecognized option at: " + trim(args.substr(args.find(w))));
    size_t dash = w.find('-');
    std::string first = thread_number(w.substr(0, dash), &why);
    std::string last = dash == std::string::npos ? first : thread_number(w.substr(dash + 1), &why);
    if (first.empty() || last.empty()) return fail("Invalid thread ID: " + w);
    // A range's ends are numbers of up to 9 digits; a range up to a larger
    // number reaches every thread there is.
    unsigned long from = first.size() > 9 ? ULONG_MAX : std::strtoul(first.c_str(), nullptr, 10);
    unsigned long to = last.size() > 9 ? ULONG_MAX : std::strtoul(last.c_str(), nullptr, 10);
    if (to < from) return fail("inverted range");
    for (DSL_Thread* t : _session.process->threads()) {
      std::string id = text(t->id());
      unsigned long n = std::strtoul(id.c_str(), nullptr, 10);
      if (n >= from && n <= to) asked.insert(id);
    }
  }
  if (!trim(args).empty() && asked.empty()) return done("No threads match '" + trim(args) + "'.");
  struct Row {
    bool selected;
    std::string id, target, frame;
  };
  std::vector<Row> rows;
  size_t width = 9;
  DSL_Thread* was = _current;
  unsigned frame = _frame;
  for (DSL_Thread* t : _session.process->threads()) {
    if (!asked.empty() && !asked.count(text(t->id()))) continue;
    _current = t;
    _frame = 0;
    rows.push_back({t == was, text(t->id()), thread_target(*t), frame_line(0).substr(4)});
    width = std::max(width, rows.back().target.size());
  }
  _current = was;
  _frame = frame;
  auto pad = [](std::string s, size_t w) { return s.size() < w ? s + std::string(w - s.size(), ' ') : s; };
  say("  " + pad("Id", 4) + " " + pad("Target Id", width) + " Frame ");
  for (auto& r : rows)
    say(std::string(r.selected ? "* " : "  ") + pad(r.id, 4) + " " + pad(r.target, width) + " " + r.frame);
  return Result::Done;
}

std::string Debugger::thread_target(DSL_Thread& t) { return "Thread " + text(t.id()); }

// thread ID selects the thread; words after the id are not read.
Result Debugger::cmd_thread(const std::string& args) {
  std::istringstream words(args);
  std::string id, why;
  if (!(words >> id)) return done("[Current thread is " + text(thread().id()) + " (" + thread_target(thread()) + ")]");
  std::string n = thread_number(id, &why);
  if (n.empty()) return fail(why);
  for (DSL_Thread* t : _session.process->threads())
    if (text(t->id()) == n) {
      _current = t;
      _frame = 0;
      _stop_thread = t;
      say("[Switching to thread " + n + " (" + thread_target(*t) + ")]");
      show_frame(0);
      return Result::Done;
    }
  return fail("Unknown thread " + id + ".");
}
