// Object module reader base: line tables sorted by offset and by line, with
// search cursors, and function entries from procedure symbols.
#include "rdromr.hpp"

#include "rdrchain.hpp"
#include "rdrtarn.hpp"

#include <algorithm>
#include <cstring>
#include <memory>
#include <unordered_map>

namespace {

// Links entries (in table order) into a chain by ascending key, equal keys
// keeping their table order; the sorted entries stay for binary search.
// Tables are mostly in key order already: those are linked without sorting.
template <class Key>
void link_sorted(std::vector<LINE_INFO*>& v, std::vector<std::uint32_t>& keys, LINE_INFO*& head, LINE_INFO*& tail,
                 LINE_INFO* LINE_INFO::*next, Key key) {
  keys.clear();
  keys.reserve(v.size());
  for (const LINE_INFO* e : v) keys.push_back(key(e));
  if (!std::is_sorted(keys.begin(), keys.end())) {
    // Key above, table position below: a plain sort of these is stable.
    std::vector<std::uint64_t> order(v.size());
    for (size_t i = 0; i < v.size(); ++i) order[i] = std::uint64_t{keys[i]} << 32 | i;
    std::sort(order.begin(), order.end());
    std::vector<LINE_INFO*> sorted(v.size());
    for (size_t i = 0; i < v.size(); ++i) {
      sorted[i] = v[static_cast<std::uint32_t>(order[i])];
      keys[i] = static_cast<std::uint32_t>(order[i] >> 32);
    }
    v.swap(sorted);
  }
  head = tail = nullptr;
  for (LINE_INFO* e : v) {
    e->*next = nullptr;
    if (tail) tail->*next = e;
    else head = e;
    tail = e;
  }
}

std::uint32_t by_offset(const LINE_INFO* e) { return e->line->offset; }
std::uint32_t by_line(const LINE_INFO* e) { return e->line->line; }

bool contains(const _RDR_Subsection* s, const _RDR_Source_Line* l) {
  return s && s->section == l->section && l->offset >= s->offset && l->offset - s->offset < s->size;
}

} // namespace

RDR_Object_Module_Reader::RDR_Object_Module_Reader()
    : _line_count(0), _line_table(nullptr), _subsection_count(0), _offset_table(nullptr),
      _inclusion_table(nullptr) {}

RDR_Object_Module_Reader::~RDR_Object_Module_Reader() {
  delete[] _line_table;
  delete[] _offset_table;
  rdr::delete_chain(_inclusion_table);
  for (const _RDR_Link_Symbol* s : _function_entries) delete s;
}

const std::vector<RDR_Object_Module_Reader::Tagged_Type>* RDR_Object_Module_Reader::tagged_types() { return nullptr; }

const RDR_Object_Module_Reader::File_Level_Names* RDR_Object_Module_Reader::file_level_names() { return nullptr; }

// The name's text ends at its length or at a NUL, as the symbol's copy does.
std::uint32_t RDR_Object_Module_Reader::File_Level_Names::hash(const char* text, std::size_t length) {
  std::uint32_t h = 2166136261u;
  for (std::size_t i = 0; i < length && text[i]; ++i) h = (h ^ static_cast<unsigned char>(text[i])) * 16777619u;
  return h;
}

void RDR_Object_Module_Reader::File_Level_Names::add(const char* text, std::size_t length) {
  if (text && length && text[0]) hashes.push_back(hash(text, length));
}

bool RDR_Object_Module_Reader::File_Level_Names::may_have(const char* name) const {
  return name && std::binary_search(hashes.begin(), hashes.end(), hash(name, std::strlen(name)));
}

const _RDR_File_Inclusion* RDR_Object_Module_Reader::root_file_inclusion() {
  const List<const _RDR_File_Inclusion*>& all = file_inclusions();
  if (all.is_empty() || !all[0]) return nullptr;
  const _RDR_File_Inclusion* f = all[0];
  for (int guard = 0; f->including && guard < 1 << 20; ++guard) f = f->including;
  return f;
}

void RDR_Object_Module_Reader::build_line_table() {
  if (_line_table) return;
  const List<const _RDR_Source_Line*>& lines = source_lines();
  if (lines.is_empty()) return;
  const int count = lines.num_items();
  _line_table = new LINE_INFO[count];
  _line_count = count;
  for (int i = 0; i < _line_count; ++i) _line_table[i] = LINE_INFO{lines[i], nullptr, nullptr};
}

// The sort tables below are kept only when whole: one whose build runs out of
// memory is dropped, and built again when next needed.

void RDR_Object_Module_Reader::build_offset_sort_table() {
  if (_offset_table) return;
  build_line_table();
  const List<const _RDR_Subsection*>& subs = subsections();
  const int count = subs.num_items();
  std::unique_ptr<Subsection_Info[]> table(new Subsection_Info[count > 0 ? count : 1]);
  for (int i = 0; i < count; ++i) table[i] = Subsection_Info{subs[i], nullptr, nullptr, nullptr, {}, {}};
  Subsection_Info* previous = nullptr;
  for (int i = 0; i < _line_count; ++i) {
    LINE_INFO* e = &_line_table[i];
    Subsection_Info* target = previous && contains(previous->subsection, e->line) ? previous : nullptr;
    for (int k = 0; !target && k < count; ++k)
      if (contains(table[k].subsection, e->line)) target = &table[k];
    // The next line tries the subsection this one went to; a line placed
    // nowhere leaves none to try.
    previous = target;
    if (target) target->sorted.push_back(e);
  }
  for (int k = 0; k < count; ++k) {
    Subsection_Info& t = table[k];
    link_sorted(t.sorted, t.keys, t.head, t.tail, &LINE_INFO::next_by_offset, by_offset);
  }
  _offset_table = table.release();
  _subsection_count = count;
}

void RDR_Object_Module_Reader::build_file_inclusion_sort_table() {
  if (_inclusion_table || _inclusions_sorted) return;
  build_line_table();
  rdr::Chain_Being_Built<Inclusion_Info> chain;
  std::unordered_map<const _RDR_File_Inclusion*, Inclusion_Info*> nodes;
  for (int i = 0; i < _line_count; ++i) {
    LINE_INFO* e = &_line_table[i];
    const _RDR_File_Inclusion* inc = e->line->inclusion;
    Inclusion_Info*& node = nodes[inc];
    if (!node) {
      node = new Inclusion_Info{inc, nullptr, nullptr, nullptr, chain.first, {}, {}};
      chain.first = node;
    }
    node->sorted.push_back(e);
  }
  for (Inclusion_Info* n = chain.first; n; n = n->next)
    link_sorted(n->sorted, n->keys, n->head, n->tail, &LINE_INFO::next_by_line, by_line);
  _inclusion_table = chain.take();
  _inclusions_sorted = true;
}

RDR_Object_Module_Reader::Subsection_Info* RDR_Object_Module_Reader::find_subsection_info(
    const _RDR_Section* section, unsigned offset) {
  build_offset_sort_table();
  for (int i = 0; i < _subsection_count; ++i) {
    const _RDR_Subsection* s = _offset_table[i].subsection;
    if (s && s->section == section && offset >= s->offset && offset - s->offset < s->size) return &_offset_table[i];
  }
  return nullptr;
}

RDR_Object_Module_Reader::Subsection_Info* RDR_Object_Module_Reader::find_subsection_info(
    const _RDR_Subsection* subsection) {
  build_offset_sort_table();
  for (int i = 0; i < _subsection_count; ++i)
    if (_offset_table[i].subsection == subsection) return &_offset_table[i];
  return nullptr;
}

RDR_Object_Module_Reader::Inclusion_Info* RDR_Object_Module_Reader::find_file_inclusion_info(
    const _RDR_File_Inclusion* inclusion) {
  build_file_inclusion_sort_table();
  for (Inclusion_Info* n = _inclusion_table; n; n = n->next)
    if (n->inclusion == inclusion) return n;
  return nullptr;
}

int RDR_Object_Module_Reader::has_executable_lines(const _RDR_File_Inclusion& inclusion) {
  Inclusion_Info* n = find_file_inclusion_info(&inclusion);
  return n && n->head ? 1 : 0;
}

unsigned RDR_Object_Module_Reader::last_executable_line(const _RDR_File_Inclusion& inclusion) {
  Inclusion_Info* n = find_file_inclusion_info(&inclusion);
  return n && n->tail ? n->tail->line->line : 0;
}

namespace {
template <class Next>
void append_chain(List<const _RDR_Source_Line*>& out, LINE_INFO* head, Next next) {
  int n = 0;
  for (LINE_INFO* p = head; p; p = p->*next) ++n;
  if (n == 0) return;
  // Grow once so that the list takes all lines.
  if (out.list_capacity() < out.num_items() + n) {
    List<const _RDR_Source_Line*> bigger(out.num_items() + n);
    for (const _RDR_Source_Line* l : out) bigger.append(l);
    out = bigger;
  }
  for (LINE_INFO* p = head; p; p = p->*next) out.append(p->line);
}
} // namespace

void RDR_Object_Module_Reader::line_number_info(List<const _RDR_Source_Line*>& out,
                                                const _RDR_File_Inclusion& inclusion) {
  Inclusion_Info* n = find_file_inclusion_info(&inclusion);
  if (n) append_chain(out, n->head, &LINE_INFO::next_by_line);
}

void RDR_Object_Module_Reader::line_number_info(List<const _RDR_Source_Line*>& out,
                                                const _RDR_Subsection& subsection) {
  Subsection_Info* s = find_subsection_info(&subsection);
  if (s) append_chain(out, s->head, &LINE_INFO::next_by_offset);
}

RDR_Object_Module_Reader::Subsection_Info* RDR_Object_Module_Reader::address_run(const _RDR_Section* section,
                                                                                 unsigned offset, size_t& from,
                                                                                 size_t& to) {
  // The entries at the highest line offset at or below offset.
  Subsection_Info* s = find_subsection_info(section, offset);
  if (!s) return nullptr;
  const std::vector<std::uint32_t>& k = s->keys;
  const auto up = std::upper_bound(k.begin(), k.end(), offset);
  if (up == k.begin()) return nullptr;
  const auto first = std::lower_bound(k.begin(), up, *std::prev(up));
  from = static_cast<size_t>(first - k.begin());
  to = static_cast<size_t>(up - k.begin());
  s->cursor = s->sorted[from];
  return s;
}

RDR_Object_Module_Reader::Inclusion_Info* RDR_Object_Module_Reader::line_run(const _RDR_File_Inclusion* inclusion,
                                                                             unsigned line, size_t& from,
                                                                             size_t& to) {
  Inclusion_Info* n = find_file_inclusion_info(inclusion);
  if (!n) return nullptr;
  const std::vector<std::uint32_t>& k = n->keys;
  const auto range = std::equal_range(k.begin(), k.end(), line);
  from = static_cast<size_t>(range.first - k.begin());
  to = static_cast<size_t>(range.second - k.begin());
  if (from == to) return nullptr;
  n->cursor = n->sorted[from];
  return n;
}

void RDR_Object_Module_Reader::find_source_lines(List<LINE_INFO*>& out, const _RDR_Section* section,
                                                 unsigned offset) {
  size_t from = 0, to = 0;
  if (Subsection_Info* s = address_run(section, offset, from, to))
    for (size_t i = from; i < to; ++i) out.append(s->sorted[i]);
}

void RDR_Object_Module_Reader::find_source_lines(List<LINE_INFO*>& out, const _RDR_File_Inclusion* inclusion,
                                                 unsigned line) {
  size_t from = 0, to = 0;
  if (Inclusion_Info* n = line_run(inclusion, line, from, to))
    for (size_t i = from; i < to; ++i) out.append(n->sorted[i]);
}

unsigned RDR_Object_Module_Reader::find_line_span(const LINE_INFO* entry) {
  if (!entry || !entry->line) return 0;
  build_offset_sort_table();
  const _RDR_Source_Line* l = entry->line;
  const LINE_INFO* p = entry;
  while (p && p->line->offset == l->offset) p = p->next_by_offset;
  if (p) return p->line->offset - l->offset;
  Subsection_Info* s = find_subsection_info(l->section, l->offset);
  return s ? s->subsection->offset + s->subsection->size - l->offset : 0;
}

void RDR_Object_Module_Reader::source_line_ranges(List<const _RDR_Source_Range*>& out,
                                                  const _RDR_Source_File_Location& location) {
  size_t from = 0, to = 0;
  if (Inclusion_Info* n = line_run(location.inclusion, location.line, from, to))
    for (size_t i = from; i < to; ++i) {
      const LINE_INFO* e = n->sorted[i];
      out.append(new _RDR_Source_Range{e->line->section, e->line->offset, find_line_span(e)});
    }
}

void RDR_Object_Module_Reader::source_line_entry_points(List<const _RDR_Source_Relative_Location*>& out,
                                                        const _RDR_Source_File_Location& location) {
  size_t from = 0, to = 0;
  if (Inclusion_Info* n = line_run(location.inclusion, location.line, from, to))
    for (size_t i = from; i < to; ++i) out.append(n->sorted[i]->line->relative_location());
}

void RDR_Object_Module_Reader::map_relative_loc_to_source_loc(List<const _RDR_Source_File_Location*>& out,
                                                              const _RDR_Source_Relative_Location& location) {
  size_t from = 0, to = 0;
  if (Subsection_Info* s = address_run(location.section, location.offset, from, to))
    for (size_t i = from; i < to; ++i) out.append(s->sorted[i]->line->file_location());
}

void RDR_Object_Module_Reader::file_inclusions(List<const _RDR_File_Inclusion*>& out, const _RDR_Source_File& file) {
  for (const _RDR_File_Inclusion* i : file_inclusions())
    if (i && i->source_file == &file) out.append(i);
}

const _RDR_Section* RDR_Object_Module_Reader::find_section(const List<const _RDR_Section*>& sections,
                                                           const IString& name) {
  for (const _RDR_Section* s : sections)
    if (s && s->name == name) return s;
  return nullptr;
}

int RDR_Object_Module_Reader::is_compiler_generated_name(const IString& name) {
  unsigned char lang = language();
  return (lang == 2 || lang == 3) && name.startsWith("__") ? 1 : 0;
}

const List<const _RDR_Link_Symbol*>& RDR_Object_Module_Reader::function_entries(
    const List<const _RDR_Section*>& sections) {
  if (!_function_entries.is_empty()) return _function_entries;
  // Built apart and taken only once complete: a walk that fails partway
  // leaves no half table.
  List<const _RDR_Link_Symbol*> entries(0);
  struct Owned {
    List<const _RDR_Link_Symbol*>& list;
    ~Owned() {
      for (const _RDR_Link_Symbol* s : list) delete s;
    }
  } owned{entries};
  auto add = [&entries](_RDR_Link_Symbol* s) {
    std::unique_ptr<_RDR_Link_Symbol> held(s);
    entries.append(s);
    held.release();
  };
  for (const RDR_Symbol* n = first_symbol_entry(); n; n = n->next_sibling()) {
    const _SYMBOL_ENTRY* e = n->symbol_entry();
    if (!e) continue;
    auto text = [](const char* p) { return IString(p); };
    if (e->kind == ST_PROC || e->kind == ST_PROC2) {
      auto* r = reinterpret_cast<const Symbol_Procedure*>(e);
      add(new _RDR_Link_Symbol{text(r->name), text(r->demangled_name), text(r->base_name), r->offset,
                               find_section(sections, text(r->section)), r->length});
    } else if (e->kind == ST_MEMBER_FUNCTION) {
      auto* r = reinterpret_cast<const Symbol_Member_Function*>(e);
      add(new _RDR_Link_Symbol{text(r->name), text(r->demangled_name), text(r->base_name), r->offset,
                               find_section(sections, text(r->section)), r->length});
    }
  }
  _function_entries = entries;
  entries.clear();
  return _function_entries;
}
