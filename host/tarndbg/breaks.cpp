// Breakpoints and watchpoints: where they go, setting and deleting them.
#include <memory>
#include <sstream>

#include "debugger.hpp"
#include "dslaspc.hpp"
#include "dslbase.hpp"
#include "dslproc.hpp"
#include "dsltrap.hpp"
#include "rdrexe.hpp"

unsigned long Debugger::resolve(const std::string& where) {
  unsigned long v = 0;
  if (where.empty()) return 0;
  std::string w = where[0] == '*' ? where.substr(1) : where;
  if (parse_number(w, v)) return v;
  size_t colon = w.rfind(':');
  if (colon != std::string::npos) {
    unsigned long line = 0;
    if (!parse_number(w.substr(colon + 1), line)) return 0;
    const Line* l = _info.line_named(w.substr(0, colon), static_cast<unsigned>(line));
    return l ? l->address : 0;
  }
  if (const Function* f = _info.function_named(w)) return _info.past_prolog(*f);
  return 0;
}

void Debugger::cmd_break(const std::string& args) {
  std::string where = trim(args);
  unsigned long a = resolve(where);
  if (!a) return say("No such location: " + where);
  DSL_Trap* trap = nullptr;
  _session.on_dispatcher([&] {
    DSL_Address_Space& space = _session.process->address_space();
    std::unique_ptr<DSL_Absolute_Location> at(space.make_location(Unsigned_Bits(static_cast<unsigned>(a))));
    trap = space.add_trap(*at, 0, 1, 0, 1, nullptr, nullptr);
  });
  if (!trap) return say("Cannot set a breakpoint at " + hex(a));
  _traps.push_back(trap);
  say("Breakpoint " + std::to_string(_traps.size()) + " at " + describe(a));
}

void Debugger::cmd_delete(const std::string& args) {
  std::string n = trim(args);
  unsigned long i = 0;
  if (!parse_number(n, i) || i == 0 || i > _traps.size() || !_traps[i - 1]) return say("No breakpoint " + n);
  DSL_Trap* t = _traps[i - 1];
  _session.on_dispatcher([&] { _session.process->address_space().remove_trap(*t); });
  _traps[i - 1] = nullptr;
  say("Deleted breakpoint " + n);
}

void Debugger::cmd_watch(const std::string& args) {
  std::istringstream in(args);
  std::string where, size;
  in >> where >> size;
  unsigned long a = resolve(where), n = 4;
  if (!size.empty() && !parse_number(size, n)) n = 4;
  if (!a && !where.empty()) {
    // A global by name: the debug information's link symbols of data.
    for (DSL_Loaded_Module* m : _session.process->address_space().loaded_modules()) {
      RDR_Executable_Module_Reader* exe = m->rdr_module() ? m->rdr_module()->executable_module_reader() : nullptr;
      if (!exe) continue;
      List<const _RDR_Link_Symbol*> found;
      exe->find_link_symbols(found, IString(("_" + where).c_str()), 1, 2);
      if (found.num_items() == 0) exe->find_link_symbols(found, IString(where.c_str()), 1, 2);
      for (const _RDR_Link_Symbol* s : found)
        for (DSL_Loaded_Section* ls : m->loaded_sections())
          if (s->section && ls->name() == s->section->name && !a)
            a = static_cast<unsigned>(ls->begin().address()) + s->offset;
    }
  }
  if (!a) return say("No such location: " + where);
  CUL_Status::Code status = CUL_Status::Failed;
  DSL_Watchpoint* w = nullptr;
  _session.on_dispatcher([&] {
    DSL_Address_Space& space = _session.process->address_space();
    std::unique_ptr<DSL_Absolute_Location> at(space.make_location(Unsigned_Bits(static_cast<unsigned>(a))));
    w = space.add_watchpoint(status, *at, static_cast<unsigned>(n), 2, 0, 1, 0, 1, nullptr);
    if (w) w->add_event_handler(_session.obs);
  });
  if (!w) return say("Cannot watch " + hex(a) + " (status " + std::to_string(status) + ")");
  say("Watching " + std::to_string(n) + " bytes at " + hex(a));
}
