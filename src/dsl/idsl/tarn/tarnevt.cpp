// The events that carry debug-interface notifications to the dispatcher.
#include <tarn/process.h>

#include <atomic>
#include <cstring>

#include "tarndsl.hpp"

namespace {

const unsigned long xcpt_handback = 0x00020000u;

}  // namespace

Tarn_Thread* Tarn_Event::get_thread_from_tid(Tarn_Process& process, unsigned long tid) {
  for (int i = 0; i < process.threads().num_items(); ++i) {
    Tarn_Thread* t = process.tarn_thread(i);
    if (t->tid() == tid && !(t->Get_Flag() & Tarn_Thread::Ending)) return t;
  }
  return nullptr;
}

Tarn_Thread& Tarn_Event::find_or_create(Tarn_Process& process, unsigned long tid) {
  Tarn_Thread* t = get_thread_from_tid(process, tid);
  return t ? *t : *process.create_thread(tid);
}

Tarn_Process_Event::Tarn_Process_Event(Tarn_Process& process, unsigned long tid)
    : _tid(tid), _os(process.tarn_os()), _os_alive(_os.alive()), _process(&process),
      _pid(static_cast<long>(process.pid())) {}

namespace {

// Blocks of events of the plain size, kept for the next events.
std::atomic<void*> spare_events[2];

}  // namespace

void* Tarn_Process_Event::operator new(std::size_t size) {
  if (size == sizeof(Tarn_Process_Event))
    for (std::atomic<void*>& spare : spare_events)
      if (void* block = spare.exchange(nullptr, std::memory_order_acquire)) return block;
  return ::operator new(size);
}

void Tarn_Process_Event::operator delete(void* block, std::size_t size) noexcept {
  if (size == sizeof(Tarn_Process_Event))
    for (std::atomic<void*>& spare : spare_events) {
      void* none = nullptr;
      if (spare.compare_exchange_strong(none, block, std::memory_order_release, std::memory_order_relaxed)) return;
    }
  ::operator delete(block);
}

// A process that was terminated while its events were still queued is no
// longer in the list, and the list is gone with the operating-system object;
// its events are dropped rather than run on a deleted object.
void Tarn_Process_Event::handle_it() {
  if (!*_os_alive || !_os.holds(_process) || static_cast<long>(_process->pid()) != _pid) return;
  handle(*_process);
}

void Tarn_AsyncStop::handle(Tarn_Process& process) { find_or_create(process, _tid).stop_common(0); }

void Tarn_Break_Point::handle(Tarn_Process& process) {
  Tarn_Thread& t = find_or_create(process, _tid);
  if (t.try_handle_zelk_area_loaded()) return;
  t.note_own_trap();
  Trap_Reason reason;
  t.handle_signal(reason);
}

void Tarn_Child_PID_Event::handle(Tarn_Process& process) {
  DEBUG32 d;
  tarn_request(d, static_cast<TULONG>(_child), 0, TDBG_C_CONNECT);
  d.Value = 1;
  d.Addr = 1;
  if (tarn_debug(d) == TRC_OK && d.Cmd == TDBG_N_SUCCESS) process.tarn_os().create_process(_child, 0);
  process.reissue();
}

Tarn_Default_Exception::Tarn_Default_Exception(Tarn_Process& process, DEBUG32* buffer)
    : Tarn_Process_Event(process, buffer->Tid), _buffer(buffer) {}

void Tarn_Default_Exception::handle(Tarn_Process& process) {
  Tarn_Thread& t = find_or_create(process, _buffer->Tid);
  Tarn_Signal_Info info(_buffer);
  int id = info.signal_id(t);
  if (static_cast<unsigned long>(id) == xcpt_handback) {
    DSL_Signal* signal = t.signal_manager().id_to_signal(id);
    t.system_exception_go(signal);
    return;
  }
  Signal_Reason reason(info);
  t.handle_signal(reason);
}

void Tarn_ML_Event::handle(Tarn_Process& process) {
  Tarn_Thread* t = get_thread_from_tid(process, _tid);
  Tarn_Module_Load_Info info(_module);
  List<Module_Load_Info*> infos(1);
  infos.append(&info);
  int direct = !t || process.is_cmd_waiting();
  if (direct) {
    process.get_cmd()->module_loaded(process, t, 1, &infos);
  } else {
    Module_Load_Reason reason(process, 0, &infos);
    t->handle_signal(reason);
  }
}

void Tarn_Module_Free::handle(Tarn_Process& process) {
  Address_Space& space = process.space();
  for (DSL_Loaded_Module* m : space.loaded_modules()) {
    if (static_cast<Loaded_Module*>(m)->id() == static_cast<long>(_module)) {
      space.remove_loaded_module(*m);
      break;
    }
  }
  process.reissue();
}

void Tarn_PID_Event::handle_it() {
  if (*_alive) {
    _os.create_process(_pid, _session);
    return;
  }
  // Loaded while the debugger went away: the program does not outlive it.
  DosStopSession(1, _session);
  DosKillProcess(TDKP_PROCESS, static_cast<TPID>(_pid));
}

void Tarn_Proc_Term::handle(Tarn_Process& process) {
  if (!process.termination_notification()) process.stopped_for_process_termination();
  process.update_all_threads(1);
}

void Tarn_Success::handle(Tarn_Process& process) {
  Tarn_Thread& t = find_or_create(process, _tid);
  if (!process.get_Dosdebug_thread()) return;
  process.update_all_threads(0, &t);
  process.set_executing_thread(&t);
  t.system_current_address();
  t.stop_common(1);
}

void Tarn_Success_step::handle(Tarn_Process& process) {
  Tarn_Thread& t = find_or_create(process, _tid);
  Single_Step_Reason reason;
  t.handle_signal(reason);
}

void Tarn_TID_Event::handle(Tarn_Process& process) {
  process.create_thread(_tid);
  process.reissue();
}

void Tarn_Thread_Terminating::handle(Tarn_Process& process) {
  Tarn_Thread* t = nullptr;
  for (int i = 0; i < process.threads().num_items() && !t; ++i)
    if (process.tarn_thread(i)->tid() == _tid) t = process.tarn_thread(i);
  if (!t) {
    // Nobody else would resume the debuggee.
    process.reissue();
    return;
  }
  t->Set_Flag(Tarn_Thread::Ending);
  bool others_run = !t->all_other_threads_frozen();
  bool stepped = process.is_stepping(*t) != 0;
  // The go that lets the other threads on is sent once the thread is
  // reported gone, so that nothing they do comes before that report.
  struct Hold {
    Tarn_Process& p;
    explicit Hold(Tarn_Process& process) : p(process) { p.hold_go(); }
    ~Hold() { p.release_go(); }
  } hold(process);
  Thread_Terminating_Reason reason;
  t->handle_signal(reason);
  // The program goes on without the thread: it is gone now, and is reported
  // gone before whatever the other threads do next (a refresh at the next
  // stop would report it only then). A thread that a step or a heap check
  // runs in stays until that ends; a step that ended with it has stopped
  // the program (the other threads frozen for the step or not), and the
  // thread goes before the stop is looked at.
  bool step_ended = stepped && process.is_cmd_waiting();
  bool step_on = process.get_controlling_thread() == t && !process.is_cmd_waiting();
  if ((!others_run && !step_ended) || step_on || process.heap_check_info()) return;
  for (int i = 0; i < process.threads().num_items(); ++i)
    if (process.tarn_thread(i) == t) {
      if (process.get_executing_thread() == t) process.set_executing_thread(nullptr);
      process.terminate_thread(*t);
      // The program stopped without the thread: a go of the process goes
      // on with the first of the others.
      if (step_ended && !process.get_executing_thread() && process.threads().num_items() > 0)
        process.set_executing_thread(process.tarn_thread(0));
      return;
    }
}

void Tarn_Watch_Point::handle(Tarn_Process& process) {
  Tarn_Thread& t = find_or_create(process, _tid);
  Watchpoint_Reason reason(static_cast<int>(_id));
  t.handle_signal(reason);
}

int Tarn_Signal_Info::signal_id(Thread& thread) {
  Tarn_Thread& t = static_cast<Tarn_Thread&>(thread);
  // A stack too broken to take the records comes as the literal access
  // violation number: it is reported as a stack violation.
  unsigned long report = _buffer->Buffer;
  if (report == 0xC0000005u) return static_cast<int>(0xC0000027u);
  Byte_String bytes;
  Absolute_Location at(t.space(), static_cast<unsigned>(report));
  if (t.space().system_read(bytes, at, 4) != 4) return 0;
  unsigned v = 0;
  std::memcpy(&v, bytes.bytes(), 4);
  return static_cast<int>(v);
}
