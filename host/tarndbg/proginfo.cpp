#include "proginfo.hpp"

#include "addrsort.hpp"

#include <algorithm>
#include <cctype>
#include <functional>
#include <iterator>
#include <memory>
#include <queue>
#include <unordered_map>

#include "dslaspc.hpp"
#include "dslbase.hpp"
#include "dslproc.hpp"
#include "rdrexe.hpp"
#include "rdromr.hpp"
#include "rdrtypes.hpp"
#include "rt/demangle.hpp"

namespace {

std::string text(const IString& s) { return s.c_str(); }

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
  std::string out;
  for (char c : t)
    if (!std::isspace(static_cast<unsigned char>(c))) out += c;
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
  Function f{link, link, address, length, link, packed(link)};
  char* rest = nullptr;
  std::unique_ptr<DemangledName> scoped(Demangle(link.c_str(), rest, DemangleScope));
  if (!scoped || *rest || scoped->kind() == DemangledName::MemberVariable) return f;
  std::unique_ptr<DemangledName> full(Demangle(link.c_str(), rest, DemangleAll));
  f.name = scoped->text();
  f.signature = full ? full->text() : f.name;
  f.packed_signature = packed(f.signature);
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

}  // namespace

bool names_function(const Function& f, const std::string& where) {
  return !where.empty() && names_function_packed(f, where, packed(where));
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
  _functions.clear();
  _code.clear();
  _lines.clear();
  _file_names.clear();
  _variables.clear();
  _line_ends.clear();
  _reach.clear();
}

void Program_Info::update(DSL_Process& process) {
  std::vector<const DSL_Loaded_Module*> now;
  for (DSL_Loaded_Module* m : process.address_space().loaded_modules()) now.push_back(m);
  if (now == _modules && !now.empty()) return;
  clear();
  _modules = now;
  for (DSL_Loaded_Module* m : process.address_space().loaded_modules()) add_module(*m);
  // The readers give most tables in address order already: sorting is paid
  // only where they do not.
  sort_by_address(_functions);
  sort_by_address(_lines);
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
  // A line ends at the next line or at the earliest end of the functions
  // that hold it: one sweep over both sorted tables, the ends of the
  // functions begun so far in a min-heap.
  _line_ends.resize(_lines.size());
  std::priority_queue<unsigned long, std::vector<unsigned long>, std::greater<unsigned long>> ends;
  size_t fi = 0;
  for (size_t i = 0; i < _lines.size(); ++i) {
    unsigned long a = _lines[i].address;
    for (; fi < _functions.size() && _functions[fi].address <= a; ++fi)
      if (_functions[fi].length) ends.push(_functions[fi].address + _functions[fi].length);
    while (!ends.empty() && ends.top() <= a) ends.pop();
    unsigned long next = i + 1 < _lines.size() ? _lines[i + 1].address : a + 1;
    if (!ends.empty() && ends.top() < next) next = ends.top();
    _line_ends[i] = next;
  }
  // The furthest end of any function up to each one, so that a lookup knows
  // when no earlier function can reach an address.
  _reach.resize(_functions.size());
  unsigned long reach = 0;
  for (size_t i = 0; i < _functions.size(); ++i) {
    const Function& f = _functions[i];
    if (f.length) reach = std::max(reach, f.address + f.length);
    _reach[i] = reach;
  }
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
  Section_Bases bases(m);
  for (const _RDR_Link_Symbol* s : exe->export_symbols()) {
    unsigned long base = bases.address(s->section, found);
    if (found) _functions.push_back(function_of(text(s->name), base + s->offset, s->length));
  }
  for (RDR_Compiled_Unit* unit : exe->compiled_units()) {
    for (const _RDR_Link_Symbol* s : unit->function_entries()) {
      unsigned long base = bases.address(s->section, found);
      if (found) _functions.push_back(function_of(text(s->name), base + s->offset, s->length));
    }
    RDR_Object_Module_Reader* r = unit->object_module_reader();
    std::string file;
    if (r)
      if (const _RDR_File_Inclusion* root = r->root_file_inclusion())
        if (root->source_file) file = text(root->source_file->base_name);
    for (const _RDR_Link_Symbol* s : unit->link_symbols()) {
      unsigned long base = bases.address(s->section, found);
      if (!found || !s->section) continue;
      if (s->section->kind == 1) _functions.push_back(function_of(text(s->name), base + s->offset, 0));
      else _variables.push_back({text(s->name), base + s->offset, file, false, section_end(m, s->section)});
    }
    // The unit's own variables (outside its functions), by their source names.
    if (r)
      for (const RDR_Symbol* s = r->first_symbol_entry(); s; s = s->next_sibling()) {
        const _SYMBOL_ENTRY* e = s->symbol_entry();
        if (!e || (e->kind != ST_STATIC && e->kind != ST_PUBLIC)) continue;
        auto* v = reinterpret_cast<const Symbol_Static*>(e);
        const char* name = v->name && *v->name ? v->name : v->base_name;
        if (!name || !v->section) continue;
        for (DSL_Loaded_Section* ls : m.loaded_sections())
          if (text(ls->name()) == v->section) {
            unsigned long begin = static_cast<unsigned>(ls->begin().address());
            _variables.push_back({name, begin + v->offset, file, true, begin + static_cast<unsigned>(ls->size())});
            break;
          }
      }
    if (!r) continue;
    // Each source file's name is kept once, for all its lines.
    std::unordered_map<const _RDR_Source_File*, const std::string*> names;
    const _RDR_Source_File* named = nullptr;
    const std::string* name = nullptr;
    for (const _RDR_Source_Line* l : r->source_lines()) {
      unsigned long base = bases.address(l->section, found);
      if (!found || !l->inclusion || !l->inclusion->source_file) continue;
      if (l->inclusion->source_file != named) {
        named = l->inclusion->source_file;
        const std::string*& kept = names[named];
        if (!kept) kept = &_file_names.emplace_back(text(named->base_name));
        name = kept;
      }
      _lines.push_back({base + l->offset, name, l->line});
    }
  }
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

const Function* Program_Info::function_named(const std::string& name) const {
  std::vector<const Function*> all = functions_named(name);
  return all.empty() ? nullptr : all.front();
}

std::vector<const Function*> Program_Info::functions_named(const std::string& name) const {
  // A function of the debug information stands for its public symbol at the
  // same address; of two publics the one the debug information also has wins.
  std::vector<const Function*> out;
  if (name.empty()) return out;
  const std::string w = packed(name);
  for (const Function& f : _functions) {
    if (!names_function_packed(f, name, w)) continue;
    auto same = std::find_if(out.begin(), out.end(), [&](const Function* g) { return g->address == f.address; });
    if (same == out.end()) out.push_back(&f);
    else if (!(*same)->length && f.length) *same = &f;
  }
  return out;
}

unsigned long Program_Info::past_prolog(const Function& f) const {
  auto it = std::upper_bound(_lines.begin(), _lines.end(), f.address,
                             [](unsigned long v, const Line& l) { return v < l.address; });
  for (; it != _lines.end() && (!f.length || it->address < f.address + f.length); ++it)
    if (function_at(it->address) == &f) return it->address;
  return f.address;
}

const Line* Program_Info::line_at(unsigned long a, unsigned long* end) const {
  // The last line starting at or below a.
  auto it = std::upper_bound(_lines.begin(), _lines.end(), a,
                             [](unsigned long v, const Line& l) { return v < l.address; });
  while (it != _lines.begin()) {
    --it;
    size_t i = static_cast<size_t>(it - _lines.begin());
    if (a < _line_ends[i]) {
      if (end) *end = _line_ends[i];
      return &*it;
    }
    if (_line_ends[i] <= a) break;
  }
  return nullptr;
}

const Line* Program_Info::line_named(const std::string& file, unsigned line) const {
  for (const Line& l : _lines)
    if (l.line == line && (l.file() == file || file.empty())) return &l;
  return nullptr;
}

const Line* Program_Info::line_at_or_after(const std::string& file, unsigned line) const {
  const Line* best = nullptr;
  for (const Line& l : _lines)
    if (l.line >= line && (l.file() == file || file.empty()) && (!best || l.line < best->line)) best = &l;
  return best;
}

const Variable* Program_Info::variable_at(unsigned long a) const {
  auto up = std::upper_bound(_variables.begin(), _variables.end(), a,
                             [](unsigned long v, const Variable& x) { return v < x.address; });
  return up == _variables.begin() ? nullptr : &*std::prev(up);
}
