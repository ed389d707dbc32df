// Data and expressions: C expressions through the evaluator in the selected
// frame, the frame's arguments and locals, displays and registers.
#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <sstream>
#include <utility>


#include "cppdecl.hpp"
#include "debugger.hpp"
#include "target.hpp"
#include "dslaspc.hpp"
#include "dslbase.hpp"
#include "dslproc.hpp"
#include "dslthrd.hpp"
#include "cppevalcmd.hpp"
#include "cppevalhost.hpp"
#include "evalcmd.hpp"
#include "evalshow.hpp"
#include "evaldecl.hpp"
#include "evalhost.hpp"
#include "evaltgt.hpp"
#include "rt/demangle.hpp"
#include "rdrexe.hpp"
#include "rdromr.hpp"
#include "quoted.hpp"
#include "regi386.hpp"
#include "zubhost.hpp"

namespace {

bool failed(const std::string& result) {
  return !result.empty() && result[0] == 'e' && result.compare(0, 7, "error: ", 7) == 0;
}

bool word_char(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '$'; }

// Past the bracket that closes the one at `at`, quotes skipped; the end when none does.
std::size_t group_end(const std::string& e, std::size_t at) {
  std::size_t close = bracket_close(e, at);
  return close == std::string::npos ? e.size() : close + 1;
}

// The end of the operand of a sizeof that ends before `at`: a parenthesized
// one, else a name with its members and subscripts.
std::size_t sizeof_operand_end(const std::string& e, std::size_t at) {
  at = std::min(e.find_first_not_of(" \t", at), e.size());
  if (at < e.size() && e[at] == '(') return group_end(e, at);
  for (;;) {
    while (at < e.size() && (word_char(e[at]) || std::strchr(".: \t", e[at]))) ++at;
    if (e.compare(at, 2, "->") == 0) at += 2;
    else if (at < e.size() && e[at] == '[') at = group_end(e, at);
    else return at;
  }
}

// Whether a text is one string literal ("ab", L"ab": *wide).
bool one_literal(const std::string& e, bool* wide) {
  *wide = e.compare(0, 2, "L\"") == 0;
  size_t at = *wide ? 1 : 0;
  if (at >= e.size() || e[at] != '"') return false;
  size_t close = literal_close(e, at);
  return close != std::string::npos && close + 1 == e.size();
}

// Whether an expression reads a variable: the name as a word of its own,
// outside quotes, not a member after . or -> and not within the operand of
// a sizeof, whose value is not read.
bool names_word(const std::string& e, const std::string& name) {
  for (std::size_t i = 0, at = 0, j = 0; next_word(e, i, at, j, word_char);) {
    std::size_t p = e.find_last_not_of(" \t", at ? at - 1 : std::string::npos);
    bool member = at > 0 && p != std::string::npos && (e[p] == '.' || (e[p] == '>' && p > 0 && e[p - 1] == '-'));
    if (!member && e.compare(at, j - at, "sizeof") == 0 && j - at == 6) {
      i = sizeof_operand_end(e, j);
      continue;
    }
    if (!member && e.compare(at, j - at, name) == 0 && j - at == name.size()) return true;
    i = j;
  }
  return false;
}

// The language number the readers give C++ units.
constexpr unsigned char kLanguageCpp = 3;

// A function's symbol: a procedure, or a member function of a class.
bool is_procedure(const _SYMBOL_ENTRY* e) {
  return e && (e->kind == ST_PROC || e->kind == ST_PROC2 || e->kind == ST_MEMBER_FUNCTION);
}

const RDR_Symbol* procedure_of(std::uint32_t ctx, std::uint32_t file_ctx) {
  if (!ctx || ctx == file_ctx) return nullptr;
  for (const RDR_Symbol* s = reinterpret_cast<const RDR_Symbol*>(static_cast<std::uintptr_t>(ctx)); s; s = s->parent())
    if (is_procedure(s->symbol_entry())) return s;
  return nullptr;
}

// The block of the pick, or the procedure's own scope, among the scopes
// around the innermost one; that one itself when none is.
const RDR_Symbol* picked_scope(const RDR_Symbol* innermost, std::uint32_t offset, std::uint32_t length) {
  for (const RDR_Symbol* s = innermost; s; s = s->parent()) {
    const _SYMBOL_ENTRY* e = s->symbol_entry();
    if (is_procedure(e)) return length ? innermost : s;
    if (!e || e->kind != ST_BLOCK) break;
    const Symbol_Block* b = reinterpret_cast<const Symbol_Block*>(e);
    if (length && b->offset == offset && b->length == length) return s;
  }
  return innermost;
}

const _TYPE_ENTRY* type_record(const _TYPE_INDEX& t) {
  RDR_Debug_Type* type = t.table ? t.table->get_type(t.index) : nullptr;
  return type ? type->type_entry() : nullptr;
}

// Names a cast can use for the built-in types.
std::string builtin_name(std::uint32_t index) {
  return index & TB_POINTER_MODE_MASK ? "*" : evaldecl::builtin_integer(index);
}

// The name a cast can give the type: a built-in type's, or a class's,
// structure's or enumeration's as the source knows it; "" for any other.
std::string cast_name(_TYPE_INDEX t) {
  if (!t.table) return builtin_name(t.index);
  const _TYPE_ENTRY* e = type_record(t);
  const char* n = nullptr;
  if (!e) return "";
  if (e->kind == TT_CLASS) {
    const Type_Class* c = reinterpret_cast<const Type_Class*>(e);
    n = c->demangled_name && *c->demangled_name ? c->demangled_name : c->name;
  } else if (e->kind == TT_STRUCTURE) {
    // C names a structure or an enumeration by its tag (as C++ may).
    n = reinterpret_cast<const Type_Structure*>(e)->name;
    return n && *n ? std::string("struct ") + n : "";
  } else if (e->kind == TT_ENUM) {
    n = reinterpret_cast<const Type_Enumeration*>(e)->name;
    return n && *n ? std::string("enum ") + n : "";
  }
  return n ? n : "";
}

}  // namespace

// Runs fn over the unit's evaluator on the dispatcher thread, in a frame of a
// thread (the current one when null), for the compiled unit whose code holds
// the frame (else the first unit with debug information, for its globals).
std::string Debugger::with_evaluator(const std::function<std::string(Eval_Commands&, std::uint32_t)>& fn,
                                     DSL_Thread* in, unsigned frame) {
  // Every way past the choice of a unit gives out its answer.
  std::string out;
  bool answered = false;
  bool cpp = false;
  if (!_session.process) return "error: no program is running";
  auto work = [&] {
    DSL_Thread& t = in ? *in : thread();
    HSL_Processor& cpu = *_session.host.processor;
    DSL_Loaded_Module* module = nullptr;
    RDR_Object_Module_Reader* unit = nullptr;
    bool inside = false;
    // The unit of a frame is looked for once per stop.
    Unit_Choice& known = _unit_choice;
    // So are its frames, but for the while a variable is set.
    if (_frames_stop != _stops || _frames_thread != &t) {
      _frames = {};
      _frame_scope = {};
      _frame_member = {};
      _frames_stop = _stops;
      _frames_thread = &t;
    }
    DSL_Eval_Target::Frames* frames = _setting ? nullptr : &_frames;
    const Variable* elsewhere = _global_elsewhere;
    DSL_Loaded_Section* home = nullptr;
    // The code's section and offset when evaluating in the scope at an address.
    const unsigned long code = elsewhere ? 0 : _scope_address;
    std::string code_section;
    std::uint32_t code_offset = 0;
    if (elsewhere || code) {
      std::unique_ptr<DSL_Absolute_Location> at(_session.process->address_space().make_location(
          Unsigned_Bits(static_cast<unsigned>(elsewhere ? elsewhere->address : code))));
      home = at ? _session.process->address_space().section_containing(*at) : nullptr;
      if (!home) return;
      if (code) {
        code_section = home->name().c_str();
        code_offset = static_cast<std::uint32_t>(code - static_cast<unsigned>(home->begin().address()));
      }
    } else if (known.thread == &t && known.frame == frame && known.stop == _stops) {
      module = known.module;
      unit = known.unit;
      inside = true;
    }
    for (DSL_Loaded_Module* m : _session.process->address_space().loaded_modules()) {
      if (inside) break;
      if (home && home->loaded_module() != m) continue;
      RDR_Executable_Module_Reader* exe = m->rdr_module() ? m->rdr_module()->executable_module_reader() : nullptr;
      if (!exe) continue;
      for (RDR_Compiled_Unit* u : exe->compiled_units()) {
        RDR_Object_Module_Reader* r = u->object_module_reader();
        if (!r || inside) continue;
        // The global's own unit: the one whose source file defines it.
        if (home && elsewhere) {
          const _RDR_File_Inclusion* root = r->root_file_inclusion();
          inside = !elsewhere->file.empty() && root && root->source_file &&
                   text(root->source_file->base_name) == elsewhere->file;
          if (inside || !unit) module = m, unit = r;
          continue;
        }
        DSL_Eval_Target target(t, *m, cpu, frames);
        C_Eval_Host host(*r, target);
        std::uint32_t ctx = code ? host.context_at(code_section.c_str(), code_offset)
                                 : host.frame_context(static_cast<std::uint16_t>(frame));
        inside = ctx && ctx != host.file_context();
        if (inside || !unit) module = m, unit = r;
      }
    }
    if (!unit) return;
    answered = true;
    if (!home) known = {&t, frame, _stops, module, unit};
    DSL_Eval_Target target(t, *module, cpu, frames);
    // Registers are $ names, which expand marks; a bare name is the program's.
    target.set_register_mark(target::register_mark());
    auto run = [&](Eval_Contexts& host, Eval_Commands& commands) {
      auto f = static_cast<std::uint16_t>(frame);
      Frame_Scope& fs = _frame_scope;
      std::uint32_t ctx = 0;
      const RDR_Symbol* scope = nullptr;
      bool scoped = frames && fs.known && fs.frame == frame && fs.unit == unit;
      if (scoped) {
        scope = fs.scope;
      } else if (host.frame_scope(f, scope)) {
        scoped = true;
        if (frames) fs = {frame, unit, scope, true};
      }
      if (code) ctx = host.context_at(code_section.c_str(), code_offset);
      // Before the program runs there is no frame: its entry is no function's
      // scope, and names are the file level's.
      else if (_image_only) ctx = 0;
      else if (scoped) ctx = host.select_frame(f, _scope_pick.set ? picked_scope(scope, _scope_pick.offset, _scope_pick.length) : scope);
      else ctx = host.select_frame(f);
      _file_context = host.file_context();
      out = fn(commands, ctx ? ctx : _file_context);
    };
    // C++ units have the C++ evaluator, every other unit the C evaluator.
    cpp = unit->language() == kLanguageCpp;
    if (cpp) {
      // Held here: an evaluation in another unit within this one replaces the kept ones.
      std::shared_ptr<CPP_Host_Answers> answers = _cpp_answers.at(unit, _stops);
      answers->units = unit_enumerators(*module);
      CPP_Eval_Host host(*unit, target, 2, answers.get());
      if (!_cpp_evaluator.initialize(host.services())) {
        out = "error: no C++ evaluator";
        return;
      }
      CPP_Eval_Commands commands(_cpp_evaluator.table, _cpp_evaluator.messages);
      commands.memory = &target;
      Frame_Member& fm = _frame_member;
      // The code's own function when evaluating at an address.
      Frame_Member at_code{frame, false, "", ""};
      if (code || !frames || !fm.known || fm.frame != frame) {
        Frame_Member found{frame, true, "", ""};
        DSL_Stack_Frame f;
        unsigned long a = code;
        if (!a && !_image_only && t.stack_frame(f, frame) == 0 && f.current_location())
          a = static_cast<unsigned>(f.current_location()->address());
        if (const Function* member = a ? _info.function_at(a) : nullptr) {
          found.owner = member->owner;
          found.marks = std::string(member->is_const ? "const " : "") + (member->is_volatile ? "volatile " : "");
        }
        (code ? at_code : fm) = std::move(found);
        if (!frames && !code) fm.known = false;
      }
      const Frame_Member& member = code ? at_code : fm;
      commands.this_class = member.owner;
      commands.this_marks = member.marks;
      // C++ names a function by its signature.
      commands.symbol_name = [&](std::uint32_t a) {
        return _info.function_at(a) ? symbolic(a, true) : symbol_named(a, false);
      };
      commands.enumerations_listing = [&](const std::string& n) { return enumerations_listing(*unit, n.c_str()); };
      run(host, commands);
      return;
    }
    std::shared_ptr<C_Host_Answers> answers = _c_answers.at(unit, _stops);
    answers->enumerators = unit_enumerators(*module);
    C_Eval_Host host(*unit, target, 2, answers.get());
    if (!_evaluator.initialize(host.services(), host.services() == C_Eval_Host::shared_services())) {
      out = "error: no evaluator";
      return;
    }
    C_Eval_Commands commands(_evaluator.table);
    commands.memory = &target;
    commands.symbol_name = [&](std::uint32_t a) { return symbol_named(a, false); };
    run(host, commands);
  };
  // Given by reference, the work is wrapped without an allocation.
  _session.on_dispatcher(std::cref(work));
  if (!answered) out = "error: no debug information";
  if (!failed(out)) return out;
  // A register is named to the evaluators by its mark: the message names it
  // as typed.
  out = target::as_typed(out);
  return cpp ? function_refused(out, frame) : out;
}

// The frame's compiled unit as this stop's evaluation in it found; null when
// none was found yet.
RDR_Object_Module_Reader* Debugger::known_unit(unsigned frame) {
  const Unit_Choice& known = _unit_choice;
  // The thread chosen at this stop is still the process's: the current one
  // is it without a look at the process's threads.
  return known.stop == _stops && known.frame == frame && (known.thread == _current || known.thread == &thread())
             ? known.unit
             : nullptr;
}

bool Debugger::known_not_cpp(unsigned frame) {
  RDR_Object_Module_Reader* unit = known_unit(frame);
  return unit && unit->language() != kLanguageCpp;
}

bool Debugger::known_cpp(unsigned frame) {
  RDR_Object_Module_Reader* unit = known_unit(frame);
  return unit && unit->language() == kLanguageCpp;
}

// The formats print, display and output know.
const char known_formats[] = "xdcsftoauz";

std::string Debugger::renumbered(const std::string& hexed) const {
  std::string out;
  for (size_t i = 0; i < hexed.size();) {
    bool starts = hexed.compare(i, 2, "0x") == 0 && (i == 0 || !std::isalnum(static_cast<unsigned char>(hexed[i - 1])));
    size_t end = i + 2;
    while (starts && end < hexed.size() && std::isxdigit(static_cast<unsigned char>(hexed[end]))) ++end;
    if (!starts || end == i + 2 || end - i > 18) {
      out += hexed[i++];
      continue;
    }
    unsigned long long v = std::strtoull(hexed.substr(i + 2, end - i - 2).c_str(), nullptr, 16);
    std::string s = link_symbolic(static_cast<unsigned long>(v));
    char b[24];
    std::snprintf(b, sizeof b, "0x%llx", v);
    out += b + (s.empty() ? "" : " " + s);
    i = end;
  }
  return out;
}

std::string Debugger::evaluate(const std::string& letter, const std::string& expr, unsigned frame) {
  if (letter.size() > 1 || (letter.size() == 1 && std::string(known_formats).find(letter[0]) == std::string::npos))
    return "error: unknown format /" + letter + "; use /x, /z, /d, /u, /c, /s, /f, /t, /o or /a";
  if (letter == "a") {
    // A floating value is an address by its integer part, not its bits.
    std::string t = trim(type_of(expr, frame));
    bool floating = t == "float" || t == "double" || t == "long double";
    std::string v = evaluate("x", floating ? "(unsigned long)(" + expr + ")" : expr, frame);
    return failed(v) ? v : renumbered(v);
  }
  char format = letter.empty() ? 0 : letter[0];
  std::string error;
  std::string e = expand(expr, &error);
  if (!error.empty()) return "error: " + error;
  std::string lost = unavailable(e, frame);
  if (!lost.empty()) return lost;
  return with_evaluator_anywhere(
      [&](Eval_Commands& c, std::uint32_t ctx) { return c.print(e.c_str(), ctx, format); }, frame);
}

// As with_evaluator in the frame's unit; a name that unit does not know may
// be a global of another loaded module (a library's variable), and then the
// expression is evaluated in the unit that defines it.
std::string Debugger::with_evaluator_anywhere(const std::function<std::string(Eval_Commands&, std::uint32_t)>& fn,
                                              unsigned frame) {
  std::string v = with_evaluator(fn, nullptr, frame);
  if (!failed(v)) return v;
  const std::string unknown = "No symbol \"";
  size_t at = v.find(unknown);
  if (at == std::string::npos) return v;
  std::string name = v.substr(at + unknown.size());
  name = name.substr(0, name.find('"'));
  for (const Variable& g : _info.variables()) {
    if (!g.described || g.name != name) continue;
    _global_elsewhere = &g;
    std::string there = with_evaluator(fn, nullptr, frame);
    _global_elsewhere = nullptr;
    if (!failed(there)) return there;
  }
  return v;
}

std::string Debugger::unreadable(const std::string& expr) {
  std::string error;
  std::string e = expand(expr, &error);
  if (!error.empty()) return "error: " + error;
  return with_evaluator(
      [&](Eval_Commands& c, std::uint32_t ctx) { return c.readable(e.c_str(), ctx) ? "" : c.print(e.c_str(), ctx); },
      nullptr, _frame);
}

namespace {

// The format letter of print's /FMT, as x's formats are spelled: a count,
// size letters and format letters (the last one counts). print shows one
// value in its own size, and has no instructions to show; "" when fine.
std::string print_format(const std::string& spec, std::string* letter) {
  letter->clear();
  // Most prints name no format.
  if (spec.empty()) return {};
  size_t at = spec.find_first_not_of("0123456789");
  if (at == std::string::npos) at = spec.size();
  std::string count = spec.substr(0, at), letters = spec.substr(at);
  bool sized = false;
  for (char c : letters) {
    if (std::strchr("bhwg", c)) sized = true;
    else if (std::strchr(known_formats, c) || c == 'i') *letter = std::string(1, c);
    else {
      *letter = spec;
      return "";
    }
  }
  if (sized) return "Size letters are meaningless in \"print\" command.";
  if (!count.empty() && std::strtoul(count.c_str(), nullptr, 10) != 1)
    return "Item count other than 1 is meaningless in \"print\" command.";
  if (*letter == "i") return "Format letter \"i\" is meaningless in \"print\" command.";
  return "";
}

}  // namespace

// The flags of eflags that are set, by name.
static std::string flag_names(unsigned long v) {
  static const std::pair<int, const char*> flags[] = {
      {0, "CF"},  {2, "PF"},  {4, "AF"},  {6, "ZF"},  {7, "SF"},   {8, "TF"},   {9, "IF"}, {10, "DF"},
      {11, "OF"}, {14, "NT"}, {16, "RF"}, {17, "VM"}, {18, "AC"}, {19, "VIF"}, {20, "VIP"}, {21, "ID"}};
  std::string out = "[ ";
  for (const auto& [bit, name] : flags)
    if (v >> bit & 1) out += std::string(name) + " ";
  return out + "]";
}

// A register's value as a signed number: a general register's of its own
// width (ax 0x8ff4 is -28684, al 0xf4 is -12), any other's of 32 bits.
static long signed_number(int id, unsigned long v) {
  unsigned bits = target::signed_width(id);
  if (bits == 8) return static_cast<std::int8_t>(v);
  if (bits == 16) return static_cast<std::int16_t>(v);
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(v));
}

// A register alone, without a format: the flags register shows the flags set
// by name, a byte register its number without a character.
std::string Debugger::register_form(const std::string& expr, const std::string& value) {
  std::string reg = register_alone(expr);
  if (reg.empty()) return value;
  const target::Role_Register* role = target::named(reg);
  unsigned long v = 0;
  if (role && role->role == target::Role::Flags && parse_number(value, v)) return flag_names(v);
  if (target::signed_width(target::register_id(reg)) != 8) return value;
  size_t quote = value.find(" '");
  return quote == std::string::npos ? value : value.substr(0, quote);
}

Result Debugger::cmd_print(const std::string& args) {
  std::string spec, letter;
  std::string expr = split_format(args, &spec);
  std::string meaningless = print_format(spec, &letter);
  if (!meaningless.empty()) return fail(meaningless);
  return print(letter, expr);
}

// Only a pointer's value starts with its number in hexadecimal.
static bool shows_pointer(const std::string& shown) { return shown.size() >= 2 && shown[0] == '0' && shown[1] == 'x'; }

// A function shown as "{TYPE} 0x... <NAME>" in a format: it is one byte
// long, so a number format shows its first byte; /s and none show it.
std::string Debugger::function_formatted(const std::string& letter, const std::string& function) {
  if (letter.empty() || letter == "s") return function;
  size_t at = function.find("} 0x");
  if (letter == "c" || letter == "a" || at == std::string::npos) return "error: Value can't be converted to integer.";
  std::string address = function.substr(at + 2, function.find(' ', at + 2) - at - 2);
  return evaluate(letter == "f" ? "d" : letter, "*(signed char *)" + address, _frame);
}

// The number of a value shown with its type, "(TYPE) 0x... <...>"; "" for another.
static std::string typed_number(const std::string& shown) {
  size_t at = shown.find(") 0x");
  if (shown.empty() || shown[0] != '(' || at == std::string::npos) return "";
  return shown.substr(at + 2, shown.find(' ', at + 2) - at - 2);
}

Result Debugger::print(const std::string& letter, const std::string& expr) {
  if (letter.size() > 1 || (letter.size() == 1 && std::string(known_formats).find(letter[0]) == std::string::npos))
    return fail("Unknown format /" + letter + "; use /x, /z, /d, /u, /c, /s, /f, /t, /o or /a.");
  // Without an expression, the last value shown (again, as a new value).
  if (expr.find_first_not_of(" \t") == std::string::npos) return print(letter, "$");
  std::string array_type;
  std::string array = artificial_array(letter, expr, &array_type);
  if (!array.empty()) {
    if (failed(array)) return fail(array);
    return done("$" + std::to_string(remember({array, array_type, ""})) + " = " + array);
  }
  std::string error;
  Kept_Value alone;
  Byte_Steps steps = Byte_Steps::None;
  std::string e = expand(expr, &error, &alone, &steps);
  if (!error.empty()) return fail("error: " + error);
  if (std::string kind = tag_mismatch(e); !kind.empty()) return fail(kind);
  if (std::string literal = literal_operand(e); !literal.empty()) return fail(literal);
  Kept_Value referent;
  std::string shown;
  if (register_referent(expr, letter, referent, shown, &error)) {
    if (!error.empty()) return fail(error);
    return done("$" + std::to_string(remember(std::move(referent))) + " = " + shown);
  }
  // A kept value alone is shown as it was kept; a format needs its operand.
  if (!alone.text.empty() && (letter.empty() || alone.operand.empty())) {
    // A unit wider than the evaluator's numbers (x/g) is shown in the format
    // from its number, and kept as it was.
    if (!letter.empty() && alone.own_type && alone.type == "int64_t") {
      std::string shown =
          letter == "s" ? alone.text
                        : unit_formatted(letter[0], static_cast<unsigned long long>(std::strtoll(alone.text.c_str(), nullptr, 10)), 8);
      if (!shown.empty()) return done("$" + std::to_string(remember(Kept_Value(alone))) + " = " + shown);
    }
    // A pointer that no expression takes (to a function) has its number to
    // show; it is kept as it was.
    if (std::string n = typed_number(alone.text); !letter.empty() && !n.empty()) {
      std::string shown = letter == "s" ? alone.text : evaluate(letter, n, _frame);
      if (!failed(shown)) return done("$" + std::to_string(remember(Kept_Value(alone))) + " = " + shown);
    }
    if (std::string shown = function_formatted(letter, alone.text); !letter.empty() && alone.text[0] == '{') {
      if (failed(shown)) return fail(shown);
      return done("$" + std::to_string(remember(Kept_Value(alone))) + " = " + shown);
    }
    if (!letter.empty()) return fail("error: " + trim(expr) + " has no number to show as /" + letter + ".");
    return done("$" + std::to_string(remember(Kept_Value(alone))) + " = " + alone.text);
  }
  Host_Object_Model::missed();
  // What this print's evaluation told holds for this print alone.
  struct Forget {
    Print_Memo& memo;
    ~Forget() { memo.set = false; }
  } forget{_memo};
  std::string v = letter.empty() ? evaluate_typed(e, _frame) : evaluate(letter, e, _frame);
  // A reference whose object does not read still has a value to show.
  if (unreadable_memory(v) && !reference_address(e, _frame).empty()) {
    std::string type = trim(type_of(e, _frame));
    v = unread_reference(type, v);
    return done("$" + std::to_string(remember({v, type + " &", ""})) + " = " + v);
  }
  if (failed(v)) {
    // The evaluators take no function names: such a value is told from the
    // debug information.
    std::string function = function_value(expr, false);
    if (failed(function)) return fail(function);
    if (!function.empty() && letter.empty())
      return done("$" + std::to_string(remember({function, function_value(expr, true), ""})) + " = " + function);
    // A function's address is a number a format shows; the function is none.
    if (std::string n = typed_number(function); !n.empty()) return print(letter, n);
    if (!function.empty()) {
      std::string shown = function_formatted(letter, function);
      if (failed(shown)) return fail(shown);
      return done("$" + std::to_string(remember({function, function_value(expr, true), ""})) + " = " + shown);
    }
    fail(unknown_cast_type(e, v));
    say_object_model_missing();
    return Result::Failed;
  }
  // The value kept is the one print without a format shows, with its type.
  std::string text = letter.empty() ? v : evaluate_typed(e, _frame);
  // The instruction, stack and frame pointers alone show as addresses, and so
  // does a sum of them (or of such an address kept) and a number.
  std::string reg = register_alone(expr);
  Kept_Value address;
  bool bytes = byte_address_of(expr, e, steps, address);
  if (bytes) {
    text = address.text;
    if (letter.empty()) v = text;
  }
  bool plain = reg.empty() && !bytes;
  // A reference shows the address it refers to, then the value there.
  std::string at = plain ? reference_address(e, _frame) : "";
  if (!at.empty()) {
    std::string refers = "(" + trim(type_of(e, _frame)) + " &) @" + at + ": ";
    v = refers + v;
    text = refers + text;
  }
  // Without a format the value and the text kept are the same.
  if (plain && (letter.empty() || letter == "s")) {
    bool changed = shows_pointer(v);
    if (changed) v = with_pointer_type(e, v);
    if (changed || !letter.empty()) text = v;
  } else if (plain && shows_pointer(text)) {
    text = with_pointer_type(e, text);
  }
  // Only a register alone can be the flags register.
  if (letter.empty() && !reg.empty()) text = v = register_form(expr, v);
  // "$N = " and the value, written into a line of the room they take.
  char head[24] = "$";
  // A reference is kept as one: the operand reads what it refers to.
  size_t refers_at = at.empty() ? std::string::npos : text.find(") @" + at + ": ");
  Kept_Value kept = bytes ? std::move(address)
                          : keep(e, refers_at == std::string::npos ? text : text.substr(refers_at + at.size() + 5));
  if (!at.empty() && !kept.type.empty()) kept.type = trim(kept.type) + " &", kept.text = text;
  char* end = std::to_chars(head + 1, head + sizeof head - 3, remember(std::move(kept))).ptr;
  end = std::copy_n(" = ", 3, end);
  std::string line;
  line.reserve(static_cast<size_t>(end - head) + v.size());
  line.append(head, end).append(v);
  say(line);
  say_object_model_missing();
  if (letter.empty()) {
    std::string object = describe_object(e);
    if (!object.empty()) say(object);
  }
  return Result::Done;
}

bool Debugger::byte_address_of(const std::string& expr, const std::string& expanded, Byte_Steps in_sum,
                               Kept_Value& kept) {
  Byte_Steps address = byte_steps(expr, expanded, in_sum);
  if (address == Byte_Steps::None) return false;
  // The number the print told (a pointer's, or a register's where it is not
  // negative) is the address; else the address is evaluated.
  std::string n;
  bool told = told_number(expanded, 'x', n) || (told_number(expanded, 'd', n) && !n.empty() && n[0] != '-');
  size_t blank = n.find(' ');
  if (blank != std::string::npos) n.resize(blank);
  unsigned long a = 0;
  if (!told || !parse_number(n, a)) {
    a = 0;
    if (!parse_number(evaluate("x", "(unsigned long)(" + expanded + ")", _frame), a)) return false;
  }
  kept = byte_address(address == Byte_Steps::Code, a);
  return true;
}

Byte_Steps Debugger::byte_steps(const std::string& expr, const std::string& expanded, Byte_Steps in_sum) {
  // Without a $ the text names no register and keeps no address.
  if (in_sum == Byte_Steps::None && expr.find('$') == std::string::npos) return in_sum;
  std::string reg = register_alone(expr);
  if (const target::Role_Register* role = reg.empty() ? nullptr : target::named(reg)) {
    if (role->role == target::Role::Code) return Byte_Steps::Code;
    return role->role == target::Role::Stack || role->role == target::Role::Frame ? Byte_Steps::Data : Byte_Steps::None;
  }
  // A sum stays an address where it is the character pointer it was given as
  // (which the C evaluator names with its characters' sign).
  if (in_sum == Byte_Steps::None) return in_sum;
  std::string t = trim(type_of(expanded, _frame));
  return t == "char *" || t == "unsigned char *" ? in_sum : Byte_Steps::None;
}

std::string Debugger::with_pointer_type(const std::string& expanded, const std::string& value) {
  // Only a pointer's value starts with its number in hexadecimal.
  if (value.compare(0, 2, "0x") != 0) return value;
  unsigned long a = 0;
  // A character pointer is followed by the characters it points at.
  size_t end = value.find(' ');
  std::string number = value.substr(0, end), characters = end == std::string::npos ? "" : value.substr(end);
  if (number.rfind("0x", 0) != 0 || !parse_number(number, a)) return value;
  std::string t = trim(type_of(expanded, _frame));
  // A constant pointer ("Shape * const") keeps its marks after the stars.
  std::string marks;
  for (bool more = true; more;) {
    more = false;
    for (const std::string q : {" const", " volatile"})
      if (t.size() > q.size() && t.compare(t.size() - q.size(), q.size(), q) == 0) {
        marks = q + marks;
        t = trim(t.substr(0, t.size() - q.size()));
        more = true;
      }
  }
  size_t base = t.find_last_not_of("* ");
  // A pointer to an array ("char (*)[8]") or to a function ("int (*)(int)")
  // is named whole.
  bool to_array = t.find("(*") != std::string::npos;
  if (!to_array && (t.empty() || t.back() != '*' || base == std::string::npos)) return value;
  // "Widget*" reads "Widget *"; a pointer to plain characters goes without.
  std::string stars = to_array ? "" : t.substr(base + 1), pointee = to_array ? t : t.substr(0, base + 1);
  stars.erase(std::remove(stars.begin(), stars.end(), ' '), stars.end());
  bool plain_chars = stars == "*" && (pointee == "char" || pointee == "const char");
  std::string shown = (plain_chars ? "" : "(" + pointee + (to_array ? "" : " " + stars) + marks + ") ") + number;
  return shown + pointee_name(a, !characters.empty()) + characters;
}

std::string Debugger::pointee_name(unsigned long a, bool characters) {
  // Characters are named by the symbol they begin only: where the object
  // before them ends is not known, and a literal has no symbol of its own.
  // C++ names a function by its signature.
  std::string name = !a                                       ? ""
                     : known_cpp(_frame) && _info.function_at(a) ? symbolic(a, true)
                                                                  : symbol_named(a, characters);
  return name.empty() ? "" : " " + name;
}

std::string Debugger::with_pointee_name(const std::string& value) {
  unsigned long a = 0;
  size_t end = value.find(' ');
  if (value.compare(0, 2, "0x") != 0 || !parse_number(value.substr(0, end), a)) return value;
  return value.substr(0, end) + pointee_name(a, end != std::string::npos) +
         (end == std::string::npos ? "" : value.substr(end));
}

std::string Debugger::labelled(unsigned long a) {
  std::string named = link_symbolic(a);
  return hex(a) + (named.empty() ? "" : " " + named);
}

std::string Debugger::symbol_named(unsigned long a, bool at_start) {
  std::string name;
  unsigned long start = 0;
  if (!symbol_at(a, name, start) || (at_start && a != start)) return "";
  return "<" + name + (a == start ? "" : "+" + std::to_string(a - start)) + ">";
}

bool Debugger::address_of(const std::string& expr, unsigned long& address, std::string* why) {
  if (parse_number(trim(expr), address)) return true;
  std::string v = evaluate("x", expr, _frame);
  // An array or a structure stands for its first byte.
  if (!failed(v) && !v.empty() && v[0] == '{') v = evaluate("x", "&(" + expr + ")", _frame);
  else if (!failed(v) && v.rfind("0x", 0) != 0) v = evaluate("x", "&(" + expr + ")", _frame);
  if (!failed(v) && parse_number(v.substr(0, v.find(' ')), address)) return true;
  // The evaluator takes no function names: a function stands for its code.
  if (function_address(expr, address)) return true;
  if (why) *why = failed(v) ? v.substr(7) : "not an address: " + v;
  return false;
}

// A function's name (also after & or *) stands for its first instruction,
// before its prolog; FUNCTION+N and FUNCTION-N for an address that far from it.
bool Debugger::function_address(const std::string& expr, unsigned long& address) {
  std::string e = trim(expr);
  auto named = [this](std::string name) {
    name = trim(name);
    if (!name.empty() && (name[0] == '&' || name[0] == '*')) name = trim(name.substr(1));
    return _info.function_named(name);
  };
  if (const Function* f = named(e)) {
    address = f->address;
    return true;
  }
  size_t op = e.find_last_of("+-");
  unsigned long offset = 0;
  if (op != std::string::npos && op > 0 && parse_number(trim(e.substr(op + 1)), offset))
    if (const Function* f = named(e.substr(0, op))) {
      address = e[op] == '+' ? f->address + offset : f->address - offset;
      return true;
    }
  return false;
}

bool Debugger::code_address(const std::string& expr, unsigned long& address, std::string* why) {
  return function_address(expr, address) || address_of(expr, address, why);
}

namespace {

// The format keep reads a value's number in: a pointer's in hexadecimal, any
// other scalar's in decimal; none for a floating-point value (its text is its
// number), a structure or an array.
char number_format(const std::string& type, const std::string& text) {
  if (type.empty() || text.empty() || text[0] == '{') return 0;
  Type_Marks marks = type_marks(type);
  if (marks.aggregate || marks.floating) return 0;
  return marks.pointer ? 'x' : 'd';
}

}  // namespace

std::string Debugger::unavailable(const std::string& expanded, unsigned frame) {
  if (base_unknown(frame))
    for (const Frame_Variable& v : frame_variables(frame, false))
      if (names_word(expanded, v.name)) {
        std::string t = trim(expanded);
        if (t == v.name) return "<optimized out>";
        if (t[0] == '&' && trim(t.substr(1)) == v.name)
          return "error: Can't take address of \"" + v.name + "\" which isn't an lvalue.";
        return "error: value has been optimized out";
      }
  return {};
}

std::string Debugger::evaluate_typed(const std::string& expanded, unsigned frame) {
  _memo.set = false;
  std::string lost = unavailable(expanded, frame);
  if (!lost.empty()) return lost;
  // The memo is filled in place, its strings' room used again; it holds
  // only once the evaluation has told all of it.
  Print_Memo& m = _memo;
  m.expanded.assign(expanded);
  m.frame = frame;
  m.stop = _stops;
  std::string v = with_evaluator_anywhere(
      [&m, &expanded](Eval_Commands& c, std::uint32_t ctx) {
        m.set = c.print_typed(expanded.c_str(), ctx, 0, &number_format, m.shown);
        return m.shown.text;
      },
      frame);
  m.number_format = m.shown.number_as;
  return v;
}

void Debugger::forget_stop_answers() {
  _stop_answers.clear();
  ++_answers_round;
}

std::string Debugger::once_a_stop(const std::string& key, const std::function<std::string()>& ask) {
  // Answers hold for one stop of one thread: frame numbers name another
  // thread's frames once the thread is switched.
  if (_answers_stop != _stops || _answers_thread != _current)
    forget_stop_answers(), _answers_stop = _stops, _answers_thread = _current;
  auto known = _stop_answers.find(key);
  if (known != _stop_answers.end()) return known->second;
  std::string answer = ask();
  _stop_answers[key] = answer;
  return answer;
}

std::string Debugger::cast_type(const std::string& type, const std::string& number) {
  // What the cast reads back as does not hang on the number, but for its sign.
  bool negative = !number.empty() && number[0] == '-';
  auto ask = [&] { return type_of("((" + type + ")" + number + ")", _frame); };
  // A short key stays within the string's own room, without an allocation.
  std::string key;
  key.append("cast ").append(std::to_string(_frame)).append(negative ? " - " : " ").append(type);
  return once_a_stop(key, std::cref(ask));
}

std::string Debugger::type_of(const std::string& expanded, unsigned frame, bool declared) {
  if (!declared && _memo.set && _memo.stop == _stops && _memo.frame == frame && _memo.expanded == expanded)
    return _memo.shown.type;
  return with_evaluator(
      [&](Eval_Commands& c, std::uint32_t ctx) {
        return declared ? c.ptype(expanded.c_str(), ctx) : c.whatis(expanded.c_str(), ctx);
      },
      nullptr, frame);
}

std::string Debugger::expression_type(const std::string& args, bool declared) {
  std::string expr = trim(args);
  if (expr.empty()) return "error: an expression is needed.";
  std::string error, left;
  unsigned long count = 0;
  if (artificial_parts(expr, left, count, error)) {
    if (!error.empty()) return error;
    std::string t = type_of(left, _frame, declared);
    return failed(t) ? t : t + " [" + std::to_string(count) + "]";
  }
  Kept_Value alone;
  Byte_Steps steps = Byte_Steps::None;
  std::string e = expand(expr, &error, &alone, &steps);
  if (!error.empty()) return "error: " + error;
  Byte_Steps address = byte_steps(expr, e, steps);
  if (address != Byte_Steps::None) return byte_address_type(address == Byte_Steps::Code);
  if (alone.type.empty() && !alone.text.empty()) return "error: the type of " + expr + " is not known";
  if (alone.own_type) return alone.type;
  if (std::string kind = tag_mismatch(e); !kind.empty()) return kind;
  if (std::string literal = literal_operand(e); !literal.empty()) return literal;
  if (alone.type.empty()) {
    std::string t = type_of(e, _frame, declared);
    // A reference type ("Shape &", "const int &"): the cast to it of an
    // object of the type it refers to, which is not read.
    if (std::string referred = trim(e); failed(t) && referred.size() > 1 && referred.size() < 4096 &&
                                        referred.back() == '&' && referred[referred.size() - 2] != '&') {
      referred.pop_back();
      std::string named = type_of("(" + e + ")*(" + referred + " *)0", _frame, declared);
      if (!failed(named)) return trim(named) + " &";
      // A name the frame does not know is said as such.
      if (names_nothing(trim(referred), _frame)) return expression_type(referred, declared);
    }
    std::string kind = tag_kind_refusal(e, t);
    if (!kind.empty()) return kind;
    std::string of_union = failed(t) ? union_named_class(e, declared) : "";
    if (!of_union.empty()) return of_union;
    std::string function = failed(t) ? function_value(expr, true) : "";
    if (!function.empty()) return function;
    // A string literal is an array of its characters and the final zero.
    bool wide = false;
    if (!failed(t) && one_literal(trim(e), &wide)) {
      std::string elements = evaluate("d", e, _frame);
      if (!failed(elements) && elements.size() > 1 && elements[0] == '{')
        return (wide ? "wchar_t" : trim(t)) + " [" +
               std::to_string(1 + std::count(elements.begin(), elements.end(), ',')) + "]";
    }
    // A text that is no expression may name a type ("struct rec", "unsigned
    // char"): the type of an object of it, which is not read.
    if (failed(t) && !unreadable(e).empty() && e.size() < 4096) {
      std::string named = type_of("*(" + e + " *)0", _frame, declared);
      if (!failed(named)) return named;
      std::istringstream words(e);
      std::string key, tag, more;
      words >> key >> tag >> more;
      if ((key == "struct" || key == "union" || key == "enum") && !tag.empty() && more.empty())
        return "error: No " + key + " type named " + tag + ".";
    }
    if (failed(t)) return unknown_cast_type(e, t);
    // A reference's type is that of what it refers to, marked as one (also
    // where what it refers to does not read).
    return is_reference(e, _frame) ? trim(t) + " &" : t;
  }
  // A kept value's type is kept by its name; its declaration is that of the
  // operand that gives it (not an array's, which gives its first element's
  // address), else that name's.
  bool named = alone.operand.empty() || alone.check.find('@') != std::string::npos;
  std::string t = declared ? type_of(named ? alone.type : alone.operand, _frame, true) : "";
  if (failed(t) || t.empty()) return alone.type;
  return !alone.type.empty() && alone.type.back() == '&' && t.back() != '&' ? t + " &" : t;
}

Result Debugger::cmd_ptype(const std::string& args) {
  std::string expr = trim(args);
  if (expr.empty()) return fail("ptype needs an expression.");
  std::string t = expression_type(expr, true);
  return failed(t) ? fail(t) : done("type = " + t);
}

// Sets the variable, then shows the value it now has. "$NAME = VALUE" of a
// name that is no register keeps VALUE as a convenience variable.
Result Debugger::cmd_set(const std::string& args) {
  // What was read of the stop may change: it is read afresh while setting
  // and after.
  forget_stop_answers();
  struct Setting {
    Debugger& d;
    // A register or the stack may have changed: the frames, the unit and
    // scope of each frame and the values read are found again.
    ~Setting() {
      d._setting = false, d._frames_thread = nullptr, d.forget_stop_answers();
      d._unit_choice = {}, d._frame_scope = {}, d._frame_member = {}, d._base_answer = {}, d._memo.set = false;
    }
  } setting{*this};
  _setting = true;
  std::string t = plain_assignment(trim(args));
  size_t end = 1;
  while (end < t.size() && (std::isalnum(static_cast<unsigned char>(t[end])) || t[end] == '_')) ++end;
  size_t eq = t.find_first_not_of(" \t", end);
  if (!t.empty() && t[0] == '$' && end > 1 && !std::isdigit(static_cast<unsigned char>(t[1])) && eq != std::string::npos &&
      t[eq] == '=' && t.compare(eq, 2, "==") != 0 && !names_register(t.substr(1, end - 1))) {
    std::string value = trim(t.substr(eq + 1)), error;
    Kept_Value alone;
    Byte_Steps steps = Byte_Steps::None;
    std::string e = expand(value, &error, &alone, &steps);
    if (!error.empty()) return fail("error: " + error);
    if (alone.text.empty() && !byte_address_of(value, e, steps, alone)) {
      // Kept as print shows it: a pointer with its type.
      std::string v = evaluate_typed(e, _frame);
      if (failed(v)) return fail(v);
      if (shows_pointer(v)) v = with_pointer_type(e, v);
      alone = keep(e, v);
    }
    _convenience[t.substr(1, end - 1)] = alone;
    return Result::Done;
  }
  // In a caller's frame its instruction and frame pointers are words of the
  // stack: the assignment writes the word.
  std::string reg, rvalue;
  unsigned long resumed_at = 0;  // the return address written, if any
  if (_frame > 0 && evalshow::split_assignment(t.c_str(), reg, rvalue) && trim(reg).size() > 1 &&
      trim(reg)[0] == '$' && names_register(trim(reg).substr(1))) {
    const target::Role_Register* role = target::named(target::evaluator_name(trim(reg).substr(1)));
    if (role && (role->role == target::Role::Code || role->role == target::Role::Frame ||
                 role->role == target::Role::Stack)) {
      std::string why;
      unsigned long at = caller_register_slot(role->role, _frame, trim(reg), why);
      if (!at) return fail(why);
      t = "*(unsigned long *)" + hex(at) + " = " + rvalue;
      resumed_at = role->role == target::Role::Code ? at : 0;
    }
  }
  std::string error;
  std::string assignment = function_assigned(expand(t, &error));
  if (!error.empty()) return fail("error: " + error);
  // An expression that assigns nothing is evaluated alone, with a warning.
  std::string target, value;
  if (t.empty()) return fail("Argument required (expression to compute).");
  assignment = plain_assignment(assignment);
  if (!evalshow::split_assignment(assignment.c_str(), target, value)) {
    std::string v = evaluate("", assignment, _frame);
    if (failed(v)) return fail(v);
    return done("warning: Expression is not an assignment (and might have no effect)");
  }
  std::string warning;
  auto set = [&](const std::string& text) {
    return with_evaluator(
        [&](Eval_Commands& c, std::uint32_t ctx) {
          std::string st = c.set_var(text.c_str(), ctx);
          warning = c.warning;
          return st;
        },
        nullptr, _frame);
  };
  std::string v = set(assignment);
  if (failed(v) && v.find("cannot be set this way") != std::string::npos) {
    std::string stored = function_pointer_stored(assignment);
    if (!stored.empty() && !failed(set(stored))) v.clear();
  }
  if (!warning.empty()) say(warning);
  // A value that is not valid for the variable may be no value at all: its
  // own error says why; a name in it that the frame does not know is why
  // the assignment fails, whatever its left side is.
  std::string left, right;
  if (failed(v) && evalshow::split_assignment(assignment.c_str(), left, right)) {
    std::string why = evaluate("", right, _frame);
    if (failed(why) && (v.find("not a valid value") != std::string::npos || why.find("No symbol \"") != std::string::npos))
      return fail(why);
  }
  if (failed(v) && v.find("cannot be set this way") != std::string::npos) return fail(cannot_set(assignment, v));
  if (failed(v)) return fail(v);
  // A caller that goes on elsewhere is another frame: the innermost is
  // selected, as its frames are walked again.
  unsigned long now = 0;
  if (resumed_at && read_word(_session, resumed_at, now) && now != caller_pointer(target::Role::Code, _frame)) _frame = 0;
  return Result::Done;
}

// LVALUE OP= VALUE as LVALUE = LVALUE OP (VALUE), LVALUE++ and ++LVALUE as
// LVALUE = LVALUE + 1 (-- alike); any other text unchanged. The evaluators
// take plain assignments alone.
std::string Debugger::plain_assignment(const std::string& text) {
  std::string a = trim(text), target, value;
  for (const char* shift : {"<<=", ">>="})
    if (size_t at = a.find(shift); at != std::string::npos && at > 0 && a.find('"') == std::string::npos)
      return trim(a.substr(0, at)) + " = " + trim(a.substr(0, at)) + " " + std::string(shift, 2) + " (" +
             trim(a.substr(at + 3)) + ")";
  if (evalshow::split_assignment(a.c_str(), target, value)) {
    target = trim(target);
    if (target.size() < 2 || std::string("+-*/%&|^").find(target.back()) == std::string::npos) return text;
    char op = target.back();
    target = trim(target.substr(0, target.size() - 1));
    return target + " = " + target + " " + op + " (" + trim(value) + ")";
  }
  for (const char* step : {"++", "--"}) {
    std::string lvalue = a.size() > 2 && a.compare(a.size() - 2, 2, step) == 0 ? a.substr(0, a.size() - 2)
                         : a.size() > 2 && a.compare(0, 2, step) == 0     ? a.substr(2)
                                                                          : "";
    if (!trim(lvalue).empty()) return trim(lvalue) + " = " + trim(lvalue) + " " + step[0] + " 1";
  }
  return text;
}

// Why an assignment's left side cannot be set, as the user can act on it: a
// structure or an array is set member by member, a value that is no object
// is not set at all.
std::string Debugger::cannot_set(const std::string& assignment, const std::string& error) {
  std::string left, right;
  if (!evalshow::split_assignment(assignment.c_str(), left, right)) return error;
  std::string type = type_of(left, _frame), at = evaluate("x", "&(" + left + ")", _frame);
  if (failed(at)) return "Left operand of assignment is not an lvalue.";
  // A C++ class is named without its key word; its declaration has one.
  auto aggregate = [](const std::string& t) {
    return t.rfind("struct ", 0) == 0 || t.rfind("union ", 0) == 0 || t.rfind("class ", 0) == 0;
  };
  // A structure is no value for a number or a pointer: it converts to neither.
  bool whole = aggregate(type) || type.find('[') != std::string::npos;
  if (!failed(type) && !whole && aggregate(type_of(right, _frame)))
    return "A structure is no value for " + trim(left) + ": set it from one of the structure's members.";
  if (failed(type) || type.find('*') != std::string::npos) return error;
  // An indirection is parenthesised before a member or an element ("(*p).MEMBER").
  std::string l = trim(left);
  if (!l.empty() && l[0] == '*') l = "(" + l + ")";
  if (type.find('[') != std::string::npos)
    return "An array is set one element at a time (a character array takes a string too): set var " + l + "[N] = VALUE.";
  if (aggregate(type) || aggregate(type_of(left, _frame, true)))
    return "A structure is set one member at a time: set var " + l + ".MEMBER = VALUE.";
  return error;
}

// A function that sets up no frame has no frame pointer of its own: the walk
// places its arguments against the slot of its return address, when it
// could follow the function's code to where the frame is, or when the return
// address is on top of the stack (the base at the stack pointer). Else its
// base is its caller's, and what lies there is no value of its.
bool Debugger::base_unknown(unsigned frame) {
  Base_Answer& b = _base_answer;
  const DSL_Thread* t = _session.process ? &thread() : nullptr;
  if (!_setting && b.known && b.stop == _stops && b.thread == t && b.frame == frame) return b.unknown;
  const Function* fn = t ? _info.function_at(frame ? frame_pc(frame) : pc()) : nullptr;
  bool unknown = fn && sets_up_no_frame(*fn) && !(frame == 0 && frame_base(0) == frame_sp(0)) &&
                 !base_is_return_slot(frame);
  b = {_stops, t, frame, !_setting, unknown};
  return unknown;
}

std::vector<Debugger::Frame_Variable> Debugger::frame_variables(unsigned frame, bool values) {
  std::vector<Frame_Variable> out;
  // Each variable's symbol and type, and whether an inner scope's variable
  // of its name hides it.
  struct Found {
    const Symbol_Auto* symbol;
    const _TYPE_ENTRY* type;
    bool hidden;
  };
  std::vector<Found> found;
  bool unknown = values && base_unknown(frame);
  // Read as print reads it in that frame; a reference after the address it
  // refers to.
  auto read = [&](Eval_Commands& c, std::uint32_t ctx, size_t i) {
    const Symbol_Auto* a = found[i].symbol;
    const _TYPE_ENTRY* t = found[i].type;
    if (unknown) {
      out[i].value = "<optimized out>";
      return;
    }
    std::string value = c.print(a->name, ctx), at;
    bool pointer = t ? t->kind == TT_POINTER : (a->type.index & TB_POINTER_MODE_MASK) != 0;
    if (pointer) value = c.with_symbol(value);
    unsigned long address = 0;
    if (out[i].reference && (!failed(value) || unreadable_memory(value)))
      at = c.print(("&(" + std::string(a->name) + ")").c_str(), ctx, 'x');
    bool referred = parse_number(at, address);
    // A reference that reads whose object does not is shown as a frame's
    // line shows an error.
    if (referred && failed(value)) out[i].value = shown_variable(value, "");
    else out[i].value = referred ? "@" + at + ": " + value : value;
  };
  with_evaluator(
      [&](Eval_Commands& c, std::uint32_t ctx) {
        // The frame's own scope and the blocks around it up to its procedure.
        const RDR_Symbol* proc = nullptr;
        if (ctx == _file_context) return std::string("error: no function");
        for (const RDR_Symbol* s = reinterpret_cast<const RDR_Symbol*>(static_cast<std::uintptr_t>(ctx)); s;
             s = s->parent()) {
          const _SYMBOL_ENTRY* e = s->symbol_entry();
          if (!e || (!is_procedure(e) && e->kind != ST_BLOCK)) break;
          for (const RDR_Symbol* v = s->first_child(); v; v = v->next_sibling()) {
            const _SYMBOL_ENTRY* ve = v->symbol_entry();
            if (!ve || ve->kind != ST_AUTO) continue;
            const Symbol_Auto* a = reinterpret_cast<const Symbol_Auto*>(ve);
            const _TYPE_ENTRY* t = type_record(a->type);
            // Arguments lie above the frame pointer (in the procedure's own
            // scope), locals below it.
            if (!a->name) continue;
            bool hidden = std::any_of(out.begin(), out.end(), [&](const Frame_Variable& o) { return o.name == a->name; });
            out.push_back({a->name, a->frame_offset > 0 && e->kind != ST_BLOCK, a->frame_offset > 0,
                           t && t->kind == TT_REFERENCE, ""});
            found.push_back({a, t, hidden});
            if (e->kind == ST_BLOCK) {
              out.back().block_offset = reinterpret_cast<const Symbol_Block*>(e)->offset;
              out.back().block_length = reinterpret_cast<const Symbol_Block*>(e)->length;
            }
            if (values && !hidden) read(c, ctx, out.size() - 1);
          }
          if (e->kind != ST_BLOCK) {
            proc = s;
            break;
          }
        }
        return std::string(proc ? "" : "error: no function");
      },
      nullptr, frame);
  // A hidden one is read in its own scope, where its name is its own.
  for (size_t i = 0; values && i < out.size(); ++i)
    if (found[i].hidden) {
      Scope_Picked scope(*this, true, out[i].block_offset, out[i].block_length);
      with_evaluator(
          [&](Eval_Commands& c, std::uint32_t ctx) {
            read(c, ctx, i);
            return std::string();
          },
          nullptr, frame);
    }
  return out;
}

std::vector<std::pair<std::string, std::string>> Debugger::variables(unsigned frame, bool arguments) {
  std::vector<std::pair<std::string, std::string>> out;
  for (const Frame_Variable& v : frame_variables(frame, true))
    if (arguments ? v.argument : !v.above_frame) out.emplace_back(v.name, v.value);
  return out;
}

std::string Debugger::referent(const std::string& reference, unsigned frame) {
  std::string at = evaluate("x", "&(" + reference + ")", frame);
  // A member named through its class ("Shape::ref") is one of this object:
  // its address alone would be a pointer to a member.
  if (failed(at) && reference.find("::") != std::string::npos &&
      reference.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_:") == std::string::npos)
    at = evaluate("x", "&(this->" + reference.substr(reference.compare(0, 2, "::") ? 0 : 2) + ")", frame);
  unsigned long a = 0;
  return !failed(at) && parse_number(at, a) ? at : "";
}

std::string Debugger::result_type(unsigned frame) {
  return with_evaluator(
      [&](Eval_Commands&, std::uint32_t ctx) -> std::string {
        const RDR_Symbol* p = procedure_of(ctx, _file_context);
        if (!p) return "";
        _TYPE_INDEX t = cppdecl::function_type_of(p->symbol_entry());
        if (t.table) {
          const _TYPE_ENTRY* e = type_record(t);
          if (!e || (e->kind != TT_PROC && e->kind != TT_PROC2 && e->kind != TT_PROC3)) return "";
          t = reinterpret_cast<const Type_Procedure*>(e)->return_type;
        }
        // A pointer by what it points at, where a cast can name that.
        auto pointer_to = [](const std::string& named) { return named.empty() || named == "*" ? "*" : named + " *"; };
        if (!t.table && (t.index & TB_POINTER_MODE_MASK) == 0x20)
          return pointer_to(evaldecl::builtin_integer(t.index & ~TB_POINTER_MODE_MASK));
        if (!t.table && t.index == TB_FLOAT) return "float";
        if (!t.table && t.index == TB_DOUBLE) return "double";
        if (!t.table && t.index == TB_LDOUBLE) return "long double";
        if (!t.table) return builtin_name(t.index);
        const _TYPE_ENTRY* e = type_record(t);
        // A structure or class comes back in memory, its address in the
        // result register.
        if (e && (e->kind == TT_STRUCTURE || e->kind == TT_CLASS)) {
          std::string named = cast_name(t);
          return named.empty() ? "" : "@" + named;
        }
        if (e && e->kind == TT_REFERENCE) {
          // The code returns the address of the object referred to.
          std::string named = cast_name(reinterpret_cast<const Type_Reference*>(e)->target);
          return named.empty() || named == "*" ? "" : "&" + named;
        }
        if (e && e->kind == TT_POINTER) return pointer_to(cast_name(reinterpret_cast<const Type_Pointer*>(e)->target));
        return "";
      },
      nullptr, frame);
}

Result Debugger::cmd_info_locals(const std::string& args) { return list_variables(args, false); }

Result Debugger::cmd_info_args(const std::string& args) { return list_variables(args, true); }

// A display in the format i or s, or with a unit size, examines memory at
// the address its expression gives, as x does.
bool examines(const std::string& format) { return format.find_first_of("isbhwg") != std::string::npos; }

// A display's format as info display lists it: one that examines memory
// with its count, size and letter ("/1bi", "/2wx").
std::string display_format(const std::string& format) {
  if (format.empty() || !examines(format)) return format.empty() ? "" : "/" + format + " ";
  size_t digits = format.find_first_not_of("0123456789");
  std::string count = digits ? format.substr(0, digits) : "1";
  size_t size = format.find_first_of("bhwg");
  size_t letter = format.find_first_not_of("0123456789bhwg");
  char f = letter == std::string::npos ? 'x' : format[letter];
  char u = f == 'i' || f == 's' ? 'b' : size == std::string::npos ? 'w' : format[size];
  return "/" + count + u + f + " ";
}

Result Debugger::cmd_display(const std::string& args) {
  std::string letter;
  std::string rest = split_format(args, &letter);
  if (rest.empty() && letter.empty()) {
    show_displays(true);
    return Result::Done;
  }
  if (rest.empty()) return fail("display needs an expression.");
  // Registers are read at each stop: without them the display is made and
  // shows why it has no value yet.
  if (_session.process && !examines(letter)) {
    std::string v = evaluate(letter, rest, _frame);
    if (v == std::string("error: ") + kNoRegisters) {
      _displays.push_back({_next_display++, letter, rest});
      bind_display(_displays.back());
      return done(std::to_string(_displays.back().number) + ": " + rest + " = <error: " + kNoRegisters + ">");
    }
    // Memory that does not read now may at a later stop: the display is
    // made and shows why it has no value.
    if (failed(v) && !unreadable_memory(v) && function_value(rest, false).empty()) return fail(v);
  }
  _displays.push_back({_next_display++, letter, rest});
  if (_session.process) bind_display(_displays.back());
  if (_session.process) show_display(_displays.back(), true);
  return Result::Done;
}

Result Debugger::cmd_undisplay(const std::string& args) {
  if (trim(args).empty()) {
    if (!_displays.empty() && confirm("Delete all auto-display expressions? (y or n) ", true)) _displays.clear();
    return Result::Done;
  }
  return for_displays(args, [this](size_t i) { _displays.erase(_displays.begin() + static_cast<long>(i)); });
}

// Each display of a list of numbers and ranges in turn (by its index). A
// number no display has is told, as is one no display can have; neither is
// an error.
Result Debugger::for_displays(const std::string& numbers, const std::function<void(size_t)>& each) {
  std::vector<std::string> listed;
  std::string why;
  if (!number_list(numbers, listed, &why)) return fail(why);
  for (const std::string& w : listed) {
    unsigned long n = 0;
    if (!is_digits(w) || !parse_number(w, n) || n == 0) {
      say("warning: bad display number at or near '" + w + "'");
      continue;
    }
    auto d = std::find_if(_displays.begin(), _displays.end(), [&](const Display& x) { return static_cast<unsigned long>(x.number) == n; });
    if (d == _displays.end()) say("No display number " + w + ".");
    else each(static_cast<size_t>(d - _displays.begin()));
  }
  return Result::Done;
}

// Each display, at a stop: those that mean nothing where the program stopped
// (names of another function) are left out.
// One display: "/i" (with a count, "/3i") shows instructions as x does.
void Debugger::show_display(const Display& d, bool errors) {
  std::string n = std::to_string(d.number) + ": ";
  Scope_Picked scope(*this, d.function != 0, d.block_offset, d.block_length);
  if (examines(d.format)) {
    unsigned long a = 0;
    if (!address_of(d.expression, a, nullptr)) return errors ? say(n + d.expression + " is no address") : void();
    say(n + "x/" + d.format + " " + d.expression);
    cmd_examine("/" + d.format + " " + hex(a));
    return;
  }
  std::string v = evaluate(d.format, d.expression, _frame);
  std::string error;
  Byte_Steps steps = Byte_Steps::None;
  std::string e = expand(d.expression, &error, nullptr, &steps);
  // A reference shows the address it refers to, then the value there, as
  // print shows it; one whose object does not read still has that to show.
  std::string at = error.empty() ? reference_address(e, _frame) : "";
  if (!at.empty() && unreadable_memory(v)) {
    v = unread_reference(trim(type_of(e, _frame)), v);
    return say(n + (d.format.empty() ? "" : "/" + d.format + " ") + d.expression + " = " + v);
  }
  // A function named alone is told from the debug information, as print tells it.
  if (failed(v)) {
    std::string function = function_value(d.expression, false);
    if (!function.empty() && !failed(function)) v = function_formatted(d.format, function);
  }
  // At a stop a display that names what the frame does not know is left
  // out; another that fails shows why.
  if (failed(v) && !errors && v.find("No symbol \"") != std::string::npos) return;
  // A pointer shows its type and what it points at, as print shows it; so
  // does an address that steps by bytes.
  Kept_Value address;
  if (!failed(v) && d.format.empty() && error.empty() && byte_address_of(d.expression, e, steps, address))
    v = address.text;
  else if (!failed(v) && (d.format.empty() || d.format == "s")) v = with_pointer_type(d.expression, v);
  if (d.format.empty()) v = register_form(d.expression, v);
  if (!failed(v) && !at.empty()) v = "(" + trim(type_of(e, _frame)) + " &) @" + at + ": " + v;
  say(n + (d.format.empty() ? "" : "/" + d.format + " ") + d.expression + " = " + shown_value(v));
}

// The variables come innermost first: the first one named is declared in
// the innermost block of those the expression reads.
void Debugger::bind_display(Display& d) {
  for (const Frame_Variable& v : frame_variables(_frame))
    if (names_word(d.expression, v.name)) {
      const Function* f = _info.function_at(frame_pc(_frame));
      d.function = f ? f->address : 0;
      d.block_offset = v.block_offset;
      d.block_length = v.block_length;
      return;
    }
}

// Whether a display reads the variables of a function other than the
// selected frame's, or of a block the selected frame is not in, where a
// variable of the same name is not the one meant.
bool Debugger::other_function(const Display& d) {
  if (!d.function) return false;
  const Function* f = _session.process && !_image_only ? _info.function_at(frame_pc(_frame)) : nullptr;
  if (!f || f->address != d.function) return true;
  if (!d.block_length) return false;
  for (const Frame_Variable& v : frame_variables(_frame))
    if (v.block_offset == d.block_offset && v.block_length == d.block_length) return false;
  return true;
}

// Whether a display names what the selected frame does not know (the
// variables of another function).
bool Debugger::out_of_context(const Display& d) {
  if (other_function(d)) return true;
  Scope_Picked scope(*this, d.function != 0, d.block_offset, d.block_length);
  std::string v = evaluate("", d.expression, _frame);
  if (failed(v) && !function_value(d.expression, false).empty()) return false;
  return failed(v) && v.find("No symbol \"") != std::string::npos;
}

void Debugger::show_displays(bool all) {
  for (const Display& d : _displays)
    if (d.enabled && !other_function(d)) show_display(d, all);
}

Result Debugger::set_displays_enabled(const std::string& numbers, bool enabled) {
  if (trim(numbers).empty()) {
    for (Display& d : _displays) d.enabled = enabled;
    return Result::Done;
  }
  return for_displays(numbers, [&](size_t i) { _displays[i].enabled = enabled; });
}

namespace {

// A coprocessor register (its digits as the register reads, most
// significant first) as info registers shows it: the value it holds, then
// its ten bytes.
std::string extended_line(const std::string& name, const std::string& digits) {
  unsigned char bytes[10] = {};
  for (size_t i = 0; i < 10 && 2 * i + 2 <= digits.size(); ++i)
    bytes[i] = static_cast<unsigned char>(std::stoul(digits.substr(digits.size() - 2 * i - 2, 2), nullptr, 16));
  std::string line = name, raw = digits.substr(digits.size() > 20 ? digits.size() - 20 : 0);
  for (char& c : raw) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  line.resize(15, ' ');
  line += evalshow::extended_real(bytes);
  line.resize(std::max<size_t>(line.size() + 1, 35), ' ');
  return line + "(raw 0x" + raw + ")";
}

}  // namespace

Result Debugger::cmd_all_registers(const std::string& args) { return cmd_registers(trim(args).empty() ? "all" : args); }

Result Debugger::cmd_registers(const std::string& args) {
  std::vector<std::string> asked_for;
  std::istringstream words(args);
  for (std::string w; words >> w;) asked_for.push_back(w[0] == '$' ? w.substr(1) : w);
  if (asked_for.empty()) asked_for.push_back("general");
  std::string out;
  bool invalid = false;
  // In a caller's frame the instruction, frame and stack pointers are that
  // frame's, as $pc, $fp and $sp are; the other registers are the thread's.
  std::map<target::Role, unsigned long> caller;
  if (_frame > 0)
    for (target::Role is : {target::Role::Code, target::Role::Stack, target::Role::Frame}) caller[is] = caller_pointer(is, _frame);
  _session.on_dispatcher([&] {
    HSL_Processor& cpu = *_session.host.processor;
    // A group stands for its registers, as when each is named: the general
    // ones, the coprocessor's (fpu or float), or both (all).
    std::vector<std::string> named;
    auto add = [&](const std::vector<int>& group) {
      for (int id : group)
        if (HSL_Register* r = cpu.find_register(id)) {
          std::string name = text(r->name());
          for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
          named.push_back(name);
        }
    };
    for (const std::string& w : asked_for) {
      bool general = w == "general" || w == "all", coprocessor = w == "fpu" || w == "float" || w == "all";
      if (general) add(target::general_registers());
      if (coprocessor) add(target::floating_point_registers());
      if (!general && !coprocessor) named.push_back(w);
    }
    auto read = [&](HSL_Register* r, std::string& digits) {
      Bit_Pattern v;
      HSL_Register::Value_Attribute attr;
      if (!r || thread().read(v, *r, attr) != 0) return false;
      IString f;
      digits = text(v.format(f));
      return true;
    };
    // A named register: its value in hexadecimal and as what it holds (an
    // address, the flags set, or a signed number).
    for (const std::string& asked : named) {
      const target::Role_Register* role = target::named(asked);
      std::string real = role ? role->name : asked;
      std::string digits;
      unsigned long v = 0;
      HSL_Register* r = cpu.find_register(IString(real.c_str()));
      if (r && r->id() >= host_i386::ST0 && r->id() <= host_i386::ST7 && read(r, digits)) {
        out += extended_line(asked, digits) + "\n";
        continue;
      }
      if (!read(r, digits) || !parse_number("0x" + digits, v)) {
        // A name that is none: that alone is told, of all the names.
        out = "Invalid register `" + asked + "'\n";
        invalid = true;
        return;
      }
      target::Role is = role ? role->role : target::Role::Result;
      std::string line = asked;
      line.resize(15, ' ');
      auto theirs = caller.find(is);
      if (theirs != caller.end()) {
        if (!theirs->second) {
          out += line + "<not saved>\n";
          continue;
        }
        v = theirs->second;
      }
      // The digits the value needs, as GDB shows a register.
      std::string value = hex(v);
      value.resize(20, ' ');
      std::string natural = is == target::Role::Code                                ? hex(v) + " " + symbolic(v)
                            : is == target::Role::Stack || is == target::Role::Frame ? hex(v)
                            : is == target::Role::Flags                              ? flag_names(v)
                            : digits.size() <= 8 ? std::to_string(signed_number(r->id(), v))
                                                 : std::to_string(v);
      out += line + value + natural + "\n";
    }
  });
  if (!out.empty()) out.pop_back();
  say(out);
  return invalid ? Result::Failed : Result::Done;
}
