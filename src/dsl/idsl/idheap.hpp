// The heap check of a stopped debuggee: each module's checker is called in
// the debuggee by a few bytes of code placed before it, one module after
// the other; the breakpoint that ends the code brings the process back to
// CmdT_Heap_Check (idcmd.hpp), which reads the result and goes on with the
// next module or reports the outcome.
#pragma once

#include <memory>
#include <vector>

#include "cullist.hpp"
#include <rt/istring.hpp>

class Byte_String;
class DSL_Absolute_Location;
class DSL_Loaded_Module;
class Process;
class Thread;

// Book-keeping of a heap check: one checker location per module, and the
// code, location and bytes of the module whose check is under way. The
// operating-system layer derives the code and the reading of the result.
class Heap_Check_Info {
 public:
  typedef void (Process::*Command_Setter)();

  // Takes over the locations of functions.
  Heap_Check_Info(Process& process, Thread& thread, const List<DSL_Absolute_Location*>& functions,
                  Command_Setter setter);
  Heap_Check_Info(const Heap_Check_Info&) = delete;
  Heap_Check_Info& operator=(const Heap_Check_Info&) = delete;

  virtual void generate_message(const Byte_String& result, IString& text) const;  // 0
  virtual int read_ret_value(Byte_String& result) const;                          // 1
  virtual int status(const Byte_String& result) const;                            // 2
  virtual ~Heap_Check_Info();                                                     // 3
  // The call code to place at at for module index (kept by the info); null
  // in the base.
  virtual Byte_String* code(DSL_Absolute_Location& at, int index) const;          // 4
  // The current module's checker location minus 6 bytes.
  virtual std::unique_ptr<DSL_Absolute_Location> code_location() const;           // 5

  // Places the code and the thread for the current module; 1 when ready.
  int setup();
  // Restores the module's bytes, the thread's location and the other threads.
  void cleanup();
  // The loaded module holding the current checker, or null.
  DSL_Loaded_Module* module() const;
  // True when every module has had its check.
  bool eval() const;
  void flush_addresses() { _functions.clear(); }

  Command_Setter command_setter() const { return _setter; }
  Process& process() const { return _process; }
  Thread& thread() const { return _thread; }
  const DSL_Absolute_Location* saved_location() const { return _saved_location.get(); }
  int current_index() const { return _index; }

 protected:
  // Keeps code as the current module's call code and answers it.
  Byte_String* keep_code(const Byte_String& code) const;
  const DSL_Absolute_Location& function(int index) const { return *_functions[static_cast<size_t>(index)]; }

 private:
  bool holds_module(int index) const { return index >= 0 && static_cast<size_t>(index) < _functions.size(); }

  std::vector<std::unique_ptr<DSL_Absolute_Location>> _functions;
  mutable std::unique_ptr<Byte_String> _code;
  int _index;
  std::unique_ptr<DSL_Absolute_Location> _saved_location;
  std::unique_ptr<Byte_String> _saved_bytes;
  Command_Setter _setter;
  Process& _process;
  Thread& _thread;
};
