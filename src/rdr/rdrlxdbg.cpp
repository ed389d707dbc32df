// Debug directory of LX, LE and NE executables: units, module subsections
// and public symbols; and the LX compiled unit.
#include <cstdio>
#include <algorithm>
#include <cstring>
#include <initializer_list>
#include <memory>

#include "culfsys.hpp"
#include "rdrbytes.hpp"
#include "rdrlx.hpp"
#include "rdromr.hpp"

using rdr::get16;
using rdr::get32;

namespace {

enum : unsigned {
  SST_MODULE = 0x101,
  SST_PUBLICS = 0x102,
  SST_TYPES = 0x103,
  SST_SYMBOLS = 0x104,
  SST_LINES_NB00 = 0x105,
  SST_TYPES_NB04 = 0x108,
  SST_LINES = 0x109,
  SST_LINES_NB04 = 0x10B,
};

struct Dir_Entry {
  unsigned type, module;
  unsigned long offset, size;
};

void replace(File_Debug_Section*& slot, File_Debug_Section* s) {
  delete slot;
  slot = s;
}

// A length-prefixed name, cut at the end of the data.
IString lp_name(rdr::Cursor& c) {
  unsigned n = c.u8();
  if (n > c.left()) n = c.left();
  const std::uint8_t* p = c.bytes(n);
  return p ? IString(reinterpret_cast<const char*>(p), n) : IString();
}

} // namespace

const List<RDR_Compiled_Unit*>& LX_Executable_Module_Reader::debug_compiled_units() const {
  if (_units.is_empty() && _debug_base != 0) read_mod();
  return _units;
}

void LX_Executable_Module_Reader::link_symbols(List<const _RDR_Link_Symbol*>& out,
                                               const RDR_Compiled_Unit& unit) const {
  read_spub(static_cast<const LX_Compiled_Unit&>(unit), out);
}

int LX_Executable_Module_Reader::read_mod() const {
  if (_debug_base == 0) return 1;
  const bool nb00 = is_16bit() || _debug_version == SIG_00;
  const unsigned long file_size = _module.size();
  std::uint8_t sig[8];
  bool ok = _module.read(sig, static_cast<int>(_debug_base), 8) == 8;
  List<Dir_Entry> entries(0);
  if (ok) {
    const unsigned long dir = _debug_base + get32(sig + 4);
    std::uint8_t head[8];
    unsigned long count = 0, first = 0;
    const unsigned entry_size = nb00 ? 10 : 12;
    if (dir < _debug_base || dir > 0x7FFFFFF0ul) ok = false;
    else if (nb00 && _module.read(head, static_cast<int>(dir), 2) == 2) count = get16(head), first = dir + 2;
    else if (!nb00 && _module.read(head, static_cast<int>(dir), 8) == 8) count = get32(head + 4), first = dir + 8;
    else ok = false;
    if (ok && count > (file_size > first ? file_size - first : 0) / entry_size) ok = false;
    if (ok && count > 0) {
      int got = 0;
      char* buf = _module.create_buffer(static_cast<int>(first), static_cast<int>(count * entry_size), got);
      ok = buf && got == static_cast<int>(count * entry_size);
      for (unsigned long i = 0; ok && i < count; ++i) {
        const std::uint8_t* e = reinterpret_cast<const std::uint8_t*>(buf) + i * entry_size;
        entries.append(Dir_Entry{get16(e), get16(e + 2), get32(e + 4), nb00 ? get16(e + 8) : get32(e + 8)});
      }
      if (buf) _module.delete_buffer(buf);
    }
  }
  if (!ok) {
    _debug_base = 0;
    return 1;
  }

  // Module indexes used by non-empty entries, numbered in ascending order.
  unsigned highest = 0;
  for (const Dir_Entry& e : entries)
    if (e.module && e.offset && e.size && e.module > highest) highest = e.module;
  List<int> number(static_cast<int>(highest) + 1);
  for (unsigned i = 0; i <= highest; ++i) number.append(0);
  for (const Dir_Entry& e : entries)
    if (e.module && e.offset && e.size) number[static_cast<int>(e.module)] = 1;
  List<LX_Compiled_Unit*> by_number(0);
  auto* self = const_cast<LX_Executable_Module_Reader*>(this);
  for (unsigned i = 1; i <= highest; ++i) {
    if (!number[static_cast<int>(i)]) continue;
    std::unique_ptr<LX_Compiled_Unit> owned(new LX_Compiled_Unit(_module, *self));
    _units.append(owned.get());
    LX_Compiled_Unit* unit = owned.release();
    by_number.append(unit);
    number[static_cast<int>(i)] = by_number.num_items();
  }

  for (const Dir_Entry& e : entries) {
    if (!e.module || e.module > highest || !number[static_cast<int>(e.module)] || !e.size) continue;
    LX_Compiled_Unit& unit = *by_number[number[static_cast<int>(e.module)] - 1];
    auto* s = new File_Debug_Section(_module, _debug_base + e.offset, e.size);
    switch (e.type) {
      case SST_MODULE:
        read_smod(unit, *s);
        delete s;
        break;
      case SST_PUBLICS: replace(unit._publics, s); break;
      case SST_TYPES: replace(unit._types, s); break;
      case SST_SYMBOLS: replace(unit._symbols, s); break;
      case SST_LINES: replace(unit._lines, s); break;
      case SST_LINES_NB00:
        if (nb00) replace(unit._lines, s);
        else delete s;
        break;
      case SST_TYPES_NB04:
        if (!nb00) replace(unit._types, s);
        else delete s;
        break;
      case SST_LINES_NB04:
        if (!nb00) replace(unit._lines, s);
        else delete s;
        break;
      default: delete s;
    }
  }
  return 0;
}

// Name, code contributions, debug style and version of a unit. Names and
// contribution lists that reach past the end of the subsection are cut there.
int LX_Executable_Module_Reader::read_smod(LX_Compiled_Unit& unit, RDR_Debug_Section& section) const {
  unsigned long length = 0;
  const std::uint8_t* p = section.get_section_buffer(length);
  if (!p) return 1;
  rdr::Cursor c(p, p + length);
  const bool ne = is_16bit();
  const bool nb04 = !ne && _debug_version != SIG_00;
  unsigned sec = c.u16();
  unsigned long off = ne ? c.u16() : c.u32();
  unsigned long size = ne ? c.u16() : c.u32();
  c.skip(4);
  unsigned count = c.u16();
  unsigned style = 0, high = 0, low = 0;
  if (nb04) {
    style = c.u16();
    high = c.u8();
    low = c.u8();
  }
  if (c.failed) {
    section.free_section_buffer();
    return 1;
  }
  unit._name = lp_name(c);
  if (count == 0) count = 1;
  unsigned ordinal = 0;
  for (unsigned i = 0; i < count && !c.failed; ++i) {
    if (i > 0) {
      sec = c.u16();
      off = ne ? c.u16() : c.u32();
      size = ne ? c.u16() : c.u32();
      if (c.failed) break;
    }
    const _RDR_Section* s = this->section(sec);
    if (!s) continue;
    unit._subsections.append(new _RDR_Subsection{IString(++ordinal), static_cast<std::uint32_t>(off), s,
                                                 static_cast<std::uint32_t>(size)});
  }
  if (nb04) {
    const unsigned version = high * 256 + low;
    if (style == 0x4C48) unit._debug_style = 3, unit._debug_version = static_cast<unsigned short>(version);
    else if (style == 0 || style == 0x5643) unit._debug_style = 2, unit._debug_version = 4;
    else unit._debug_style = 0, unit._debug_version = static_cast<unsigned short>(version);
  } else if (!ne) {
    unit._debug_style = 2;
    unit._debug_version = 0;
  } else {
    unit._debug_style = 1;
    unit._debug_version = _debug_version == SIG_02 ? 2 : 0;
  }
  section.free_section_buffer();
  return 0;
}

// Public symbols of a unit, kept by the unit (out holds them while the unit
// lives). A record whose name runs past the end of the subsection ends the
// walk.
int LX_Executable_Module_Reader::read_spub(const LX_Compiled_Unit& unit, List<const _RDR_Link_Symbol*>& out) const {
  File_Debug_Section* section = unit._publics;
  if (!section) return 0;
  unsigned long length = 0;
  const std::uint8_t* p = section->get_section_buffer(length);
  if (!p) return 0;
  const bool ne = is_16bit();
  bool strip = true;
  if (!ne)
    for (const _RDR_Subsection* s : unit._subsections)
      if (s->section && s->section->kind == RDR_CODE && s->section->address_size != 16) strip = false;
  RDR_Demangler& dm = _module.default_demangler();
  // Room for as many symbols as the subsection can hold (up to a bound), so
  // that a unit of many symbols moves the list's array once, not at every
  // step of 16.
  out.reserve(out.num_items() + static_cast<int>(std::min<unsigned long>(length / (ne ? 7 : 9), rdr::kReserveBound)));
  rdr::Cursor c(p, p + length);
  while (c.left() > 0) {
    const unsigned long off = ne ? c.u16() : c.u32();
    const unsigned sec = c.u16();
    c.skip(2);
    const unsigned n = c.u8();
    const std::uint8_t* text = c.bytes(n);
    if (c.failed) break;
    const _RDR_Section* s = this->section(sec);
    if (!s) continue;
    const char* name = reinterpret_cast<const char*>(text);
    unsigned len = n;
    if (strip && len > 0 && name[0] == '_') ++name, --len;
    _RDR_Link_Symbol& sym = unit._link_store.emplace_back(
        _RDR_Link_Symbol{IString(name, len), IString(), IString(), static_cast<std::uint32_t>(off), s, 0});
    try {
      if (ne) sym.demangled_name = sym.base_name = sym.name;
      else dm.demangle_name(sym.name, sym.demangled_name, sym.base_name);
      out.append(&sym);
    } catch (...) {
      unit._link_store.pop_back();
      throw;
    }
  }
  section->free_section_buffer();
  return 0;
}

LX_Compiled_Unit::LX_Compiled_Unit(const RDR_Module& module, LX_Executable_Module_Reader& reader)
    : RDR_Compiled_Unit(module), _reader(reader), _object_module_reader(nullptr), _subsections(0), _link_state(0),
      _link_symbols(0), _debug_style(0), _debug_version(0), _publics(nullptr), _symbols(nullptr), _types(nullptr),
      _lines(nullptr) {}

LX_Compiled_Unit::~LX_Compiled_Unit() {
  delete _object_module_reader;
  for (const _RDR_Subsection* s : _subsections) delete s;
  delete _publics;
  delete _symbols;
  delete _types;
  delete _lines;
}

IString& LX_Compiled_Unit::name(IString& out) const { return out = _name; }
const IString& LX_Compiled_Unit::name() const { return _name; }
const IString& LX_Compiled_Unit::base_name() const {
  if (_base_name.empty()) _module.file_system().base_name(_base_name, _name);
  return _base_name;
}
IString& LX_Compiled_Unit::base_name(IString& out) const { return out = base_name(); }
const IString& LX_Compiled_Unit::root_name() const {
  if (_root_name.empty()) _module.file_system().root_name(_root_name, _name);
  return _root_name;
}
IString& LX_Compiled_Unit::root_name(IString& out) const { return out = root_name(); }

int LX_Compiled_Unit::has_debug_information() const {
  if (_debug_style == 3 && _debug_version == 2) return 0;
  for (File_Debug_Section* s : {_symbols, _types, _lines})
    if (s && s->section_size() != 0) return 1;
  return 0;
}

RDR_Object_Module_Reader* LX_Compiled_Unit::object_module_reader() const {
  if (_object_module_reader) return _object_module_reader;
  if (!has_debug_information() || _debug_style == 0 || _debug_style > 3) return nullptr;
  RDR_Compiled_Unit* shared = nullptr;
  if (!_types || _types->section_size() == 0) {
    char name[16];
    std::snprintf(name, sizeof name, _debug_style == 3 ? "$$HL%2.2hd" : "$$MS%2.2hd",
                  static_cast<short>(_debug_version));
    for (RDR_Compiled_Unit* u : _reader.compiled_units())
      if (u->name() == name) {
        if (u != this) shared = u;
        break;
      }
  }
  auto* self = const_cast<LX_Compiled_Unit*>(this);
  if (_debug_style == 3)
    _object_module_reader = create_hll_object_module_reader(_module, *self, _debug_version, _symbols, _types,
                                                            _lines, shared);
  else
    _object_module_reader = create_ms_object_module_reader(_module, *self, _debug_style == 1 ? 16 : 32,
                                                           _debug_version, _symbols, _types, _lines, shared);
  return _object_module_reader;
}

const List<const _RDR_Link_Symbol*>& LX_Compiled_Unit::link_symbols() const {
  if (!(_link_state & 1)) {
    // Kept only when whole: a read that fails partway takes back what it
    // added, and the next asks again.
    try {
      if (RDR_Executable_Module_Reader* exe = _module.executable_module_reader()) exe->link_symbols(_link_symbols, *this);
    } catch (...) {
      _link_symbols.clear();
      _link_store.clear();
      throw;
    }
    _link_state |= 1;
  }
  return _link_symbols;
}

void LX_Compiled_Unit::find_link_symbols(List<const _RDR_Link_Symbol*>& out, const IString& name) const {
  for (const _RDR_Link_Symbol* s : link_symbols())
    if (s->base_name == name) out.append(s);
}

const List<const _RDR_Subsection*>& LX_Compiled_Unit::subsections() const { return _subsections; }

const _RDR_Subsection* LX_Compiled_Unit::find_subsection(const IString& section_name, int offset) const {
  return rdr_find_subsection(_subsections, section_name, static_cast<unsigned>(offset));
}

void LX_Compiled_Unit::find_subsections(List<const _RDR_Subsection*>& out, const IString& name) const {
  rdr_find_subsections(out, _subsections, name);
}
