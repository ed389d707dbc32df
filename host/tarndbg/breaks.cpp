// Breakpoints and watchpoints: where they go, planting them at each start of
// the program, their conditions, and what is said when one is hit.
#include <algorithm>
#include <cctype>
#include <memory>
#include <sstream>

#include "debugger.hpp"
#include "locwords.hpp"
#include "dslaspc.hpp"
#include "dslbase.hpp"
#include "dslproc.hpp"
#include "dslthrd.hpp"
#include "dsltrap.hpp"
#include "evalcmd.hpp"
#include "rdrexe.hpp"

namespace {

// The engine's trap condition: the breakpoint's C condition in the frame of
// the thread that reached it.
class Breakpoint_Condition : public CUL_Condition {
 public:
  Breakpoint_Condition(Debugger& d, Breakpoint& b) : _debugger(d), _break(b) {}
  int is_true(DSL_Thread* thread) const override {
    _debugger.asked(_break);
    return _debugger.condition_holds(_break, thread);
  }

 private:
  Debugger& _debugger;
  Breakpoint& _break;
};

// The trap where a watched frame returns: it holds once the stack pointer
// of the frame's thread is above the frame's base, that is, the frame is gone
// (a recursion's inner frames return there too).
class Scope_Exit : public CUL_Condition {
 public:
  explicit Scope_Exit(const Breakpoint& b) : _watch(b) {}
  int is_true(DSL_Thread* thread) const override {
    DSL_Stack_Frame f;
    if (thread != _watch.scope_thread || thread->stack_frame(f, 0) != 0 || !f.frame_location()) return 0;
    return static_cast<unsigned>(f.frame_location()->address()) > _watch.scope_base;
  }

 private:
  const Breakpoint& _watch;
};

bool failed(const std::string& result) { return result.rfind("error: ", 0) == 0; }

// Every address a breakpoint is planted at, location 1 first.
std::vector<unsigned long> addresses_of(const Breakpoint& b) {
  std::vector<unsigned long> all{b.address};
  for (const Breakpoint::Location& l : b.more) all.push_back(l.address);
  return all;
}

}  // namespace

unsigned long Debugger::resolve(const std::string& where) {
  unsigned long v = 0;
  if (where.empty()) return 0;
  // "*ADDRESS" is an address; a plain number a line of the current file.
  if (where[0] == '*') return code_address(where.substr(1), v, nullptr) ? v : 0;
  if (parse_number(where, v)) {
    std::string file = _list_file;
    if (_session.process)
      if (const Line* here = _info.line_at(pc())) file = here->file();
    const Line* l = _info.line_at_or_after(file, static_cast<unsigned>(v));
    return l ? l->address : 0;
  }
  std::string file;
  unsigned long line = 0;
  if (is_file_line(where, &file, &line)) {
    const Line* l = _info.line_at_or_after(file, static_cast<unsigned>(line));
    return l ? l->address : 0;
  }
  if (const Function* f = _info.function_named(where)) return function_body(*f);
  return 0;
}

unsigned long Debugger::function_body(const Function& f) {
  unsigned long body = _info.past_prolog(f);
  // A function that sets up no frame (its code starts with neither push ebp
  // nor enter) has no prolog: its first line, where it starts, is its body.
  const Line* first = body != f.address && _session.process ? _info.line_at(f.address) : nullptr;
  if (!first || first->address != f.address) return body;
  return sets_up_no_frame(f) ? f.address : body;
}

bool Debugger::sets_up_no_frame(const Function& f) {
  if (f.frameless >= 0) return f.frameless;
  std::vector<unsigned char> code = read_memory(_session, f.address, 15);
  if (code.empty()) return false;
  // enter, or push ebp followed by the copy of esp into ebp: at once, after
  // pushes of the data and extra segments, or after pushes of a constant and
  // of an FS-relative word. A function that pushes ebp only to keep it sets
  // up no frame.
  auto copy_at = [&](size_t i) {
    return code.size() >= i + 2 &&
           ((code[i] == 0x8B && code[i + 1] == 0xEC) || (code[i] == 0x89 && code[i + 1] == 0xE5));
  };
  bool frame = code[0] == 0xC8 ||
               (code[0] == 0x55 &&
                (copy_at(1) || (code.size() >= 3 && code[1] == 0x1E && code[2] == 0x06 && copy_at(3)) ||
                 (code.size() >= 9 && code[1] == 0x68 && code[6] == 0x64 && code[7] == 0xFF && code[8] == 0x35 &&
                  copy_at(13))));
  f.frameless = !frame;
  return f.frameless;
}

// No function of the name, or FILE:FUNCTION none in that file.
std::string Debugger::undefined_function(const std::string& where) {
  size_t colon = file_colon(where);
  if (colon == std::string::npos) return "Function \"" + where + "\" not defined.";
  std::string file = where.substr(0, colon);
  if (!_info.line_at_or_after(file, 1)) return "No source file named " + file + ".";
  return "Function \"" + where.substr(colon + 1) + "\" not defined in \"" + file + "\".";
}

std::string Debugger::no_code_at(const std::string& where) {
  unsigned long v = 0;
  // An address that is one (0) but holds no code.
  std::string why;
  if (where[0] == '*' && _session.process && code_address(where.substr(1), v, &why)) return cannot_plant(v);
  if (where[0] == '*' && !why.empty()) return why;
  if (where[0] == '*') return "No symbol \"" + trim(where.substr(1)) + "\" in current context.";
  if (parse_number(where, v)) return "No line " + where + " in the current file.";
  std::string file;
  unsigned long line = 0;
  if (!is_file_line(where, &file, &line)) return undefined_function(where);
  if (!_info.line_at_or_after(file, 1)) return "No source file named " + file + ".";
  return "No line " + std::to_string(line) + " in file \"" + file + "\".";
}

std::string Debugger::cannot_plant(unsigned long address) {
  bool memory = address && !read_memory(_session, address, 1).empty();
  return "Cannot set a breakpoint at " + hex(address) +
         (memory ? ": no breakpoint may replace the instruction there." : ": the program has no memory there.");
}

std::vector<unsigned long> Debugger::resolve_all(const std::string& where) {
  std::vector<unsigned long> all;
  // FILE:LINE: the line in each unit that has code of it.
  std::string file;
  unsigned long line = 0;
  if (!where.empty() && where[0] != '*' && is_file_line(where, &file, &line)) {
    for (const Line* l : _info.lines_at_or_after_each(file, static_cast<unsigned>(line)))
      if (std::find(all.begin(), all.end(), l->address) == all.end()) all.push_back(l->address);
    std::sort(all.begin(), all.end());
    return all;
  }
  if (!where.empty() && where[0] != '*' && !is_file_line(where)) {
    unsigned long v = 0;
    // A function's name: the bodies of the functions of that name, each
    // found once (resolve would look the name up again for the first).
    if (!parse_number(where, v)) {
      for (const Function* f : _info.functions_named(where)) {
        unsigned long a = function_body(*f);
        if (a && std::find(all.begin(), all.end(), a) == all.end()) all.push_back(a);
      }
      std::sort(all.begin(), all.end());
      return all;
    }
  }
  unsigned long a = resolve(where);
  return a ? std::vector<unsigned long>{a} : std::vector<unsigned long>{};
}

std::string Debugger::placed(const Breakpoint& b) {
  if (b.more.empty()) {
    const Line* l = _info.line_at(b.address);
    return hex(b.address) + (l ? ": file " + l->file() + ", line " + std::to_string(l->line) + "." : "");
  }
  return hex(b.address) + ": " + b.where + ". (" + std::to_string(b.more.size() + 1) + " locations)";
}

void Debugger::locate(Breakpoint& b) {
  ++_break_moves;
  std::vector<unsigned long> all = resolve_all(b.where);
  b.address = all.empty() ? 0 : all.front();
  b.more.clear();
  for (size_t i = 1; i < all.size(); ++i) b.more.push_back({all[i], nullptr, 0});
}

// A crossing where the condition holds stops the program, unless it is one
// of those to ignore, which counts as a hit all the same.
bool Debugger::condition_holds(Breakpoint& b, DSL_Thread* thread) {
  if (!tested_condition(b, thread)) return false;
  if (!b.ignore) return true;
  --b.ignore;
  ++b.hits;
  return false;
}

bool Debugger::tested_condition(const Breakpoint& b, DSL_Thread* thread) {
  if (b.condition.empty()) return true;
  // The program stopped somewhere new since the last stop it reported.
  ++_stops;
  // The condition is the stopping thread's, read in its innermost frame,
  // whatever thread and frame were chosen before the program went on: its
  // registers too ($pc of a caller's frame is that frame's).
  struct In_Stopping_Frame {
    Debugger& d;
    DSL_Thread* current;
    unsigned frame;
    ~In_Stopping_Frame() { d._current = current, d._frame = frame; }
  } chosen{*this, _current, _frame};
  _frame = 0;
  if (thread) _current = thread;
  // Registers and kept values as they are at this stop.
  std::string error;
  std::string condition = expand(b.condition, &error);
  std::string v = !error.empty() ? "error: " + error
                                 : with_evaluator(
                                       [&](Eval_Commands& c, std::uint32_t ctx) {
                                         return c.print(("(" + condition + ") != 0").c_str(), ctx, 'd');
                                       },
                                       thread, 0);
  if (failed(v)) {
    // A condition that cannot be evaluated stops the program, and says why.
    say("Error in the condition of breakpoint " + std::to_string(b.number) + ": " + v.substr(7));
    return true;
  }
  return v != "0";
}

// What a watchpoint's status says, for the user.
std::string watch_refusal(CUL_Status::Code status) {
  switch (status) {
    case CUL_Status::Watchpoint_Not_Aligned: return "the address is not a multiple of the size";
    case CUL_Status::No_Watchpoint_Resource: return "every watch the machine has is in use";
    case CUL_Status::Invalid_Access_Type: return "the machine cannot watch this kind of access";
    case CUL_Status::Other_Address_Space: return "the address belongs to another process";
    default: return "the machine cannot watch that address with that size";
  }
}

std::string Debugger::plant(Breakpoint& b) {
  ++_break_moves;
  if (!_session.process || !b.enabled || b.trap || b.watchpoint) return "";
  if (b.watch) {
    CUL_Status::Code status = CUL_Status::Failed;
    _session.on_dispatcher([&] {
      DSL_Address_Space& space = _session.process->address_space();
      std::unique_ptr<DSL_Absolute_Location> at(space.make_location(Unsigned_Bits(static_cast<unsigned>(b.address))));
      b.watchpoint = space.add_watchpoint(status, *at, b.size, 2, 0, 1, 0, 1, nullptr);
      if (b.watchpoint) {
        b.watchpoint->add_event_handler(_session.obs);
        b.triggers_before = b.watchpoint->trigger_count();
      }
      if (b.watchpoint && b.scope_return) {
        if (!b.scope_test) b.scope_test = std::make_unique<Scope_Exit>(b);
        std::unique_ptr<DSL_Absolute_Location> back(
            space.make_location(Unsigned_Bits(static_cast<unsigned>(b.scope_return))));
        b.scope_trap = space.add_trap(*back, 0, 1, 0, 1, b.scope_test.get(), nullptr);
      }
    });
    if (b.watchpoint) return "";
    // The machine watches the program's memory alone.
    if (status == CUL_Status::Failed && read_memory(_session, b.address, 1).empty())
      return "the program has no memory there";
    return watch_refusal(status);
  }
  if (!b.address) locate(b);
  // An address of a freed library holds only when that library's code lies
  // there again (another module may lie there now).
  if (b.address && !b.library.empty() && b.where[0] == '*' && !library_holds(b.library, b.address)) b.address = 0;
  if (!b.address) return "";
  if (!b.test) b.test = std::make_unique<Breakpoint_Condition>(*this, b);
  _session.on_dispatcher([&] {
    DSL_Address_Space& space = _session.process->address_space();
    auto trap_at = [&](unsigned long address, unsigned& triggers) {
      std::unique_ptr<DSL_Absolute_Location> at(space.make_location(Unsigned_Bits(static_cast<unsigned>(address))));
      DSL_Trap* trap = space.add_trap(*at, 0, 1, 0, 1, b.test.get(), nullptr);
      if (trap) triggers = trap->trigger_count();
      return trap;
    };
    // Locations disabled on their own, or whose library was freed, are not.
    auto planted = [&](unsigned n) { return !b.locations_off.count(n) && !b.locations_waiting.count(n); };
    if (planted(1)) b.trap = trap_at(b.address, b.triggers_before);
    for (size_t i = 0; i < b.more.size(); ++i)
      if (!b.more[i].trap && planted(static_cast<unsigned>(i + 2)))
        b.more[i].trap = trap_at(b.more[i].address, b.more[i].triggers_before);
  });
  return "";
}

void Debugger::unplant(Breakpoint& b) {
  ++_break_moves;
  if (!_session.process) return;
  _session.on_dispatcher([&] {
    DSL_Address_Space& space = _session.process->address_space();
    if (b.trap) space.remove_trap(*b.trap);
    for (Breakpoint::Location& l : b.more)
      if (l.trap) space.remove_trap(*l.trap);
    if (b.scope_trap) space.remove_trap(*b.scope_trap);
    if (b.watchpoint) space.remove_watchpoint(*b.watchpoint);
  });
  for (Breakpoint::Location& l : b.more) l.trap = nullptr;
  b.trap = nullptr;
  b.scope_trap = nullptr;
  b.watchpoint = nullptr;
}

// At each start of the program: breakpoints are found again in its code
// (their addresses may differ from the last run), and so are the watched
// objects of the program's own; watchpoints of a frame's variables are not
// kept. A load that only reads the image keeps what it
// would say for the run that may start from it.
void Debugger::plant_all() {
  _start_notes.clear();
  // The libraries may have changed since the last start.
  _library_names_read = false;
  auto tell = [this](const std::string& note) { _image_only ? _start_notes.push_back(note) : say(note); };
  for (auto& b : _breaks) {
    b->library.clear();
    b->locations_waiting.clear();
    if (b->watch) continue;
    unsigned long before = b->address;
    b->address = 0;
    b->more.clear();
    // A disabled one is found all the same, to be listed where it is.
    if (b->enabled) plant(*b);
    else locate(*b);
    if (b->address && b->address != before) tell("Breakpoint " + std::to_string(b->number) + " at " + placed(*b));
    if (!b->address) {
      std::string library = library_holding(b->where);
      trap_library(library);
      // One that waits for its library again, as when it was set, is not told.
      if (library.empty()) tell("Breakpoint " + std::to_string(b->number) + " (" + b->where + ") pending: no such location in the program.");
    } else {
      also_in_library(*b);
    }
  }
  for (size_t i = _breaks.size(); i-- > 0;) {
    Breakpoint& b = *_breaks[i];
    if (!b.watch) continue;
    // A watched object of the program's own (not of a frame's) is watched
    // again where it lies in this run, from its value at the start.
    unsigned long a = 0;
    if (!b.watchpoint && !b.scope_base && address_of("&(" + b.where + ")", a, nullptr)) {
      b.address = a;
      b.value = evaluate("", b.where, 0);
      plant(b);
    }
    if (!b.watchpoint) {
      out_of_question(b.number);
      _breaks.erase(_breaks.begin() + static_cast<long>(i));
    }
  }
}

// The trigger counts as the program is resumed; a breakpoint not in question
// has its counts noted already. Those asked are in question no more.
void Debugger::note_triggers() {
  _session.on_dispatcher([this] {
    for (Breakpoint* b : _in_question) {
      if (b->trap) b->triggers_before = b->trap->trigger_count();
      if (b->watchpoint) b->triggers_before = b->watchpoint->trigger_count();
      for (Breakpoint::Location& l : b->more)
        if (l.trap) l.triggers_before = l.trap->trigger_count();
    }
    _in_question.erase(std::remove_if(_in_question.begin(), _in_question.end(), [](Breakpoint* b) { return !b->watch; }),
                       _in_question.end());
  });
}

namespace {

// Where a breakpoint of the number is, or goes, in a list in number order.
std::vector<Breakpoint*>::iterator place_of(std::vector<Breakpoint*>& list, int number) {
  return std::lower_bound(list.begin(), list.end(), number, [](Breakpoint* b, int n) { return b->number < n; });
}

}  // namespace

void Debugger::asked(Breakpoint& b) {
  auto at = place_of(_in_question, b.number);
  if (at == _in_question.end() || *at != &b) _in_question.insert(at, &b);
}

void Debugger::out_of_question(int number) {
  auto at = place_of(_in_question, number);
  if (at != _in_question.end() && (*at)->number == number) _in_question.erase(at);
}

bool Debugger::report_hits(bool* unchanged) {
  std::vector<Breakpoint*> hit;
  // Of a breakpoint of several locations, the one reached (1, 2, ...).
  std::vector<size_t> through;
  _session.on_dispatcher([&] {
    for (Breakpoint* b : _in_question) {
      unsigned now = b->trap ? b->trap->trigger_count() : b->watchpoint ? b->watchpoint->trigger_count() : 0;
      size_t location = (b->trap || b->watchpoint) && now != b->triggers_before ? 1 : 0;
      for (size_t i = 0; !location && i < b->more.size(); ++i)
        if (b->more[i].trap && b->more[i].trap->trigger_count() != b->more[i].triggers_before) location = i + 2;
      if (location) hit.push_back(b), through.push_back(location);
    }
  });
  // A watched object is hit when its value changes and its condition holds;
  // a change where it does not is the value the next change starts from.
  std::vector<std::string> values(hit.size());
  for (size_t i = hit.size(); i-- > 0;) {
    if (!hit[i]->watch) continue;
    // A watched object whose memory is gone (its library freed) has no value.
    values[i] = evaluate("", hit[i]->where, 0);
    if (failed(values[i])) values[i] = "<unreadable>";
    bool changed = values[i] != hit[i]->value;
    bool stops = changed && tested_condition(*hit[i], &thread());
    if (stops && !hit[i]->ignore) continue;
    // A change that continue N goes past counts as a hit, without a stop.
    if (stops) {
      --hit[i]->ignore;
      ++hit[i]->hits;
    }
    if (changed) hit[i]->value = values[i];
    if (unchanged) *unchanged = true;
    hit.erase(hit.begin() + static_cast<long>(i));
    values.erase(values.begin() + static_cast<long>(i));
    through.erase(through.begin() + static_cast<long>(i));
  }
  _stopped_at = 0;
  // In a program of several threads the stop names the thread that hit.
  std::string by = _many_threads ? "Thread " + text(thread().id()) + " hit " : "";
  bool named = false;
  for (size_t i = 0; i < hit.size(); ++i) {
    Breakpoint* b = hit[i];
    ++b->hits;
    if (!_stopped_at) _stopped_at = b->number;
    std::string n = std::to_string(b->number);
    if (b->watch) {
      const std::string& now = values[i];
      _stop_prefix += "\n" + by + "Hardware watchpoint " + n + ": " + b->where + "\n\nOld value = " + b->value +
                      "\nNew value = " + now + "\n";
      b->value = now;
    } else if (b->number && !named) {
      // The first breakpoint reached heads the place of the stop.
      if (!b->more.empty()) n += "." + std::to_string(through[i]);
      _stop_prefix += "\n" + by + (b->temporary ? "Temporary breakpoint " : "Breakpoint ") + n + ", ";
      named = true;
    }
  }
  for (Breakpoint* b : hit) {
    if (b->temporary) {
      remove_breakpoint(*b);
    } else if (b->disable_after && --b->enable_count <= 0) {
      unplant(*b);
      b->enabled = false;
    }
  }
  return !hit.empty();
}

// Whether a condition is an expression at all; where it applies is known only
// when the breakpoint is reached.
bool Debugger::parses(const std::string& condition) {
  if (condition.empty() || !_session.process) return true;
  std::string why = unreadable(condition);
  if (why.empty()) return true;
  say("The condition is no C expression: " + condition);
  if (failed(why)) fail(why);
  return false;
}

std::string Debugger::unknown_at(const std::string& condition, unsigned long address) {
  // No condition names nothing: no evaluator is set up for it.
  if (condition.empty()) return "";
  std::string error, e = expand(condition, &error);
  if (!error.empty() || !_session.process) return "";
  unsigned long kept = _scope_address;
  _scope_address = address;
  std::string t = with_evaluator([&](Eval_Commands& c, std::uint32_t ctx) { return c.whatis(e.c_str(), ctx); }, nullptr,
                                 address ? 0 : _frame);
  _scope_address = kept;
  size_t at = t.find("No symbol \"");
  return failed(t) && at != std::string::npos ? t.substr(at) : "";
}

bool Debugger::leave_scopes() {
  std::vector<Breakpoint*> gone;
  _session.on_dispatcher([&] {
    for (Breakpoint* b : _in_question) {
      if (!b->watch || !b->scope_base) continue;
      bool alive = false;
      for (DSL_Thread* t : _session.process->threads())
        if (t == b->scope_thread)
          for (unsigned i = 0; !alive && i < 4096; ++i) {
            DSL_Stack_Frame f;
            if (t->stack_frame(f, i) != 0) break;
            alive = f.base_location() && static_cast<unsigned>(f.base_location()->address()) == b->scope_base;
          }
      if (!alive) gone.push_back(b);
    }
  });
  for (Breakpoint* b : gone) {
    _stop_prefix += "\nWatchpoint " + std::to_string(b->number) +
                    " deleted because the program has left the block in\nwhich its expression is valid.\n";
    remove_breakpoint(*b);
  }
  return !gone.empty();
}

Breakpoint* Debugger::add_breakpoint(const std::string& args, bool temporary, bool internal) {
  std::string where = trim(args);
  std::string condition = split_condition(where);
  if (!parses(condition)) return nullptr;
  // None: where the selected frame goes on, while the program runs.
  if (where.empty() && _session.process && !_image_only) where = "*" + hex(frame_resume(_frame));
  if (where.empty()) {
    say("No default breakpoint address now.");
    return nullptr;
  }
  // With no program running the location is found in the program's image.
  if (!_session.process) start(Load::Image);
  auto b = std::make_unique<Breakpoint>();
  b->number = internal ? 0 : _next_number;
  b->temporary = temporary;
  b->where = where;
  b->condition = condition;
  std::string library;
  // Locating and planting the new one moves none of those set.
  const unsigned long moves = _break_moves;
  if (_session.process) {
    locate(*b);
    std::string unknown = b->address ? unknown_at(condition, b->address) : "";
    if (!unknown.empty()) {
      fail(unknown);
      return nullptr;
    }
    if (!b->address && !where.empty() && where[0] != '*') library = library_holding(where);
    if (!b->address && library.empty()) {
      fail(no_code_at(where));
      return nullptr;
    }
    trap_library(library);
    if (b->address) also_in_library(*b);
  }
  if (b->address) {
    plant(*b);
    if (!b->trap) {
      fail(cannot_plant(b->address));
      return nullptr;
    }
  }
  _break_moves = moves;
  if (internal) {
    placed_breakpoint(std::move(b));
    return _breaks.back().get();
  }
  ++_next_number;
  std::string kind = temporary ? "Temporary breakpoint " : "Breakpoint ";
  std::string n = std::to_string(b->number);
  if (b->address && b->more.empty()) {
    // Those disabled are marked so.
    const std::vector<Breakpoint*>& also = breakpoints_at(b->address);
    if (!also.empty()) {
      std::string list;
      for (size_t i = 0; i < also.size(); ++i) {
        if (i) list += i + 1 == also.size() ? " and " : ", ";
        list += std::to_string(also[i]->number) + (also[i]->enabled ? "" : " (disabled)");
      }
      say("Note: breakpoint" + std::string(also.size() > 1 ? "s " : " ") + list + " also set at pc " +
          hex(b->address) + ".");
    }
  }
  if (b->address) {
    say(kind + n + " at " + placed(*b));
  } else if (!library.empty()) {
    say(kind + n + " (" + where + ") pending: set when " + library + " loads.");
  } else {
    say(kind + n + " (" + where + ") pending: set when the program starts.");
  }
  placed_breakpoint(std::move(b));
  return _breaks.back().get();
}

const std::vector<Breakpoint*>& Debugger::breakpoints_at(unsigned long address) {
  if (_places_moves != _break_moves || _places_count != _breaks.size()) {
    _places.clear();
    for (const auto& b : _breaks)
      if (!b->watch && b->address) _places[b->address].push_back(b.get());
    _places_moves = _break_moves;
    _places_count = _breaks.size();
  }
  static const std::vector<Breakpoint*> none;
  auto at = _places.find(address);
  return at == _places.end() ? none : at->second;
}

void Debugger::placed_breakpoint(std::unique_ptr<Breakpoint> b) {
  // The table of places takes it while it is up to date.
  bool current = _places_moves == _break_moves && _places_count == _breaks.size();
  if (current && b->address) _places[b->address].push_back(b.get());
  _breaks.push_back(std::move(b));
  if (current) _places_count = _breaks.size();
}

void Debugger::remove_breakpoint(Breakpoint& b) {
  unplant(b);
  out_of_question(b.number);
  for (size_t i = 0; i < _breaks.size(); ++i)
    if (_breaks[i].get() == &b) {
      _breaks.erase(_breaks.begin() + static_cast<long>(i));
      return;
    }
}

Breakpoint* Debugger::breakpoint_numbered(const std::string& text) {
  unsigned long n = 0;
  if (parse_number(trim(text), n))
    for (auto& b : _breaks)
      if (b->number && static_cast<unsigned long>(b->number) == n) return b.get();
  say("No breakpoint number " + trim(text) + ".");
  return nullptr;
}

Result Debugger::cmd_break(const std::string& args) {
  return add_breakpoint(args, false) ? Result::Done : Result::Failed;
}
Result Debugger::cmd_tbreak(const std::string& args) {
  return add_breakpoint(args, true) ? Result::Done : Result::Failed;
}

Result Debugger::cmd_delete(const std::string& args) {
  std::istringstream in(args);
  std::string n;
  // "delete display N..." stops showing displays; "delete breakpoints N..."
  // is delete.
  std::istringstream first(args);
  std::string what;
  first >> what;
  if (what == "display") return cmd_undisplay(args.substr(args.find(what) + what.size()));
  if (what == "breakpoints") in >> what;
  // All of them, after a question at a terminal; nothing is said of those
  // deleted.
  if (!(in >> n)) {
    if (_breaks.empty() || !confirm("Delete all breakpoints? (y or n) ")) return Result::Done;
    while (!_breaks.empty()) remove_breakpoint(*_breaks.back());
    return Result::Done;
  }
  std::vector<std::string> numbers;
  std::string rest, why;
  std::getline(in, rest);
  if (!number_list(n + " " + rest, numbers, &why)) return fail(why);
  Result r = Result::Done;
  for (const std::string& each : numbers)
    if (Breakpoint* b = breakpoint_numbered(each)) remove_breakpoint(*b);
    else r = Result::Failed;
  return r;
}

Result Debugger::cmd_clear(const std::string& args) {
  std::string where = trim(args);
  unsigned long a = where.empty() ? (_session.process ? pc() : 0) : resolve(where);
  unsigned long end = a;
  // Without a location, the breakpoints of the line the program is on.
  if (const Line* l = where.empty() ? _info.line_at(a, &end) : nullptr) a = l->address;
  std::string gone;
  size_t count = 0;
  for (size_t i = _breaks.size(); i-- > 0;) {
    Breakpoint& b = *_breaks[i];
    bool at = false;
    std::vector<unsigned long> all = addresses_of(b);
    for (size_t l = 0; l < all.size(); ++l)
      at = at || (!b.locations_waiting.count(static_cast<unsigned>(l + 1)) && (all[l] == a || (all[l] >= a && all[l] < end)));
    if (!b.watch && b.address && at) {
      gone = std::to_string(b.number) + " " + gone;
      ++count;
      remove_breakpoint(b);
    }
  }
  if (gone.empty()) return fail(where.empty() ? "No breakpoint at this line." : "No breakpoint at " + where + ".");
  return done((count > 1 ? "Deleted breakpoints " : "Deleted breakpoint ") + gone);
}

// "enable display N..." and "enable breakpoints N..." name what they turn
// on; without numbers every one is meant.
Result Debugger::set_enabled(const std::string& args, bool enabled) {
  std::istringstream in(args);
  std::string what;
  in >> what;
  if (what == "display") return set_displays_enabled(args.substr(args.find(what) + what.size()), enabled);
  std::string numbers = what == "breakpoints" ? args.substr(args.find(what) + what.size()) : args;
  // enable once, enable delete and enable count C: with a disposition.
  enum class Then { Keep, Once, Delete, Count } then = Then::Keep;
  unsigned long count = 0;
  if (enabled && (what == "once" || what == "delete" || what == "count")) {
    then = what == "once" ? Then::Once : what == "delete" ? Then::Delete : Then::Count;
    std::istringstream rest(numbers.substr(numbers.find(what) + what.size()));
    std::string c;
    if (then == Then::Count && !(rest >> c)) return fail("Argument required (hit count).");
    std::string refused;
    if (then == Then::Count && !count_number(c, count, &refused))
      return fail(refused.empty() ? "The hit count is no number: " + c : refused);
    std::getline(rest, numbers);
    if (trim(numbers).empty()) return fail("Argument required (one or more breakpoint numbers).");
  }
  if (trim(numbers).empty())
    for (auto& b : _breaks)
      if (b->number) numbers += " " + std::to_string(b->number);
  std::vector<std::string> listed;
  std::string why;
  if (!number_list(numbers, listed, &why)) return fail(why);
  Result r = Result::Done;
  for (const std::string& n : listed) {
    // N.M: location M of breakpoint N alone.
    size_t dot = n.find('.');
    unsigned long location = 0;
    if (dot != std::string::npos && (!parse_number(n.substr(dot + 1), location) || location == 0)) {
      say("Bad location number: " + n);
      r = Result::Failed;
      continue;
    }
    if (location && then != Then::Keep) {
      say("Bad breakpoint number '" + n + "'");
      r = Result::Failed;
      continue;
    }
    Breakpoint* b = breakpoint_numbered(n.substr(0, dot));
    if (b && (location > b->more.size() + 1 || (location && b->watch))) {
      say("Bad breakpoint location number '" + std::to_string(location) + "'");
      b = nullptr;
    }
    if (!b) {
      r = Result::Failed;
      continue;
    }
    // The one location of a breakpoint of one is the breakpoint.
    if (b->more.empty()) location = 0;
    unplant(*b);
    if (location && enabled) b->locations_off.erase(static_cast<unsigned>(location));
    else if (location) b->locations_off.insert(static_cast<unsigned>(location));
    else b->enabled = enabled;
    if (enabled && !location) {
      // Plain enable keeps the disposition, with no count left.
      b->enable_count = then == Then::Count ? static_cast<int>(std::min<unsigned long>(count, 0x7fffffff))
                        : then == Then::Once ? 1
                                             : 0;
      if (then == Then::Once || then == Then::Count) b->disable_after = true, b->temporary = false;
      if (then == Then::Delete) b->temporary = true, b->disable_after = false;
    }
    plant(*b);
  }
  return r;
}

Result Debugger::cmd_enable(const std::string& args) { return set_enabled(args, true); }
Result Debugger::cmd_disable(const std::string& args) { return set_enabled(args, false); }

Result Debugger::cmd_condition(const std::string& args) {
  std::istringstream in(args);
  std::string n, rest;
  in >> n;
  std::getline(in, rest);
  Breakpoint* b = n.empty() ? nullptr : breakpoint_numbered(n);
  if (!b) return n.empty() ? fail("condition needs a breakpoint number") : Result::Failed;
  if (!parses(trim(rest))) return Result::Failed;
  std::string unknown = b->watch ? unknown_at(trim(rest), 0) : b->address ? unknown_at(trim(rest), b->address) : "";
  if (!unknown.empty()) return fail(unknown);
  b->condition = trim(rest);
  if (b->condition.empty() && _typed) say("Breakpoint " + n + " now unconditional.");
  return Result::Done;
}

Result Debugger::cmd_ignore(const std::string& args) {
  std::istringstream in(args);
  std::string n, count;
  in >> n;
  std::getline(in, count);
  count = trim(count);
  const char* usage = "ignore needs a breakpoint number and a count: ignore N COUNT";
  unsigned long c = 0;
  std::string refused;
  if (n.empty() || count.empty()) return fail(usage);
  if (!count_number(count, c, &refused)) {
    // Any other count is an expression, whose value counts; below 0, none.
    long v = 0;
    if (!refused.empty()) return fail(refused);
    if (!count_of(count, v, false)) return Result::Failed;
    c = v < 0 ? 0 : static_cast<unsigned long>(v);
  }
  if (c > 0x7fffffff) return fail(usage);
  Breakpoint* b = breakpoint_numbered(n);
  if (!b) return Result::Failed;
  std::string told = ignore_next(*b, c);
  if (_typed) say(told);
  return Result::Done;
}

// Sets the crossings breakpoint b passes over; says what it does.
std::string Debugger::ignore_next(Breakpoint& b, unsigned long count) {
  b.ignore = static_cast<unsigned>(std::min<unsigned long>(count, 0x7fffffff));
  std::string n = std::to_string(b.number);
  return count == 0   ? "Will stop next time breakpoint " + n + " is reached."
         : count == 1 ? "Will ignore next crossing of breakpoint " + n + "."
                      : "Will ignore next " + std::to_string(b.ignore) + " crossings of breakpoint " + n + ".";
}

Result Debugger::cmd_info_breakpoints(const std::string& args) { return list_breakpoints(false, args); }
Result Debugger::cmd_info_watchpoints(const std::string& args) { return list_breakpoints(true, args); }

Result Debugger::list_breakpoints(bool watchpoints_only, const std::string& args) {
  // Those numbered (N, N-M), else all.
  std::vector<std::string> words;
  std::string why;
  if (!number_list(args, words, &why)) return fail(why);
  std::set<unsigned long> numbers;
  for (const std::string& w : words) {
    unsigned long n = 0;
    if (!parse_number(w, n)) return fail("Arguments must be numbers: " + w);
    numbers.insert(n);
  }
  auto listed = [&](const Breakpoint& b) {
    return b.number && (b.watch || !watchpoints_only) &&
           (numbers.empty() || numbers.count(static_cast<unsigned long>(b.number)));
  };
  bool any = false;
  for (auto& b : _breaks) any = any || listed(*b);
  if (!any && !numbers.empty())
    return done(std::string(watchpoints_only ? "No watchpoint" : "No breakpoint or watchpoint") + " matching '" +
                trim(args) + "'.");
  if (!any) return done(watchpoints_only ? "No watchpoints." : "No breakpoints or watchpoints.");
  // Where the breakpoints are is read from the program's image when no
  // program runs.
  bool placed = false;
  for (auto& b : _breaks) placed = placed || (listed(*b) && b->address && !b->watch);
  if (placed && !_session.process) start(Load::Image);
  auto column = [](std::string text, size_t width) {
    text.resize(std::max(width, text.size()), ' ');
    return text + " ";
  };
  say("Num     Type           Disp Enb Address    What");
  // x goes on from the address of the last breakpoint listed.
  unsigned long last = 0;
  for (auto& b : _breaks) {
    if (!listed(*b)) continue;
    if (!b->watch && b->address) last = b->address;
    std::string line = column(std::to_string(b->number), 7) + column(b->watch ? "hw watchpoint" : "breakpoint", 14) +
                       column(b->temporary ? "del" : b->disable_after ? "dis" : "keep", 4) +
                       column(b->enabled ? "y" : "n", 3);
    // Where it is, while the program runs: its function (its signature in
    // C++) and line, without the offset into the function; as typed otherwise.
    auto where = [&](unsigned long address) {
      std::string d = address && _session.process ? describe(address, true) : "";
      std::string w = b->watch || d.size() <= 11 ? b->where : d.substr(11);
      size_t at = w.find(" at "), plus = w.rfind('+', at);
      if (at != std::string::npos && plus != std::string::npos && plus > 3 &&
          w.find_first_not_of("0123456789", plus + 1) == at)
        w.erase(plus, at - plus);
      return w;
    };
    if (!b->more.empty()) say(line + column("<MULTIPLE>", 10));
    else say(line + column(b->watch ? "" : b->address ? hex(b->address, 8) : "<PENDING>", 10) + where(b->address));
    if (!b->condition.empty()) say("\tstop only if " + b->condition);
    if (b->hits) say("\tbreakpoint already hit " + std::to_string(b->hits) + (b->hits == 1 ? " time" : " times"));
    if (b->ignore) say("\tignore next " + std::to_string(b->ignore) + " hits");
    // A count of 1 is told by the disposition alone.
    if (b->enable_count > 1)
      say("\tdisable after " + std::string(b->ignore ? "additional " : "next ") + std::to_string(b->enable_count) +
          " hits");
    // Each location of several on a row of its own, numbered under the breakpoint.
    if (!b->more.empty()) {
      std::vector<unsigned long> all = addresses_of(*b);
      for (size_t i = 0; i < all.size(); ++i)
        if (!b->locations_waiting.count(static_cast<unsigned>(i + 1))) last = all[i];
      // One in a freed library is pending, as typed.
      for (size_t i = 0; i < all.size(); ++i) {
        bool waiting = b->locations_waiting.count(static_cast<unsigned>(i + 1));
        say(column(std::to_string(b->number) + "." + std::to_string(i + 1), 27) +
            column(b->locations_off.count(static_cast<unsigned>(i + 1)) ? "n" : "y", 3) +
            column(waiting ? "<PENDING>" : hex(all[i], 8), 10) + (waiting ? b->where : where(all[i])));
      }
    }
  }
  if (last) next_address(last);
  return Result::Done;
}

namespace {

// The size in bytes of an object of the type ptype gives, where it is one
// that a watchpoint takes (1, 2 or 4), else 0: a pointer or reference, an
// enumeration, or a base type by its words; a structure, class, union,
// floating type of 8 bytes or more, or an array are not. Words are matched
// whole, so a class named Point is no int.
unsigned long watched_size(const std::string& type) {
  std::string t = type;
  while (!t.empty() && std::isspace(static_cast<unsigned char>(t.back()))) t.pop_back();
  if (t.empty()) return 0;
  if (t.back() == '*' || t.back() == '&') return 4;
  if (t.compare(0, 5, "enum ") == 0) return 4;
  size_t open = t.find('[');
  if (open != std::string::npos && t.back() == ']' && open > 0 && t.find('[', open + 1) == std::string::npos) {
    // An array of one dimension: its elements' size times their count.
    unsigned long count = 0;
    for (size_t i = open + 1; i + 1 < t.size() && count <= 4; ++i) {
      if (!std::isdigit(static_cast<unsigned char>(t[i]))) return 0;
      count = count * 10 + static_cast<unsigned long>(t[i] - '0');
    }
    unsigned long total = watched_size(t.substr(0, open)) * count;
    return total == 1 || total == 2 || total == 4 ? total : 0;
  }
  if (t.find_first_of("[{(") != std::string::npos) return 0;
  std::istringstream words(t);
  std::string w;
  unsigned long n = 0;
  bool sign = false;
  while (words >> w) {
    if (w == "char") n = 1;
    else if (w == "short" || w == "wchar_t") n = 2;
    else if (w == "int" || w == "long" || w == "float") n = n == 2 ? 2 : 4;
    else if (w == "signed" || w == "unsigned") sign = true;
    else if (w != "const" && w != "volatile") return 0;
  }
  return n ? n : sign ? 4 : 0;
}

}  // namespace

Result Debugger::cmd_watch(const std::string& args) {
  std::string expr = trim(args);
  std::string condition = split_condition(expr);
  if (expr.empty()) return fail("watch needs an expression or an address.");
  if (!parses(condition)) return Result::Failed;
  if (std::string unknown = unknown_at(condition, 0); !unknown.empty()) return fail(unknown);
  std::istringstream in(expr);
  std::string first, size;
  in >> first >> size;
  unsigned long a = 0, n = 4;
  std::string why;
  if (parse_number(first, a)) {
    // An address, with the size of the bytes watched.
    if (!size.empty() && (!parse_number(size, n) || (n != 1 && n != 2 && n != 4)))
      return fail("The size must be 1, 2 or 4: " + size);
    expr = "*(" + std::string(n == 1 ? "char" : n == 2 ? "short" : "long") + " *)" + hex(a);
  } else if (!address_of("&(" + expr + ")", a, &why)) {
    return fail("Cannot watch " + expr + ": " + why);
  } else {
    // The watched bytes are the object's: its size from its type.
    std::string t = with_evaluator([&](Eval_Commands& c, std::uint32_t ctx) { return c.ptype(expr.c_str(), ctx); },
                                   nullptr, _frame);
    n = watched_size(t);
    // The type as its first line names it, without a body.
    std::string named = t.substr(0, t.find('\n'));
    if (named.size() > 2 && named.compare(named.size() - 2, 2, " {") == 0) named.resize(named.size() - 2);
    if (!n) return fail("Cannot watch " + expr + ": only objects of 1, 2 or 4 bytes can be watched (" + named + ")");
  }
  auto b = std::make_unique<Breakpoint>();
  b->number = _next_number;
  b->watch = true;
  b->where = expr;
  b->address = a;
  b->size = static_cast<unsigned>(n);
  b->condition = condition;
  b->value = evaluate("", expr, _frame);
  // An expression of the frame's own variables is watched while the frame lives.
  std::vector<std::string> own;
  for (bool arguments : {true, false})
    for (auto& v : variables(_frame, arguments)) own.push_back(v.first);
  // In a member function a name alone may be a member of the object this
  // points at (this->NAME, of the frame too; not a static member, which
  // lies outside the object; a bit field, which has no address, lies in it).
  bool in_member = std::find(own.begin(), own.end(), "this") != own.end();
  auto in_object = [&](const std::string& name) {
    if (failed(type_of("this->" + name, _frame))) return false;
    std::string at = evaluate("d", "(char *)&this->" + name + " - (char *)this", _frame);
    std::string size = evaluate("d", "sizeof(*this)", _frame);
    unsigned long n = 0, off = 0;
    if (failed(at)) return true;
    return at[0] != '-' && parse_number(at, off) && parse_number(size, n) && off < n;
  };
  bool local = false;
  for (size_t i = 0; i < expr.size() && !local;) {
    size_t e = i;
    while (e < expr.size() && (std::isalnum(static_cast<unsigned char>(expr[e])) || expr[e] == '_')) ++e;
    if (e > i && !std::isdigit(static_cast<unsigned char>(expr[i]))) {
      std::string name = expr.substr(i, e - i);
      size_t before = expr.find_last_not_of(" \t", i ? i - 1 : 0);
      bool selected = i && before != std::string::npos && (expr[before] == '.' || expr[before] == ':' ||
                                                          (expr[before] == '>' && before && expr[before - 1] == '-'));
      local = std::find(own.begin(), own.end(), name) != own.end() ||
              (in_member && !selected && in_object(name));
    }
    i = e > i ? e : i + 1;
  }
  if (local)
    _session.on_dispatcher([&] {
      DSL_Stack_Frame f;
      if (thread().stack_frame(f, _frame) == 0 && f.base_location()) {
        b->scope_base = static_cast<unsigned>(f.base_location()->address());
        b->scope_thread = &thread();
      }
      DSL_Stack_Frame caller;
      if (b->scope_base && thread().stack_frame(caller, _frame + 1) == 0 && caller.return_location())
        b->scope_return = static_cast<unsigned>(caller.return_location()->address());
    });
  std::string refused = plant(*b);
  if (!b->watchpoint)
    return fail("Cannot watch " + std::to_string(n) + " bytes at " + hex(a) + ": " + refused + ".");
  ++_next_number;
  say("Hardware watchpoint " + std::to_string(b->number) + ": " + expr);
  asked(*b);
  _breaks.push_back(std::move(b));
  return Result::Done;
}
