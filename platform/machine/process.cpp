// Emulated processes: the engine set-up, threads and their contexts, the
// system calls, exceptions and the run loop.
#include "machine.hpp"
#include "../pm/winmodel.hpp"
#include "spinwait.hpp"

#include <tarn/queue.h>
#include <tarn/session.h>

#include <linux/futex.h>
#include <malloc.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <mutex>
#include <thread>

namespace tmach {

// ---- registry -------------------------------------------------------------

Machine& Machine::get() {
  static Machine m;
  return m;
}

std::shared_ptr<Process> Machine::find(uint32_t pid) {
  std::lock_guard<std::mutex> g(m_);
  auto it = procs_.find(pid);
  return it == procs_.end() ? nullptr : it->second;
}

std::atomic<Process*> Machine::direct_[Machine::kDirect];

Process* Machine::lookup_beyond(uint32_t pid) { return get().find(pid).get(); }

std::shared_ptr<Process> Machine::add(std::shared_ptr<Process> p) {
  std::lock_guard<std::mutex> g(m_);
  procs_[p->pid] = p;
  if (p->pid - kFirstPid < kDirect) direct_[p->pid - kFirstPid].store(p.get(), std::memory_order_release);
  return p;
}

uint32_t Machine::new_pid() {
  std::lock_guard<std::mutex> g(m_);
  return next_pid_++;
}

uint32_t Machine::new_module_handle() {
  std::lock_guard<std::mutex> g(m_);
  return next_module_++;
}

std::shared_ptr<Module> Machine::module(uint32_t handle) {
  std::lock_guard<std::mutex> g(m_);
  auto it = modules_.find(handle);
  return it == modules_.end() ? nullptr : it->second;
}

void Machine::add_module(std::shared_ptr<Module> m) {
  std::lock_guard<std::mutex> g(m_);
  modules_[m->handle] = m;
}

void Machine::drop_module(uint32_t handle) {
  std::lock_guard<std::mutex> g(m_);
  modules_.erase(handle);
}

std::vector<std::shared_ptr<Process>> Machine::children(uint32_t pid) {
  std::lock_guard<std::mutex> g(m_);
  std::vector<std::shared_ptr<Process>> out;
  for (auto& kv : procs_)
    if (kv.second->parent == pid) out.push_back(kv.second);
  return out;
}

Process::~Process() {
  if (uc) uc_close(uc);
}

Thread* Process::first_live() {
  for (auto& t : threads)
    if (t->state != ThreadState::Ended) return t.get();
  return threads.empty() ? nullptr : threads.front().get();
}

namespace {

uint32_t rd32(Process& p, uint32_t a, bool* ok = nullptr) {
  uint32_t v = 0;
  bool r = read_mem(p, a, &v, 4);
  if (ok) *ok = r;
  return v;
}

bool wr32(Process& p, uint32_t a, uint32_t v) { return write_mem(p, a, &v, 4); }

// Program-memory writes that must land where the program's own writes
// could (not in read-only objects).
bool writable(Process& p, uint32_t a, uint32_t len) {
  for (uint64_t x = a; x < uint64_t(a) + len;) {
    const Region* r = region_of(p, static_cast<uint32_t>(x));
    if (!r || !(r->prot & UC_PROT_WRITE)) return false;
    x = uint64_t(r->base) + r->size;
  }
  return true;
}

bool put32(Process& p, uint32_t a, uint32_t v) { return writable(p, a, 4) && wr32(p, a, v); }

std::string read_str(Process& p, uint32_t a, size_t max = 1024) {
  std::string s;
  char c;
  while (s.size() < max && read_mem(p, a + static_cast<uint32_t>(s.size()), &c, 1) && c) s += c;
  return s;
}

void write_desc(uint8_t* d, uint32_t base, uint32_t limit, uint8_t access, uint8_t flags) {
  d[0] = limit & 0xFF;
  d[1] = (limit >> 8) & 0xFF;
  d[2] = base & 0xFF;
  d[3] = (base >> 8) & 0xFF;
  d[4] = (base >> 16) & 0xFF;
  d[5] = access;
  d[6] = static_cast<uint8_t>(((limit >> 16) & 0xF) | (flags << 4));
  d[7] = static_cast<uint8_t>(base >> 24);
}

// The descriptor table is the machine's own page: a thread switch writes it
// without the emulator's help.

void set_tib_descriptor(Process& p, uint32_t base) {
  write_desc(p.gdt.get() + TDBG_SEL_TIB, base, 0xFFF, 0x93, 0x4);
}

// ---- notifications ------------------------------------------------------

void notify(Process& p, int32_t cmd, uint32_t tid, uint32_t value = 0, uint32_t addr = 0,
            uint32_t buffer = 0, uint32_t len = 0, uint32_t index = 0) {
  if (p.trace == 0) return;
  p.pending.push_back({cmd, tid, value, addr, buffer, len, index});
}

}  // namespace

void notify_module(Process& p, int32_t cmd, uint32_t tid, uint32_t handle) { notify(p, cmd, tid, handle); }

// ---- contexts -------------------------------------------------------------

namespace {

// The general registers as the engine and the thread record name them.
constexpr struct {
  int id;
  uint32_t Regs::*field;
} kRegs[] = {
    {UC_X86_REG_EAX, &Regs::eax}, {UC_X86_REG_ECX, &Regs::ecx}, {UC_X86_REG_EDX, &Regs::edx},
    {UC_X86_REG_EBX, &Regs::ebx}, {UC_X86_REG_ESP, &Regs::esp}, {UC_X86_REG_EBP, &Regs::ebp},
    {UC_X86_REG_ESI, &Regs::esi}, {UC_X86_REG_EDI, &Regs::edi}, {UC_X86_REG_EIP, &Regs::eip},
};

bool same_regs(const Regs& a, const Regs& b) {
  return a.eax == b.eax && a.ecx == b.ecx && a.edx == b.edx && a.ebx == b.ebx && a.esp == b.esp &&
         a.ebp == b.ebp && a.esi == b.esi && a.edi == b.edi && a.eflags == b.eflags && a.eip == b.eip;
}

bool same_fpu(const FpuState& a, const FpuState& b) {
  return a.cw == b.cw && a.sw == b.sw && a.tag == b.tag && std::memcmp(a.st, b.st, sizeof a.st) == 0;
}

// After a run the FPU state of the thread that ran stays in the engine (few
// requests look at it) until something asks for it or another thread runs.
void fetch_fpu(Process& p) {
  if (!p.fpu_in_engine) return;
  p.fpu_in_engine = false;
  Thread* t = p.thread(p.current);
  if (!t || !p.uc) return;
  constexpr int kCount = 5 + 8;
  int ids[kCount];
  void* values[kCount];
  int n = 0;
  uint32_t cw = 0, sw = 0, tag = 0;
  uint64_t ip = 0, dp = 0;
  auto add = [&](int id, void* value) {
    ids[n] = id;
    values[n++] = value;
  };
  add(UC_X86_REG_FPCW, &cw);
  add(UC_X86_REG_FPSW, &sw);
  add(UC_X86_REG_FPTAG, &tag);
  add(UC_X86_REG_FIP, &ip);
  add(UC_X86_REG_FDP, &dp);
  for (int i = 0; i < 8; ++i) add(UC_X86_REG_ST0 + i, t->fpu.st[i]);
  uc_reg_read_batch(p.uc, ids, values, n);
  t->fpu.cw = static_cast<uint16_t>(cw);
  t->fpu.sw = static_cast<uint16_t>(sw);
  t->fpu.tag = static_cast<uint16_t>(tag);
  t->fpu.ip_off = static_cast<uint32_t>(ip);
  t->fpu.op_off = static_cast<uint32_t>(dp);
  t->fpu.ip_sel = TDBG_SEL_CODE32;
  t->fpu.op_sel = TDBG_SEL_DATA32;
  p.held_fpu = t->fpu;
}

}  // namespace

FpuState& fpu_of(Process& p, Thread& t) {
  if (p.current == t.tid) fetch_fpu(p);
  return t.fpu;
}

// The engine keeps the registers it held when the thread last ran there and
// nobody changed them since: a stop and go of one thread writes nothing.
void load_context(Process& p, Thread& t) {
  uc_engine* uc = p.uc;
  Regs target = t.regs;
  // The flags a program changes itself (the status flags, DF, NT, AC, ID)
  // are the thread's; IF is on, and TF is the machine's (emurun.cpp).
  target.eflags = (t.regs.eflags & 0x00244CD5) | 0x202;
  bool held = p.current == t.tid;
  if (!held) fetch_fpu(p);   // the thread that ran before keeps its state
  if (!held || !same_regs(target, p.held_regs)) {
    for (auto& r : kRegs) uc_reg_write(uc, r.id, &(target.*r.field));
    uc_reg_write(uc, UC_X86_REG_EFLAGS, &target.eflags);
    p.stepping = false;
    p.engine_flags = target.eflags;
    p.flags_known = true;
  }
  if (!held) {
    set_tib_descriptor(p, t.tib);
    int fs = TDBG_SEL_TIB;
    uc_reg_write(uc, UC_X86_REG_FS, &fs);
  }
  if (held && (p.fpu_in_engine || same_fpu(t.fpu, p.held_fpu))) return;
  uint32_t v = t.fpu.cw;
  uc_reg_write(uc, UC_X86_REG_FPCW, &v);
  v = t.fpu.sw;
  uc_reg_write(uc, UC_X86_REG_FPSW, &v);
  v = t.fpu.tag;
  uc_reg_write(uc, UC_X86_REG_FPTAG, &v);
  for (int i = 0; i < 8; ++i) uc_reg_write(uc, UC_X86_REG_ST0 + i, t.fpu.st[i]);
  p.current = t.tid;
}

void save_context(Process& p, Thread& t) {
  // One batch read: the emulator's per-call overhead is most of the cost.
  Regs& r = t.regs;
  int ids[] = {UC_X86_REG_EAX, UC_X86_REG_ECX, UC_X86_REG_EDX, UC_X86_REG_EBX, UC_X86_REG_ESP,
               UC_X86_REG_EBP, UC_X86_REG_ESI, UC_X86_REG_EDI, UC_X86_REG_EFLAGS, UC_X86_REG_EIP};
  void* values[] = {&r.eax, &r.ecx, &r.edx, &r.ebx, &r.esp, &r.ebp, &r.esi, &r.edi, &r.eflags, &r.eip};
  uc_reg_read_batch(p.uc, ids, values, sizeof ids / sizeof ids[0]);
  p.engine_flags = r.eflags;
  p.flags_known = true;
  if (p.stepping) r.eflags &= ~0x100u;   // the trap flag is the machine's (emurun.cpp), not the thread's
  p.held_regs = t.regs;
  p.fpu_in_engine = true;
}

namespace {

constexpr DEBUG32_SEG flat_seg(uint8_t access, uint16_t sel) { return {0xFFFFFFFF, 0, access, 0xDF, sel}; }

// The registers lie in the image in the order of Regs.
static_assert(sizeof(Regs) == 40 && offsetof(DEBUG32, EIP) - offsetof(DEBUG32, EAX) == 36);

}  // namespace

void fill_image(Process&, Thread& t, DEBUG32& d) {
  std::memcpy(&d.EAX, &t.regs, sizeof t.regs);
  constexpr DEBUG32_SEG code = flat_seg(0x9B, TDBG_SEL_CODE32), data = flat_seg(0x93, TDBG_SEL_DATA32);
  d.CS = code;
  d.DS = d.ES = d.GS = d.SS = data;
  d.FS = {0xFFF, t.tib, 0x93, 0x40, TDBG_SEL_TIB};
}

namespace {

// ---- threads --------------------------------------------------------------

Thread* create_thread(Process& p, uint32_t eip, uint32_t stack_size, uint32_t esp_given,
                      uint32_t arg, uint32_t ret) {
  auto t = std::make_unique<Thread>();
  t->tid = p.next_tid++;
  if (stack_size < 0x2000) stack_size = kStackDefault;
  if (stack_size > 0x1000000) stack_size = 0x1000000;
  uint32_t tib = map_region(p, 0, kPage, UC_PROT_READ | UC_PROT_WRITE, 0, 0, kPage);
  if (!tib) return nullptr;
  uint32_t esp = esp_given;
  if (esp) {
    const Region* r = region_of(p, esp - 1);
    t->stack_low = r ? r->base : esp - stack_size;
    t->stack_top = esp;
  } else {
    uint32_t low = map_region(p, 0, stack_size, UC_PROT_READ | UC_PROT_WRITE, 0, 0, stack_size);
    if (!low) {
      unmap_region(p, tib);
      return nullptr;
    }
    t->stack_low = low;
    t->stack_top = low + stack_size;
    esp = t->stack_top;
  }
  t->tib = tib;
  uint32_t blk[12] = {XCPT_CHAIN_END, t->stack_low, t->stack_top, tib + TSYS_TIB2_OFFSET, 0x14, 0,
                      0, 0, t->tid, 0x200, p.pid, 0};
  write_mem(p, tib, blk, sizeof blk);
  // Stack: the argument and a return into the thread's exit.
  esp -= 8;
  wr32(p, esp, ret);
  wr32(p, esp + 4, arg);
  t->regs.esp = esp;
  t->regs.eip = eip;
  t->regs.ebp = 0;
  Thread* out = t.get();
  p.threads.push_back(std::move(t));
  return out;
}

void drop_ended_threads(Process& p) {
  for (auto it = p.threads.begin(); it != p.threads.end();) {
    Thread& t = **it;
    if (t.state == ThreadState::Ended && !p.ended) {
      wm_thread_ended(p.pid, t.tid);
      unmap_region(p, t.tib);
      if (region_of(p, t.stack_low) && region_of(p, t.stack_low)->module == 0 &&
          region_of(p, t.stack_low)->base == t.stack_low)
        unmap_region(p, t.stack_low);
      if (p.current == t.tid) {
        p.current = 0;
        p.fpu_in_engine = false;
      }
      p.gone.push_back(t.tid);
      it = p.threads.erase(it);
    } else {
      ++it;
    }
  }
}

// ---- exceptions -----------------------------------------------------------

// Builds the report and context records below the thread's stack pointer.
bool build_records(Process& p, Thread& t, Dispatch& d) {
  uint32_t sp = t.regs.esp;
  uint32_t ctx = ((sp - 0x40) & ~0xFu) - sizeof(XCPT_CONTEXT);
  uint32_t rep = ctx - sizeof(XCPT_REPORT);
  if (sp < 0x1000 || !writable(p, rep - 0x40, sp - (rep - 0x40))) return false;
  XCPT_CONTEXT c{};
  c.flags = XCPT_CTX_CONTROL | XCPT_CTX_INTEGER | XCPT_CTX_SEGMENTS | XCPT_CTX_FLOAT;
  const FpuState& fpu = fpu_of(p, t);
  c.fpenv[0] = fpu.cw;
  c.fpenv[1] = fpu.sw;
  c.fpenv[2] = fpu.tag;
  c.fpenv[3] = fpu.ip_off;
  c.fpenv[4] = fpu.ip_sel;
  c.fpenv[5] = fpu.op_off;
  c.fpenv[6] = fpu.op_sel;
  std::memcpy(c.fpregs, fpu.st, sizeof c.fpregs);
  c.gs = c.es = c.ds = c.ss = TDBG_SEL_DATA32;
  c.fs = TDBG_SEL_TIB;
  c.cs = TDBG_SEL_CODE32;
  c.edi = t.regs.edi;
  c.esi = t.regs.esi;
  c.eax = t.regs.eax;
  c.ebx = t.regs.ebx;
  c.edx = t.regs.edx;
  c.ecx = t.regs.ecx;
  c.ebp = t.regs.ebp;
  c.eip = t.regs.eip;
  c.eflags = t.regs.eflags;
  c.esp = t.regs.esp;
  XCPT_REPORT r{};
  r.number = d.number;
  r.address = d.address;
  r.param_count = d.nparams;
  std::memcpy(r.info, d.info, sizeof r.info);
  write_mem(p, ctx, &c, sizeof c);
  write_mem(p, rep, &r, sizeof r);
  d.context = ctx;
  d.report = rep;
  return true;
}

void end_process(Process& p, uint32_t code, bool killed);

// Raises an exception on t (registers already saved, EIP at the exception).
void raise(Process& p, Thread& t, uint32_t number, uint32_t address, uint32_t nparams = 0,
           const uint32_t* info = nullptr) {
  Dispatch d;
  d.number = number;
  d.address = address;
  d.nparams = nparams;
  for (uint32_t i = 0; i < 4 && info && i < nparams; ++i) d.info[i] = info[i];
  if (number == XCPT_BREAKPOINT || number == XCPT_SINGLE_STEP)
    d.literal = number;
  else if (!build_records(p, t, d))
    d.literal = XCPT_ACCESS_VIOLATION;
  d.reported = p.trace != 0;
  if (t.xcpts.size() >= kMaxNested) {   // handlers that keep faulting
    end_process(p, XCPT_NONCONTINUABLE_EXCEPTION, false);
    return;
  }
  t.xcpts.push_back(d);
  notify(p, TDBG_N_EXCEPTION, t.tid, TDBG_XCPT_FIRST_CHANCE, address, d.literal ? d.literal : d.report,
         d.literal ? 0 : d.context);
  if (p.trace == 0) continue_exception(p, t, TDBG_XCPT_PASS_ON);
}

void last_chance(Process& p, Thread& t) {
  Dispatch& d = *t.xcpt();
  d.last_chance = true;
  d.reported = p.trace != 0;
  notify(p, TDBG_N_EXCEPTION, t.tid, TDBG_XCPT_LAST_CHANCE, d.address, d.literal ? d.literal : d.report,
         d.literal ? 0 : d.context);
  if (p.trace == 0) end_process(p, d.number, false);
}

// Calls the handler of registration record d.handler_rec, or goes to the last
// chance at the end of the chain.
void call_handler(Process& p, Thread& t) {
  Dispatch& d = *t.xcpt();
  bool ok = d.handler_rec != XCPT_CHAIN_END && d.handler_rec != 0;
  uint32_t handler = ok ? rd32(p, d.handler_rec + 4, &ok) : 0;
  if (!ok || handler == 0 || d.literal) {
    last_chance(p, t);
    return;
  }
  // Dispatch frame {saved EBP, 0} and the handler's arguments, below the records.
  uint32_t frame = d.report - 8;
  uint32_t sp = frame - 20;
  uint32_t ebp = rd32(p, d.context + offsetof(XCPT_CONTEXT, ebp));
  uint32_t words[7] = {kSysXcptRet, d.report, d.handler_rec, d.context, 0, ebp, 0};
  write_mem(p, sp, words, sizeof words);
  t.regs.esp = sp;
  t.regs.ebp = frame;
  t.regs.eip = handler;
  t.regs.eflags &= ~0x400u;
}

void handler_returned(Process& p, Thread& t) {
  if (!t.xcpt()) {
    end_process(p, XCPT_INVALID_DISPOSITION, false);
    return;
  }
  Dispatch& d = *t.xcpt();
  if (t.regs.eax == XCPT_CONTINUE_EXECUTION) {
    XCPT_CONTEXT c{};
    read_mem(p, d.context, &c, sizeof c);
    t.regs.eax = c.eax;
    t.regs.ebx = c.ebx;
    t.regs.ecx = c.ecx;
    t.regs.edx = c.edx;
    t.regs.esi = c.esi;
    t.regs.edi = c.edi;
    t.regs.ebp = c.ebp;
    t.regs.esp = c.esp;
    t.regs.eip = c.eip;
    t.regs.eflags = c.eflags;
    t.xcpts.pop_back();
    return;
  }
  bool ok = false;
  d.handler_rec = rd32(p, d.handler_rec, &ok);
  if (!ok) d.handler_rec = XCPT_CHAIN_END;
  call_handler(p, t);
}

// ---- process end ------------------------------------------------------------

void end_process(Process& p, uint32_t code, bool killed) {
  if (p.ended) return;
  end_threads(p, nullptr, !killed);
  if (killed) p.pending.clear();
  p.ended = true;
  p.exit_code = code;
  notify(p, TDBG_N_PROC_TERM, p.threads.empty() ? 0 : p.threads.front()->tid, code);
  // The trap tables go with the memory they mark (a page table is 128 KiB):
  // an ended record stays in the registry for as long as the machine lives.
  p.traps.release();
  wm_process_ended(p.pid);
  // The engine and the program's memory go now: every emulator instance
  // holds a large translation buffer.
  fetch_fpu(p);
  if (p.uc) uc_close(p.uc);
  p.uc = nullptr;
  std::vector<Region>().swap(p.regions);
  p.gdt.reset();
  p.paging.reset();
  p.scratch.reset();
  std::vector<BlockCount>().swap(p.block_counts);
  // What only a running program uses goes too.
  std::string().swap(p.args);
  std::string().swap(p.env);
  std::vector<Watch>().swap(p.watches);
  // The emulator's instance was large: the heap gives its free pages back,
  // so that a run of many programs keeps the memory of one.
  malloc_trim(0);
  process_ended(p);
  p.cv.notify_all();
}

}  // namespace

void end_threads(Process& p, const Thread* keep, bool tell) {
  for (auto& t : p.threads) {
    if (t.get() != keep && t->state != ThreadState::Ended) {
      if (tell && t.get() != p.threads.front().get()) notify(p, TDBG_N_THREAD_TERM, t->tid);
      t->state = ThreadState::Ended;
    }
  }
}

void program_exit(Process& p, Thread& t, uint32_t code) {
  if (p.exiting) {
    end_process(p, code, false);
    return;
  }
  if (!start_exit_routines(p, t, code)) end_process(p, code, false);
}

namespace {

void thread_exit(Process& p, Thread& t, uint32_t code) {
  // The first thread's end is the program's; once the program ends, so is
  // that of the thread running its termination routines.
  if (&t == p.threads.front().get() || p.exiting) {
    program_exit(p, t, p.exiting ? p.exit_pending : code);
    return;
  }
  t.state = ThreadState::Ended;
  t.result = code;
  notify(p, TDBG_N_THREAD_TERM, t.tid);
}

// ---- system calls -------------------------------------------------------------

std::string dir_of(const std::string& path) {
  auto q = path.find_last_of('/');
  return q == std::string::npos ? std::string() : path.substr(0, q);
}

// Serves system call `ord` of `kernel` (else window) for t; the stub's `ret`
// follows. Answers false when the thread must not go on at once.
void syscall(Process& p, Thread& t, bool kernel, uint32_t ord) {
  uint32_t a[6];
  for (int i = 0; i < 6; ++i) a[i] = rd32(p, t.regs.esp + 4 + 4 * i);
  uint32_t& rc = t.regs.eax;
  if (!kernel) {
    switch (ord) {
      case TWIN_WinInitialize: rc = wm_initialize(p.pid, t.tid); return;
      case TWIN_WinCreateMsgQueue:
        rc = wm_create_queue(p.pid, t.tid);
        t.hmq = rc;
        return;
      case TWIN_WinDestroyMsgQueue: rc = wm_destroy_queue(a[0]) ? 1 : 0; return;
      case TWIN_WinSendQueueMsg: {
        uint32_t id = wm_send(a[0], p.pid, t.tid, a[1], a[2], a[3]);
        if (!id) {
          rc = 0;
          return;
        }
        t.state = ThreadState::WaitReply;
        t.reply_msg = id;
        return;
      }
      case TWIN_WinQueueFromID: rc = wm_queue_of(a[1], a[2]); return;
    }
    rc = 0;
    return;
  }
  switch (ord) {
    case TSYS_DosExit:
      if (a[0] == TSYS_EXIT_PROCESS)
        program_exit(p, t, a[1]);
      else
        thread_exit(p, t, a[1]);
      return;
    case TSYS_DosWrite: {
      if (a[0] != 1 && a[0] != 2) {
        rc = TSYS_E_INVALID_HANDLE;
        return;
      }
      uint32_t len = std::min<uint32_t>(a[2], 1 << 20);
      std::string s(len, '\0');
      if (!read_mem(p, a[1], s.data(), len)) {
        rc = TSYS_E_INVALID_ADDRESS;
        return;
      }
      p.output += s;
      if (a[3]) put32(p, a[3], len);
      rc = 0;
      return;
    }
    case TSYS_DosCreateThread: {
      const Region* r = region_of(p, a[1]);
      if (!r || !(r->prot & UC_PROT_EXEC)) {
        rc = TSYS_E_INVALID_ADDRESS;
        return;
      }
      Thread* n = create_thread(p, a[1], a[4], 0, a[2], kSysExitThread);
      if (!n) {
        rc = TSYS_E_NOT_ENOUGH_MEMORY;
        return;
      }
      if (a[0]) put32(p, a[0], n->tid);
      rc = 0;
      notify(p, TDBG_N_THREAD_CREATE, n->tid);
      return;
    }
    case TSYS_DosSleep:
      rc = 0;
      t.state = ThreadState::Sleeping;
      t.wake = p.ticks + uint64_t(a[0]) * kTicksPerMs;
      return;
    case TSYS_DosLoadModule: {
      std::string name = read_str(p, a[2], 260);
      std::vector<uint32_t> loaded;
      std::string failed;
      uint32_t h = 0;
      auto exe = Machine::get().module(p.exe);
      rc = load_module(p, name, exe ? dir_of(exe->host_path) : std::string(), loaded, failed, h);
      if (rc) {
        if (a[0] && a[1]) {
          std::string f = failed.substr(0, a[1] - 1);
          if (writable(p, a[0], static_cast<uint32_t>(f.size() + 1)))
            write_mem(p, a[0], f.c_str(), static_cast<uint32_t>(f.size() + 1));
        }
        return;
      }
      // The debugger hears of the libraries, then their initialisation
      // routines run; the call returns when they are done.
      start_library_call(p, t, loaded, 0, h, a[3]);
      return;
    }
    case TSYS_DosFreeModule: {
      if (std::find(p.modules.begin(), p.modules.end(), a[0]) == p.modules.end() || a[0] == p.exe) {
        rc = TSYS_E_INVALID_HANDLE;
        return;
      }
      // The termination routines of the libraries that go run first.
      std::vector<uint32_t> unloaded;
      drop_loads(a[0], unloaded);
      rc = 0;
      if (!unloaded.empty()) start_library_call(p, t, unloaded, 1, a[0], 0);
      return;
    }
    case TSYS_DosQueryProcAddr: {
      auto m = Machine::get().module(a[0]);
      if (!m || std::find(p.modules.begin(), p.modules.end(), a[0]) == p.modules.end()) {
        rc = TSYS_E_INVALID_HANDLE;
        return;
      }
      uint32_t addr = export_address(p, *m, a[1], a[1] ? std::string() : read_str(p, a[2], 256));
      if (!addr) {
        rc = TSYS_E_PROC_NOT_FOUND;
        return;
      }
      rc = put32(p, a[3], addr) ? 0 : TSYS_E_INVALID_ADDRESS;
      return;
    }
    case TSYS_DosAllocMem: {
      if (a[1] == 0 || a[1] > 0x4000000) {
        rc = TSYS_E_INVALID_PARAMETER;
        return;
      }
      uint32_t b = map_region(p, 0, a[1], UC_PROT_READ | UC_PROT_WRITE, 0, 0, a[1]);
      if (!b) {
        rc = TSYS_E_NOT_ENOUGH_MEMORY;
        return;
      }
      if (!put32(p, a[0], b)) {
        unmap_region(p, b);
        rc = TSYS_E_INVALID_ADDRESS;
        return;
      }
      rc = 0;
      return;
    }
    case TSYS_DosFreeMem: {
      const Region* r = region_of(p, a[0]);
      bool is_stack = false;
      for (auto& th : p.threads)
        if (r && (r->base == th->stack_low || r->base == th->tib)) is_stack = true;
      if (!r || r->base != a[0] || r->module || is_stack) {
        rc = TSYS_E_INVALID_ADDRESS;
        return;
      }
      unmap_region(p, a[0]);
      rc = 0;
      return;
    }
    case TSYS_DosSetExceptionHandler: {
      uint32_t head = rd32(p, t.tib);
      rc = put32(p, a[0], head) ? (wr32(p, t.tib, a[0]), 0u) : uint32_t(TSYS_E_INVALID_ADDRESS);
      return;
    }
    case TSYS_DosUnsetExceptionHandler: {
      if (rd32(p, t.tib) != a[0]) {
        rc = TSYS_E_INVALID_PARAMETER;
        return;
      }
      wr32(p, t.tib, rd32(p, a[0]));
      rc = 0;
      return;
    }
    case TSYS_DosRaiseException: {
      XCPT_REPORT r{};
      if (!read_mem(p, a[0], &r, sizeof r)) {
        rc = TSYS_E_INVALID_ADDRESS;
        return;
      }
      rc = 0;   // the value a resumed raise answers
      uint32_t ret = rd32(p, t.regs.esp);
      raise(p, t, r.number, r.address ? r.address : ret, std::min<uint32_t>(r.param_count, 4),
            r.info);
      return;
    }
    case TSYS_DosStartChild: {
      std::string prog = read_str(p, a[0], 260), args = a[1] ? read_str(p, a[1]) : std::string();
      auto exe = Machine::get().module(p.exe);
      std::string host;
      if (prog.find_first_of("/\\:") == std::string::npos && exe)
        host = dir_of(exe->host_path) + "/" + prog;
      else
        host = host_path_of(prog);
      std::string failed;
      uint32_t code = 0;
      auto c = create_process(prog, host, args, p.env, p.trace == 2 ? 2 : 0, p.pid, failed, code);
      if (!c) {
        rc = code ? code : uint32_t(TSYS_E_FILE_NOT_FOUND);
        return;
      }
      if (a[3]) put32(p, a[3], c->pid);
      rc = 0;
      if (c->trace)
        notify(p, TDBG_N_NEW_PROC, t.tid, c->pid);
      else
        run_free(c);
      return;
    }
    case TSYS_DosWaitChild: {
      auto c = Machine::get().find(a[0]);
      if (!c || c->parent != p.pid) {
        rc = TSYS_E_CHILD_NOT_FOUND;
        return;
      }
      rc = 0;
      t.state = ThreadState::WaitChild;
      t.wait_for = a[0];
      t.wait_out = a[1];
      return;
    }
    case TSYS_DosGetInfoBlocks:
      if (a[0]) put32(p, a[0], t.tib);
      if (a[1]) put32(p, a[1], p.pib);
      rc = 0;
      return;
    case TSYS_DosWaitThread: {
      uint32_t want = rd32(p, a[0]);
      Thread* w = want ? p.thread(want) : nullptr;
      if (want && !w && std::count(p.gone.begin(), p.gone.end(), want)) {
        rc = 0;   // ended already
        return;
      }
      if (!want || !w || w == &t) {
        rc = TSYS_E_INVALID_THREADID;
        return;
      }
      if (w->state == ThreadState::Ended) {
        rc = 0;
        return;
      }
      if (a[1] == 1) {
        rc = TSYS_E_THREAD_NOT_ENDED;
        return;
      }
      rc = 0;
      t.state = ThreadState::WaitThread;
      t.wait_for = want;
      return;
    }
    case TSYS_DosGetTickCount: rc = static_cast<uint32_t>(p.ticks / kTicksPerMs); return;
  }
  rc = TSYS_E_INVALID_FUNCTION;
}

// Handles the end of one emulator run on t.
void after_run(Process& p, Thread& t, uc_err err) {
  p.ticks += p.executed;
  switch (p.stop) {
    case Stop::Syscall: {
      uint32_t at = t.regs.eip - 2;
      if (at == kSysXcptRet) {
        handler_returned(p, t);
        return;
      }
      if (at == kSysInitRet) {
        library_routine_returned(p, t);
        return;
      }
      if (at == kSysExitThread || at == kSysExitProcess) {
        if (at == kSysExitProcess)
          program_exit(p, t, t.regs.eax);
        else
          thread_exit(p, t, t.regs.eax);
        return;
      }
      if (at >= kSysKernel && at < kSysKernel + TSYS_COUNT * 8 && (at - kSysKernel) % 8 == 0) {
        syscall(p, t, true, (at - kSysKernel) / 8);
        return;
      }
      if (at >= kSysWindow && at < kSysWindow + TWIN_COUNT * 8 && (at - kSysWindow) % 8 == 0) {
        syscall(p, t, false, (at - kSysWindow) / 8);
        return;
      }
      t.regs.eip = at;
      raise(p, t, XCPT_ACCESS_VIOLATION, at);
      return;
    }
    case Stop::Breakpoint: {
      // Reported at the instruction: int3 (CC) or int 3 (CD 03).
      uint8_t code[2] = {0, 0};
      bool two = t.regs.eip >= 2 && read_mem(p, t.regs.eip - 2, code, 2) && code[0] == 0xCD && code[1] == 0x03;
      t.regs.eip -= two ? 2 : 1;
      raise(p, t, XCPT_BREAKPOINT, t.regs.eip);
      return;
    }
    case Stop::Planted:
      raise(p, t, XCPT_BREAKPOINT, t.regs.eip);
      return;
    case Stop::Fault: {
      uint32_t n = XCPT_ACCESS_VIOLATION;
      switch (p.intno) {
        case 0: n = XCPT_INTEGER_DIVIDE_BY_ZERO; break;
        case 4: n = XCPT_INTEGER_OVERFLOW; t.regs.eip -= 1; break;
        case 5: n = XCPT_ARRAY_BOUNDS_EXCEEDED; break;
        case 6: n = XCPT_ILLEGAL_INSTRUCTION; break;
        case 14: {
          // A page fault, unless the program's own "int 14" (CR2 as left).
          uint32_t cr2 = 0;
          uc_reg_read(p.uc, UC_X86_REG_CR2, &cr2);
          uint8_t code[2] = {0, 0};
          if (cr2 == kNoFault && t.regs.eip >= 2 && read_mem(p, t.regs.eip - 2, code, 2) && code[0] == 0xCD &&
              code[1] == 14)
            break;
          uc_reg_write(p.uc, UC_X86_REG_CR2, &kNoFault);
          page_fault(p, t.regs.eip, cr2);
          uint32_t info[2] = {p.fault_kind, p.fault_addr};
          raise(p, t, XCPT_ACCESS_VIOLATION, t.regs.eip, 2, info);
          return;
        }
        case 16: {
          uint16_t sw = fpu_of(p, t).sw;
          n = (sw & 0x40) ? XCPT_FLOAT_STACK_CHECK
              : (sw & 1)  ? XCPT_FLOAT_INVALID_OPERATION
              : (sw & 2)  ? XCPT_FLOAT_DENORMAL_OPERAND
              : (sw & 4)  ? XCPT_FLOAT_DIVIDE_BY_ZERO
              : (sw & 8)  ? XCPT_FLOAT_OVERFLOW
              : (sw & 16) ? XCPT_FLOAT_UNDERFLOW
                          : XCPT_FLOAT_INEXACT_RESULT;
          break;
        }
        default:
          // A software interrupt of the program: reported at the instruction.
          if (p.intno >= 0x20) t.regs.eip -= 2;
          break;
      }
      uint32_t info[2] = {0, 0};
      raise(p, t, n, t.regs.eip, n == XCPT_ACCESS_VIOLATION ? 2 : 0, info);
      return;
    }
    case Stop::Unmapped: {
      uint32_t info[2] = {p.fault_kind, p.fault_addr};
      raise(p, t, XCPT_ACCESS_VIOLATION, t.regs.eip, 2, info);
      return;
    }
    case Stop::Watch:
    case Stop::Budget:
    case Stop::Edge:
    case Stop::Out:
      return;
    case Stop::None:
      if (err == UC_ERR_INSN_INVALID) {
        raise(p, t, XCPT_ILLEGAL_INSTRUCTION, t.regs.eip);
      } else if (err != UC_ERR_OK) {
        uint32_t info[2] = {1, t.regs.eip};
        raise(p, t, XCPT_ACCESS_VIOLATION, t.regs.eip, 2, info);
      } else if (p.executed < p.budget) {
        // The emulator halted (hlt): privileged in a program.
        t.regs.eip -= 1;
        raise(p, t, XCPT_PRIVILEGED_INSTRUCTION, t.regs.eip);
      }
      return;
  }
}

// Runs t for at most budget instructions.
void run_thread(Process& p, Thread& t, uint32_t budget) {
  if (t.routine_due) start_due_routine(p, t);
  follow_watches(p);
  load_context(p, t);
  p.stop = Stop::None;
  p.budget = budget;
  p.executed = 0;
  p.watch_hit = 0;
  uc_err err = run_engine(p, t.regs.eip);
  save_context(p, t);
  after_run(p, t, err);
  if (p.watch_hit) {
    uint32_t id = static_cast<uint32_t>(p.watch_hit);
    p.watch_hit = 0;
    notify(p, TDBG_N_WATCHPOINT, t.tid, 0, t.regs.eip, 0, t.tid, id);
  }
}

}  // namespace

namespace {

// Wakes threads whose wait is over; answers true when any thread is ready.
bool poll_waits(Process& p) {
  bool ready = false;
  for (auto& tp : p.threads) {
    Thread& t = *tp;
    switch (t.state) {
      case ThreadState::Sleeping:
        if (p.ticks >= t.wake) t.state = ThreadState::Ready;
        break;
      case ThreadState::WaitThread: {
        Thread* w = p.thread(t.wait_for);
        if (!w || w->state == ThreadState::Ended) t.state = ThreadState::Ready;
        break;
      }
      case ThreadState::WaitChild: {
        auto c = Machine::get().find(t.wait_for);
        if (!c) {
          t.state = ThreadState::Ready;
          break;
        }
        std::unique_lock<ProcessMutex> lk(c->m, std::try_to_lock);
        if (lk.owns_lock() && c->ended) {
          if (t.wait_out) put32(p, t.wait_out, c->exit_code);
          t.state = ThreadState::Ready;
        }
        break;
      }
      case ThreadState::WaitReply: {
        uint32_t result = 0;
        if (wm_reply_ready(t.reply_msg, result)) {
          t.regs.eax = result;
          t.state = ThreadState::Ready;
        }
        break;
      }
      default: break;
    }
    if (t.state == ThreadState::Ready && !t.frozen) ready = true;
  }
  return ready;
}

// Advances emulated time to the next wake-up when only sleepers remain.
bool skip_to_wake(Process& p, Thread* only) {
  uint64_t wake = UINT64_MAX;
  for (auto& t : p.threads)
    if (t->state == ThreadState::Sleeping && !t->frozen && (!only || t.get() == only))
      wake = std::min(wake, t->wake);
  if (wake == UINT64_MAX) return false;
  p.ticks = std::max(p.ticks, wake);
  return true;
}

}  // namespace

// ---- run loop ------------------------------------------------------------------

Notice execute(Process& p, int32_t kind, uint32_t tid, uint32_t lo, uint32_t hi) {
  std::unique_lock<ProcessMutex> lk(p.m);
  auto answer = [&]() {
    Notice n = p.pending.front();
    p.pending.erase(p.pending.begin());
    if (n.tid) p.last_tid = n.tid;
    return n;
  };
  if (p.injected) {
    Notice n = *p.injected;
    p.injected.reset();
    return n;
  }
  if (!p.pending.empty()) return answer();
  if (p.ended) return {TDBG_N_PROC_TERM, p.last_tid, p.exit_code};
  if (p.running) return {TDBG_N_ERROR, 0, TDBG_E_BUSY};
  Thread* step = nullptr;
  if (kind == TDBG_C_SSTEP || kind == TDBG_C_RANGE_STEP) {
    step = p.thread(tid);
    if (!step || step->state == ThreadState::Ended) return {TDBG_N_ERROR, tid, TDBG_E_INVALID_TID};
  }
  drop_ended_threads(p);
  // Exceptions the debugger saw and did not continue are dismissed.
  for (auto& th : p.threads)
    while (th->xcpt() && th->xcpt()->reported) th->xcpts.pop_back();
  p.ran = true;
  if (!step) {
    // With every thread frozen or ended nothing can run: the go ends at once.
    Thread* thawed = nullptr;
    for (auto& th : p.threads)
      if (th->state != ThreadState::Ended && !th->frozen && !thawed) thawed = th.get();
    if (!thawed) {
      Thread* t = p.thread(p.last_tid);
      return {TDBG_N_SUCCESS, t ? t->tid : p.first_live() ? p.first_live()->tid : 0};
    }
  }
  p.running = true;
  Notice out{};
  for (;;) {
    if (p.kill_request.exchange(false)) end_process(p, XCPT_PROCESS_TERMINATE, true);
    if (!p.pending.empty()) {
      out = answer();
      break;
    }
    if (p.ended) {
      out = {TDBG_N_PROC_TERM, p.last_tid, p.exit_code};
      break;
    }
    if (p.stop_request.exchange(false)) {
      out = {TDBG_N_ASYNC_STOP, p.last_tid ? p.last_tid : (p.first_live() ? p.first_live()->tid : 0)};
      p.last_tid = out.tid;
      break;
    }
    bool any_ready = poll_waits(p);
    Thread* t = nullptr;
    if (step) {
      if (step->state == ThreadState::Ready) t = step;
    } else if (any_ready) {
      for (size_t i = 0; i < p.threads.size() && !t; ++i) {
        Thread* c = p.threads[(p.rr + i) % p.threads.size()].get();
        if (c->state == ThreadState::Ready && !c->frozen) {
          t = c;
          p.rr = (p.rr + i + 1) % p.threads.size();
        }
      }
    }
    if (!t) {
      if (skip_to_wake(p, step)) continue;
      // Waiting on something outside: a child, a reply, or a stop.
      p.cv.wait_for(lk, std::chrono::milliseconds(2));
      continue;
    }
    p.last_tid = t->tid;
    run_thread(p, *t, step ? 1 : kSlice);
    // Let other requests for this process in between slices.
    for (int i = 0; i < 100 && p.m.wanted(); ++i) p.m.hand_over();
    if (step && p.pending.empty() && !p.ended) {
      if (kind == TDBG_C_RANGE_STEP && t->regs.eip >= lo && t->regs.eip < hi &&
          t->state == ThreadState::Ready)
        continue;
      if (kind == TDBG_C_RANGE_STEP) {
        out = {TDBG_N_RANGE_STEP, t->tid, 0, t->regs.eip};
      } else {
        Dispatch d;
        d.number = d.literal = XCPT_SINGLE_STEP;
        d.address = t->regs.eip;
        d.reported = true;
        t->xcpts.push_back(d);
        out = {TDBG_N_EXCEPTION, t->tid, TDBG_XCPT_FIRST_CHANCE, t->regs.eip, XCPT_SINGLE_STEP, 0};
      }
      break;
    }
  }
  p.running = false;
  // A stop that came in while this run ended for another reason is answered
  // by that notification: the process is stopped now, and a later go must
  // not stop at once.
  p.stop_request = false;
  if (out.tid) p.last_tid = out.tid;
  if (p.kill_waiters) p.cv.notify_all();   // only a kill waits for the end of a go
  return out;
}

bool continue_exception(Process& p, Thread& t, uint32_t value) {
  if (!t.xcpt()) return false;
  Dispatch& d = *t.xcpt();
  if (value == TDBG_XCPT_HANDLED) {
    t.xcpts.pop_back();
    return true;
  }
  if (d.last_chance) {
    end_process(p, d.number, false);
    return true;
  }
  if (d.literal && d.literal != XCPT_ACCESS_VIOLATION) {
    // Breakpoint or step passed on: the program's handlers see it.
    d.literal = 0;
    if (!build_records(p, t, d)) d.literal = XCPT_ACCESS_VIOLATION;
  }
  d.reported = false;
  d.handler_rec = rd32(p, t.tib);
  call_handler(p, t);
  return true;
}

// Watches are served by hooks on every write and every instruction while
// any is armed (follow_watches): programs without watches pay nothing for
// them.
uint32_t set_watch(Process& p, uint32_t addr, uint32_t len) {
  size_t armed = 0;
  for (auto& w : p.watches) armed += w.armed;
  if (armed >= 4 || !p.uc) return 0;
  // Hits of disarmed watches are over.
  p.watches.erase(std::remove_if(p.watches.begin(), p.watches.end(), [](const Watch& w) { return !w.armed; }),
                  p.watches.end());
  Watch w;
  w.id = p.next_watch++;
  w.addr = addr;
  w.len = len;
  w.armed = true;
  p.watches.push_back(w);
  if (!follow_watches(p)) {
    p.watches.pop_back();
    return 0;
  }
  return w.id;
}

bool clear_watch(Process& p, uint32_t id) {
  for (auto it = p.watches.begin(); it != p.watches.end(); ++it) {
    if (it->id == id) {
      p.watches.erase(it);
      return true;
    }
  }
  return false;
}

void kill_process(Process& p, uint32_t code) {
  p.kill_request = true;
  p.cv.notify_all();
  std::unique_lock<ProcessMutex> lk(p.m);
  // A go under way ends the program at its next turn. It may also return
  // with another notification first; then the program is ended here. Either
  // way the program has ended when the kill returns.
  ++p.kill_waiters;
  p.cv.wait(lk, [&] { return p.ended || !p.running; });
  --p.kill_waiters;
  if (p.kill_request.exchange(false)) end_process(p, code, true);
}

void ProcessMutex::wait() {
  waiting_.fetch_add(1, std::memory_order_relaxed);
  // The holder runs on another processor and mostly lets go within
  // microseconds: a short spin for the free lock before sleeping on it.
  auto free = [this] {
    int none = 0;
    return state_.load(std::memory_order_relaxed) == 0 &&
           state_.compare_exchange_strong(none, 1, std::memory_order_acquire, std::memory_order_relaxed);
  };
  bool got = false;
  for (unsigned turn = 0, most = spin_wait::spin_turns(); !got && turn < most; ++turn) {
    spin_wait::pause();
    got = free();
  }
  spin_wait::spun(got);
  // Asleep, the lock is marked as wanted by a sleeper (2), so that the
  // holder wakes one when it lets go.
  if (!got) {
    spin_wait::Sleeps sleeps;
    while (state_.exchange(2, std::memory_order_acquire) != 0) {
      sleeps.begun();
      ::syscall(SYS_futex, reinterpret_cast<int*>(&state_), FUTEX_WAIT_PRIVATE, 2, nullptr, nullptr, 0);
    }
    sleeps.answered();
  }
  waiting_.fetch_sub(1, std::memory_order_relaxed);
  owner_.store(calling_thread(), std::memory_order_relaxed);
  depth_ = 1;
  taken_.note();
}

void ProcessMutex::hand_over() {
  if (depth_ != 1 || !wanted()) return;
  // No waiter takes the lock before it is given up: a change of taken_
  // after this look is a waiter's taking.
  unsigned before = taken_.count();
  unlock();
  // The waiter is mostly awake on another processor and done within
  // microseconds: a short spin first, for its taking and for its giving
  // back, then asleep until it took the lock.
  spin_wait::wait(taken_, [&] { return taken_.count() != before; });
  bool got = try_lock();
  for (unsigned turn = 0, most = spin_wait::spin_turns(); !got && ++turn < most;) {
    spin_wait::pause();
    got = try_lock();
  }
  spin_wait::spun(got);
  if (!got) lock();
}

void ProcessMutex::wake() {
  ::syscall(SYS_futex, reinterpret_cast<int*>(&state_), FUTEX_WAKE_PRIVATE, 1, nullptr, nullptr, 0);
}

// ---- creation --------------------------------------------------------------------

namespace {

// The emulator asks for huge pages for its translation buffer (32 MB a
// process). The first translation of a process then clears a whole 2 MB
// page, a few hundred microseconds and longer while the machine's memory is
// busy, where a small program fills a few pages; and whether the system has
// a huge page free when the process starts decides it, from run to run. The
// debugger's processes keep to small pages instead (no other memory of
// theirs asks for huge ones).
void keep_to_small_pages() {
  static std::once_flag once;
  std::call_once(once, [] { prctl(PR_SET_THP_DISABLE, 1, 0, 0, 0); });
}

}  // namespace

std::shared_ptr<Process> create_process(const std::string& program, const std::string& host_path,
                                        const std::string& args, const std::string& env,
                                        unsigned trace, uint32_t parent, std::string& failed,
                                        uint32_t& rc) {
  auto p = std::make_shared<Process>();
  p->pid = Machine::get().new_pid();
  p->parent = parent;
  p->trace = trace;
  p->program = program;
  p->args = args;
  p->env = env;
  rc = 0;
  keep_to_small_pages();
  if (uc_open(UC_ARCH_X86, UC_MODE_32, &p->uc) != UC_ERR_OK) {
    rc = TSYS_E_NOT_ENOUGH_MEMORY;
    return nullptr;
  }
  uc_engine* uc = p->uc;
  // Runs end by the hooks alone: the engine keeps no end address, and each
  // start skips building a set of one (a heap allocation per run).
  uc_ctl_exits_enable(uc);
  // GDT: flat data 0x50, flat code 0x58, the thread block 0x60.
  if (!start_paging(*p)) {
    rc = TSYS_E_NOT_ENOUGH_MEMORY;
    return nullptr;
  }
  uc_reg_write(uc, UC_X86_REG_CR2, &kNoFault);
  p->gdt = map_pages(*p, kGdt, kPage, UC_PROT_READ);
  auto sys_mem = map_pages(*p, kSysPage, kPage, UC_PROT_READ | UC_PROT_EXEC);
  auto pib_mem = map_pages(*p, kPibPage, 0x10000, UC_PROT_READ | UC_PROT_WRITE);
  if (!p->gdt || !sys_mem || !pib_mem) {
    rc = TSYS_E_NOT_ENOUGH_MEMORY;
    return nullptr;
  }
  uint8_t* gdt = p->gdt.get();
  write_desc(gdt + TDBG_SEL_DATA32, 0, 0xFFFFF, 0x93, 0xC);
  write_desc(gdt + TDBG_SEL_CODE32, 0, 0xFFFFF, 0x9B, 0xC);
  uc_x86_mmr gdtr{0, kGdt, TDBG_SEL_TIB + 8 - 1, 0};
  uc_reg_write(uc, UC_X86_REG_GDTR, &gdtr);
  int ds = TDBG_SEL_DATA32, cs = TDBG_SEL_CODE32;
  uc_reg_write(uc, UC_X86_REG_SS, &ds);
  uc_reg_write(uc, UC_X86_REG_DS, &ds);
  uc_reg_write(uc, UC_X86_REG_ES, &ds);
  uc_reg_write(uc, UC_X86_REG_GS, &ds);
  uc_reg_write(uc, UC_X86_REG_CS, &cs);
  // Unmasked coprocessor exceptions raise their fault (numeric error reporting).
  uint64_t cr0 = 0;
  uc_reg_read(uc, UC_X86_REG_CR0, &cr0);
  cr0 |= 0x20;
  uc_reg_write(uc, UC_X86_REG_CR0, &cr0);
  // System page: "int 0x80; ret" per entry; handler and thread returns after
  // a "call eax" so that stack walks see a call before them.
  p->regions.push_back({kSysPage, kPage, UC_PROT_READ | UC_PROT_EXEC, 0, 0, kPage, sys_mem});
  std::vector<uint8_t> sys(kPage, 0xCC);
  for (uint32_t i = 0; i < 0x800; i += 8) {
    sys[i] = 0xCD;
    sys[i + 1] = 0x80;
    sys[i + 2] = 0xC3;
  }
  for (uint32_t at : {kSysXcptRet, kSysExitThread, kSysExitProcess, kSysInitRet}) {
    uint32_t o = at - kSysPage;
    sys[o - 2] = 0xFF;
    sys[o - 1] = 0xD0;
    sys[o] = 0xCD;
    sys[o + 1] = 0x80;
  }
  write_mem(*p, kSysPage, sys.data(), static_cast<uint32_t>(sys.size()));
  // Information block of the process: pid, parent, module, arguments, environment.
  p->regions.push_back({kPibPage, 0x10000, UC_PROT_READ | UC_PROT_WRITE, 0, 0, 0x10000, pib_mem});
  p->pib = kPibPage;
  install_hooks(*p);

  std::vector<uint32_t> loaded;
  uint32_t exe = 0;
  rc = load_module(*p, host_path, dir_of(host_path), loaded, failed, exe);
  if (rc == 0) {
    auto m = Machine::get().module(exe);
    m->path = program;
    if (m->dll || !m->eip) {
      failed = program;
      rc = TSYS_E_INVALID_FUNCTION;
    }
  }
  if (rc) {
    if (failed.empty() || failed == host_path) failed = program;
    return nullptr;
  }
  p->exe = exe;
  auto m = Machine::get().module(exe);
  std::string cmd = program + '\0' + args + '\0';
  uint32_t envlen = static_cast<uint32_t>(std::min<size_t>(env.size(), 0x8000));
  uint32_t pibw[5] = {p->pid, parent, exe, kPibPage + 0x100, kPibPage + 0x100 + 0x1000};
  write_mem(*p, kPibPage, pibw, sizeof pibw);
  write_mem(*p, kPibPage + 0x100, cmd.data(), static_cast<uint32_t>(std::min<size_t>(cmd.size(), 0x1000)));
  write_mem(*p, kPibPage + 0x1100, env.data(), envlen);
  Thread* t = create_thread(*p, m->eip, m->stack_size, m->esp, 0, kSysExitProcess);
  if (!t) {
    rc = TSYS_E_NOT_ENOUGH_MEMORY;
    failed = program;
    return nullptr;
  }
  // The program's view at start: the executable, then its libraries. Their
  // initialisation routines run, dependencies first, as the thread first runs.
  start_import_routines(*p, *t, loaded);
  std::stable_partition(loaded.begin(), loaded.end(), [&](uint32_t h) { return h == exe; });
  for (uint32_t hm : loaded) notify(*p, TDBG_N_MODULE_LOAD, t->tid, hm);
  p->last_tid = t->tid;
  return Machine::get().add(p);
}

void run_free(std::shared_ptr<Process> p) {
  std::thread([p] {
    for (;;) {
      Notice n = execute(*p, TDBG_C_GO, 0);
      if (n.cmd == TDBG_N_PROC_TERM || p->ended) break;
    }
  }).detach();
}

void process_ended(Process& p) {
  if (!p.term_queue.empty()) {
    static std::mutex m;
    static std::deque<TTERMINFO> infos;   // element data stays valid
    TTERMINFO* info;
    {
      std::lock_guard<std::mutex> g(m);
      infos.push_back({static_cast<TUSHORT>(p.session), static_cast<TUSHORT>(p.exit_code)});
      info = &infos.back();
    }
    HQUEUE q = 0;
    TPID owner = 0;
    if (DosOpenQueue(&owner, &q, p.term_queue.c_str()) == TRC_OK) {
      DosWriteQueue(q, 0, sizeof(TTERMINFO), info, 0);
      DosCloseQueue(q);
    }
  }
  // A parent waiting for this child polls; wake it.
  if (auto parent = Machine::get().find(p.parent)) parent->cv.notify_all();
}

}  // namespace tmach
