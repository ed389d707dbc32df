// The emulated Tarn machine: processes on Unicorn, their threads, modules
// and memory, the system-call stubs, exceptions and the run loop that the
// debug interface drives.
#pragma once

#include <tarn/debug.h>
#include <tarn/except.h>
#include <tarn/sysapi.h>

#include <unicorn/unicorn.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <pthread.h>
#include <string>
#include <vector>

#include "reentrant.hpp"
#include "spinwait.hpp"
#include "trapset.hpp"

namespace tmach {

// Fixed places in every process's linear space.
constexpr uint32_t kPage = 0x1000;
constexpr uint32_t kSysPage = 0x7FFE0000;     // system-call stubs (read, execute)
constexpr uint32_t kSysKernel = kSysPage;       // TARNSYS ordinal n at + n * 8
constexpr uint32_t kSysWindow = kSysPage + 0x400;   // TARNWIN ordinal n at + n * 8
constexpr uint32_t kSysXcptRet = kSysPage + 0x802;  // handler return, after "call eax"
constexpr uint32_t kSysExitThread = kSysPage + 0x812;   // thread procedure return
constexpr uint32_t kSysExitProcess = kSysPage + 0x822;  // entry point return
constexpr uint32_t kSysInitRet = kSysPage + 0x832;      // library initialisation return
constexpr uint32_t kGdt = 0x7FFF0000;
constexpr uint32_t kPibPage = 0x7FFD0000;
constexpr uint32_t kAllocLow = 0x00100000;      // first address for allocations
constexpr uint32_t kAllocHigh = 0x7F000000;
constexpr uint32_t kStackDefault = 0x10000;
constexpr uint32_t kSlice = 4000;               // instructions per thread switch
constexpr uint64_t kTicksPerMs = 100;           // emulated time: instructions per ms
constexpr size_t kMaxNested = 32;               // exceptions nested in handlers
constexpr uint32_t kFirstPid = 0x100;
// The page tables the emulated processor translates linear addresses by:
// a directory and a table for each 4 MiB of the program's half of the
// space, in physical memory no linear address reaches.
// CR2 while no page fault is being looked at: a program's own "int 14"
// leaves it so.
inline constexpr uint32_t kNoFault = 0xFFFFFFFF;
constexpr uint32_t kPageDir = 0xFFC00000;
constexpr uint32_t kPageTables = kPageDir + kPage;
constexpr uint32_t kTableCount = 512;
constexpr uint32_t kPagingSize = kPage + kTableCount * kPage;

struct Module;
struct Process;

// A piece of the linear space the machine mapped.
struct Region {
  uint32_t base = 0;
  uint32_t size = 0;   // whole pages
  uint32_t prot = 0;   // UC_PROT_*
  uint32_t module = 0; // handle of the module whose object this is, or 0
  uint32_t object = 0; // 1-based object number in that module
  uint32_t vsize = 0;  // the object's virtual size (as the file gives it)
  std::shared_ptr<uint8_t> mem;   // its bytes, mapped into the emulator as they are
};

struct LxEntry {
  uint8_t type = 0;    // 0 unused, 1 16-bit, 3 32-bit, 4 forwarder
  uint16_t object = 0;
  uint32_t offset = 0;
  uint16_t fwd_module = 0;
};

// A loaded LX executable or library.
struct Module {
  uint32_t handle = 0;
  std::string path;       // as the program named it (Tarn form where given)
  std::string host_path;
  std::string name;       // module name (first resident name), upper case
  bool dll = false;
  uint32_t refs = 0;
  std::vector<uint32_t> object_base;   // per object (0-based index)
  std::vector<uint32_t> object_size;
  uint32_t eip = 0, esp = 0;           // linear, 0 when absent
  uint32_t stack_size = 0;
  std::map<uint32_t, LxEntry> entries;           // by ordinal
  std::map<std::string, uint32_t> names;         // export name (upper) -> ordinal
  std::vector<uint32_t> imports;                 // handles of imported DLLs
};

enum class ThreadState { Ready, Sleeping, WaitThread, WaitChild, WaitReply, Ended };

struct FpuState {
  uint16_t cw = 0x037F, sw = 0, tag = 0xFFFF;
  uint32_t ip_off = 0, ip_sel = 0, op_off = 0, op_sel = 0;
  uint8_t st[8][10] = {};   // stack order
};

struct Regs {
  uint32_t eax = 0, ecx = 0, edx = 0, ebx = 0, esp = 0, ebp = 0, esi = 0, edi = 0;
  uint32_t eflags = 0x202, eip = 0;
};

// An exception being dispatched on a thread.
struct Dispatch {
  uint32_t number = 0;
  uint32_t address = 0;
  uint32_t report = 0;     // records in program memory, 0 when not built
  uint32_t context = 0;
  uint32_t literal = 0;    // non-zero: reported by number (breakpoint, step, bad stack)
  uint32_t handler_rec = 0;   // registration record being tried
  bool last_chance = false;
  bool reported = false;   // the debugger has seen it and not continued it
  uint32_t info[4] = {};
  uint32_t nparams = 0;
};

// What every run and request touches lies in the record's first cache line.
struct alignas(64) Thread {
  uint32_t tid = 0;
  Regs regs;
  ThreadState state = ThreadState::Ready;
  bool frozen = false;
  // Exceptions being dispatched, innermost last (one raised inside a handler
  // nests over the one the handler serves).
  std::vector<Dispatch> xcpts;
  Dispatch* xcpt() { return xcpts.empty() ? nullptr : &xcpts.back(); }
  FpuState fpu;
  uint32_t tib = 0;
  uint32_t stack_low = 0, stack_top = 0;
  uint64_t wake = 0;            // Sleeping: tick to wake at
  uint32_t wait_for = 0;        // WaitThread: tid; WaitChild: pid
  uint32_t wait_out = 0;        // program address for the waited result
  uint32_t reply_msg = 0;       // WaitReply: id of the sent message
  uint32_t result = 0;
  uint32_t hmq = 0;             // message queue the thread owns
  // A DosLoadModule or DosFreeModule (or the program's start) whose
  // libraries' initialisation or termination routines run on the thread as
  // its own code, innermost last (a routine may load or free a library itself).
  struct Library_Call {
    Regs resume;                    // the thread where the system call returns
    std::vector<uint32_t> modules;  // the libraries, in the order their routines run
    size_t next = 0;                // the one whose routine runs next
    uint32_t flag = 0;              // 0: initialisation, 1: termination
    uint32_t handle = 0, out = 0;   // the loaded module, and where its handle goes
    uint32_t frame = 0;             // esp as the running routine returns (its arguments on the stack); 0 between routines
    bool start = false;             // the routines of the program's imports, before its entry point
    bool exit = false;              // the termination routines of the program's end; it ends after them
  };
  std::vector<Library_Call> library_calls;
  bool routine_due = false;     // the next routine of the innermost call starts when the thread runs
};

// The instructions of a translated block, by its address and size.
struct BlockCount {
  // Set in `size` for a block in memory the program may write, which is
  // counted at each run: no block's size is equal to it so marked.
  static constexpr uint16_t kWritable = 0x8000;
  uint32_t addr = 0;
  uint16_t size = 0;       // 0: unused
  uint16_t count = 0;
  uint32_t gen = 0;        // the code generation it was counted in
  uint32_t trap_free = 0;  // the traps' generation in which no trap was in the block (0: not known)
};

// The length of the straight code at an address (emurun.cpp).
struct StraightCode {
  uint32_t addr = 0;
  uint32_t gen = 0;      // the code generation it was found in
  uint32_t len = 0;      // 0: unused
};

// Why the emulator stopped. Edge: before a block that may not run whole
// (it holds a trap after its start, or the budget ends inside it); Out:
// single instructions have left the block stopped at.
enum class Stop { None, Budget, Syscall, Fault, Breakpoint, Watch, Unmapped, Planted, Edge, Out };

struct Notice {
  int32_t cmd = 0;
  uint32_t tid = 0;
  uint32_t value = 0;
  uint32_t addr = 0;
  uint32_t buffer = 0;
  uint32_t len = 0;
  uint32_t index = 0;
};

struct Watch {
  uint32_t id = 0;
  uint32_t addr = 0, len = 0;
  bool armed = false;
};

// The lock of a process: recursive, and cheap while free (one exchange to
// take it and one to give it back). Callers that find it taken are counted
// while they wait (wanted()), which a running go looks at to
// let them in between two turns (hand_over()).

class ProcessMutex {
 public:
  void lock() {
    if (!try_lock()) wait();
  }
  bool try_lock() {
    uintptr_t self = calling_thread();
    if (owner_.load(std::memory_order_relaxed) == self) {
      ++depth_;
      return true;
    }
    int free = 0;
    if (!state_.compare_exchange_strong(free, 1, std::memory_order_acquire, std::memory_order_relaxed))
      return false;
    owner_.store(self, std::memory_order_relaxed);
    depth_ = 1;
    return true;
  }
  void unlock() {
    if (--depth_) return;
    owner_.store(0, std::memory_order_relaxed);
    if (state_.exchange(0, std::memory_order_release) == 2) wake();
  }
  // Some thread waits for the lock.
  bool wanted() const { return waiting_.load(std::memory_order_relaxed) > 0; }
  // Held once by the calling thread and wanted: gives the lock to a waiting
  // thread, sleeps until that one has it, and takes it back after it.
  void hand_over();

 private:
  void wait();   // takes the lock once it is free
  void wake();

  std::atomic<int> state_{0};   // 0 free, 1 taken, 2 taken and a thread may sleep on it
  std::atomic<int> waiting_{0};
  spin_wait::Changes taken_;           // noted at each taking by a waiter
  std::atomic<uintptr_t> owner_{0};   // the holding thread, 0 when free
  unsigned depth_ = 0;          // the holder's nested locks
};

// What requests and runs touch every time comes first, in four cache lines:
// go and step may come from threads on two processors, and each line one of
// them wrote moves to the other.
struct Process {
  alignas(64) ProcessMutex m;    // all the record but what creation fixes, and the engine
  uc_engine* uc = nullptr;
  std::vector<std::unique_ptr<Thread>> threads;   // creation order
  uint32_t current = 0;          // tid whose context is in the engine
  Regs held_regs;                // what the engine holds of current's registers
  bool fpu_in_engine = false;    // current's FPU state is only in the engine (fpu_of fetches it)
  bool connected = false;
  bool ended = false;
  bool running = false;
  bool ran = false;              // a go or step has run the program
  std::atomic<bool> stop_request{false};
  std::atomic<bool> kill_request{false};
  unsigned trace = 0;            // 0 free running, 1 debug, 2 debug with descendants
  uint32_t last_tid = 0;         // tid of the last notification
  size_t rr = 0;                 // round-robin position
  unsigned kill_waiters = 0;     // kills waiting on cv for a go to end
  // Notifications waiting for a go/step/stop, oldest first (a few at most;
  // a vector, unlike a deque, holds no memory while empty).
  std::vector<Notice> pending;
  std::optional<Notice> injected;  // answer of the next go/step/continue (test control)
  // Set by the hooks during one run of the emulator.
  Stop stop = Stop::None;
  uint32_t budget = 0, executed = 0;   // a run's budget is a slice at most
  int watch_hit = 0;             // id of the watch written, or 0
  // What the hook of each block touches (emurun.cpp): the block begun last,
  // where it lies and what had run before it; the block stopped at, to go
  // on through it by single instructions.
  bool precise = false;          // the watches' hooks are in place (write_hook, code_hook)
  bool double_faulted = false;   // the processor took a double fault: its trap flag's steps fault too
  bool stepping = false;         // the processor's trap flag steps single instructions (it stays
                                 // set between runs until load_context writes the flags)
  bool flags_known = false;      // engine_flags holds the processor's flags: they were written or
  uint32_t engine_flags = 0;     // read since the program last ran
  uint32_t block_start = 0, block_size = 0;
  uint32_t block_before = 0;
  uint32_t edge_start = 0, edge_end = 0;
  uint32_t steps_left = 0;       // single instructions before the run goes on by blocks
  uint32_t code_gen = 1;         // bumped when translated code is dropped
  std::vector<BlockCount> block_counts;
  std::array<StraightCode, 64> straight_code{};
  uint64_t ticks = 0;            // emulated time, instructions
  std::vector<Region> regions;
  size_t region_hint = 0;        // index of the region found last
  size_t thread_hint = 0;        // index of the thread found last (thread_index)
  // Trap bytes the debugger planted in code. They live here, not in the
  // program's memory: the program reads and writes its own bytes there, the
  // debugger reads the trap byte, and the run stops before an instruction
  // that carries one.
  Trap_Set traps;

  uint32_t pid = 0;
  uint32_t parent = 0;
  uint32_t session = 0;
  std::string term_queue;        // name of the session's termination queue
  std::string program;           // as the session or parent named it
  std::string args;
  std::string env;               // NAME=value\0...\0

  std::condition_variable_any cv;  // state changes (child end, reply, stop)
  std::shared_ptr<uint8_t> gdt;  // the descriptor table page (not a region)
  uint64_t code_drops = 0;         // removals of translated code so far
  uint32_t next_tid = 1;
  std::vector<uint32_t> gone;    // ids of ended threads no longer in `threads`
  FpuState held_fpu;             // as last read back (load_context skips equal ones)
  uint32_t exe = 0;              // module handle of the executable
  std::vector<uint32_t> modules; // handles in load order
  std::vector<uint32_t> initialised;  // libraries whose initialisation routine succeeded, in that order
  bool exiting = false;          // the program ends once its libraries' termination routines ran
  uint32_t exit_pending = 0;     // the result it then ends with
  std::vector<Watch> watches;
  uint32_t next_watch = 1;
  std::string output;
  uint32_t exit_code = 0;
  uint32_t intno = 0;            // set by the hooks as well
  uint32_t fault_addr = 0;
  uint32_t fault_kind = 0;       // 1 read, 2 write, 3 execute
  uint32_t pib = 0;
  uc_hook write_hook = 0;        // the watches' hook, while watches are armed
  uc_hook code_hook = 0;         // the hook on every instruction, likewise
  std::shared_ptr<uint8_t> paging;  // the page directory and tables (kPagingSize)
  std::shared_ptr<uint8_t> scratch; // the page map_scratch maps
  std::vector<uint32_t> scratch_at; // where it is mapped now
  bool fault_seen = false;       // fault_addr and fault_kind are the emulator's report of this run

  ~Process();
  // Where thread tid is in `threads`, or threads.size(). Requests name the
  // thread found last again or, going round the threads, the one after it:
  // those two are looked at first.
  size_t thread_index(uint32_t tid) {
    const size_t n = threads.size();
    for (size_t i : {thread_hint, thread_hint + 1})
      if (i < n && threads[i]->tid == tid) return thread_hint = i;
    for (size_t i = 0; i < n; ++i)
      if (threads[i]->tid == tid) return thread_hint = i;
    return n;
  }
  Thread* thread(uint32_t tid) {
    const size_t i = thread_index(tid);
    return i < threads.size() ? threads[i].get() : nullptr;
  }
  Thread* first_live();
};

// Registry of every process, live or ended.
class Machine {
 public:
  static Machine& get();
  std::shared_ptr<Process> find(uint32_t pid);
  // The record of pid, or null, for the first pids without the registry's
  // lock. Records are never removed: each stays until the machine ends, so
  // the answer stays valid for as long as a request uses it.
  static Process* lookup(uint32_t pid) {
    uint32_t i = pid - kFirstPid;
    return i < kDirect ? direct_[i].load(std::memory_order_acquire) : lookup_beyond(pid);
  }
  std::shared_ptr<Process> add(std::shared_ptr<Process> p);
  uint32_t new_pid();
  uint32_t new_module_handle();
  std::shared_ptr<Module> module(uint32_t handle);
  void add_module(std::shared_ptr<Module> m);
  void drop_module(uint32_t handle);
  std::vector<std::shared_ptr<Process>> children(uint32_t pid);

 private:
  std::mutex m_;
  uint32_t next_pid_ = kFirstPid;
  uint32_t next_module_ = 0x1000;
  std::map<uint32_t, std::shared_ptr<Process>> procs_;   // never erased
  std::map<uint32_t, std::shared_ptr<Module>> modules_;
  // The records of the first pids again, for lookups without the lock.
  static constexpr uint32_t kDirect = 4096;
  static std::atomic<Process*> direct_[kDirect];
  // lookup of the later pids, through the registry.
  static Process* lookup_beyond(uint32_t pid);
};

// Holds a process's lock; a running go lets it in between slices.
class ProcessLock {
 public:
  explicit ProcessLock(Process& p) : p_(p) { p.m.lock(); }
  ~ProcessLock() { p_.m.unlock(); }
  ProcessLock(const ProcessLock&) = delete;
  ProcessLock& operator=(const ProcessLock&) = delete;

 private:
  Process& p_;
};

// ---- process.cpp ----
// Creates a process: loads the program (host path) and its libraries and
// makes thread 1. On failure answers null and the failing file's name.
std::shared_ptr<Process> create_process(const std::string& program, const std::string& host_path,
                                        const std::string& args, const std::string& env,
                                        unsigned trace, uint32_t parent, std::string& failed,
                                        uint32_t& rc);
// Runs the program until the next notification. kind: TDBG_C_GO, _SSTEP,
// _CONTINUE (after the continue disposition was applied), _RANGE_STEP.
Notice execute(Process& p, int32_t kind, uint32_t tid, uint32_t lo = 0, uint32_t hi = 0);
// Applies continue (27): handled or pass on.
bool continue_exception(Process& p, Thread& t, uint32_t value);
// Ends the process now (kill); wakes a running go.
void kill_process(Process& p, uint32_t code);
// Runs a process that has no debugger, on a thread of its own.
void run_free(std::shared_ptr<Process> p);
// Register image of a thread into the debug buffer.
void fill_image(Process& p, Thread& t, DEBUG32& d);
void save_context(Process& p, Thread& t);
// The FPU state of t, fetched from the engine when only the engine has it.
FpuState& fpu_of(Process& p, Thread& t);
void load_context(Process& p, Thread& t);

// ---- emurun.cpp ----
void install_hooks(Process& p);
// Runs the engine from eip until a stop or the end of p.budget; the hooks
// leave why in p.stop and the instructions run in p.executed.
uc_err run_engine(Process& p, uint32_t eip);
// Sets fault_kind (1 read, 2 write, 3 execute) and fault_addr of a page
// fault at cr2 of the instruction at eip.
void page_fault(Process& p, uint32_t eip, uint32_t cr2);
// Watches are armed or not: the hooks that serve them follow.
bool follow_watches(Process& p);

// ---- memory.cpp ----
bool read_mem(Process& p, uint32_t addr, void* out, uint32_t len);
bool write_mem(Process& p, uint32_t addr, const void* in, uint32_t len);
// Reads and writes of the debugger. A one-byte write of the trap byte into
// code plants a trap over the program's byte; a one-byte write of another
// byte there takes it out and leaves the program's byte. Reads see the trap
// bytes planted.
bool debug_read(Process& p, uint32_t addr, void* out, uint32_t len);
bool debug_write(Process& p, uint32_t addr, const void* in, uint32_t len);
// The region that holds addr, searched without the last one found.
const Region* find_region(Process& p, uint32_t addr);
// Requests come in runs over one region: the one found last is looked at
// first.
inline const Region* region_of(Process& p, uint32_t addr) {
  if (p.region_hint < p.regions.size()) {
    const Region& r = p.regions[p.region_hint];
    if (addr - r.base < r.size) return &r;
  }
  return find_region(p, addr);
}
inline bool trap_planted(const Process& p, uint32_t addr) {
  return p.traps.has(addr);
}
// Whether the page tables hold the page of addr.
bool page_present(Process& p, uint32_t addr);
// Sets up the page tables and turns paging on; false on failure.
bool start_paging(Process& p);
// Maps a page of nothing at the unmapped page of addr, present to the
// emulator and not to the page tables: the access retried there faults
// exactly. Taken away by unmap_scratch. False when it cannot.
bool map_scratch(Process& p, uint32_t addr);
void unmap_scratch(Process& p);
// Maps fresh zero pages at base into the emulator; null on failure.
std::shared_ptr<uint8_t> map_pages(Process& p, uint32_t base, uint32_t size, uint32_t prot);
uint32_t round_page(uint64_t n);
// Maps [base, base+size) with prot; base 0 picks a free place. Answers the base or 0.
uint32_t map_region(Process& p, uint32_t base, uint32_t size, uint32_t prot, uint32_t module,
                    uint32_t object, uint32_t vsize);
void unmap_region(Process& p, uint32_t base);
// Arms a write watch; answers its id, or 0 when all are in use.
uint32_t set_watch(Process& p, uint32_t addr, uint32_t len);
bool clear_watch(Process& p, uint32_t id);
// Called when a process has ended: termination queue, waiting parents.
void process_ended(Process& p);

// The program ends by itself with code on t: the other threads end, the
// termination routines of its libraries run on t, then it is gone.
void program_exit(Process& p, Thread& t, uint32_t code);
// Every thread but keep ends; with `tell` the debugger hears of each but the first.
void end_threads(Process& p, const Thread* keep, bool tell);

// ---- libcall.cpp ----
// Runs the initialisation (flag 0) of the modules just loaded, or the
// termination (flag 1) of those a free unloads, on t as its own code, one
// after the other, so that the debugger can stop in them; the system call
// returns once they are done (a failed initialisation unloads handle again).
void start_library_call(Process& p, Thread& t, std::vector<uint32_t> modules, uint32_t flag, uint32_t handle,
                        uint32_t out);
// The initialisation routines of the libraries a program imports (modules,
// dependencies first) run on its first thread t as its own code before its
// entry point, once the debugger has heard of the loads; a failed one ends
// the program.
void start_import_routines(Process& p, Thread& t, const std::vector<uint32_t>& modules);
// At the program's end with code on t: the termination routines of its
// libraries still loaded run on t, in reverse order of their
// initialisation, each followed by the debugger's notice of the free; then
// the program ends. False when there is none to run.
bool start_exit_routines(Process& p, Thread& t, uint32_t code);
// Before t runs: the next routine of its innermost library call starts.
void start_due_routine(Process& p, Thread& t);
// A routine returned to the system page at t's esp; false when no library
// call waits for it.
bool library_routine_returned(Process& p, Thread& t);
// Drops one load of handle; where it was the last, one load of each module
// it imports too. Appends the modules so unloaded, in the order a free takes
// them.
void drop_loads(uint32_t handle, std::vector<uint32_t>& unloaded);
// Takes an unloaded module out of the process (its memory goes); with `tell`
// the debugger hears that t freed it.
void unload_module(Process& p, uint32_t handle, uint32_t tid, bool tell);
// The debugger's notification of a module's load or free.
void notify_module(Process& p, int32_t cmd, uint32_t tid, uint32_t handle);

// ---- lxload.cpp ----
// Loads an LX module (and, recursively, the libraries it imports) into p.
// Newly loaded modules are appended to `loaded` (dependencies first).
// Answers 0 or a TSYS_E_* code; `failed` names the file that failed.
uint32_t load_module(Process& p, const std::string& name, const std::string& base_dir,
                     std::vector<uint32_t>& loaded, std::string& failed, uint32_t& handle);
// Address of export `ordinal` (or `name` when ordinal is 0) of a module;
// 0 when there is none, also for a chain of more than kMaxForwards forwarders.
constexpr unsigned kMaxForwards = 16;
uint32_t export_address(Process& p, Module& m, uint32_t ordinal, const std::string& name,
                        unsigned hops = 0);
// A file's bytes, read from the host file in blocks as they are first asked
// for: a loader looks at its headers, pages and fixups, not at the debug
// information that makes up most of a large program.
class File_Image {
 public:
  File_Image() = default;
  File_Image(const File_Image&) = delete;
  File_Image& operator=(const File_Image&) = delete;
  ~File_Image();
  // False when the file cannot be opened or is over 64 MiB.
  bool open(const std::string& host_path);
  uint64_t size() const { return _size; }
  // The bytes [at, at + n) read, or null when they do not all lie in the file.
  const uint8_t* bytes(uint64_t at, uint64_t n);

 private:
  static constexpr uint64_t kBlock = 64 * 1024;
  int _fd = -1;
  uint64_t _size = 0;
  std::unique_ptr<uint8_t[]> _data;
  std::vector<uint8_t> _state;   // per block: 0 unread, 1 read, 2 short
};
// Host path of a program file named by a Tarn or host path.
std::string host_path_of(const std::string& path);
// Application type flags of an LX file's bytes; false when it is not one.
bool lx_app_type(File_Image& file, uint32_t& flags);

}  // namespace tmach
