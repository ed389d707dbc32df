// The call stack: frames of the current thread, the selected frame, and the
// arguments each frame's function was called with.
#include "debugger.hpp"

#include <algorithm>
#include "target.hpp"
#include "dslaspc.hpp"
#include "dslbase.hpp"
#include "dslproc.hpp"
#include "dslthrd.hpp"

unsigned Debugger::frame_count(bool* unreadable, bool* caller_unknown) {
  unsigned n = 0;
  int status = 0;
  _session.on_dispatcher([&] {
    DSL_Stack_Frame f;
    while ((status = thread().stack_frame(f, n)) == 0 && f.current_location()) ++n;
  });
  if (unreadable) *unreadable = status == DSL_Thread::Frame_Walk_Cut;
  if (caller_unknown) *caller_unknown = status == DSL_Thread::Frame_Caller_Unknown;
  return n;
}

unsigned long Debugger::frame_pc(unsigned n) {
  unsigned long a = 0;
  _session.on_dispatcher([&] {
    DSL_Stack_Frame f;
    if (thread().stack_frame(f, n) == 0 && f.current_location()) a = static_cast<unsigned>(f.current_location()->address());
  });
  return n == 0 && !a ? pc() : a;
}

unsigned long Debugger::frame_resume(unsigned n) {
  if (n == 0) return pc();
  unsigned long a = 0;
  _session.on_dispatcher([&] {
    DSL_Stack_Frame f;
    if (thread().stack_frame(f, n) == 0 && f.return_location()) a = static_cast<unsigned>(f.return_location()->address());
  });
  return a ? a : frame_pc(n);
}

unsigned long Debugger::frame_base(unsigned n) {
  unsigned long a = 0;
  _session.on_dispatcher([&] {
    DSL_Stack_Frame f;
    if (thread().stack_frame(f, n) == 0 && f.base_location()) a = static_cast<unsigned>(f.base_location()->address());
  });
  return a;
}

unsigned long Debugger::frame_sp(unsigned n) {
  unsigned long a = 0;
  _session.on_dispatcher([&] {
    DSL_Stack_Frame f;
    if (thread().stack_frame(f, n) == 0 && f.frame_location()) a = static_cast<unsigned>(f.frame_location()->address());
  });
  return a;
}

unsigned long Debugger::caller_pointer(target::Role is, unsigned n) {
  if (is == target::Role::Code) return frame_resume(n);
  if (is == target::Role::Frame) return frame_base(n);
  // The caller's stack goes on above its callee's return address: where the
  // callee's frame is ("frame at"), with a frame pointer or without one.
  return frame_above(n - 1);
}

unsigned long Debugger::caller_register_slot(target::Role is, unsigned n, const std::string& typed,
                                           std::string& why) {
  why = typed + " of frame " + std::to_string(n) + " is not saved where it can be set.";
  // The stack pointer of a caller is reckoned from its callee's frame.
  if (is == target::Role::Stack) return why = "Attempt to assign to an unmodifiable value.", 0;
  // The return address lies below where the callee's frame begins; the
  // frame pointer where the callee saved it, its own frame pointer.
  unsigned long above = frame_above(n - 1);
  unsigned long at = is == target::Role::Code ? (above > 4 ? above - 4 : 0) : frame_base(n - 1);
  unsigned long held = caller_pointer(is, n);
  unsigned long v = 0;
  if (!at || !held || (is == target::Role::Frame && at == held) || !read_word(_session, at, v) || v != held) return 0;
  why.clear();
  return at;
}

// An outer frame is at a call, within its line; the innermost one shows its
// address only when the thread stands within a line, not at its start.
std::string Debugger::frame_line(unsigned n) {
  std::string place = frame_place(n);
  unsigned long a = n == 0 ? pc() : frame_pc(n);
  const Line* l = n == 0 && _info.function_at(a) ? _info.line_at(a) : nullptr;
  if (l && l->address == a) place = place.substr(place.find(" in ") + 4);
  // Code of no known function.
  if (!_info.function_at(a) && place.find(' ') == std::string::npos) place += " in ?? ()";
  return frame_number(n) + place;
}

// "#N" takes at least three columns before a space, as "#0  " and "#10 ".
std::string Debugger::frame_number(unsigned n) {
  std::string s = "#" + std::to_string(n);
  s.resize(std::max<size_t>(s.size(), 3), ' ');
  return s + " ";
}

std::string Debugger::frame_place(unsigned n) {
  // The innermost frame is where the thread is: no walk of the stack.
  unsigned long a = n == 0 ? pc() : frame_pc(n);
  std::string d = hex(frame_resume(n), 8);
  const Function* f = _info.function_at(a);
  if (f) {
    d += " in " + f->name + " (";
    bool first = true;
    for (auto& v : variables(n, true)) {
      d += (first ? "" : ", ") + v.first + "=" + shown_variable(v.second, "");
      first = false;
    }
    d += ")";
  }
  if (const Line* l = _info.line_at(a)) d += " at " + l->file() + ":" + std::to_string(l->line);
  return d;
}

// The frames up to main's ("backtrace -past-main" every frame); "backtrace
// N" the innermost N, "backtrace -N" the outermost N; "full" (or "-full")
// before the count shows each frame's locals under it.
Result Debugger::cmd_backtrace(const std::string& args) {
  std::string t = trim(args);
  bool past_main = false, full = false;
  for (bool more = true; more;) {
    more = false;
    for (const char* q : {"-past-main", "-full", "full"}) {
      std::string w = q;
      if (t.compare(0, w.size(), w) != 0 || (t.size() > w.size() && t[w.size()] != ' ')) continue;
      (w == "-past-main" ? past_main : full) = more = true;
      t = trim(t.substr(w.size()));
    }
  }
  long count = 0;
  if (!t.empty() && !count_of(t, count)) return Result::Failed;
  bool outermost = count < 0;
  unsigned long limit = outermost ? 0ul - static_cast<unsigned long>(count) : static_cast<unsigned long>(count);
  bool unreadable = false, caller_unknown = false;
  unsigned n = frame_count(&unreadable, &caller_unknown);
  // Without even the innermost frame, where the thread is.
  if (n == 0) say("#0  " + describe(pc()));
  if (!past_main && frames_to_main(n) < n) n = frames_to_main(n), unreadable = caller_unknown = false;
  unsigned first = 0, end = n;
  if (!t.empty() && limit < n) {
    if (outermost) first = n - static_cast<unsigned>(limit);
    else end = static_cast<unsigned>(limit);
  }
  for (unsigned i = first; i < end; ++i) {
    say(frame_line(i));
    if (!full) continue;
    auto locals = variables(i, false);
    if (locals.empty()) say("No locals.");
    for (auto& v : locals) say("        " + v.first + " = " + shown_variable(v.second, v.first));
  }
  unsigned long lost = 0;
  if (end < n) say("(More stack frames follow...)");
  else if (!unreadable && !caller_unknown && (t.empty() || limit > n) && caller_unread(n, lost))
    say("Backtrace stopped: Cannot access memory at address " + hex(lost));
  else if (caller_unknown && n > 0)
    say("Backtrace stopped: the code of frame " + std::to_string(n - 1) +
        " sets up no frame and could not be followed; its caller is not known.");
  else if (unreadable || n == 0) say(frame_number(n ? n : 1) + "... (stack unreadable)");
  return Result::Done;
}

// A walk that ended in a function of the program may have ended where the
// frame's return address does not read: its address.
bool Debugger::caller_unread(unsigned n, unsigned long& at) {
  if (!n || !_info.function_at(frame_pc(n - 1))) return false;
  at = frame_base(n - 1) + 4;
  std::vector<unsigned char> bytes = read_memory(_session, at, 4);
  at += bytes.size();
  return bytes.size() < 4;
}

unsigned Debugger::frames_to_main(unsigned n) {
  for (unsigned i = 0; i + 1 < n; ++i) {
    const Function* f = _info.function_at(frame_pc(i));
    if (f && f->name == "main") return i + 1;
  }
  return n;
}

// The frame that frame's argument names: N or "level N", or "function
// NAME", the innermost frame of a function NAME stands for.
bool Debugger::frame_of_spec(const std::string& spec, long& n) {
  std::string t = trim(spec);
  auto word = [&](const std::string& w) {
    return t.compare(0, w.size(), w) == 0 && (t.size() == w.size() || t[w.size()] == ' ' || t[w.size()] == '\t');
  };
  if (word("function")) {
    std::string name = trim(t.substr(8));
    if (name.empty()) return fail("Missing function name argument"), false;
    std::vector<const Function*> named = _info.functions_named(name);
    if (named.empty()) return fail("Function \"" + name + "\" not defined."), false;
    unsigned count = frames_to_main(frame_count());
    for (unsigned i = 0; i < count; ++i)
      if (std::find(named.begin(), named.end(), _info.function_at(frame_pc(i))) != named.end()) {
        n = i;
        return true;
      }
    return fail("No frame for function \"" + name + "\"."), false;
  }
  if (word("level")) {
    t = trim(t.substr(5));
    if (t.empty()) return fail("Argument required (expression to compute)."), false;
  }
  if (!count_of(t, n)) return false;
  if (n >= 0 && static_cast<unsigned long>(n) < frames_to_main(frame_count())) return true;
  return fail("No frame at level " + std::to_string(n) + "."), false;
}

Result Debugger::cmd_frame(const std::string& args) {
  long n = _frame;
  if (!trim(args).empty() && !frame_of_spec(args, n)) return Result::Failed;
  _frame = static_cast<unsigned>(n);
  show_frame(_frame);
  return Result::Done;
}

void Debugger::show_frame(unsigned n) {
  _info_line_next = 0;
  say(frame_line(n));
  if (const Line* l = _info.line_at(frame_pc(n))) {
    say(source_line(*l));
    list_around(l->file(), l->line);
  }
}

// up N and down N (N may be negative: the other way) go as far as the stack
// goes; without N, a frame that is already the last one is an error.
Result Debugger::move_frame(const std::string& args, bool outward) {
  std::string t = trim(args);
  long count = 1;
  if (!t.empty() && !count_of(t, count)) return Result::Failed;
  if (count < 0) outward = !outward;
  unsigned long by = count < 0 ? 0ul - static_cast<unsigned long>(count) : static_cast<unsigned long>(count);
  unsigned n = frames_to_main(frame_count());
  if (n == 0) return fail("No stack.");
  unsigned to = outward ? static_cast<unsigned>(std::min<unsigned long>(_frame + by, n - 1))
                        : static_cast<unsigned>(_frame > by ? _frame - by : 0);
  if (t.empty() && to == _frame)
    return fail(outward ? "Initial frame selected; you cannot go up."
                        : "Bottom (innermost) frame selected; you cannot go down.");
  _frame = to;
  show_frame(_frame);
  return Result::Done;
}

Result Debugger::cmd_up(const std::string& args) { return move_frame(args, true); }

Result Debugger::cmd_down(const std::string& args) { return move_frame(args, false); }

// A frame pointer set up holds the caller's frame pointer, a word of the
// stack, never a return address into code.
bool Debugger::base_is_return_slot(unsigned n) {
  if (!_session.process || n + 1 >= frame_count()) return false;
  unsigned long base = frame_base(n), back = frame_resume(n + 1);
  unsigned long w = 0;
  return base && back && read_word(_session, base, w) && w == back;
}

unsigned long Debugger::frame_above(unsigned n) {
  DSL_Stack_Frame f;
  int got = 1;
  _session.on_dispatcher([&] { got = thread().stack_frame(f, n); });
  if (got != 0 || !f.base_location()) return 0;
  unsigned long base = static_cast<unsigned>(f.base_location()->address());
  // A function that sets up no frame has its return address at its base.
  if (base_is_return_slot(n)) return base + 4;
  // A frame whose frame pointer is set up holds the caller's frame pointer
  // and the return address above its base.
  if (f.is_complete() && base) return base + 8;
  // In a prolog the return address is on the stack top, or under the
  // caller's frame pointer just pushed.
  unsigned long back = n + 1 < frame_count() ? frame_resume(n + 1) : 0;
  unsigned long sp = f.frame_location() ? static_cast<unsigned>(f.frame_location()->address()) : 0;
  std::vector<unsigned char> words = back && sp ? read_memory(_session, sp, 8) : std::vector<unsigned char>{};
  for (size_t at = 0; at + 4 <= words.size(); at += 4) {
    unsigned long w = words[at] | words[at + 1] << 8 | words[at + 2] << 16 | static_cast<unsigned long>(words[at + 3]) << 24;
    if (w == back) return sp + at + 4;
  }
  return 0;
}

unsigned long Debugger::frame_arguments(unsigned n) {
  // Below the caller's frame pointer and the return address, saved or not.
  unsigned long above = frame_above(n);
  return above > 8 ? above - 8 : 0;
}

// As GDB describes a frame: "frame at" is where the caller's stack pointer
// stood before the call; once the prolog made the frame, its arguments and
// locals are reached from the frame pointer, above which the caller's frame
// pointer and the return address are saved.
// info frame N describes frame N without selecting it; its heading then
// names no level, as the frame was given.
Result Debugger::cmd_info_frame(const std::string& args) {
  if (trim(args).empty()) return describe_frame(false);
  long n = 0;
  if (!frame_of_spec(args, n)) return Result::Failed;
  unsigned selected = _frame;
  _frame = static_cast<unsigned>(n);
  Result r = describe_frame(true);
  _frame = selected;
  return r;
}

Result Debugger::describe_frame(bool given) {
  struct Frame_Facts {
    bool got = false, made = false;
    unsigned long base = 0, low = 0, size = 0;
  };
  auto facts = [&](unsigned n) {
    Frame_Facts x;
    DSL_Stack_Frame f;
    _session.on_dispatcher([&] { x.got = thread().stack_frame(f, n) == 0; });
    if (!x.got) return x;
    x.base = f.base_location() ? static_cast<unsigned long>(f.base_location()->address()) : 0;
    x.low = f.frame_location() ? static_cast<unsigned long>(f.frame_location()->address()) : 0;
    x.size = f.size();
    // A function with a prolog has made its frame once past it; an outer
    // frame is past it, as it called.
    const Function* fn = _info.function_at(frame_pc(n));
    bool prolog = fn && _info.past_prolog(*fn) != fn->address;
    x.made = prolog && f.is_complete() && x.base && x.size <= 0x7fffffff &&
             (n > 0 || frame_pc(n) >= _info.past_prolog(*fn)) && !base_is_return_slot(n);
    return x;
  };
  Frame_Facts here = facts(_frame);
  if (!here.got) return fail("No frame " + std::to_string(_frame));
  // Where the caller's stack pointer stood (the address above the return
  // address), else the frame's low end.
  auto cfa = [&](unsigned n, const Frame_Facts& x) {
    unsigned long above = frame_above(n);
    // The chain's last frame, without a frame pointer, reaches up to the
    // stack's end, the place its caller's stack pointer stood.
    if (!above && !x.base && x.size && x.size <= 0x7fffffff) return x.low + x.size;
    return above ? above : x.low;
  };
  unsigned long at = cfa(_frame, here);
  say((given ? std::string("Stack frame at ") : "Stack level " + std::to_string(_frame) + ", frame at ") + hex(at) +
      ":");
  std::string pc_name = target::of(target::Role::Code).name;
  std::string where = hex(frame_resume(_frame));
  if (const Function* fn = _info.function_at(frame_pc(_frame))) where += " in " + fn->name;
  const Line* line = _info.line_at(frame_pc(_frame));
  if (line) where += " (" + line->file() + ":" + std::to_string(line->line) + ")";
  // The caller's place is not saved where the return address cannot be read.
  unsigned long lost = 0;
  bool unread = _frame + 1 == frame_count() && caller_unread(_frame + 1, lost);
  if (_frame + 1 < frame_count()) where += "; saved " + pc_name + " = " + hex(frame_resume(_frame + 1));
  else if (unread) where += "; saved " + pc_name + " = <not saved>";
  say(" " + pc_name + " = " + where);
  unsigned n = frames_to_main(frame_count());
  std::string links;
  if (_frame + 1 < n) links = " called by frame at " + hex(cfa(_frame + 1, facts(_frame + 1)));
  if (_frame > 0) links += (links.empty() ? "" : ",") + std::string(" caller of frame at ") + hex(cfa(_frame - 1, facts(_frame - 1)));
  if (!links.empty()) say(links);
  if (unread) say(" Outermost frame: Cannot access memory at address " + hex(lost));
  // The language is the function's, also where its code has no line.
  const Function* home = _info.function_at(frame_pc(_frame));
  const Line* first = line ? line : home ? _info.first_line(*home) : nullptr;
  if (first) say(" source language " + language_of(first->file()) + ".");
  auto arguments = [&](unsigned long base) {
    std::string args;
    for (auto& v : variables(_frame, true))
      args += (args.empty() ? "" : ", ") + v.first + "=" + shown_variable(v.second, "");
    say(" Arglist at " + hex(base) + ", args: " + args);
    say(" Locals at " + hex(base) + ", Previous frame's sp is " + hex(at));
    // The saved frame pointer and return address are listed where they read.
    std::vector<unsigned char> saved = read_memory(_session, base, 8);
    if (saved.size() < 8) return false;
    say(" Saved registers:");
    return true;
  };
  auto unsaved = [&](unsigned long base) {
    return fail("Cannot access memory at address " + hex(base + read_memory(_session, base, 8).size()));
  };
  // The frame listed from the frame pointer as it stands: the caller's
  // frame pointer and the return address above it.
  auto from_frame_pointer = [&] {
    if (!arguments(here.base)) return unsaved(here.base);
    say("  ebp at " + hex(here.base) + ", " + pc_name + " at " + hex(here.base + 4));
    return Result::Done;
  };
  // A wild stack or frame pointer puts the base below the frame.
  if (here.size > 0x7fffffff) return from_frame_pointer();
  if (!here.made) {
    // A function without a frame pointer of its own: its arguments are
    // listed from where a frame pointer would stand, below its return
    // address, which is the one register saved.
    if (base_is_return_slot(_frame) && at > 8) {
      if (!arguments(at - 8)) return unsaved(at - 8);
      say("  " + pc_name + " at " + hex(at - 4));
      return Result::Done;
    }
    // Within the prolog of the innermost frame: the frame pointer will stand
    // below the return address, once "push ebp" has saved the caller's there.
    const Function* fn = _info.function_at(frame_pc(_frame));
    if (_frame == 0 && fn && at > 8 && frame_pc(0) < _info.past_prolog(*fn)) {
      std::vector<unsigned char> first = read_memory(_session, fn->address, 1);
      bool pushed = frame_pc(0) > fn->address && !first.empty() && first[0] == 0x55;
      if (!arguments(at - 8)) return unsaved(at - 8);
      say(std::string("  ") + (pushed ? "ebp at " + hex(at - 8) + ", " : "") + pc_name + " at " + hex(at - 4));
      return Result::Done;
    }
    // Code of no function, whose caller could not be found: from the frame
    // pointer, as the frame's place above was reckoned.
    if (!fn && here.base && at == here.base + 8) return from_frame_pointer();
    return Result::Done;
  }
  if (!arguments(here.base)) return unsaved(here.base);
  // The registers the prolog saved below the frame pointer, the frame
  // pointer and the return address above it, in the registers' order.
  std::vector<std::pair<unsigned, unsigned long>> saves = prolog_saves(home, here.base);
  saves.push_back({5, here.base});
  saves.push_back({8, here.base + 4});
  std::sort(saves.begin(), saves.end());
  static const char* const names[] = {"eax", "ecx", "edx", "ebx", "esp", "ebp", "esi", "edi"};
  std::string listed;
  for (const auto& [reg, slot] : saves)
    listed += (listed.empty() ? "  " : ", ") + (reg < 8 ? std::string(names[reg]) : pc_name) + " at " + hex(slot);
  say(listed);
  return Result::Done;
}

// What the function's prolog pushes once it has set up its frame pointer
// (after room for its locals, when it makes that first): each register's
// number (0 eax to 7 edi) and its slot below base.
std::vector<std::pair<unsigned, unsigned long>> Debugger::prolog_saves(const Function* f, unsigned long base) {
  std::vector<std::pair<unsigned, unsigned long>> saves;
  unsigned long end = f ? _info.past_prolog(*f) : 0;
  if (!f || end <= f->address || end - f->address > 64) return saves;
  std::vector<unsigned char> c = read_memory(_session, f->address, end - f->address);
  // push ebp; mov ebp, esp (in either encoding).
  if (c.size() < 3 || c[0] != 0x55 || !((c[1] == 0x8B && c[2] == 0xEC) || (c[1] == 0x89 && c[2] == 0xE5))) return saves;
  size_t i = 3;
  unsigned long below = 0;
  if (i + 3 <= c.size() && c[i] == 0x83 && c[i + 1] == 0xEC) {
    below = c[i + 2];
    i += 3;
  } else if (i + 6 <= c.size() && c[i] == 0x81 && c[i + 1] == 0xEC) {
    below = c[i + 2] | c[i + 3] << 8 | c[i + 4] << 16 | static_cast<unsigned long>(c[i + 5]) << 24;
    i += 6;
  }
  // A register pushed twice is saved at its first slot.
  for (; i < c.size() && c[i] >= 0x50 && c[i] <= 0x57 && c[i] != 0x54 && c[i] != 0x55; ++i) {
    below += 4;
    unsigned reg = c[i] - 0x50u;
    bool seen = false;
    for (const auto& s : saves) seen = seen || s.first == reg;
    if (!seen) saves.push_back({reg, (base - below) & 0xFFFFFFFFul});
  }
  return saves;
}
