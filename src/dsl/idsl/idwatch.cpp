/*
 * Keeps the watchpoints of one address space from creation through hits to removal. Adding one
 * checks the request, lets the derived manager arm it and records the object in two parallel
 * lists. At a stop the derived manager names the watchpoints concerned, and the thread filter and
 * pass counter of each decide whether its observers hear of it. The manager owns the objects, so a
 * pointer from add_watchpoint ends with remove_watchpoint or with the manager.
 */
#include "idwatch.hpp"

#include "idaspc.hpp"
#include "idthrd.hpp"
#include "idtrace.hpp"

Watchpoint::Watchpoint(const Absolute_Location& location, unsigned size, Access_Type type,
                       unsigned max_triggers, unsigned from, unsigned max, unsigned every,
                       DSL_Thread* thread, Address_Space& space)
    : _observers(0, Observer_List<DSL_Watchpoint_Event_Handler>::From_First),
      _location(location),
      _pass(max_triggers, from, max, every),
      _size(size),
      _thread(thread),
      _type(type),
      _space(space) {
  if (type == 0) {
    Byte_String bytes(size, 0);
    unsigned n = space.read(bytes, location, size);
    // The read may come up short: with size 8 and 5 bytes read, the buffer keeps 5 bytes, so its
    // length can be below size().
    bytes.set_length(n);
    _buffer = bytes;
  }
}

bool Watchpoint::eval(Address_Space&, Thread& thread) {
  // Must come before the pass count, so that a hit by another thread uses up no pass. A null
  // _thread accepts a hit by any thread.
  if (_thread && *_thread != thread) return false;
  return _pass.eval();
}

void Watchpoint::notify_accessed(Thread& thread) {
  _observers.notify([&](DSL_Watchpoint_Event_Handler& h) {
    switch (_type) {
      case 0: h.accessed_type_0(*this, thread); break;
      case 1: h.accessed_type_1(*this, thread); break;
      case 2: h.accessed_type_2(*this, thread); break;
      case 3: h.accessed_type_3(*this, thread); break;
      default: break;
    }
  });
}

void Watchpoint::notify_removed() {
  _observers.notify([&](DSL_Watchpoint_Event_Handler& h) { h.watchpoint_removed(*this); });
}

Watchpoint_Manager::Watchpoint_Manager(Address_Space& space)
    : _space(&space), _watchpoints(0), _objects(0), _triggered(0) {}

Watchpoint_Manager::~Watchpoint_Manager() {
  // _watchpoints points to the same objects, so they are freed through _objects alone.
  for (Watchpoint* w : _objects) delete w;
}

int Watchpoint_Manager::valid_byte_boundary(const DSL_Absolute_Location&, unsigned) { return 1; }

void Watchpoint_Manager::system_watchpoint_removed_hook(Watchpoint&) {}

DSL_Watchpoint* Watchpoint_Manager::add_watchpoint(CUL_Status::Code& status, const DSL_Absolute_Location& location,
                                                   unsigned size, DSL_Watchpoint::Access_Type type,
                                                   unsigned max_triggers, unsigned from, unsigned max,
                                                   unsigned every, DSL_Thread* thread) {
  if (!system_valid_watchpoint_type(type)) {
    status = CUL_Status::Invalid_Access_Type;
    return nullptr;
  }
  if (!valid_byte_boundary(location, size)) {
    status = CUL_Status::Watchpoint_Not_Aligned;
    return nullptr;
  }
  // The pass counter divides by every.
  if (every == 0) {
    status = CUL_Status::Invalid_Request;
    return nullptr;
  }
  Absolute_Location at(*_space, static_cast<unsigned>(location.address()));
  status = CUL_Status::OK;
  Watchpoint* w = system_create_watchpoint(status, at, size, type, max_triggers, from, max, every, thread, *_space);
  if (status != CUL_Status::OK || !w) {
    // Callers may rely on a null result coming with a status other than OK.
    if (status == CUL_Status::OK) status = CUL_Status::Failed;
    return nullptr;
  }
  // Both lists grow together, so one index names the same watchpoint in each; remove_watchpoint
  // relies on that.
  _watchpoints.append(w);
  _objects.append(w);
  return w;
}

void Watchpoint_Manager::remove_watchpoint(DSL_Watchpoint& watchpoint) {
  for (int i = 0; i < _objects.num_items(); ++i) {
    Watchpoint* w = _objects[i];
    if (w != &watchpoint) continue;
    // Handlers and the hook need the live object, and _triggered must lose the pointer before the
    // delete.
    w->notify_removed();
    system_watchpoint_removed_hook(*w);
    list_remove_value(_triggered, w);
    delete w;
    _watchpoints.remove(i);
    _objects.remove(i);
    return;
  }
}

int Watchpoint_Manager::triggered_watchpoints(Thread& thread, Reason& reason) {
  system_find_watchpoints_hit(thread, reason);
  int result = 0;
  List<Watchpoint*> hit = _triggered;
  // The loop goes on after a watchpoint has reported, since eval also advances the pass count of
  // each one hit.
  for (Watchpoint* w : hit)
    if (w->eval(*_space, thread)) {
      result = 1;
      w->notify_accessed(thread);
    }
  return result;
}

void Watchpoint_Reason::do_it(const Command& command, Thread& thread) {
  init(thread);
  Reaction_Trace trace(thread, command, "watchpoint");
  command.watchpoint(thread, *this);
}
