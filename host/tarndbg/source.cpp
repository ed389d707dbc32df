// Source: the program's files and lines, and how a code address is named.
#include "source.hpp"

#include <algorithm>
#include <fstream>

#include "debugger.hpp"

const std::vector<std::string>* Source_Files::lines_of(const std::string& file) {
  auto known = _files.find(file);
  if (known != _files.end()) return known->second.empty() ? nullptr : &known->second;
  std::vector<std::string>& lines = _files[file];
  for (const std::string& dir : _folders) {
    std::ifstream in(dir + "/" + file);
    if (!in) continue;
    for (std::string t; std::getline(in, t);) lines.push_back(t);
    _paths[file] = dir + "/" + file;
    break;
  }
  return lines.empty() ? nullptr : &lines;
}

std::string Source_Files::line(const std::string& file, unsigned n) {
  const std::vector<std::string>* lines = lines_of(file);
  return lines && n >= 1 && n <= lines->size() ? (*lines)[n - 1] : "";
}

unsigned Source_Files::size(const std::string& file) {
  const std::vector<std::string>* lines = lines_of(file);
  return lines ? static_cast<unsigned>(lines->size()) : 0;
}

std::string Source_Files::path(const std::string& file) {
  lines_of(file);
  auto found = _paths.find(file);
  return found == _paths.end() ? "" : found->second;
}

std::string Debugger::describe(unsigned long a, bool signature, unsigned long within) const {
  std::string d = hex(a, 8);
  d.reserve(64);
  unsigned long named = within ? within : a;
  const Line* l = _info.line_at(named);
  if (const Function* f = _info.function_at(named)) {
    d.append(" in ").append(signature ? f->signature : f->name);
    // C++ names a function without parameters in its link name as "main()".
    if (signature && l && f->signature.find('(') == std::string::npos && language_of(l->file()) == "c++")
      d.append("()");
    if (a != f->address) d.append("+").append(std::to_string(a - f->address));
  }
  if (l) d.append(" at ").append(l->file()).append(":").append(std::to_string(l->line));
  return d;
}

std::string Debugger::out_of_range(const std::string& file, unsigned long first, unsigned size) {
  return "Line number " + std::to_string(first) + " out of range; " + file + " has " + std::to_string(size) + " lines.";
}

std::string Debugger::source_line(const Line& l) {
  const std::string& file = l.file();
  bool again = _source_shown == file;
  _source_shown = file;
  std::string n = std::to_string(l.line) + "\t";
  if (unsigned size = _sources.size(file)) return l.line <= size ? n + _sources.line(file, l.line) : out_of_range(file, l.line, size);
  return n + (again ? "in " + file : file + ": No such file or directory.");
}

Result Debugger::show_lines(const std::string& file, unsigned first, unsigned last) {
  unsigned size = _sources.size(file);
  if (!size && !_info.line_at_or_after(file, 1)) return fail("No source file named " + file + ".");
  if (!size) return fail("No source file " + file + " in the source folders.");
  if (first > size) {
    // Listing went past the end: list - then shows the file's last lines.
    if (file == _list_file) _list_first = first;
    return fail(out_of_range(file, first, size));
  }
  if (last > size) last = size;
  _source_shown = file;
  for (unsigned n = first; n <= last; ++n) say(std::to_string(n) + "\t" + _sources.line(file, n));
  _list_file = file;
  _list_first = first;
  _list_next = last + 1;
  _list_fresh = false;
  // info line then tells of the first line listed.
  _info_line_next = 0;
  return Result::Done;
}

void Debugger::list_around(const std::string& file, unsigned line) {
  _list_file = file;
  _list_next = line > 5 ? line - 5 : 1;
  _list_fresh = true;
}

// Where a list argument points: LINE (of the file listed last), FILE:LINE or
// FUNCTION; false when it names none, said.
bool Debugger::list_place(const std::string& where, std::string& file, unsigned long& line) {
  file = _list_file;
  size_t colon = where.rfind(':');
  if (parse_number(where, line)) {
    if (file.empty()) return say("No current source file; use list FILE:LINE."), false;
  } else if (colon != std::string::npos && parse_number(where.substr(colon + 1), line)) {
    file = where.substr(0, colon);
  } else if (is_digits(where)) {
    return say("Line " + where + " is past the end of " + file + "."), false;
  } else if (const Function* f = _info.function_named(where)) {
    const Line* l = _info.first_line(*f);
    if (!l) return say("No source line for " + where), false;
    file = l->file();
    line = l->line;
  } else {
    return say(undefined_function(where)), false;
  }
  return true;
}

// list: the next ten lines; list -: the ten before the last shown; list
// FUNCTION, list FILE:LINE, list LINE: ten lines around it; list FIRST,LAST,
// FIRST, or ,LAST: those lines (ten from FIRST, ten up to LAST). An empty line
// goes on in the same direction.
Result Debugger::cmd_list(const std::string& args) {
  std::string where = trim(args);
  // Before anything was listed, the file of main: the lines around the one
  // nine before main's first (so that main's start shows in the ten after).
  if (_list_file.empty())
    if (const Function* f = _info.function_named("main"))
      if (const Line* l = _info.line_at(_info.past_prolog(*f))) list_around(l->file(), l->line > 9 ? l->line - 9 : 1);
  // Nothing listed yet around the place: list - lists around it as list does.
  if (where == "-" && _list_fresh) where.clear();
  if (where.empty()) {
    if (_list_file.empty()) return fail("No source to list; name a function or FILE:LINE.");
    _last = "list";
    return show_lines(_list_file, _list_next, _list_next + 9);
  }
  if (where == "-") {
    if (_list_file.empty()) return fail("No source to list; name a function or FILE:LINE.");
    if (_list_first <= 1) return fail("Already at the start of " + _list_file + ".");
    _last = "list -";
    unsigned first = _list_first > 10 ? _list_first - 10 : 1;
    return show_lines(_list_file, first, _list_first - 1);
  }
  _last = "list";
  std::string file;
  unsigned long line = 0;
  // The comma between FIRST and LAST; one in quotes or in a function's
  // parameters is the name's ('Calc::add(int, int)').
  size_t comma = std::string::npos;
  for (size_t i = 0, depth = 0; i < where.size() && comma == std::string::npos; ++i) {
    if (where[i] == '\'') {
      size_t close = where.find('\'', i + 1);
      if (close == std::string::npos) break;
      i = close;
    } else if (where[i] == '(') {
      ++depth;
    } else if (where[i] == ')' && depth) {
      --depth;
    } else if (where[i] == ',' && !depth) {
      comma = i;
    }
  }
  if (comma != std::string::npos) {
    std::string from = trim(where.substr(0, comma)), to = trim(where.substr(comma + 1));
    unsigned long first = 0, last = 0;
    std::string last_file;
    if (!from.empty() && !list_place(from, file, first)) return Result::Failed;
    if (!to.empty()) {
      if (!from.empty()) _list_file = file;
      if (!list_place(to, last_file, last)) return Result::Failed;
      if (from.empty()) file = last_file, first = last > 10 ? last - 9 : 1;
      else if (last_file != file) return fail("list FIRST,LAST needs both in one file.");
    } else if (from.empty()) {
      return fail("list needs a line before or after the comma.");
    } else {
      last = first + 9;
    }
    if (last < first) return fail("Line " + std::to_string(last) + " comes before line " + std::to_string(first) + ".");
    return show_lines(file, static_cast<unsigned>(first), static_cast<unsigned>(last));
  }
  // An overloaded name: each function's lines, after a line naming it; a
  // function whose copies start at one line (a header's static function) is
  // listed once.
  std::vector<std::pair<const Function*, const Line*>> named;
  unsigned long number = 0;
  if (!parse_number(where, number) && !is_file_line(where))
    for (const Function* f : _info.functions_named(where))
      if (const Line* l = _info.first_line(*f);
          l && std::none_of(named.begin(), named.end(), [&](const auto& n) {
            return n.second->line == l->line && n.second->file() == l->file();
          }))
        named.emplace_back(f, l);
  if (named.size() > 1) {
    Result r = Result::Done;
    for (const auto& [f, l] : named) {
      say("file: \"" + l->file() + "\", line number: " + std::to_string(l->line) + ", symbol: \"" + f->signature + "\"");
      unsigned first = l->line > 5 ? l->line - 5 : 1;
      if (show_lines(l->file(), first, first + 9) == Result::Failed) r = Result::Failed;
    }
    return r;
  }
  if (!list_place(where, file, line)) return Result::Failed;
  unsigned first = line > 5 ? static_cast<unsigned>(line) - 5 : 1;
  return show_lines(file, first, first + 9);
}
