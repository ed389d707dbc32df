// LX, LE and NE executable reader: sections, entry point, exports and the
// debug information's location.
#include "rdrlx.hpp"

#include <cstring>
#include <memory>
#include <new>

#include "cultypes.hpp"
#include "rdrbytes.hpp"
#include "rdromr.hpp"

using rdr::get16;
using rdr::get32;

namespace {

// Reads exactly length bytes at offset; false on a short read or an offset
// that no file can hold.
bool read_exact(const RDR_Module& m, unsigned long offset, unsigned long length, void* dst) {
  if (offset > 0x7FFFFFFFul || length > 0x7FFFFFFFul) return false;
  return m.read(dst, static_cast<int>(offset), static_cast<int>(length)) == static_cast<int>(length);
}

_RDR_Section* make_section(unsigned number, unsigned char kind, unsigned address_size, unsigned size,
                           unsigned base) {
  return new _RDR_Section{number, IString(number), kind, address_size, size, 0, base};
}

const List<IString*>& empty_links() {
  static const List<IString*> none;
  return none;
}

} // namespace

// Entry point: the section named by its number, the offset in it.
void LX_Executable_Module_Reader::set_entry_point(unsigned section, unsigned offset) {
  IString module_name;
  _module.name(module_name);
  _entry_point = new CUL_Relocatable_Location(IString(section), module_name, Unsigned_Bits(offset));
}

// The object or segment table; a short read leaves the section list empty.
void LX_Executable_Module_Reader::read_sections(unsigned long offset, unsigned long count, unsigned auto_data) {
  const bool ne = is_16bit();
  const unsigned entry = ne ? 8 : 24;
  const unsigned long file_size = _module.size();
  if (count == 0 || count > file_size / entry || offset >= file_size) return;
  int got = 0;
  char* buf = _module.create_buffer(static_cast<int>(offset), static_cast<int>(count * entry), got);
  if (buf && got == static_cast<int>(count * entry)) {
    for (unsigned long i = 0; i < count; ++i) {
      const std::uint8_t* e = reinterpret_cast<const std::uint8_t*>(buf) + i * entry;
      const unsigned number = static_cast<unsigned>(i + 1);
      _RDR_Section* s;
      if (ne) {
        s = make_section(number, (get16(e + 4) & 1) ? RDR_DATA : RDR_CODE, 0x10, get16(e + 6), 0);
      } else {
        const std::uint32_t flags = get32(e + 8);
        s = make_section(number, (flags & 0x0004) ? RDR_CODE : RDR_DATA, (flags & 0x2000) ? 0x20 : 0x10, get32(e),
                         get32(e + 4));
      }
      _sections.append(s);
      if (number == auto_data) _default_data_section = s;
    }
  }
  if (buf) _module.delete_buffer(buf);
}

LX_Executable_Module_Reader::LX_Executable_Module_Reader(const RDR_Module& module, const EXEHDR& mz,
                                                         unsigned short signature, const TARNHDR32& header)
    : RDR_Executable_Module_Reader(module), _signature(signature) {
  const std::uint8_t* h = header.bytes;
  const unsigned long nh = mz.new_header;
  set_entry_point(get32(h + 0x18), get32(h + 0x1C));
  _module_flags = get32(h + 0x10);
  read_sections(nh + get32(h + 0x40), get32(h + 0x44), get32(h + 0x94));

  const std::uint32_t dbg = get32(h + 0x98), dbg_len = get32(h + 0x9C);
  std::uint8_t sig[8];
  if (dbg && dbg_len && read_exact(module, dbg, 8, sig) && get16(sig) == SIG_NB) {
    std::uint16_t v = get16(sig + 2);
    if (v == SIG_00 || v == SIG_04 || v == SIG_14) {
      _debug_nb = SIG_NB;
      _debug_version = v;
      _debug_base = dbg;
    }
  }

  const std::uint32_t resident = get32(h + 0x58), entry = get32(h + 0x5C), directives = get32(h + 0x60),
                      fixup_pages = get32(h + 0x68);
  if (resident < entry) _resident_names = new File_Debug_Section(module, nh + resident, entry - resident);
  if (directives != 0 && directives > entry)
    _entry_table = new File_Debug_Section(module, nh + entry, directives - entry);
  else if (directives == 0 && fixup_pages > entry)
    _entry_table = new File_Debug_Section(module, nh + entry, fixup_pages - entry);
}

LX_Executable_Module_Reader::LX_Executable_Module_Reader(const RDR_Module& module, const EXEHDR& mz,
                                                         unsigned short signature, const TARNHDR16& header)
    : RDR_Executable_Module_Reader(module), _signature(signature) {
  const std::uint8_t* h = header.bytes;
  const unsigned long nh = mz.new_header;
  set_entry_point(get16(h + 0x16), get16(h + 0x14));
  _module_flags = get16(h + 0x0C);
  read_sections(nh + get16(h + 0x22), get16(h + 0x1C), get16(h + 0x0E));

  // The debug information ends the file: "NBxx" and the distance back to it.
  const unsigned long size = module.size();
  std::uint8_t trailer[8];
  if (size > 8 && read_exact(module, size - 8, 8, trailer) && get16(trailer) == SIG_NB) {
    const std::uint16_t v = get16(trailer + 2);
    const std::uint32_t distance = get32(trailer + 4);
    std::uint8_t sig[8];
    // The signature there must be readable in full: a distance below 8
    // would read past the end of the file.
    if ((v == SIG_00 || v == SIG_02 || v == SIG_04 || v == SIG_14) && size > distance &&
        read_exact(module, size - distance, 8, sig)) {
      _debug_nb = get16(sig);
      _debug_version = get16(sig + 2);
      _debug_base = size - distance;
    }
  }

  const unsigned resident = get16(h + 0x26), modref = get16(h + 0x28);
  if (resident < modref) _resident_names = new File_Debug_Section(module, nh + resident, modref - resident);
  _entry_table = new File_Debug_Section(module, nh + get16(h + 0x04), get16(h + 0x06));
}

LX_Executable_Module_Reader::~LX_Executable_Module_Reader() {
  for (RDR_Compiled_Unit* u : _units) delete u;
  for (const _RDR_Link_Symbol* s : _exports) delete s;
  for (const _RDR_Section* s : _sections) delete s;
  delete _entry_point;
  delete _resident_names;
  delete _entry_table;
}

CUL_Relocatable_Location LX_Executable_Module_Reader::entry_point() const { return *_entry_point; }
int LX_Executable_Module_Reader::is_stripped() const { return _debug_base == 0 ? 1 : 0; }

// The module-type bits of the header flags mark a library.
int LX_Executable_Module_Reader::is_shared_library() const {
  if (is_16bit()) return (_module_flags & 0x8000) ? 1 : 0;
  return (_module_flags & 0x38000) == 0x8000 ? 1 : 0;
}

const List<const _RDR_Section*>& LX_Executable_Module_Reader::sections() const { return _sections; }
const _RDR_Section* LX_Executable_Module_Reader::default_data_section() const { return _default_data_section; }
const List<IString*>& LX_Executable_Module_Reader::library_links() const { return empty_links(); }
int LX_Executable_Module_Reader::library_contains(const IString&) const { return 0; }
void LX_Executable_Module_Reader::subsections(List<const _RDR_Subsection*>&, const RDR_Compiled_Unit&) const {}

const _RDR_Section* LX_Executable_Module_Reader::section(unsigned number) const {
  if (number == 0 || number > static_cast<unsigned>(_sections.num_items())) return nullptr;
  return _sections[static_cast<int>(number - 1)];
}

const List<const _RDR_Link_Symbol*>& LX_Executable_Module_Reader::export_symbols() const {
  if (_exports.is_empty()) build_export_symbols();
  return _exports;
}

int LX_Executable_Module_Reader::lookup_ordinal(unsigned short ordinal, unsigned short& object,
                                                unsigned long& offset, unsigned short& flags) const {
  if (!_entry_table || ordinal == 0) return 0;
  unsigned long length = 0;
  const std::uint8_t* p = _entry_table->get_section_buffer(length);
  if (!p) return 0;
  rdr::Cursor c(p, p + length);
  const bool ne = is_16bit();
  unsigned next = 1;
  for (;;) {
    const unsigned count = c.u8();
    if (c.failed || count == 0) return 0;
    const unsigned type = c.u8();
    unsigned bundle_object = 0;
    if (!ne && type != 0) bundle_object = c.u16();
    if (c.failed) return 0;
    unsigned size;
    if (ne) size = type == 0 ? 0 : type == 0xFF ? 6 : 3;
    else size = type == 0 ? 0 : type == 1 ? 3 : type == 2 ? 5 : type == 3 ? 5 : type == 4 ? 7 : 3;
    if (ordinal >= next + count) {
      next += count;
      if (!c.skip(size * count)) return 0;
      continue;
    }
    if (size == 0 || !c.skip(size * (ordinal - next))) return 0;
    const bool resolves = ne ? type == 1 : (type == 1 || type == 3);
    if (!resolves) return 0;
    const std::uint8_t f = c.u8();
    const unsigned long off = (ne || type == 1) ? c.u16() : c.u32();
    if (c.failed) return 0;
    object = static_cast<unsigned short>(ne ? 1 : bundle_object);
    flags = f;
    offset = off;
    return 1;
  }
}

// Exported entries of code objects, named by the resident-name table. An
// entry counts as exported when its flag byte has bit 0 set.
void LX_Executable_Module_Reader::build_export_symbols() const {
  if (!_resident_names || !_entry_table) return;
  unsigned long length = 0;
  const std::uint8_t* p = _resident_names->get_section_buffer(length);
  if (p) {
    rdr::Cursor c(p, p + length);
    RDR_Demangler& dm = _module.default_demangler();
    for (;;) {
      const unsigned n = c.u8();
      if (c.failed || n == 0) break;
      const std::uint8_t* text = c.bytes(n);
      const unsigned short ordinal = c.u16();
      if (c.failed) break;
      if (ordinal == 0) continue;
      unsigned short object = 0, flags = 0;
      unsigned long offset = 0;
      if (!lookup_ordinal(ordinal, object, offset, flags)) continue;
      const _RDR_Section* s = section(object);
      if (!s || s->kind != RDR_CODE || !(flags & 1)) continue;
      std::unique_ptr<_RDR_Link_Symbol> sym(new _RDR_Link_Symbol{
          IString(reinterpret_cast<const char*>(text), n), IString(), IString(), static_cast<std::uint32_t>(offset), s, 0});
      dm.demangle_name(sym->name, sym->demangled_name, sym->base_name);
      _exports.append(sym.get());
      sym.release();
    }
  }
  _resident_names->free_section_buffer();
  _entry_table->free_section_buffer();
}

RDR_Executable_Module_Reader* create_lx_executable_module_reader(RDR_Module& module, EXEHDR& mz,
                                                                 unsigned short signature, TARNHDR32& header) {
  return new (std::nothrow) LX_Executable_Module_Reader(module, mz, signature, header);
}

RDR_Executable_Module_Reader* create_lx_executable_module_reader(RDR_Module& module, EXEHDR& mz,
                                                                 unsigned short signature, TARNHDR16& header) {
  return new (std::nothrow) LX_Executable_Module_Reader(module, mz, signature, header);
}
