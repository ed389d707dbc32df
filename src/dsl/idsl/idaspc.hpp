// Address_Space: the generic memory of one debuggee process, with its loaded
// modules and sections, trap manager and monitor manager. The operating-system
// layer supplies the page size, raw reads and writes, the watchpoint manager
// and the segmented conversions.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "dslaspc.hpp"
#include "hslproc.hpp"
#include "idloc.hpp"
#include "idmon.hpp"
#include "idtrap.hpp"
#include "idwatch.hpp"

class Loaded_Module;
class Process;

class Loaded_Section : public DSL_Loaded_Section {
 public:
  Loaded_Section(const IString& name, unsigned begin, unsigned size, unsigned kind,
                 Address_Space& space, HSL_Disassembler::Mode mode);
  ~Loaded_Section() override;

  DSL_Address_Space& address_space() const override;
  const DSL_Absolute_Location& begin() const override { return _range.begin(); }
  DSL_Loaded_Module* loaded_module() const override;
  const IString& name() const override { return _name; }
  int is_code() const override { return _kind == 1; }
  bool operator==(const DSL_Loaded_Section& other) const override { return this == &other; }
  bool operator!=(const DSL_Loaded_Section& other) const override { return this != &other; }
  const DSL_Absolute_Range& range() const override { return _range; }
  const Unsigned_Bits& size() const override { return _range.size(); }

  bool contains(const Unsigned_Bits& address) const { return _range.contains(address); }
  HSL_Disassembler::Mode mode() const { return _mode; }
  void set_module(Loaded_Module* module) { _module = module; }

 private:
  IString _name;
  unsigned _kind;
  Address_Space* _space;
  Loaded_Module* _module;
  Absolute_Range _range;
  HSL_Disassembler::Mode _mode;
};

class Loaded_Module : public DSL_Loaded_Module {
 public:
  Loaded_Module(Loaded_Section* first, Address_Space* space, RDR_Module* module, long id);
  ~Loaded_Module() override;

  DSL_Address_Space& address_space() const override;
  const List<DSL_Loaded_Section*>& loaded_sections() const override { return _sections; }
  // The reader module's full name (its given name when the file was not found).
  IString name() const override;
  bool operator==(const DSL_Loaded_Module& other) const override { return this == &other; }
  bool operator!=(const DSL_Loaded_Module& other) const override { return this != &other; }
  RDR_Module* rdr_module() const override { return _module; }

  long id() const { return _id; }
  // The digest of the module's file (Module_Identity::digest_of), read once
  // for this load.
  std::uint64_t file_digest() const;
  void add_loaded_section(Loaded_Section* section) { _sections.append(section); }
  // Where the function holding address begins, as the module's debug
  // information (else its symbols of code) places its functions; 0 when it
  // names none there. The table of functions is built on first use.
  unsigned long function_start(unsigned long address);

  // A function's code, end 0 for a symbol that gives no length.
  struct Function_Code {
    unsigned long start, end;
  };

 private:
  // The table of a module of the same identity when one was built lately
  // (in this process or an earlier one), else built from the readers.
  void build_functions();

  Address_Space* _space;
  RDR_Module* _module;
  List<DSL_Loaded_Section*> _sections;
  long _id;
  mutable std::atomic<std::uint64_t> _digest{0};  // 0 until read
  std::shared_ptr<const std::vector<Function_Code>> _functions;  // by start, the longest first
};

class Address_Space : public DSL_Address_Space {
 public:
  Address_Space(Process& process, int id, const Byte_String& trap_instruction);
  // Removes every loaded module, last first, telling the process of each.
  ~Address_Space() override;

  CUL_Segmented_Location* absolute_to_segmented(const DSL_Absolute_Location&) override { return nullptr; }
  DSL_Monitor* add_monitor(const DSL_Absolute_Location& location, unsigned size) override;
  DSL_Trap* add_trap(const DSL_Absolute_Location& location, unsigned max_triggers, unsigned from,
                     unsigned max, unsigned every, CUL_Condition* condition, DSL_Thread* thread) override;
  DSL_Watchpoint* add_watchpoint(CUL_Status::Code& status, const DSL_Absolute_Location& location,
                                 unsigned size, DSL_Watchpoint::Access_Type type, unsigned max_triggers,
                                 unsigned from, unsigned max, unsigned every, DSL_Thread* thread) override;
  const List<DSL_Loaded_Module*>& loaded_modules() const override { return _modules; }
  const List<DSL_Loaded_Section*>& loaded_sections() const override { return _sections; }
  DSL_Absolute_Location* make_location(const IString& text, unsigned radix) override;
  DSL_Absolute_Location* make_location(const Unsigned_Bits& address) override;
  DSL_Absolute_Range* make_range(const DSL_Absolute_Location& begin, unsigned size) override;
  DSL_Absolute_Range* memory_block(const DSL_Absolute_Location&) override { return nullptr; }
  const List<DSL_Monitor*>& monitors() const override { return _monitor_manager.monitors(); }
  bool operator==(const DSL_Address_Space& other) const override;
  bool operator!=(const DSL_Address_Space& other) const override { return !(*this == other); }
  unsigned page_size() override { return system_page_size(); }
  DSL_Process& process() const override;
  // Status 8 for a location of another address space.
  unsigned read(Byte_String& out, const DSL_Absolute_Location& location, unsigned size) override;
  void remove_monitor(DSL_Monitor& monitor) override { _monitor_manager.remove_monitor(monitor); }
  void remove_trap(DSL_Trap& trap) override { _trap_manager.remove_trap(trap); }
  void remove_watchpoint(DSL_Watchpoint& watchpoint) override;
  DSL_Loaded_Section* section_containing(const DSL_Absolute_Location& location) override;
  DSL_Absolute_Location* segmented_to_absolute(const CUL_Segmented_Location&) override { return nullptr; }
  const List<DSL_Trap*>& traps() const override { return _trap_manager.traps(); }
  const List<DSL_Watchpoint::Access_Type>& valid_watchpoint_types() const override { return _valid_types; }
  const List<DSL_Watchpoint*>& watchpoints() const override;
  // Status 8 for another address space; tells the monitors the write touches.
  unsigned write(const Byte_String& data, const DSL_Absolute_Location& location, unsigned size,
                 unsigned char fill) override;

  // Hooks of the operating-system layer, in slot order.
  virtual Watchpoint_Manager& watchpoint_manager() = 0;                                    // 26
  virtual unsigned system_page_size() = 0;                                                 // 27
  virtual unsigned system_read(Byte_String& out, const Absolute_Location& location, unsigned size) = 0;  // 28
  virtual unsigned system_write(const Byte_String& data, const Absolute_Location& location, unsigned size,
                                unsigned char fill) = 0;                                   // 29

  // Appends the module and its sections; the address space owns the module.
  void add_loaded_module(DSL_Loaded_Module& module);
  // Status 10 when the module is not here; tells the process, then deletes it.
  void remove_loaded_module(DSL_Loaded_Module& module);
  void reset_last_section(const DSL_Loaded_Section* section);
  Trap_Manager& trap_manager() { return _trap_manager; }
  const Trap_Manager& trap_manager() const { return _trap_manager; }
  Monitor_Manager& monitor_manager() { return _monitor_manager; }
  int trap_at(const DSL_Absolute_Location& location) const { return _trap_manager.trap_at(location); }
  int watchpoints_exist() const {
    return const_cast<Address_Space*>(this)->watchpoint_manager().query_watchpoints_exist();
  }
  void update_monitors() { _monitor_manager.update_monitors(); }
  int id() const { return _id; }
  Process& owner() const { return _process; }
  void add_valid_watchpoint_type(DSL_Watchpoint::Access_Type type) { _valid_types.append(type); }

 private:
  DSL_Loaded_Section* _last_section;
  List<DSL_Loaded_Module*> _modules;
  List<DSL_Loaded_Section*> _sections;
  Monitor_Manager _monitor_manager;
  int _id;
  Process& _process;
  Trap_Manager _trap_manager;
  List<DSL_Watchpoint::Access_Type> _valid_types;
};
