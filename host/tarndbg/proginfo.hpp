// What the program's debug information says: functions and source lines of
// every loaded module, at their load addresses. The tables are built once
// per set of loaded modules and kept until a module is loaded or freed.
#pragma once

#include <deque>
#include <string>
#include <vector>

class DSL_Loaded_Module;
class DSL_Process;

struct Function {
  // As the source names it ("Shape::add", "main"), and with its parameters
  // where the link name carries them ("Shape::add(int)"; else the name).
  std::string name, signature;
  unsigned long address, length;
  // The name the code is linked by ("add__5ShapeFi").
  std::string link;
  // The signature without blanks, as locations are matched against it.
  std::string packed_signature;
};

// A function by its link name: the source's names come from the demangler.
Function function_of(const std::string& link, unsigned long address, unsigned long length);
// Whether a location as the user types it names the function: its link name
// (with or without the leading '_'), its name or signature, or their last
// components from a "::" on ("add", "Inner::method", "add(int)").
bool names_function(const Function& f, const std::string& where);
// Whether a location is FILE:LINE (a number after the last single colon).
bool is_file_line(const std::string& where, std::string* file = nullptr, unsigned long* line = nullptr);

// A variable the program's link symbols name: where it is, and the source
// file of the unit that defines it ("" when that is not known).
struct Variable {
  std::string name;
  unsigned long address;
  std::string file;
  // Whether the debug information describes it (else only a link symbol does).
  bool described;
  // Where its section ends, then where it ends: at the next variable or there.
  unsigned long end;
};

struct Line {
  unsigned long address;
  // The source file's name, kept once by the tables for all its lines.
  const std::string* name;
  unsigned line;
  const std::string& file() const { return *name; }
};

class Program_Info {
 public:
  Program_Info() = default;
  // The lines point at the tables' own names.
  Program_Info(const Program_Info&) = delete;
  Program_Info& operator=(const Program_Info&) = delete;

  // Brings the tables up to date with the process's modules: rebuilt only
  // when the set of loaded modules changed. Call on the dispatcher thread.
  void update(DSL_Process& process);
  void clear();

  // The function whose code holds a: a function of the debug information,
  // else the nearest public symbol below a when no function lies between.
  const Function* function_at(unsigned long a) const;
  const Function* function_named(const std::string& name) const;
  // Every function the name stands for (overloads), one for each address.
  std::vector<const Function*> functions_named(const std::string& name) const;
  // The first line inside the function past its prolog, else its start.
  unsigned long past_prolog(const Function& f) const;
  // The line whose code holds a (its end in *end), or null.
  const Line* line_at(unsigned long a, unsigned long* end = nullptr) const;
  // The first line numbered `line` of the file (any file when empty).
  const Line* line_named(const std::string& file, unsigned line) const;
  // The line of the file (any file when empty) numbered `line`, or the next
  // one that has code.
  const Line* line_at_or_after(const std::string& file, unsigned line) const;

  const std::vector<Function>& functions() const { return _functions; }
  const std::vector<Line>& lines() const { return _lines; }
  const std::vector<Variable>& variables() const { return _variables; }
  // The variable whose link symbol is nearest at or below a, or null.
  const Variable* variable_at(unsigned long a) const;

 private:
  void add_module(DSL_Loaded_Module& m);

  std::vector<const DSL_Loaded_Module*> _modules;
  std::vector<Function> _functions;
  // The code sections, [begin, end).
  std::vector<std::pair<unsigned long, unsigned long>> _code;
  std::vector<Line> _lines;
  // The names the lines point at, one for each source file.
  std::deque<std::string> _file_names;
  // In address order.
  std::vector<Variable> _variables;
  // Where each line ends (the next line or the end of its function).
  std::vector<unsigned long> _line_ends;
  // The furthest function end among the functions up to each index.
  std::vector<unsigned long> _reach;
};
