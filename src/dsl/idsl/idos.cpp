/*
 * This is the system-independent layer between the debugger's requests and the system_ functions
 * that carry them out. Loading, attaching and detaching are passed down with process ids turned
 * into plain integers, and the notify_ functions spread the resulting events to the registered
 * handlers. The object owns its processes, signals and signal manager, while the dispatcher,
 * processor and reader are only referred to. Process ids are built at the end from signed values
 * that the base class stores as unsigned.
 */
#include "idos.hpp"

#include "culfsys.hpp"
#include "dslproc.hpp"
#include "hslproc.hpp"
#include "idsig.hpp"
#include "rdrmod.hpp"

static const char* const SOURCE = "SRC\\DSL\\IDSL\\IDCOS";

// The dispatcher, processor and reader are not deleted here and must outlive this object. The
// disassembler is taken from the parameter, not from the _processor member, so the order of member
// initialisation does not matter.
Operating_System::Operating_System(const IString& name, CUL_Dispatcher& dispatcher,
                                   HSL_Processor& processor, RDR_Module_Reader& reader)
    : _disassembler(&processor.disassembler()),
      _dispatcher(dispatcher),
      _handlers(1, Observer_List<DSL_Operating_System_Event_Handler>::From_Last),
      _reader(reader),
      _name(name),
      _processes(1),
      _processor(processor),
      _signals(40),
      _signal_manager(nullptr) {}

// Processes go before the signals and the signal manager. The derived part of the object is
// already gone at this point, so a virtual call made on it while these deletes run no longer
// reaches a derived class.
Operating_System::~Operating_System() {
  for (DSL_Process* p : _processes) delete p;
  for (DSL_Signal* s : _signals) delete s;
  delete _signal_manager;
}

const List<DSL_PID*>& Operating_System::active_pids(List<DSL_PID*>& pids) const {
  return system_pids(pids);
}

void Operating_System::add_event_handler(DSL_Operating_System_Event_Handler& handler) {
  _handlers.add(handler);
}

void Operating_System::remove_event_handler(DSL_Operating_System_Event_Handler& handler) {
  _handlers.remove(handler);
}

int Operating_System::attach(const DSL_PID& pid) {
  // Any nonzero answer becomes 1, so callers can test the result but not read a code from it.
  return system_attach(static_cast<int>(pid.first_number().asUnsigned())) != 0;
}

void Operating_System::detach(DSL_Process& process) {
  int id = static_cast<int>(process.id().first_number().asUnsigned());
  // Here a nonzero answer means failure and is reported by an exception, since detach returns
  // nothing.
  if (system_detach(id) != 0) DSL_THROW(SOURCE, CUL_Status::Invalid_Request);
}

// The load_id is handed down unchanged; load_completed and load_failed carry an id as well, by
// which a handler can tell one load from another.
int Operating_System::load(int load_id, const IString& program, const IString& parameters,
                           const void* window_data, Child_Processing_Status child_processing) {
  return system_load(load_id, program, parameters, window_data, child_processing);
}

IString& Operating_System::name(IString& out) const {
  out = _name;
  return out;
}

// Without an override there is no signal to give, so callers must be ready for null.
DSL_Signal* Operating_System::create_new_signal(int) { return nullptr; }

IString& Operating_System::get_message(IString& text, unsigned number) const {
  return file_system().get_message(text, number);
}

void Operating_System::system_stopped_exit_hook(DSL_Process&) {}

void Operating_System::notify_process_added(DSL_Process& process,
                                            DSL_Operating_System_Event_Handler::Process_Add_Reason reason) {
  _handlers.notify([&](DSL_Operating_System_Event_Handler& h) { h.process_added(process, reason); });
}

void Operating_System::notify_process_removed(
    const DSL_Process& process, DSL_Operating_System_Event_Handler::Process_Remove_Reason reason) {
  _handlers.notify([&](DSL_Operating_System_Event_Handler& h) { h.process_removed(process, reason); });
}

void Operating_System::notify_load_completed(int load_id) {
  _handlers.notify([&](DSL_Operating_System_Event_Handler& h) { h.load_completed(load_id); });
}

void Operating_System::notify_load_failed(int load_id, CUL_Status::Code status, const IString& text) {
  _handlers.notify([&](DSL_Operating_System_Event_Handler& h) { h.load_failed(load_id, status, text); });
}

const CUL_File_System& Operating_System::file_system() const { return _reader.file_system(); }

// The manager is null until set_signal_manager supplies one, and a null cannot be returned as a
// reference, hence the exception.
Signal_Manager& Operating_System::signal_manager() const {
  if (!_signal_manager) DSL_THROW(SOURCE, CUL_Status::Invalid_Request);
  return *_signal_manager;
}

// Once off the list, the process is no longer deleted by the destructor, and nothing here deletes
// it either, so its disposal falls to the caller.
bool Operating_System::remove_process(DSL_Process* process) {
  return list_remove_value(_processes, process);
}

void Operating_System::set_signal_manager(Signal_Manager* manager) {
  // Setting the manager already held must do nothing, as the delete below would otherwise leave a
  // dangling pointer in place. Passing null drops the current manager, and signal_manager throws
  // from then on. References obtained earlier from signal_manager die with the old one.
  if (manager == _signal_manager) return;
  delete _signal_manager;
  _signal_manager = manager;
}

// The conversion keeps the bit pattern, so -1 is stored as 0xFFFFFFFF and the cast back to int in
// attach or detach gives -1 again.
static unsigned as_number(int value) { return static_cast<unsigned>(value); }

PID::PID(int a, int b, DSL_Operating_System& os) : DSL_PID(os, as_number(a), as_number(b)) {}

PID::PID(int a, int b, DSL_Operating_System& os, const IString& s)
    : DSL_PID(os, as_number(a), as_number(b), s) {}

PID::PID(int a, int b, DSL_Operating_System& os, const IString& s, int c, const IString& t)
    : DSL_PID(os, as_number(a), as_number(b), s, as_number(c), t) {}

DSL_PID* PID::parent() const {
  return new PID(static_cast<int>(first_number().asUnsigned()), static_cast<int>(second_number().asUnsigned()),
                 operating_system(), first_text(), static_cast<int>(third_number().asUnsigned()),
                 second_text());
}
