// HLL reader: structure, symbols, language and function entries.
#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <string_view>

#include "rdrbytes.hpp"
#include "rdrfmt.hpp"
#include "rdrlx.hpp"

namespace {

// Turns the records of a symbol subsection into symbol nodes, file-level names or procedure
// entries. walk_level is the path shared by build_symbol_info and find_file_level_names: it splits
// the bytes with record_length, follows the current section and hands the symbol records of a
// single nesting level to a visitor. build_symbol_info has build_node make a node of each, while
// the names pass skips to the name and makes no nodes. scan_function_entries makes its own flat
// pass, which function_entries uses only when no tree has been built. Bits in _state keep the
// language and the function entries from being worked out twice.
bool opens_level(unsigned type) { return type == 0x00 || type == 0x01 || type == 0x0F || type == 0x1A || type == 0x1D; }

// Codes outside the four listed give 0, the same value _language starts with when there is no own
// table.
unsigned language_of(unsigned code) {
  switch (code) {
    case 1: return 2;
    case 2: return 3;
    case 5: return 5;
    case 6: return 6;
    default: return 0;
  }
}

// A short name: a length byte, then the text.
bool short_name(rdr::Cursor& c, const std::uint8_t*& text, unsigned& length) {
  length = c.u8();
  text = c.bytes(length);
  return !c.failed;
}

// A long name: one length byte, or a 15-bit length high byte first.
bool long_name(rdr::Cursor& c, const std::uint8_t*& text, unsigned& length) {
  length = c.u8();
  if (length & 0x80) length = ((length & 0x7F) << 8) | c.u8();
  text = c.bytes(length);
  return !c.failed;
}

} // namespace

HLL_Object_Module_Reader::HLL_Object_Module_Reader(const RDR_Module& module, RDR_Compiled_Unit& unit,
                                                   unsigned short version, RDR_Debug_Section* symbols,
                                                   RDR_Debug_Section* types, RDR_Debug_Section* lines,
                                                   RDR_Compiled_Unit* shared_types_unit)
    : OMR_Format_Reader(module, unit, symbols, types, lines, shared_types_unit), _version(version),
      _language(_own_table ? 2 : 0) {}

// _entries_stored is set by scan_function_entries alone; a list taken from the symbol tree is left
// untouched here.
HLL_Object_Module_Reader::~HLL_Object_Module_Reader() {
  // The stored entries go with the store, not one by one.
  if (_entries_stored) _function_entries.clear();
}

// Returns null when the memory cannot be had. The caller receives a plain pointer and with it the
// ownership.
RDR_Object_Module_Reader* create_hll_object_module_reader(const RDR_Module& module, RDR_Compiled_Unit& unit,
                                                          unsigned short version, RDR_Debug_Section* symbols,
                                                          RDR_Debug_Section* types, RDR_Debug_Section* lines,
                                                          RDR_Compiled_Unit* shared_types_unit) {
  return new (std::nothrow) HLL_Object_Module_Reader(module, unit, version, symbols, types, lines, shared_types_unit);
}

RDR_Demangler& HLL_Object_Module_Reader::demangler() { return _demangler; }

// The targets are passed as addresses of pointer fields and written through rdr::store. The
// demangler keeps its last result, so both names must be copied before the next call to it. A name
// it gives no result for is stored as an empty string of length 0.
void HLL_Object_Module_Reader::demangle_name(const char* name, void* demangled, void* base) {
  _demangler.demangle_name(name);
  const char* d = _demangler.demangled_name();
  const char* b = _demangler.base_name();
  rdr::store(demangled, copy_name(d ? d : "", d ? static_cast<unsigned>(std::strlen(d)) : 0));
  rdr::store(base, copy_name(b ? b : "", b ? static_cast<unsigned>(std::strlen(b)) : 0));
}

// Splits off one record: header is the size of the length field, length the bytes after it, type
// byte included. It fails at the end of the data and for a record that runs past it, which is what
// stops the loops built on it. The next record starts at p + header + length.
bool HLL_Object_Module_Reader::record_length(const std::uint8_t* p, const std::uint8_t* end, unsigned& header,
                                             unsigned& length) const {
  if (p >= end) return false;
  // From version 3 on, a set high bit means a two-byte length, high byte first: 0x81 0x05 gives
  // 0x105, or 261 bytes after a header of 2. Below version 3 the same 0x81 is a plain length of
  // 129.
  if (_version >= 3 && (p[0] & 0x80)) {
    if (end - p < 2) return false;
    header = 2;
    length = ((p[0] & 0x7Fu) << 8) | p[1];
  } else {
    header = 1;
    length = p[0];
  }
  return static_cast<unsigned long>(end - p) >= header + length;
}

void HLL_Object_Module_Reader::build_language_info() {
  if (_state & 0x80) return;
  // Set before the read, so a subsection that is absent or starts with another record is not
  // looked at again; _language then keeps its value.
  _state |= 0x80;
  if (!_symbols) return;
  std::uint8_t head[30];
  const unsigned long got = _symbols->read(0, sizeof head, head);
  unsigned header = 0, length = 0;
  // Only the very first record counts here, and it must lie whole within the bytes read. The
  // length of at least 2 covers the type byte and the code that follows it.
  if (got > 2 && record_length(head, head + got, header, length) && length >= 2 && head[header] == 0x40)
    _language = static_cast<unsigned char>(language_of(head[header + 1]));
}

// If walk_level has already met a language record, it has set the bit as well, so its value stands
// and nothing is read here.
unsigned char HLL_Object_Module_Reader::language() {
  build_language_info();
  return _language;
}

// One symbol node from the fields of a record of type type, or null when the
// fields do not fill the record exactly.
OMR_Symbol* HLL_Object_Module_Reader::build_node(unsigned type, rdr::Cursor& c, const char* section,
                                                 unsigned position) {
  const std::uint8_t* text = nullptr;
  unsigned n = 0;
  // Copies the name out of the record; an empty name or a failed read gives null. It must run
  // after the name was read, since it captures text and n by reference.
  auto pooled = [&] { return n && text && !c.failed ? copy_name(reinterpret_cast<const char*>(text), n) : nullptr; };
  // Takes over the node: a record with bytes left over or too few has its node deleted, so callers
  // must not touch s or its record after a null.
  auto finish = [&](OMR_Symbol* s) -> OMR_Symbol* {
    if (c.at_end()) return s;
    delete s;
    return nullptr;
  };
  // The name as stored, with its demangled and base names.
  auto finish_demangled = [&](OMR_Symbol* s, auto* r) -> OMR_Symbol* {
    // The length check comes first, so a rejected record costs neither a name copy nor a
    // demangling.
    if (!finish(s)) return nullptr;
    r->name = pooled();
    demangle_name(r->name ? r->name : "", &r->demangled_name, &r->base_name);
    return s;
  };
  switch (type) {
    case 0x00: {
      // The kinds that opens_level accepts are given this reader, the other kinds null. The two
      // lists must stay in step when a kind is added.
      auto* s = new OMR_Symbol(symbol_entry_size(ST_BLOCK), this, position);
      auto* r = reinterpret_cast<Symbol_Block*>(s->record());
      r->kind = ST_BLOCK;
      r->section = section;
      r->offset = c.u32();
      r->length = c.u32();
      short_name(c, text, n);
      r->name = pooled();
      return finish(s);
    }
    case 0x01:
    case 0x0F:
    case 0x1D: {
      const SYMBOL_TYPE kind = type == 0x0F ? ST_PROC2 : ST_PROC;
      auto* s = new OMR_Symbol(symbol_entry_size(kind), this, position);
      auto* r = reinterpret_cast<Symbol_Procedure*>(s->record());
      r->kind = kind;
      r->section = section;
      // The reads must follow the stored field order, because each one moves the cursor. Up to the
      // name they take 4+2+4+2+4+2+1 = 19 bytes, the figure find_file_level_names skips for this
      // kind.
      r->offset = c.u32();
      r->type = build_type_index(c.u16());
      r->length = c.u32();
      r->word = c.u16();
      r->dword = c.u32();
      // Two bytes are consumed but only the low one is kept: 0x0103 is stored as 0x03.
      r->byte = static_cast<std::uint8_t>(c.u16() & 0xFF);
      r->flag = c.u8();
      if (type == 0x1D) long_name(c, text, n);
      else short_name(c, text, n);
      return finish_demangled(s, r);
    }
    case 0x1A: {
      auto* s = new OMR_Symbol(symbol_entry_size(ST_MEMBER_FUNCTION), this, position);
      auto* r = reinterpret_cast<Symbol_Member_Function*>(s->record());
      r->kind = ST_MEMBER_FUNCTION;
      r->section = section;
      r->offset = c.u32();
      r->function_type = build_type_index(c.u16());
      r->length = c.u32();
      r->word = c.u16();
      r->dword = c.u32();
      // These two bytes sit where the other procedure kinds hold the value cut down to a byte, so
      // the fixed part is 19 bytes here too.
      r->class_type = build_type_index(c.u16());
      r->flag = c.u8();
      long_name(c, text, n);
      return finish_demangled(s, r);
    }
    case 0x04: {
      auto* s = new OMR_Symbol(symbol_entry_size(ST_AUTO), nullptr, position);
      auto* r = reinterpret_cast<Symbol_Auto*>(s->record());
      r->kind = ST_AUTO;
      r->frame_offset = static_cast<std::int32_t>(c.u32());
      r->type = build_type_index(c.u16());
      short_name(c, text, n);
      r->name = pooled();
      return finish(s);
    }
    case 0x05:
    case 0x13:
    case 0x1E: {
      const SYMBOL_TYPE kind = type == 0x13 ? ST_PUBLIC : ST_STATIC;
      auto* s = new OMR_Symbol(symbol_entry_size(kind), nullptr, position);
      auto* r = reinterpret_cast<Symbol_Static*>(s->record());
      r->kind = kind;
      r->offset = c.u32();
      // These records name their own segment, so the section passed in by the walk is not used for
      // them.
      r->section = get_section_name(c.u16());
      r->type = build_type_index(c.u16());
      if (type == 0x1E) long_name(c, text, n);
      else short_name(c, text, n);
      return finish_demangled(s, r);
    }
    case 0x0B: {
      auto* s = new OMR_Symbol(symbol_entry_size(ST_LABEL), nullptr, position);
      auto* r = reinterpret_cast<Symbol_Label*>(s->record());
      r->kind = ST_LABEL;
      r->section = section;
      r->offset = c.u32();
      r->flag = c.u8();
      short_name(c, text, n);
      r->name = pooled();
      return finish(s);
    }
    case 0x0D: {
      auto* s = new OMR_Symbol(symbol_entry_size(ST_REGISTER), nullptr, position);
      auto* r = reinterpret_cast<Symbol_Register*>(s->record());
      r->kind = ST_REGISTER;
      r->type = build_type_index(c.u16());
      r->register_name = register_name(c.u8());
      short_name(c, text, n);
      r->name = pooled();
      return finish(s);
    }
    case 0x12:
    case 0x16:
    case 0x19: {
      const SYMBOL_TYPE kind = type == 0x12 ? ST_TYPEDEF : ST_TAG;
      auto* s = new OMR_Symbol(symbol_entry_size(kind), nullptr, position);
      auto* r = reinterpret_cast<Symbol_Typed_Name*>(s->record());
      r->kind = kind;
      r->type = build_type_index(c.u16());
      if (type == 0x19) long_name(c, text, n);
      else short_name(c, text, n);
      r->name = pooled();
      return finish(s);
    }
    default:
      return nullptr;
  }
}

// Visits the records directly below parent, or those of the top level when parent is null. The
// contents of nested scopes are stepped over by counting depth, not visited. The visitor gets a
// cursor that starts after the type byte and ends with the record, so it cannot read into the next
// one.
template <class Visit>
void HLL_Object_Module_Reader::walk_level(OMR_Symbol* parent, unsigned position, const Visit& visit) {
  const std::uint8_t *data = nullptr, *p = nullptr, *end = nullptr;
  if (!symbols_at(position, data, p, end)) return;
  const char* section = parent ? section_of(*parent) : first_contribution_section_name();
  unsigned header = 0, length = 0;
  // Below a parent, the walk starts after the parent's own record.
  if (parent) {
    if (!record_length(p, end, header, length)) return;
    p += header + length;
  }
  int depth = 0;
  while (record_length(p, end, header, length)) {
    const std::uint8_t* rec = p;
    p += header + length;
    // A record of length 0 has no type byte to read; it is passed over by its header alone.
    if (length == 0) continue;
    const unsigned type = rec[header];
    rdr::Cursor c(rec + header + 1, rec + header + length);
    // Handled before the depth test, since a segment change inside a skipped scope also holds for
    // the records after that scope. An unreadable one leaves no section, and records are then
    // skipped until the next change.
    if (type == 0x11) {
      const unsigned segment = c.u16();
      section = c.failed ? nullptr : get_section_name(static_cast<unsigned short>(segment));
      continue;
    }
    // Without a section, records are skipped but scopes are still counted, so that their end
    // records are matched. For example, an opener at depth 0 makes it 1, and its end record brings
    // it back to 0 without ending the level.
    if (depth > 0 || !section) {
      if (opens_level(type)) ++depth;
      // An end record at depth 0 ends the level, so that a stray one never
      // drives the depth below 0.
      else if (type == 0x02 && depth-- == 0) break;
      continue;
    }
    if (type == 0x02) break;
    if (type == 0x40) {
      // Marks the language as known too, so build_language_info will not read it again.
      if (length >= 2) _language = static_cast<unsigned char>(language_of(rec[header + 1])), _state |= 0x80;
      continue;
    }
    // The position is the record's offset from the start of the data, the form in which walk_level
    // takes its own start.
    visit(type, c, section, static_cast<unsigned>(rec - data));
    // Counted after the visit: the opener belongs to this level, its contents do not.
    if (opens_level(type)) ++depth;
  }
}

// Builds one level only. To get the contents of a scope, call it again with that scope's node as
// parent and the position of its record; first stays null when no node gets linked.
OMR_Symbol* HLL_Object_Module_Reader::build_symbol_info(OMR_Symbol* parent, unsigned position) {
  OMR_Symbol* first = nullptr;
  OMR_Symbol* previous = nullptr;
  walk_level(parent, position, [&](unsigned type, rdr::Cursor& c, const char* section, unsigned at) {
    link_node(parent, first, previous, build_node(type, c, section, at));
  });
  return first;
}

// Gathers the names of the top level without allocating nodes. The sizes in the table below repeat
// the reads in build_node, so a change to a record layout there has to be made here as well.
void HLL_Object_Module_Reader::find_file_level_names(File_Level_Names& names) {
  walk_level(nullptr, 0, [&](unsigned type, rdr::Cursor& c, const char*, unsigned) {
    // The fields before each kind's name, as build_node reads them, and
    // whether the name has the long form; the kinds build_node demangles
    // are known by their base names too.
    unsigned fixed = 0;
    bool long_form = false, demangled = false;
    switch (type) {
      case 0x00: fixed = 8; break;
      case 0x01: case 0x0F: fixed = 19, demangled = true; break;
      case 0x1D: case 0x1A: fixed = 19, long_form = demangled = true; break;
      case 0x04: fixed = 6; break;
      // The variables mark is set by the kind alone, even if the name then turns out empty or
      // unreadable.
      case 0x05: case 0x13: fixed = 8, demangled = names.variables = true; break;
      case 0x1E: fixed = 8, long_form = demangled = names.variables = true; break;
      case 0x0B: fixed = 5; break;
      case 0x0D: fixed = 3; break;
      case 0x12: case 0x16: fixed = 2; break;
      case 0x19: fixed = 2, long_form = true; break;
      default: return;
    }
    c.skip(fixed);
    const std::uint8_t* text = nullptr;
    unsigned n = 0;
    if (!(long_form ? long_name(c, text, n) : short_name(c, text, n)) || !n) return;
    const char* name = reinterpret_cast<const char*>(text);
    names.add(name, n);
    // A name without "__" is none the demangler decodes: its own base name.
    if (!demangled || !std::memchr(name, '_', n) || std::string_view(name, n).find("__") == std::string_view::npos)
      return;
    // The text in the record has no terminating null and is followed by the next record, so the
    // demangler needs a terminated copy.
    const std::string whole(name, n);
    _demangler.demangle_name(whole.c_str());
    if (const char* base = _demangler.base_name()) names.add(base, std::strlen(base));
  });
}

const List<const _RDR_Link_Symbol*>& HLL_Object_Module_Reader::function_entries(
    const List<const _RDR_Section*>& sections) {
  // Set once the entries are complete. Later calls return the list as it is, even when they pass
  // other sections.
  if (_state & 0x40) return _function_entries;
  if (!_root_built) {
    build_whole([&] { scan_function_entries(sections); });
    // Reached only if the scan did not throw, so a scan that failed can be tried again.
    _state |= 0x40;
    return _function_entries;
  }
  // The top-level procedures of the tree already built.
  const List<const _RDR_Link_Symbol*>& entries = RDR_Object_Module_Reader::function_entries(sections);
  _state |= 0x40;
  return entries;
}

// Procedures at every nesting depth, from a flat walk of the subsection.
void HLL_Object_Module_Reader::scan_function_entries(const List<const _RDR_Section*>& sections) {
  unsigned long size = 0;
  const std::uint8_t* data = buffer_of(_symbols, size);
  if (!data) return;
  const std::uint8_t* end = data + size;
  // Room for as many procedures as the subsection can hold (a record of 22
  // bytes at least, up to a bound): the list's array moves once.
  _function_entries.reserve(_function_entries.num_items() +
                            static_cast<int>(std::min<unsigned long>(size / 22, rdr::kReserveBound)));
  const char* name = first_contribution_section_name();
  // Null when the name is not among the given sections; procedures are then left out until a
  // segment record leads to one that is.
  const _RDR_Section* section = name ? find_section(sections, IString(name)) : nullptr;
  const int listed = _function_entries.num_items();
  const size_t stored = _entry_store.size();
  unsigned header = 0, length = 0;
  try {
    for (const std::uint8_t* p = data; record_length(p, end, header, length); p += header + length) {
      if (length == 0) continue;
      const unsigned type = p[header];
      rdr::Cursor c(p + header + 1, p + header + length);
      if (type == 0x11) {
        const unsigned segment = c.u16();
        const char* s = c.failed ? nullptr : get_section_name(static_cast<unsigned short>(segment));
        section = s ? find_section(sections, IString(s)) : nullptr;
        continue;
      }
      if (type != 0x01 && type != 0x0F && type != 0x1D && type != 0x1A) continue;
      if (!section) continue;
      const std::uint32_t offset = c.u32();
      c.u16();
      const std::uint32_t len = c.u32();
      c.skip(9); // word, doubleword, word or class type, flag byte
      const std::uint8_t* text = nullptr;
      unsigned n = 0;
      if (type == 0x1D || type == 0x1A) long_name(c, text, n);
      else short_name(c, text, n);
      // The same exact-fill rule as in build_node, so a malformed record gives no entry.
      if (!c.at_end()) continue;
      // The list holds pointers into _entry_store, so the store must be of a kind that does not
      // move its elements as it grows.
      _RDR_Link_Symbol& sym = _entry_store.emplace_back(
          _RDR_Link_Symbol{IString(reinterpret_cast<const char*>(text), n), IString(), IString(), offset, section, len});
      _demangler.demangle_name(sym.name, sym.demangled_name, sym.base_name);
      _function_entries.append(&sym);
      // From here on the destructor has to empty the list, as its items belong to the store.
      _entries_stored = true;
    }
  } catch (...) {
    // What this walk stored goes, and the list holds none of it.
    while (_function_entries.num_items() > listed) _function_entries.remove(_function_entries.num_items() - 1);
    // Cut back only after the list has dropped its pointers, so none is left pointing at a
    // destroyed entry. Entries from before this walk stay, which is why the flag is worked out
    // anew.
    _entry_store.resize(stored);
    _entries_stored = !_entry_store.empty();
    throw;
  }
}
