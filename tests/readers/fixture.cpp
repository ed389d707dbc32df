/*
 * Builds executables in memory, writes them to disk and opens them with the module reader. Tests
 * start from basic_lx for plain modules, raw_module for hand-made debug subsections or
 * program_module for complete units, and pass the result to open_module. That serialises the
 * module and hands the bytes to open_bytes, which saves them in one shared temporary directory and
 * opens the file. Tests that damage an image serialise it themselves, patch the bytes and call
 * open_bytes directly.
 */
#include "fixture.hpp"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <unistd.h>

#include "tarnfsys.hpp"
#include "../shared/tempdir.hpp"

namespace rt {

// Built on the first call and shared by later ones; it stays alive when a test ends, so modules
// may go on using it.
const CUL_File_System& file_system() {
  static Tarn_File_System fs;
  return fs;
}


// The directory is made once per process. Names are not made unique: saving a second image under
// the same name replaces the first.
std::string temp_path(const std::string& name) {
  static Temp_Dir dir("readers_test.");
  return dir.path() + "/" + name;
}

bool save_file(const tarnfix::Bytes& bytes, const std::string& path) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  // An empty image skips the write, since data() may then be null. The file is closed even after a
  // failed write, and the result of fclose counts because buffered bytes may fail only then.
  const bool ok = bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  return std::fclose(f) == 0 && ok;
}

Opened open_bytes(const tarnfix::Bytes& bytes, const std::string& name) {
  Opened o;
  const std::string path = temp_path(name);
  if (!save_file(bytes, path)) return o;
  Tarn_Module_Reader reader(IString(""), file_system());
  o.module.reset(reader.qualified_module(IString(path.c_str())));
  o.exe = static_cast<LX_Executable_Module_Reader*>(o.module->executable_module_reader());
  return o;
}

Opened open_module(const tarnfix::Module& m, const std::string& name) {
  std::string error;
  tarnfix::Written w = tarnfix::write(m, &error);
  return open_bytes(w.bytes, name);
}

// Object numbers start at 1, so the entry point lies in code, and the stack and automatic data in
// data. The stack offset 0x800 is the end of the data object. In NE it is ne_flags 1 that marks
// the second segment as data.
tarnfix::Module basic_lx(tarnfix::Format format) {
  tarnfix::Module m;
  m.format = format;
  tarnfix::Object code;
  code.base = 0x10000;
  code.vsize = 0x1000;
  code.flags = tarnfix::ObjRead | tarnfix::ObjExec | tarnfix::ObjBig;
  code.data.zeros(0x100);
  tarnfix::Object data;
  data.base = 0x20000;
  data.vsize = 0x800;
  data.flags = tarnfix::ObjRead | tarnfix::ObjWrite | tarnfix::ObjBig;
  data.ne_flags = 1;
  data.data.zeros(0x10);
  m.objects = {code, data};
  m.entry_object = 1;
  m.entry_offset = 0x10;
  m.stack_object = 2;
  m.stack_offset = 0x800;
  m.auto_data = 2;
  return m;
}

tarnfix::Module raw_module(const std::vector<Raw_Unit>& units, const std::string& sig, tarnfix::Format format) {
  tarnfix::Module m = basic_lx(format);
  const bool ne = format == tarnfix::Format::Ne;
  tarnfix::DebugInfo info(sig);
  if (ne) info.set_nb04_layout(false);  // every NE directory has the NB00 layout
  const tarnfix::ModuleLayout layout =
      ne ? tarnfix::ModuleLayout::Ne : info.nb04_layout() ? tarnfix::ModuleLayout::Nb04 : tarnfix::ModuleLayout::Nb00;
  for (std::size_t i = 0; i < units.size(); ++i) {
    const Raw_Unit& u = units[i];
    const auto mod = static_cast<std::uint16_t>(i + 1);
    info.add({tarnfix::SstModule, mod,
              tarnfix::module_subsection(layout, u.contributions, u.name, u.style,
                                         static_cast<std::uint16_t>(u.version)),
              {}, {}});
    // Empty parts get no directory entry at all, which is how a test describes a unit without
    // symbols, types or publics.
    if (!u.publics.empty()) info.add({tarnfix::SstPublics, mod, u.publics, {}, {}});
    if (!u.symbols.empty()) info.add({tarnfix::SstSymbols, mod, u.symbols, {}, {}});
    if (!u.types.empty()) info.add({tarnfix::SstTypes, mod, u.types, {}, {}});
    if (!u.lines.empty()) info.add({tarnfix::SstLines, mod, u.lines, {}, {}});
  }
  m.debug = info;
  return m;
}

} // namespace rt

namespace rt {

const std::vector<Program_Kind>& program_kinds() {
  using tarnfix::Format;
  using tarnfix::Style;
  static const std::vector<Program_Kind> kinds = {
      {"LX NB04 HLL 4", Format::Lx, "NB04", Style::Hll, 4},
      {"LX NB14 HLL 3", Format::Lx, "NB14", Style::Hll, 3},
      {"LE NB04 HLL 1", Format::Le, "NB04", Style::Hll, 1},
      {"LX NB04 CV 32", Format::Lx, "NB04", Style::Cv, 32},
      {"LX NB00 CV 32", Format::Lx, "NB00", Style::Cv, 32},
      {"NE NB00 CV 16", Format::Ne, "NB00", Style::Cv, 16},
      {"NE NB02 CV 16", Format::Ne, "NB02", Style::Cv, 16},
  };
  return kinds;
}

tarnfix::Module program_module(const Program_Kind& kind) {
  tarnfix::Module m = basic_lx(kind.format);
  m.exports = {{"main", 1, 1, 0x10, 3, true}};
  tarnfix::DebugInfo info(kind.sig);
  if (kind.format == tarnfix::Format::Ne) info.set_nb04_layout(false);
  m.debug = info;
  for (int u = 0; u < 2; ++u) {
    tarnfix::DebugUnit unit;
    unit.name = u == 0 ? "main.c" : "util.c";
    unit.style = kind.style;
    unit.version = kind.version;
    // The units take 0x00 to 0x7F and 0x80 to 0xFF of the code object, which together fill its
    // 0x100 stored bytes.
    const std::uint32_t base = u == 0 ? 0 : 0x80;
    unit.contributions = {{1, base, 0x80}};
    unit.publics = {{u == 0 ? "_main" : "_helper", 1, base + 0x10, 0}};
    unit.files = {u == 0 ? "src/main.c" : "src/util.c", "src/defs.h"};
    for (std::uint16_t i = 0; i < 8; ++i)
      unit.lines.push_back({static_cast<std::uint16_t>(i < 6 ? 1 : 2), static_cast<std::uint16_t>(10 + i), 1,
                            base + 0x10 + i * 8u});
    tarnfix::UserType st{tarnfix::UserType::Struct, "pair", 8, {{"a", 0x82, 0}, {"b", 0x82, 4}}, {}, {}, {}};
    // A type reference is either a number such as 0x82 or, with number 0, the name of another type
    // of the unit.
    tarnfix::UserType ptr{tarnfix::UserType::Pointer, "ppair", 4, {}, {}, {0, "pair"}, {}};
    tarnfix::UserType en{tarnfix::UserType::Enum, "color", 4, {}, {}, {}, {{"red", 0}, {"blue", 7}}};
    tarnfix::UserType td{tarnfix::UserType::Typedef, "pair_t", 0, {}, {}, {0, "pair"}, {}};
    unit.types = {st, ptr, en, td};
    tarnfix::Procedure p;
    p.name = u == 0 ? "main" : "helper";
    p.offset = base + 0x10;
    p.length = 0x40;
    p.params = {{"argc", {0x82, ""}, 8, -1}};
    p.locals = {{"p", {0, "ppair"}, -4, -1}, {"r", {0x86, ""}, 0, 19}};
    p.blocks = {{base + 0x20, 0x10, {{"inner", {0, "color"}, -8, -1}}}};
    unit.procedures = {p};
    // The two globals sit at offsets 0 and 4 of object 2, so they do not overlap.
    unit.globals = {{u == 0 ? "counter" : "total", 2, 4u * u, {0x82, ""}}};
    m.units.push_back(unit);
  }
  return m;
}

} // namespace rt
