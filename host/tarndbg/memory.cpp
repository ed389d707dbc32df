// Memory and code: bytes, examined memory in formats and sizes, code through
// the host's disassembler, the loaded modules and the heap.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <sstream>

#include "debugger.hpp"
#include "evalshow.hpp"
#include "disasm.hpp"
#include "dslaspc.hpp"
#include "rdrexe.hpp"
#include "dslbase.hpp"
#include "dslproc.hpp"

std::vector<unsigned char> read_memory(Host_Session& session, unsigned long a, unsigned long n) {
  std::vector<unsigned char> out;
  session.on_dispatcher([&] {
    DSL_Address_Space& space = session.process->address_space();
    std::unique_ptr<DSL_Absolute_Location> at(space.make_location(Unsigned_Bits(static_cast<unsigned>(a))));
    Byte_String bytes;
    unsigned got = space.read(bytes, *at, static_cast<unsigned>(n));
    out.assign(bytes.bytes(), bytes.bytes() + got);
  });
  return out;
}

bool read_word(Host_Session& session, unsigned long a, unsigned long& v) {
  std::vector<unsigned char> w = read_memory(session, a, 4);
  if (w.size() < 4) return false;
  v = w[0] | w[1] << 8 | w[2] << 16 | static_cast<unsigned long>(w[3]) << 24;
  return true;
}

namespace {

// Instructions decoded from the bytes, at most count; each with its text
// and where it transfers control to, when it names that place.
struct Decoded_Instruction {
  unsigned long address;
  unsigned length;
  std::string text;
  bool has_target = false;
  unsigned long target = 0;

  // The text with the place it transfers to named ("call 0x10000 <sum>").
  std::string shown(const std::string& target_label) const {
    return has_target && !target_label.empty() ? text + " " + target_label : text;
  }
};

std::vector<Decoded_Instruction> disassemble(const Host_Disassembler& d, const std::vector<unsigned char>& code,
                                             unsigned long a, size_t count) {
  std::vector<Decoded_Instruction> out;
  if (code.empty()) return out;
  Byte_String bytes(reinterpret_cast<const char*>(code.data()), static_cast<unsigned>(code.size()));
  List<HSL_Instruction*> list;
  d.decode(list, bytes, Unsigned_Bits(static_cast<unsigned>(a)), 0, HSL_Disassembler::Mode_32_Bit,
           static_cast<int>(count));
  for (int i = 0; i < list.num_items(); ++i) {
    std::unique_ptr<HSL_Instruction> ins(list[i]);
    if (out.size() >= count) continue;
    IString t;
    out.push_back({static_cast<unsigned>(ins->address()), ins->length(), ins->is_valid() ? text(d.format(t, *ins)) : "(bad)"});
    if (const Unsigned_Bits* to = ins->is_valid() ? ins->transfer_location() : nullptr)
      out.back().has_target = true, out.back().target = static_cast<unsigned>(*to);
  }
  return out;
}

// A character as C writes it between quotes: itself, its escape letter
// (\n, \t, ...), or its octal code.
std::string escaped(unsigned char c) {
  static const char letters[] = "\a\b\t\n\v\f\r";
  char b[8];
  if (c >= 32 && c < 127 && c != '\'' && c != '\\' && c != '"') std::snprintf(b, sizeof b, "%c", c);
  else if (c == '\'' || c == '\\' || c == '"') std::snprintf(b, sizeof b, "\\%c", c);
  else if (c && std::strchr(letters, c)) std::snprintf(b, sizeof b, "\\%c", "abtnvfr"[std::strchr(letters, c) - letters]);
  else std::snprintf(b, sizeof b, "\\%03o", c);
  return b;
}

std::string printable(unsigned char c) { return "'" + (c == '"' ? std::string("\"") : escaped(c)) + "'"; }

}  // namespace

Result Debugger::cmd_memory(const std::string& args) {
  // "memory EXPRESSION [COUNT]": the count is the last word when it is a number.
  std::string expr = trim(args), count;
  size_t space = expr.find_last_of(" \t");
  unsigned long a = 0, n = 16;
  if (space != std::string::npos && is_digits(expr.substr(space + 1)) && !parse_number(expr.substr(space + 1), n))
    return fail("The count must be 1 to 4096.");
  if (space != std::string::npos && parse_number(expr.substr(space + 1), n)) expr = trim(expr.substr(0, space));
  else n = 16;
  std::string why;
  if (expr.empty()) return fail("memory needs an address.");
  if (!address_of(expr, a, &why)) return fail(why);
  if (n == 0 || n > 4096) return fail("The count must be 1 to 4096.");
  std::vector<unsigned char> bytes = read_memory(_session, a, n);
  for (size_t i = 0; i < bytes.size(); i += 16) {
    std::string line = hex(a + i, 8) + ":";
    for (size_t j = i; j < bytes.size() && j < i + 16; ++j) {
      char b[4];
      std::snprintf(b, sizeof b, " %02x", bytes[j]);
      line += b;
    }
    say(line);
  }
  if (bytes.size() < n) say("Cannot access memory at address " + hex(a + bytes.size()));
  return Result::Done;
}

// x/NFU EXPRESSION: N units of size U (b, h, w, g) in format F (x and z
// hexadecimal, o octal, d, u, f a float or double, t binary, c, a, s, i; a:
// addresses, each word with its symbol), from the address the expression
// gives; without an expression it goes on after the last one.
Result Debugger::cmd_examine(const std::string& args) {
  std::string spec;
  std::string rest = split_format(args, &spec);
  // With neither a format nor an address, as many units as the last time.
  unsigned long count = spec.empty() && rest.empty() && _x_count ? _x_count : 1;
  size_t i = 0;
  if (i < spec.size() && std::isdigit(static_cast<unsigned char>(spec[i]))) {
    count = std::strtoul(spec.c_str(), nullptr, 10);
    while (i < spec.size() && std::isdigit(static_cast<unsigned char>(spec[i]))) ++i;
  }
  char format = _x_format, size = _x_size;
  bool sized = false;
  for (; i < spec.size(); ++i) {
    char c = spec[i];
    if (std::string("xzoduftcasi").find(c) != std::string::npos) format = c;
    else if (std::string("bhwg").find(c) != std::string::npos) size = c, sized = true;
    else return fail("Unknown letter '" + std::string(1, c) + "' in x/" + spec + "; formats x z o d u f t c a s i, sizes b h w g.");
  }
  if ((format == 'c' || format == 's') && !sized) size = 'b';
  // A float is a word or a double; after a smaller unit it is a double.
  if (format == 'f' && !sized && size != 'w' && size != 'g') size = 'g';
  // An address is a word unless a size is given with it (or the last one
  // was, for the format kept).
  if (format == 'a' && !sized && spec.find('a') != std::string::npos) size = 'w';
  if (count == 0 || count > 1024) return fail("The count must be 1 to 1024.");
  unsigned long a = _x_next;
  std::string why;
  if (!rest.empty() && !code_address(rest, a, &why))
    return fail(why == kNoRegisters || unreadable_memory("error: " + why) ? why : "Cannot examine " + rest + ": " + why);
  if (rest.empty() && !_x_next) return fail("Argument required (starting display address).");
  _x_format = format;
  _x_size = size;
  _x_count = count;
  _last = "x/" + std::to_string(count) + format + (format == 'i' || format == 's' ? "" : std::string(1, size));
  if (format == 'i') {
    std::vector<unsigned char> code = read_memory(_session, a, count * 15);
    auto list = disassemble(_session.host.disassembler, code, a, count);
    // The place the selected frame stands at is marked while the program runs.
    unsigned long here = _session.process && !_image_only ? frame_resume(_frame) : ~0ul;
    if (list.empty())
      return fail((a == here ? "=> " : "   ") + labelled(a) + ":\tCannot access memory at address " + hex(a));
    for (auto& ins : list)
      say((ins.address == here ? "=> " : "   ") + labelled(ins.address) + ":\t" + ins.shown(link_symbolic(ins.target)));
    _x_next = list.back().address + list.back().length;
    examined(list.back().address, 1, nullptr);
    // Memory that ends before the count is met: the next instruction's place
    // tells where.
    if (list.size() < count && code.size() < count * 15)
      return fail((_x_next == here ? "=> " : "   ") + labelled(_x_next) + ":\tCannot access memory at address " +
                  hex(a + code.size()));
    return Result::Done;
  }
  if (format == 's') {
    // At most 200 characters a string; the next goes on after them.
    const size_t limit = 200;
    for (unsigned long k = 0; k < count; ++k) {
      std::vector<unsigned char> bytes = read_memory(_session, a, limit);
      std::string s = "\"";
      size_t j = 0;
      for (; j < bytes.size() && bytes[j]; ++j) {
        unsigned char c = bytes[j];
        s += c == '\'' ? std::string("'") : escaped(c);
      }
      // Memory that ends before the string does: what was read, then where.
      if (j == bytes.size() && bytes.size() < limit)
        return done(labelled(a) + ":\t" + (bytes.empty() ? "" : s + "\"") + "<error: Cannot access memory at address " +
                    hex(a + bytes.size()) + ">");
      say(labelled(a) + ":\t" + s + (j == bytes.size() ? "\"..." : "\""));
      examined(a, 1, nullptr);
      a += j == limit ? j : j + 1;
    }
    _x_next = a;
    return Result::Done;
  }
  unsigned width = size == 'b' ? 1 : size == 'h' ? 2 : size == 'w' ? 4 : 8;
  unsigned per_line = width == 8 ? 2 : width == 4 ? 4 : 8;
  std::vector<unsigned char> bytes = read_memory(_session, a, count * width);
  std::string line;
  unsigned long k = 0;
  for (; k < count && (k + 1) * width <= bytes.size(); ++k) {
    unsigned long long v = 0;
    for (unsigned j = width; j-- > 0;) v = (v << 8) | bytes[k * width + j];
    examined(a + k * width, width, &v);
    // A unit of no floating-point size reads as its signed number; hex and
    // binary digits fill the unit.
    char as = format == 'x' ? 'z' : format == 'f' && width != 4 && width != 8 ? 'd' : format;
    std::string unit = unit_formatted(as, v, width);
    if (format == 't') unit.insert(0, width * 8 - unit.size(), '0');
    if (k % per_line == 0) {
      if (!line.empty()) say(line);
      line = labelled(a + k * width) + ":";
    }
    line += "\t" + unit;
  }
  _x_next = a + k * width;
  // Memory that ends before the count is met: the line goes on with where,
  // on a line of its own when it starts one.
  if (k < count) {
    if (k % per_line == 0) {
      if (!line.empty()) say(line);
      line = labelled(a + k * width) + ":";
    }
    return fail(line + "\tCannot access memory at address " + hex(a + k * width));
  }
  if (!line.empty()) say(line);
  return Result::Done;
}

std::string Debugger::unit_formatted(char format, unsigned long long v, unsigned width) const {
  char b[48];
  if (format == 'a') {
    // A unit of another size is the address its signed number gives.
    unsigned long long sign = width < 8 ? 1ull << (width * 8 - 1) : 0;
    unsigned long address = static_cast<unsigned long>(((sign && (v & sign) ? v | ~(sign * 2 - 1) : v)) & 0xFFFFFFFFull);
    std::snprintf(b, sizeof b, "0x%lx", address);
    std::string symbol = link_symbolic(address);
    return symbol.empty() ? b : b + (" " + symbol);
  }
  if (format == 'c') {
    long long sv = static_cast<signed char>(v & 0xff);
    std::snprintf(b, sizeof b, "%lld %s", sv, printable(static_cast<unsigned char>(v)).c_str());
    return b;
  }
  if (format == 'x') return std::snprintf(b, sizeof b, "0x%llx", v), b;
  return evalshow::integer_bits(format, v, width);
}

void Debugger::examined(unsigned long a, unsigned width, const unsigned long long* unit) {
  std::string bits = std::to_string(width * 8);
  std::string symbol = link_symbolic(a);
  // The evaluator's integers are 32 bits at most: a wider unit is shown only.
  const char* c = width == 1 ? "signed char" : width == 2 ? "short" : width == 4 ? "long" : nullptr;
  Kept_Value& at = _convenience["_"];
  at = {"(int" + bits + "_t *) " + hex(a) + (symbol.empty() ? "" : " " + symbol), "int" + bits + "_t *",
        "((" + std::string(c ? c : "void") + " *)" + hex(a) + ")"};
  at.own_type = true;
  at.cast_only = !c;
  if (!unit) {
    _convenience["__"] = {"void", "void", ""};
    return;
  }
  std::string n = evalshow::integer_bits('d', *unit, width);
  Kept_Value& contents = _convenience["__"];
  contents = {n, "int" + bits + "_t", c ? "((" + std::string(c) + ")" + n + ")" : ""};
  contents.own_type = true;
}

void Debugger::next_address(unsigned long a) {
  _x_next = a;
  Kept_Value v = byte_address(false, a);
  std::string symbol = link_symbolic(a);
  if (!symbol.empty()) v.text += " " + symbol;
  _convenience["_"] = v;
}

// The code of a function (the selected frame's when none is named), of
// START,END (END not included) or of START,+LENGTH.
Result Debugger::cmd_disassemble(const std::string& args) {
  std::string where = trim(args);
  // Modifiers: /r shows each instruction's bytes too; /s the source lines
  // among the code in its order, /m in the lines' order.
  bool raw = false;
  char source = 0;
  while (!where.empty() && where[0] == '/') {
    size_t end = where.find_first_of(" \t");
    std::string letters = where.substr(1, end == std::string::npos ? std::string::npos : end - 1);
    if (letters.empty() || letters.find_first_not_of("rms") != std::string::npos) return fail("Invalid disassembly modifier.");
    for (char c : letters)
      if (c == 'r') raw = true;
      else if (source && source != c) return fail("Cannot specify both /m and /s.");
      else source = c;
    where = end == std::string::npos ? "" : trim(where.substr(end));
  }
  unsigned long a = 0, length = 0;
  std::string title;
  size_t comma = where.find(',');
  if (comma != std::string::npos) {
    std::string len = trim(where.substr(comma + 1));
    bool plus = !len.empty() && len[0] == '+';
    std::string why;
    if (!address_of(trim(where.substr(0, comma)), a, &why)) return fail("Cannot disassemble: " + why);
    unsigned long end = 0;
    if (plus) {
      if (!parse_number(trim(len.substr(1)), length)) return fail("disassemble ADDRESS,+LENGTH needs a length: " + len);
      end = a + length;
    } else {
      if (!address_of(len, end, &why)) return fail("Cannot disassemble: " + why);
      // An end before the start is an empty range.
      length = end > a ? end - a : 0;
    }
    title = "from " + hex(a) + " to " + hex(end);
  } else {
    const Function* f = nullptr;
    if (where.empty()) f = _info.function_at(frame_pc(_frame));
    else if (!(f = _info.function_named(where))) {
      std::string why;
      unsigned long at = 0;
      if (!address_of(where, at, &why)) return fail(why);
      f = _info.function_at(at);
    }
    if (!f || !f->length) return fail("No function with a known size here; use disassemble ADDRESS,+LENGTH.");
    a = f->address;
    length = f->length;
    unsigned long start = 0;
    title = "for function " + link_name_at(f->address, start);
  }
  if (length > 65536) length = 65536;
  bool whole = comma == std::string::npos;
  // /m of a range shows the lines whose code starts in it, each whole (its
  // code may go on past the range's end); a line that starts before the
  // range is not shown.
  bool by_lines = source == 'm' && !whole;
  unsigned long span = length;
  for (unsigned long at = a; by_lines && at < a + length;) {
    unsigned long end = 0;
    const Line* l = _info.line_at(at, &end);
    if (!l || end <= at) {
      ++at;
      continue;
    }
    if (l->address >= a) span = std::max(span, std::min(end - a, 65536ul));
    at = end;
  }
  auto out_of_range = [&](const Decoded_Instruction& i) {
    if (i.address >= a + span) return true;
    const Line* l = by_lines ? _info.line_at(i.address) : nullptr;
    return l && (l->address < a || l->address >= a + length);
  };
  // The last instruction that starts in the range is shown whole: its bytes
  // may go on past the range's end (at most 15 of them).
  std::vector<unsigned char> code = read_memory(_session, a, span + 14);
  if (code.empty()) return fail("Cannot access memory at address " + hex(a));
  auto list = disassemble(_session.host.disassembler, code, a, code.size());
  list.erase(std::remove_if(list.begin(), list.end(), out_of_range), list.end());
  say("Dump of assembler code " + title + ":");
  unsigned long here = _session.process && !_image_only ? frame_resume(_frame) : ~0ul;
  // A function's instructions by their offsets in it; a range's by the
  // symbol each lies in, with its offset (+0 at the start too).
  auto shown = [&](const Decoded_Instruction& ins) {
    unsigned long start = a;
    std::string name = whole ? "" : link_name_at(ins.address, start);
    std::string label = whole || !name.empty() ? "<" + name + "+" + std::to_string(ins.address - start) + ">" : "";
    std::string bytes;
    for (unsigned long k = ins.address - a; raw && k < ins.address - a + ins.length && k < code.size(); ++k) {
      char b[4];
      std::snprintf(b, sizeof b, "%02x", code[k]);
      bytes += (bytes.empty() ? "" : " ") + std::string(b);
    }
    // The bytes fill a column as wide as six bytes take: the instructions
    // line up.
    if (raw && bytes.size() < 19) bytes.resize(19, ' ');
    return (ins.address == here ? "=> " : "   ") + hex(ins.address, 8) + (label.empty() ? "" : " " + label) + ":\t" +
           (raw ? bytes + "\t" : "") + ins.shown(link_symbolic(ins.target));
  };
  if (!source)
    for (auto& ins : list) say(shown(ins));
  std::vector<const Line*> lines;
  for (auto& ins : list)
    if (source) lines.push_back(_info.line_at(ins.address));
  // The lines of the file before `l` that have no code in the range, back to
  // the one after `after`, come before it.
  auto with_preceding = [&](const Line& l, unsigned after) {
    unsigned from = l.line;
    auto has_code = [&](unsigned n) {
      return std::any_of(lines.begin(), lines.end(), [&](const Line* o) { return o && o->line == n && o->file() == l.file(); });
    };
    while (_sources.size(l.file()) && from - 1 > after && !has_code(from - 1)) --from;
    for (unsigned n = from; n < l.line; ++n) say(source_line(Line{l.address, l.name, n}));
    say(source_line(l));
  };
  if (source == 's') {
    // In the code's order: each file named where its code begins, a line
    // again wherever its code goes on after another's.
    const Line* last = nullptr;
    for (size_t i = 0; i < list.size(); ++i) {
      const Line* l = lines[i];
      bool same_file = l && last ? l->file() == last->file() : l == last;
      if (!same_file || (l && l->line != last->line)) {
        if (i > 0) say("");
        if (!same_file) say(l ? l->file() + ":" : "unknown:");
        if (!l) say("--- no source info for this pc ---");
        else with_preceding(*l, same_file && l->line > last->line ? last->line : l->line - 1);
      }
      last = l;
      say(shown(list[i]));
    }
  } else if (source == 'm') {
    // In the lines' order (by file as each first has code), each line's
    // code together; code of no line first.
    std::vector<std::string> files;
    auto key = [&](size_t i) {
      if (!lines[i]) return std::make_pair(-1l, 0u);
      auto f = std::find(files.begin(), files.end(), lines[i]->file());
      if (f == files.end()) f = files.insert(files.end(), lines[i]->file());
      return std::make_pair(static_cast<long>(f - files.begin()), lines[i]->line);
    };
    std::vector<std::pair<std::pair<long, unsigned>, size_t>> order;
    for (size_t i = 0; i < list.size(); ++i) order.push_back({key(i), i});
    std::stable_sort(order.begin(), order.end(), [](const auto& x, const auto& y) { return x.first < y.first; });
    for (size_t k = 0; k < order.size(); ++k) {
      const Line* l = lines[order[k].second];
      bool fresh = k == 0 || order[k].first != order[k - 1].first;
      if (fresh && k > 0) say("");
      const Line* before = k > 0 ? lines[order[k - 1].second] : nullptr;
      if (fresh && l) with_preceding(*l, before && before->file() == l->file() ? before->line : l->line - 1);
      say(shown(list[order[k].second]));
    }
    if (!list.empty()) say("");
  }
  say("End of assembler dump.");
  return Result::Done;
}

Result Debugger::cmd_modules(const std::string&) {
  for (DSL_Loaded_Module* m : _session.process->address_space().loaded_modules()) {
    std::string line = text(m->name());
    for (DSL_Loaded_Section* s : m->loaded_sections())
      line += "  " + text(s->name()) + "@" + hex(static_cast<unsigned>(s->begin().address()), 8);
    say(line);
  }
  return Result::Done;
}

// GDB's table of the libraries (every module but the program): the range of
// each one's code, whether its debug information was read, its file.
Result Debugger::cmd_sharedlibrary(const std::string&) {
  auto base = [](std::string n) {
    n = n.substr(n.find_last_of("/\\") == std::string::npos ? 0 : n.find_last_of("/\\") + 1);
    for (char& c : n) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return n;
  };
  std::vector<std::string> rows;
  bool undebugged = false;
  for (DSL_Loaded_Module* m : _session.process->address_space().loaded_modules()) {
    std::string name = text(m->name());
    if (base(name) == base(_program)) continue;
    unsigned from = 0, to = 0;
    for (DSL_Loaded_Section* s : m->loaded_sections())
      if (s->is_code() && from == to) {
        from = static_cast<unsigned>(s->begin().address());
        to = from + static_cast<unsigned>(s->size());
      }
    RDR_Executable_Module_Reader* exe = m->rdr_module() ? m->rdr_module()->executable_module_reader() : nullptr;
    bool debug = exe && !exe->compiled_units().is_empty();
    undebugged = undebugged || !debug;
    rows.push_back(hex(from, 8) + "  " + hex(to, 8) + "  " + (debug ? "Yes         " : "Yes (*)     ") + name);
  }
  if (rows.empty()) return done("No shared libraries loaded at this time.");
  say("From        To          Syms Read   Shared Object Library");
  for (const std::string& r : rows) say(r);
  if (undebugged) say("(*): Shared library is missing debugging information.");
  return Result::Done;
}

Result Debugger::cmd_heap(const std::string&) {
  _session.request([this] {
    _session.process->heap_check();
    return 0;
  });
  Host_Event answer;
  flush_said();
  if (!_session.wait_event(
          Host_Event::kinds({Host_Event::Heap_Ok, Host_Event::Heap_Not_Run, Host_Event::Heap_Corrupted}), answer,
          std::chrono::seconds(20)))
    say("The heap check did not answer.");
  return Result::Done;
}

bool Debugger::calls_or_returns(unsigned long a) {
  std::vector<unsigned char> code = read_memory(_session, a, 15);
  if (code.empty()) return true;
  Byte_String bytes(reinterpret_cast<const char*>(code.data()), static_cast<unsigned>(code.size()));
  List<HSL_Instruction*> list;
  _session.host.disassembler.decode(list, bytes, Unsigned_Bits(static_cast<unsigned>(a)), 0,
                                    HSL_Disassembler::Mode_32_Bit, 1);
  bool leaves = list.num_items() == 0;
  for (int i = 0; i < list.num_items(); ++i) {
    std::unique_ptr<HSL_Instruction> ins(list[i]);
    leaves = leaves || (i == 0 && (!ins->is_valid() || ins->is_call() || ins->is_return() || ins->is_interrupt()));
  }
  return leaves;
}
