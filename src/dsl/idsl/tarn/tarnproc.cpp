// Tarn_Process: the service thread, the debug-interface loop, thread
// bookkeeping, module loading and signal masks.
#include <tarn/process.h>
#include <tarn/thread.h>
#include <tarn/win.h>

#include <cstring>

#include "culexcp.hpp"
#include "rdrexe.hpp"
#include "rdrmod.hpp"
#include "tarndsl.hpp"

namespace {

const TULONG xcpt_breakpoint = 0xC000009Fu;
const TULONG xcpt_single_step = 0xC00000A0u;

struct Halt_Request {
  TULONG pid;
};

void async_halt(void* arg) {
  Halt_Request* r = static_cast<Halt_Request*>(arg);
  DEBUG32 d;
  tarn_request(d, r->pid, 0, TDBG_C_STOP);
  tarn_debug(d);
  delete r;
}

}  // namespace

Tarn_Process::Tarn_Process(Tarn_Operating_System& os, HSL_Processor& processor, int pid, int session)
    : Process(os, processor, pid, 0, new Tarn_Address_Space(*this, pid)),
      _go{},
      _debug{},
      _service_mode(0),
      _executing(nullptr),
      _mutex(0),
      _service_loop(1),
      _system_locked(0),
      _queue(0),
      _process_sem(0),
      _running_sem(0),
      _stopped_sem(0),
      _queue_sem(0),
      _session(static_cast<unsigned long>(session)),
      _termination_notified(0),
      _service_tid(0),
      _tos(os),
      _pid(static_cast<unsigned long>(pid)),
      _go_value(0),
      _lock_created(0) {
  // The two ids are kept apart by a separator so that different pairs never
  // give the same name.
  _pids = os.own_pid() + "_" + tarn_hex(_pid);
  IString base = IString("\\SEM32\\") + _pids;
  DosCreateEventSem(base.c_str(), &_process_sem, 0, 0);
  DosCreateEventSem((base + "apprunning").c_str(), &_running_sem, 0, 0);
  DosCreateEventSem((base + "async_stop").c_str(), &_stopped_sem, 0, 0);
  DosCreateMutexSem(nullptr, &_mutex, 0, 0);
  IThread service;
  service.start(service_entry, this);
  _service_tid = service.id();
  _go = _GOBlock{TDBG_C_STOP, 0, _pid, 0, 0, 0};
  DosWaitEventSem(_process_sem, TSEM_INDEFINITE_WAIT);
  _service_mode = 1;
  post_go_block();
}

Tarn_Process::~Tarn_Process() {
  if (!_termination_notified) stopped_for_process_termination();
  delete &space();
  for (RDR_Module* m : _rdr_modules) delete m;
  if (_running_sem) DosCloseEventSem(_running_sem);
  if (_stopped_sem) DosCloseEventSem(_stopped_sem);
  if (_mutex) DosCloseMutexSem(_mutex);
}

void Tarn_Process::service_entry(void* self) { static_cast<Tarn_Process*>(self)->SvcExec(); }

void Tarn_Process::SvcExec() {
  IString name = IString("\\QUEUES\\") + _pids;
  DosCreateQueue(&_queue, TQUE_FIFO, name.c_str());
  DosCreateEventSem((IString("\\SEM32\\QUESEM") + _pids).c_str(), &_queue_sem, 0, 0);
  TREQUESTDATA req{};
  TULONG length = 0;
  void* data = nullptr;
  TBYTE priority = 0;
  DosReadQueue(_queue, &req, &length, &data, 0, TDCWW_NOWAIT, &priority, _queue_sem);
  DosPostEventSem(_process_sem);
  while (_service_loop.load() == 1) {
    DosWaitEventSem(_queue_sem, TSEM_INDEFINITE_WAIT);
    // Reset before reading: a block written after the reset posts again, so
    // no wake-up is lost.
    TULONG count = 0;
    DosResetEventSem(_queue_sem, &count);
    for (;;) {
      data = nullptr;
      if (DosReadQueue(_queue, &req, &length, &data, 0, TDCWW_NOWAIT, &priority, _queue_sem) != TRC_OK) break;
      _GOBlock* g = static_cast<_GOBlock*>(data);
      if (g && g->cmd != TARN_GO_QUIT) {
        // Nothing above this thread would catch a failure; it ends the request.
        try {
          InvokeDosDebug(g);
        } catch (const CUL_Exception&) {
        }
      }
      if (is_queue_readable() == 0) DosPostEventSem(_stopped_sem);
      if (_service_loop.load() != 1) break;
    }
  }
  _service_mode = 0;
  DosCloseEventSem(_queue_sem);
  _queue_sem = 0;
  DosCloseEventSem(_process_sem);
  _process_sem = 0;
  DosCloseQueue(_queue);
  _queue = 0;
}

void Tarn_Process::post_go_block() {
  if (_go_held) {
    _go_waiting = true;
    return;
  }
  if (_queue) DosWriteQueue(_queue, 0, sizeof _go, &_go, 0);
}

void Tarn_Process::release_go() {
  if (--_go_held > 0 || !_go_waiting) return;
  _go_waiting = false;
  post_go_block();
}

void Tarn_Process::reissue() {
  if (_service_mode)
    post_go_block();
  else
    InvokeDosDebug(&_go);
}

int Tarn_Process::system_continue_after_initial_load() {
  reissue();
  return 0;
}

void Tarn_Process::handle_exception(_GOBlock* g, unsigned char& result, bool& repeat) {
  if (is_queue_readable() == 0) {
    _debug.Cmd = TDBG_C_CONTINUE;
    _debug.Value = TDBG_XCPT_HANDLED;
    tarn_debug(_debug);
    repeat = false;
    return;
  }
  if (_debug.Buffer == xcpt_breakpoint || _debug.Buffer == xcpt_single_step) {
    result = _debug.Buffer == xcpt_breakpoint ? 2 : 3;
    g->cmd = TDBG_C_CONTINUE;
    g->value = TDBG_XCPT_HANDLED;
    repeat = true;
  } else if (_go_value == 1 || _debug.Value == TDBG_XCPT_LAST_CHANCE) {
    g->cmd = TDBG_C_CONTINUE;
    g->value = TDBG_XCPT_PASS_ON;
    repeat = true;
  } else {
    _tos.dispatcher().queue_event(new Tarn_Default_Exception(*this, &_debug));
    repeat = false;
    return;
  }
  _debug.Cmd = static_cast<TLONG>(g->cmd);
  _debug.Value = g->value;
}

// The asynchronous stop this process asked for, when it is pending: the
// request is not performed and the stop is queued instead.
bool Tarn_Process::take_requested_stop(_GOBlock* g, HEV async) {
  TULONG posted = 0;
  if (async) DosQueryEventSem(async, &posted);
  // The semaphore is shared by every process of the debugger: only the
  // process that asked for the stop takes it.
  if (!posted || !_stop_requested.exchange(0)) return false;
  DosResetEventSem(async, &posted);
  _tos.dispatcher().queue_event(new Tarn_AsyncStop(*this, g->tid));
  return true;
}

// Copies the GO block's request into the debug buffer.
void Tarn_Process::load_request(const _GOBlock* g) {
  _system_locked = 0;
  _debug.Cmd = static_cast<TLONG>(g->cmd);
  _debug.Tid = g->tid;
  _debug.Pid = g->pid;
  if (g->cmd == TDBG_C_GO) _go_value = g->value;
  if (g->cmd == TDBG_C_RANGE_STEP) {
    _debug.Value = g->value;
    _debug.Addr = g->addr;
  }
  if (g->cmd == TDBG_C_CONTINUE) _debug.Value = g->value;
}

// Performs the request until a notification ends it; each notification is
// queued to the dispatcher as its event, or answered and the request
// performed again.
void Tarn_Process::perform_request(_GOBlock* g, HEV async, unsigned char& result) {
  bool locked_retry = false;
  for (bool repeat = true; repeat;) {
    repeat = false;
    bool was_handled_continue = _debug.Cmd == TDBG_C_CONTINUE && _debug.Value == TDBG_XCPT_HANDLED;
    DosPostEventSem(_running_sem);
    TRC rc = tarn_debug(_debug);
    TULONG count = 0;
    DosResetEventSem(_running_sem, &count);
    if (rc != TRC_OK) {
      result = 127;
      return;
    }
    // The block's answer fields are set before any event is queued: once
    // the dispatcher has the event, the block may be given a new request.
    g->tid = _debug.Tid;
    g->last = _debug.EIP + _debug.CS.base;
    WinRequestMutexSem(_mutex, TSEM_INDEFINITE_WAIT);
    if (locked_retry)
      _system_locked = 1;
    else if (!was_handled_continue)
      _system_locked = 0;
    locked_retry = false;
    take_notification(g, async, result, repeat, locked_retry);
    DosReleaseMutexSem(_mutex);
  }
}

// One notification of the debug interface, with the process's mutex held.
void Tarn_Process::take_notification(_GOBlock* g, HEV async, unsigned char& result, bool& repeat,
                                     bool& locked_retry) {
  CUL_Dispatcher& dispatcher = _tos.dispatcher();
  switch (_debug.Cmd) {
    case TDBG_N_SUCCESS:
      if (result == 2)
        dispatcher.queue_event(new Tarn_Break_Point(*this, _debug.Tid));
      else if (result == 3)
        dispatcher.queue_event(new Tarn_Success_step(*this, _debug.Tid));
      else
        dispatcher.queue_event(new Tarn_Success(*this, _debug.Tid));
      break;
    case TDBG_N_RANGE_STEP: result = 3; break;
    case TDBG_N_MODULE_FREE: dispatcher.queue_event(new Tarn_Module_Free(*this, _debug.Value)); break;
    case TDBG_N_THREAD_CREATE: dispatcher.queue_event(new Tarn_TID_Event(*this, _debug.Tid)); break;
    case TDBG_N_WATCHPOINT:
      dispatcher.queue_event(new Tarn_Watch_Point(*this, _debug.Len, _debug.Index));
      break;
    case TDBG_N_ALIAS_FREE: {
      DEBUG32 r;
      tarn_request(r, g->pid, 0, TDBG_C_RELEASE_ALIAS);
      r.Buffer = _debug.Buffer;
      if (tarn_debug(r) == TRC_OK && r.Cmd == TDBG_N_SUCCESS) {
        _debug.Cmd = static_cast<TLONG>(g->cmd);
        repeat = true;
      }
      break;
    }
    case TDBG_N_NEW_PROC:
      dispatcher.queue_event(new Tarn_Child_PID_Event(_tos, _debug.Value, *this));
      break;
    case TDBG_N_ASYNC_STOP: {
      _stop_requested.store(0);
      TULONG n = 0;
      if (async) DosQueryEventSem(async, &n);
      if (n) DosResetEventSem(async, &n);
      dispatcher.queue_event(new Tarn_AsyncStop(*this, _debug.Tid));
      result = 8;
      break;
    }
    case TDBG_N_THREAD_TERM: dispatcher.queue_event(new Tarn_Thread_Terminating(*this, _debug.Tid)); break;
    case TDBG_N_COPROC_ERROR: result = 127; break;
    case TDBG_N_MODULE_LOAD: dispatcher.queue_event(new Tarn_ML_Event(*this, _debug.Value, _debug.Tid)); break;
    case TDBG_N_EXCEPTION: handle_exception(g, result, repeat); break;
    case TDBG_N_PROC_TERM:
      dispatcher.queue_event(new Tarn_Proc_Term(*this));
      result = 1;
      break;
    case TDBG_N_ERROR:
      if (_debug.Value == TDBG_E_LOCKED) {
        TULONG n = 0;
        if (async) DosQueryEventSem(async, &n);
        if (n) {
          _debug.Cmd = TDBG_C_STOP;
        } else {
          _debug.Cmd = static_cast<TLONG>(g->cmd);
          _debug.Value = g->value;
        }
        locked_retry = true;
        repeat = true;
      } else if (_debug.Value == 0) {
        DosReleaseMutexSem(_mutex);
        DSL_THROW("TARNPROC", CUL_Status::Invalid_Request);
      } else {
        result = 127;
      }
      break;
    default: result = 127; break;
  }
}

unsigned char Tarn_Process::InvokeDosDebug(_GOBlock* g) {
  unsigned char result = 0;
  HEV async = _tos.get_AsyncStopRequested_semhandle();
  if (take_requested_stop(g, async)) {
    result = 8;
  } else {
    load_request(g);
    perform_request(g, async, result);
  }
  if (result == 8 || result == 127) {
    g->tid = _debug.Tid;
    g->last = _debug.EIP + _debug.CS.base;
  }
  return result;
}

int Tarn_Process::go() {
  if (!_executing) return 1;
  _executing->go();
  return 0;
}

// A signal given with go is passed on to the debuggee, not dropped.
int Tarn_Process::go(const DSL_Signal& signal) {
  if (!_executing) return 1;
  return _executing->go(signal);
}

void Tarn_Process::system_stop() {
  HEV async = _tos.get_AsyncStopRequested_semhandle();
  TULONG n = 0;
  if (async) DosQueryEventSem(async, &n);
  _stop_requested.store(1);
  if (async && !n) DosPostEventSem(async);
  auto* request = new Halt_Request{_pid};
  const int tid = _beginthread(async_halt, nullptr, 64000, request);
  // Without the halt thread the next request picks the stop up.
  if (tid == -1) delete request;
  _halts.add(tid);
}

int Tarn_Process::is_retry_ok(const DSL_Signal& signal) {
  return signal.name() == _tos.message(DM_Signal) ? 0 : 1;
}

int Tarn_Process::set_signal_mask(DSL_Signal& signal, DSL_Signal::Mask mask) {
  Signal_Manager& sm = signal_manager();
  int stored = 0;
  if (sm.valid_mask(signal, mask)) stored = Process::set_signal_mask(signal, mask);
  if (&signal == _tos.other_exceptions_signal() || signal.name() == _tos.message(DM_OtherException)) {
    for (DSL_Signal* s : _tos.newly_created_signals())
      if (sm.valid_mask(*s, mask)) Process::set_signal_mask(*s, mask);
  }
  return stored;
}

Tarn_Thread* Tarn_Process::tarn_thread(int index) const { return static_cast<Tarn_Thread*>(thread_at(index)); }

Tarn_Thread* Tarn_Process::create_thread(unsigned long tid) {
  for (int i = threads().num_items() - 1; i >= 0; --i) {
    Tarn_Thread* t = tarn_thread(i);
    if (t->tid() != tid) continue;
    if (_executing == t) _executing = nullptr;
    terminate_thread(*t);
  }
  Tarn_Thread* t = new Tarn_Thread(*this, processor(), static_cast<int>(tid));
  add_thread(t);
  notify_thread_added(*t, DSL_Process_Event_Handler::Thread_Created);
  if (threads().num_items() == 1) _executing = t;
  return t;
}

void Tarn_Process::update_all_threads(unsigned char all, Tarn_Thread* keep) {
  if (threads().num_items() == 0) return;
  if (all == 1) {
    for (int i = threads().num_items() - 1; i >= 0; --i) {
      Tarn_Thread* t = tarn_thread(i);
      if (_executing == t) _executing = nullptr;
      terminate_thread(*t);
    }
    return;
  }
  for (DSL_Thread* d : threads()) static_cast<Tarn_Thread*>(d)->Clear_Flag(Tarn_Thread::Seen);
  unsigned long ask = 0, first = 0;
  Tarn_Thread* first_thread = nullptr;
  bool complete = false;
  int after = 0;  // where the thread found last is listed, plus one
  for (int guard = 0; guard < 4096; ++guard) {
    THREAD_STATUS status{};
    DEBUG32 d;
    tarn_request(d, _pid, ask, TDBG_C_THREAD_STAT);
    d.Buffer = reinterpret_cast<uintptr_t>(&status);
    d.Len = sizeof status;
    if (tarn_debug(d) != TRC_OK || d.Cmd != TDBG_N_SUCCESS) break;
    // The interface answers in the order the threads were made, as they are
    // listed: the search starts after the thread found last.
    Tarn_Thread* t = nullptr;
    const int n = threads().num_items();
    for (int k = 0; k < n && !t; ++k) {
      const int i = (after + k) % n;
      Tarn_Thread* each = tarn_thread(i);
      if (each->tid() != d.Tid) continue;
      t = each;
      after = i + 1;
    }
    if (!t) t = create_thread(ask ? ask : d.Tid);
    if (guard == 0) {
      first = d.Tid;
      first_thread = t;
    }
    t->Set_Flag(Tarn_Thread::Seen);
    t->update_thread_info(status);
    ask = d.Value;
    if (ask == first) {
      complete = true;
      break;
    }
  }
  // A refresh that did not go round the whole ring removes nobody: the
  // threads it did not reach may well be alive.
  if (complete) {
    for (int i = threads().num_items() - 1; i >= 0; --i) {
      Tarn_Thread* t = tarn_thread(i);
      if (t->Get_Flag() & Tarn_Thread::Seen) continue;
      if (t == keep) continue;
      if (_executing == t) _executing = nullptr;
      terminate_thread(*t);
    }
  }
  // The executing thread is the one that last stopped the process
  // (system_stopped_entry_hook); the first thread reported stands in only
  // while there is none.
  if (!_executing) _executing = first_thread;
}

void Tarn_Process::invalidate_held_stacks() {
  _frames_held = false;
  for (DSL_Thread* d : Process::threads()) static_cast<Tarn_Thread*>(d)->invalidate_stack();
}

int Tarn_Process::application_running() const {
  TULONG count = 0;
  if (_running_sem) DosQueryEventSem(_running_sem, &count);
  return static_cast<int>(count);
}

void Tarn_Process::wait_for_app_to_stop() {
  // The service thread posts when its request ends; a request that ended just
  // before the flag changed posts nothing, so the wait also ends once no call
  // is under way any more.
  while (DosWaitEventSem(_stopped_sem, 50) == TRC_TIMEOUT) {
    if (!application_running()) break;
  }
  TULONG count = 0;
  DosResetEventSem(_stopped_sem, &count);
}

void Tarn_Process::stopped_for_process_termination() {
  _service_loop.store(0);
  _go = _GOBlock{TARN_GO_QUIT, 0, 0, 0, 0, 0};
  post_go_block();
  _termination_notified = 1;
  TTID tid = _service_tid;
  if (tid) DosWaitThread(&tid, TDCWW_THREAD_WAIT);
  _service_tid = 0;
  _halts.wait_all();
}

void Tarn_Process::terminate_application() {
  DEBUG32 d;
  tarn_request(d, _pid, 0, TDBG_C_RESUME);
  tarn_debug(d);
  DosKillProcess(TDKP_PROCESS, _pid);
  _tos.execute_app_to_exit(*this);
  tarn_request(d, _pid, 0, TDBG_C_TERMINATE);
  tarn_debug(d);
  if (_tos.termination_queue() && _session) {
    TREQUESTDATA req{};
    TULONG length = 0;
    void* data = nullptr;
    TBYTE priority = 0;
    if (DosReadQueue(_tos.termination_queue(), &req, &length, &data, 0, TDCWW_WAIT, &priority, 0) == TRC_OK)
      _notice_read = 1;
  }
  for (int i = threads().num_items() - 1; i >= 0; --i) {
    Tarn_Thread* t = tarn_thread(i);
    if (_executing == t) _executing = nullptr;
    terminate_thread(*t);
  }
}

void Tarn_Process::create_loaded_modules(List<Loaded_Module*>& out, int quiet, List<Module_Load_Info*>* infos) {
  if (!infos || infos->num_items() == 0) return;
  unsigned long mte = static_cast<Tarn_Module_Load_Info*>((*infos)[0])->get_mte();
  char name[261] = {};
  DosQueryModuleName(static_cast<THANDLE>(mte), 260, name);
  RDR_Module* rdr = _tos.static_reader().qualified_module(IString(name));
  if (rdr) _rdr_modules.append(rdr);  // the loaded module does not own it
  Loaded_Module* module = new Loaded_Module(nullptr, &space(), rdr, static_cast<long>(mte));
  RDR_Executable_Module_Reader* exe = rdr ? rdr->executable_module_reader() : nullptr;
  if (exe) {
    for (const _RDR_Section* s : exe->sections()) {
      DEBUG32 d;
      tarn_request(d, _pid, 0, TDBG_C_NUM_TO_ADDR);
      d.MTE = static_cast<TULONG>(mte);
      d.Value = s->number;
      // A refused request gives the address the file asks for, not whatever
      // the buffer held before.
      unsigned address = s->base_address;
      if (tarn_debug(d) == TRC_OK && d.Cmd == TDBG_N_SUCCESS) address = d.Addr;
      HSL_Disassembler::Mode mode = s->address_size == 0x10   ? HSL_Disassembler::Mode_16_Bit
                                    : s->address_size == 0x20 ? HSL_Disassembler::Mode_32_Bit
                                                              : HSL_Disassembler::Mode_Default;
      Loaded_Section* section = new Loaded_Section(s->name, address, s->size, s->kind, space(), mode);
      section->set_module(module);
      module->add_loaded_section(section);
    }
  }
  space().add_loaded_module(*module);
  if (!quiet) notify_module_added(*module);
  out.append(module);
}
