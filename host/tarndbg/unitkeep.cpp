// What the C host's file-level searches learnt of the units of a module,
// kept across the program's runs for a module loaded again from the same
// file at the same places: known by the module's identity and its units'
// names, never by the address of a reader that a later load may reuse.
#include <algorithm>

#include "debugger.hpp"
#include "dslaspc.hpp"
#include "dslbase.hpp"
#include "dslproc.hpp"
#include "rdrexe.hpp"
#include "rdrmod.hpp"

const std::shared_ptr<C_Unit_Enumerators>& Debugger::unit_enumerators(DSL_Loaded_Module& module) {
  Kept_Units& k = _c_units;
  if (!k.now || k.builds != _info.builds()) {
    // A new set of modules: what is kept of files no longer loaded goes.
    std::vector<Module_Identity> loaded;
    if (_session.process)
      for (DSL_Loaded_Module* m : _session.process->address_space().loaded_modules())
        loaded.push_back(Module_Identity::of(*m));
    std::erase_if(k.files, [&](const Kept_Units::File& f) {
      return std::find(loaded.begin(), loaded.end(), f.module) == loaded.end();
    });
    k.now = std::make_shared<C_Unit_Enumerators>();
    k.mapped.clear();
    k.builds = _info.builds();
  }
  if (std::find(k.mapped.begin(), k.mapped.end(), &module) != k.mapped.end()) return k.now;
  k.mapped.push_back(&module);
  RDR_Executable_Module_Reader* exe = module.rdr_module() ? module.rdr_module()->executable_module_reader() : nullptr;
  if (!exe) return k.now;
  Kept_Units::File file{Module_Identity::of(module), {}, {}};
  const List<RDR_Compiled_Unit*>& units = exe->compiled_units();
  for (RDR_Compiled_Unit* u : units) file.units.push_back(u ? u->name().c_str() : "");
  auto kept = std::find_if(k.files.begin(), k.files.end(), [&](const Kept_Units::File& f) {
    return f.module == file.module && f.units == file.units;
  });
  if (kept == k.files.end()) {
    file.known.resize(file.units.size());
    kept = k.files.insert(k.files.end(), std::move(file));
  }
  for (int i = 0; i < units.num_items(); ++i) {
    RDR_Object_Module_Reader* r = units[i] ? units[i]->object_module_reader() : nullptr;
    if (!r) continue;
    std::shared_ptr<C_Unit_Enumerators::Unit>& known = kept->known[static_cast<std::size_t>(i)];
    if (!known) known = std::make_shared<C_Unit_Enumerators::Unit>();
    k.now->by_unit[r] = known;
  }
  return k.now;
}
