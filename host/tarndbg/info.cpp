// What the program's tables tell about names and places: whatis, info line,
// info symbol, info source, info functions, info variables and info display.
#include <algorithm>
#include <map>
#include <memory>

#include "cppdecl.hpp"
#include "debugger.hpp"
#include "locwords.hpp"
#include "namepattern.hpp"
#include "rt/demangle.hpp"
#include "zubhost.hpp"

std::string language_of(const std::string& file) {
  size_t dot = file.rfind('.');
  std::string ext = dot == std::string::npos ? "" : file.substr(dot + 1);
  if (ext == "c" || ext == "h") return "c";
  if (ext == "cpp" || ext == "cc" || ext == "cxx" || ext == "C" || ext == "hpp") return "c++";
  return "unknown";
}

namespace {

// The pattern of info functions, info variables, info args and info
// locals; false with a message when it is no regular expression.
bool pattern_of(const std::string& text, Name_Pattern& re) {
  std::string error;
  if (re.compile(text, error)) return true;
  say(error);
  return false;
}

}  // namespace

std::string source_name(const std::string& link) {
  char* rest = nullptr;
  std::unique_ptr<DemangledName> plain(Demangle(link.c_str(), rest, DemangleScope));
  return plain && rest && !*rest ? plain->text() : link;
}

Result Debugger::cmd_whatis(const std::string& args) {
  std::string t = expression_type(args, false);
  if (t.rfind("error: ", 0) == 0 || t.find(" needs ") != std::string::npos) return fail(t);
  return done("type = " + t);
}

std::string Debugger::symbolic(unsigned long a, bool signature) const {
  const Function* f = _info.function_at(a);
  if (!f) return "";
  std::string name = signature ? f->signature : f->name;
  if (signature && name.find('(') == std::string::npos) name += "()";
  return "<" + name + (a == f->address ? "" : "+" + std::to_string(a - f->address)) + ">";
}

std::string Debugger::link_name_at(unsigned long a, unsigned long& start) const {
  if (const Function* f = _info.function_at(a)) {
    start = f->address;
    // A C++ function by the name it is linked by; a C name as the source has it.
    return f->link != f->name ? f->link : f->name;
  }
  const Variable* v = _info.variable_at(a);
  if (!v || a >= v->end) return "";
  start = v->address;
  return v->name;
}

std::string Debugger::link_symbolic(unsigned long a) const {
  unsigned long start = 0;
  std::string name = link_name_at(a, start);
  return name.empty() ? "" : "<" + name + (a == start ? "" : "+" + std::to_string(a - start)) + ">";
}

// The line of the selected frame, or of a LOCATION as break takes it.
Result Debugger::cmd_info_line(const std::string& args) {
  std::string where = trim(args);
  unsigned long a = 0;
  const Line* l = nullptr;
  std::string file;
  unsigned long number = 0;
  // An address without a line names what lies there, when anything does.
  auto no_line = [&](unsigned long at) {
    std::string named = link_symbolic(at);
    return done("No line number information available for address " + hex(at) + (named.empty() ? "" : " " + named));
  };
  // Without a location, the line after the one info line told last, or the
  // first one list showed last, until the program stops or a frame is
  // selected; then the selected frame's.
  const bool listed = where.empty() && !_info_line_next && !_list_fresh && _list_first && !_list_file.empty();
  const bool following = where.empty() && (_info_line_next || listed);
  if (following) file = listed ? _list_file : _info_line_file, number = listed ? _list_first : _info_line_next;
  if (where.empty() && !following) {
    if (!_session.process || _image_only) return done("No line number information available.");
    a = frame_pc(_frame);
    l = _info.line_at(a);
    if (!l) return no_line(a);
  } else if (!following && where[0] == '*') {
    std::string why;
    if (!code_address(where.substr(1), a, &why)) return fail("error: " + why);
    l = _info.line_at(a);
    if (!l && a == 0) return done("No line number information available.");
    if (!l) return no_line(a);
  } else if (following || parse_number(where, number) || is_file_line(where, &file, &number)) {
    if (file.empty()) file = _list_file;
    l = _info.line_at_or_after(file, static_cast<unsigned>(number));
    if (!l) return done("Line number " + std::to_string(number) + " is out of range for \"" + file + "\".");
    _info_line_file = l->file();
    _info_line_next = static_cast<unsigned>(number) + 1;
    if (l->line != number)
      return done("Line " + std::to_string(number) + " of \"" + l->file() + "\" is at address " + hex(l->address) + " " +
                 link_symbolic(l->address) + " but contains no code.");
    a = l->address;
  } else if (size_t colon = where.rfind(':'); is_digits(where.substr(colon == std::string::npos ? 0 : colon + 1))) {
    // A line number too large to hold.
    file = colon == std::string::npos ? _list_file : where.substr(0, colon);
    return done("Line number " + where.substr(colon == std::string::npos ? 0 : colon + 1) + " is out of range for \"" +
               file + "\".");
  } else if (std::vector<const Function*> named = _info.functions_named(where); !named.empty()) {
    // An overloaded name: the line of each function.
    for (const Function* f : named) {
      unsigned long at = f->address;
      const Line* found = _info.line_at(at);
      if (!found) found = _info.line_at(at = _info.past_prolog(*f));
      if (!found) continue;
      if (l) describe_line(a, l);
      a = at, l = found;
    }
    if (!l) return no_line(_info.past_prolog(*named[0]));
  } else {
    return fail(undefined_function(where));
  }
  describe_line(a, l);
  return Result::Done;
}

void Debugger::describe_line(unsigned long a, const Line* l) {
  // The start of that line's code block that holds a.
  unsigned long begin = a, end = 0;
  while (begin > l->address && _info.line_at(begin - 1) == l) --begin;
  _info.line_at(begin, &end);
  say("Line " + std::to_string(l->line) + " of \"" + l->file() + "\" starts at address " + hex(begin) + " " +
      link_symbolic(begin) + " and ends at " + hex(end) + (link_symbolic(end).empty() ? "" : " " + link_symbolic(end)) + ".");
  _list_file = l->file();
  _info_line_file = l->file();
  _info_line_next = l->line + 1;
  // x/i then shows the line's code.
  next_address(begin);
}

// The function or variable an address lies in.
Result Debugger::cmd_info_symbol(const std::string& args) {
  std::string expr = trim(args);
  if (expr.empty()) return fail("info symbol needs an address.");
  unsigned long a = 0;
  std::string why;
  if (!address_of(expr, a, &why)) return fail("error: " + why);
  std::string name;
  unsigned long at = 0;
  if (!symbol_at(a, name, at)) return done("No symbol matches " + expr + ".");
  // As the source names it: a C++ function by its signature; one whose link
  // name has none (main) by its name.
  const Function* f = _info.function_at(a);
  if (f && known_cpp(_frame) && f->signature.find('(') != std::string::npos) name = f->signature;
  say(name + (a == at ? "" : " + " + std::to_string(a - at)) + section_phrase(a));
  return Result::Done;
}

std::string Debugger::section_phrase(unsigned long a) {
  if (!_session.process) return "";
  const List<DSL_Loaded_Module*>& modules = _session.process->address_space().loaded_modules();
  for (DSL_Loaded_Module* m : modules)
    for (DSL_Loaded_Section* s : m->loaded_sections()) {
      unsigned long begin = static_cast<unsigned>(s->begin().address());
      if (a < begin || a - begin >= static_cast<unsigned>(s->size())) continue;
      // Tarn's sections are numbered, not named: they are named by what they
      // hold, as a section of code or data is commonly named.
      return std::string(" in section ") + (s->is_code() ? ".text" : ".data") +
             (modules.num_items() > 1 ? " of " + text(m->name()) : "");
    }
  return "";
}

bool Debugger::symbol_at(unsigned long a, std::string& name, unsigned long& start) {
  if (const Function* f = _info.function_at(a)) {
    name = f->name, start = f->address;
    return true;
  }
  const Variable* v = _info.variable_at(a);
  if (!v || a >= v->end) return false;
  name = source_name(v->name), start = v->address;
  return true;
}

Result Debugger::cmd_info_source(const std::string&) {
  std::string file;
  if (_session.process)
    if (const Line* l = _info.line_at(frame_pc(_frame))) file = l->file();
  if (file.empty()) file = _list_file;
  if (file.empty()) return done("No current source file.");
  say("Current source file is " + file);
  std::string path = _sources.path(file);
  if (!path.empty()) say("Located in " + path);
  unsigned n = _sources.size(file);
  if (n) say("Contains " + std::to_string(n) + " lines.");
  say("Source language is " + language_of(file) + ".");
  return Result::Done;
}

// info locals and info args: [-q] [-t TYPEREGEX] [--] [NAMEREGEX] keep the
// variables whose names (and types as whatis names them) match; -q leaves
// out the message that none are there.
Result Debugger::list_variables(const std::string& args, bool arguments) {
  bool quiet = false;
  std::string word, type_pattern, name_pattern;
  size_t at = 0, start = 0;
  auto next_word = [&](std::string& w) {
    start = args.find_first_not_of(" \t", at);
    if (start == std::string::npos) return false;
    at = std::min(args.find_first_of(" \t", start), args.size());
    w = args.substr(start, at - start);
    return true;
  };
  while (next_word(word)) {
    if (word == "-q") {
      quiet = true;
    } else if (word == "-t") {
      if (!next_word(type_pattern)) return fail("-t requires an argument");
    } else {
      name_pattern = trim(args.substr(word == "--" ? at : start));
      break;
    }
  }
  Name_Pattern names, types;
  if (!name_pattern.empty() && !pattern_of(name_pattern, names)) return Result::Failed;
  if (!type_pattern.empty() && !pattern_of(type_pattern, types)) return Result::Failed;
  Host_Object_Model::missed();
  bool any = false;
  for (auto& v : variables(_frame, arguments)) {
    if (!name_pattern.empty() && !names.search(v.first)) continue;
    if (!type_pattern.empty() && !types.search(type_of(v.first, _frame))) continue;
    say(v.first + " = " + shown_variable(v.second, v.first));
    any = true;
  }
  if (!any && !quiet) {
    bool filtered = !name_pattern.empty() || !type_pattern.empty();
    return done(std::string(filtered ? "No matching " : "No ") + (arguments ? "arguments." : "locals."));
  }
  say_object_model_missing();
  return Result::Done;
}

// Functions whose names match the pattern: those of the debug information
// by source file, with the line they start at, declared with their types
// where the debug information gives them ("long square(long);",
// "long &Counter::at(int);"), then the public symbols of code without it.
bool Debugger::functions_matching(const std::string& pattern, Matched_Functions& out) {
  Name_Pattern re;
  if (!pattern_of(pattern, re)) return false;
  std::map<unsigned long, bool> described;
  for (const Function& f : _info.functions())
    if (f.length) described[f.address] = true;
  std::vector<std::pair<const Function*, const Line*>> found;
  for (const Function& f : _info.functions()) {
    if (!pattern.empty() && !re.search(f.name)) continue;
    const Line* l = f.length ? _info.line_at(f.address) : nullptr;
    if (f.length && !l) l = _info.line_at(_info.past_prolog(f));
    if (l) found.emplace_back(&f, l);
    else if (!described.count(f.address)) out.publics.emplace(f.address, f.name);
  }
  std::vector<const Function*> typed;
  for (const auto& [f, l] : found) typed.push_back(f);
  std::map<unsigned long, std::string> types = _info.function_types(typed);
  for (const auto& [f, l] : found) {
    // The signature where the link name gives the parameters (C++), else
    // the name with those of its type (C); the type's result before it.
    auto type = types.find(f->address);
    std::string declaration = f->signature;
    if (type != types.end()) {
      size_t open = type->second.find('(');
      std::string result = type->second.substr(0, open);
      if (!result.empty() && result.back() == ' ') result.pop_back();
      // C++ writes an empty list as "()".
      std::string params = type->second.substr(open);
      if (params == "(void)" && language_of(l->file()) == "c++") params = "()";
      declaration = cppdecl::declare(result, f->signature.find('(') == std::string::npos ? f->name + params
                                                                                       : f->signature);
    }
    out.by_file[l->file()][f->signature] = {l->line, declaration, f->address};
  }
  return true;
}

Result Debugger::cmd_info_functions(const std::string& args) {
  std::string pattern = trim(args);
  Matched_Functions found;
  if (!functions_matching(pattern, found)) return Result::Failed;
  say(pattern.empty() ? "All defined functions:" : "All functions matching regular expression \"" + pattern + "\":");
  for (const auto& [file, names] : found.by_file) {
    say("\nFile " + file + ":");
    for (const auto& [name, entry] : names) say(std::to_string(entry.line) + ":\t" + entry.declaration + ";");
  }
  if (found.publics.empty()) return Result::Done;
  say("\nNon-debugging symbols:");
  for (const auto& [address, name] : found.publics) say(hex(address, 8) + "  " + name);
  return Result::Done;
}

// A breakpoint at each function whose name matches REGEX, in the order info
// functions lists them, each followed by its declaration; an overload is
// one function of its own, by its signature in its file.
Result Debugger::cmd_rbreak(const std::string& args) {
  Matched_Functions found;
  if (!functions_matching(trim(args), found)) return Result::Failed;
  // A name that would read as more than itself (a condition, an address)
  // is passed over: the program's tables must not write a breakpoint's words.
  auto passed_over = [&](const std::string& name, unsigned long address) {
    say("Function \"" + name + "\" passed over: its name reads as more than a location; set it with break *" +
        hex(address) + ".");
  };
  for (const auto& [file, names] : found.by_file)
    for (const auto& [name, entry] : names) {
      if (file.find(':') != std::string::npos || !reads_as_location(name) || !reads_as_location(file + ":" + name))
        passed_over(name, entry.address);
      else if (add_breakpoint(file + ":" + name, false))
        say(entry.declaration + ";");
    }
  for (const auto& [address, name] : found.publics)
    if (!reads_as_location(name)) passed_over(name, address);
    else if (add_breakpoint(name, false)) say("<function, no debug info> " + name + ";");
  return Result::Done;
}

// Variables whose names match REGEX: by the source file of the unit that
// defines them, with their types, C++'s by the source's names.
Result Debugger::cmd_info_variables(const std::string& args) {
  std::string pattern = trim(args);
  Name_Pattern re;
  if (!pattern_of(pattern, re)) return Result::Failed;
  std::map<std::string, std::map<std::string, std::string>> by_file;
  std::map<unsigned long, std::string> publics;
  for (const Variable& v : _info.variables()) {
    std::string source = source_name(v.name);
    if (!pattern.empty() && !re.search(v.name) && !re.search(source)) continue;
    // C names are linked with a '_' before them.
    std::string name = v.name, t = _session.process ? type_of(name, _frame) : "";
    if ((t.empty() || t.rfind("error: ", 0) == 0) && name.size() > 1 && name[0] == '_' && _session.process) {
      std::string plain = type_of(name.substr(1), _frame);
      if (!plain.empty() && plain.rfind("error: ", 0) != 0) name = name.substr(1), t = plain;
    }
    if (v.file.empty() || t.empty() || t.rfind("error: ", 0) == 0) {
      publics.emplace(v.address, v.name);
      continue;
    }
    if (source != v.name) name = source;
    size_t bracket = t.find(" [");
    by_file[v.file][name] = bracket == std::string::npos ? t + " " + name
                                                         : t.substr(0, bracket) + " " + name + t.substr(bracket + 1);
  }
  say(pattern.empty() ? "All defined variables:" : "All variables matching regular expression \"" + pattern + "\":");
  for (const auto& [file, names] : by_file) {
    say("\nFile " + file + ":");
    for (const auto& [name, declaration] : names) say("\t" + declaration + ";");
  }
  if (publics.empty()) return Result::Done;
  say("\nNon-debugging symbols:");
  for (const auto& [address, name] : publics) say(hex(address, 8) + "  " + name);
  return Result::Done;
}

Result Debugger::cmd_info_display(const std::string&) {
  if (_displays.empty()) return done("There are no auto-display expressions now.");
  say("Auto-display expressions now in effect:\nNum Enb Expression");
  for (const Display& d : _displays)
    say(std::to_string(d.number) + ":   " + (d.enabled ? "y" : "n") + "  " + display_format(d.format) + d.expression +
        (out_of_context(d) ? " (cannot be evaluated in the current context)" : ""));
  return Result::Done;
}
