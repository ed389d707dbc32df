// DosDebug: the debug interface over the emulated processes.
#include "machine.hpp"

#include <tarn/kernel.h>
#include <tarn/process.h>

#include <cstring>

using namespace tmach;

namespace {

constexpr uint32_t kMaxTransfer = 1u << 26;

TRC fail(DEBUG32* d, uint32_t why) {
  d->Cmd = TDBG_N_ERROR;
  d->Value = why;
  return TRC_OK;
}

TRC ok(DEBUG32* d) {
  d->Cmd = TDBG_N_SUCCESS;
  return TRC_OK;
}

// Writes a notification and the register image of its thread.
TRC answer(Process& p, DEBUG32* d, const Notice& n) {
  ProcessLock lk(p);
  d->Cmd = n.cmd;
  d->Tid = n.tid;
  d->Value = n.value;
  d->Addr = n.addr;
  d->Buffer = n.buffer;
  d->Len = n.len;
  d->Index = n.index;
  Thread* t = p.thread(n.tid);
  if (!t) t = p.first_live();
  if (t) {
    fill_image(p, *t, *d);
    if (n.cmd == TDBG_N_SUCCESS) d->Addr = t->regs.eip;
  }
  return TRC_OK;
}

// Go, step, continue: run on this thread until the next notification.
TRC run(Process& p, DEBUG32* d, int32_t kind, uint32_t lo = 0, uint32_t hi = 0) {
  Notice n = execute(p, kind, d->Tid, lo, hi);
  return answer(p, d, n);
}

// A read or write of memory: most requests by far, and the only common ones
// that name no thread (a debugger plants, takes out and reads back each of
// its traps with one).
TRC transfer(Process& p, DEBUG32* d, bool read) {
  if (d->Len > kMaxTransfer || (d->Len && !d->Buffer)) return fail(d, TDBG_E_INVALID_PARAMETER);
  void* host = reinterpret_cast<void*>(static_cast<uintptr_t>(d->Buffer));
  ProcessLock lk(p);
  bool done = read ? debug_read(p, d->Addr, host, d->Len) : debug_write(p, d->Addr, host, d->Len);
  return done ? ok(d) : fail(d, TDBG_E_INVALID_ADDRESS);
}

// A thread's register image: the next most common request (every stop
// reads the registers afresh).
TRC read_registers(Process& p, DEBUG32* d) {
  ProcessLock lk(p);
  Thread* t = p.thread(d->Tid);
  if (!t) return fail(d, TDBG_E_INVALID_TID);
  fill_image(p, *t, *d);
  return ok(d);
}

// A selector and offset to a linear address: every stop converts the code
// selector. The flat selectors need neither the lock nor a thread.
TRC sel_to_lin(Process& p, DEBUG32* d) {
  uint32_t sel = d->Value & 0xFFFF;
  if ((sel & ~3u) == TDBG_SEL_CODE32 || (sel & ~3u) == TDBG_SEL_DATA32) {
    d->Addr = d->Index;
    return ok(d);
  }
  if ((sel & ~3u) == TDBG_SEL_TIB) {
    ProcessLock lk(p);
    Thread* th = p.thread(d->Tid);
    if (!th) th = p.thread(p.last_tid);
    if (!th) return fail(d, TDBG_E_INVALID_TID);
    d->Addr = th->tib + d->Index;
    return ok(d);
  }
  if ((sel & 4) == 0) return fail(d, TDBG_E_INVALID_PARAMETER);
  d->Addr = ((sel >> 3) << 16) + (d->Index & 0xFFFF);
  return ok(d);
}

TRC other_request(Process& p, DEBUG32* d, int32_t cmd);

}  // namespace

TARN_API TRC TarnInjectDebugAnswer(TPID pid, TLONG cmd, TULONG value) {
  Process* sp = Machine::lookup(pid);
  if (!sp) return TRC_INVALID_PROCID;
  ProcessLock lk(*sp);
  sp->injected = Notice{cmd, 0, value};
  return TRC_OK;
}

// The common requests are served here, each by a short path of its own;
// the others by other_request.
TARN_API TRC DosDebug(DEBUG32* d) {
  if (!d) return TRC_INVALID_PARAMETER;
  Process* p = Machine::lookup(d->Pid);
  if (!p) return fail(d, TDBG_E_INVALID_PID);
  int32_t cmd = d->Cmd;
  if (p->connected) {
    if (cmd == TDBG_C_READ_MEM || cmd == TDBG_C_WRITE_MEM) return transfer(*p, d, cmd == TDBG_C_READ_MEM);
    if (cmd == TDBG_C_READ_REGS) return read_registers(*p, d);
    if (cmd == TDBG_C_SEL_TO_LIN) return sel_to_lin(*p, d);
  }
  return other_request(*p, d, cmd);
}

namespace {

[[gnu::noinline]] TRC other_request(Process& p, DEBUG32* d, int32_t cmd) {
  if (cmd == TDBG_C_CONNECT) {
    ProcessLock lk(p);
    if (p.trace == 0) return fail(d, TDBG_E_NOT_CONNECTED);
    p.connected = true;
    return ok(d);
  }
  if (!p.connected) return fail(d, TDBG_E_NOT_CONNECTED);

  switch (cmd) {
    case TDBG_C_GO: return run(p, d, TDBG_C_GO);
    case TDBG_C_SSTEP: return run(p, d, TDBG_C_SSTEP);
    case TDBG_C_RANGE_STEP: return run(p, d, TDBG_C_RANGE_STEP, d->Addr, d->Addr + d->Value);
    case TDBG_C_STOP: {
      {
        ProcessLock lk(p);
        if (p.running) {
          p.stop_request = true;
          p.cv.notify_all();
          return ok(d);
        }
        // Before the program first runs, stops take the start-up notifications
        // (the engine's first request is a stop). Later a stop of an idle
        // process is answered at once and leaves what is waiting to the next go.
        if (p.ran || (p.pending.empty() && !p.ended)) {
          Thread* t = p.thread(p.last_tid);
          return answer(p, d, Notice{TDBG_N_SUCCESS, t ? t->tid : p.first_live() ? p.first_live()->tid : 0});
        }
      }
      return run(p, d, TDBG_C_GO);
    }
    case TDBG_C_CONTINUE: {
      {
        ProcessLock lk(p);
        Thread* t = p.thread(d->Tid);
        if (!t && !p.ended) return fail(d, TDBG_E_INVALID_TID);
        if (t && t->xcpt()) {
          uint32_t where = t->xcpt()->address;
          continue_exception(p, *t, d->Value);
          if (d->Value == TDBG_XCPT_HANDLED) {
            answer(p, d, Notice{TDBG_N_SUCCESS, t->tid});
            d->Addr = where;
            return TRC_OK;
          }
        } else if (d->Value == TDBG_XCPT_HANDLED) {
          return answer(p, d, Notice{TDBG_N_SUCCESS, t ? t->tid : p.last_tid});
        }
      }
      return run(p, d, TDBG_C_GO);
    }
    case TDBG_C_TERMINATE:
      kill_process(p, XCPT_PROCESS_TERMINATE);
      return ok(d);
    default: break;
  }

  ProcessLock lk(p);
  Thread* t = p.thread(d->Tid);
  switch (cmd) {
    // Connected since DosDebug looked.
    case TDBG_C_READ_MEM:
    case TDBG_C_WRITE_MEM: return transfer(p, d, cmd == TDBG_C_READ_MEM);
    case TDBG_C_READ_REGS: return read_registers(p, d);
    case TDBG_C_WRITE_REGS:
      if (!t) return fail(d, TDBG_E_INVALID_TID);
      t->regs.eax = d->EAX;
      t->regs.ecx = d->ECX;
      t->regs.edx = d->EDX;
      t->regs.ebx = d->EBX;
      t->regs.esp = d->ESP;
      t->regs.ebp = d->EBP;
      t->regs.esi = d->ESI;
      t->regs.edi = d->EDI;
      t->regs.eflags = d->EFlags;
      t->regs.eip = d->EIP;
      return ok(d);
    case TDBG_C_FREEZE:
      if (!t) return fail(d, TDBG_E_INVALID_TID);
      t->frozen = true;
      return ok(d);
    case TDBG_C_RESUME:
      if (d->Tid == 0) {
        for (auto& th : p.threads) th->frozen = false;
        return ok(d);
      }
      if (!t) return fail(d, TDBG_E_INVALID_TID);
      t->frozen = false;
      return ok(d);
    case TDBG_C_NUM_TO_ADDR: {
      auto m = Machine::get().module(d->MTE);
      bool mine = false;
      for (uint32_t h : p.modules) mine |= h == d->MTE;
      if (!m || !mine || d->Value == 0 || d->Value > m->object_base.size())
        return fail(d, TDBG_E_INVALID_PARAMETER);
      d->Addr = m->object_base[d->Value - 1];
      return ok(d);
    }
    case TDBG_C_READ_FPU:
    case TDBG_C_WRITE_FPU: {
      if (!t) return fail(d, TDBG_E_INVALID_TID);
      if (!d->Buffer || d->Len < sizeof(TDBG_FPU_AREA)) return fail(d, TDBG_E_INVALID_PARAMETER);
      auto* area = reinterpret_cast<TDBG_FPU_AREA*>(static_cast<uintptr_t>(d->Buffer));
      FpuState& f = fpu_of(p, *t);
      if (cmd == TDBG_C_READ_FPU) {
        TDBG_FPU_AREA a{};
        a.control = f.cw;
        a.status = f.sw;
        a.tag = f.tag;
        a.ip_offset = f.ip_off;
        a.ip_selector = f.ip_sel;
        a.op_offset = f.op_off;
        a.op_selector = f.op_sel;
        std::memcpy(a.st, f.st, sizeof a.st);
        std::memcpy(area, &a, sizeof a);
      } else {
        TDBG_FPU_AREA a;
        std::memcpy(&a, area, sizeof a);
        f.cw = static_cast<uint16_t>(a.control);
        f.sw = static_cast<uint16_t>(a.status);
        f.tag = static_cast<uint16_t>(a.tag);
        f.ip_off = a.ip_offset;
        f.op_off = a.op_offset;
        std::memcpy(f.st, a.st, sizeof f.st);
      }
      return ok(d);
    }
    case TDBG_C_THREAD_STAT: {
      // An ended process has no threads left to report.
      if (p.ended || p.threads.empty()) return fail(d, TDBG_E_INVALID_TID);
      if (d->Tid == 0) t = p.threads.front().get();
      if (!t) return fail(d, TDBG_E_INVALID_TID);
      if (!d->Buffer || d->Len < sizeof(THREAD_STATUS)) return fail(d, TDBG_E_INVALID_PARAMETER);
      const size_t i = d->Tid == 0 ? 0 : p.thread_index(t->tid);
      THREAD_STATUS s{};
      s.debug_state = t->frozen ? 1 : 0;
      s.thread_state = t->state == ThreadState::Ready || t->state == ThreadState::Ended ? 0 : 2;
      s.priority = 0x0200;
      std::memcpy(reinterpret_cast<void*>(static_cast<uintptr_t>(d->Buffer)), &s, sizeof s);
      d->Tid = t->tid;
      d->Value = p.threads[(i + 1) % p.threads.size()]->tid;
      return ok(d);
    }
    case TDBG_C_RELEASE_ALIAS: return ok(d);
    case TDBG_C_SET_WATCH: {
      // Write watches of 1, 2 or 4 bytes at a multiple of the size, in mapped memory.
      if ((d->Len != 1 && d->Len != 2 && d->Len != 4) || d->Addr % d->Len || !region_of(p, d->Addr))
        return fail(d, TDBG_E_INVALID_PARAMETER);
      uint32_t id = set_watch(p, d->Addr, d->Len);
      if (!id) return fail(d, TDBG_E_NO_RESOURCE);
      d->Index = id;
      return ok(d);
    }
    case TDBG_C_CLEAR_WATCH:
      return clear_watch(p, d->Index) ? ok(d) : fail(d, TDBG_E_INVALID_PARAMETER);
    case TDBG_C_ADDR_TO_OBJECT: {
      const Region* r = region_of(p, d->Addr);
      if (!r) return fail(d, TDBG_E_INVALID_ADDRESS);
      d->Buffer = r->base;
      d->Len = r->module ? r->vsize : r->size;
      d->MTE = r->module;
      return ok(d);
    }
    case TDBG_C_LIN_TO_SEL:
      if (d->Addr >= 0x20000000) return fail(d, TDBG_E_INVALID_ADDRESS);
      d->Value = ((d->Addr >> 16) << 3) | 7;
      d->Index = d->Addr & 0xFFFF;
      return ok(d);
    case TDBG_C_SEL_TO_LIN: return sel_to_lin(p, d);
    default: return fail(d, TDBG_E_INVALID_COMMAND);
  }
}

}  // namespace
