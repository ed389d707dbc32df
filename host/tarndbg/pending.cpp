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

// What a library's exports and debug information name: functions, and the
// source files its lines are of.
void read_names(RDR_Executable_Module_Reader& exe, Library_Names& names) {
  auto add_function = [&](const _RDR_Link_Symbol* s) { names.functions.push_back(function_of(text(s->name), 0, 0)); };
  for (const _RDR_Link_Symbol* s : exe.export_symbols()) add_function(s);
  for (RDR_Compiled_Unit* unit : exe.compiled_units()) {
    for (const _RDR_Link_Symbol* s : unit->function_entries()) add_function(s);
    RDR_Object_Module_Reader* r = unit->object_module_reader();
    if (!r) continue;
    for (const _RDR_Source_Line* l : r->source_lines())
      if (l->inclusion && l->inclusion->source_file) {
        std::string file = text(l->inclusion->source_file->base_name);
        if (std::find(names.files.begin(), names.files.end(), file) == names.files.end()) names.files.push_back(file);
      }
  }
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

// Whether one of the module's sections holds the address.
bool module_holds(DSL_Loaded_Module& module, unsigned long address) {
  for (DSL_Loaded_Section* s : module.loaded_sections())
    if (address - static_cast<unsigned>(s->begin().address()) < static_cast<unsigned>(s->size())) return true;
  return false;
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

const std::vector<Library_Names>& Debugger::library_names() {
  if (_library_names_read) return _library_names;
  _library_names_read = true;
  _library_names.clear();
  Tarn_Module_Reader reader{IString("")};
  for (const std::string& dir : library_folders())
    for (const std::string& f : libraries_in(dir)) {
      std::unique_ptr<RDR_Module> module(reader.qualified_module(IString((dir + "/" + f).c_str())));
      RDR_Executable_Module_Reader* exe = module ? module->executable_module_reader() : nullptr;
      if (!exe) continue;
      _library_names.push_back({upper(f), {}, {}});
      read_names(*exe, _library_names.back());
    }
  return _library_names;
}

std::string Debugger::library_holding(const std::string& where) {
  // FUNCTION, or FILE:LINE of one of the library's source files.
  std::string file;
  is_file_line(where, &file);
  for (const Library_Names& l : library_names()) {
    if (!file.empty() && std::find(l.files.begin(), l.files.end(), file) != l.files.end()) return l.library;
    if (file.empty())
      for (const Function& f : l.functions)
        if (names_function(f, where)) return l.library;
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
  for (auto& b : _breaks) {
    if (b->watch) {
      // A freed library's object is watched again where it lies now.
      unsigned long a = 0;
      if (b->library.empty() || !address_of("&(" + b->where + ")", a, nullptr) || !library_holds(b->library, a))
        continue;
      b->address = a;
      b->value = evaluate("", b->where, 0);
      plant(*b);
      if (b->watchpoint) b->library.clear();
      continue;
    }
    // Planted as the library loads, without a word (the stop tells where).
    // A disabled one's waiting locations are found too, to be planted when
    // it is enabled; a disabled one that waits whole is located then.
    if (!b->address) {
      if (!b->enabled) continue;
      plant(*b);
      if (b->address) b->library.clear();
    } else if (!b->library.empty() || !b->locations_waiting.empty()) {
      find_locations_again(*b);
    }
  }
  return true;
}

void Debugger::also_in_library(Breakpoint& b) {
  if (b.where.empty() || b.where[0] == '*') return;
  unsigned long line = 0;
  if (parse_number(b.where, line)) return;
  b.library = library_holding(b.where);
  trap_library(b.library);
}

void Debugger::find_locations_again(Breakpoint& b) {
  std::vector<unsigned long> held;
  size_t count = b.more.size() + 1;
  for (size_t n = 1; n <= count; ++n)
    if (!b.locations_waiting.count(static_cast<unsigned>(n))) held.push_back(n == 1 ? b.address : b.more[n - 2].address);
  std::vector<unsigned long> fresh;
  for (unsigned long a : resolve_all(b.where))
    if (std::find(held.begin(), held.end(), a) == held.end()) fresh.push_back(a);
  if (fresh.empty()) return;
  // The waiting locations take their numbers again, in order; more are added.
  unplant(b);
  size_t next = 0;
  while (next < fresh.size() && !b.locations_waiting.empty()) {
    unsigned n = *b.locations_waiting.begin();
    (n == 1 ? b.address : b.more[n - 2].address) = fresh[next++];
    b.locations_waiting.erase(b.locations_waiting.begin());
  }
  for (; next < fresh.size(); ++next) b.more.push_back({fresh[next], nullptr, 0});
  if (b.locations_waiting.empty()) b.library.clear();
  plant(b);
}

bool Debugger::library_holds(const std::string& library, unsigned long address) {
  bool holds = false;
  _session.on_dispatcher([&] {
    if (!_session.process) return;
    for (DSL_Loaded_Module* m : _session.process->address_space().loaded_modules()) {
      IString form;
      _session.host.file_system.make_name_load_module(form, m->name());
      holds = holds || (text(form) == library && module_holds(*m, address));
    }
  });
  return holds;
}

void Debugger::library_freed(DSL_Loaded_Module& module) {
  auto inside = [&](unsigned long a) { return a && module_holds(module, a); };
  IString form;
  _session.host.file_system.make_name_load_module(form, module.name());
  std::string library = text(form);
  bool breakpoints = false, waiting = false;
  for (auto& b : _breaks) {
    // Of a breakpoint's locations, those in the library; those waiting for a
    // library already hold nothing.
    std::set<unsigned> in;
    if (b->watch ? b->watchpoint && !b->scope_base && inside(b->address) : inside(b->address)) in.insert(1);
    for (size_t i = 0; i < b->more.size(); ++i)
      if (inside(b->more[i].address)) in.insert(static_cast<unsigned>(i + 2));
    for (unsigned n : b->locations_waiting) in.erase(n);
    if (in.empty()) continue;
    breakpoints = breakpoints || !b->watch;
    waiting = true;
    b->library = library;
    unplant(*b);
    if (in.size() + b->locations_waiting.size() < b->more.size() + 1) {
      // The others stay planted.
      b->locations_waiting.insert(in.begin(), in.end());
      plant(*b);
      continue;
    }
    // Found again, by its location as typed, when the library loads.
    b->address = 0;
    b->more.clear();
    b->locations_waiting.clear();
  }
  if (waiting) trap_library(library);
  if (breakpoints) say("warning: Temporarily disabling breakpoints for unloaded shared library \"" + text(module.name()) + "\"");
}
