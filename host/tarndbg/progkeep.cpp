// The program's tables kept from one run to the next: a new process of the
// same program loads the same module files at the same places, so the
// tables built for the last one stand, pointed at the new readers. What
// tells the modules apart is what the readers say of each file and where
// the process placed it, never the address of an object that may be reused.
#include <utility>

#include "dslaspc.hpp"
#include "dslbase.hpp"
#include "dslproc.hpp"
#include "proginfo.hpp"
#include "rdrexe.hpp"
#include "rdrmod.hpp"

std::vector<Program_Info::Module_Key> Program_Info::keys_of(DSL_Process& process) {
  std::vector<Module_Key> keys;
  for (DSL_Loaded_Module* m : process.address_space().loaded_modules()) {
    Module_Key& k = keys.emplace_back();
    k.module = Module_Identity::of(*m);
    RDR_Module* rdr = m->rdr_module();
    if (!rdr) continue;
    if (RDR_Executable_Module_Reader* exe = rdr->executable_module_reader())
      for (RDR_Compiled_Unit* u : exe->compiled_units())
        k.units.emplace_back(u->name().c_str(), u->object_module_reader() != nullptr);
  }
  return keys;
}

bool Program_Info::rebind(DSL_Process& process) {
  // The units in the order add_module made them.
  size_t next = 0;
  for (DSL_Loaded_Module* m : process.address_space().loaded_modules()) {
    RDR_Module* rdr = m->rdr_module();
    RDR_Executable_Module_Reader* exe = rdr ? rdr->executable_module_reader() : nullptr;
    if (!exe) continue;
    for (RDR_Compiled_Unit* unit : exe->compiled_units())
      if (RDR_Object_Module_Reader* r = unit->object_module_reader()) {
        if (next == _units.size()) return false;
        _units[next].module = m;
        _units[next++].reader = r;
      }
  }
  _process = &process;
  return next == _units.size();
}

void Program_Info::swap_tables(Program_Info& other) {
  std::swap(_functions, other._functions);
  std::swap(_code, other._code);
  std::swap(_units, other._units);
  std::swap(_ranges, other._ranges);
  std::swap(_range_reach, other._range_reach);
  std::swap(_rangeless, other._rangeless);
  std::swap(_units_of_file, other._units_of_file);
  std::swap(_files_mapped, other._files_mapped);
  std::swap(_files_anywhere, other._files_anywhere);
  // The lines point into the names' nodes, which a swap of lists keeps.
  std::swap(_file_names, other._file_names);
  std::swap(_variables, other._variables);
  std::swap(_variable_units, other._variable_units);
  std::swap(_variables_complete, other._variables_complete);
  std::swap(_reach, other._reach);
  std::swap(_name_heads, other._name_heads);
  std::swap(_name_entries, other._name_entries);
  std::swap(_names_indexed, other._names_indexed);
  std::swap(_name_scans, other._name_scans);
}

void Program_Info::set_aside() {
  if (!_modules.empty()) {
    auto kept = std::make_unique<Program_Info>();
    swap_tables(*kept);
    // The readers go with the process.
    for (Unit& u : kept->_units) u.module = nullptr, u.reader = nullptr;
    _kept = std::move(kept);
    _kept_keys = std::move(_keys);
  }
  clear();
}
