// The debugger's state and its commands. The commands are grouped by what
// they concern, each group in a file of its own: run control (runctl.cpp),
// breakpoints and watchpoints (breaks.cpp), data and expressions (data.cpp),
// memory and code (memory.cpp), the call stack (stack.cpp), source
// (source.cpp), and what the program and the engine tell the user
// (output.cpp). commands.cpp holds the command table that the command line,
// help and the README's list come from.
#pragma once

#include <atomic>
#include <deque>
#include <cstdint>
#include <functional>
#include <map>
#include <unordered_map>
#include <memory>
#include <string>
#include <set>
#include <vector>

#include "culdspch.hpp"
#include "evalcmd.hpp"
#include "evaltgt.hpp"
#include "evaluator.hpp"
#include "hfsession.hpp"
#include "proginfo.hpp"
#include "source.hpp"

namespace target {
enum class Role;
}

class DSL_Loaded_Module;
class RDR_Object_Module_Reader;
struct CPP_Host_Answers;
struct C_Host_Answers;
class DSL_Thread;
class DSL_Trap;
class DSL_Watchpoint;
class Debugger;

// A breakpoint or watchpoint as the user set it; it outlives the runs of the
// program and is planted again at each start.
// The source language a file's name tells: "c", "c++" or "unknown".
std::string language_of(const std::string& file);

struct Breakpoint {
  int number = 0;
  bool watch = false;
  bool temporary = false;
  bool enabled = true;
  // Disposition "dis" (enable once, enable count C): each stop at it counts
  // enable_count down, and the stop that leaves it at 0 or below disables it.
  bool disable_after = false;
  int enable_count = 0;
  // The location as typed, or the watched expression.
  std::string where;
  std::string condition;
  // Where it is planted; 0 while its location is not found (pending).
  unsigned long address = 0;
  unsigned size = 0;
  DSL_Trap* trap = nullptr;
  DSL_Watchpoint* watchpoint = nullptr;
  unsigned hits = 0;
  // Crossings still to pass over without stopping.
  unsigned ignore = 0;
  // The engine's trigger count when the program was last resumed.
  unsigned triggers_before = 0;
  // A watched expression's value as last shown.
  std::string value;
  // A watched expression of a function's variables holds while that frame
  // (of that thread, at that base) is on the stack; 0 for one of globals.
  unsigned long scope_base = 0;
  DSL_Thread* scope_thread = nullptr;
  // Where that frame returns to, and the trap there that stops the program
  // once the frame is gone (0 and null for the outermost frame).
  unsigned long scope_return = 0;
  DSL_Trap* scope_trap = nullptr;
  std::unique_ptr<CUL_Condition> scope_test;
  std::unique_ptr<CUL_Condition> test;
  // Where its name stands for several functions (overloads), their further
  // locations: address and trap above are location 1, these 2, 3 and so on.
  struct Location {
    unsigned long address = 0;
    DSL_Trap* trap = nullptr;
    unsigned triggers_before = 0;
  };
  std::vector<Location> more;
  // Locations disabled on their own (disable 1.2), by number.
  std::set<unsigned> locations_off;
  // Locations in a library the program freed, by number: pending, while the
  // others stay planted, until a load finds them again.
  std::set<unsigned> locations_waiting;
  // The library (load-module form) whose freeing left it, or some of its
  // locations, pending: it is planted, or watched, again when that library
  // loads; "" for none.
  std::string library;
};

// What a library beside the program or along LIBPATH holds that a
// breakpoint's location may name: its functions and its source files.
struct Library_Names {
  std::string library;  // the load-module form, "NAME.DLL"
  std::vector<Function> functions;
  std::vector<std::string> files;
};

// The engine's load trap on a library that holds pending breakpoints.
struct Library_Trap {
  std::string module;
  DSL_Trap* trap;
};

// An expression shown at each stop.
struct Display {
  int number;
  std::string format, expression;
  bool enabled = true;
  // The start of the function whose variables the expression reads, where it
  // is shown alone; 0 for one that reads none.
  unsigned long function = 0;
  // The innermost block of those variables (its start and length in its
  // section), where it is shown alone, in its nested blocks too; 0 and 0 for
  // the function's own scope.
  std::uint32_t block_offset = 0, block_length = 0;
};

// A value kept by name: a result in the value history or a convenience
// variable. text is the value as print shows it ("void" for none), type its
// type, operand C text that gives it in an expression ("" for a structure,
// an array or void, which are shown only whole). bytes: an address whose
// arithmetic steps by bytes (a void pointer or a code address).
// in_memory: operand reads a structure where it lies now (an array: its
// first element's address), which stands for the value while check (the
// object there, "*ELEMENT@COUNT" for an array) reads as text still.
struct Kept_Value {
  std::string text, type, operand;
  bool bytes = false;
  bool in_memory = false;
  std::string check = {};
  // The type is named by tarndbg's own name (int8_t, of a unit x examined),
  // which ptype shows as whatis does.
  bool own_type = false;
  // An address of a unit wider than the evaluator's numbers (int64_t *):
  // its operand enters an expression alone or cast, never stepped or read.
  bool cast_only = false;
};

// What keeping a value reads of its type's name, in one pass over it: an
// aggregate's "{" or "[", a pointer's "*", a floating-point type's "float" or
// "double".
struct Type_Marks {
  bool aggregate = false, pointer = false, floating = false;
};
Type_Marks type_marks(const std::string& type);
// The name a cast takes for a type: a plain char, which the evaluators hold
// signed, is "signed char" there (a cast to char gives an unsigned one).
std::string cast_spelling(const std::string& type);

// An expression's addresses that step by bytes in a sum: none, data (the
// stack and frame pointers, void pointers kept) or code (the instruction
// pointer).
enum class Byte_Steps { None, Data, Code };

// How a resumption ended: stopped where asked, ended, refused, or stopped
// for something else (a breakpoint, a watchpoint, a halt, a heap report).
enum class Outcome { Stopped, Ended, Refused, Interrupted };

// How a command ended: it did what was asked, or it failed (and said why).
enum class Result { Done, Failed };

// What an expression that reads a register says when the program has none.
inline constexpr const char* kNoRegisters = "No registers.";

// A resumption's part in its command's outcome: a refused request failed.
inline Result result_of(Outcome o) { return o == Outcome::Refused ? Result::Failed : Result::Done; }

class Debugger {
 public:
  Debugger(const std::string& program, const std::string& args, std::vector<std::string> source_dirs);
  ~Debugger();
  Debugger(const Debugger&) = delete;
  Debugger& operator=(const Debugger&) = delete;

  // How the program is loaded: at tarndbg's start, to read its symbols
  // (only what is wrong with the file or its debug information is told); to
  // read its image for a command, silently; or to run it.
  enum class Load { Launch, Image, Run };
  // Loads the program, stopped before its first instruction; false when it
  // cannot be loaded. A load that is no run only reads the image: the
  // program counts as not being run until run or start.
  bool start(Load how);
  // Runs one command line; its outcome. An empty line repeats the last
  // stepping command when repeat is set.
  Result command(const std::string& line, bool repeat = false);
  // Whether a command asked to end tarndbg.
  bool quitting() const { return _quit; }
  // quit: asks first while a program runs.
  Result quit();
  // Asks the running program to halt (from a signal handler's thread).
  void interrupt();
  bool running() const { return _running || _busy; }
  // Whether commands come from standard input (else from a script or a
  // sourced file): then a few commands tell what they did, and questions are
  // asked at a terminal, or told answered yes when the input is no terminal.
  void set_typed(bool typed) { _typed = typed; }
  // Whether the breakpoint's condition holds for the thread (the engine asks
  // at each trap, on the dispatcher thread).
  bool condition_holds(Breakpoint& b, DSL_Thread* thread);
  std::string ignore_next(Breakpoint& b, unsigned long count);
  // Whether the breakpoint's condition holds (no condition always does).
  bool tested_condition(const Breakpoint& b, DSL_Thread* thread);
  // The engine asks for the breakpoint's condition: its traps may trigger.
  void asked(Breakpoint& b);

  // The command table's view of a command: its words after the name.
  using Handler = Result (Debugger::*)(const std::string& args);

  // Run control.
  Result cmd_run(const std::string&);
  Result cmd_set_args(const std::string&);
  Result cmd_show_args(const std::string&);
  // What show args says of the arguments the program starts with.
  std::string args_setting() const;
  Result cmd_continue(const std::string&);
  Result cmd_next(const std::string&);
  Result cmd_step(const std::string&);
  Result cmd_stepi(const std::string&);
  Result cmd_nexti(const std::string&);
  Result cmd_finish(const std::string&);
  Result cmd_until(const std::string&);
  Result cmd_advance(const std::string&);
  Result cmd_kill(const std::string&);
  Result cmd_info_program(const std::string&);
  bool lines_follow(const Function& f, unsigned long a) const;
  Result cmd_threads(const std::string&);
  Result cmd_thread(const std::string&);
  // How GDB's "Target Id" names a thread.
  std::string thread_target(DSL_Thread& t);
  unsigned long entry_at(unsigned long a);
  // Breakpoints and watchpoints.
  Result cmd_break(const std::string&);
  Result cmd_tbreak(const std::string&);
  Result cmd_delete(const std::string&);
  Result cmd_clear(const std::string&);
  Result cmd_enable(const std::string&);
  Result cmd_disable(const std::string&);
  Result cmd_condition(const std::string&);
  Result cmd_ignore(const std::string&);
  Result cmd_watch(const std::string&);
  Result cmd_info_breakpoints(const std::string&);
  Result cmd_info_watchpoints(const std::string&);
  // The breakpoints and watchpoints the user set, or the watchpoints alone.
  Result list_breakpoints(bool watchpoints_only, const std::string& args);
  // Data and expressions.
  Result cmd_print(const std::string&);
  Result cmd_ptype(const std::string&);
  Result cmd_whatis(const std::string&);
  Result cmd_set(const std::string&);
  Result cmd_display(const std::string&);
  Result cmd_undisplay(const std::string&);
  Result cmd_info_locals(const std::string&);
  std::string register_form(const std::string& expr, const std::string& value);
  Result cmd_info_args(const std::string&);
  // The frame's locals or arguments whose names and types match the patterns.
  Result list_variables(const std::string& args, bool arguments);
  Result cmd_registers(const std::string&);
  Result cmd_all_registers(const std::string&);
  // Memory and code.
  Result cmd_memory(const std::string&);
  Result cmd_examine(const std::string&);
  // Keeps what x examined last: $_ its address, a pointer to a unit of
  // width bytes, and $__ the unit there (void where none is given).
  void examined(unsigned long a, unsigned width, const unsigned long long* unit);
  // A unit of width bytes in a format of x or print: x, z, o, t, d, u, f
  // (its bits), c (its low byte), a (the address its signed number gives,
  // with its symbol); "" for another.
  std::string unit_formatted(char format, unsigned long long v, unsigned width) const;
  // Where x goes on next, told by info line and info breakpoints: $_ too,
  // as an address.
  void next_address(unsigned long a);
  Result cmd_disassemble(const std::string&);
  Result cmd_modules(const std::string&);
  Result cmd_sharedlibrary(const std::string&);
  Result cmd_heap(const std::string&);
  // The call stack.
  Result cmd_backtrace(const std::string&);
  Result cmd_frame(const std::string&);
  Result cmd_up(const std::string&);
  Result cmd_down(const std::string&);
  Result cmd_info_frame(const std::string&);
  // The frame N, "level N" or "function NAME" names; false, said why, if none.
  bool frame_of_spec(const std::string& spec, long& n);
  // Describes the selected frame; `given`: it was named, not selected.
  Result describe_frame(bool given);
  // Source.
  Result cmd_list(const std::string&);
  // What the tables tell about names and places.
  Result cmd_info_line(const std::string&);
  // "Line N of FILE starts at ... and ends at ...": the code block of line l
  // that holds a; info line goes on from there.
  void describe_line(unsigned long a, const Line* l);
  Result cmd_info_symbol(const std::string&);
  Result cmd_info_source(const std::string&);
  Result cmd_info_functions(const std::string&);
  // The functions whose names match a pattern (all for none), as info
  // functions lists them; false with a message when it is no pattern.
  struct Matched_Functions {
    struct Entry {
      unsigned line;
      std::string declaration;
      unsigned long address;
    };
    // By source file, by signature: where the function starts and its declaration.
    std::map<std::string, std::map<std::string, Entry>> by_file;
    // Code without debug information: its public names by address.
    std::map<unsigned long, std::string> publics;
  };
  bool functions_matching(const std::string& pattern, Matched_Functions& out);
  Result cmd_rbreak(const std::string&);
  Result cmd_info_variables(const std::string&);
  Result cmd_info_display(const std::string&);
  // Scripts.
  Result cmd_echo(const std::string&);
  Result cmd_source(const std::string&);
  Result cmd_start(const std::string&);
  Result cmd_thread_apply(const std::string&);
  // Help.
  Result cmd_help(const std::string&);
  Result cmd_info(const std::string&);

 private:
  // Says why a command fails: its outcome.
  Result fail(const std::string& message);
  // Says what a command found: its outcome.
  Result done(const std::string& text);
  // Run control.
  DSL_Thread& thread();
  // then, when given, is asked at a stop that no breakpoint caused for a
  // request that goes on from there before the stop is shown (none: empty).
  Outcome resume(const std::function<int()>& request, bool report = true,
                 const std::function<std::function<int()>()>& then = {});
  // What a refused resumption tells the user: why it was refused.
  std::string refusal();
  Outcome step_line(bool into, bool report);
  // After a source-line step that ended in the middle of a line's range, in
  // its own frame (a jump into the range) or a caller's (fewer frames than
  // depth), the request that steps the rest of that range; none elsewhere.
  std::function<int()> rest_of_caller_line(unsigned depth, bool into);
  // Whether the current thread waits in a system call, and a step of it.
  bool waits_in_system();
  Outcome step_from_wait(bool line, bool into, bool report);
  Outcome repeat_step(const std::string& args, const std::function<Outcome(bool report)>& one);
  // A count a command takes: a number (may be negative), or an expression
  // whose value counts (with no program, only where running is not asked
  // for); false when it is neither, said.
  bool count_of(const std::string& text, long& n, bool needs_process = true);
  // A stepping command: its steps repeated as its count asks.
  Result stepping(const std::string& args, const std::function<Outcome(bool report)>& one);
  void ended();
  // The name the debugger gives the program's process in its messages.
  std::string inferior() const;
  // Lets the program run on, as continue and run do.
  Result go_on();
  // Ends the program, quietly; what it wrote before is shown.
  void end_program();
  // Asks a yes-or-no question of a command typed at a terminal; true for yes.
  // Typed elsewhere, the question is told answered yes; in a script it is
  // answered yes unseen, but for one that `always` shows.
  bool confirm(const std::string& question, bool always = false);
  void forget_process();
  unsigned long pc();
  // Output: notifications as they are heard, where a thread stopped, and
  // what the program wrote.
  void event(const Host_Event& e);
  // line_only: a step ended in the frame it started in.
  void show_stop(bool line_only = false);
  void show_displays(bool all = false);
  void show_display(const Display& d, bool errors);
  bool out_of_context(const Display& d);
  bool other_function(const Display& d);
  struct Scope_Pick {
    bool set = false;
    std::uint32_t offset = 0, length = 0;
  };
  // Evaluations in the scope of a pick (see _scope_pick) while it lives.
  struct Scope_Picked {
    Scope_Picked(Debugger& d, bool set, std::uint32_t offset, std::uint32_t length)
        : debugger(d), kept(d._scope_pick) {
      d._scope_pick = {set, offset, length};
    }
    ~Scope_Picked() { debugger._scope_pick = kept; }
    Debugger& debugger;
    Scope_Pick kept;
  };
  // A compound assignment or an increment as the plain assignment it is.
  std::string plain_assignment(const std::string& text);
  std::string cannot_set(const std::string& assignment, const std::string& error);
  // Sets a new display's function and innermost block from the variables
  // its expression names in the selected frame.
  void bind_display(Display& d);
  // whole_lines: only the complete lines written so far.
  void show_output(bool whole_lines = false);
  // The engine's name of an exception, "" for a number that is none.
  std::string exception_name(unsigned long number);
  // "NAME (0xNUMBER)" of an exception, "unknown exception (0x...)" for a
  // number the platform does not name.
  std::string exception_text(unsigned long number);
  std::string debug_info_problem(DSL_Loaded_Module* m);
  // Breakpoints.
  unsigned long resolve(const std::string& where);
  // Why a location that resolves to no code names none, as GDB says it.
  std::string undefined_function(const std::string& where);
  std::string no_code_at(const std::string& where);
  // Why no breakpoint is planted at the address.
  std::string cannot_plant(unsigned long address);
  // Where a breakpoint on a function goes: past its prolog, at its body's
  // first line.
  unsigned long function_body(const Function& f);
  // Whether the function's code starts with neither enter nor push ebp
  // followed by the copy of esp into ebp.
  bool sets_up_no_frame(const Function& f);
  // Whether frame n is of such a function and the walk does not know where
  // its variables lie.
  bool base_unknown(unsigned frame);
  // Whether frame n's base is the slot of its return address, as the walk
  // finds it for a function without a frame pointer of its own.
  bool base_is_return_slot(unsigned frame);
  // For an expression that names a variable of such a frame, what print
  // shows instead of a value read at a place it does not hold; else "".
  std::string unavailable(const std::string& expanded, unsigned frame);
  // Every address a location stands for: each function a name stands for
  // (overloads), in address order; else the one resolve finds.
  std::vector<unsigned long> resolve_all(const std::string& where);
  // The breakpoint's locations found from where it was asked for.
  void locate(Breakpoint& b);
  // The breakpoints whose first location is at the address, in the list's
  // order.
  const std::vector<Breakpoint*>& breakpoints_at(unsigned long address);
  // A new breakpoint, added to the list.
  void placed_breakpoint(std::unique_ptr<Breakpoint> b);
  // Where a breakpoint went, as break says it.
  std::string placed(const Breakpoint& b);
  // internal: a breakpoint of a command's own (until's, advance's), with no
  // number, neither announced nor listed.
  Breakpoint* add_breakpoint(const std::string& args, bool temporary, bool internal = false);
  // Plants it in the program; why a watchpoint could not be, else "".
  std::string plant(Breakpoint& b);
  void unplant(Breakpoint& b);
  void plant_all();
  void remove_breakpoint(Breakpoint& b);
  Breakpoint* breakpoint_numbered(const std::string& text);
  void note_triggers();
  // Pending breakpoints: the library (in the load-module form, "NAME.DLL")
  // beside the program or along LIBPATH that holds a location, "" when none
  // does; a load trap on it; and, after a stop, whether a trapped library
  // loaded (its pending breakpoints are then planted).
  std::string library_holding(const std::string& where);
  // What the libraries hold, read once for each start of the program.
  const std::vector<Library_Names>& library_names();
  // Where libraries are looked for: the program's folder, then the folders of
  // the system's LIBPATH (host paths).
  std::vector<std::string> library_folders();
  void trap_library(const std::string& library);
  bool libraries_loaded(bool module_added);
  // A loaded library's locations of a breakpoint found in the program
  // already: its waiting ones take them, in order, and more are added.
  void find_locations_again(Breakpoint& b);
  // A breakpoint found in the program whose location a library holds too:
  // its locations there are found as that library loads.
  void also_in_library(Breakpoint& b);
  // The program frees a library: what lies in it waits for it to load again.
  // Heard on the dispatcher thread, while the module is in the process.
  void library_freed(DSL_Loaded_Module& module);
  // Whether a loaded module of the load-module name holds the address.
  bool library_holds(const std::string& library, unsigned long address);
  bool parses(const std::string& condition);
  // The error when a breakpoint's condition names what the scope of the code
  // at its address does not know ("No symbol ..."); else "". Address 0: the
  // scope of the selected frame, where a watchpoint's condition is read.
  std::string unknown_at(const std::string& condition, unsigned long address);
  Result set_enabled(const std::string& args, bool enabled);
  Result set_displays_enabled(const std::string& numbers, bool enabled);
  Result for_displays(const std::string& numbers, const std::function<void(size_t)>& each);
  // The breakpoints hit by the last resumption, reported; false when none.
  // *unchanged: a watchpoint triggered by a write of the value its object
  // had (no hit).
  bool report_hits(bool* unchanged = nullptr);
  // Clears the hit counts of every breakpoint: a run counts its own (what is
  // left to ignore stays).
  void reset_hits();
  // Deletes the watchpoints whose frame has returned, saying so; true when any.
  bool leave_scopes();
  // Data.
  std::string with_evaluator(const std::function<std::string(Eval_Commands&, std::uint32_t)>& fn,
                             DSL_Thread* in = nullptr, unsigned frame = 0);
  std::string with_evaluator_anywhere(const std::function<std::string(Eval_Commands&, std::uint32_t)>& fn,
                                      unsigned frame);
  std::string evaluate(const std::string& format, const std::string& expr, unsigned frame);
  // A value shown in hexadecimal with its numbers as addresses with their
  // functions.
  std::string renumbered(const std::string& hexed) const;
  // LEFT@COUNT: false when expr has no '@'; else LEFT and COUNT, or *error
  // (set, "error: ...") when it is no artificial array.
  bool artificial_parts(const std::string& expr, std::string& left, unsigned long& count, std::string& error);
  // The artificial array's elements in the format, its type in *type; ""
  // when expr has no '@', "error: ..." when it is wrong.
  std::string artificial_array(const std::string& format, const std::string& expr, std::string* type);
  // Why the evaluator does not read EXPR as an expression at all ("error: ..."); empty when it does.
  std::string unreadable(const std::string& expr);
  Result print(const std::string& format, const std::string& expr);
  // The type of an expression ('$' names already replaced) in a frame.
  // The type's name; declared: its declaration, as ptype shows it.
  std::string type_of(const std::string& expanded, unsigned frame, bool declared = false);
  // The value of an expression ('$' names already replaced) as print shows
  // it with no format, its type and number left for keep in _memo.
  std::string evaluate_typed(const std::string& expanded, unsigned frame);
  // The type of a cast of a number to a type, once a stop for each type.
  std::string cast_type(const std::string& type, const std::string& number);
  // An answer about the stopped program that holds until it runs or a
  // variable is set: asked the first time, then known by its key.
  std::string once_a_stop(const std::string& key, const std::function<std::string()>& ask);
  // The function or variable an address lies in, as the source names it, and
  // where it starts; false when none holds it.
  bool symbol_at(unsigned long a, std::string& name, unsigned long& start);
  // " in section S" of the loaded section that holds a, with " of MODULE"
  // when more than one module is loaded; empty when none holds it.
  std::string section_phrase(unsigned long a);
  // "<SYMBOL+N>" of an address, demangled; empty when no symbol holds it
  // (with at_start, unless one starts there).
  std::string symbol_named(unsigned long a, bool at_start);
  // An address with the symbol that holds it by its link name ("0x20000
  // <table>", "0x1000d <add__5ShapeFi+3>").
  std::string labelled(unsigned long a);
  // A pointer value of expr as "(TYPE *) 0x... <SYMBOL+N>"; any other value
  // unchanged.
  std::string with_pointer_type(const std::string& expanded, const std::string& value);
  // " <SYMBOL+N>" of what a pointer to a points at ("" for nothing named);
  // characters are named only by a symbol they begin.
  std::string pointee_name(unsigned long a, bool characters);
  // A pointer value as an element of an aggregate shows it: "0x... <SYMBOL>"
  // (then its characters); any other value unchanged.
  std::string with_pointee_name(const std::string& value);
  // The type of an expression as typed in the selected frame, or "error: ...".
  std::string expression_type(const std::string& expr, bool declared);
  // The expression with its '$' names replaced: registers by the evaluator's
  // names, kept values by their operands. "" with *error set when a name has
  // no value that an expression can use. When the expression is one kept
  // value, *alone (if given) receives it. With steps given, an address that
  // steps by bytes and is a term of a sum is given as a character pointer
  // and *steps says which kind of address it was; with pointers, every
  // address is one.
  std::string expand(const std::string& expr, std::string* error, Kept_Value* alone = nullptr,
                     Byte_Steps* steps = nullptr, bool pointers = false);
  bool names_register(const std::string& name);
  // The evaluator's name of the register the expression is alone ("$pc":
  // "eip"); "" when it is not one register.
  std::string register_alone(const std::string& expr);
  // An address as the stack (data) or instruction (code) pointer shows:
  // "(void *) 0x..." or "(void (*)(void)) 0x... <SYMBOL+N>".
  Kept_Value byte_address(bool code, unsigned long a);
  // "*$pc" is the function at the instruction pointer, which a format shows
  // as its first byte, in shown; the stack and frame pointers point at no
  // type, which why tells. False for any other text.
  bool register_referent(const std::string& expr, const std::string& letter, Kept_Value& referent,
                         std::string& shown, std::string* why);
  std::string byte_address_type(bool code);
  // The kind of address an expression is that steps by bytes: one of the
  // pointer registers alone, or a sum of such an address and numbers.
  Byte_Steps byte_steps(const std::string& expr, const std::string& expanded, Byte_Steps in_sum);
  // Such an address as it is shown and kept; false when expr is none.
  bool byte_address_of(const std::string& expr, const std::string& expanded, Byte_Steps in_sum, Kept_Value& kept);
  // A value to keep: its expression (expanded) and its text as shown.
  Kept_Value keep(const std::string& expanded, const std::string& text);
  // Adds a value to the history; its number.
  int remember(Kept_Value&& v);
  // A count or number as typed: decimal digits, or a kept value ($NAME, $,
  // $N, $$N) of an integer type. False otherwise, with *why telling what a
  // kept value is not ("" for a word of no number).
  bool count_number(const std::string& word, unsigned long& v, std::string* why);
  // Whether the instruction at a calls, returns or interrupts: one that may
  // leave its frame (or one that does not decode).
  bool calls_or_returns(unsigned long a);
  // An object of the object model that expr (registers already spelled as
  // the evaluator knows them) stands for or points at: its
  // dynamic class and instance data; "" when it is none (or there is no
  // object-model plug-in).
  std::string describe_object(const std::string& expr);
  // After values were shown: where one held an object of the object model
  // and there is no plug-in, says that its data is not shown and why.
  void say_object_model_missing();
  // The value of an expression as an address; false with a message in *why.
  bool address_of(const std::string& expr, unsigned long& address, std::string* why);
  // The address of code an expression names: a function's name its first
  // instruction, anything else its value as an address.
  bool code_address(const std::string& expr, unsigned long& address, std::string* why);
  // A function's code that an expression names: FUNCTION, &FUNCTION or
  // *FUNCTION, with +N or -N.
  bool function_address(const std::string& expr, unsigned long& address);
  // Names of the arguments (or locals) of the frame's function and their values.
  std::vector<std::pair<std::string, std::string>> variables(unsigned frame, bool arguments);
  // The variables of a frame's scopes, innermost first; with values, each
  // with the text print gives it ("@ADDRESS: VALUE" for a reference).
  // block_offset and block_length: the block that declares it, 0 and 0 for
  // the procedure's own scope.
  struct Frame_Variable {
    std::string name;
    bool argument, above_frame, reference;
    std::string value;
    std::uint32_t block_offset = 0, block_length = 0;
  };
  std::vector<Frame_Variable> frame_variables(unsigned frame, bool values = false);
  // The address a reference refers to ("0x20000"); "" when it has none.
  std::string referent(const std::string& reference, unsigned frame);
  // The referent's address when an expression names a reference: a
  // variable, or a data member of an object or of this; else "".
  // Whether the frame's compiled unit, as this stop's evaluation in it found,
  // is of a language other than C++.
  bool known_not_cpp(unsigned frame);
  // Whether it is C++, as this stop's evaluation in it found.
  bool known_cpp(unsigned frame);
  RDR_Object_Module_Reader* known_unit(unsigned frame);
  // A C++ evaluation's error with each line that says a name of a function
  // of the program is not defined, or a member function is no member, said
  // as the C++ evaluator's refusal of function names; this named outside a
  // member function is a symbol the frame does not have.
  std::string function_refused(const std::string& error, unsigned frame);
  // Whether a name is neither an object nor a type in the frame.
  bool names_nothing(const std::string& name, unsigned frame);
  // For a C++ expression the evaluator failed on (error), why, where a cast
  // names a type the program does not have ("(Nosuch *)p": No symbol
  // "Nosuch" in current context.); else the error.
  std::string unknown_cast_type(const std::string& expr, const std::string& error);
  // For "struct|class|union|enum NAME" where NAME is a type of another kind
  // or no type, why it names nothing ("error: ..."); "" when it names a type
  // of that kind. t is the evaluator's answer for the text.
  // For a C++ expression the evaluator found no sense in (error), the
  // qualifier of a name that is no class or scope the program has; else error.
  std::string unknown_qualifier(const std::string& expr, const std::string& error);
  // For a C++ expression that qualifies a name by an enumeration
  // ("Shape::Kind::round"), which the evaluator takes for no class, that
  // refusal and how the enumerator is named; "" when no qualifier is an
  // enumeration.
  std::string enumeration_qualifier(const std::string& expr);
  // C++: the type "union NAME" stands for where NAME is a class laid out as a
  // union (the C++ evaluator knows no unions); empty for any other text.
  std::string union_named_class(const std::string& expr, bool declared);
  std::string tag_kind_refusal(const std::string& expr, const std::string& t);
  // The refusal of the first tag in expr written with a key of another kind
  // than the type it names has (in C, class before a name is an unknown
  // name); else "".
  std::string tag_mismatch(const std::string& expr);
  // The refusal of a cast of an object to a class that the front end would
  // copy with a constructor ("(Shape)*this"), with how the object is shown;
  // else "".
  std::string class_copy(const std::string& expr);
  // The refusal of an expression that takes a string literal as an operand
  // ("abc"[1], *"abc" in C++): the evaluators show a literal whole only;
  // else "".
  std::string literal_operand(const std::string& expr);
  // A function named alone, or its address (&NAME; *NAME is the function), as
  // print shows it: "{long (long)} 0x10000 <bump>", "(long (*)(long)) 0x10000
  // <bump>"; its type alone with type_only; "error: ..." for the address of
  // a member function, a pointer to a member. "" for any other expression.
  std::string function_value(const std::string& expr, bool type_only);
  std::string function_formatted(const std::string& letter, const std::string& function);
  // What a pointer to a function points at ("*fp"), from the pointer's type
  // and value; empty for any other expression.
  std::string pointed_function(const std::string& pointer, bool type_only);
  // "fp = add" (or "= &add") as "fp = 0x10000" where fp is a pointer to a
  // function: the evaluators take no function names. Any other assignment as
  // it is.
  std::string function_assigned(const std::string& assignment);
  // The assignment through its target's address as a number the size of a
  // pointer, where the target is a pointer to a function the C++ evaluator
  // reads as a value (an element of an array: a pointer to void it cannot
  // set); else "".
  std::string function_pointer_stored(const std::string& assignment);
  std::string reference_address(const std::string& expanded, unsigned frame);
  // Whether an expression names a reference (a variable or member declared
  // as one), as known for the stop; is_reference asks once a stop.
  bool is_reference(const std::string& expanded, unsigned frame);
  bool names_reference(const std::string& expanded, unsigned frame);
  // The C type of the value the frame's function returns: "" when unknown,
  // "void", or a type name a cast can use ("NAME *" for a pointer, "*" for
  // one to a type without such a name, "&NAME" for a reference to NAME,
  // "@NAME" for a structure or class NAME returned in memory; a
  // floating-point one comes in st0).
  std::string result_type(unsigned frame);
  // The call stack. "#N  FUNCTION (ARGUMENTS) at FILE:LINE", with
  // "0xADDRESS in " before the function where the frame is within a line.
  std::string frame_line(unsigned n);
  std::string frame_number(unsigned n);
  // Shows frame n as frame does: its line in the call stack and its source line.
  void show_frame(unsigned n);
  Result move_frame(const std::string& args, bool outward);
  // "0xADDRESS in FUNCTION (ARGUMENTS) at FILE:LINE": frame n, as frames and stops show it.
  std::string frame_place(unsigned n);
  // Frames of the current thread, up to one past what backtrace shows;
  // *unreadable when the walk ended where the stack could not be read.
  unsigned frame_count(bool* unreadable = nullptr, bool* caller_unknown = nullptr);
  // Of n frames, those up to main's, the outermost a user reaches (the
  // start-up code that called main is no frame of the program's own); all n
  // when main is not among them.
  unsigned frames_to_main(unsigned n);
  // Whether the walk of n frames ended in a function of the program whose
  // return address does not read; at: where not.
  bool caller_unread(unsigned n, unsigned long& at);
  // The address above frame n's return address, where its caller's stack
  // was when it called (the frame's address as info frame names it); 0
  // when not known.
  unsigned long frame_above(unsigned n);
  // Where frame n's arguments and locals are reckoned from ($fp, info
  // frame's "Arglist at"): 8 bytes below frame_above; 0 when not known.
  unsigned long frame_arguments(unsigned n);
  std::vector<std::pair<unsigned, unsigned long>> prolog_saves(const Function* f, unsigned long base);
  // The instruction frame n executes: a caller's is its call.
  unsigned long frame_pc(unsigned n);
  // Where frame n goes on: the thread's instruction for the innermost, the
  // return address behind the call for a caller (as frames show it).
  unsigned long frame_resume(unsigned n);
  // The frame pointer of frame n (its variables' base); 0 when unknown.
  unsigned long frame_base(unsigned n);
  // The low end of frame n: in frame 0 the stack pointer.
  unsigned long frame_sp(unsigned n);
  // The instruction, frame or stack pointer of caller frame n (n > 0) as
  // $pc, $fp, $sp and info registers show it: where it goes on, its frame
  // pointer, its stack pointer once its callee returned; 0 when not known.
  unsigned long caller_pointer(target::Role is, unsigned n);
  // Where caller frame n (n > 0) keeps its pointer of role is, which set
  // var writes: its return address, or its frame pointer that its callee
  // saved; 0 and why (naming it as typed) when it keeps it nowhere that
  // can be written.
  unsigned long caller_register_slot(target::Role is, unsigned n, const std::string& typed, std::string& why);
  // Source.
  // "0xADDRESS in FUNCTION+OFFSET at FILE:LINE"; the function with its
  // parameters when signature is set; function and line those of the
  // address within when one is given (a caller's call behind its return).
  std::string describe(unsigned long address, bool signature = false, unsigned long within = 0) const;
  // "<FUNCTION+OFFSET>" of a code address, "" when no function holds it;
  // with signature, C++'s form: the function with its parameters ("main()").
  std::string symbolic(unsigned long address, bool signature = false) const;
  // The function or variable an address lies in by the name it is linked by
  // ("add__5ShapeFi"), with where it starts; "" for none. An address as
  // print/a and x label it: "<add__5ShapeFi+3>" ("" for none).
  std::string link_name_at(unsigned long a, unsigned long& start) const;
  std::string link_symbolic(unsigned long a) const;
  Result show_lines(const std::string& file, unsigned first, unsigned last);
  // Makes the next list show the ten lines around line of file.
  void list_around(const std::string& file, unsigned line);
  // A list that starts past a file's end, as GDB says it.
  std::string out_of_range(const std::string& file, unsigned long first, unsigned size);
  // "N\tTEXT" of the line where a stop or a frame is; of a file not found,
  // "N\tFILE: No such file or directory." when the lines shown last were of
  // another file, else "N\tin FILE".
  std::string source_line(const Line& l);
  bool list_place(const std::string& where, std::string& file, unsigned long& line);
  // Brings the function and line tables up to date (dispatcher thread).
  void update_info();

  Host_Session _session;
  std::string _program, _args;
  Source_Files _sources;
  Program_Info _info;
  C_Evaluator _evaluator;
  CPP_Evaluator _cpp_evaluator;
  // The file-level context of the unit with_evaluator last chose.
  std::uint32_t _file_context = 0;
  // The unit with_evaluator chose for a thread's frame at a stop.
  // A global of another module that the frame's unit does not know: set
  // while an expression is evaluated in the unit that defines it.
  const Variable* _global_elsewhere = nullptr;
  struct Unit_Choice {
    DSL_Thread* thread = nullptr;
    unsigned frame = 0;
    unsigned long stop = 0;
    DSL_Loaded_Module* module = nullptr;
    RDR_Object_Module_Reader* unit = nullptr;
  } _unit_choice;
  // The scope that holds a frame's code in the chosen unit, found once per
  // walk of the frames.
  struct Frame_Scope {
    unsigned frame = 0;
    RDR_Object_Module_Reader* unit = nullptr;
    const RDR_Symbol* scope = nullptr;
    bool known = false;
  } _frame_scope;
  // While set, evaluations in a frame take this scope that holds the frame's
  // code as their innermost one: a block (its start and length), or with
  // length 0 the function's own scope. What a display or an outer block's
  // variable names is then what it named where it was made.
  Scope_Pick _scope_pick;
  // While not 0, evaluations take the scope of the code at this address, in
  // the unit that holds it.
  unsigned long _scope_address = 0;
  // The class whose member function a frame runs (empty for none) and the
  // function's marks, found once per walk of the frames.
  struct Frame_Member {
    unsigned frame = 0;
    bool known = false;
    std::string owner, marks;
  } _frame_member;
  // Whether a frame's variables cannot be placed, kept for the stop, the
  // thread and the frame it was asked of (never while a variable is set).
  struct Base_Answer {
    unsigned long stop = 0;
    const DSL_Thread* thread = nullptr;
    unsigned frame = 0;
    bool known = false, unknown = false;
  } _base_answer;
  // What the host of a unit learnt at a stop (of its records, of its
  // symbol searches), for the hosts of the stop's later expressions.
  template <typename Answers>
  struct Kept_Answers {
    RDR_Object_Module_Reader* unit = nullptr;
    unsigned long stop = 0;
    std::shared_ptr<Answers> answers;
    // The kept answers when they are the unit's at the stop, else new ones.
    std::shared_ptr<Answers> at(RDR_Object_Module_Reader* u, unsigned long s) {
      if (!answers || unit != u || stop != s) *this = {u, s, std::make_shared<Answers>()};
      return answers;
    }
  };
  Kept_Answers<CPP_Host_Answers> _cpp_answers;
  Kept_Answers<C_Host_Answers> _c_answers;
  // What the C host's file-level searches learnt of the units: by reader
  // for the program's tables of a build (now), and by file for the modules
  // still loaded, so that a module loaded again from the same file at the
  // same places has what its earlier loads learnt.
  struct Kept_Units {
    struct File {
      Module_Identity module;
      std::vector<std::string> units;  // the names of its compiled units
      std::vector<std::shared_ptr<C_Unit_Enumerators::Unit>> known;  // by unit
    };
    std::vector<File> files;
    std::shared_ptr<C_Unit_Enumerators> now;
    std::vector<const DSL_Loaded_Module*> mapped;  // the modules of this build set in now
    unsigned long builds = 0;
  };
  Kept_Units _c_units;
  // What is known of the units of the module, for the program's tables of
  // this build.
  const std::shared_ptr<C_Unit_Enumerators>& unit_enumerators(DSL_Loaded_Module& module);
  // Resumptions so far: what is known of a stop holds until the next one.
  unsigned long _stops = 0;
  // What the value's evaluation in the print that runs told of its
  // expression (frame, stop, type, number), so that keeping the value does
  // not evaluate it again.
  struct Print_Memo {
    std::string expanded;
    unsigned frame = 0;
    unsigned long stop = 0;
    Eval_Commands::Shown shown;
    char number_format = 0;
    bool set = false;
  } _memo;
  // The number the print of expanded told in format, where it holds now.
  bool told_number(const std::string& expanded, char format, std::string& number) const;
  // The answers once_a_stop knows, and the stop they hold for; round counts
  // the times they were forgotten.
  std::unordered_map<std::string, std::string> _stop_answers;
  unsigned long _answers_stop = 0;
  DSL_Thread* _answers_thread = nullptr;
  unsigned long _answers_round = 0;
  void forget_stop_answers();
  // The casts keep made last of a number of a type in a frame, for the
  // answers' round each was made in: the same number of the same type keeps
  // the same cast. A few are kept, so that prints of a few values in turn
  // find theirs; next is the one the next new cast replaces.
  struct Kept_Cast {
    unsigned long round = 0;
    unsigned frame = 0;
    std::string type, number, operand;
    bool known = false;
  };
  static constexpr unsigned kKeptCasts = 4;
  Kept_Cast _kept_casts[kKeptCasts];
  unsigned _next_kept_cast = 0;
  // The frames of the thread evaluated in at a stop.
  DSL_Eval_Target::Frames _frames;
  DSL_Thread* _frames_thread = nullptr;
  unsigned long _frames_stop = 0;
  // Set while set changes a variable or register.
  bool _setting = false;
  std::vector<std::unique_ptr<Breakpoint>> _breaks;
  // The breakpoints (not watchpoints) at each first address, in the list's
  // order: built from the list again after any was located, planted or
  // unplanted (which may move or remove it) or the list changed otherwise.
  std::unordered_map<unsigned long, std::vector<Breakpoint*>> _places;
  unsigned long _break_moves = 0, _places_moves = ~0ul;
  size_t _places_count = 0;
  // In number order, the breakpoints a stop may concern: every watchpoint,
  // and the breakpoints whose condition the engine asked since the program
  // was last resumed (only their traps' trigger counts can have moved: a trap
  // triggers after its condition holds). A stop looks at these alone. A few
  // at a time, in a vector that keeps its storage from stop to stop.
  std::vector<Breakpoint*> _in_question;
  void out_of_question(int number);
  int _next_number = 1;
  std::vector<Library_Trap> _library_traps;
  std::vector<Library_Names> _library_names;
  bool _library_names_read = false;
  // Set while a go runs, which goes on by itself after a library load.
  bool _going = false;
  // The breakpoint the last stop reported as hit; 0 for none.
  int _stopped_at = 0;
  // What the stop concerned, said before its place: "Breakpoint 1, ", a
  // watchpoint's change, a watchpoint's end.
  std::string _stop_prefix;
  // The thread the last stop was shown in; a stop in another says so.
  DSL_Thread* _stop_thread = nullptr;
  // Set once the program has made a thread of its own: stops then name the
  // thread that hit a breakpoint.
  std::atomic<bool> _many_threads{false};
  // Set while a stepping command runs: a step that ends in its own frame
  // shows its line alone.
  bool _stepping = false;
  // Whether the last resumption was a step (info program tells it).
  bool _stepped = false;
  // The exception the last stop was for; 0 for none (info program tells it).
  unsigned long _stop_exception = 0;
  // Values are only added: a deque keeps them in place as it grows.
  std::deque<Kept_Value> _history;
  std::map<std::string, Kept_Value> _convenience;
  // Set while a finish runs.
  bool _finishing = false;
  // Whether the last stop that was no plain one came of breakpoints and
  // watchpoints alone (hit or gone out of scope), where a finish still ends.
  bool _stopped_by_breaks = false;
  std::vector<Display> _displays;
  int _next_display = 1;
  DSL_Thread* _current = nullptr;
  unsigned _frame = 0;
  // The last stepping command, repeated by an empty line.
  std::string _last;
  // What a failure in a sourced file is told after: the file and line.
  std::string _failing_at;
  // Set when a command of a sourced file quits.
  bool _quit = false;
  // Where list goes on, and the file it lists.
  std::string _list_file;
  // The file whose lines were shown last (found or not).
  std::string _source_shown;
  unsigned _list_next = 0;
  // The first line list showed last (where "list -" goes back from).
  unsigned _list_first = 0;
  // Set when list goes on around a new place (a stop, a frame selected):
  // nothing was listed there yet, so "list -" lists around it too.
  bool _list_fresh = false;
  // The line info line without a location tells next (0: the frame's).
  std::string _info_line_file;
  unsigned _info_line_next = 0;
  // The last format, size and count of x.
  char _x_format = 'x', _x_size = 'w';
  unsigned long _x_count = 0;
  unsigned long _x_next = 0;
  // How much of the program's output has been shown.
  unsigned long _output_shown = 0;
  unsigned long _pid = 0;
  // Set at each resumption, cleared when the program is started: run goes
  // on from the first stop without starting again.
  bool _resumed = false;
  // Set while the program is loaded only to read its image: it counts as not
  // being run until run or start starts it.
  bool _image_only = false;
  // What the start of a load that only reads the image held back for the run.
  std::vector<std::string> _start_notes;
  // Whether what is wrong with the modules' debug information was told.
  bool _debug_problems_told = false;
  // Set while a command resumes the program step after step.
  std::atomic<bool> _busy{false};
  bool _typed = false;
  std::atomic<bool> _running{false};
  std::atomic<bool> _interrupted{false};
};

// Shared helpers of the command files.
// "0x" and at least `least` lower-case digits: an address in a message or a
// value has no leading zeros; columns of listings, frame lines and the
// address before a line line up with eight.
std::string hex(unsigned long v, int least = 1);
// A value as a list of variables shows it: one that could not be had as
// "<error: WHY>".
std::string shown_value(const std::string& v);
// A variable's value as a list of variables shows it: one that could not be
// read as "<error reading variable NAME (WHY)>", or, with no name (the
// arguments of a frame's line), "<error reading variable: WHY>".
std::string shown_variable(const std::string& v, const std::string& name);
// Whether an evaluation failed for memory that does not read.
bool unreadable_memory(const std::string& v);
// A reference to TYPE whose object does not read, as print and finish show
// its value: "(TYPE &) <error reading variable: WHY>".
std::string unread_reference(const std::string& type, const std::string& error);
bool parse_number(const std::string& s, unsigned long& v);
// The words of a list of numbers with each range in it spelled out: "1 3-4"
// gives 1, 3 and 4, "2.1-2" 2.1 and 2.2; other words as they stand. False,
// with *why, for a range backwards ("inverted range"), a negative number or
// a range of more numbers than anyone has.
bool number_list(const std::string& text, std::vector<std::string>& words, std::string* why);
// Whether s is decimal digits only (a number, perhaps one too large to hold).
bool is_digits(const std::string& s);
// The number of the thread a thread id names: THREAD or INFERIOR.THREAD of
// the one inferior, 1 ("1.2" is thread 2). "" with *why for a word that is
// no thread id, as GDB words it.
std::string thread_number(const std::string& word, std::string* why);
std::string trim(const std::string& t);
// A C++ variable by the source's name ("Shape::count" for "count__5Shape");
// any other name as it is.
std::string source_name(const std::string& link);
// Bytes of the program's memory at a; fewer when the rest cannot be read.
std::vector<unsigned char> read_memory(Host_Session& session, unsigned long a, unsigned long n);
// The little-endian 32-bit word at a; false when it does not read whole.
bool read_word(Host_Session& session, unsigned long a, unsigned long& v);
// "/FMT REST": FMT into *format ("" when there is none) and REST trimmed.
std::string split_format(const std::string& args, std::string* format);
bool examines(const std::string& display_format);
std::string display_format(const std::string& format);
std::string text(const IString& s);
// A line of text, after the words before when there are some.
void say(const std::string& text, const char* before = nullptr);
// Writes what the program wrote, as it stands.
void say_raw(const std::string& text);
// Sends what was said on the command thread out; done before every wait.
void flush_said();
