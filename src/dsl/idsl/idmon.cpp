/*
 * A manager keeps a list of monitors and, for each, a snapshot of its memory as a run of valid and
 * invalid buffers. Adding a monitor takes the first snapshot; later updates take a fresh one,
 * compare it with the old and tell observers only when something differs. Writes reach the same
 * update path after a test of which monitors they touch. The manager owns the monitors and their
 * buffers and frees both by hand.
 */
#include "idmon.hpp"

#include "dslobs.hpp"
#include "idaspc.hpp"

Monitor::Monitor(const Absolute_Location& location, unsigned size, int id, int number)
    : _observers(1, Observer_List<DSL_Monitor_Event_Handler>::From_Last),
      _number(number),
      _location(location),
      _id(id),
      _buffers(1),
      _size(size) {}

// The number is unique only within one manager, so the manager's id is compared too. A monitor of
// another class gives a null cast and counts as unequal.
bool Monitor::operator==(const DSL_Monitor& other) const {
  const Monitor* m = dynamic_cast<const Monitor*>(&other);
  return m && m->_number == _number && m->_id == _id;
}

Monitor_Manager::Monitor_Manager(Address_Space& space, int id)
    : _space(&space), _id(id), _next_number(1), _monitors(0) {}

// Each monitor leaves the list before it is deleted, so the list does not hold a dead pointer.
// Observers get no monitor_removed call on this path.
Monitor_Manager::~Monitor_Manager() {
  while (_monitors.num_items() > 0) {
    DSL_Monitor* m = _monitors[_monitors.num_items() - 1];
    _monitors.remove(_monitors.num_items() - 1);
    delete_monitor(*m);
  }
}

Monitor* Monitor_Manager::add_monitor(const Absolute_Location& location, const Unsigned_Bits& size) {
  Monitor* monitor = new Monitor(location, static_cast<unsigned>(size), _id, _next_number);
  update_monitor_buffer_list(monitor->buffer_list(), location, size);
  _monitors.append(monitor);
  // Numbers are not handed back on removal, so a new monitor does not compare equal to one removed
  // earlier.
  ++_next_number;
  return monitor;
}

void Monitor_Manager::remove_monitor(DSL_Monitor& monitor) {
  for (int i = 0; i < _monitors.num_items(); ++i)
    if (*_monitors[i] == monitor) {
      // Observers are told while the monitor is still alive and listed; deletion has to come last
      // because the handlers receive a reference to it.
      notify_removed(monitor);
      _monitors.remove(i);
      delete_monitor(monitor);
      return;
    }
}

void Monitor_Manager::update_monitors() {
  for (int i = 0; i < _monitors.num_items(); ++i) update_monitor(*_monitors[i]);
}

static void delete_buffers(List<DSL_Monitor_Buffer*>& buffers) {
  for (DSL_Monitor_Buffer* b : buffers) delete b;
  buffers.clear();
}

void Monitor_Manager::update_monitor(DSL_Monitor& monitor) {
  Monitor& m = static_cast<Monitor&>(monitor);
  List<DSL_Monitor_Buffer*> fresh(1);
  update_monitor_buffer_list(fresh, static_cast<const Absolute_Location&>(m.location()), Unsigned_Bits(m.size()));
  List<DSL_Monitor_Buffer*>& old = m.buffer_list();
  bool same = fresh.num_items() == old.num_items();
  // Equal counts are established first, so indexing old with i stays in range. The loop ends at
  // the first pair that differs.
  for (int i = 0; same && i < fresh.num_items(); ++i) same = !(*fresh[i] != *old[i]);
  if (same) {
    delete_buffers(fresh);
    return;
  }
  delete_buffers(old);
  // Only the pointers are copied, so the buffers now belong to the monitor and fresh must not be
  // emptied with delete_buffers. Observers are called after this and therefore see the new
  // contents; pointers to the previous buffers are dead by then.
  old = fresh;
  notify_new_value(m);
}

void Monitor_Manager::mem_written_to(const Absolute_Location& location, const Unsigned_Bits& length) {
  // Unsigned comparisons: a monitor that straddles the middle of the address
  // space is compared like any other.
  unsigned a = location.value();
  unsigned w = a + static_cast<unsigned>(length);
  for (int i = 0; i < _monitors.num_items(); ++i) {
    Monitor& m = static_cast<Monitor&>(*_monitors[i]);
    unsigned s = static_cast<unsigned>(m.location().address());
    unsigned e = s + m.size();
    // The three tests catch a write that starts inside the monitor, covers it whole, or ends
    // inside it. For a monitor at 0x1000 of size 0x10, a write of 0x40 bytes at 0x0FF0 ends at
    // 0x1030 and is caught by the second. A write that merely adjoins the monitor also passes,
    // which costs a re-read.
    if ((s <= a && a <= e) || (a <= s && w >= e) || (s <= w && w <= e)) update_monitor(m);
  }
}

void Monitor_Manager::delete_monitor(DSL_Monitor& monitor) {
  Monitor& m = static_cast<Monitor&>(monitor);
  // Monitor's destructor does not free its buffers, so they must go first.
  delete_buffers(m.buffer_list());
  delete &m;
}

void Monitor_Manager::notify_new_value(DSL_Monitor& monitor) {
  static_cast<Monitor&>(monitor).observers().notify([&](DSL_Monitor_Event_Handler& h) { h.new_value(monitor); });
}

void Monitor_Manager::notify_removed(DSL_Monitor& monitor) {
  static_cast<Monitor&>(monitor).observers().notify(
      [&](DSL_Monitor_Event_Handler& h) { h.monitor_removed(monitor); });
}

// With pages of 0x1000, take 0x30 bytes from 0x1FF0 where the read stops at 0x2000. The first read
// yields 0x10 bytes, appended as valid, and an invalid stretch opens at 0x2000. The next read
// yields 0, the step is cut to the remaining 0x20, and the final close appends 0x20 zero bytes
// marked invalid.
void Monitor_Manager::update_monitor_buffer_list(List<DSL_Monitor_Buffer*>& out, const Absolute_Location& start,
                                                 const Unsigned_Bits& length) {
  unsigned cur = start.value();
  unsigned remaining = static_cast<unsigned>(length);
  const unsigned end = cur + remaining;
  unsigned page = _space->page_size();
  // The boundary calculation divides by the page size; with 1 in place of 0 the search goes on
  // byte by byte.
  if (page == 0) page = 1;
  bool open = false;
  unsigned opened_at = 0;
  auto append = [&](unsigned from, unsigned count, const Byte_String& bytes, int valid) {
    Absolute_Location at(*_space, from);
    Absolute_Range range(at, Unsigned_Bits(count));
    out.append(new DSL_Monitor_Buffer(range, bytes, valid));
  };
  auto close = [&](unsigned at) {
    if (!open) return;
    append(opened_at, at - opened_at, Byte_String(at - opened_at, 0), 0);
    open = false;
  };
  while (remaining > 0) {
    Byte_String buffer(remaining, 0);
    Absolute_Location at(*_space, cur);
    unsigned n = _space->read(buffer, at, remaining);
    if (n >= remaining) {
      close(cur);
      buffer.set_length(remaining);
      append(cur, remaining, buffer, 1);
      return;
    }
    if (n == 0) {
      // A stretch already open keeps its start, so several unreadable pages in a row become one
      // invalid buffer.
      if (!open) {
        open = true;
        opened_at = cur;
      }
      // Move to the next page boundary, but never past the end of the range.
      unsigned boundary = (cur / page) * page + page;
      unsigned step = boundary - cur;
      if (step == 0 || step > remaining) step = remaining;
      cur += step;
      remaining -= step;
    } else {
      close(cur);
      buffer.set_length(n);
      append(cur, n, buffer, 1);
      open = true;
      opened_at = cur + n;
      cur += n;
      remaining -= n;
    }
  }
  close(end);
}
