// HLL reader: source files, file inclusions and line numbers of versions 1, 3 and 4.
#include "rdrbytes.hpp"
#include "rdrfmt.hpp"
#include "rdrlx.hpp"

using rdr::get16;
using rdr::get32;

namespace {
// Bytes per entry of a line table of type 0, 1 or 2; 0 for other types.
unsigned entry_size(unsigned type) { return type == 0 ? 8 : type == 1 ? 12 : type == 2 ? 16 : 0; }
// The order test comes first because a negative difference would turn into a huge unsigned number.
// Comparing sizes also avoids forming a pointer past the end.
bool fits(const std::uint8_t* p, const std::uint8_t* end, unsigned long n) {
  return p <= end && static_cast<unsigned long>(end - p) >= n;
}
} // namespace

// Finds the file-name table behind the line tables, or returns null if a table has an unknown type
// or does not fit. In all versions the result points at a 12-byte header with the name count at
// offset 8, as read_names expects.
const std::uint8_t* HLL_Object_Module_Reader::file_name_table(const std::uint8_t* p, const std::uint8_t* end) {
  if (_version < 3) {
    if (!fits(p, end, 8) || !entry_size(p[2])) return nullptr;
    // With type 0, 10 lines and 2 of the six-byte entries, the names start at 8 + 80 + 12 = 100.
    const unsigned long skip = 8ul + get16(p + 4) * entry_size(p[2]) + get16(p + 6) * 6ul;
    return fits(p, end, skip) ? p + skip : nullptr;
  }
  if (_version == 3) {
    if (!fits(p, end, 12) || !entry_size(p[2])) return nullptr;
    const unsigned long skip = 12ul + get16(p + 4) * entry_size(p[2]);
    return fits(p, end, skip) ? p + skip : nullptr;
  }
  // Here tables of several types follow one another, so each is stepped over by its own size until
  // type 3, whose body holds the names.
  while (fits(p, end, 8)) {
    const unsigned type = p[2];
    unsigned long skip;
    if (type <= 2) {
      if (!fits(p, end, 12)) return nullptr;
      skip = 12ul + get16(p + 4) * entry_size(type);
    } else if (type == 3) {
      if (!fits(p, end, 12)) return nullptr;
      return p + 12;
    } else if (type == 4) {
      skip = 8ul + get16(p + 4) * 8ul;
    } else {
      return nullptr;
    }
    if (!fits(p, end, skip)) return nullptr;
    p += skip;
  }
  return nullptr;
}

// Names of the file-name table: mode 1 the first only, mode 2 all of them
// (the first dropped when the primary file was read already).
void HLL_Object_Module_Reader::read_names(int mode, const std::uint8_t* table, const std::uint8_t* end) {
  if (!table || !fits(table, end, 12)) return;
  const std::uint32_t count = get32(table + 8);
  rdr::Cursor c(table + 12, end);
  // Settled before the loop, so that names added in it cannot change the choice.
  const bool drop_first = mode == 2 && _primary_source_file;
  for (std::uint32_t i = 0; i < count; ++i) {
    const unsigned n = c.u8();
    const std::uint8_t* text = c.bytes(n);
    // The count comes from the data and may be too large; the end of the data stops the loop.
    if (c.failed) break;
    if (i == 0 && drop_first) continue;
    add_source_file(reinterpret_cast<const char*>(text), n);
    if (mode == 1) break;
  }
}

void HLL_Object_Module_Reader::read_source_files(int mode) {
  unsigned long size = 0;
  const std::uint8_t* data = buffer_of(_lines, size);
  if (data) read_names(mode, file_name_table(data, data + size), data + size);
  convert_source_file_names();
}

// Reads just the first file name if no source file is known yet, and falls back on the full
// inclusion table if that gives nothing. Null means there are no inclusions.
const _RDR_File_Inclusion* HLL_Object_Module_Reader::root_file_inclusion() {
  if (!(_state & 1) && !_primary_source_file) build_whole([this] {
      read_source_files(1);
      build_file_inclusion_table();
    });
  if (_file_inclusions.is_empty()) file_inclusions();
  return _file_inclusions.is_empty() ? nullptr : _file_inclusions[0];
}

int HLL_Object_Module_Reader::find_base_offset(unsigned long address, unsigned short segment, unsigned long& offset) {
  RDR_Executable_Module_Reader* exe = _module.executable_module_reader();
  if (!exe) return 0;
  for (const _RDR_Section* s : exe->sections())
    if (s->number == segment && address >= s->base_address && address - s->base_address < s->size) {
      offset = address - s->base_address;
      return 1;
    }
  return 0;
}

// The entries of a type-0 table; the cursor ends after them in every case.
void HLL_Object_Module_Reader::decode_lines(rdr::Cursor& c, unsigned count, unsigned segment, bool have_base,
                                            std::uint32_t base) {
  // A count larger than the data is cut down: 10 entries with 50 bytes left give 6 whole ones, and
  // the cursor goes to the limit.
  const std::uint8_t* after = c.left() >= count * 8ul ? c.pos + count * 8ul : c.limit;
  int contributions = 0;
  const _RDR_Subsection* sub = contribution_in(segment, contributions);
  if (!have_base) {
    // Without a base, offsets count from the start of the contribution. With several in the
    // segment it is unclear which one is meant, so the table yields no lines.
    if (contributions != 1) sub = nullptr;
    else base = sub->offset;
  }
  const unsigned fit = static_cast<unsigned>((after - c.pos) / 8);
  _RDR_Source_Line* block = sub && sub->section ? allocate_lines(fit) : nullptr;
  unsigned used = 0;
  const int inclusions = _file_inclusions.num_items();
  for (unsigned i = 0; block && i < fit; ++i) {
    const std::uint8_t* e = c.pos + i * 8ul;
    const unsigned line = get16(e);
    // The file number is a single byte before version 3 and 16 bits from then on.
    const unsigned file = _version < 3 ? e[2] : get16(e + 2);
    // File numbers start at 1. The inclusion table must be filled before this runs, or every entry
    // is dropped here.
    if (file == 0 || static_cast<int>(file) > inclusions || line == 0) continue;
    add_line(block, used, _file_inclusions[static_cast<int>(file) - 1], line, sub->section, base + get32(e + 4));
  }
  c.pos = after;
}

// Walks the line tables, decoding those of type 0 and stepping over the others. Each branch must
// leave the cursor exactly at the next header; a table that does not fit ends the walk, and lines
// already added stay.
void HLL_Object_Module_Reader::build_source_line_info() {
  unsigned long size = 0;
  const std::uint8_t* data = buffer_of(_lines, size);
  if (!data) return;
  rdr::Cursor c(data, data + size);
  if (_version < 3) {
    if (c.left() < 8) return;
    const unsigned type = data[2], count = get16(data + 4);
    c.skip(8);
    const _RDR_Subsection* first = first_contribution();
    // This header names no segment, so the one of the first contribution is used.
    if (type == 0 && first && first->section) decode_lines(c, count, first->section->number, false, 0);
    return;
  }
  while (c.left() >= 8) {
    const std::uint8_t* h = c.pos;
    const unsigned type = h[2], count = get16(h + 4);
    if (_version == 3) {
      if (type > 2 || c.left() < 12) return;
      const std::uint32_t names = get32(h + 8);
      c.skip(12);
      if (type == 0) decode_lines(c, count, get16(h + 6), false, 0);
      else if (!c.skip(count * entry_size(type))) return;
      // In version 3 each table is followed by its own names, whose size in bytes is in the
      // header.
      if (!c.skip(names)) return;
      continue;
    }
    if (type > 4) return;
    if (type == 4) {
      if (!c.skip(8) || !c.skip(count * 8u)) return;
      continue;
    }
    if (c.left() < 12) return;
    // The meaning depends on the type: an address for type 0, the size of the body for type 3.
    const std::uint32_t word = get32(h + 8);
    c.skip(12);
    if (type == 3) {
      if (!c.skip(word)) return;
      continue;
    }
    unsigned long base = 0;
    // The address is turned into an offset within its section. If no section holds it, the table
    // is skipped like those of types 1 and 2.
    if (type == 0 && find_base_offset(word, get16(h + 6), base))
      decode_lines(c, count, get16(h + 6), true, static_cast<std::uint32_t>(base));
    else if (!c.skip(count * entry_size(type))) return;
  }
}
