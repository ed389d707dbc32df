// Pending breakpoints: locations in a library the program has not loaded yet.
// The library is found among the program's neighbours, then in the folders
// of the system's LIBPATH, and the engine's load trap on it stops the program
// when it loads, so that the breakpoint is planted before its code runs.
#include <dirent.h>
#include <tarn/kernel.h>

#include <algorithm>
#include <cctype>
#include <memory>

#include "debugger.hpp"
#include "dslproc.hpp"
#include "dslthrd.hpp"
#include "dsltrap.hpp"
#include "rdrexe.hpp"
#include "rdromr.hpp"
#include "rdrtarn.hpp"

namespace {

std::string upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

// Whether a library's debug information or exports hold the location:
// FUNCTION, or FILE:LINE of one of its source files.
bool holds(RDR_Executable_Module_Reader& exe, const std::string& where) {
  std::string file;
  is_file_line(where, &file);
  auto named = [&](const _RDR_Link_Symbol* s) { return names_function(function_of(text(s->name), 0, 0), where); };
  if (file.empty())
    for (const _RDR_Link_Symbol* s : exe.export_symbols())
      if (named(s)) return true;
  for (RDR_Compiled_Unit* unit : exe.compiled_units()) {
    if (file.empty()) {
      for (const _RDR_Link_Symbol* s : unit->function_entries())
        if (named(s)) return true;
      continue;
    }
    RDR_Object_Module_Reader* r = unit->object_module_reader();
    if (!r) continue;
    for (const _RDR_Source_Line* l : r->source_lines())
      if (l->inclusion && l->inclusion->source_file && text(l->inclusion->source_file->base_name) == file) return true;
  }
  return false;
}

// The libraries (".DLL" files) of a folder, by name.
std::vector<std::string> libraries_in(const std::string& dir) {
  std::vector<std::string> files;
  DIR* d = opendir(dir.c_str());
  if (!d) return files;
  while (dirent* e = readdir(d)) {
    std::string n = e->d_name;
    if (n.size() > 4 && upper(n.substr(n.size() - 4)) == ".DLL") files.push_back(n);
  }
  closedir(d);
  std::sort(files.begin(), files.end());
  return files;
}

}  // namespace

std::vector<std::string> Debugger::library_folders() {
  size_t slash = _program.rfind('/');
  std::vector<std::string> dirs{slash == std::string::npos ? "." : _program.substr(0, slash)};
  IString lib_path;
  _session.host.file_system.get_lib_path(lib_path);
  std::string list = text(lib_path);
  for (size_t at = 0; at <= list.size();) {
    size_t end = std::min(list.find(';', at), list.size());
    std::string folder = trim(list.substr(at, end - at));
    char host[1024];
    if (!folder.empty() && TarnHostPath(folder.c_str(), host, sizeof host) == TRC_OK) dirs.push_back(host);
    at = end + 1;
  }
  return dirs;
}

std::string Debugger::library_holding(const std::string& where) {
  Tarn_Module_Reader reader{IString("")};
  for (const std::string& dir : library_folders())
    for (const std::string& f : libraries_in(dir)) {
      std::unique_ptr<RDR_Module> module(reader.qualified_module(IString((dir + "/" + f).c_str())));
      RDR_Executable_Module_Reader* exe = module ? module->executable_module_reader() : nullptr;
      if (exe && holds(*exe, where)) return upper(f);
    }
  return "";
}

void Debugger::trap_library(const std::string& library) {
  if (!_session.process || library.empty()) return;
  for (const Library_Trap& t : _library_traps)
    if (t.module == library) return;
  DSL_Trap* trap = nullptr;
  _session.on_dispatcher([&] { trap = _session.process->add_load_trap(IString(library.c_str()), 0, 1, 0, 1, nullptr, nullptr); });
  if (trap) _library_traps.push_back({library, trap});
}

bool Debugger::libraries_loaded(bool module_added) {
  bool loaded = module_added && !_library_traps.empty();
  if (!loaded) return false;
  update_info();
  for (auto& b : _breaks)
    // Planted as the library loads, without a word (the stop tells where).
    if (!b->watch && !b->address && b->enabled) plant(*b);
  return true;
}
