// Operating_System: the generic root of the debug services. It keeps the
// host's dispatcher, processor and module reader, the processes, the signals
// and the observers; the operating-system layer supplies loading, process
// listing, attaching, detaching, termination and file search.
#pragma once

#include "culdspch.hpp"
#include "dslbase.hpp"
#include "dslos.hpp"
#include "idbase.hpp"
#include "idmsgno.hpp"

class CUL_File_System;
class HSL_Disassembler;
class HSL_Processor;
class RDR_Module_Reader;
class Signal_Manager;

class Operating_System : public DSL_Operating_System {
 public:
  Operating_System(const IString& name, CUL_Dispatcher& dispatcher, HSL_Processor& processor,
                   RDR_Module_Reader& reader);
  ~Operating_System() override;

  const List<DSL_PID*>& active_pids(List<DSL_PID*>& pids) const override;
  void add_event_handler(DSL_Operating_System_Event_Handler& handler) override;
  int attach(const DSL_PID& pid) override;
  // Status 999 when the operating-system layer refuses.
  void detach(DSL_Process& process) override;
  const unsigned char* get_DBCS_table() const override { return nullptr; }
  int is_DBCS_active() const override { return 0; }
  int load(int load_id, const IString& program, const IString& parameters, const void* window_data,
           Child_Processing_Status child_processing) override;
  IString& name(IString& out) const override;
  int operating_system_command(const IString&, int) override { return 0; }
  bool operator==(const DSL_Operating_System& other) const override { return this == &other; }
  bool operator!=(const DSL_Operating_System& other) const override { return !(*this == other); }
  int read_DBCS_table(int) const override { return 0; }
  void remove_event_handler(DSL_Operating_System_Event_Handler& handler) override;
  const List<DSL_Signal*>& signals() const override { return _signals; }

  // Hooks and notifications of the generic object, in slot order.
  virtual DSL_Signal* create_new_signal(int id);                                          // 17
  virtual IString& get_message(IString& text, unsigned number) const;                     // 18
  virtual void system_stopped_exit_hook(DSL_Process& process);                            // 19
  virtual void notify_process_added(DSL_Process& process,
                                    DSL_Operating_System_Event_Handler::Process_Add_Reason reason);  // 20
  virtual void notify_process_removed(const DSL_Process& process,
                                      DSL_Operating_System_Event_Handler::Process_Remove_Reason reason);  // 21
  virtual int system_load(int load_id, const IString& program, const IString& parameters,
                          const void* window_data, Child_Processing_Status child_processing) = 0;  // 22
  virtual const List<DSL_PID*>& system_pids(List<DSL_PID*>& pids) const = 0;             // 23
  virtual int system_attach(int pid) = 0;                                                 // 24
  virtual int system_detach(int pid) = 0;                                                 // 25

  void notify_load_completed(int load_id);
  void notify_load_failed(int load_id, CUL_Status::Code status, const IString& text);

  CUL_Dispatcher& dispatcher() const { return _dispatcher; }
  HSL_Disassembler& disassembler() const { return *_disassembler; }
  HSL_Processor& processor() const { return _processor; }
  RDR_Module_Reader& static_reader() const { return _reader; }
  // The file-system object of the module reader.
  const CUL_File_System& file_system() const;
  // Status 999 until the operating-system layer has created it.
  Signal_Manager& signal_manager() const;
  List<DSL_Process*>& processes() { return _processes; }
  const List<DSL_Process*>& processes() const { return _processes; }
  List<DSL_Signal*>& signal_list() { return _signals; }

  // The operating-system layer adds and removes its processes; the object
  // owns them from add_process on.
  void add_process(DSL_Process* process) { _processes.append(process); }
  // Takes the process out of the list (not deleted); false when not there.
  bool remove_process(DSL_Process* process);
  // Takes ownership of the manager.
  void set_signal_manager(Signal_Manager* manager);

 private:
  HSL_Disassembler* _disassembler;
  CUL_Dispatcher& _dispatcher;
  Observer_List<DSL_Operating_System_Event_Handler> _handlers;
  RDR_Module_Reader& _reader;
  IString _name;
  List<DSL_Process*> _processes;
  HSL_Processor& _processor;
  List<DSL_Signal*> _signals;
  Signal_Manager* _signal_manager;
};

// The debug services' process identification.
class PID : public DSL_PID {
 public:
  PID(int a, int b, DSL_Operating_System& os);
  PID(int a, int b, DSL_Operating_System& os, const IString& s);
  PID(int a, int b, DSL_Operating_System& os, const IString& s, int c, const IString& t);
  // A new PID of the same five values; the caller owns it.
  DSL_PID* parent() const override;
};
