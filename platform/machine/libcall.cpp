// Library routines run as the program's own code: the initialisation routines
// of the libraries a DosLoadModule loads and the termination routines of
// those a DosFreeModule unloads run on the calling thread, one after the
// other, before the system call returns; those of the libraries a program
// imports run on its first thread before its entry point, and at the
// program's end the termination routines of every library still loaded run
// on the ending thread, last initialised first. The debugger hears of a load before the library's routine runs and of a free after it, and
// between routines the thread stands where the system call returns (or at
// the entry point).
#include <algorithm>

#include "machine.hpp"

namespace tmach {

void drop_loads(uint32_t handle, std::vector<uint32_t>& unloaded) {
  auto m = Machine::get().module(handle);
  if (!m || m->refs == 0 || --m->refs) return;
  unloaded.push_back(handle);
  for (uint32_t dep : m->imports)
    if (dep) drop_loads(dep, unloaded);
}

void unload_module(Process& p, uint32_t handle, uint32_t tid, bool tell) {
  if (auto m = Machine::get().module(handle))
    for (uint32_t b : m->object_base) unmap_region(p, b);
  p.modules.erase(std::remove(p.modules.begin(), p.modules.end(), handle), p.modules.end());
  p.initialised.erase(std::remove(p.initialised.begin(), p.initialised.end(), handle), p.initialised.end());
  if (tell) notify_module(p, TDBG_N_MODULE_FREE, tid, handle);
}

namespace {

// The call is done: the thread returns from the system call with rc. At
// the program's start it stands at the entry point again; a failed routine
// there ends the program with rc, as if its entry returned it.
void finish_call(Process& p, Thread& t, uint32_t rc) {
  Thread::Library_Call call = std::move(t.library_calls.back());
  t.library_calls.pop_back();
  t.regs = call.resume;
  if (call.exit) {
    // The program ends where it ended before its libraries' routines ran.
    t.regs.eip = kSysExitProcess;
    t.regs.eax = p.exit_pending;
  } else if (call.start) {
    if (rc) {
      t.regs.eip = kSysExitProcess;
      t.regs.eax = rc;
    }
  } else {
    t.regs.eax = rc;
  }
  if (rc == 0 && call.flag == 0 && call.out) write_mem(p, call.out, &call.handle, 4);
  // An outer call goes on once this one returned.
  t.routine_due = !t.library_calls.empty() && t.library_calls.back().frame == 0;
}

}  // namespace

void start_library_call(Process& p, Thread& t, std::vector<uint32_t> modules, uint32_t flag, uint32_t handle,
                        uint32_t out) {
  Thread::Library_Call call;
  call.resume = t.regs;
  call.modules = std::move(modules);
  call.flag = flag;
  call.handle = handle;
  call.out = out;
  t.library_calls.push_back(std::move(call));
  if (flag == 0)
    for (uint32_t m : t.library_calls.back().modules) notify_module(p, TDBG_N_MODULE_LOAD, t.tid, m);
  t.routine_due = true;
}

void start_import_routines(Process& p, Thread& t, const std::vector<uint32_t>& modules) {
  std::vector<uint32_t> routines;
  for (uint32_t h : modules) {
    auto m = Machine::get().module(h);
    if (m && m->dll && m->eip) routines.push_back(h);
  }
  if (routines.empty()) return;
  Thread::Library_Call call;
  call.modules = std::move(routines);
  call.start = true;
  t.library_calls.push_back(std::move(call));
  t.routine_due = true;
}

bool start_exit_routines(Process& p, Thread& t, uint32_t code) {
  std::vector<uint32_t> routines;
  for (auto h = p.initialised.rbegin(); h != p.initialised.rend(); ++h)
    if (std::find(p.modules.begin(), p.modules.end(), *h) != p.modules.end()) routines.push_back(*h);
  if (routines.empty()) return false;
  // Nothing else of the program runs while they do.
  end_threads(p, &t, true);
  p.exiting = true;
  p.exit_pending = code;
  start_library_call(p, t, std::move(routines), 1, 0, 0);
  t.library_calls.back().exit = true;
  return true;
}

void start_due_routine(Process& p, Thread& t) {
  t.routine_due = false;
  while (!t.library_calls.empty()) {
    Thread::Library_Call& call = t.library_calls.back();
    if (call.next >= call.modules.size()) {
      finish_call(p, t, 0);
      return;
    }
    // The program's registers as the debugger left them at the entry point.
    if (call.start && call.next == 0) call.resume = t.regs;
    uint32_t handle = call.modules[call.next++];
    auto m = Machine::get().module(handle);
    if (m && m->dll && m->eip) {
      // The routine's frame lies below the system call's, and it returns
      // to the system page; above its arguments a frame record (ebp points
      // at it) leads a stack walk to where the system call returns.
      uint32_t sp = (call.resume.esp - 0x80) & ~3u, back = 0;
      read_mem(p, call.resume.esp, &back, 4);
      uint32_t words[5] = {kSysInitRet, handle, call.flag, call.resume.ebp, back};
      if (write_mem(p, sp - 20, words, sizeof words)) {
        t.regs = call.resume;
        t.regs.esp = sp - 20;
        t.regs.ebp = sp - 8;
        t.regs.eip = m->eip;
        call.frame = sp - 16;
        return;
      }
      if (call.start) {
        finish_call(p, t, TSYS_E_INVALID_FUNCTION);
        return;
      }
      if (call.flag == 0) {
        // No stack for the routine: the load fails as one whose routine failed.
        std::vector<uint32_t> unloaded;
        drop_loads(call.handle, unloaded);
        for (uint32_t u : unloaded) unload_module(p, u, t.tid, true);
        finish_call(p, t, TSYS_E_INVALID_FUNCTION);
        return;
      }
    }
    if (call.flag == 1) {
      // Without a routine it goes at once; the debugger hears of it with the
      // thread where the system call returns.
      unload_module(p, handle, t.tid, true);
      t.routine_due = true;
      return;
    }
  }
}

bool library_routine_returned(Process& p, Thread& t) {
  // Its return address popped, and its arguments too where it took them off.
  if (t.library_calls.empty() || !t.library_calls.back().frame ||
      t.regs.esp - t.library_calls.back().frame > 8)
    return false;
  Thread::Library_Call& call = t.library_calls.back();
  uint32_t result = t.regs.eax;
  call.frame = 0;
  t.regs = call.resume;
  if (call.flag == 1) {
    unload_module(p, call.modules[call.next - 1], t.tid, true);
  } else if (result != 0) {
    p.initialised.push_back(call.modules[call.next - 1]);
  } else if (result == 0 && call.start) {
    finish_call(p, t, TSYS_E_INVALID_FUNCTION);
    return true;
  } else if (result == 0) {
    // A failed initialisation: the load is undone and fails.
    std::vector<uint32_t> unloaded;
    drop_loads(call.handle, unloaded);
    for (uint32_t u : unloaded) unload_module(p, u, t.tid, true);
    finish_call(p, t, TSYS_E_INVALID_FUNCTION);
    return true;
  }
  t.routine_due = true;
  return true;
}

}  // namespace tmach
