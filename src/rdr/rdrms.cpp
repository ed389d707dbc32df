// CodeView-style reader: symbols, types and line numbers of 16- and 32-bit units.
#include <cstring>
#include <memory>
#include <new>

#include "rdrbytes.hpp"
#include "rdrfmt.hpp"
#include "rdrlx.hpp"

using rdr::get16;
using rdr::get32;

namespace {

enum : unsigned { LEAF_STRING = 0x82, LEAF_INDEX = 0x83, LEAF_PACKED = 0x68, LEAF_NEXT_NUMBER = 0x90 };

bool is_number_leaf(int b) {
  return (b >= 0 && b <= 0x80) || b == 0x85 || b == 0x86 || b == 0x88 || b == 0x89 || b == 0x8A;
}

// A number leaf; false (cursor failed) when it does not read.
bool read_number_leaf(rdr::Cursor& c, std::uint32_t& value, std::uint8_t& sign) {
  const int b = c.peek();
  sign = 1;
  value = 0;
  if (!is_number_leaf(b)) return c.failed = true, false;
  c.u8();
  switch (b) {
    case 0x85: value = c.u16(); break;
    case 0x86: value = c.u32(); break;
    case 0x88: value = static_cast<std::uint32_t>(static_cast<std::int8_t>(c.u8())); break;
    case 0x89: value = static_cast<std::uint32_t>(static_cast<std::int16_t>(c.u16())); break;
    case 0x8A: value = c.u32(); break;
    default: value = static_cast<std::uint32_t>(b);
  }
  if (b >= 0x88) sign = (value & 0x80000000u) ? 0 : 1;
  return !c.failed;
}

// The same into fields of packed records.
bool number_leaf(rdr::Cursor& c, void* value_out, void* sign_out) {
  std::uint32_t value = 0;
  std::uint8_t sign = 1;
  const bool ok = read_number_leaf(c, value, sign);
  rdr::store(value_out, value);
  rdr::store(sign_out, sign);
  return ok;
}

template <class T>
T* rec(const std::unique_ptr<OMR_Debug_Type>& h) {
  return reinterpret_cast<T*>(h->record());
}

} // namespace

MS_Object_Module_Reader::MS_Object_Module_Reader(const RDR_Module& module, RDR_Compiled_Unit& unit,
                                                 unsigned short bits, unsigned short version,
                                                 RDR_Debug_Section* symbols, RDR_Debug_Section* types,
                                                 RDR_Debug_Section* lines, RDR_Compiled_Unit* shared_types_unit)
    : OMR_Format_Reader(module, unit, symbols, types, lines, shared_types_unit), _bits(bits), _version(version) {}

MS_Object_Module_Reader::~MS_Object_Module_Reader() = default;

RDR_Object_Module_Reader* create_ms_object_module_reader(const RDR_Module& module, RDR_Compiled_Unit& unit,
                                                         unsigned short bits, unsigned short version,
                                                         RDR_Debug_Section* symbols, RDR_Debug_Section* types,
                                                         RDR_Debug_Section* lines,
                                                         RDR_Compiled_Unit* shared_types_unit) {
  return new (std::nothrow)
      MS_Object_Module_Reader(module, unit, bits, version, symbols, types, lines, shared_types_unit);
}

unsigned char MS_Object_Module_Reader::language() { return 2; }

RDR_Demangler& MS_Object_Module_Reader::demangler() {
  static RDR_Demangler shared;
  return shared;
}

// The format's void (0x9C with any pointer mode) becomes 0x97.
_TYPE_INDEX MS_Object_Module_Reader::build_type_index(unsigned short number) {
  if (number < TB_FIRST_USER && (number & ~0x60u) == 0x9C) number = static_cast<unsigned short>(0x97 | (number & 0x60));
  return OMR_Format_Reader::build_type_index(number);
}

// ---- symbols ----------------------------------------------------------------

// The record type in its 16-bit numbering: 32-bit units number their records
// from 0x80 (0x11 and 0x12 have one form), 16-bit units below 0x80. A record
// of the other width is not one of this unit's kinds and answers 0xFF, so it
// neither makes a symbol nor opens or closes a level.
unsigned MS_Object_Module_Reader::symbol_kind(unsigned type) const {
  if (type == 0x11 || type == 0x12) return type;
  if (_bits == 32) return type >= 0x80 && type != 0x91 && type != 0x92 ? type & 0x7F : 0xFF;
  return type < 0x80 ? type : 0xFF;
}

OMR_Symbol* MS_Object_Module_Reader::build_node(unsigned type, rdr::Cursor& c, const char*& section,
                                                unsigned position) {
  const bool wide = _bits == 32;
  const unsigned base_type = symbol_kind(type);
  auto offset = [&] { return wide ? c.u32() : c.u16(); };
  auto name = [&]() -> const char* {
    const unsigned n = c.u8();
    const std::uint8_t* p = c.bytes(n);
    return p && n ? copy_name(reinterpret_cast<const char*>(p), n) : nullptr;
  };
  OMR_Symbol* s = nullptr;
  switch (base_type) {
    case 0x00: {
      s = new OMR_Symbol(symbol_entry_size(ST_BLOCK), this, position);
      auto* r = reinterpret_cast<Symbol_Block*>(s->record());
      r->kind = ST_BLOCK;
      r->section = section;
      r->offset = offset();
      r->length = c.u16();
      break;
    }
    case 0x01: {
      s = new OMR_Symbol(symbol_entry_size(ST_PROC), this, position);
      auto* r = reinterpret_cast<Symbol_Procedure*>(s->record());
      r->kind = ST_PROC;
      r->section = section;
      r->offset = offset();
      r->type = build_type_index(c.u16());
      r->length = c.u16();
      r->word = c.u16();
      r->dword = c.u16();
      r->byte = static_cast<std::uint8_t>(c.u16() & 0xFF);
      r->flag = c.u8();
      r->name = r->demangled_name = r->base_name = name();
      break;
    }
    case 0x04: {
      s = new OMR_Symbol(symbol_entry_size(ST_AUTO), nullptr, position);
      auto* r = reinterpret_cast<Symbol_Auto*>(s->record());
      r->kind = ST_AUTO;
      r->frame_offset = wide ? static_cast<std::int32_t>(c.u32()) : static_cast<std::int16_t>(c.u16());
      r->type = build_type_index(c.u16());
      r->name = name();
      break;
    }
    case 0x05: {
      s = new OMR_Symbol(symbol_entry_size(ST_STATIC), nullptr, position);
      auto* r = reinterpret_cast<Symbol_Static*>(s->record());
      r->kind = ST_STATIC;
      r->offset = offset();
      r->section = get_section_name(c.u16());
      r->type = build_type_index(c.u16());
      r->name = r->demangled_name = r->base_name = name();
      break;
    }
    case 0x0B: {
      s = new OMR_Symbol(symbol_entry_size(ST_LABEL), nullptr, position);
      auto* r = reinterpret_cast<Symbol_Label*>(s->record());
      r->kind = ST_LABEL;
      r->section = section;
      r->offset = offset();
      r->flag = c.u8();
      r->name = name();
      break;
    }
    case 0x0D: {
      s = new OMR_Symbol(symbol_entry_size(ST_REGISTER), nullptr, position);
      auto* r = reinterpret_cast<Symbol_Register*>(s->record());
      r->kind = ST_REGISTER;
      r->type = build_type_index(c.u16());
      r->register_name = register_name(c.u8());
      r->name = name();
      break;
    }
    case 0x12: {
      s = new OMR_Symbol(symbol_entry_size(ST_TYPEDEF), nullptr, position);
      auto* r = reinterpret_cast<Symbol_Typed_Name*>(s->record());
      r->kind = ST_TYPEDEF;
      r->type = build_type_index(c.u16());
      r->name = name();
      break;
    }
    default:
      return nullptr;
  }
  if (!c.at_end()) {
    delete s;
    return nullptr;
  }
  return s;
}

template <class Visit>
void MS_Object_Module_Reader::walk_level(OMR_Symbol* parent, unsigned position, const Visit& visit) {
  const std::uint8_t *data = nullptr, *p = nullptr, *end = nullptr;
  if (!symbols_at(position, data, p, end)) return;
  const char* section = parent ? section_of(*parent) : first_contribution_section_name();
  // Below a parent, the walk starts after the parent's own record.
  if (parent) {
    if (p >= end || static_cast<unsigned long>(end - p) < 1ul + *p) return;
    p += 1 + *p;
  }
  int depth = 0;
  while (p < end && static_cast<unsigned long>(end - p) >= 1ul + *p) {
    const std::uint8_t* r = p;
    const unsigned length = *p;
    p += 1 + length;
    if (length == 0) continue;
    const unsigned type = r[1];
    const unsigned base_type = symbol_kind(type);
    rdr::Cursor c(r + 2, r + 1 + length);
    if (base_type == 0x11) {
      const unsigned segment = c.u16();
      section = c.failed ? nullptr : get_section_name(static_cast<unsigned short>(segment));
      continue;
    }
    const bool opens = base_type == 0x00 || base_type == 0x01;
    if (depth > 0) {
      if (opens) ++depth;
      else if (base_type == 0x02) --depth;
      continue;
    }
    if (base_type == 0x02) break;
    visit(type, c, section, static_cast<unsigned>(r - data));
    if (opens) ++depth;
  }
  if (!parent && _symbols) _symbols->free_section_buffer();
}

OMR_Symbol* MS_Object_Module_Reader::build_symbol_info(OMR_Symbol* parent, unsigned position) {
  OMR_Symbol* first = nullptr;
  OMR_Symbol* previous = nullptr;
  walk_level(parent, position, [&](unsigned type, rdr::Cursor& c, const char*& section, unsigned at) {
    link_node(parent, first, previous, build_node(type, c, section, at));
  });
  return first;
}

void MS_Object_Module_Reader::find_file_level_names(File_Level_Names& names) {
  walk_level(nullptr, 0, [&](unsigned type, rdr::Cursor& c, const char*&, unsigned) {
    // The fields before each kind's name, as build_node reads them; a
    // name is its own base name here.
    const unsigned offset = _bits == 32 ? 4 : 2;
    unsigned fixed = 0;
    switch (symbol_kind(type)) {
      case 0x01: fixed = offset + 11; break;
      case 0x04: fixed = offset + 2; break;
      case 0x05: fixed = offset + 4, names.variables = true; break;
      case 0x0B: fixed = offset + 1; break;
      case 0x0D: fixed = 3; break;
      case 0x12: fixed = 2; break;
      default: return;
    }
    c.skip(fixed);
    const unsigned n = c.u8();
    const std::uint8_t* text = c.bytes(n);
    if (!c.failed && text && n) names.add(reinterpret_cast<const char*>(text), n);
  });
}

// ---- types ------------------------------------------------------------------

void* MS_Object_Module_Reader::decode_list(rdr::Cursor& c, int list_kind, bool& ok) {
  void* first = nullptr;
  void* link = &first;  // then the next field of each packed node
  ok = true;
  while (c.left() > 0) {
    if (list_kind == TL_TYPES || list_kind == TL_FLAGGED_TYPES) {
      if (c.u8() != LEAF_INDEX) return ok = false, nullptr;
      const unsigned short n = c.u16();
      if (c.failed) return ok = false, nullptr;
      if (list_kind == TL_TYPES) {
        auto* node = static_cast<List_Node_Type*>(allocate_name_buffer(sizeof(List_Node_Type)));
        node->type = build_type_index(n);
        rdr::store<void*>(link, node);
        link = &node->next;
      } else {
        auto* node = static_cast<List_Node_Flagged_Type*>(allocate_name_buffer(sizeof(List_Node_Flagged_Type)));
        node->type = build_type_index(n);
        rdr::store<void*>(link, node);
        link = &node->next;
      }
      continue;
    }
    if (c.u8() != LEAF_STRING) return ok = false, nullptr;
    const unsigned len = c.u8();
    const std::uint8_t* text = c.bytes(len);
    auto* node = static_cast<List_Node_Named*>(allocate_name_buffer(sizeof(List_Node_Named)));
    if (c.failed || !number_leaf(c, &node->value, &node->sign)) return ok = false, nullptr;
    node->name = len ? copy_name(reinterpret_cast<const char*>(text), len) : nullptr;
    rdr::store<void*>(link, node);
    link = &node->next;
  }
  return first;
}

OMR_Debug_Type* MS_Object_Module_Reader::decode_type(unsigned leaf, rdr::Cursor& c, int list_kind, bool& refused) {
  refused = false;
  auto string = [&](void* out) {
    c.u8();
    const unsigned n = c.u8();
    const std::uint8_t* p = c.bytes(n);
    rdr::store<const char*>(out, p && n ? copy_name(reinterpret_cast<const char*>(p), n) : nullptr);
  };
  auto index = [&](_TYPE_INDEX& out) {
    c.u8();
    const unsigned short n = c.u16();
    out = build_type_index(n);
  };
  // The holder is deleted when a field runs out of memory, as when the record is bad.
  std::unique_ptr<OMR_Debug_Type> h;
  switch (leaf) {
    case 0x78: {
      h = new_holder(TT_ARRAY);
      auto* r = rec<Type_Array>(h);
      std::uint32_t bits = 0;
      std::uint8_t sign = 1;
      if (!read_number_leaf(c, bits, sign)) break;
      r->size = bits / 8;
      while (c.left() > 0 && !c.failed) {
        if (c.peek() == LEAF_STRING) string(&r->name);
        else if (c.peek() == LEAF_INDEX) index(r->element_type);
        else break;
      }
      break;
    }
    case 0x79: {
      h = new_holder(TT_STRUCTURE);
      auto* r = rec<Type_Structure>(h);
      std::uint32_t bits = 0, count = 0;
      std::uint8_t sign = 1;
      if (!read_number_leaf(c, bits, sign) || !read_number_leaf(c, count, sign)) break;
      r->size = bits / 8;
      r->member_count = static_cast<std::uint16_t>(count);
      // Packed mark, name and the two lists in any order; a third list ends
      // the fields.
      int indexes = 0;
      while (c.left() > 0 && !c.failed) {
        if (c.peek() == LEAF_PACKED) c.u8(), r->flags |= 1;
        else if (c.peek() == LEAF_STRING) string(&r->name);
        else if (c.peek() == LEAF_INDEX && indexes < 2) index(indexes++ == 0 ? r->type_list : r->name_list);
        else break;
      }
      break;
    }
    case 0x7A: {
      h = new_holder(TT_POINTER);
      auto* r = rec<Type_Pointer>(h);
      for (const _RDR_Subsection* s : _unit.subsections())
        if (s->section && s->section->address_size != 16) r->flags |= 1;
      const int model = c.u8();
      if (model == 0x73 || model == 0x5E) r->flags |= 2;
      else if (model != 0x74) break;
      if (c.peek() != LEAF_INDEX) break;
      index(r->target);
      if (c.peek() != LEAF_STRING) break;
      string(&r->name);
      break;
    }
    case 0x7B: {
      h = new_holder(TT_ENUM);
      auto* r = rec<Type_Enumeration>(h);
      const unsigned size = c.u8();
      const unsigned kind = c.u8();
      if (c.failed || (size != 8 && size != 16 && size != 32)) break;
      const unsigned step = size == 8 ? 0 : size == 16 ? 1 : 2;
      r->element_type = _TYPE_INDEX{nullptr, kind == '|' ? 0x84 + step : kind == '}' ? 0x80 + step : 0};
      // Name, list and the two bounds in any order; after the second bound
      // only a name or a list may follow.
      int numbers = 0;
      while (c.left() > 0 && !c.failed) {
        if (c.peek() == LEAF_STRING) string(&r->name);
        else if (c.peek() == LEAF_INDEX) index(r->enumerator_list);
        else if (numbers == 0) numbers++, number_leaf(c, &r->low, &r->low_sign);
        else if (numbers == 1) numbers++, number_leaf(c, &r->high, &r->high_sign);
        else break;
      }
      break;
    }
    case 0x7F: {
      if (list_kind == 0) return nullptr;
      h = new_holder(TT_LIST);
      auto* r = rec<Type_List>(h);
      r->sub_kind = static_cast<std::uint8_t>(list_kind);
      bool ok = true;
      r->first = decode_list(c, list_kind, ok);
      if (!ok) c.failed = true;
      break;
    }
    default:
      return nullptr;
  }
  if (h && !c.at_end()) {
    refused = true;
    return nullptr;
  }
  return h.release();
}

namespace {

// Walks the type records from p in order with their numbers until fn(number,
// record) answers true; answers that record, or null where the records end.
template <class Fn>
const std::uint8_t* walk_type_records(const std::uint8_t* p, const std::uint8_t* end, Fn fn) {
  unsigned long number = TB_FIRST_USER;
  for (;;) {
    if (end - p < 5) return nullptr;
    const unsigned length = get16(p + 1);
    if (fn(number, p)) return p;
    if (length >= 3 && p[3] == LEAF_NEXT_NUMBER && static_cast<unsigned long>(end - p) >= 6) number = get16(p + 4);
    else ++number;
    if (static_cast<unsigned long>(end - p) < 3ul + length) return nullptr;
    p += 3 + length;
  }
}

}  // namespace

RDR_Debug_Type* MS_Object_Module_Reader::list_through_referrers(unsigned long index, const std::uint8_t* data,
                                                                const std::uint8_t* end) {
  // Whatever was asked before, the list is what its referrer's field makes
  // of it; the referrers are built once, so that asking every index in turn
  // stays linear. A walk that runs out of memory is walked again when next
  // asked, past the referrers it built whole.
  if (!_referrers_built) {
    walk_type_records(data, end, [&](unsigned long number, const std::uint8_t* r) {
      if ((r[3] == 0x79 || r[3] == 0x7B) && number != index && !_own_table->lookup_type(number))
        build_type_entry(number, 0);
      return false;
    });
    _referrers_built = true;
  }
  return _own_table->lookup_type(index);
}

void MS_Object_Module_Reader::find_type_starts(const std::uint8_t* data, unsigned long size) {
  std::vector<std::pair<unsigned long, std::uint32_t>> starts;
  walk_type_records(data, data + size, [&](unsigned long number, const std::uint8_t* r) {
    starts.emplace_back(number, static_cast<std::uint32_t>(r - data));
    return false;
  });
  _type_starts.take(size, std::move(starts));
}

unsigned MS_Object_Module_Reader::type_kind_offset() const { return 3; }

RDR_Debug_Type* MS_Object_Module_Reader::build_type_entry(unsigned long index, int list_kind) {
  if (!_types || !_own_table) return nullptr;
  unsigned long size = 0;
  const std::uint8_t* data = buffer_of(_types, size);
  if (!data) return nullptr;
  const std::uint8_t* end = data + size;
  if (!_type_starts.built(size)) find_type_starts(data, size);
  const std::uint32_t* start = _type_starts.of(index);
  if (!start) return nullptr;
  const std::uint8_t* p = data + *start;
  const unsigned length = get16(p + 1);
  if (length == 0 || static_cast<unsigned long>(end - p) < 3ul + length) return nullptr;
  if (list_kind == 0 && p[3] == 0x7F) return list_through_referrers(index, data, end);
  // A field that needs a list builds only a list record: any other record it
  // names is built on its own request, so references from record to record
  // never nest here.
  if (list_kind != 0 && p[3] != 0x7F) return nullptr;
  rdr::Cursor c(p + 4, p + 3 + length);
  bool refused = false;
  std::unique_ptr<OMR_Debug_Type> h(decode_type(p[3], c, list_kind, refused));
  if (!h) return nullptr;
  const bool taken = _own_table->add_type(h.get(), index) != 0;
  OMR_Debug_Type* const held = h.get();
  if (taken) h.release();
  // Lists a record refers to are built with it, as the kind its field needs.
  auto build_list = [&](const _TYPE_INDEX& list, int kind) {
    if (list.table == _own_table && !_own_table->lookup_type(list.index) && list.index != index)
      build_type_entry(list.index, kind);
  };
  auto* e = reinterpret_cast<const _TYPE_ENTRY*>(held->record());
  auto build_lists = [&] {
    if (e->kind == TT_ENUM) {
      build_list(reinterpret_cast<const Type_Enumeration*>(e)->enumerator_list, TL_NAMES_VALUES);
    } else if (e->kind == TT_STRUCTURE) {
      build_list(reinterpret_cast<const Type_Structure*>(e)->type_list, TL_TYPES);
      build_list(reinterpret_cast<const Type_Structure*>(e)->name_list, TL_NAMES_OFFSETS);
    }
  };
  if (!taken) {
    build_lists();
    return nullptr;
  }
  complete_entered(index, build_lists);
  return held;
}

// ---- source files and lines -------------------------------------------------

void MS_Object_Module_Reader::read_source_files(int) {
  unsigned long size = 0;
  const std::uint8_t* data = has_format() ? buffer_of(_lines, size) : nullptr;
  if (data) {
    rdr::Cursor c(data, data + size);
    const unsigned entry = _bits == 32 ? 6 : 4;
    while (c.left() > 0) {
      const unsigned n = c.u8();
      const std::uint8_t* text = c.bytes(n);
      if (_bits == 32 || _version == 2) c.u16();
      const unsigned count = c.u16();
      if (c.failed) break;
      add_source_file(reinterpret_cast<const char*>(text), n);
      if (!c.skip(count * entry)) break;
    }
    _lines->free_section_buffer();
  }
  convert_source_file_names();
}

void MS_Object_Module_Reader::build_source_line_info() {
  unsigned long size = 0;
  const std::uint8_t* data = has_format() ? buffer_of(_lines, size) : nullptr;
  if (!data) return;
  rdr::Cursor c(data, data + size);
  const unsigned entry = _bits == 32 ? 6 : 4;
  const _RDR_Subsection* first = first_contribution();
  for (int file = 0; c.left() > 0; ++file) {
    const unsigned n = c.u8();
    c.skip(n);
    unsigned segment = first && first->section ? first->section->number : 0;
    if (_bits == 32 || _version == 2) segment = c.u16();
    const unsigned count = c.u16();
    if (c.failed) break;
    int contributions = 0;
    const _RDR_Subsection* sub = segment ? contribution_in(segment, contributions) : nullptr;
    const unsigned fit = c.left() / entry < count ? c.left() / entry : count;
    _RDR_Source_Line* block = sub && file < _file_inclusions.num_items() ? allocate_lines(fit) : nullptr;
    unsigned used = 0;
    for (unsigned i = 0; block && i < fit; ++i) {
      const std::uint8_t* e = c.pos + i * entry;
      const unsigned line = get16(e);
      if (line == 0) continue;
      add_line(block, used, _file_inclusions[file], line, sub->section, _bits == 32 ? get32(e + 2) : get16(e + 2));
    }
    if (!c.skip(count * entry)) break;
  }
  _lines->free_section_buffer();
}
