// What the program's debug information says: functions and source lines of
// every loaded module, at their load addresses. The tables are built once
// per set of loaded modules and kept until a module is loaded or freed; a
// compiled unit's lines and the variables of the debug information are read
// when a lookup first needs them.
#pragma once

#include <functional>
#include <list>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "idmodid.hpp"

class DSL_Loaded_Module;
class DSL_Process;
class RDR_Object_Module_Reader;

struct Function {
  // As the source names it ("Shape::add", "main"), and with its parameters
  // where the link name carries them ("Shape::add(int)"; else the name).
  std::string name, signature;
  unsigned long address, length;
  // The name the code is linked by ("add__5ShapeFi").
  std::string link;
  // The signature without blanks, as locations are matched against it.
  std::string packed_signature;
  // A member function's class ("Calc::Part"; empty outside a class) and its
  // qualifiers, which the object this points at has in it.
  std::string owner;
  bool is_const = false, is_volatile = false;
  // Whether its code starts without setting up a frame (-1: not read yet).
  mutable signed char frameless = -1;
};

// A function by its link name: the source's names come from the demangler.
Function function_of(const std::string& link, unsigned long address, unsigned long length);
// Whether a location as the user types it names the function: its link name
// (with or without the leading '_'), its name or signature, or their last
// components from a "::" on ("add", "Inner::method", "add(int)").
bool names_function(const Function& f, const std::string& where);
// The colon that ends FILE in FILE:FUNCTION: the last one that is not of a
// "::" (shape.cpp:Shape::add); npos when there is none.
size_t file_colon(const std::string& where);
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

  // Runs reader code on the thread that may use the readers; false when it
  // failed or did not finish.
  using Reader_Thread = std::function<bool(const std::function<void()>&)>;

  // Brings the tables up to date with the process's modules: rebuilt only
  // when the set of loaded modules changed. module_changes is a count that
  // moves whenever a module is loaded or freed: while it and the modules
  // stay, nothing is asked of the modules. Call on the dispatcher thread;
  // the tables read later go through on_readers (here when it is empty).
  void update(DSL_Process& process, Reader_Thread on_readers = nullptr, unsigned long module_changes = 0);
  void clear();
  // Forgets the process: the tables are empty until the next update, which
  // takes back the ones of this process instead of building them when its
  // modules are the same files, as the readers see them, at the same places.
  void set_aside();

  // The function whose code holds a: a function of the debug information,
  // else the nearest public symbol below a when no function lies between.
  const Function* function_at(unsigned long a) const;
  const Function* function_named(const std::string& name) const;
  // Every function the name stands for (overloads), one for each address.
  std::vector<const Function*> functions_named(const std::string& name) const;
  // A function's type as the debug information declares it, "long (long)";
  // "" when it has none a declaration could name.
  std::string function_type(const Function& f) const;
  // The types of those functions, by their addresses, in one pass over the
  // units that hold them; none for a function without one.
  std::map<unsigned long, std::string> function_types(const std::vector<const Function*>& fs) const;
  // Whether the code at a and at b belongs to one compiled unit.
  bool same_unit(unsigned long a, unsigned long b) const;
  // The first line inside the function past its prolog, else its start.
  unsigned long past_prolog(const Function& f) const;
  // The line the function's code starts in, else the first past its
  // prolog; null when it has none.
  const Line* first_line(const Function& f) const;
  // The line whose code holds a (its end in *end), or null.
  const Line* line_at(unsigned long a, unsigned long* end = nullptr) const;
  // The first line numbered `line` of the file (any file when empty).
  const Line* line_named(const std::string& file, unsigned line) const;
  // The line of the file (any file when empty) numbered `line`, or the next
  // one that has code.
  const Line* line_at_or_after(const std::string& file, unsigned line) const;
  // The line line_at_or_after finds, in each unit that has code of it (a
  // header's line in each unit that includes it), in no particular order.
  std::vector<const Line*> lines_at_or_after_each(const std::string& file, unsigned line) const;

  const std::vector<Function>& functions() const { return _functions; }
  // How many times the tables were built or taken back for a new set of
  // loaded modules: what is known of the modules' debug information, and
  // the readers' objects, hold while this stays.
  unsigned long builds() const { return _builds; }
  const std::vector<Variable>& variables() const;
  // The variable whose link symbol is nearest at or below a, or null.
  const Variable* variable_at(unsigned long a) const;

 private:
  // A compiled unit with debug information: its lines in address order
  // (equal addresses in the reader's order) once read, and the names of
  // its source files once asked for.
  struct Unit {
    DSL_Loaded_Module* module = nullptr;
    RDR_Object_Module_Reader* reader = nullptr;
    bool read = false;
    std::vector<Line> lines;
    // Its lines outside its code (in address order): a lookup by address
    // asks the units whose code holds the address, so only the lookups by
    // file find these.
    std::vector<Line> stray;
    bool files_known = false;
    std::vector<std::string> files;
    // Its code, [begin, end), in address order without overlaps.
    std::vector<std::pair<unsigned long, unsigned long>> code;
  };
  // Code of a unit, [begin, end).
  struct Range {
    unsigned long begin, end;
    size_t unit;
  };
  // A line and its unit: the tables' order is by address, then unit, then
  // place in the unit.
  struct Found {
    const Line* line = nullptr;
    size_t unit = 0;
  };

  // What tells a loaded module's tables from another's: the module's
  // identity and the names of its compiled units.
  struct Module_Key {
    Module_Identity module;
    // Each unit's name, and whether it has debug information.
    std::vector<std::pair<std::string, bool>> units;
    bool operator==(const Module_Key&) const = default;
  };
  static std::vector<Module_Key> keys_of(DSL_Process& process);
  // The tables of the process's modules, into cleared tables.
  void build(DSL_Process& process);
  // Points the units at the readers of the process's modules, which have
  // the keys the tables were built for; false when the units do not match.
  bool rebind(DSL_Process& process);
  // Exchanges the tables (not the process, modules or keys) with other's.
  void swap_tables(Program_Info& other);
  void add_module(DSL_Loaded_Module& m);
  // Whether fn ran to its end. A table read through it is built apart and
  // taken only then: one that failed stays unread and is read again when
  // next asked.
  bool run_readers(const std::function<void()>& fn) const;
  const Unit& unit_lines(size_t u) const;
  const Unit& unit_files(size_t u) const;
  // Calls fn(unit) for each unit that may have lines in [lo, hi], read.
  void each_unit_near(unsigned long lo, unsigned long hi, const std::function<void(size_t)>& fn) const;
  // Calls fn(unit) for each unit that may have lines of the file, read.
  void each_unit_of(const std::string& file, const std::function<void(size_t)>& fn) const;
  // The last line at or below a, in the tables' order.
  Found last_line_at(unsigned long a) const;
  // The lowest address of a line above a; false when there is none.
  bool next_line_above(unsigned long a, unsigned long& next) const;
  // The earliest end of the functions whose code holds a; false when none does.
  bool function_bound(unsigned long a, unsigned long& end) const;
  // Whether the module is still loaded; on the readers' thread.
  bool loaded(const DSL_Loaded_Module* m) const;

  std::vector<const DSL_Loaded_Module*> _modules;
  unsigned long _module_changes = 0;
  std::vector<Module_Key> _keys;
  // The tables set aside as the last process ended, with their keys.
  std::unique_ptr<Program_Info> _kept;
  std::vector<Module_Key> _kept_keys;
  DSL_Process* _process = nullptr;
  Reader_Thread _on_readers;
  std::vector<Function> _functions;
  // The code sections, [begin, end).
  std::vector<std::pair<unsigned long, unsigned long>> _code;
  mutable std::vector<Unit> _units;
  // The units' code by its start, with the furthest end up to each index.
  std::vector<Range> _ranges;
  std::vector<unsigned long> _range_reach;
  // Units whose code is not known: every lookup asks them.
  std::vector<size_t> _rangeless;
  // The units that name each source file, once a lookup by file asks.
  mutable std::unordered_map<std::string, std::vector<size_t>> _units_of_file;
  mutable bool _files_mapped = false;
  // Units with lines of files they do not name: every lookup by file asks
  // every unit then.
  mutable bool _files_anywhere = false;
  // The names the lines point at, one for each source file of a unit.
  mutable std::list<std::string> _file_names;
  // In address order once complete; until then the link symbols' variables,
  // with the unit of each (or none) in _variable_units.
  mutable std::vector<Variable> _variables;
  mutable std::vector<size_t> _variable_units;
  mutable bool _variables_complete = false;
  // The furthest function end among the functions up to each index.
  std::vector<unsigned long> _reach;
  // The functions by each name a lookup by name may match (link name, it
  // without its '_', and each ending after "::" of its name and signature):
  // a hash table of chains, built at a lookup by name after a few that scan
  // the table (_name_scans).
  struct Name_Entry {
    size_t hash;
    unsigned function, next;
  };
  mutable std::vector<unsigned> _name_heads;
  mutable std::vector<Name_Entry> _name_entries;
  mutable bool _names_indexed = false;
  mutable unsigned _name_scans = 0;
  unsigned long _builds = 0;
};
