#include "proginfo.hpp"

#include <algorithm>

#include "dslaspc.hpp"
#include "dslbase.hpp"
#include "dslproc.hpp"
#include "rdrexe.hpp"
#include "rdromr.hpp"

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

}  // namespace

void Program_Info::clear() {
  _modules.clear();
  _functions.clear();
  _code.clear();
  _lines.clear();
  _line_ends.clear();
}

void Program_Info::update(DSL_Process& process) {
  std::vector<const DSL_Loaded_Module*> now;
  for (DSL_Loaded_Module* m : process.address_space().loaded_modules()) now.push_back(m);
  if (now == _modules && !now.empty()) return;
  clear();
  _modules = now;
  for (DSL_Loaded_Module* m : process.address_space().loaded_modules()) add_module(*m);
  std::stable_sort(_functions.begin(), _functions.end(),
                   [](const Function& a, const Function& b) { return a.address < b.address; });
  std::stable_sort(_lines.begin(), _lines.end(), [](const Line& a, const Line& b) { return a.address < b.address; });
  _line_ends.resize(_lines.size());
  for (size_t i = 0; i < _lines.size(); ++i) {
    // A line ends at the next line or at the end of its function.
    unsigned long next = i + 1 < _lines.size() ? _lines[i + 1].address : _lines[i].address + 1;
    for (const Function& f : _functions)
      if (f.length && f.address <= _lines[i].address && _lines[i].address < f.address + f.length &&
          f.address + f.length < next)
        next = f.address + f.length;
    _line_ends[i] = next;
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
  for (const _RDR_Link_Symbol* s : exe->export_symbols()) {
    unsigned long base = section_address(m, s->section, found);
    if (found) _functions.push_back({text(s->name), base + s->offset, s->length});
  }
  for (RDR_Compiled_Unit* unit : exe->compiled_units()) {
    for (const _RDR_Link_Symbol* s : unit->function_entries()) {
      unsigned long base = section_address(m, s->section, found);
      if (found) _functions.push_back({text(s->name), base + s->offset, s->length});
    }
    for (const _RDR_Link_Symbol* s : unit->link_symbols()) {
      unsigned long base = section_address(m, s->section, found);
      if (found && s->section && s->section->kind == 1) _functions.push_back({text(s->name), base + s->offset, 0});
    }
    RDR_Object_Module_Reader* r = unit->object_module_reader();
    if (!r) continue;
    for (const _RDR_Source_Line* l : r->source_lines()) {
      unsigned long base = section_address(m, l->section, found);
      if (found && l->inclusion && l->inclusion->source_file)
        _lines.push_back({base + l->offset, text(l->inclusion->source_file->base_name), l->line});
    }
  }
}

const Function* Program_Info::function_at(unsigned long a) const {
  for (const Function& f : _functions)
    if (f.length && f.address <= a && a < f.address + f.length) return &f;
  // A public symbol names code up to the next symbol, in its own section.
  auto same_section = [&](unsigned long b) {
    for (const auto& r : _code)
      if (r.first <= a && a < r.second) return r.first <= b && b < r.second;
    return false;
  };
  const Function* best = nullptr;
  for (const Function& f : _functions)
    if (f.address <= a && (!best || f.address > best->address) && same_section(f.address)) best = &f;
  if (best && best->length) return nullptr;
  return best;
}

const Function* Program_Info::function_named(const std::string& name) const {
  for (const std::string& n : {name, "_" + name})
    for (const Function& f : _functions)
      if (f.name == n) return &f;
  return nullptr;
}

unsigned long Program_Info::past_prolog(const Function& f) const {
  for (const Line& l : _lines)
    if (l.address > f.address && (!f.length || l.address < f.address + f.length) && function_at(l.address) == &f)
      return l.address;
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
    if (l.line == line && (l.file == file || file.empty())) return &l;
  return nullptr;
}

const Line* Program_Info::line_at_or_after(const std::string& file, unsigned line) const {
  const Line* best = nullptr;
  for (const Line& l : _lines)
    if (l.line >= line && (l.file == file || file.empty()) && (!best || l.line < best->line)) best = &l;
  return best;
}
