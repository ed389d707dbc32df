// Memory monitors: snapshots of debuggee ranges, refreshed at every stop and
// after every write that touches them; observers hear of changes.
#pragma once

#include "dslbase.hpp"
#include "dsltrap.hpp"
#include "idbase.hpp"
#include "idloc.hpp"

class Address_Space;

class Monitor : public DSL_Monitor {
 public:
  Monitor(const Absolute_Location& location, unsigned size, int id, int number);
  ~Monitor() override {}

  void add_event_handler(DSL_Monitor_Event_Handler& handler) override { _observers.add(handler); }
  const List<DSL_Monitor_Buffer*>& buffers() const override { return _buffers; }
  const DSL_Absolute_Location& location() const override { return _location; }
  bool operator==(const DSL_Monitor& other) const override;
  bool operator!=(const DSL_Monitor& other) const override { return !(*this == other); }
  void remove_event_handler(DSL_Monitor_Event_Handler& handler) override { _observers.remove(handler); }
  unsigned size() const override { return _size; }

  int number() const { return _number; }
  int id() const { return _id; }
  List<DSL_Monitor_Buffer*>& buffer_list() { return _buffers; }
  Observer_List<DSL_Monitor_Event_Handler>& observers() { return _observers; }

 private:
  Observer_List<DSL_Monitor_Event_Handler> _observers;
  int _number;
  Absolute_Location _location;
  int _id;
  List<DSL_Monitor_Buffer*> _buffers;
  unsigned _size;
};

class Monitor_Manager {
 public:
  Monitor_Manager(Address_Space& space, int id);
  ~Monitor_Manager();
  Monitor_Manager(const Monitor_Manager&) = delete;
  Monitor_Manager& operator=(const Monitor_Manager&) = delete;

  Monitor* add_monitor(const Absolute_Location& location, const Unsigned_Bits& size);
  void remove_monitor(DSL_Monitor& monitor);
  void update_monitors();
  void update_monitor(DSL_Monitor& monitor);
  // Refreshes every monitor the write of length bytes at location touches.
  void mem_written_to(const Absolute_Location& location, const Unsigned_Bits& length);
  const List<DSL_Monitor*>& monitors() const { return _monitors; }
  void delete_monitor(DSL_Monitor& monitor);
  void notify_new_value(DSL_Monitor& monitor);
  void notify_removed(DSL_Monitor& monitor);
  // Appends the snapshot of the range: readable stretches as valid buffers,
  // unreadable ones as zero bytes marked invalid, in address order.
  void update_monitor_buffer_list(List<DSL_Monitor_Buffer*>& out, const Absolute_Location& start,
                                  const Unsigned_Bits& length);

 private:
  Address_Space* _space;
  int _id;
  int _next_number;
  List<DSL_Monitor*> _monitors;
};
