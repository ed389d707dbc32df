// The Tarn binding of the debug services: the operating-system object, its
// processes with their service threads, threads, address spaces, watchpoints
// and the events that carry debug-interface notifications to the host's
// dispatcher.
#pragma once

#include <tarn/debug.h>
#include <tarn/queue.h>
#include <tarn/sem.h>
#include <tarn/session.h>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "culdspch.hpp"
#include "idaspc.hpp"
#include "idcmd.hpp"
#include "idos.hpp"
#include "idproc.hpp"
#include "idsig.hpp"
#include "idthrd.hpp"
#include "idwatch.hpp"

class RDR_Module;
class Tarn_Process;
class Tarn_Thread;
namespace tarn_code {
struct Frameless_Code;
}

// The engine's wrapper of the debug interface: every request goes through it
// so that the dump file can record it.
TRC DosDebug(char* buffer);
// Set once the first call has found that no dump file is written: requests
// then go to the interface as they are.
extern std::atomic<bool> tarn_plain_requests;
// The wrapper over a typed buffer.
inline TRC tarn_debug(DEBUG32& d) {
  if (tarn_plain_requests.load(std::memory_order_acquire)) return DosDebug(&d);
  return DosDebug(reinterpret_cast<char*>(&d));
}
void tarn_clear_request(DEBUG32& d);
// A fresh request for pid (and tid) with the command; answers false.
inline bool tarn_request(DEBUG32& d, TULONG pid, TULONG tid, TLONG cmd) {
  // The platform reads a request's register image only for a register
  // write, whose buffer comes from a read; the fields up to the registers
  // are the request's. The dump records the whole buffer, so while it may
  // be on the whole buffer is cleared.
  if (!tarn_plain_requests.load(std::memory_order_relaxed)) tarn_clear_request(d);
  d.Pid = pid;
  d.Tid = tid;
  d.Cmd = cmd;
  d.Value = d.Addr = d.Buffer = d.Len = d.Index = d.MTE = 0;
  return false;
}

// Threads the engine starts for a short piece of work (a load, a halt):
// each is waited for before the object it works for goes, so that none is
// still under way when that object or the platform ends.
class Started_Threads {
 public:
  // Keeps the thread that start answered (-1: none started), letting go of
  // those that ended already.
  void add(int tid);
  // Waits for every thread kept.
  void wait_all();

 private:
  std::mutex _mutex;
  std::vector<TTID> _tids;
};

// The request record handed to a process's service thread.
struct _GOBlock {
  TULONG cmd;
  TULONG tid;
  TULONG pid;
  TULONG value;
  TULONG addr;
  TULONG last;  // on return: the linear address where the thread stands
};
static_assert(sizeof(_GOBlock) == 24, "GO block is 24 bytes");

// The engine's own quit code in a GO block; never sent to the debug interface.
enum : TULONG { TARN_GO_QUIT = 32 };

// Lower-case hexadecimal without leading zeros.
IString tarn_hex(unsigned long value);

// ---- events ----------------------------------------------------------------

class Tarn_Operating_System;

class Tarn_Event : public CUL_Event {
 public:
  // The first thread of process with that id that is not ending, or null.
  static Tarn_Thread* get_thread_from_tid(Tarn_Process& process, unsigned long tid);
  // Found, or created when missing.
  static Tarn_Thread& find_or_create(Tarn_Process& process, unsigned long tid);
};

// An event about one process. The process, or the operating-system object
// with all its processes, may have gone by the time the dispatcher runs the
// event; then the event does nothing.
class Tarn_Process_Event : public Tarn_Event {
 public:
  Tarn_Process_Event(Tarn_Process& process, unsigned long tid);
  void handle_it() final;
  // A stop brings one or two of these in turn, made on the service thread
  // and deleted on the dispatcher's: their blocks are kept for the next ones.
  static void* operator new(std::size_t size);
  static void operator delete(void* block, std::size_t size) noexcept;

 protected:
  virtual void handle(Tarn_Process& process) = 0;
  unsigned long _tid;

 private:
  Tarn_Operating_System& _os;
  std::shared_ptr<std::atomic<bool>> _os_alive;  // false once _os is gone
  Tarn_Process* _process;
  long _pid;
};

class Tarn_AsyncStop : public Tarn_Process_Event {
 public:
  using Tarn_Process_Event::Tarn_Process_Event;
 protected:
  void handle(Tarn_Process& process) override;
};

class Tarn_Break_Point : public Tarn_Process_Event {
 public:
  using Tarn_Process_Event::Tarn_Process_Event;
 protected:
  void handle(Tarn_Process& process) override;
};

class Tarn_Child_PID_Event : public Tarn_Process_Event {
 public:
  Tarn_Child_PID_Event(Tarn_Operating_System&, unsigned long child, Tarn_Process& parent)
      : Tarn_Process_Event(parent, 0), _child(child) {}
 protected:
  void handle(Tarn_Process& process) override;
 private:
  unsigned long _child;
};

class Tarn_Default_Exception : public Tarn_Process_Event {
 public:
  Tarn_Default_Exception(Tarn_Process& process, DEBUG32* buffer);
 protected:
  void handle(Tarn_Process& process) override;
 private:
  DEBUG32* _buffer;
};

class Tarn_Done : public Tarn_Event {
 public:
  void handle_it() override {}
};

class Tarn_ML_Event : public Tarn_Process_Event {
 public:
  Tarn_ML_Event(Tarn_Process& process, unsigned long module, unsigned long tid)
      : Tarn_Process_Event(process, tid), _module(module) {}
 protected:
  void handle(Tarn_Process& process) override;
 private:
  unsigned long _module;
};

class Tarn_Module_Free : public Tarn_Process_Event {
 public:
  Tarn_Module_Free(Tarn_Process& process, unsigned long module) : Tarn_Process_Event(process, 0), _module(module) {}
 protected:
  void handle(Tarn_Process& process) override;
 private:
  unsigned long _module;
};

class Tarn_PID_Event : public Tarn_Event {
 public:
  Tarn_PID_Event(Tarn_Operating_System& os, std::shared_ptr<std::atomic<bool>> alive, unsigned long pid,
                 unsigned long session)
      : _os(os), _alive(std::move(alive)), _pid(pid), _session(session) {}
  void handle_it() override;
 private:
  Tarn_Operating_System& _os;
  std::shared_ptr<std::atomic<bool>> _alive;  // false once _os is gone
  unsigned long _pid;
  unsigned long _session;
};

class Tarn_Proc_Term : public Tarn_Process_Event {
 public:
  explicit Tarn_Proc_Term(Tarn_Process& process) : Tarn_Process_Event(process, 0) {}
 protected:
  void handle(Tarn_Process& process) override;
};

class Tarn_Success : public Tarn_Process_Event {
 public:
  using Tarn_Process_Event::Tarn_Process_Event;
 protected:
  void handle(Tarn_Process& process) override;
};

class Tarn_Success_step : public Tarn_Process_Event {
 public:
  using Tarn_Process_Event::Tarn_Process_Event;
 protected:
  void handle(Tarn_Process& process) override;
};

class Tarn_TID_Event : public Tarn_Process_Event {
 public:
  using Tarn_Process_Event::Tarn_Process_Event;
 protected:
  void handle(Tarn_Process& process) override;
};

class Tarn_Thread_Terminating : public Tarn_Process_Event {
 public:
  using Tarn_Process_Event::Tarn_Process_Event;
 protected:
  void handle(Tarn_Process& process) override;
};

class Tarn_Watch_Point : public Tarn_Process_Event {
 public:
  Tarn_Watch_Point(Tarn_Process& process, unsigned long tid, unsigned long id)
      : Tarn_Process_Event(process, tid), _id(id) {}
 protected:
  void handle(Tarn_Process& process) override;
 private:
  unsigned long _id;
};

// What a module-load notification carries: the module handle.
class Tarn_Module_Load_Info : public Module_Load_Info {
 public:
  explicit Tarn_Module_Load_Info(unsigned long mte) : _mte(mte) {}
  unsigned long get_mte() const { return _mte; }
 private:
  unsigned long _mte;
};

// An exception notification over the process's debug buffer: the exception
// number is the first word of the report record the buffer field points to.
class Tarn_Signal_Info : public Signal_Info {
 public:
  explicit Tarn_Signal_Info(DEBUG32* buffer) : _buffer(buffer) {}
  int signal_id(Thread& thread) override;
  DEBUG32* debug_buffer() const { return _buffer; }
 private:
  DEBUG32* _buffer;
};

// ---- operating system --------------------------------------------------------

class Tarn_Operating_System : public Operating_System {
 public:
  Tarn_Operating_System(const IString& name, CUL_Dispatcher& dispatcher, HSL_Processor& processor,
                        RDR_Module_Reader& reader);
  ~Tarn_Operating_System() override;

  const IString& find_file(IString& out, const IString& name, const IString& path) const override;  // 4
  const unsigned char* get_DBCS_table() const override { return _dbcs_active ? _dbcs_table : nullptr; }
  int is_DBCS_active() const override { return _dbcs_active; }
  int read_DBCS_table(int i) const override;
  int terminate_process(DSL_Process& process) override;
  DSL_Signal* create_new_signal(int id) override;
  void system_stopped_exit_hook(DSL_Process& process) override;
  int system_load(int id, const IString& program, const IString& parameters, const void* window_data,
                  Child_Processing_Status child) override;
  const List<DSL_PID*>& system_pids(List<DSL_PID*>& pids) const override;
  int system_attach(int) override { return 0; }
  int system_detach(int) override { return 0; }

  HQUEUE termination_queue() const { return _termination_queue; }
  const List<DSL_Signal*>& newly_created_signals() const { return _new_signals; }
  HEV get_AsyncStopRequested_semhandle() const { return _async_stop; }
  void get_GX_Debug_Data(TULONG out[3]) const;
  unsigned long get_Hab() const { return _hab; }
  HEV* get_GX_Event_Handle() { return &_lock_sem; }
  DSL_Signal* other_exceptions_signal() const { return _other; }

  Tarn_Process* create_process(unsigned long pid, unsigned long session);
  // The process of that id in the list, or null.
  Tarn_Process* find_process(long pid) const;
  // Whether the object is in the process list.
  bool holds(const Tarn_Process* process) const;
  void execute_app_to_exit(Tarn_Process& p);
  void hop(unsigned long pid, unsigned long tid, unsigned long address);
  void continue_terminating_process(Tarn_Process& process);

  // The load thread's body.
  void execute_dosdebug();
  IString message(unsigned number) const;
  IString message(unsigned number, const IString& insert) const;
  // The debugger's own process id, in hexadecimal.
  const IString& own_pid() const { return _own_pid; }
  // Cleared when this object goes, for the events that still name it.
  const std::shared_ptr<std::atomic<bool>>& alive() const { return _alive; }

 private:
  void rebuild_dbcs_table();
  void find_anchor_block();

  TSTARTDATA _start;
  int _load_id;
  // Cleared when this object goes, for the events that still name it.
  std::shared_ptr<std::atomic<bool>> _alive = std::make_shared<std::atomic<bool>>(true);
  TRC _apptype_rc;
  IString _queue_name;
  HEV _async_stop;
  Started_Threads _loads;
  TULONG _gx[3];
  unsigned long _hab;
  HEV _lock_sem;
  IString _title;
  IString _program;
  IString _parameters;
  HQUEUE _termination_queue;
  List<DSL_Signal*> _new_signals;
  DSL_Signal* _other;
  int _dbcs_active;
  unsigned char* _dbcs_table;
  List<DSL_Signal::Mask> _full_masks;
  List<DSL_Signal::Mask> _pass_only;
  IString _own_pid;
  char* _environment;
  TULONG _apptype;
};

// ---- process -------------------------------------------------------------------

class Tarn_Process : public Process {
 public:
  Tarn_Process(Tarn_Operating_System& os, HSL_Processor& processor, int pid, int session);
  ~Tarn_Process() override;

  int go() override;
  int go(const DSL_Signal& signal) override;
  int set_signal_mask(DSL_Signal& signal, DSL_Signal::Mask mask) override;
  void create_loaded_modules(List<Loaded_Module*>& out, int quiet, List<Module_Load_Info*>* infos) override;
  int is_retry_ok(const DSL_Signal& signal) override;
  int system_locked() override { return _system_locked; }
  void system_stopped_exit_hook() override { update_all_threads(0); }
  int system_continue_after_initial_load() override;
  void terminate_application() override;
  void system_stop() override;
  void winlockinput() override;
  // Tells the host that the debuggee is about to run again.
  void PostUNLOCK();
  void heap_check() override;
  void heap_check_internal(Thread& thread, const IString& function_name, void (Process::*select_command)()) override;

  // The debug-interface loop; answers the result byte.
  unsigned char InvokeDosDebug(_GOBlock* g);
  // Writes the GO block to the service thread's queue, or performs it here
  // when the process is not in service-thread mode.
  void reissue();
  void post_go_block();
  // While held, a GO block written to the queue waits for the last release:
  // what is reported before the debuggee resumes then comes before anything
  // the program does next.
  void hold_go() { ++_go_held; }
  void release_go();
  Tarn_Thread* create_thread(unsigned long tid);
  // Refreshes the thread list; keep is never removed by the refresh.
  void update_all_threads(unsigned char all, Tarn_Thread* keep = nullptr);
  // Every thread forgets its frames; after every memory write, so it answers
  // at once while no thread has found any since the last time.
  void invalidate_all_stacks() {
    if (_frames_held) invalidate_held_stacks();
  }
  // A thread of the process has found frames.
  void frames_found() { _frames_held = true; }
  int application_running() const;
  // 0 while this process is being ended: its exceptions are then dismissed
  // without an event. Other processes are not affected.
  int is_queue_readable() const { return _queue_readable.load(); }
  void set_queue_readable(int v) { _queue_readable.store(v); }
  // Waits until the service thread reports the end of its request, or until
  // no request is under way any more.
  void wait_for_app_to_stop();
  void stopped_for_process_termination();

  void Set_Data(const _GOBlock& g) { _go = g; }
  _GOBlock* Get_Data_ptr() { return &_go; }
  HQUEUE get_queue_handle() const { return _queue; }
  Tarn_Thread* get_executing_thread() const { return _executing; }
  void set_executing_thread(Tarn_Thread* t) { _executing = t; }
  int get_Dosdebug_thread() const { return _service_mode; }
  void set_Dosdebug_thread(int v) { _service_mode = v; }
  unsigned long session_id() const { return _session; }
  int termination_notification() const { return _termination_notified; }
  // 1 once terminate_application has read the session's termination notice.
  int termination_notice_read() const { return _notice_read; }
  unsigned long pid() const { return _pid; }
  Tarn_Operating_System& tarn_os() const { return _tos; }
  DEBUG32* debug_buffer() { return &_debug; }
  Tarn_Thread* tarn_thread(int index) const;

 private:
  void invalidate_held_stacks();
  bool _frames_held = false;  // some thread may hold frames (frames_found)
  static void service_entry(void* self);
  void SvcExec();
  // The pieces of InvokeDosDebug.
  bool take_requested_stop(_GOBlock* g, HEV async);
  void load_request(const _GOBlock* g);
  void perform_request(_GOBlock* g, HEV async, unsigned char& result);
  void take_notification(_GOBlock* g, HEV async, unsigned char& result, bool& repeat, bool& locked_retry);
  void handle_exception(_GOBlock* g, unsigned char& result, bool& repeat);

  _GOBlock _go;
  int _go_held = 0;
  bool _go_waiting = false;  // a GO block was posted while held
  DEBUG32 _debug;
  int _service_mode;
  Tarn_Thread* _executing;
  HMTX _mutex;
  std::atomic<int> _service_loop;
  int _system_locked;
  HQUEUE _queue;
  HEV _process_sem;
  HEV _running_sem;
  HEV _stopped_sem;
  HEV _queue_sem;
  unsigned long _session;
  int _termination_notified;
  TTID _service_tid;
  Tarn_Operating_System& _tos;
  unsigned long _pid;
  IString _pids;
  TULONG _go_value;
  int _lock_created;
  std::atomic<int> _stop_requested{0};  // this process asked for the pending stop
  Started_Threads _halts;
  std::atomic<int> _queue_readable{1};
  int _notice_read = 0;
  IString _lock_name;
  List<RDR_Module*> _rdr_modules;  // made by create_loaded_modules, owned
};

// ---- address space and watchpoints ----------------------------------------------

class Tarn_Watchpoint : public Watchpoint {
 public:
  using Watchpoint::Watchpoint;
  unsigned long index = 0;  // the debug interface's watchpoint index
};

class Tarn_Watchpoint_Manager : public Watchpoint_Manager {
 public:
  explicit Tarn_Watchpoint_Manager(Address_Space& space) : Watchpoint_Manager(space) {}
  Watchpoint* system_create_watchpoint(CUL_Status::Code& status, const Absolute_Location& location, unsigned size,
                                       DSL_Watchpoint::Access_Type type, unsigned max_triggers, unsigned from,
                                       unsigned max, unsigned every, DSL_Thread* thread,
                                       Address_Space& space) override;
  List<Watchpoint*>& system_find_watchpoints_hit(Thread& thread, Reason& reason) override;
  int system_valid_watchpoint_type(DSL_Watchpoint::Access_Type type) override { return type == 2; }
  int valid_byte_boundary(const DSL_Absolute_Location& location, unsigned size) override;
  void system_watchpoint_removed_hook(Watchpoint& watchpoint) override;

 private:
  // Arms the watchpoint with the debug interface; answers the status.
  CUL_Status::Code arm(Tarn_Watchpoint& w);
};

class Tarn_Address_Space : public Address_Space {
 public:
  Tarn_Address_Space(Process& process, int id);
  ~Tarn_Address_Space() override;

  CUL_Segmented_Location* absolute_to_segmented(const DSL_Absolute_Location& location) override;
  DSL_Absolute_Range* memory_block(const DSL_Absolute_Location& location) override;
  DSL_Absolute_Location* segmented_to_absolute(const CUL_Segmented_Location& location) override;
  Watchpoint_Manager& watchpoint_manager() override { return *_watch; }
  unsigned system_page_size() override { return 4096; }
  unsigned system_read(Byte_String& out, const Absolute_Location& location, unsigned size) override;
  unsigned system_write(const Byte_String& data, const Absolute_Location& location, unsigned size,
                        unsigned char fill) override;

 private:
  Tarn_Process& tarn_process() const { return static_cast<Tarn_Process&>(owner()); }
  bool read_raw(unsigned char* out, unsigned address, unsigned size) const;
  // Writes size bytes of data; the number written, 0 on failure.
  unsigned write_raw(const unsigned char* data, unsigned address, unsigned size);
  Tarn_Watchpoint_Manager* _watch;
};

// ---- thread ----------------------------------------------------------------------

class Tarn_Register_Manager : public Register_Manager {
 public:
  explicit Tarn_Register_Manager(Tarn_Thread& thread);
  unsigned short read(const HSL_Register& reg, Bit_Pattern& value, HSL_Register::Value_Attribute& attribute) override;
  unsigned short write(const HSL_Register& reg, const Bit_Pattern& value) override;
  // Fetches the register set (kind 1) or the coprocessor area (kind 2);
  // false when the request fails.
  bool read_all(int kind, DEBUG32& buffer, TDBG_FPU_AREA& area);
  // Stores one kind; 0 done, 1 failed.
  int write_all(int kind, DEBUG32& buffer, TDBG_FPU_AREA& area);

 private:
  Tarn_Thread& _thread;
};

class Tarn_Thread : public Thread {
 public:
  enum Flags : unsigned short {
    Ending = 0x8, Seen = 0x20, Exception_Pending = 0x40, Exception_Dismissed = 0x80, Code32 = 0x100,
    Stack32 = 0x200
  };

  Tarn_Thread(Tarn_Process& process, HSL_Processor& processor, int id);
  ~Tarn_Thread() override;

  unsigned remaining_stack_size() override;
  int restore_signal_state() override;
  int stack_frame(DSL_Stack_Frame& frame, unsigned n) override;
  int num_stack_frames() override;
  int step_to_signal_handler() override;
  void continue_termination() override;
  int is_exception_handler() override;
  int status_to_signal_id(int) override { return 0; }
  Register_Manager& register_manager() override { return _registers; }
  void system_current_address() override;
  void system_exception_go(const DSL_Signal* signal) override;
  unsigned short system_freeze() override;
  void system_go(const DSL_Signal* signal) override;
  void system_machine_step_internal(const DSL_Signal* signal) override;
  void system_signal_hook(Signal_Reason& reason) override;
  int system_stopped_entry_hook() override;
  void system_set_location(const Absolute_Location& location) override;
  // The debug interface stops whole processes: a thread's stop halts its
  // process, rather than answering success for a stop that never comes.
  void system_stop() override {
    if (!_tp.is_cmd_heap_check()) _tp.system_stop();
  }
  void system_thaw() override;
  void system_watchpoint_continue(const Command& command) override { command.continue_cmd(*this); }
  void notify_stopped(const IString& text) override;

  // Heap reports of the debuggee's runtime: 1 when this breakpoint stop was
  // one and has been reported.
  int try_handle_zelk_area_loaded();
  // The stop message of a report area (2236 bytes); null leaves text alone.
  void generate_message(const unsigned char* area, IString& text) const;
  void notify_trapped_due_to_heap_error(const IString& text);
  // A breakpoint stop at a trap instruction of the program's own: the
  // platform leaves the thread at the instruction, the processor would have
  // gone past it. The thread resumes behind it (resume_past_own_trap).
  // note_own_trap marks a breakpoint stop: the trap reason's refresh of the
  // current address, before the command sees the trap, looks there.
  void note_own_trap() { _own_trap_due = true; }
  void look_for_own_trap();
  void resume_past_own_trap();
  unsigned own_trap_here();

  void system_prepare_for_execution() override { _tp.PostUNLOCK(); }
  // The thread's window-manager message queue, or 0.
  unsigned long check_for_message_queue(unsigned long hab) const;

  void update_thread_info(const THREAD_STATUS& status);
  void update_thread_regsinfo();
  // Writes EIP (register 20) or CS (any other); answers the return code.
  TRC system_write(int reg, unsigned value);
  // Forgets the frames found; every memory write asks it of every thread, so
  // a thread that holds none answers at once.
  void invalidate_stack() {
    if (_stack_valid || !_frames.empty()) drop_frames();
  }
  void Set_Flag(unsigned short f) { _flags = static_cast<unsigned short>(_flags | f); }
  void Clear_Flag(unsigned short f) { _flags = static_cast<unsigned short>(_flags & ~f); }
  unsigned short Get_Flag() const { return _flags; }
  Tarn_Process& tarn_process() const { return _tp; }
  unsigned long tid() const { return static_cast<unsigned long>(int_id()); }
  int GetObjectFromAddress(unsigned long address, unsigned long& module, unsigned long& base,
                           unsigned long& length);
  int GetAddrFromSelOff(unsigned short selector, unsigned long offset, unsigned long& address);
  void system_exception_stop();
  // The newest saved exception number, or 0.
  unsigned long last_exception() const { return _states ? _states->number : 0; }
  unsigned saved_exception_count() const { return _state_count; }

  unsigned long linear_ip() const { return _lin_ip; }
  unsigned long linear_fp() const { return _lin_fp; }
  unsigned long linear_sp() const { return _lin_sp; }

 private:
  struct Saved_State {
    Saved_State* older;
    unsigned long number;
    unsigned long handler;
    DEBUG32 regs;
    unsigned short control, status, tag;
    unsigned long ip_offset;
    unsigned short ip_selector;
    unsigned long op_offset;
    unsigned short op_selector;
    unsigned char st[8][10];
    bool has_fpu;
  };
  void push_state(Saved_State* s);
  void pop_state();
  void stopped_for_default_exception(DEBUG32* d);
  void stopped_for_stack_violation(DEBUG32* d);
  int GetExceptionHandlerX(DEBUG32* d);
  // Runs the GO block on this thread, at once.
  void perform(TULONG cmd, TULONG value);
  // A frame of the cache in linear addresses; its locations are made when
  // the frame is asked for, and a walk that only counts makes none.
  struct Cached_Frame {
    unsigned long base, current, ret, frame, size;
    int complete;
  };
  // The stack walk (tarnstk.cpp): frame 0 from the registers, its caller
  // from the code it stopped in, then the chain of frame pointers.
  struct Walk;
  int walk(DSL_Stack_Frame& out, unsigned n);
  // Fills the frame cache by one walk; true when frame_zero_only stopped it
  // after frame 0, which then is the cache's only frame and not valid.
  bool walk_frames(bool frame_zero_only);
  int cached_frame(DSL_Stack_Frame& out, unsigned n);
  void copy_frame(DSL_Stack_Frame& out, const Cached_Frame& f);
  bool copy_stack(Walk& w);
  void frame_zero_in_prolog(Walk& w, unsigned long caller, unsigned long site, unsigned long ret,
                            unsigned pushed = 0);
  void caller_in_prolog32(Walk& w);
  void caller_of_frameless(Walk& w);
  bool frameless_callers(Walk& w, unsigned long pc, unsigned long sp);
  bool unnamed_frameless(Walk& w, unsigned long pc, unsigned long sp, tarn_code::Frameless_Code& code);
  bool skips_caller(unsigned long saved, unsigned long site, unsigned kind, unsigned long ret);
  void caller_in_prolog16(Walk& w);
  void walk_chain(Walk& w);
  // Whether ebp holds a frame the platform built to dispatch an exception
  // (return word 0); *saved (when given) the frame pointer saved there.
  bool dispatch_frame(Walk& w, unsigned long ebp, unsigned long* saved = nullptr);
  bool exception_caller(Walk& w);
  bool chained_caller(Walk& w);
  bool sixteen_bit_frame(Walk& w, unsigned short& code_sel);
  void append_caller(Walk& w, unsigned long base, unsigned long site, unsigned long ret);
  void drop_frames();
  void add_frame(unsigned long base, unsigned long current, unsigned long ret, unsigned long frame,
                 unsigned long size, int complete);

  Tarn_Process& _tp;
  IString _message_file;
  bool _heap_stop = false;
  unsigned long _own_trap_at = 0;  // where the thread stopped at the program's trap, or 0
  bool _own_trap_due = false;      // a breakpoint stop whose address is not yet known
  IString _heap_text;
  unsigned long _pid;
  unsigned long _walk_fp;
  Tarn_Register_Manager _registers;
  unsigned long _remaining_stack;
  int _stack_valid;
  // The valid cache ends where the walk could not go on (the stack cannot be
  // read or no frame fits), not at the end of the frame chain.
  int _walk_cut = 0;
  int _walk_caller_unknown = 0;
  std::vector<Cached_Frame> _frames;
  HSL_Register* _eip_reg;
  HSL_Register* _cs_reg;
  unsigned short _flags;
  unsigned long _tid_copy;
  unsigned short _priority;
  unsigned long _eip, _ebp, _esp, _cs_base, _ss_base, _lin_ip, _lin_fp, _lin_sp;
  unsigned short _cs_sel = 0;
  unsigned _state_count;
  Saved_State* _states;
};

// The heap check of one process, run by the debuggee runtime's own checker.
class Tarn_Heap_Check_Info : public Heap_Check_Info {
 public:
  Tarn_Heap_Check_Info(Process& process, Thread& thread, const List<DSL_Absolute_Location*>& functions,
                       Command_Setter setter);
  ~Tarn_Heap_Check_Info() override;
  void generate_message(const Byte_String& result, IString& text) const override;
  int read_ret_value(Byte_String& result) const override;
  int status(const Byte_String& result) const override;
  Byte_String* code(DSL_Absolute_Location& at, int index) const override;

 private:
  DEBUG32 _image;
  int _saved;
};

// The recognisers of call sites and function prologs used by the stack walk.
namespace tarn_code {
// Kinds of call instruction: 1 near direct, 2 far direct, 3 indirect.
// Whether a call of one of the kinds in mask ends exactly at address.
bool call_ends_at(Tarn_Thread& thread, unsigned long address, unsigned mask = 7);
// How far into a "push ebp; mov ebp, esp" prolog the instruction at ip is:
// 0 not in a prolog, 1 before the mov, 2 at the mov; *pending (when given)
// the words the prolog still pushes from ip on.
int prolog_position(Tarn_Thread& thread, unsigned long ip, unsigned* pending = nullptr);
// Reads n bytes of the debuggee at an address as the program has them: the
// breakpoint instructions the debugger planted there read as the code they
// replace. The count of bytes read.
unsigned read_program(Address_Space& space, unsigned long at, unsigned n, Byte_String& out);
// The section holding address, or null.
Loaded_Section* section_of(Address_Space& space, unsigned long address);
// What the code of a function that sets up no frame did to the stack from
// the function's start up to an instruction: the return address's slot lies
// depth bytes above the stack pointer there; the caller's frame pointer is
// still in ebp, or, once the code changed ebp, in the word it pushed
// ebp_below bytes below that slot.
struct Frameless_Code {
  unsigned long start = 0;
  unsigned long depth = 0;
  bool ebp_saved = false;
  unsigned long ebp_below = 0;
  bool ebp_changed = false;
  // Set when the code could not be followed, yet no instruction from the
  // start to pc writes ebp: ebp is still the caller's frame pointer, and
  // where the return address lies is not known.
  bool caller_unknown = false;
};
// Whether the code of the function holding pc (as the module's debug
// information or symbols place it) sets up no frame up to pc, and every
// instruction from its start to pc could be followed.
bool follow_frameless(Tarn_Thread& thread, unsigned long pc, Frameless_Code& out);
// Reads n bytes of code at an address; false when they cannot be read.
using Code_Reader = std::function<bool(unsigned long at, unsigned n, Byte_String& out)>;
// The same over code that read gives, for a function starting at start
// (the debuggee's code and its debug information: both may be hostile).
bool follow_code(const HSL_Disassembler& dis, const Code_Reader& read, unsigned long start, unsigned long pc,
                 Frameless_Code& out);
}  // namespace tarn_code

// The entry of the debug services.
DSL_Operating_System* start_dsl(CUL_Dispatcher& dispatcher, HSL_Processor& processor,
                                RDR_Module_Reader& reader);
