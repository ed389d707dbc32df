#include "fixture.hpp"

#include <cstdlib>
#include <unistd.h>

#include "tarnfsys.hpp"

namespace rt {

const CUL_File_System& file_system() {
  static Tarn_File_System fs;
  return fs;
}

std::string temp_path(const std::string& name) {
  static std::string dir = [] {
    char tmpl[] = "/tmp/readers_test.XXXXXX";
    const char* d = mkdtemp(tmpl);
    return std::string(d ? d : "/tmp");
  }();
  return dir + "/" + name;
}

Opened open_bytes(const tarnfix::Bytes& bytes, const std::string& name) {
  Opened o;
  const std::string path = temp_path(name);
  if (!tarnfix::save(bytes, path)) return o;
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
    if (!u.publics.empty()) info.add({tarnfix::SstPublics, mod, u.publics, {}, {}});
    if (!u.symbols.empty()) info.add({tarnfix::SstSymbols, mod, u.symbols, {}, {}});
    if (!u.types.empty()) info.add({tarnfix::SstTypes, mod, u.types, {}, {}});
    if (!u.lines.empty()) info.add({tarnfix::SstLines, mod, u.lines, {}, {}});
  }
  m.debug = info;
  return m;
}

} // namespace rt
