// A simulated operating-system layer for the generic debug-service model: a
// small machine (byte memory in readable pages, threads with an instruction
// pointer, a counter and a call stack), an operating-system, process, thread
// and address-space subclass over it, a dispatcher the test pumps by hand and
// a disassembler for the machine's instruction set.
//
// Instruction set (little-endian operands):
//   90        NOP
//   E8 rel32  CALL   (pushes the return address)
//   E9 rel32  JMP
//   E2 rel32  LOOP   (counter -= 1; jumps while the counter is not 0)
//   C3        RET    (ends the thread when the call stack is empty)
//   0F        SPECIAL, an instruction that may not carry a trap
//   CC        TRAP   (a trap event at its own address; a thread resumed while
//                     standing on a trap byte already reported goes on behind it)
//   F4        EXIT   (the thread ends)
//   06 imm32  RAISE  (an exception with that number)
//   A2 addr32 STORE  (writes the counter's low byte to addr)
//   0E imm8   LOAD   (the module with that number is loaded)
//   01 imm32  SET    (counter := imm32)
#pragma once

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "culdspch.hpp"
#include "cultypes.hpp"
#include "dslbase.hpp"
#include "hslproc.hpp"
#include "idaspc.hpp"
#include "idcmd.hpp"
#include "idos.hpp"
#include "idproc.hpp"
#include "idsig.hpp"
#include "idthrd.hpp"
#include "idwatch.hpp"
#include "rdrexe.hpp"
#include "rdrmod.hpp"
#include "tarnfsys.hpp"

namespace sim {

enum Opcode : unsigned char {
  NOP = 0x90, CALL = 0xE8, JMP = 0xE9, LOOP = 0xE2, RET = 0xC3, SPECIAL = 0x0F,
  TRAP = 0xCC, EXIT = 0xF4, RAISE = 0x06, STORE = 0xA2, LOAD = 0x0E, SET = 0x01
};

constexpr unsigned PAGE = 0x100;
constexpr unsigned STACK_TOP = 0x70000;

// Memory pages; absent pages are unreadable.
class Memory {
 public:
  void map(unsigned begin, unsigned size);  // makes the pages readable, zero-filled
  void unmap(unsigned begin, unsigned size);
  bool readable(unsigned address) const;
  unsigned read(unsigned char* out, unsigned address, unsigned n) const;  // prefix read
  bool write(const unsigned char* data, unsigned address, unsigned n);    // all or nothing
  unsigned char byte(unsigned address) const;
  unsigned word(unsigned address) const;
  // Places bytes at address (mapping the pages); answers the address after them.
  unsigned put(unsigned address, const std::vector<unsigned char>& bytes);

 private:
  std::map<unsigned, std::vector<unsigned char>> _pages;
};

// Assembler helpers: each appends one instruction.
struct Code {
  unsigned origin;
  std::vector<unsigned char> bytes;
  explicit Code(unsigned at) : origin(at) {}
  unsigned here() const { return origin + unsigned(bytes.size()); }
  Code& op(unsigned char b) { bytes.push_back(b); return *this; }
  Code& op32(unsigned char b, unsigned v);
  Code& nop() { return op(NOP); }
  Code& call(unsigned target) { return op32(CALL, target - (here() + 5)); }
  Code& jmp(unsigned target) { return op32(JMP, target - (here() + 5)); }
  Code& loop(unsigned target) { return op32(LOOP, target - (here() + 5)); }
  Code& ret() { return op(RET); }
  Code& special() { return op(SPECIAL); }
  Code& trap() { return op(TRAP); }
  Code& exit() { return op(EXIT); }
  Code& raise(unsigned id) { return op32(RAISE, id); }
  Code& store(unsigned address) { return op32(STORE, address); }
  Code& load(unsigned char module) { op(LOAD); return op(module); }
  Code& set(unsigned value) { return op32(SET, value); }
};

class Sim_Instruction : public HSL_Instruction {
 public:
  Sim_Instruction(unsigned address, unsigned char opcode, unsigned length, bool valid)
      : _address(address), _opcode(opcode), _length(length), _valid(valid) {}
  const Unsigned_Bits& address() const override { return _address; }
  IString& text(IString& out) const override;
  int is_return() const override { return _opcode == RET; }
  int is_jump() const override { return _opcode == JMP; }
  int is_branch() const override { return _opcode == JMP || _opcode == LOOP || _opcode == RET; }
  int is_call() const override { return _opcode == CALL; }
  int may_carry_trap() const override { return _opcode != SPECIAL; }
  int is_valid() const override { return _valid; }
  int is_interrupt() const override { return _opcode == TRAP; }
  HSL_Disassembler::Mode mode() const override { return HSL_Disassembler::Mode_32_Bit; }
  unsigned length() const override { return _length; }

 private:
  Unsigned_Bits _address;
  unsigned char _opcode;
  unsigned _length;
  bool _valid;
};

class Sim_Disassembler : public HSL_Disassembler {
 public:
  Sim_Disassembler() : HSL_Disassembler(IString("sim"), Unsigned_Bits(5u)) {}
  void decode(List<HSL_Instruction*>& out, const Byte_String& bytes, const Unsigned_Bits& address, int flags,
              Mode mode, int count) const override;
  IString& format(IString& out, const HSL_Instruction& instruction) const override;
  static unsigned length_of(unsigned char opcode);  // 0 for an unknown byte
};

// The processor model: registers Counter (0), Eip (1), Esp (2), Gone (3).
class Sim_Processor {
 public:
  Sim_Processor();
  HSL_Processor& processor() { return *_processor; }
  Sim_Disassembler& disassembler() { return _disassembler; }

 private:
  Sim_Disassembler _disassembler;
  std::vector<HSL_Register_Group::Data> _groups;
  std::vector<HSL_Register::Data> _registers;
  std::unique_ptr<HSL_Processor_Type> _type;
  IString _name;
  std::unique_ptr<HSL_Processor> _processor;
};

class Test_Dispatcher : public CUL_Dispatcher {
 public:
  ~Test_Dispatcher() override;
  void queue_event(CUL_Event* event) override { _queue.push_back(event); }
  // Runs queued events (and those they queue) until none is left; answers
  // how many ran. Stops after limit events.
  int pump(int limit = 10000);
  size_t pending() const { return _queue.size(); }

 private:
  std::deque<CUL_Event*> _queue;
};

// Present object-model libraries and the product's plug-in name are settable.
class Sim_Product : public CUL_Product {
 public:
  explicit Sim_Product(CUL_Dispatcher& d) : CUL_Product(d) {}
  IString& name(IString& out) const override { return out = "sim"; }
  IString& version(IString& out) const override { return out = "1"; }
  IString& install_directory(IString& out) const override { return out; }
  IString& message_file(IString& out) const override { return out; }
  IString& help_file(IString& out) const override { return out; }
  int option(unsigned) const override { return 0; }
  void names(List<IString*>& out, unsigned code) const override;
  std::vector<std::string> plugins;  // names under code 8
  mutable int asks = 0;
};

class Sim_File_System : public Tarn_File_System {
 public:
  explicit Sim_File_System(CUL_Product* product) : Tarn_File_System(product, IString(), IString()) {}
  // "MSG" and the number: the texts of the message file are the host's.
  IString& get_message(IString& out, unsigned number) const override;
  // The full name of a present library, else the empty text.
  IString& find_load_module(IString& out, const IString& name) const override;
  std::vector<std::string> present;
};

class Sim_Module_Reader : public RDR_Module_Reader {
 public:
  Sim_Module_Reader(const IString& path, const CUL_File_System& fs) : RDR_Module_Reader(path, fs) {}
  RDR_Module* qualified_module(const IString&) override { return nullptr; }
  RDR_Module* module(const IString&) override { return nullptr; }
};

class Sim_Rdr_Module : public RDR_Module {
 public:
  Sim_Rdr_Module(const IString& name, const CUL_File_System& fs) : RDR_Module(name, IString(), fs) {}
  const CUL_Time_Date_Stamp* time_date_stamp() const override { return nullptr; }
  RDR_Executable_Module_Reader* executable_module_reader() const override { return reader; }
  RDR_Demangler& default_demangler() const override { return _demangler; }
  RDR_Executable_Module_Reader* reader = nullptr;  // not owned

 private:
  mutable RDR_Demangler _demangler;
};

class Sim_OS;
class Sim_Process;
class Sim_Thread;

class Sim_Watchpoint_Manager : public Watchpoint_Manager {
 public:
  explicit Sim_Watchpoint_Manager(Address_Space& space) : Watchpoint_Manager(space) {}
  Watchpoint* system_create_watchpoint(CUL_Status::Code& status, const Absolute_Location& location, unsigned size,
                                       DSL_Watchpoint::Access_Type type, unsigned max_triggers, unsigned from,
                                       unsigned max, unsigned every, DSL_Thread* thread,
                                       Address_Space& space) override;
  List<Watchpoint*>& system_find_watchpoints_hit(Thread& thread, Reason& reason) override;
  int system_valid_watchpoint_type(DSL_Watchpoint::Access_Type type) override { return type == 2; }
  int valid_byte_boundary(const DSL_Absolute_Location& location, unsigned size) override;
  void system_watchpoint_removed_hook(Watchpoint& watchpoint) override;
  // The id of an armed watchpoint covering address, or 0.
  int armed_at(unsigned address) const;
  unsigned resources = 4;

 private:
  std::map<Watchpoint*, int> _armed;
  int _next_id = 1;
};

class Sim_Address_Space : public Address_Space {
 public:
  Sim_Address_Space(Process& process, int id);
  Watchpoint_Manager& watchpoint_manager() override { return _watch; }
  unsigned system_page_size() override { return PAGE; }
  unsigned system_read(Byte_String& out, const Absolute_Location& location, unsigned size) override;
  unsigned system_write(const Byte_String& data, const Absolute_Location& location, unsigned size,
                        unsigned char fill) override;
  // Records the conversion asked for and answers null, as the generic space does.
  DSL_Absolute_Location* segmented_to_absolute(const CUL_Segmented_Location& location) override;
  Sim_Watchpoint_Manager& sim_watch() { return _watch; }
  Memory& memory() { return _memory; }
  std::string last_segmented;
  int reads = 0;   // system_read calls
  int writes = 0;  // system_write calls
  std::vector<std::pair<unsigned, unsigned char>> write_log;  // each write's address and first byte

 private:
  Memory _memory;
  Sim_Watchpoint_Manager _watch;
};

class Sim_Register_Manager : public Register_Manager {
 public:
  explicit Sim_Register_Manager(Sim_Thread& thread) : _thread(thread) {}
  unsigned short read(const HSL_Register& reg, Bit_Pattern& value, HSL_Register::Value_Attribute& attribute) override;
  unsigned short write(const HSL_Register& reg, const Bit_Pattern& value) override;

 private:
  Sim_Thread& _thread;
};

class Sim_Thread : public Thread {
 public:
  Sim_Thread(Sim_Process& process, int id, unsigned ip);

  unsigned remaining_stack_size() override { return 0x1000; }
  int restore_signal_state() override { return 0; }
  int stack_frame(DSL_Stack_Frame& frame, unsigned n) override;
  int step_to_signal_handler() override { return 1; }
  int status_to_signal_id(int status) override { return status; }
  Register_Manager& register_manager() override { return _registers; }
  void system_current_address() override { set_current(ip); }
  void system_exception_go(const DSL_Signal* signal) override;
  unsigned short system_freeze() override;
  void system_go(const DSL_Signal* signal) override;
  void system_machine_step_internal(const DSL_Signal* signal) override;
  void system_set_location(const Absolute_Location& location) override { ip = location.value(); }
  void system_stop() override { ++stops; }
  void system_thaw() override;
  void system_watchpoint_continue(const Command& command) override { command.continue_cmd(*this); }

  unsigned ip;
  unsigned counter = 0;
  std::vector<unsigned> returns;  // return addresses, outermost first
  bool alive = true;
  int stops = 0;
  int single_steps = 0;
  std::vector<unsigned> exceptions_passed;  // ids given to system_exception_go
  unsigned reported_trap_at = 0;            // a program trap already reported here

 private:
  Sim_Process& _sim;
  Sim_Register_Manager _registers;
};

struct Sim_Module_Load_Info : public Module_Load_Info {
  explicit Sim_Module_Load_Info(unsigned n) : number(n) {}
  unsigned number;
};

struct Sim_Signal_Info : public Signal_Info {
  explicit Sim_Signal_Info(unsigned id) : id(id) {}
  int signal_id(Thread&) override { return static_cast<int>(id); }
  unsigned id;
};

// What one executed instruction raised.
struct Sim_Event {
  enum Kind { None, Single_Step, Trap, Terminating, Signal, Watch, Module_Load } kind = None;
  unsigned value = 0;  // signal id, watchpoint id or module number
};

class Sim_Process : public Process {
 public:
  Sim_Process(Sim_OS& os, int id);
  ~Sim_Process() override;

  int go() override;
  int go(const DSL_Signal& signal) override;
  void create_loaded_modules(List<Loaded_Module*>& out, int initial, List<Module_Load_Info*>* infos) override;
  void system_stop() override { ++stop_requests; }
  int system_locked() override { return locked; }
  int system_continue_after_initial_load() override { return continue_after_initial_load; }
  void terminate_application() override { ++terminations; }

  Sim_Thread& add_sim_thread(int id, unsigned ip);
  // Loads module n as an initial load would; answers it.
  Loaded_Module* load_module(unsigned n);
  Sim_Thread& sim_thread(int index) { return static_cast<Sim_Thread&>(*thread_at(index)); }
  Sim_Address_Space& sim_space() { return static_cast<Sim_Address_Space&>(space()); }
  Memory& memory() { return sim_space().memory(); }
  Sim_OS& sim_os() { return _os; }

  // Runs the process from thread first until an instruction raises an event,
  // which is then delivered; at most budget instructions.
  void run(Sim_Thread& first, int budget = 10000);
  // Executes one instruction of thread.
  Sim_Event execute(Sim_Thread& thread);
  void deliver(Sim_Thread& thread, const Sim_Event& event);
  void queue_run(Sim_Thread& first);
  void queue_delivery(Sim_Thread& thread, const Sim_Event& event);

  // Module number -> file name, for module loads.
  std::map<unsigned, std::string> module_names;
  int locked = 0;
  int continue_after_initial_load = 0;
  int terminations = 0;
  int stop_requests = 0;
  int runaway = 0;  // runs that used their whole budget

 private:
  Sim_OS& _os;
  std::vector<std::unique_ptr<Sim_Rdr_Module>> _rdr_modules;
};

class Sim_OS : public Operating_System {
 public:
  // Signals: 0xC0000005 (default 5), 0xC000001C (5), 0xC0010001 (2, pass only),
  // the other-exceptions signal 0 (5).
  Sim_OS(Test_Dispatcher& dispatcher, HSL_Processor& processor, RDR_Module_Reader& reader);
  ~Sim_OS() override;

  const IString& find_file(IString& out, const IString&, const IString&) const override { return out; }
  int terminate_process(DSL_Process&) override { return 0; }
  DSL_Signal* create_new_signal(int id) override;
  int system_load(int, const IString&, const IString&, const void*, Child_Processing_Status) override { return 0; }
  const List<DSL_PID*>& system_pids(List<DSL_PID*>& pids) const override { return pids; }
  int system_attach(int pid) override { last_attach = pid; return attach_answer; }
  int system_detach(int) override { return detach_answer; }

  // A new process with one thread at ip, added and announced.
  Sim_Process& new_process(int id, unsigned ip);
  Test_Dispatcher& test_dispatcher() { return _dispatcher; }

  int last_attach = -1;
  int attach_answer = 1;
  int detach_answer = 0;
  List<DSL_Signal::Mask> full_masks;
  List<DSL_Signal::Mask> pass_only;

 private:
  Test_Dispatcher& _dispatcher;
};

// Everything a test needs: processor, file system, reader, dispatcher, OS.
struct World {
  explicit World(bool with_product = false);
  ~World();
  Test_Dispatcher dispatcher;
  Sim_Processor processor;
  Sim_Product product{dispatcher};
  std::unique_ptr<Sim_File_System> fs;
  std::unique_ptr<Sim_Module_Reader> reader;
  std::unique_ptr<Sim_OS> os;
};

// Records every observer call in order as text.
class Recorder : public DSL_Operating_System_Event_Handler,
                 public DSL_Process_Event_Handler,
                 public DSL_Thread_Event_Handler,
                 public DSL_Trap_Event_Handler,
                 public DSL_Watchpoint_Event_Handler,
                 public DSL_Monitor_Event_Handler,
                 public DSL_Heap_Check_Event_Handler,
                 public DSL_Register_Event_Handler,
                 public DSL_Storage_Event_Handler {
 public:
  explicit Recorder(std::vector<std::string>& log, std::string name = "") : _log(log), _name(std::move(name)) {}

  void load_completed(int id) override { note("load_completed " + std::to_string(id)); }
  void load_failed(int id, CUL_Status::Code status, const IString& text) override;
  void process_added(DSL_Process& p, Process_Add_Reason r) override;
  void process_removed(const DSL_Process&, Process_Remove_Reason r) override;
  void module_added(DSL_Loaded_Module& m) override { note("module_added " + std::string(m.name().c_str())); }
  void module_removed(DSL_Loaded_Module& m) override { note("module_removed " + std::string(m.name().c_str())); }
  void stopped(const IString& text, unsigned char reason) override;
  void thread_added(DSL_Thread& t, Thread_Add_Reason) override { note("thread_added " + id_of(t)); }
  void thread_removed(DSL_Thread& t, Thread_Remove_Reason r) override;
  void signaled(DSL_Thread& t, const DSL_Signal& s, int handler, int retry) override;
  void stopped(DSL_Thread& t) override { note("stopped " + id_of(t)); }
  void trapped(DSL_Thread& t, List<DSL_Trap*>& traps) override;
  void trap_removed(DSL_Trap&) override { note("trap_removed"); }
  void trap_triggered(DSL_Trap&, DSL_Thread*) override { note("trap_triggered"); }
  void accessed_type_0(DSL_Watchpoint&, DSL_Thread& t) override { note("access0 " + id_of(t)); }
  void accessed_type_1(DSL_Watchpoint&, DSL_Thread& t) override { note("access1 " + id_of(t)); }
  void accessed_type_3(DSL_Watchpoint&, DSL_Thread& t) override { note("access3 " + id_of(t)); }
  void watchpoint_removed(DSL_Watchpoint&) override { note("watchpoint_removed"); }
  void accessed_type_2(DSL_Watchpoint&, DSL_Thread& t) override { note("access2 " + id_of(t)); }
  void new_value(DSL_Monitor&) override { note("new_value"); }
  void monitor_removed(DSL_Monitor&) override { note("monitor_removed"); }
  void heap_check_not_run(DSL_Process&, const IString& text) override { note("heap_not_run " + std::string(text.c_str())); }
  void heap_corrupted(DSL_Process&, const DSL_Absolute_Location&, DSL_Loaded_Module&, const IString&) override {
    note("heap_corrupted");
  }
  void heap_ok(DSL_Process&) override { note("heap_ok"); }
  void register_written(DSL_Thread& t, const HSL_Register& r) override;
  void memory_written(DSL_Process&, DSL_Absolute_Location&, unsigned n) override { note("memory_written " + std::to_string(n)); }

  // Called after the note of the next notification, once.
  std::function<void()> then;

 private:
  static std::string id_of(const DSL_Thread& t) { return std::string(t.id().c_str()); }
  void note(const std::string& text);
  std::vector<std::string>& _log;
  std::string _name;
};

}  // namespace sim
