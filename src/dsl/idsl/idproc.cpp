/*
 * Keeps the run state of a debuggee process: its threads from add_thread until their removal, its
 * signal masks, and one current command that decides how the next event is treated. A stop passes
 * through prepare_for_stop, which takes the traps out and makes the process waiting, and then
 * through notify_other_threads_stopped to notify_stopped. That order matters, because observers
 * may start the next request from their callback and the stepping requests of Thread are refused
 * unless waiting is current. Traps and monitors are reached through managers borrowed from the
 * address space.
 */
#include "idproc.hpp"

#include "idaspc.hpp"
#include "idsig.hpp"
#include "idthrd.hpp"
#include "idzub.hpp"
#include "rdrexe.hpp"
#include "rdrmod.hpp"

// The space must not be null, as two initialisers dereference it. The os has to be an
// Operating_System, since os() casts it down without a check, and its signal manager must already
// be set.
Process::Process(DSL_Operating_System& os, HSL_Processor& processor, int id, int second, Address_Space* space)
    : _trace(0),
      _heap_observers(0, Observer_List<DSL_Heap_Check_Event_Handler>::From_First),
      _observers(1, Observer_List<DSL_Process_Event_Handler>::From_First),
      _heap_error(0),
      _masks(0),
      _monitor_manager(&space->monitor_manager()),
      _os(os),
      _id(id),
      _parent(nullptr),
      _pid(new PID(id, second, os)),
      _processor(processor),
      _signal_manager(nullptr),
      _storage_observers(1, Observer_List<DSL_Storage_Event_Handler>::From_First),
      _threads(1),
      _space(space),
      _trap_manager(&space->trap_manager()),
      _controlling_thread(nullptr),
      _current(nullptr) {
  ZUB_Load_Interface loader;
  const RDR_Module_Reader& reader = this->os().static_reader();
  loader.is_ZUB_Interface_availible(reader.file_system(), reader.search_path());
  _signal_manager = &this->os().signal_manager();
  // Each process gets its own copy of the default masks, in the manager's index order, so
  // set_signal_mask changes this process alone.
  for (DSL_Signal::Mask m : _signal_manager->all_signal_masks()) _masks.append(m);
  set_cmd_waiting();
}

// Threads still listed are deleted without prepare_for_death and without a word to the observers.
// The address space is not deleted here.
Process::~Process() {
  heap_check_flush();
  delete _pid;
  delete _parent;
  for (int i = _threads.num_items() - 1; i >= 0; --i) delete _threads[i];
  _threads.clear();
  ZUB_Load_Interface loader;
  loader.Free_pZUB_Interface();
}

DSL_Address_Space& Process::address_space() const { return *_space; }

DSL_Trap* Process::add_load_trap(const IString& module_name, unsigned max_triggers, unsigned from, unsigned max,
                                 unsigned every, CUL_Condition* condition, DSL_Thread* thread) {
  return _trap_manager->add_load_trap(module_name, max_triggers, from, max, every, condition, thread);
}

void Process::remove_load_trap(DSL_Trap& trap) { _trap_manager->remove_load_trap(trap); }

const List<DSL_Signal::Mask>& Process::all_signal_masks() const { return _signal_manager->all_signal_masks(); }

void Process::heap_check() {
  IString text;
  os().get_message(text, DM_NoHeapChecker);
  notify_heap_check_not_run(text);
}

void Process::heap_check_internal(Thread&, const IString&, void (Process::*)()) { heap_check(); }

// Answers 1 exactly while CmdT_Waiting is current (the process is stopped and
// accepts requests), 0 while a request is in progress.
int Process::is_busy() const { return get_cmd()->type() == _waiting.type(); }

int Process::is_on_stack(const DSL_Absolute_Location& location) {
  for (DSL_Thread* t : _threads)
    if (t->is_on_stack(location)) return 1;
  return 0;
}

const DSL_PID& Process::id() const { return *_pid; }

const DSL_PID& Process::parent_id() {
  if (!_parent) _parent = _pid->parent();
  return *_parent;
}

// Answers 0 and changes nothing if the signal does not accept the mask; an unlisted signal makes
// signal_index throw.
int Process::set_signal_mask(DSL_Signal& signal, DSL_Signal::Mask mask) {
  int index = _signal_manager->signal_index(signal);
  if (!_signal_manager->valid_mask(signal, mask)) return 0;
  signal_mask(signal);  // fills the table up to the index
  _masks[index] = mask;
  return 1;
}

// The manager can gain signals after this process copied the defaults, so the table may be too
// short for the index. With 10 masks held and index 12, the loop appends the defaults of signals
// 10, 11 and 12 and stops at 13 entries.
DSL_Signal::Mask Process::signal_mask(const DSL_Signal& signal) {
  int index = _signal_manager->signal_index(signal);
  while (_masks.num_items() <= index)
    _masks.append(_signal_manager->index_to_signal(_masks.num_items())->default_mask());
  return _masks[index];
}

int Process::stop() {
  if (!is_cmd_heap_check()) system_stop();
  return 0;
}

// A thread that is not listed is ignored. The observers are told while the object still exists and
// is still in the list; it is deleted only afterwards, once _controlling_thread no longer points
// to it.
void Process::terminate_thread(DSL_Thread& thread) {
  DSL_Process_Event_Handler::Thread_Remove_Reason reason =
      system_locked() ? DSL_Process_Event_Handler::Thread_Ended_Locked : DSL_Process_Event_Handler::Thread_Ended;
  for (int i = _threads.num_items() - 1; i >= 0; --i) {
    if (_threads[i] != &thread) continue;
    Thread* t = static_cast<Thread*>(_threads[i]);
    t->prepare_for_death();
    notify_thread_removed(*t, reason);
    if (_controlling_thread == t) _controlling_thread = nullptr;
    delete t;
    _threads.remove(i);
    return;
  }
}

Trap_Manager& Process::trap_manager() const { return _space->trap_manager(); }

ZUB_Interface* Process::get_pZUB_Interface() const {
  ZUB_Load_Interface loader;
  return loader.Get_pZUB_Interface();
}

void Process::add_thread(Thread* thread) { _threads.append(thread); }

Thread* Process::thread_at(int index) const { return static_cast<Thread*>(_threads[index]); }

int Process::is_cmd_a_hop_cmd() const {
  return _current == &_hop || _current == &_stepthru_hop || _current == &_machine_step_over_hop ||
         _current == &_step_return_hop || _current == &_fallthru_hop;
}

int Process::is_cmd_a_step_hop() const {
  return _current == &_stepthru_hop || _current == &_machine_step_over_hop || _current == &_step_return_hop ||
         _current == &_fallthru_hop || _current == &_stepthru_machstep_hop || _current == &_stepthru_resume_hop;
}

// A machine step counts for whichever thread is asked about, so it is tested before the
// controlling thread. The rest works by exclusion: for the controlling thread a command not named
// here, _zub included, counts as stepping, and so will a new command state unless it is added.
int Process::is_stepping(const Thread& thread) const {
  if (_current == &_machine_step) return 1;
  if (&thread != _controlling_thread) return 0;
  return _current != &_waiting && _current != &_go && _current != &_hop && _current != &_step_signal &&
         _current != &_heap_check;
}

void Process::end_hop() {
  if (!is_cmd_hop() && !is_cmd_a_step_hop()) return;
  set_cmd_go();
  trap_manager().install_user_traps();
}

void Process::notify_module_added(DSL_Loaded_Module& module) {
  _observers.notify([&](DSL_Process_Event_Handler& h) { h.module_added(module); });
}

void Process::notify_module_removed(DSL_Loaded_Module& module) {
  _observers.notify([&](DSL_Process_Event_Handler& h) { h.module_removed(module); });
}

void Process::notify_thread_added(DSL_Thread& thread, DSL_Process_Event_Handler::Thread_Add_Reason reason) {
  _observers.notify([&](DSL_Process_Event_Handler& h) { h.thread_added(thread, reason); });
}

void Process::notify_thread_removed(DSL_Thread& thread, DSL_Process_Event_Handler::Thread_Remove_Reason reason) {
  _observers.notify([&](DSL_Process_Event_Handler& h) { h.thread_removed(thread, reason); });
}

void Process::notify_stopped(const IString& text) {
  unsigned char reason = DSL_Process_Event_Handler::Stop_Ordinary;
  // The heap error marks a single stop: it is cleared as it is read, so the following stop is
  // ordinary again.
  if (_heap_error) {
    _heap_error = 0;
    reason = DSL_Process_Event_Handler::Stop_Heap_Error;
  }
  if (system_locked()) {
    terminate_application();
    return;
  }
  _observers.notify([&](DSL_Process_Event_Handler& h) { h.stopped(text, reason); });
  // An observer may have started the next request from its callback; the command is then no longer
  // waiting and this step must be left out.
  if (is_cmd_waiting()) winlockinput();
}

void Process::notify_other_threads_stopped(DSL_Thread& stopped, const IString& text) {
  List_Snapshot<DSL_Thread*> threads(_threads);
  for (DSL_Thread* t : threads)
    if (*t != stopped) static_cast<Thread*>(t)->notify_stopped_myself_only();
  notify_stopped(text);
}

void Process::notify_memory_written(DSL_Absolute_Location& location, unsigned length) {
  _storage_observers.notify([&](DSL_Storage_Event_Handler& h) { h.memory_written(*this, location, length); });
}

void Process::heap_check_flush() { _heap_check_info.reset(); }

// Waiting is selected and the finished check dropped before the observers run, so one that issues
// a new request does not meet the old state. The other two heap results keep this order.
void Process::notify_heap_ok() {
  set_cmd_waiting();
  heap_check_flush();
  _heap_observers.notify([&](DSL_Heap_Check_Event_Handler& h) { h.heap_ok(*this); });
}

void Process::notify_heap_corrupted(DSL_Absolute_Location& location, DSL_Loaded_Module& module,
                                    const IString& text) {
  set_cmd_waiting();
  heap_check_flush();
  _heap_observers.notify(
      [&](DSL_Heap_Check_Event_Handler& h) { h.heap_corrupted(*this, location, module, text); });
}

void Process::notify_heap_check_not_run(const IString& text) {
  set_cmd_waiting();
  heap_check_flush();
  _heap_observers.notify([&](DSL_Heap_Check_Event_Handler& h) { h.heap_check_not_run(*this, text); });
}

// Answers 0 when no signal was found or when it was reported through the first thread, else the
// signal's mask. A mask with Report is also handed back when the process has no threads.
int Process::notify_thread_signaled(int status) {
  DSL_Signal* signal = _signal_manager->id_to_signal(status);
  if (!signal) return 0;
  DSL_Signal::Mask mask = signal_mask(*signal);
  if ((mask & DSL_Signal::Report) && _threads.num_items() > 0) {
    thread_at(0)->notify_signaled(*signal, 0, 1);
    return 0;
  }
  return mask;
}

// Modules are announced before threads. The thread list is copied because observers run inside the
// loop and could change it.
void Process::notify_of_creation() {
  for (DSL_Loaded_Module* m : _space->loaded_modules()) notify_module_added(*m);
  List<DSL_Thread*> threads = _threads;
  for (DSL_Thread* t : threads) {
    notify_thread_added(*t, DSL_Process_Event_Handler::Thread_Created);
    static_cast<Thread*>(t)->notify_of_creation();
  }
}

void Process::prepare_for_death() {
  // Every thread is removed and reported; the modules are announced removed
  // once, after the last thread.
  bool had_threads = _threads.num_items() > 0;
  while (_threads.num_items() > 0) {
    Thread* t = thread_at(0);
    t->prepare_for_death();
    notify_thread_removed(*t, DSL_Process_Event_Handler::Thread_Ended);
    if (_controlling_thread == t) _controlling_thread = nullptr;
    delete t;
    _threads.remove(0);
  }
  // Without this test a second call would announce the modules removed again.
  if (had_threads)
    for (DSL_Loaded_Module* m : _space->loaded_modules()) notify_module_removed(*m);
}

void Process::find_function_addresses(const IString& name, List<DSL_Absolute_Location*>& out) {
  for (DSL_Loaded_Module* module : _space->loaded_modules()) {
    RDR_Module* rdr = module->rdr_module();
    RDR_Executable_Module_Reader* reader = rdr ? rdr->executable_module_reader() : nullptr;
    if (!reader) continue;
    List<const _RDR_Link_Symbol*> symbols(0);
    reader->find_link_symbols(symbols, name, 1, 1);
    map_link_symbols(*module, symbols, out);
    if (out.num_items() == 0) {
      reader->find_export_symbols(symbols, name, 1, 1);
      map_link_symbols(*module, symbols, out);
    }
  }
}

// Sections are matched by name and the symbol's offset is added to where the section is loaded:
// offset 0x20 in a section beginning at 0x401000 gives 0x401020. Null symbols and symbols without
// a section are passed over.
void Process::map_link_symbols(DSL_Loaded_Module& module, const List<const _RDR_Link_Symbol*>& symbols,
                               List<DSL_Absolute_Location*>& out) {
  for (DSL_Loaded_Section* section : module.loaded_sections())
    for (const _RDR_Link_Symbol* symbol : symbols) {
      if (!symbol || !symbol->section) continue;
      if (section->name() == symbol->section->name) {
        unsigned begin = static_cast<unsigned>(section->begin().address());
        out.append(new Absolute_Location(*_space, begin + static_cast<unsigned>(symbol->offset)));
      }
    }
}

// A null stopped makes each thread update its address; otherwise the stopped thread keeps the one
// it has. Each thread thaws the threads it froze for a step, so that freezing ends with the stop.
void Process::prepare_for_stop(Thread* stopped) {
  _trap_manager->uninstall_traps();
  _space->update_monitors();
  set_cmd_waiting();
  List_Snapshot<DSL_Thread*> threads(_threads);
  for (DSL_Thread* d : threads) {
    Thread* t = static_cast<Thread*>(d);
    if (t != stopped) t->update_current_address();
    t->thaw_internally_frozen_threads();
  }
  system_stopped_exit_hook();
}
