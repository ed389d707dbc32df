// Watchpoints and the watchpoint manager. The operating-system layer derives
// the manager: it creates and arms watchpoints and says which ones a stop
// concerns.
#pragma once

#include "culexcp.hpp"
#include "dsltrap.hpp"
#include "idbase.hpp"
#include "idcmd.hpp"
#include "idloc.hpp"
#include "idtrap.hpp"

class Address_Space;
class DSL_Thread;
class Thread;

class Watchpoint : public DSL_Watchpoint {
 public:
  // With access type 0 the watched bytes are read into the buffer.
  Watchpoint(const Absolute_Location& location, unsigned size, Access_Type type,
             unsigned max_triggers, unsigned from, unsigned max, unsigned every, DSL_Thread* thread,
             Address_Space& space);
  ~Watchpoint() override {}

  Access_Type access_type() const override { return _type; }
  void add_event_handler(DSL_Watchpoint_Event_Handler& handler) override { _observers.add(handler); }
  unsigned every_pass() const override { return _pass.every_pass(); }
  unsigned from_pass() const override { return _pass.from_pass(); }
  const DSL_Absolute_Location& location() const override { return _location; }
  unsigned max_pass() const override { return _pass.max_pass(); }
  unsigned max_triggers() const override { return _pass.max_triggers(); }
  bool operator==(const DSL_Watchpoint& other) const override { return this == &other; }
  bool operator!=(const DSL_Watchpoint& other) const override { return this != &other; }
  void remove_event_handler(DSL_Watchpoint_Event_Handler& handler) override { _observers.remove(handler); }
  unsigned size() const override { return _size; }
  unsigned trigger_count() const override { return _pass.trigger_count(); }

  const Byte_String& buffer() const { return _buffer; }
  void set_buffer(const Byte_String& buffer) { _buffer = buffer; }
  DSL_Thread* thread() const { return _thread; }
  // Counts a pass by thread; whether it is reported.
  bool eval(Address_Space& space, Thread& thread);
  void notify_accessed(Thread& thread);
  void notify_removed();

 private:
  Byte_String _buffer;
  Observer_List<DSL_Watchpoint_Event_Handler> _observers;
  Absolute_Location _location;
  Pass_Info _pass;
  unsigned _size;
  DSL_Thread* _thread;
  Access_Type _type;
  Address_Space& _space;
};

class Watchpoint_Manager {
 public:
  explicit Watchpoint_Manager(Address_Space& space);
  virtual ~Watchpoint_Manager();                                                             // 0
  // Makes and arms a watchpoint; status 0 when it was created.
  virtual Watchpoint* system_create_watchpoint(CUL_Status::Code& status, const Absolute_Location& location,
                                               unsigned size, DSL_Watchpoint::Access_Type type,
                                               unsigned max_triggers, unsigned from, unsigned max,
                                               unsigned every, DSL_Thread* thread,
                                               Address_Space& space) = 0;                   // 1
  // Sets the triggered list to the watchpoints the stop reason concerns.
  virtual List<Watchpoint*>& system_find_watchpoints_hit(Thread& thread, Reason& reason) = 0;  // 2
  virtual int system_valid_watchpoint_type(DSL_Watchpoint::Access_Type type) = 0;             // 3
  virtual int valid_byte_boundary(const DSL_Absolute_Location& location, unsigned size);     // 4
  virtual void system_watchpoint_removed_hook(Watchpoint& watchpoint);                       // 5

  const List<DSL_Watchpoint*>& watchpoints() const { return _watchpoints; }
  int query_watchpoints_exist() const { return _objects.num_items() > 0; }
  // Status 4 for a type the system cannot watch, 13 for a misaligned address,
  // 999 for a pass value every of 0, else the system's status.
  DSL_Watchpoint* add_watchpoint(CUL_Status::Code& status, const DSL_Absolute_Location& location,
                                 unsigned size, DSL_Watchpoint::Access_Type type, unsigned max_triggers,
                                 unsigned from, unsigned max, unsigned every, DSL_Thread* thread);
  void remove_watchpoint(DSL_Watchpoint& watchpoint);
  // Whether a watchpoint the stop concerns passed its evaluation.
  int triggered_watchpoints(Thread& thread, Reason& reason);

 protected:
  Address_Space* _space;
  List<DSL_Watchpoint*> _watchpoints;
  List<Watchpoint*> _objects;
  List<Watchpoint*> _triggered;
};

class Watchpoint_Reason : public Reason {
 public:
  explicit Watchpoint_Reason(int id) : _id(id) {}
  void do_it(const Command& command, Thread& thread) override;
  Watchpoint_Reason* as_watchpoint_reason() override { return this; }
  int id() const { return _id; }

 private:
  int _id;
};
