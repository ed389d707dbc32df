// tarndbg: a command-line debugger for Tarn programs on the emulated machine.
//
//   tarndbg [-x SCRIPT] [-s SOURCE-DIR] [PROGRAM [ARGS...]]
//   tarndbg --dump FILE
//
// Without a program it debugs the bundled sample. Commands come from the
// script, else from the terminal; "help" lists them. --dump prints what the
// readers see in a module and ends.
#include <dlfcn.h>
#include <tarn/session.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "ceval.hpp"
#include "dslaspc.hpp"
#include "dslbase.hpp"
#include "dslsig.hpp"
#include "dslthrd.hpp"
#include "dsltrap.hpp"
#include "dump.hpp"
#include "evalcmd.hpp"
#include "evalhost.hpp"
#include "evaltgt.hpp"
#include "hfsession.hpp"
#include "rdrexe.hpp"
#include "rdromr.hpp"
#include "rdrtarn.hpp"
#include "tarndsl.hpp"

extern "C" ExprNode* ParseExpr_C(const char* text);

namespace {

std::mutex out_lock;

void say(const std::string& text) {
  std::lock_guard<std::mutex> hold(out_lock);
  std::fputs(text.c_str(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

std::string hex(unsigned long v) {
  char b[16];
  std::snprintf(b, sizeof b, "0x%08lx", v);
  return b;
}

std::string text(const IString& s) { return s.c_str(); }

bool parse_number(const std::string& s, unsigned long& v) {
  if (s.empty()) return false;
  char* end = nullptr;
  v = std::strtoul(s.c_str(), &end, 0);
  return end && *end == 0;
}

// The C evaluator's function table, filled by the entries ("main") of the
// parser's and the runtime's libraries; both are linked in, and their entries
// are found through the libraries that hold their exported functions.
class C_Evaluator {
 public:
  // Initialises the table for a host's services; false without an evaluator.
  bool initialize(DbgAnyFn* services) {
    if (!_init && !_failed) load();
    return _init && _init(table, services) == 0;
  }
  DbgAnyFn table[DBG_RUNTIME_SLOTS] = {};

 private:
  static void* library_of(void* symbol) {
    Dl_info info{};
    if (!dladdr(symbol, &info) || !info.dli_fname) return nullptr;
    return dlopen(info.dli_fname, RTLD_NOW | RTLD_NOLOAD);
  }
  void load() {
    _failed = true;
    void* parser = library_of(reinterpret_cast<void*>(&ParseExpr_C));
    void* runtime = library_of(reinterpret_cast<void*>(&DbgInitialize));
    if (!parser || !runtime) return;
    auto parser_main = reinterpret_cast<DbgLibraryMainFn>(dlsym(parser, "main"));
    auto runtime_main = reinterpret_cast<DbgLibraryMainFn>(dlsym(runtime, "main"));
    if (!parser_main || !runtime_main) return;
    parser_main(table);
    _init = reinterpret_cast<DbgInitializeFn>(runtime_main(table));
    _failed = !_init;
  }
  DbgInitializeFn _init = nullptr;
  bool _failed = false;
};

// What the program's debug information says: functions and source lines of
// every loaded module, at their load addresses.
struct Function {
  std::string name;
  unsigned long address, length;
};
struct Line {
  unsigned long address;
  std::string file;
  unsigned line;
};

class Program_Info {
 public:
  void rebuild(DSL_Process& process) {
    functions.clear();
    lines.clear();
    for (DSL_Loaded_Module* m : process.address_space().loaded_modules()) add_module(*m);
    std::sort(functions.begin(), functions.end(),
              [](const Function& a, const Function& b) { return a.address < b.address; });
    std::sort(lines.begin(), lines.end(), [](const Line& a, const Line& b) { return a.address < b.address; });
  }

  // The function whose code holds a: a function of the debug information,
  // else the nearest public symbol below a when no function lies between.
  const Function* function_at(unsigned long a) const {
    for (const Function& f : functions)
      if (f.length && f.address <= a && a < f.address + f.length) return &f;
    const Function* best = nullptr;
    for (const Function& f : functions)
      if (f.address <= a && (!best || f.address > best->address)) best = &f;
    if (best && best->length) return nullptr;
    return best;
  }
  const Function* function_named(const std::string& name) const {
    for (const std::string& n : {name, "_" + name})
      for (const Function& f : functions)
        if (f.name == n) return &f;
    return nullptr;
  }
  // The line whose code holds a, or null.
  const Line* line_at(unsigned long a, unsigned long* end = nullptr) const {
    for (size_t i = 0; i < lines.size(); ++i) {
      // A line ends at the next line or at the end of its function.
      unsigned long next = i + 1 < lines.size() ? lines[i + 1].address : lines[i].address + 1;
      for (const Function& f : functions)
        if (f.length && f.address <= lines[i].address && lines[i].address < f.address + f.length &&
            f.address + f.length < next)
          next = f.address + f.length;
      if (lines[i].address <= a && a < next) {
        if (end) *end = next;
        return &lines[i];
      }
    }
    return nullptr;
  }
  const Line* line_named(const std::string& file, unsigned line) const {
    for (const Line& l : lines)
      if (l.line == line && (l.file == file || file.empty())) return &l;
    return nullptr;
  }

  std::vector<Function> functions;
  std::vector<Line> lines;

 private:
  static unsigned long section_address(DSL_Loaded_Module& m, const _RDR_Section* s, bool& found) {
    found = false;
    if (!s) return 0;
    for (DSL_Loaded_Section* ls : m.loaded_sections())
      if (ls->name() == s->name) {
        found = true;
        return static_cast<unsigned>(ls->begin().address());
      }
    return 0;
  }

  void add_module(DSL_Loaded_Module& m) {
    RDR_Module* rdr = m.rdr_module();
    RDR_Executable_Module_Reader* exe = rdr ? rdr->executable_module_reader() : nullptr;
    if (!exe) return;
    bool found = false;
    for (const _RDR_Link_Symbol* s : exe->export_symbols()) {
      unsigned long base = section_address(m, s->section, found);
      if (found) functions.push_back({text(s->name), base + s->offset, s->length});
    }
    for (RDR_Compiled_Unit* unit : exe->compiled_units()) {
      for (const _RDR_Link_Symbol* s : unit->function_entries()) {
        unsigned long base = section_address(m, s->section, found);
        if (found) functions.push_back({text(s->name), base + s->offset, s->length});
      }
      for (const _RDR_Link_Symbol* s : unit->link_symbols()) {
        unsigned long base = section_address(m, s->section, found);
        if (found && s->section && s->section->kind == 1) functions.push_back({text(s->name), base + s->offset, 0});
      }
      RDR_Object_Module_Reader* r = unit->object_module_reader();
      if (!r) continue;
      for (const _RDR_Source_Line* l : r->source_lines()) {
        unsigned long base = section_address(m, l->section, found);
        if (found && l->inclusion && l->inclusion->source_file)
          lines.push_back({base + l->offset, text(l->inclusion->source_file->base_name), l->line});
      }
    }
  }
};

class Debugger {
 public:
  Debugger(const std::string& program, const std::string& args, std::vector<std::string> source_dirs)
      : _session(IString(TARNDBG_MESSAGES)), _program(program), _args(args), _sources(std::move(source_dirs)) {
    _session.obs.echo = [this](const std::string& line) { event(line); };
    _session.attach(start_dsl(_session.host.dispatcher, *_session.host.processor, _session.host.reader));
  }

  bool start() {
    std::string failure;
    say("Starting " + _program);
    if (!_session.load(_program, _args, DSL_Operating_System::Program_Only, failure)) {
      say("Cannot start the program: " + failure);
      return false;
    }
    _session.on_dispatcher([this] { _info.rebuild(*_session.process); });
    for (DSL_Loaded_Module* m : _session.process->address_space().loaded_modules())
      say("Module " + text(m->name()));
    show_stop();
    return true;
  }

  // Runs one command; false to quit.
  bool command(const std::string& line) {
    std::istringstream in(line);
    std::string cmd, a, b;
    in >> cmd >> a >> b;
    if (cmd.empty() || cmd[0] == '#') return true;
    if (cmd == "quit" || cmd == "q") return false;
    if (cmd == "help") return help();
    if (!_session.process) {
      if (cmd == "run" || cmd == "r") return start(), true;
      say("No program is running.");
      return true;
    }
    if (cmd == "break" || cmd == "b") return set_break(a), true;
    if (cmd == "delete" || cmd == "d") return delete_break(a), true;
    if (cmd == "run" || cmd == "r" || cmd == "continue" || cmd == "c")
      return resume([this] { return thread().go(); }), true;
    if (cmd == "stepi" || cmd == "si") return resume([this] { return thread().machine_step(); }), true;
    if (cmd == "nexti" || cmd == "ni") return resume([this] { return thread().machine_step_over(); }), true;
    if (cmd == "next" || cmd == "n") return step_line(false), true;
    if (cmd == "step" || cmd == "s") return step_line(true), true;
    if (cmd == "finish") return resume([this] { return thread().step_return(1); }), true;
    if (cmd == "backtrace" || cmd == "bt") return backtrace(), true;
    if (cmd == "registers" || cmd == "info" || cmd == "regs") return registers(a == "fpu" || b == "fpu"), true;
    if (cmd == "memory" || cmd == "x") return memory(a, b), true;
    if (cmd == "watch") return watch(a, b), true;
    if (cmd == "threads") return threads(), true;
    if (cmd == "thread") return switch_thread(a), true;
    if (cmd == "modules") return modules(), true;
    if (cmd == "heap") return heap(), true;
    if (cmd == "kill") return kill(), true;
    std::string rest = line.substr(line.find(cmd) + cmd.size());
    if (cmd == "print" || cmd == "p" || cmd.rfind("print/", 0) == 0 || cmd.rfind("p/", 0) == 0)
      return print(cmd, rest), true;
    if (cmd == "ptype") return ptype(rest), true;
    if (cmd == "set" && (a == "var" || a == "variable"))
      return set_var(rest.substr(rest.find(a) + a.size())), true;
    say("Unknown command \"" + cmd + "\"; try help.");
    return true;
  }

  ~Debugger() {
    if (_session.process) _session.terminate();
  }

 private:
  bool help() {
    say("break FUNCTION | FILE:LINE | ADDRESS   delete N   run   continue   next   step   finish\n"
        "stepi   nexti   backtrace   registers [fpu]   memory ADDRESS [COUNT]   watch ADDRESS|NAME [SIZE]\n"
        "threads   thread ID   modules   heap   kill   quit\n"
        "print[/x|/d|/c|/s|/f] EXPR   ptype EXPR   set var LVALUE = VALUE");
    return true;
  }

  DSL_Thread& thread() {
    DSL_Process& p = *_session.process;
    for (DSL_Thread* t : p.threads())
      if (t == _current) return *t;
    _current = _session.obs.last_thread();
    bool listed = false;
    for (DSL_Thread* t : p.threads()) listed = listed || t == _current;
    if (!listed) _current = p.threads()[0];
    return *_current;
  }

  void event(const std::string& line) {
    auto starts = [&](const char* p) { return line.rfind(p, 0) == 0; };
    if (starts("module_added ")) say("Module loaded: " + line.substr(13));
    else if (starts("module_removed ")) say("Module freed: " + line.substr(15));
    else if (starts("thread_added ") && _session.process) say("Thread " + line.substr(13) + " created");
    else if (starts("thread_removed ")) say("Thread " + line.substr(15, line.find(' ', 15) - 15) + " ended");
    else if (starts("signaled ")) say("Exception " + line.substr(line.find("0x")));
    else if (starts("heap_ok")) say("The heap is in order.");
    else if (starts("heap_not_run ")) say("Heap check not run: " + line.substr(13));
    else if (starts("heap_corrupted ")) say("Heap corrupted: " + line.substr(15));
  }

  // Resolves a location text to an address; 0 when unknown.
  unsigned long resolve(const std::string& where) {
    unsigned long v = 0;
    std::string w = where[0] == '*' ? where.substr(1) : where;
    if (parse_number(w, v)) return v;
    size_t colon = w.rfind(':');
    if (colon != std::string::npos) {
      unsigned long line = 0;
      if (!parse_number(w.substr(colon + 1), line)) return 0;
      const Line* l = _info.line_named(w.substr(0, colon), static_cast<unsigned>(line));
      return l ? l->address : 0;
    }
    if (const Function* f = _info.function_named(w)) {
      // Past the prolog: the first line inside the function, when there is one.
      for (const Line& l : _info.lines)
        if (l.address > f->address && (!f->length || l.address < f->address + f->length) &&
            _info.function_at(l.address) == f)
          return l.address;
      return f->address;
    }
    return 0;
  }

  std::string describe(unsigned long a) const {
    std::string d = hex(a);
    if (const Function* f = _info.function_at(a)) {
      d += " in " + f->name;
      if (a != f->address) d += "+" + std::to_string(a - f->address);
    }
    if (const Line* l = _info.line_at(a)) d += " at " + l->file + ":" + std::to_string(l->line);
    return d;
  }

  std::string source_text(const std::string& file, unsigned line) const {
    for (const std::string& dir : _sources) {
      std::ifstream in(dir + "/" + file);
      if (!in) continue;
      std::string t;
      for (unsigned n = 1; std::getline(in, t); ++n)
        if (n == line) return t;
    }
    return "";
  }

  void show_stop() {
    unsigned long a = static_cast<unsigned>(thread().current_location().address());
    say("Stopped in thread " + text(thread().id()) + " at " + describe(a));
    if (const Line* l = _info.line_at(a)) {
      std::string t = source_text(l->file, l->line);
      if (!t.empty()) say(std::to_string(l->line) + "\t" + t);
    }
  }

  void resume(const std::function<int()>& request) {
    size_t from = _session.obs.size();
    if (_session.request(request) != 0) {
      say("The request was refused.");
      return;
    }
    for (;;) {
      std::string line = _session.wait("process_stopped|thread_removed|process_removed",
                                       std::chrono::seconds(60));
      if (line.empty()) {
        say("The program did not stop.");
        return;
      }
      if (line.rfind("process_stopped", 0) == 0) {
        _session.on_dispatcher([this] { _info.rebuild(*_session.process); });
        std::vector<std::string> lines = _session.obs.lines();
        // The first thread to report its stop is the one that stopped.
        for (size_t i = from; i < lines.size(); ++i)
          if (lines[i].rfind("stopped ", 0) == 0) {
            std::string id = lines[i].substr(8, lines[i].find(' ', 8) - 8);
            for (DSL_Thread* t : _session.process->threads())
              if (text(t->id()) == id) _current = t;
            break;
          }
        for (size_t i = from; i < lines.size(); ++i) {
          if (lines[i].rfind("trapped ", 0) == 0 && lines[i].substr(lines[i].rfind(' ') + 1) != "0")
            say("Breakpoint hit");
          if (lines[i].rfind("watch", 0) == 0) say("Watchpoint hit");
        }
        if (line.rfind("process_stopped 2 ", 0) == 0) say("Heap error reported by the program: " + line.substr(18));
        show_stop();
        return;
      }
      if (_session.process && _session.process->threads().num_items() == 0) return ended();
    }
  }

  void ended() {
    TPID pid = static_cast<TPID>(std::stoul(_session.process->id().first_number().c_str()));
    _session.terminate();
    TULONG result = 0;
    if (TarnQueryProcessResult(pid, &result) == TRC_OK)
      say("Program ended with code " + std::to_string(result));
    else
      say("Program ended");
    _traps.clear();
    _current = nullptr;
  }

  void set_break(const std::string& where) {
    unsigned long a = where.empty() ? 0 : resolve(where);
    if (!a) {
      say("No such location: " + where);
      return;
    }
    DSL_Trap* trap = nullptr;
    _session.on_dispatcher([&] {
      DSL_Address_Space& space = _session.process->address_space();
      std::unique_ptr<DSL_Absolute_Location> at(space.make_location(Unsigned_Bits(static_cast<unsigned>(a))));
      trap = space.add_trap(*at, 0, 1, 0, 1, nullptr, nullptr);
    });
    if (!trap) {
      say("Cannot set a breakpoint at " + hex(a));
      return;
    }
    _traps.push_back(trap);
    say("Breakpoint " + std::to_string(_traps.size()) + " at " + describe(a));
  }

  void delete_break(const std::string& n) {
    unsigned long i = 0;
    if (!parse_number(n, i) || i == 0 || i > _traps.size() || !_traps[i - 1]) {
      say("No breakpoint " + n);
      return;
    }
    DSL_Trap* t = _traps[i - 1];
    _session.on_dispatcher([&] { _session.process->address_space().remove_trap(*t); });
    _traps[i - 1] = nullptr;
    say("Deleted breakpoint " + n);
  }

  void step_line(bool into) {
    unsigned long a = static_cast<unsigned>(thread().current_location().address()), end = 0;
    const Line* l = _info.line_at(a, &end);
    if (!l) {
      // No line here: a machine step.
      resume([this, into] { return into ? thread().machine_step() : thread().machine_step_over(); });
      return;
    }
    unsigned long begin = l->address;
    resume([this, begin, end, into] {
      DSL_Address_Space& space = _session.process->address_space();
      std::unique_ptr<DSL_Absolute_Location> at(space.make_location(Unsigned_Bits(static_cast<unsigned>(begin))));
      std::unique_ptr<DSL_Absolute_Range> range(space.make_range(*at, static_cast<unsigned>(end - begin)));
      List<DSL_Absolute_Range*> ranges(1), none(0);
      ranges.append(range.get());
      int criterion = DSL_Thread::Exit_On_Fallthru | DSL_Thread::Exit_On_Branch | (into ? DSL_Thread::Exit_On_Call : 0);
      return thread().step_thru(ranges, DSL_Thread::Exit_Criterion(criterion), none);
    });
  }

  void backtrace() {
    std::vector<DSL_Stack_Frame> frames;
    _session.on_dispatcher([&] {
      for (unsigned i = 0; i < 64; ++i) {
        DSL_Stack_Frame f;
        if (thread().stack_frame(f, i) != 0) break;
        frames.push_back(f);
      }
    });
    for (size_t i = 0; i < frames.size(); ++i) {
      const DSL_Absolute_Location* c = frames[i].current_location();
      unsigned long a = c ? static_cast<unsigned>(c->address()) : 0;
      say("#" + std::to_string(i) + " " + describe(a));
    }
  }

  void registers(bool fpu) {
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

  void memory(const std::string& where, const std::string& count) {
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

  void watch(const std::string& where, const std::string& size) {
    unsigned long a = resolve(where), n = 4;
    if (!size.empty() && !parse_number(size, n)) n = 4;
    if (!a) {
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

  void threads() {
    for (DSL_Thread* t : _session.process->threads())
      say(std::string(t == &thread() ? "* " : "  ") + "thread " + text(t->id()) + " at " +
          describe(static_cast<unsigned>(t->current_location().address())));
  }

  void switch_thread(const std::string& id) {
    for (DSL_Thread* t : _session.process->threads())
      if (text(t->id()) == id) {
        _current = t;
        return show_stop();
      }
    say("No thread " + id);
  }

  void modules() {
    for (DSL_Loaded_Module* m : _session.process->address_space().loaded_modules()) {
      std::string line = text(m->name());
      for (DSL_Loaded_Section* s : m->loaded_sections())
        line += "  " + text(s->name()) + "@" + hex(static_cast<unsigned>(s->begin().address()));
      say(line);
    }
  }

  void heap() {
    _session.request([this] {
      _session.process->heap_check();
      return 0;
    });
    std::string line = _session.wait("heap_", std::chrono::seconds(20));
    if (line.empty()) say("The heap check did not answer.");
  }

  static std::string trim(const std::string& t) {
    size_t b = t.find_first_not_of(" \t"), e = t.find_last_not_of(" \t\r");
    return b == std::string::npos ? "" : t.substr(b, e - b + 1);
  }

  // Runs fn over the C evaluator on the dispatcher thread, in the innermost
  // frame of the current thread, for the compiled unit whose code holds the
  // stop (else the first unit with debug information, for its globals).
  std::string with_evaluator(const std::function<std::string(C_Eval_Commands&, std::uint32_t)>& fn) {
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

  static bool failed(const std::string& result) { return result.rfind("error: ", 0) == 0; }

  void print(const std::string& cmd, const std::string& rest) {
    size_t slash = cmd.find('/');
    std::string letter = slash == std::string::npos ? "" : cmd.substr(slash + 1);
    if (letter.size() > 1 || (letter.size() == 1 && std::string("xdcsf").find(letter[0]) == std::string::npos))
      return say("Unknown format /" + letter + "; use /x, /d, /c, /s or /f.");
    std::string expr = trim(rest);
    if (expr.empty()) return say("print needs an expression.");
    char format = letter.empty() ? 0 : letter[0];
    std::string v = with_evaluator([&](C_Eval_Commands& c, std::uint32_t ctx) { return c.print(expr.c_str(), ctx, format); });
    say(failed(v) ? v : expr + " = " + v);
  }

  void ptype(const std::string& rest) {
    std::string expr = trim(rest);
    if (expr.empty()) return say("ptype needs an expression.");
    std::string t = with_evaluator([&](C_Eval_Commands& c, std::uint32_t ctx) { return c.ptype(expr.c_str(), ctx); });
    say(failed(t) ? t : "type of " + expr + " = " + t);
  }

  // Sets the variable, then shows the value it now has.
  void set_var(const std::string& rest) {
    std::string assignment = trim(rest);
    std::string target;
    std::string v = with_evaluator([&](C_Eval_Commands& c, std::uint32_t ctx) {
      std::string st = c.set_var(assignment.c_str(), ctx);
      if (!st.empty()) return st;
      // The left side is what precedes the '=' the update used; shown as set.
      for (size_t i = assignment.size(); i-- > 0;)
        if (assignment[i] == '=' && c.print(assignment.substr(0, i).c_str(), ctx).rfind("error: ", 0) != 0) {
          target = trim(assignment.substr(0, i));
          return c.print(target.c_str(), ctx);
        }
      return std::string("error: the value cannot be shown");
    });
    say(failed(v) ? v : target + " = " + v);
  }

  void kill() {
    _session.terminate();
    say("Program killed");
    _traps.clear();
    _current = nullptr;
  }

  Host_Session _session;
  std::string _program, _args;
  std::vector<std::string> _sources;
  Program_Info _info;
  C_Evaluator _evaluator;
  std::vector<DSL_Trap*> _traps;
  DSL_Thread* _current = nullptr;
};

}  // namespace

// A file of the host is named by its full path.
std::string full_path(const std::string& path) {
  std::string p = path;
  if (char* full = realpath(path.c_str(), nullptr)) {
    p = full;
    std::free(full);
  }
  return p;
}

// Prints what the readers see in a module file.
int dump(const char* file) {
  std::string path = full_path(file);
  Tarn_Module_Reader reader{IString("")};
  std::unique_ptr<RDR_Module> module(reader.qualified_module(IString(path.c_str())));
  if (!module || module->full_name().empty()) {
    std::fprintf(stderr, "tarndbg: cannot find %s\n", file);
    return 1;
  }
  return dump_module(std::cout, *module);
}

int main(int argc, char** argv) {
  if (argc > 1 && !std::strcmp(argv[1], "--dump")) {
    if (argc != 3) {
      std::fprintf(stderr, "usage: tarndbg --dump FILE\n");
      return 2;
    }
    return dump(argv[2]);
  }
  std::string script, program, args;
  std::vector<std::string> sources;
  int i = 1;
  for (; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "-x" && i + 1 < argc) script = argv[++i];
    else if (a == "-s" && i + 1 < argc) sources.push_back(argv[++i]);
    else break;
  }
  if (i < argc) {
    program = full_path(argv[i++]);
    for (; i < argc; ++i) args += (args.empty() ? "" : " ") + std::string(argv[i]);
    size_t slash = program.rfind('/');
    sources.push_back(slash == std::string::npos ? "." : program.substr(0, slash));
  } else {
    program = TARNDBG_SAMPLE;
    sources.push_back(TARNDBG_SAMPLE_SOURCES);
  }
  sources.push_back(".");

  std::ifstream file;
  if (!script.empty()) {
    file.open(script);
    if (!file) {
      std::fprintf(stderr, "tarndbg: cannot read %s\n", script.c_str());
      return 2;
    }
  }
  std::istream& in = script.empty() ? std::cin : file;
  Debugger dbg(program, args, sources);
  if (!dbg.start()) return 1;
  std::string line;
  for (;;) {
    if (script.empty()) {
      std::fputs("(tarndbg) ", stdout);
      std::fflush(stdout);
    }
    if (!std::getline(in, line)) break;
    if (!script.empty()) say("(tarndbg) " + line);
    if (!dbg.command(line)) break;
  }
  return 0;
}
