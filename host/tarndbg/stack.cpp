// The call stack: frames of the current thread, the selected frame, and the
// arguments each frame's function was called with.
#include "debugger.hpp"
#include "target.hpp"
#include "dslaspc.hpp"
#include "dslbase.hpp"
#include "dslproc.hpp"
#include "dslthrd.hpp"

unsigned Debugger::frame_count(bool* unreadable) {
  unsigned n = 0;
  int status = 0;
  _session.on_dispatcher([&] {
    DSL_Stack_Frame f;
    while ((status = thread().stack_frame(f, n)) == 0 && f.current_location()) ++n;
  });
  if (unreadable) *unreadable = status == DSL_Thread::Frame_Walk_Cut;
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

// An outer frame is at a call, within its line; the innermost one shows its
// address only when the thread stands within a line, not at its start.
std::string Debugger::frame_line(unsigned n) {
  std::string place = frame_place(n);
  unsigned long a = n == 0 ? pc() : frame_pc(n);
  const Line* l = n == 0 && _info.function_at(a) ? _info.line_at(a) : nullptr;
  if (l && l->address == a) place = place.substr(place.find(" in ") + 4);
  // Code of no known function.
  if (!_info.function_at(a) && place.find(' ') == std::string::npos) place += " in ?? ()";
  return "#" + std::to_string(n) + "  " + place;
}

std::string Debugger::frame_place(unsigned n) {
  // The innermost frame is where the thread is: no walk of the stack.
  unsigned long a = n == 0 ? pc() : frame_pc(n);
  std::string d = hex(frame_resume(n));
  const Function* f = _info.function_at(a);
  if (f) {
    d += " in " + f->name + " (";
    bool first = true;
    for (auto& v : variables(n, true)) {
      d += (first ? "" : ", ") + v.first + "=" + (v.second.rfind("error: ", 0) == 0 ? "?" : v.second);
      first = false;
    }
    d += ")";
  }
  if (const Line* l = _info.line_at(a)) d += " at " + l->file() + ":" + std::to_string(l->line);
  return d;
}

// The frames up to main's ("backtrace -past-main" every frame); "backtrace
// N" the innermost N, "backtrace -N" the outermost N.
Result Debugger::cmd_backtrace(const std::string& args) {
  std::string t = trim(args);
  bool past_main = t.rfind("-past-main", 0) == 0;
  if (past_main) t = trim(t.substr(10));
  bool outermost = !t.empty() && t[0] == '-';
  unsigned long limit = 0;
  if (!t.empty() && !parse_number(outermost ? t.substr(1) : t, limit))
    return fail("backtrace needs a count of frames: " + t);
  bool unreadable = false;
  unsigned n = frame_count(&unreadable);
  // Without even the innermost frame, where the thread is.
  if (n == 0) say("#0  " + describe(pc()));
  if (!past_main && frames_to_main(n) < n) n = frames_to_main(n), unreadable = false;
  unsigned first = 0, end = n;
  if (!t.empty() && limit < n) {
    if (outermost) first = n - static_cast<unsigned>(limit);
    else end = static_cast<unsigned>(limit);
  }
  for (unsigned i = first; i < end; ++i) say(frame_line(i));
  if (end < n) say("(More stack frames follow...)");
  else if (unreadable || n == 0) say("#" + std::to_string(n ? n : 1) + "  ... (stack unreadable)");
  return Result::Done;
}

unsigned Debugger::frames_to_main(unsigned n) {
  for (unsigned i = 0; i + 1 < n; ++i) {
    const Function* f = _info.function_at(frame_pc(i));
    if (f && f->name == "main") return i + 1;
  }
  return n;
}

Result Debugger::cmd_frame(const std::string& args) {
  std::string t = trim(args);
  unsigned long n = _frame;
  if (!t.empty() && !parse_number(t, n)) return fail("frame needs a frame number: " + t);
  if (n >= frames_to_main(frame_count())) return fail("No frame at level " + std::to_string(n) + ".");
  _frame = static_cast<unsigned>(n);
  say(frame_line(_frame));
  if (const Line* l = _info.line_at(frame_pc(_frame))) {
    std::string s = _sources.line(l->file(), l->line);
    if (!s.empty()) say(std::to_string(l->line) + "\t" + s);
  }
  return Result::Done;
}

Result Debugger::cmd_up(const std::string& args) {
  unsigned long by = 1;
  if (!trim(args).empty() && !parse_number(trim(args), by)) return fail("up needs a count: " + trim(args));
  unsigned n = frames_to_main(frame_count());
  if (_frame + 1 >= n) return fail("Initial frame selected; you cannot go up.");
  cmd_frame(std::to_string(std::min<unsigned long>(_frame + by, n - 1)));
  return Result::Done;
}

Result Debugger::cmd_down(const std::string& args) {
  unsigned long by = 1;
  if (!trim(args).empty() && !parse_number(trim(args), by)) return fail("down needs a count: " + trim(args));
  if (_frame == 0) return fail("Bottom (innermost) frame selected; you cannot go down.");
  cmd_frame(std::to_string(_frame > by ? _frame - by : 0));
  return Result::Done;
}

unsigned long Debugger::frame_above(unsigned n) {
  DSL_Stack_Frame f;
  int got = 1;
  _session.on_dispatcher([&] { got = thread().stack_frame(f, n); });
  if (got != 0 || !f.base_location()) return 0;
  unsigned long base = static_cast<unsigned>(f.base_location()->address());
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

Result Debugger::cmd_info_frame(const std::string&) {
  DSL_Stack_Frame f;
  int got = 1;
  _session.on_dispatcher([&] { got = thread().stack_frame(f, _frame); });
  if (got != 0) return fail("No frame " + std::to_string(_frame));
  auto at = [](const DSL_Absolute_Location* l) { return l ? hex(static_cast<unsigned>(l->address())) : "?"; };
  // A frame is named by the address above its return address, else by its
  // low end.
  auto named = [&](unsigned k) {
    unsigned long above = frame_above(k);
    return above ? hex(above) : "level " + std::to_string(k);
  };
  unsigned long above = frame_above(_frame);
  say("Stack level " + std::to_string(_frame) + ", frame at " + (above ? hex(above) : at(f.frame_location())) + ":");
  std::string pc_name = target::of(target::Role::Code).name;
  say("  " + pc_name + " = " + describe(frame_resume(_frame), false, frame_pc(_frame)));
  unsigned n = frames_to_main(frame_count());
  if (_frame + 1 < frame_count()) say("  saved " + pc_name + " = " + hex(frame_resume(_frame + 1)));
  if (_frame > 0) say("  caller of frame at " + named(_frame - 1));
  if (_frame + 1 < n) say("  called by frame at " + named(_frame + 1));
  // A wild stack or frame pointer puts the base below the frame: no size.
  unsigned long size = f.size();
  say("  base " + at(f.base_location()) +
      (size <= 0x7fffffff ? ", size " + std::to_string(size) : " (below the frame: its size is not known)"));
  return Result::Done;
}
