// Shared pieces of the generic debug-service model: the exception helper and
// the observer list used by every object that notifies observers.
#pragma once

#include <atomic>
#include <mutex>

#include "culexcp.hpp"
#include "cullist.hpp"

// Throws CUL_Exception with the given source name, the current line and code.
#define DSL_THROW(source, code) throw CUL_Exception(IString(source), __LINE__, (code))

// A list of observers that may be changed while a notification walks it.
//
// Every notification loop keeps its own cursor and registers it while it
// runs; removing an observer at or before a cursor moves that cursor back, so
// an observer may remove itself (or an earlier one) while being notified
// without another being skipped or called twice. Loops and changes are
// serialised by a lock, so notifications from two threads do not interleave.
template <class H>
class Observer_List {
 public:
  enum Search { From_First, From_Last };

  explicit Observer_List(int capacity = 1, Search search = From_Last)
      : _handlers(capacity), _search(search) {}
  Observer_List(const Observer_List&) = delete;
  Observer_List& operator=(const Observer_List&) = delete;

  void add(H& handler) {
    std::lock_guard<std::recursive_mutex> hold(_lock);
    _handlers.append(&handler);
    _count.store(_handlers.num_items(), std::memory_order_relaxed);
  }

  // Removes one registration of handler; nothing when it is not registered.
  void remove(H& handler) {
    std::lock_guard<std::recursive_mutex> hold(_lock);
    int n = _handlers.num_items();
    int found = -1;
    if (_search == From_Last) {
      for (int i = n - 1; i >= 0 && found < 0; --i)
        if (_handlers[i] == &handler) found = i;
    } else {
      for (int i = 0; i < n && found < 0; ++i)
        if (_handlers[i] == &handler) found = i;
    }
    if (found < 0) return;
    for (int* cursor : _cursors)
      if (*cursor >= found) --*cursor;
    _handlers.remove(found);
    _count.store(_handlers.num_items(), std::memory_order_relaxed);
  }

  // Calls call(handler) for every observer in list order.
  // A list without observers is passed by without its lock: an observer
  // added meanwhile on another thread comes after this notification.
  template <class F>
  void notify(F call) {
    if (_count.load(std::memory_order_relaxed) == 0) return;
    std::lock_guard<std::recursive_mutex> hold(_lock);
    int cursor = 0;
    _cursors.append(&cursor);
    try {
      for (; cursor < _handlers.num_items(); ++cursor) call(*_handlers[cursor]);
    } catch (...) {
      forget(&cursor);
      throw;
    }
    forget(&cursor);
  }

  int num_items() const { return _handlers.num_items(); }
  H* operator[](int index) const { return _handlers[index]; }

 private:
  void forget(int* cursor) {
    for (int i = _cursors.num_items() - 1; i >= 0; --i)
      if (_cursors[i] == cursor) {
        _cursors.remove(i);
        return;
      }
  }

  List<H*> _handlers;
  List<int*> _cursors;
  Search _search;
  std::recursive_mutex _lock;
  std::atomic<int> _count{0};  // the observers, for notifications of an empty list
};

// Index of the first element equal to value, or -1.
template <class T>
int list_index_of(const List<T>& list, const T& value) {
  for (int i = 0; i < list.num_items(); ++i)
    if (list[i] == value) return i;
  return -1;
}

// Removes the first element equal to value; answers whether one was found.
template <class T>
bool list_remove_value(List<T>& list, const T& value) {
  int i = list_index_of(list, value);
  if (i < 0) return false;
  list.remove(i);
  return true;
}
