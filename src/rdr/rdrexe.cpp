// Executable module reader base and compiled units: searches by name with
// section masks, main symbol, units of modules without debug information,
// function entries and the public symbol chain.
#include "rdrexe.hpp"

#include <algorithm>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "rdrchain.hpp"
#include "rdromr.hpp"

namespace {

bool passes(const _RDR_Link_Symbol* s, unsigned mask) {
  return s && s->section && (mask & s->section->kind) != 0;
}

bool names_equal(const IString& a, const IString& b, unsigned case_sensitive) {
  if (case_sensitive) return a == b;
  return IString::lowerCase(a) == IString::lowerCase(b);
}

void find_in(List<const _RDR_Link_Symbol*>& out, const List<const _RDR_Link_Symbol*>& from,
             const IString& name, unsigned case_sensitive, unsigned mask) {
  for (const _RDR_Link_Symbol* s : from)
    if (passes(s, mask) && names_equal(s->base_name, name, case_sensitive)) out.append(s);
}

const List<const _RDR_Link_Symbol*>& empty_symbols() {
  static const List<const _RDR_Link_Symbol*> none;
  return none;
}

// A node of a unit's public symbol chain.
class Public_Symbol final : public RDR_Symbol {
public:
  explicit Public_Symbol(const _RDR_Link_Symbol& s) : next(nullptr), prev(nullptr) {
    std::memset(&record, 0, sizeof record);
    record.kind = ST_PUBLIC;
    record.base_name = s.base_name.c_str();
    record.section = s.section ? s.section->name.c_str() : nullptr;
    record.offset = s.offset;
    record.demangled_name = s.demangled_name.c_str();
    record.name = s.name.c_str();
  }
  const RDR_Symbol* first_child() const override { return nullptr; }
  const RDR_Symbol* get_next_symbol() const override { return next; }
  const RDR_Symbol* next_sibling() const override { return next; }
  const RDR_Symbol* parent() const override { return nullptr; }
  const RDR_Symbol* prev_sibling() const override { return prev; }
  const _SYMBOL_ENTRY* symbol_entry() const override {
    return reinterpret_cast<const _SYMBOL_ENTRY*>(&record);
  }
  Public_Symbol* next;
  Public_Symbol* prev;
  Symbol_Static record;
};

} // namespace

struct RDR_Executable_Module_Reader::Name_Index {
  std::unordered_map<std::string, std::vector<const _RDR_Link_Symbol*>> exact, folded;
};

// The units' subsections by section name, each group in ascending start with
// the highest end so far, so a search walks back only over spans that may
// still reach an offset.
struct RDR_Executable_Module_Reader::Unit_Index {
  struct Span {
    std::uint32_t start;
    std::uint64_t end, reach;
    int unit; // position in the compiled units
  };
  int units = -1;
  std::unordered_map<std::string, std::vector<Span>> by_section;
  // The group of the last search: searches mostly ask again about the same
  // section, and its name is compared without hashing it.
  const std::pair<const std::string, std::vector<Span>>* last = nullptr;
};

RDR_Executable_Module_Reader::RDR_Executable_Module_Reader(const RDR_Module& module) : _module(module) {}

RDR_Executable_Module_Reader::~RDR_Executable_Module_Reader() {
  delete _name_index;
  delete _unit_index;
  for (RDR_Compiled_Unit* u : _no_debug_units) delete u;
}

const _RDR_Link_Symbol* RDR_Executable_Module_Reader::main_link_symbol(const RDR_Compiled_Unit& unit) const {
  for (const char* want : {"main", "MAIN"})
    for (const _RDR_Link_Symbol* s : unit.link_symbols())
      if (passes(s, RDR_CODE) && s->base_name == want) return s;
  return nullptr;
}

const List<RDR_Compiled_Unit*>& RDR_Executable_Module_Reader::compiled_units() const {
  const List<RDR_Compiled_Unit*>& debug = debug_compiled_units();
  if (!debug.is_empty()) return debug;
  if (_no_debug_units.is_empty()) {
    // Built apart and taken only when whole, so a failed allocation leaves
    // nothing half read and nothing leaked.
    IString prefix = _module.root_name() + ":";
    List<RDR_Compiled_Unit*> units(0);
    try {
      for (const _RDR_Section* s : sections()) {
        if (!s || s->kind != RDR_CODE) continue;
        std::unique_ptr<RDR_No_Debug_Compiled_Unit> unit(new RDR_No_Debug_Compiled_Unit(_module));
        unit->set_name(prefix + s->name);
        std::unique_ptr<_RDR_Subsection> sub(new _RDR_Subsection{IString("1"), 0, s, s->size});
        unit->add_subsection(sub.get());
        sub.release();
        units.append(unit.get());
        unit.release();
      }
    } catch (...) {
      for (RDR_Compiled_Unit* u : units) delete u;
      throw;
    }
    _no_debug_units = units;
  }
  return _no_debug_units;
}

unsigned long RDR_Executable_Module_Reader::section_starting_address(const _RDR_Section&) const { return 0; }

const List<const _RDR_Link_Symbol*>& RDR_Executable_Module_Reader::export_symbols() const {
  return empty_symbols();
}

void RDR_Executable_Module_Reader::find_link_symbols(List<const _RDR_Link_Symbol*>& out, const IString& name,
                                                     unsigned case_sensitive, unsigned mask) const {
  if (!_name_index) {
    // Kept only when whole: one that runs out of memory is made again.
    std::unique_ptr<Name_Index> index(new Name_Index);
    for (const RDR_Compiled_Unit* u : compiled_units())
      for (const _RDR_Link_Symbol* s : u->link_symbols()) {
        if (!s) continue;
        index->exact[s->base_name.c_str()].push_back(s);
        index->folded[IString::lowerCase(s->base_name).c_str()].push_back(s);
      }
    _name_index = index.release();
  }
  const auto& map = case_sensitive ? _name_index->exact : _name_index->folded;
  const auto it = map.find(case_sensitive ? name.c_str() : IString::lowerCase(name).c_str());
  if (it == map.end()) return;
  for (const _RDR_Link_Symbol* s : it->second)
    if (passes(s, mask)) out.append(s);
}

void RDR_Executable_Module_Reader::find_export_symbols(List<const _RDR_Link_Symbol*>& out, const IString& name,
                                                       unsigned case_sensitive, unsigned mask) const {
  find_in(out, export_symbols(), name, case_sensitive, mask);
}

RDR_Compiled_Unit* RDR_Executable_Module_Reader::find_compiled_unit(const IString& section_name,
                                                                    unsigned offset) const {
  // The first unit, in unit order, with a subsection of that section that
  // covers offset.
  const List<RDR_Compiled_Unit*>& units = compiled_units();
  if (!_unit_index) _unit_index = new Unit_Index;
  if (_unit_index->units != units.num_items()) {
    _unit_index->by_section.clear();
    for (int i = 0; i < units.num_items(); ++i)
      for (const _RDR_Subsection* s : units[i]->subsections())
        if (s->section && s->size)
          _unit_index->by_section[s->section->name.c_str()].push_back({s->offset, std::uint64_t{s->offset} + s->size, 0, i});
    for (auto& [name, spans] : _unit_index->by_section) {
      std::stable_sort(spans.begin(), spans.end(), [](const auto& a, const auto& b) { return a.start < b.start; });
      std::uint64_t reach = 0;
      for (auto& sp : spans) sp.reach = reach = std::max(reach, sp.end);
    }
    _unit_index->units = units.num_items();
    _unit_index->last = nullptr;
  }
  const char* name = section_name.c_str();
  const auto* group = _unit_index->last;
  if (!group || group->first != name) {
    auto found = _unit_index->by_section.find(name);
    if (found == _unit_index->by_section.end()) return nullptr;
    group = _unit_index->last = &*found;
  }
  const std::vector<Unit_Index::Span>& spans = group->second;
  auto up = std::upper_bound(spans.begin(), spans.end(), offset, [](unsigned o, const auto& sp) { return o < sp.start; });
  int best = -1;
  for (auto it = up; it != spans.begin() && std::prev(it)->reach > offset;) {
    --it;
    if (offset < it->end && (best < 0 || it->unit < best)) best = it->unit;
  }
  return best < 0 ? nullptr : units[best];
}

RDR_Compiled_Unit::RDR_Compiled_Unit(const RDR_Module& module) : _module(module), _public_symbols(nullptr) {}

RDR_Compiled_Unit::~RDR_Compiled_Unit() {
  rdr::delete_chain(static_cast<Public_Symbol*>(_public_symbols));
}

const List<const _RDR_Link_Symbol*>& RDR_Compiled_Unit::function_entries() const {
  RDR_Executable_Module_Reader* exe = _module.executable_module_reader();
  RDR_Object_Module_Reader* omr = object_module_reader();
  if (exe && omr) {
    const List<const _RDR_Link_Symbol*>& entries = omr->function_entries(exe->sections());
    if (!entries.is_empty()) return entries;
  }
  if (_function_entries.is_empty()) {
    try {
      link_symbols(_function_entries, RDR_CODE);
    } catch (...) {
      _function_entries.clear();  // none kept short: asked again next time
      throw;
    }
  }
  return _function_entries;
}

const RDR_Symbol* RDR_Compiled_Unit::first_public_symbol_entry() const {
  if (!_public_symbols) {
    // Linked in only when whole: a chain that runs out of memory is dropped.
    rdr::Chain_Being_Built<Public_Symbol> chain;
    Public_Symbol* last = nullptr;
    for (const _RDR_Link_Symbol* s : link_symbols()) {
      if (!s) continue;
      auto* node = new Public_Symbol(*s);
      node->prev = last;
      if (last) last->next = node;
      else chain.first = node;
      last = node;
    }
    _public_symbols = chain.take();
  }
  return _public_symbols;
}

void RDR_Compiled_Unit::link_symbols(List<const _RDR_Link_Symbol*>& out, unsigned mask) const {
  for (const _RDR_Link_Symbol* s : link_symbols())
    if (passes(s, mask)) out.append(s);
}

const _RDR_Link_Symbol* RDR_Compiled_Unit::find_link_symbol(const IString& section_name, unsigned offset) const {
  for (const _RDR_Link_Symbol* s : link_symbols())
    if (s && s->offset == offset && s->section && s->section->name == section_name) return s;
  return nullptr;
}

const _RDR_Link_Symbol* RDR_Compiled_Unit::find_function_entry(const IString& section_name, unsigned offset) const {
  for (const _RDR_Link_Symbol* s : function_entries())
    if (s && s->section && s->section->name == section_name &&
        (s->offset == offset || (offset >= s->offset && offset - s->offset < s->length)))
      return s;
  return nullptr;
}

const _RDR_Link_Symbol* RDR_Compiled_Unit::find_previous_function_entry(const IString& section_name,
                                                                        unsigned offset) const {
  const _RDR_Link_Symbol* best = nullptr;
  for (const _RDR_Link_Symbol* s : function_entries())
    if (s && s->section && s->section->name == section_name && s->offset <= offset &&
        (!best || s->offset >= best->offset))
      best = s;
  return best;
}

RDR_No_Debug_Compiled_Unit::RDR_No_Debug_Compiled_Unit(const RDR_Module& module)
    : RDR_Compiled_Unit(module), _subsections(0) {}
RDR_No_Debug_Compiled_Unit::~RDR_No_Debug_Compiled_Unit() {
  for (const _RDR_Subsection* s : _subsections) delete s;
}
IString& RDR_No_Debug_Compiled_Unit::base_name(IString& out) const { return out = _name; }
const IString& RDR_No_Debug_Compiled_Unit::base_name() const { return _name; }
IString& RDR_No_Debug_Compiled_Unit::name(IString& out) const { return out = _name; }
const IString& RDR_No_Debug_Compiled_Unit::name() const { return _name; }
IString& RDR_No_Debug_Compiled_Unit::root_name(IString& out) const { return out = _name; }
const IString& RDR_No_Debug_Compiled_Unit::root_name() const { return _name; }
int RDR_No_Debug_Compiled_Unit::has_debug_information() const { return 0; }
RDR_Object_Module_Reader* RDR_No_Debug_Compiled_Unit::object_module_reader() const { return nullptr; }
const List<const _RDR_Link_Symbol*>& RDR_No_Debug_Compiled_Unit::link_symbols() const { return empty_symbols(); }
void RDR_No_Debug_Compiled_Unit::find_link_symbols(List<const _RDR_Link_Symbol*>&, const IString&) const {}
const List<const _RDR_Subsection*>& RDR_No_Debug_Compiled_Unit::subsections() const { return _subsections; }

const _RDR_Subsection* RDR_No_Debug_Compiled_Unit::find_subsection(const IString& section_name, int offset) const {
  return rdr_find_subsection(_subsections, section_name, static_cast<unsigned>(offset));
}

void RDR_No_Debug_Compiled_Unit::find_subsections(List<const _RDR_Subsection*>& out, const IString& name) const {
  rdr_find_subsections(out, _subsections, name);
}

const _RDR_Subsection* rdr_find_subsection(const List<const _RDR_Subsection*>& list, const IString& section_name,
                                           unsigned offset) {
  for (const _RDR_Subsection* s : list)
    if (s->section && s->section->name == section_name && offset >= s->offset && offset - s->offset < s->size)
      return s;
  return nullptr;
}

void rdr_find_subsections(List<const _RDR_Subsection*>& out, const List<const _RDR_Subsection*>& list,
                          const IString& name) {
  for (const _RDR_Subsection* s : list)
    if (s->name == name) out.append(s);
}
