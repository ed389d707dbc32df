// Data and expressions: C expressions through the evaluator, registers,
// memory, the modules and the heap.
#include <cstdio>
#include <memory>
#include <sstream>

#include "debugger.hpp"
#include "dslaspc.hpp"
#include "dslbase.hpp"
#include "dslproc.hpp"
#include "dslthrd.hpp"
#include "evalcmd.hpp"
#include "evalhost.hpp"
#include "evaltgt.hpp"
#include "rdrexe.hpp"

namespace {

bool failed(const std::string& result) { return result.rfind("error: ", 0) == 0; }

}  // namespace

// Runs fn over the C evaluator on the dispatcher thread, in the innermost
// frame of the current thread, for the compiled unit whose code holds the
// stop (else the first unit with debug information, for its globals).
std::string Debugger::with_evaluator(const std::function<std::string(C_Eval_Commands&, std::uint32_t)>& fn) {
  std::string out = "error: no debug information";
  _session.on_dispatcher([&] {
    DSL_Thread& t = thread();
    HSL_Processor& cpu = *_session.host.processor;
    DSL_Loaded_Module* module = nullptr;
    RDR_Object_Module_Reader* unit = nullptr;
    bool inside = false;
    for (DSL_Loaded_Module* m : _session.process->address_space().loaded_modules()) {
      RDR_Executable_Module_Reader* exe = m->rdr_module() ? m->rdr_module()->executable_module_reader() : nullptr;
      if (!exe) continue;
      for (RDR_Compiled_Unit* u : exe->compiled_units()) {
        RDR_Object_Module_Reader* r = u->object_module_reader();
        if (!r || inside) continue;
        DSL_Eval_Target target(t, *m, cpu);
        C_Eval_Host host(*r, target);
        std::uint32_t ctx = host.frame_context(0);
        inside = ctx && ctx != host.file_context();
        if (inside || !unit) module = m, unit = r;
      }
    }
    if (!unit) return;
    DSL_Eval_Target target(t, *module, cpu);
    C_Eval_Host host(*unit, target);
    if (!_evaluator.initialize(host.services())) {
      out = "error: no evaluator";
      return;
    }
    C_Eval_Commands commands(_evaluator.table);
    std::uint32_t ctx = host.frame_context(0);
    out = fn(commands, ctx ? ctx : host.file_context());
  });
  return out;
}

void Debugger::cmd_print(const std::string& args) {
  std::string rest = args, letter;
  if (!rest.empty() && rest[0] == '/') {
    size_t end = rest.find_first_of(" \t");
    letter = rest.substr(1, end == std::string::npos ? std::string::npos : end - 1);
    rest = end == std::string::npos ? "" : rest.substr(end);
  }
  print(letter, trim(rest));
}

void Debugger::print(const std::string& letter, const std::string& expr) {
  if (letter.size() > 1 || (letter.size() == 1 && std::string("xdcsf").find(letter[0]) == std::string::npos))
    return say("Unknown format /" + letter + "; use /x, /d, /c, /s or /f.");
  if (expr.empty()) return say("print needs an expression.");
  char format = letter.empty() ? 0 : letter[0];
  std::string v = with_evaluator([&](C_Eval_Commands& c, std::uint32_t ctx) { return c.print(expr.c_str(), ctx, format); });
  say(failed(v) ? v : expr + " = " + v);
}

void Debugger::cmd_ptype(const std::string& args) {
  std::string expr = trim(args);
  if (expr.empty()) return say("ptype needs an expression.");
  std::string t = with_evaluator([&](C_Eval_Commands& c, std::uint32_t ctx) { return c.ptype(expr.c_str(), ctx); });
  say(failed(t) ? t : "type of " + expr + " = " + t);
}

// Sets the variable, then shows the value it now has.
void Debugger::cmd_set(const std::string& args) {
  std::string assignment = trim(args);
  std::string target;
  std::string v = with_evaluator([&](C_Eval_Commands& c, std::uint32_t ctx) {
    std::string st = c.set_var(assignment.c_str(), ctx);
    if (!st.empty()) return st;
    // The left side is what precedes the '=' the update used; shown as set.
    for (size_t i = assignment.size(); i-- > 0;)
      if (assignment[i] == '=' && !failed(c.print(assignment.substr(0, i).c_str(), ctx))) {
        target = trim(assignment.substr(0, i));
        return c.print(target.c_str(), ctx);
      }
    return std::string("error: the value cannot be shown");
  });
  say(failed(v) ? v : target + " = " + v);
}

void Debugger::cmd_registers(const std::string& args) {
  bool fpu = (" " + args + " ").find(" fpu ") != std::string::npos;
  std::string out;
  _session.on_dispatcher([&] {
    HSL_Processor& cpu = *_session.host.processor;
    static const int general[] = {0, 4, 8, 12, 18, 19, 16, 17, 20, 21, 35, 36, 37, 38, 39, 40};
    static const int coprocessor[] = {41, 50, 62, 63, 64, 65, 66, 67, 68, 69, 70, 71, 72, 73, 74};
    int n = 0;
    auto show = [&](int id) {
      HSL_Register* r = cpu.find_register(id);
      if (!r) return;
      Bit_Pattern v;
      HSL_Register::Value_Attribute attr;
      if (thread().read(v, *r, attr) != 0) return;
      IString f;
      std::string name = text(r->name());
      name.resize(8, ' ');
      out += name + " 0x" + text(v.format(f)) + ((++n % 4) ? "   " : "\n");
    };
    if (fpu)
      for (int id : coprocessor) show(id);
    else
      for (int id : general) show(id);
  });
  say(out);
}

void Debugger::cmd_memory(const std::string& args) {
  std::istringstream in(args);
  std::string where, count;
  in >> where >> count;
  unsigned long a = resolve(where), n = 16;
  if (!count.empty() && !parse_number(count, n)) n = 16;
  if (!a) return say("No such location: " + where);
  if (n > 4096) n = 4096;
  Byte_String bytes;
  unsigned got = 0;
  _session.on_dispatcher([&] {
    DSL_Address_Space& space = _session.process->address_space();
    std::unique_ptr<DSL_Absolute_Location> at(space.make_location(Unsigned_Bits(static_cast<unsigned>(a))));
    got = space.read(bytes, *at, static_cast<unsigned>(n));
  });
  for (unsigned i = 0; i < got; i += 16) {
    std::string line = hex(a + i) + ":";
    for (unsigned j = i; j < got && j < i + 16; ++j) {
      char b[4];
      std::snprintf(b, sizeof b, " %02x", bytes.bytes()[j]);
      line += b;
    }
    say(line);
  }
  if (got < n) say("(" + std::to_string(n - got) + " bytes could not be read)");
}

void Debugger::cmd_modules(const std::string&) {
  for (DSL_Loaded_Module* m : _session.process->address_space().loaded_modules()) {
    std::string line = text(m->name());
    for (DSL_Loaded_Section* s : m->loaded_sections())
      line += "  " + text(s->name()) + "@" + hex(static_cast<unsigned>(s->begin().address()));
    say(line);
  }
}

void Debugger::cmd_heap(const std::string&) {
  _session.request([this] {
    _session.process->heap_check();
    return 0;
  });
  std::string line = _session.wait("heap_", std::chrono::seconds(20));
  if (line.empty()) say("The heap check did not answer.");
}
