/*
 * Runs a heap checker inside the stopped debuggee, one module at a time. Thread::heap_check has
 * the info object overlay code in the debuggee, makes the command state current and resumes the
 * thread. The trap that ends the checker comes back to the state's trap reaction, which reads the
 * result, undoes the overlay and either starts the next module or sends the observers an outcome.
 * Both halves share the info's index, which cleanup alone advances, so anything about the current
 * module must be fetched before cleanup.
 */
#include "idheap.hpp"

#include "dslbase.hpp"
#include "idaspc.hpp"
#include "idcmd.hpp"
#include "idproc.hpp"
#include "idsig.hpp"
#include "idthrd.hpp"

static const char* const SOURCE = "SRC\\DSL\\IDSL\\IDCHEAP";

// ---- book-keeping -------------------------------------------------------------------

Heap_Check_Info::Heap_Check_Info(Process& process, Thread& thread, const List<DSL_Absolute_Location*>& functions,
                                 Command_Setter setter)
    : _index(0), _setter(setter), _process(process), _thread(thread) {
  _functions.reserve(static_cast<size_t>(functions.num_items()));
  for (DSL_Absolute_Location* l : functions) _functions.emplace_back(l);
}

Heap_Check_Info::~Heap_Check_Info() {}

// These defaults describe a check that cannot run: a null code makes setup fail, and a zero from
// read_ret_value makes the trap reaction report the result as unreadable.
void Heap_Check_Info::generate_message(const Byte_String&, IString&) const {}
int Heap_Check_Info::read_ret_value(Byte_String&) const { return 0; }
int Heap_Check_Info::status(const Byte_String&) const { return 0; }
Byte_String* Heap_Check_Info::code(DSL_Absolute_Location&, int) const { return nullptr; }

// The info object owns the copy; the returned pointer is valid until the next keep_code call or
// the info's destruction.
Byte_String* Heap_Check_Info::keep_code(const Byte_String& code) const {
  _code = std::make_unique<Byte_String>(code);
  return _code.get();
}

std::unique_ptr<DSL_Absolute_Location> Heap_Check_Info::code_location() const {
  if (!holds_module(_index)) return nullptr;
  return std::unique_ptr<DSL_Absolute_Location>(function(_index) - Unsigned_Bits(6u));
}

int Heap_Check_Info::setup() {
  std::unique_ptr<DSL_Absolute_Location> at = code_location();
  if (!at) return 0;
  _saved_location.reset(_thread.current_location().clone());
  Byte_String* bytes = code(*at, _index);
  if (!bytes) return 0;
  Byte_String saved(bytes->length(), 0);
  unsigned n = _process.space().read(saved, *at, bytes->length());
  // A short read gives up before anything is written, so the debuggee's memory is still unchanged
  // when setup returns 0.
  if (n < bytes->length()) return 0;
  saved.set_length(n);
  _saved_bytes = std::make_unique<Byte_String>(saved);
  _process.space().write(*bytes, *at, bytes->length(), 0);
  _thread.set_location_internal(*at);
  _thread.internally_freeze_threads();
  return 1;
}

void Heap_Check_Info::cleanup() {
  _thread.thaw_internally_frozen_threads();
  // Computed while _index still names the module just checked; after the increment below, the old
  // bytes would go to the next module's location.
  std::unique_ptr<DSL_Absolute_Location> at = code_location();
  if (at && _saved_bytes) _process.space().write(*_saved_bytes, *at, _saved_bytes->length(), 0);
  _saved_bytes.reset();
  if (_saved_location) _thread.set_location_internal(*_saved_location);
  _saved_location.reset();
  ++_index;
}

DSL_Loaded_Module* Heap_Check_Info::module() const {
  if (!holds_module(_index)) return nullptr;
  DSL_Loaded_Section* section = function(_index).loaded_section();
  return section ? section->loaded_module() : nullptr;
}

// True once cleanup has moved past the last module: with 3 functions, _index is 3 after the third
// cleanup.
bool Heap_Check_Info::eval() const { return static_cast<size_t>(_index) == _functions.size(); }

// ---- the thread's part --------------------------------------------------------------

void Thread::heap_check() {
  Heap_Check_Info* info = _process->heap_check_info();
  if (!info) DSL_THROW(SOURCE, CUL_Status::Invalid_Request);
  // The state is selected before the thread resumes, because the checker's trap goes to whichever
  // state is then current.
  if (info->setup()) {
    (_process->*(info->command_setter()))();
    system_go(_pending_signal);
  } else {
    IString text;
    _process->os().get_message(text, DM_HeapCheckNotSetUp);
    _process->notify_heap_check_not_run(text);
  }
}

// ---- the command state --------------------------------------------------------------

void CmdT_Heap_Check::module_loaded(Process& process, Thread* thread, int initial,
                                    List<Module_Load_Info*>* infos) const {
  // Without a thread there is nothing to resume, and the checker could not go on.
  if (!thread) DSL_THROW(SOURCE, CUL_Status::Invalid_Request);
  // The module stays loaded after the check: it is recorded before the
  // thread goes on.
  List<Loaded_Module*> modules(2);
  process.create_loaded_modules(modules, initial, infos);
  thread->system_go(nullptr);
}

void CmdT_Heap_Check::signal(Thread& thread, Signal_Reason& reason) const {
  DSL_Signal* signal = thread.signal_manager().id_to_signal(reason.signal_id(thread));
  thread.system_signal_hook(reason);
  thread.system_exception_go(signal);
}

void CmdT_Heap_Check::watchpoint(Thread& thread, Reason&) const { thread.system_watchpoint_continue(*this); }

void CmdT_Heap_Check::trap(Thread& thread) const {
  Process& process = thread.owner();
  Heap_Check_Info* info = process.heap_check_info();
  Byte_String result;
  if (!info || !info->read_ret_value(result)) {
    if (info) info->cleanup();
    IString text;
    process.os().get_message(text, DM_HeapCheckUnreadable);
    process.notify_heap_check_not_run(text);
    return;
  }
  DSL_Loaded_Module* module = info->module();
  // Cloned because cleanup discards the saved location, while the corruption notice still needs
  // it.
  std::unique_ptr<DSL_Absolute_Location> saved(info->saved_location() ? info->saved_location()->clone() : nullptr);
  info->cleanup();
  int status = info->status(result);
  if (status == 0 || status == 1) {
    // Results 0 and 1 let the check move on to the next module; any other value ends it at once,
    // leaving later modules unchecked.
    if (!info->eval()) {
      thread.heap_check();
      return;
    }
    if (status == 0) {
      process.notify_heap_ok();
    } else {
      IString text;
      process.os().get_message(text, DM_HeapCheckIncomplete);
      process.notify_heap_check_not_run(text);
    }
    return;
  }
  IString text;
  info->generate_message(result, text);
  // The corruption notice takes both a location and a module by reference; when either is null,
  // the message goes out through the not-run notice.
  if (saved && module)
    process.notify_heap_corrupted(*saved, *module, text);
  else
    process.notify_heap_check_not_run(text);
}
