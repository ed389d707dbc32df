// Tarn_Operating_System: signals, program load, the load thread and process
// termination.
#include <tarn/process.h>
#include <tarn/session.h>
#include <tarn/thread.h>
#include <tarn/win.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "culexcp.hpp"
#include "culfsys.hpp"
#include "rdrmod.hpp"
#include "tarndsl.hpp"

// Starts a program under the debugger, keeps the signal and process lists, and ends processes
// again. system_load fills the start data and hands it to a load thread, which starts the session,
// connects to the new process and queues an event announcing it to the dispatcher. That thread
// reads members of the operating system object, so everything it needs is set before it starts,
// and the destructor waits for it before freeing them. Termination takes out the engine's traps,
// lets the last process run to its end, consumes its end notice from the termination queue and
// deletes the process object.
extern char** environ;

namespace {

// The predefined signals: message number, exception number, default mask,
// whether only passing on is valid.
struct Signal_Row {
  unsigned message;
  unsigned id;
  DSL_Signal::Mask mask;
  bool pass_only;
};

// The row with number 0 must stay last: the constructor keeps the last signal it makes as _other,
// the model for signals created later. Rows that are pass_only need mask 2, the single entry in
// their list of valid masks.
const Signal_Row signal_rows[28] = {
    {DM_AccessViolation, 0xC0000005u, 5, false},
    {DM_IntegerDivideByZero, 0xC000009Bu, 5, false},
    {DM_FloatDivideByZero, 0xC0000095u, 5, false},
    {DM_FloatInvalidOperation, 0xC0000097u, 5, false},
    {DM_IllegalInstruction, 0xC000001Cu, 5, false},
    {DM_PrivilegedInstruction, 0xC000009Du, 5, false},
    {DM_IntegerOverflow, 0xC000009Cu, 5, false},
    {DM_FloatOverflow, 0xC0000098u, 5, false},
    {DM_FloatUnderflow, 0xC000009Au, 5, false},
    {DM_FloatDenormalOperand, 0xC0000094u, 5, false},
    {DM_FloatInexactResult, 0xC0000096u, 5, false},
    {DM_FloatStackCheck, 0xC0000099u, 5, false},
    {DM_DataTypeMisalignment, 0xC000009Eu, 5, false},
    {DM_InPageError, 0xC0000006u, 5, false},
    {DM_ProcessTerminate, 0xC0010001u, 2, true},
    {DM_AsyncProcessTerminate, 0xC0010002u, 2, false},
    {DM_NoncontinuableException, 0xC0000024u, 5, false},
    {DM_InvalidDisposition, 0xC0000025u, 5, false},
    {DM_InvalidLockSequence, 0xC000001Du, 5, false},
    {DM_ArrayBoundsExceeded, 0xC0000093u, 5, false},
    {DM_Unwind, 0xC0000026u, 2, false},
    {DM_BadStack, 0xC0000027u, 5, false},
    {DM_InvalidUnwindTarget, 0xC0000028u, 5, false},
    {DM_Signal, 0xC0010003u, 5, false},
    {DM_GuardPageViolation, 0x80000001u, 2, false},
    {DM_UnableToGrowStack, 0x80010001u, 2, false},
    {DM_HandedBackToProgram, 0x00020000u, 2, true},
    {DM_OtherException, 0u, 5, false}};

void load_thread(void* os) { static_cast<Tarn_Operating_System*>(os)->execute_dosdebug(); }

// The platform's breakpoint exception number.
const TULONG xcpt_breakpoint = 0xC000009Fu;

}  // namespace

void Started_Threads::add(int tid) {
  std::lock_guard<std::mutex> lock(_mutex);
  // Walking backwards lets an entry be erased without shifting those still to be looked at.
  // Threads that have ended are dropped here, so the list does not grow with every load.
  for (size_t i = _tids.size(); i-- > 0;) {
    TTID ended = _tids[i];
    if (DosWaitThread(&ended, TDCWW_THREAD_NOWAIT) != TRC_THREAD_NOT_TERMINATED) _tids.erase(_tids.begin() + i);
  }
  // A tid of -1 stands for a thread that could not be started; the call then just clears out ended
  // ones.
  if (tid != -1) _tids.push_back(static_cast<TTID>(tid));
}

void Started_Threads::wait_all() {
  std::vector<TTID> tids;
  {
    std::lock_guard<std::mutex> lock(_mutex);
    // The list is taken over under the lock but waited on without it, so a long wait does not
    // block add. A thread added after the swap is not waited for.
    tids.swap(_tids);
  }
  for (TTID tid : tids) DosWaitThread(&tid, TDCWW_THREAD_WAIT);
}

IString tarn_hex(unsigned long value) {
  char text[16];
  std::snprintf(text, sizeof text, "%lx", value);
  return IString(text);
}

DSL_Operating_System* start_dsl(CUL_Dispatcher& dispatcher, HSL_Processor& processor, RDR_Module_Reader& reader) {
  // Yields null when there is no memory for the object, instead of throwing.
  return new (std::nothrow) Tarn_Operating_System(IString("DBGSVC.DLL"), dispatcher, processor, reader);
}

Tarn_Operating_System::Tarn_Operating_System(const IString& name, CUL_Dispatcher& dispatcher,
                                             HSL_Processor& processor, RDR_Module_Reader& reader)
    : Operating_System(name, dispatcher, processor, reader),
      _start{},
      _load_id(0),
      _apptype_rc(0),
      _async_stop(0),
      _gx{0, 0, 0},
      _hab(0),
      _lock_sem(0),
      _termination_queue(0),
      _other(nullptr),
      _dbcs_active(0),
      _dbcs_table(nullptr),
      _full_masks(5),
      _pass_only(1),
      _environment(nullptr),
      _apptype(0) {
  // Both mask lists are filled before the loop below, which passes one of them to each signal.
  for (DSL_Signal::Mask m : {5, 3, 2, 1, 0}) _full_masks.append(m);
  _pass_only.append(2);
  for (const Signal_Row& row : signal_rows) {
    Signal* s = new Signal(message(row.message), row.id, row.mask, row.pass_only ? _pass_only : _full_masks);
    signal_list().append(s);
    _other = s;
  }
  set_signal_manager(new Signal_Manager(*this, signal_list()));
  TPIB* pib = nullptr;
  if (DosGetInfoBlocks(nullptr, &pib) == TRC_OK && pib) _own_pid = tarn_hex(pib->pid);
}

Tarn_Operating_System::~Tarn_Operating_System() {
  dispatcher().queue_event(new Tarn_Done);
  // Processes still here end now, so that their service threads stop before
  // the objects they use go away.
  while (processes().num_items() > 0) {
    // terminate_process normally deletes p, so afterwards it may only be compared as an address,
    // which is all that holds does.
    Tarn_Process* p = static_cast<Tarn_Process*>(processes()[processes().num_items() - 1]);
    terminate_process(*p);
    if (holds(p)) {  // not found by the search: take it out regardless
      remove_process(p);
      delete p;
    }
  }
  // Load threads still use the start data, the environment block and the termination queue, so
  // they must finish before these are released below.
  _loads.wait_all();
  *_alive = false;  // a process a load announced after this is not taken up
  delete[] _dbcs_table;
  delete[] _environment;
  if (_termination_queue) DosCloseQueue(_termination_queue);
  if (_async_stop) DosCloseEventSem(_async_stop);
  if (_lock_sem) DosCloseEventSem(_lock_sem);
}

IString Tarn_Operating_System::message(unsigned number) const {
  IString text;
  get_message(text, number);
  return text;
}

IString Tarn_Operating_System::message(unsigned number, const IString& insert) const {
  IString text;
  // The insert list takes pointers to non-const strings, hence the local copy, which lives until
  // the message is built.
  IString copy(insert);
  List<IString*> inserts(1);
  inserts.append(&copy);
  file_system().get_message(text, number, inserts);
  return text;
}

const IString& Tarn_Operating_System::find_file(IString& out, const IString& name, const IString& path) const {
  // A real search through the file system: an answer that names no file
  // would make every lookup look successful.
  file_system().find_file(out, name, path);
  return out;
}

int Tarn_Operating_System::read_DBCS_table(int i) const {
  // Callers may pass a sign-extended character: a negative index gets 0, as does any byte while no
  // table is active.
  if (!_dbcs_active || !_dbcs_table || i < 0 || i > 255) return 0;
  return _dbcs_table[i];
}

const List<DSL_PID*>& Tarn_Operating_System::system_pids(List<DSL_PID*>&) const {
  static const List<DSL_PID*> none;
  return none;
}

DSL_Signal* Tarn_Operating_System::create_new_signal(int id) {
  DSL_Signal::Mask mask = _other->default_mask();
  // A signal met while processes exist takes over the mask the first process currently has for
  // _other, so a changed setting carries on to new signals. Each process is then given a mask for
  // it.
  if (processes().num_items() > 0) mask = processes()[0]->signal_mask(*_other);
  Signal* s = new Signal(message(DM_OtherException), static_cast<unsigned>(id), mask, _full_masks);
  signal_list().append(s);
  _new_signals.append(s);
  signal_manager().add_signal(s);
  for (int i = processes().num_items() - 1; i >= 0; --i)
    static_cast<Process*>(processes()[i])->add_new_signal_mask(mask);
  return s;
}

void Tarn_Operating_System::system_stopped_exit_hook(DSL_Process& process) {
  if (static_cast<Process&>(process).system_locked()) terminate_process(process);
}

void Tarn_Operating_System::get_GX_Debug_Data(TULONG out[3]) const {
  for (int i = 0; i < 3; ++i) out[i] = _gx[i];
}

Tarn_Process* Tarn_Operating_System::find_process(long pid) const {
  for (DSL_Process* p : processes())
    if (static_cast<long>(static_cast<Tarn_Process*>(p)->pid()) == pid) return static_cast<Tarn_Process*>(p);
  return nullptr;
}

bool Tarn_Operating_System::holds(const Tarn_Process* process) const {
  for (DSL_Process* p : processes())
    if (p == process) return true;
  return false;
}

// ---- program load ----------------------------------------------------------------

void Tarn_Operating_System::rebuild_dbcs_table() {
  char ranges[128] = {};
  TCOUNTRYCODE country{};
  _dbcs_active = 0;
  // The old table goes before the query, so a failed query leaves no table and an inactive flag
  // rather than stale data.
  delete[] _dbcs_table;
  _dbcs_table = nullptr;
  if (DosQueryDBCSEnv(sizeof ranges, &country, ranges) != TRC_OK) return;
  _dbcs_active = ranges[0] != 0 || ranges[1] != 0;
  if (!_dbcs_active) return;
  _dbcs_table = new unsigned char[256]();
  // The ranges are pairs of first and last byte, ended by a pair of zeros. A pair 0x81, 0x9F marks
  // entries 129 to 159.
  for (int i = 0; i + 1 < 128; i += 2) {
    unsigned char low = static_cast<unsigned char>(ranges[i]);
    unsigned char high = static_cast<unsigned char>(ranges[i + 1]);
    if (low == 0 && high == 0) break;
    // The counter is wider than a byte: with a last value of 0xFF an unsigned char would wrap to 0
    // and never leave the loop.
    for (unsigned b = low; b <= high; ++b) _dbcs_table[b] = 1;
  }
}

void Tarn_Operating_System::find_anchor_block() {
  // A block once found is kept. If no window matched, the search is made again at the next load.
  if (_hab) return;
  TPIB* pib = nullptr;
  DosGetInfoBlocks(nullptr, &pib);
  HENUM e = WinBeginEnumWindows(HWND_DESKTOP);
  for (HWND w = WinGetNextWindow(e); w && !_hab; w = WinGetNextWindow(e)) {
    HMQ mq = static_cast<HMQ>(WinQueryWindowULong(w, QWL_HMQ));
    TMQINFO info{};
    if (!WinQueryQueueInfo(mq, &info, sizeof info)) continue;
    // The block wanted belongs to the debugger's own thread 1, so windows whose queue belongs to
    // another process or thread are passed over.
    if (pib && info.pid == pib->pid && info.tid == 1) _hab = WinQueryAnchorBlock(w);
  }
  WinEndEnumWindows(e);
}

int Tarn_Operating_System::system_load(int id, const IString& program, const IString& parameters,
                                       const void* window_data, Child_Processing_Status child) {
  // Without window data the values of an earlier load stay in force. The caller's block must hold
  // three TULONGs.
  if (window_data) std::memcpy(_gx, window_data, sizeof _gx);
  _parameters = parameters;
  _program = program;
  _queue_name = IString("\\QUEUES\\ZELK\\Q") + _own_pid;
  IString base;
  file_system().base_name(base, program);
  _title = message(DM_Debugging) + " " + base;
  _apptype = 0;
  // A failure here is not reported at once: the load thread finds the code and reports the load as
  // failed.
  _apptype_rc = DosQueryAppType(_program.c_str(), &_apptype);
  if (_async_stop) {
    TULONG count = 0;
    DosQueryEventSem(_async_stop, &count);
    if (count) DosResetEventSem(_async_stop, &count);
  }
  // Must come before the copy below, so that the started program finds the variable in its
  // environment.
  setenv("HQV4ZELK", "on", 1);
  std::vector<char> env;
  // Each string is copied with its terminating zero and one more zero ends the block, as in A=1,
  // 0, B=2, 0, 0.
  for (char** e = environ; e && *e; ++e) env.insert(env.end(), *e, *e + std::strlen(*e) + 1);
  env.push_back('\0');
  delete[] _environment;
  _environment = new char[env.size()];
  std::memcpy(_environment, env.data(), env.size());

  std::memset(&_start, 0, sizeof _start);
  _start.Length = sizeof _start;
  _start.Related = 1;
  _start.FgBg = 1;
  _start.TraceOpt = child == 1 ? 2 : 1;
  // The start data holds bare addresses, so the strings live in members: locals would be gone by
  // the time the load thread reads them.
  _start.PgmTitle = reinterpret_cast<uintptr_t>(_title.c_str());
  _start.PgmName = reinterpret_cast<uintptr_t>(_program.c_str());
  _start.PgmInputs = reinterpret_cast<uintptr_t>(_parameters.c_str());
  _start.TermQ = reinterpret_cast<uintptr_t>(_queue_name.c_str());
  _start.Environment = reinterpret_cast<uintptr_t>(_environment);
  _start.InheritOpt = 1;
  _start.SessionType = static_cast<TUSHORT>(_apptype & 3);
  _load_id = id;

  rebuild_dbcs_table();
  if (!_termination_queue) DosCreateQueue(&_termination_queue, TQUE_FIFO, _queue_name.c_str());
  if (!_async_stop) DosCreateEventSem(nullptr, &_async_stop, 0, 0);
  find_anchor_block();
  const int tid = _beginthread(load_thread, nullptr, 64000, this);
  // The result is 0 even here; a failed load is told only through the notification.
  if (tid == -1) notify_load_failed(id, CUL_Status::Failed, message(DM_StartSessionFailed, IString("-1")));
  _loads.add(tid);
  return 0;
}

void Tarn_Operating_System::execute_dosdebug() {
  int id = _load_id;
  if (_apptype_rc != 0) {
    notify_load_failed(id, CUL_Status::Failed, message(DM_StartTypeUnknown, IString(static_cast<unsigned>(_apptype_rc))));
    return;
  }
  // The object buffer lies on this thread's stack, so the former values are put back after the
  // call and _start keeps no address that dies with this function.
  TULONG saved_buffer = _start.ObjectBuffer, saved_length = _start.ObjectBuffLen;
  char object[260];
  object[0] = 0;
  _start.ObjectBuffer = reinterpret_cast<uintptr_t>(object);
  _start.ObjectBuffLen = sizeof object;
  TULONG session = 0;
  TPID pid = 0;
  TRC rc = DosStartSession(&_start, &session, &pid);
  _start.ObjectBuffer = saved_buffer;
  _start.ObjectBuffLen = saved_length;
  if (rc != TRC_OK) {
    object[sizeof object - 1] = 0;
    IString insert(static_cast<unsigned>(rc));
    // A name left by the failed start is added to the code, giving an insert such as 2 [NAME].
    if (object[0]) insert = insert + " [" + object + "]";
    notify_load_failed(id, CUL_Status::Failed, message(DM_StartSessionFailed, insert));
    return;
  }
  DEBUG32 d;
  tarn_request(d, pid, 0, TDBG_C_CONNECT);
  d.Value = 1;
  d.Addr = 1;
  if (tarn_debug(d) != TRC_OK || d.Cmd != TDBG_N_SUCCESS) {
    // The started program must not outlive a load that failed: its end
    // notice would later be taken for another session's.
    DosStopSession(1, session);
    DosKillProcess(TDKP_PROCESS, pid);
    if (_termination_queue) {
      TREQUESTDATA req{};
      TULONG length = 0;
      void* data = nullptr;
      TBYTE priority = 0;
      DosReadQueue(_termination_queue, &req, &length, &data, 0, TDCWW_WAIT, &priority, 0);
    }
    notify_load_failed(id, CUL_Status::Failed, message(DM_StartNoConnection));
    return;
  }
  // The load is announced before the process's own events can reach the
  // dispatcher: observers hear the load complete, then the process appear and
  // stop at its start, never the stop before the load.
  notify_load_completed(id);
  // The event carries _alive because it may be handled after the operating system object is gone.
  dispatcher().queue_event(new Tarn_PID_Event(*this, _alive, pid, session));
}

Tarn_Process* Tarn_Operating_System::create_process(unsigned long pid, unsigned long session) {
  Tarn_Process* p = new Tarn_Process(*this, processor(), static_cast<int>(pid), static_cast<int>(session));
  // The process joins the list before the notice, so that observers can already find it there.
  add_process(p);
  notify_process_added(*p, DSL_Operating_System_Event_Handler::Process_Created);
  return p;
}

// ---- termination ------------------------------------------------------------------

int Tarn_Operating_System::terminate_process(DSL_Process& process) {
  Tarn_Process& p = static_cast<Tarn_Process&>(process);
  if (p.application_running()) {
    // Set before the kill, so that continue_terminating_process does not wait on the termination
    // queue for this process.
    p.set_queue_readable(0);
    DosKillProcess(TDKP_PROCESS, p.pid());
    p.wait_for_app_to_stop();
  }
  // The process object is normally deleted in here; p and process must not be used afterwards.
  continue_terminating_process(p);
  return 0;
}

void Tarn_Operating_System::continue_terminating_process(Tarn_Process& p) {
  if (!p.termination_notification()) p.stopped_for_process_termination();
  // Taken before the process is removed: 1 means this is the last one, and only then is the
  // session stopped and its end notice awaited.
  int count = processes().num_items();
  DEBUG32 d;
  tarn_request(d, p.pid(), 0, TDBG_C_RESUME);
  tarn_debug(d);
  // The engine's own breakpoints come out first, so that running the program
  // to its end does not meet them in the middle of instructions.
  p.trap_manager().uninstall_traps();
  if (count == 1 && p.session_id() != 0) {
    DosStopSession(1, p.session_id());
    execute_app_to_exit(p);
  }
  tarn_request(d, p.pid(), 0, TDBG_C_TERMINATE);
  tarn_debug(d);
  // A notice that terminate_application already read does not come again.
  if (_termination_queue && count == 1 && p.is_queue_readable() && p.session_id() != 0 &&
      !p.termination_notice_read()) {
    // The read blocks until something arrives, so the conditions above must rule out cases where
    // no notice will come. Entries with a code other than 0 are discarded.
    for (;;) {
      TREQUESTDATA req{};
      TULONG length = 0;
      void* data = nullptr;
      TBYTE priority = 0;
      if (DosReadQueue(_termination_queue, &req, &length, &data, 0, TDCWW_WAIT, &priority, 0) != TRC_OK) break;
      if (req.code == 0) break;
    }
  }
  p.set_queue_readable(1);
  for (int i = processes().num_items() - 1; i >= 0; --i) {
    if (processes()[i] != &p) continue;
    // Observers are told while the object still exists and is still listed; only then is it
    // removed and deleted.
    notify_process_removed(p, DSL_Operating_System_Event_Handler::Process_Ended);
    remove_process(&p);
    delete &p;
    break;
  }
}

void Tarn_Operating_System::execute_app_to_exit(Tarn_Process& p) {
  const unsigned long pid = p.pid();
  DEBUG32 d;
  TLONG cmd = TDBG_C_GO;
  TULONG value = 0;
  bool breakpoint = false;
  // The bound keeps a program that goes on raising notifications from holding the debugger here
  // forever.
  for (int guard = 0; guard < 100000; ++guard) {
    tarn_request(d, pid, 0, cmd);
    d.Value = value;
    if (tarn_debug(d) != TRC_OK) {
      // Marking the queue unreadable keeps the caller from waiting for an end notice after the run
      // has failed.
      p.set_queue_readable(0);
      return;
    }
    switch (d.Cmd) {
      case TDBG_N_EXCEPTION:
        cmd = TDBG_C_CONTINUE;
        // A breakpoint takes two rounds: it is first continued as handled, and the success that
        // follows leads to hop and a fresh go. Other exceptions are passed on to the program, and
        // a success after those ends the loop.
        breakpoint = d.Buffer == xcpt_breakpoint;
        value = breakpoint ? TDBG_XCPT_HANDLED : TDBG_XCPT_PASS_ON;
        break;
      case TDBG_N_SUCCESS:
        if (!breakpoint) return;
        hop(pid, d.Tid, d.Addr);
        breakpoint = false;
        cmd = TDBG_C_GO;
        value = 0;
        break;
      case TDBG_N_PROC_TERM: return;
      case TDBG_N_ERROR: p.set_queue_readable(0); return;
      default: cmd = TDBG_C_GO; value = 0; break;
    }
  }
}

void Tarn_Operating_System::hop(unsigned long pid, unsigned long tid, unsigned long address) {
  Tarn_Process* p = find_process(static_cast<long>(pid));
  if (!p) return;
  Tarn_Thread* t = p->create_thread(tid);
  if (!t) return;
  // A trap byte of the engine stands in for the first byte of an instruction:
  // the traps come out and the thread resumes at that instruction. Any other
  // breakpoint byte is the program's own one-byte instruction, stepped over.
  unsigned long resume = address + 1;
  if (p->trap_manager().trap_installed_at(static_cast<int>(address))) {
    p->trap_manager().uninstall_traps();
    resume = address;
  }
  // For a breakpoint at 0x1000 the thread goes on at 0x1000 if the byte was an engine trap, now
  // removed, and at 0x1001 if it was the program's own.
  t->set_location_internal(Absolute_Location(p->space(), static_cast<unsigned>(resume)));
}
