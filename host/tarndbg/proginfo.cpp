#include "proginfo.hpp"

#include "addrsort.hpp"

#include <algorithm>
#include <bit>
#include <cctype>
#include <cstdint>
#include <cstring>
#include <functional>
#include <iterator>
#include <memory>
#include <string_view>
#include <unordered_map>

#include "dslaspc.hpp"
#include "dslbase.hpp"
#include "dslproc.hpp"
#include "rdrexe.hpp"
#include "rdromr.hpp"
#include "rdrtypes.hpp"
#include "rt/demangle.hpp"

namespace {

constexpr size_t kNoUnit = static_cast<size_t>(-1);

std::string text(const IString& s) { return s.c_str(); }

// The bytes an object of the type takes, through typedefs and enumerations;
// 0 when the records do not tell.
unsigned long object_size(_TYPE_INDEX t) {
  for (int depth = 0; depth < 64; ++depth) {
    if (!t.table) {
      if (t.index & TB_POINTER_MODE_MASK) return 4;
      // Built-in codes 0x80 to 0x8A: char, short, long, -, their unsigned
      // forms, -, float, double, long double.
      static const unsigned char kBuiltin[] = {1, 2, 4, 0, 1, 2, 4, 0, 4, 8, 10};
      return t.index >= 0x80 && t.index <= 0x8A ? kBuiltin[t.index - 0x80] : 0;
    }
    RDR_Debug_Type* d = t.table->get_type(t.index);
    const _TYPE_ENTRY* e = d ? d->type_entry() : nullptr;
    if (!e) return 0;
    switch (e->kind) {
      case TT_ARRAY: return reinterpret_cast<const Type_Array*>(e)->size;
      case TT_STRUCTURE: return reinterpret_cast<const Type_Structure*>(e)->size;
      case TT_CLASS: return reinterpret_cast<const Type_Class*>(e)->size;
      case TT_POINTER: return 4;
      case TT_ENUM: t = reinterpret_cast<const Type_Enumeration*>(e)->element_type; break;
      case TT_TYPEDEF: t = reinterpret_cast<const Type_Typedef*>(e)->type; break;
      default: return 0;
    }
  }
  return 0;
}

unsigned long section_address(DSL_Loaded_Module& m, const _RDR_Section* s, bool& found) {
  found = false;
  if (!s) return 0;
  for (DSL_Loaded_Section* ls : m.loaded_sections())
    if (ls->name() == s->name) {
      found = true;
      return static_cast<unsigned>(ls->begin().address());
    }
  return 0;
}

// Where the loaded section of s ends, 0 when it is not loaded.
unsigned long section_end(DSL_Loaded_Module& m, const _RDR_Section* s) {
  if (s)
    for (DSL_Loaded_Section* ls : m.loaded_sections())
      if (ls->name() == s->name) return static_cast<unsigned>(ls->begin().address()) + static_cast<unsigned>(ls->size());
  return 0;
}

// The text without blanks: "f(int, char *)" and "f(int,char*)" are one signature.
std::string packed(const std::string& t) {
  auto blank = [](char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; };
  auto first = std::find_if(t.begin(), t.end(), blank);
  if (first == t.end()) return t;
  std::string out(t.begin(), first);
  std::copy_if(first, t.end(), std::back_inserter(out), [&](char c) { return !blank(c); });
  return out;
}

// The signature as the source writes a list: a blank after each comma between
// parameters or template arguments ("f(int,char*)" reads "f(int, char*)"),
// a blank before a function pointer's declarator ("int (*)(int)");
// the comma of "operator," is a name.
std::string spaced(const std::string& t) {
  std::string out;
  out.reserve(t.size() + 8);
  for (size_t i = 0; i < t.size(); ++i) {
    out += t[i];
    bool named = i >= 8 && t.compare(i - 8, 8, "operator") == 0;
    if (t[i] == ',' && !named && i + 1 < t.size() && t[i + 1] != ' ') out += ' ';
    // A pointer to a function is declared apart from its result: "int (*)(int)".
    bool word = std::isalnum(static_cast<unsigned char>(t[i])) || t[i] == '_';
    if (word && t.compare(i + 1, 2, "(*") == 0) out += ' ';
  }
  return out;
}

// Whether name is where, or ends with "::" where.
bool ends_as(const std::string& name, const std::string& where) {
  if (where.empty() || name.size() < where.size()) return false;
  if (name.compare(name.size() - where.size(), where.size(), where) != 0) return false;
  size_t at = name.size() - where.size();
  return at == 0 || (at >= 2 && name.compare(at - 2, 2, "::") == 0);
}

// The load address of a reader's section, remembered from the last question:
// a unit's functions and lines ask about one section over and over.
class Section_Bases {
 public:
  explicit Section_Bases(DSL_Loaded_Module& m) : _m(m) {}
  unsigned long address(const _RDR_Section* s, bool& found) {
    if (!s || s != _last) {
      _base = section_address(_m, s, _found);
      _last = s;
    }
    found = _found;
    return _base;
  }

 private:
  DSL_Loaded_Module& _m;
  const _RDR_Section* _last = nullptr;
  unsigned long _base = 0;
  bool _found = false;
};

}  // namespace

Function function_of(const std::string& link, unsigned long address, unsigned long length) {
  Function f{link, link, address, length, link, packed(link), "", false, false};
  char* rest = nullptr;
  std::unique_ptr<DemangledName> scoped(Demangle(link.c_str(), rest, DemangleScope));
  if (!scoped || *rest || scoped->kind() == DemangledName::MemberVariable) return f;
  std::unique_ptr<DemangledName> full(Demangle(link.c_str(), rest, DemangleAll));
  f.name = scoped->text();
  f.signature = full ? spaced(full->text()) : f.name;
  f.packed_signature = packed(f.signature);
  if (scoped->kind() == DemangledName::MemberFunction) {
    f.owner = scoped->qualifier();
    f.is_const = full && full->is_const();
    f.is_volatile = full && full->is_volatile();
  }
  return f;
}

namespace {

// names_function with the location already without blanks.
bool names_function_packed(const Function& f, const std::string& where, const std::string& w) {
  const bool underscored =
      f.link.size() == where.size() + 1 && f.link[0] == '_' && f.link.compare(1, where.size(), where) == 0;
  if (f.link == where || underscored) return true;
  return ends_as(f.name, w) || ends_as(f.packed_signature, w);
}

// Whether s may end with t, by t's last two characters (t holds at least
// two).
[[gnu::always_inline]] inline bool may_end_with(const std::string& s, const char* t, size_t m) {
  size_t n = s.size();
  return n >= m && s.data()[n - 1] == t[m - 1] && s.data()[n - 2] == t[m - 2];
}

// Whether names_function_packed may hold, by the last two characters alone:
// the link name is the name or '_' and the name, or the name or signature
// ends as the name does. A name of one character may be any.
[[gnu::always_inline]] inline bool might_name(const Function& f, const std::string& where, const std::string& w) {
  if (where.size() < 2 || w.size() < 2) return true;
  return may_end_with(f.link, where.data(), where.size()) || may_end_with(f.name, w.data(), w.size()) ||
         may_end_with(f.packed_signature, w.data(), w.size());
}

// A name's hash for the table of names, four characters at a step: cheap on
// the short names of a program's functions. The low bits pick the bucket, so
// each step folds the high bits of the product down.
size_t name_hash(std::string_view v) {
  std::uint32_t h = 2166136261u ^ static_cast<std::uint32_t>(v.size());
  auto mix = [&h](std::uint32_t w) {
    h = (h ^ w) * 0x9E3779B1u;
    h ^= h >> 15;
  };
  size_t i = 0;
  for (; i + 4 <= v.size(); i += 4) {
    std::uint32_t w;
    std::memcpy(&w, v.data() + i, 4);
    mix(w);
  }
  std::uint32_t tail = 0;
  for (unsigned shift = 0; i < v.size(); ++i, shift += 8)
    tail |= static_cast<std::uint32_t>(static_cast<unsigned char>(v[i])) << shift;
  mix(tail);
  return h;
}

}  // namespace

bool names_function(const Function& f, const std::string& where) {
  return !where.empty() && names_function_packed(f, where, packed(where));
}

size_t file_colon(const std::string& where) {
  for (size_t i = where.size(); i-- > 0;) {
    if (where[i] != ':') continue;
    if (i > 0 && where[i - 1] == ':') {
      --i;
      continue;
    }
    return i > 0 && i + 1 < where.size() && where[i + 1] != ':' ? i : std::string::npos;
  }
  return std::string::npos;
}

bool is_file_line(const std::string& where, std::string* file, unsigned long* line) {
  size_t colon = where.rfind(':');
  if (colon == std::string::npos || colon == 0 || colon + 1 >= where.size() || where[colon - 1] == ':') return false;
  unsigned long n = 0;
  for (size_t i = colon + 1; i < where.size(); ++i) {
    if (!std::isdigit(static_cast<unsigned char>(where[i])) || n > 100000000) return false;
    n = n * 10 + static_cast<unsigned long>(where[i] - '0');
  }
  if (file) *file = where.substr(0, colon);
  if (line) *line = n;
  return true;
}

void Program_Info::clear() {
  _modules.clear();
  _module_changes = 0;
  _keys.clear();
  _process = nullptr;
  _functions.clear();
  _code.clear();
  _units.clear();
  _ranges.clear();
  _range_reach.clear();
  _rangeless.clear();
  _units_of_file.clear();
  _files_mapped = _files_anywhere = false;
  _file_names.clear();
  _variables.clear();
  _variable_units.clear();
  _variables_complete = false;
  _reach.clear();
  _name_heads.clear();
  _name_entries.clear();
  _names_indexed = false;
  _name_scans = 0;
}

void Program_Info::update(DSL_Process& process, Reader_Thread on_readers, unsigned long module_changes) {
  std::vector<const DSL_Loaded_Module*> now;
  for (DSL_Loaded_Module* m : process.address_space().loaded_modules()) now.push_back(m);
  _on_readers = std::move(on_readers);
  if (now == _modules && !now.empty() && &process == _process && module_changes == _module_changes) return;
  // Tables that could not be built whole are not kept: the next update
  // builds them again.
  try {
    std::vector<Module_Key> keys = keys_of(process);
    // The same modules over other readers (a module freed and loaded again),
    // or those of the tables set aside as the last process ended: the tables
    // stand, over the readers of these modules.
    bool same = !_modules.empty() && keys == _keys;
    if (!same && _kept && keys == _kept_keys) {
      clear();
      swap_tables(*_kept);
      same = true;
    }
    _kept.reset();
    _kept_keys.clear();
    if (!same || !rebind(process)) {
      clear();
      build(process);
    } else {
      ++_builds;
    }
    _keys = std::move(keys);
    _modules = std::move(now);
    _module_changes = module_changes;
  } catch (...) {
    clear();
    throw;
  }
}

void Program_Info::build(DSL_Process& process) {
  ++_builds;
  _process = &process;
  for (DSL_Loaded_Module* m : process.address_space().loaded_modules()) add_module(*m);
  // The readers give most tables in address order already: sorting is paid
  // only where they do not.
  sort_by_address(_functions);
  // The furthest end of any function up to each one, so that a lookup knows
  // when no earlier function can reach an address.
  _reach.resize(_functions.size());
  unsigned long reach = 0;
  for (size_t i = 0; i < _functions.size(); ++i) {
    const Function& f = _functions[i];
    if (f.length) reach = std::max(reach, f.address + f.length);
    _reach[i] = reach;
  }
  std::stable_sort(_ranges.begin(), _ranges.end(), [](const Range& a, const Range& b) { return a.begin < b.begin; });
  _range_reach.resize(_ranges.size());
  reach = 0;
  for (size_t i = 0; i < _ranges.size(); ++i) _range_reach[i] = reach = std::max(reach, _ranges[i].end);
}

void Program_Info::add_module(DSL_Loaded_Module& m) {
  RDR_Module* rdr = m.rdr_module();
  RDR_Executable_Module_Reader* exe = rdr ? rdr->executable_module_reader() : nullptr;
  if (!exe) return;
  bool found = false;
  for (DSL_Loaded_Section* ls : m.loaded_sections())
    if (ls->is_code()) {
      unsigned long begin = static_cast<unsigned>(ls->begin().address());
      _code.emplace_back(begin, begin + static_cast<unsigned>(ls->size()));
    }
  // The table grows once for the module.
  size_t symbols = static_cast<size_t>(exe->export_symbols().num_items());
  for (RDR_Compiled_Unit* unit : exe->compiled_units())
    symbols += static_cast<size_t>(unit->function_entries().num_items() + unit->link_symbols().num_items());
  _functions.reserve(_functions.size() + symbols);
  Section_Bases bases(m);
  for (const _RDR_Link_Symbol* s : exe->export_symbols()) {
    unsigned long base = bases.address(s->section, found);
    if (found) _functions.push_back(function_of(text(s->name), base + s->offset, s->length));
  }
  for (RDR_Compiled_Unit* unit : exe->compiled_units()) {
    // The unit's functions, then its public symbols of code, go into the
    // table in address order (equal addresses in that order): their
    // symbols are sorted, not the functions made of them.
    struct Code_Symbol {
      unsigned long address, length;
      const _RDR_Link_Symbol* symbol;
    };
    std::vector<Code_Symbol> code_symbols;
    for (const _RDR_Link_Symbol* s : unit->function_entries()) {
      unsigned long base = bases.address(s->section, found);
      if (found) code_symbols.push_back({base + s->offset, s->length, s});
    }
    RDR_Object_Module_Reader* r = unit->object_module_reader();
    const size_t u = r ? _units.size() : kNoUnit;
    if (r) {
      _units.emplace_back();
      _units.back().module = &m;
      _units.back().reader = r;
      // Where its code is: the lookups by address read only the units there.
      std::vector<std::pair<unsigned long, unsigned long>>& code = _units.back().code;
      for (const _RDR_Subsection* s : unit->subsections()) {
        unsigned long base = bases.address(s->section, found);
        if (found && s->size) code.emplace_back(base + s->offset, base + s->offset + s->size);
      }
      std::sort(code.begin(), code.end());
      size_t kept = 0;
      for (const auto& c : code)
        if (kept && c.first <= code[kept - 1].second) code[kept - 1].second = std::max(code[kept - 1].second, c.second);
        else code[kept++] = c;
      code.resize(kept);
      for (const auto& c : code) _ranges.push_back({c.first, c.second, u});
      if (code.empty()) _rangeless.push_back(u);
    }
    // The variables of its link symbols; their source file and the unit's
    // own variables come when a lookup of variables first needs them.
    for (const _RDR_Link_Symbol* s : unit->link_symbols()) {
      unsigned long base = bases.address(s->section, found);
      if (!found || !s->section) continue;
      if (s->section->kind == 1) {
        code_symbols.push_back({base + s->offset, 0, s});
      } else {
        _variables.push_back({text(s->name), base + s->offset, "", false, section_end(m, s->section)});
        _variable_units.push_back(u);
      }
    }
    // Sorted while they are few: the units mostly follow each other in
    // address order, so the whole table then needs little.
    std::stable_sort(code_symbols.begin(), code_symbols.end(),
                     [](const Code_Symbol& a, const Code_Symbol& b) { return a.address < b.address; });
    for (const Code_Symbol& c : code_symbols) _functions.push_back(function_of(text(c.symbol->name), c.address, c.length));
  }
}

bool Program_Info::run_readers(const std::function<void()>& fn) const {
  if (_on_readers) return _on_readers(fn);
  fn();
  return true;
}

bool Program_Info::loaded(const DSL_Loaded_Module* m) const {
  if (_process)
    for (DSL_Loaded_Module* now : _process->address_space().loaded_modules())
      if (now == m) return true;
  return false;
}

const Program_Info::Unit& Program_Info::unit_files(size_t u) const {
  Unit& unit = _units[u];
  if (unit.files_known) return unit;
  // Kept apart from the unit: reader code that does not finish in time may
  // still run after the answer.
  auto files = std::make_shared<std::vector<std::string>>();
  const DSL_Loaded_Module* module = unit.module;
  RDR_Object_Module_Reader* reader = unit.reader;
  if (!run_readers([this, files, module, reader] {
        if (!loaded(module)) return;
        for (const _RDR_Source_File* f : reader->source_files())
          if (f) files->push_back(text(f->base_name));
      }))
    return unit;
  unit.files = std::move(*files);
  unit.files_known = true;
  return unit;
}

const Program_Info::Unit& Program_Info::unit_lines(size_t u) const {
  Unit& unit = _units[u];
  if (unit.read) return unit;
  // The lines and their files' names are read apart from the unit (reader
  // code that does not finish in time may still run after the answer) and
  // become the unit's only once all are read.
  struct Read {
    std::vector<Line> lines;
    std::list<std::string> names;
  };
  auto read = std::make_shared<Read>();
  DSL_Loaded_Module* module = unit.module;
  RDR_Object_Module_Reader* reader = unit.reader;
  if (!run_readers([this, read, module, reader] {
        if (!loaded(module)) return;
        Section_Bases bases(*module);
        bool found = false;
        // Each source file's name is kept once, for all its lines.
        std::unordered_map<const _RDR_Source_File*, const std::string*> names;
        const _RDR_Source_File* named = nullptr;
        const std::string* name = nullptr;
        const List<const _RDR_Source_Line*>& all = reader->source_lines();
        read->lines.reserve(static_cast<size_t>(all.num_items()));
        for (const _RDR_Source_Line* l : all) {
          unsigned long base = bases.address(l->section, found);
          if (!found || !l->inclusion || !l->inclusion->source_file) continue;
          if (l->inclusion->source_file != named) {
            named = l->inclusion->source_file;
            const std::string*& kept = names[named];
            if (!kept) kept = &read->names.emplace_back(text(named->base_name));
            name = kept;
          }
          read->lines.push_back({base + l->offset, name, l->line});
        }
      }))
    return unit;
  unit.read = true;
  _file_names.splice(_file_names.end(), read->names);
  unit.lines = std::move(read->lines);
  sort_by_address(unit.lines);
  // The lines outside the unit's code go apart, in their order.
  auto inside = [&unit](const Line& l) {
    auto c = std::upper_bound(unit.code.begin(), unit.code.end(), l.address,
                              [](unsigned long v, const std::pair<unsigned long, unsigned long>& r) { return v < r.first; });
    return c != unit.code.begin() && std::prev(c)->second > l.address;
  };
  if (!unit.code.empty() && !std::all_of(unit.lines.begin(), unit.lines.end(), inside)) {
    auto out = std::stable_partition(unit.lines.begin(), unit.lines.end(), inside);
    unit.stray.assign(out, unit.lines.end());
    unit.lines.erase(out, unit.lines.end());
  }
  if (!unit.lines.empty() || !unit.stray.empty()) {
    const Unit& named = unit_files(u);
    const std::string* last = nullptr;
    for (const std::vector<Line>* part : {&unit.lines, &unit.stray})
      for (const Line& l : *part)
        if (l.name != last && std::find(named.files.begin(), named.files.end(), *(last = l.name)) == named.files.end())
          _files_anywhere = true;
  }
  return unit;
}

const std::vector<Variable>& Program_Info::variables() const {
  if (_variables_complete) return _variables;
  // Read into a copy (reader code that does not finish in time may still
  // run after the answer), taken only once complete; a failed read answers
  // no variables and leaves the table to be read again when next asked.
  struct Source {
    DSL_Loaded_Module* module;
    RDR_Object_Module_Reader* reader;
  };
  std::vector<Source> units;
  for (const Unit& unit : _units) units.push_back({unit.module, unit.reader});
  auto all = std::make_shared<std::vector<Variable>>(_variables);
  if (!run_readers([this, all, units, of_unit = _variable_units] {
        std::vector<Variable>& vars = *all;
        // The source file of each unit that has link symbols' variables.
        std::vector<std::string> files(units.size());
        std::vector<bool> known(units.size());
        auto file_of = [&](size_t u) -> const std::string& {
          if (!known[u] && loaded(units[u].module)) {
            if (const _RDR_File_Inclusion* root = units[u].reader->root_file_inclusion())
              if (root->source_file) files[u] = text(root->source_file->base_name);
          }
          known[u] = true;
          return files[u];
        };
        for (size_t i = 0; i < vars.size(); ++i)
          if (of_unit[i] != kNoUnit) vars[i].file = file_of(of_unit[i]);
        // The units' own variables (outside their functions), by their source names.
        for (size_t u = 0; u < units.size(); ++u) {
          DSL_Loaded_Module& m = *units[u].module;
          if (!loaded(&m)) continue;
          // A unit whose reader tells it has none is not built for them.
          const RDR_Object_Module_Reader::File_Level_Names* names = units[u].reader->file_level_names();
          if (names && !names->variables) continue;
          for (const RDR_Symbol* s = units[u].reader->first_symbol_entry(); s; s = s->next_sibling()) {
            const _SYMBOL_ENTRY* e = s->symbol_entry();
            if (!e || (e->kind != ST_STATIC && e->kind != ST_PUBLIC)) continue;
            auto* v = reinterpret_cast<const Symbol_Static*>(e);
            const char* name = v->name && *v->name ? v->name : v->base_name;
            if (!name || !v->section) continue;
            for (DSL_Loaded_Section* ls : m.loaded_sections())
              if (text(ls->name()) == v->section) {
                unsigned long begin = static_cast<unsigned>(ls->begin().address());
                unsigned long at = begin + v->offset, end = begin + static_cast<unsigned>(ls->size());
                // An object of a known size ends there: what follows it is none of it.
                unsigned long size = object_size(v->type);
                if (size && at + size < end) end = at + size;
                vars.push_back({name, at, file_of(u), true, end});
                break;
              }
          }
        }
      })) {
    static const std::vector<Variable> none;
    return none;
  }
  _variables = std::move(*all);
  _variables_complete = true;
  _variable_units.clear();
  // A variable of the debug information stands for the link symbol at its
  // address: the one described comes first, and the other is dropped.
  std::stable_sort(_variables.begin(), _variables.end(), [](const Variable& a, const Variable& b) {
    return a.address != b.address ? a.address < b.address : a.described > b.described;
  });
  _variables.erase(std::unique(_variables.begin(), _variables.end(),
                               [](const Variable& a, const Variable& b) {
                                 return a.address == b.address && a.described && !b.described;
                               }),
                   _variables.end());
  for (size_t i = 0; i + 1 < _variables.size(); ++i)
    if (_variables[i + 1].address < _variables[i].end) _variables[i].end = _variables[i + 1].address;
  return _variables;
}

const Function* Program_Info::function_at(unsigned long a) const {
  // The first function (by address) whose code holds a: walk down from the
  // last one starting at or below a while an earlier one may still reach a.
  auto up = std::upper_bound(_functions.begin(), _functions.end(), a,
                             [](unsigned long v, const Function& f) { return v < f.address; });
  const Function* held = nullptr;
  for (size_t i = static_cast<size_t>(up - _functions.begin()); i-- > 0 && _reach[i] > a;) {
    const Function& f = _functions[i];
    if (f.length && a < f.address + f.length) held = &f;
  }
  if (held) return held;
  // A public symbol names code up to the next symbol, in its own section:
  // the nearest symbol below a, the first of those at its address.
  if (up == _functions.begin()) return nullptr;
  unsigned long at = std::prev(up)->address;
  const Function* best = &*std::lower_bound(_functions.begin(), up, at,
                                            [](const Function& f, unsigned long v) { return f.address < v; });
  for (const auto& r : _code)
    if (r.first <= a && a < r.second)
      return r.first <= best->address && best->address < r.second && !best->length ? best : nullptr;
  return nullptr;
}

const Line* Program_Info::first_line(const Function& f) const {
  const Line* l = line_at(f.address);
  return l ? l : line_at(past_prolog(f));
}

const Function* Program_Info::function_named(const std::string& name) const {
  std::vector<const Function*> all = functions_named(name);
  return all.empty() ? nullptr : all.front();
}

std::vector<const Function*> Program_Info::functions_named(const std::string& name) const {
  // A function of the debug information stands for its public symbol at the
  // same address; of two publics the one the debug information also has wins.
  std::vector<const Function*> out;
  if (name.empty()) return out;
  // A name in quotes is the name: 'Shape::get() const'.
  if (name.size() > 2 && name.front() == '\'' && name.back() == '\'')
    return functions_named(name.substr(1, name.size() - 2));
  // FILE:FUNCTION: those of the name whose source is that file.
  if (size_t colon = file_colon(name); colon != std::string::npos) {
    for (const Function* f : functions_named(name.substr(colon + 1))) {
      const Line* l = first_line(*f);
      if (l && l->file() == name.substr(0, colon)) out.push_back(f);
    }
    return out;
  }
  const std::string w = packed(name);
  // A function of the name, in the tables' order; of several at one address
  // the first, or the first with a length.
  auto take = [&out](const Function& f) {
    auto same = std::find_if(out.begin(), out.end(), [&](const Function* g) { return g->address == f.address; });
    if (same == out.end()) out.push_back(&f);
    else if (!(*same)->length && f.length) *same = &f;
  };
  // The first question scans the table, a small part of the index's cost:
  // a session that asks for one name never builds it.
  constexpr unsigned kScansBeforeIndex = 1;
  if (!_names_indexed && _name_scans < kScansBeforeIndex) {
    ++_name_scans;
    for (const Function& f : _functions)
      if (might_name(f, name, w) && names_function_packed(f, name, w)) take(f);
    return out;
  }
  constexpr unsigned none = ~0u;
  if (!_names_indexed) {
    _name_heads.assign(std::max<size_t>(64, std::bit_ceil(_functions.size() * 2)), none);
    _name_entries.clear();
    // A C function has three keys: its link name, that name without its
    // '_', its signature.
    _name_entries.reserve(_functions.size() * 3);
    for (size_t i = 0; i < _functions.size(); ++i) {
      const Function& f = _functions[i];
      // The keys of one function, each once: in C the link name without its
      // '_' is the name and the signature.
      size_t hashes[8];
      size_t n = 0;
      auto key = [&](std::string_view k) {
        size_t h = name_hash(k);
        if (std::find(hashes, hashes + n, h) != hashes + n) return;
        if (n < std::size(hashes)) hashes[n++] = h;
        unsigned& head = _name_heads[h & (_name_heads.size() - 1)];
        _name_entries.push_back({h, static_cast<unsigned>(i), head});
        head = static_cast<unsigned>(_name_entries.size() - 1);
      };
      // Each "::" found by its first ':', at the speed of a character search.
      auto with_scopes = [&](std::string_view v) {
        key(v);
        const char* end = v.data() + v.size();
        for (const char* p = v.data(); p + 1 < end; ++p) {
          p = static_cast<const char*>(std::memchr(p, ':', static_cast<size_t>(end - p - 1)));
          if (!p) break;
          if (p[1] == ':') key(std::string_view(p + 2, static_cast<size_t>(end - p - 2)));
        }
      };
      std::string_view link(f.link), name(f.name);
      key(link);
      if (!link.empty() && link[0] == '_') key(link.substr(1));
      // In C the name is the link name or that name without its '_', keys
      // already, with no scopes.
      if (std::memchr(name.data(), ':', name.size()) || (name != link && (link.empty() || name != link.substr(1))))
        with_scopes(name);
      if (std::string_view signature(f.packed_signature); signature != name) with_scopes(signature);
    }
    _names_indexed = true;
  }
  // The candidates of the name as typed and without blanks, in the tables'
  // order; each is then asked as a full scan would.
  std::vector<size_t> candidates;
  for (size_t key : {name_hash(name), name_hash(w)})
    for (unsigned e = _name_heads[key & (_name_heads.size() - 1)]; e != none; e = _name_entries[e].next)
      if (_name_entries[e].hash == key) candidates.push_back(_name_entries[e].function);
  std::sort(candidates.begin(), candidates.end());
  candidates.erase(std::unique(candidates.begin(), candidates.end()), candidates.end());
  for (size_t i : candidates) {
    const Function& f = _functions[i];
    if (names_function_packed(f, name, w)) take(f);
  }
  return out;
}

const Variable* Program_Info::variable_at(unsigned long a) const {
  const std::vector<Variable>& all = variables();
  auto up = std::upper_bound(all.begin(), all.end(), a,
                             [](unsigned long v, const Variable& x) { return v < x.address; });
  return up == all.begin() ? nullptr : &*std::prev(up);
}
