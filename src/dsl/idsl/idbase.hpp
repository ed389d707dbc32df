// Shared pieces of the generic debug-service model: the exception helper and
// the observer list used by every object that notifies observers.
#pragma once

#include <atomic>
#include <mutex>

#include "culexcp.hpp"
#include "cullist.hpp"
#include "reentrant.hpp"

// Throws CUL_Exception with the given source name, the current line and code.
#define DSL_THROW(source, code) throw CUL_Exception(IString(source), __LINE__, (code))

// A list of observers that may be changed while a notification walks it.
//
// Every notification loop keeps its own cursor and registers it while it
// runs; removing an observer at or before a cursor moves that cursor back, so
// an observer may remove itself (or an earlier one) while being notified
// without another being skipped or called twice. Loops and changes are
// serialised by a lock, so notifications from two threads do not interleave;
// the loops of the thread holding it nest, so the cursors form a stack, each
// on the stack of its loop.
template <class H>
class Observer_List {
 public:
  enum Search { From_First, From_Last };

  explicit Observer_List(int capacity = 1, Search search = From_Last)
      : _handlers(capacity), _search(search) {}
  Observer_List(const Observer_List&) = delete;
  Observer_List& operator=(const Observer_List&) = delete;

  void add(H& handler) {
    std::lock_guard<Reentrant_Mutex> hold(_lock);
    _handlers.append(&handler);
    _count.store(_handlers.num_items(), std::memory_order_relaxed);
  }

  // Removes one registration of handler; nothing when it is not registered.
  void remove(H& handler) {
    std::lock_guard<Reentrant_Mutex> hold(_lock);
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
    for (Cursor* c = _cursors; c; c = c->below)
      if (c->at >= found) --c->at;
    _handlers.remove(found);
    _count.store(_handlers.num_items(), std::memory_order_relaxed);
  }

  // Calls call(handler) for every observer in list order.
  // A list without observers is passed by without its lock: an observer
  // added meanwhile on another thread comes after this notification.
  template <class F>
  void notify(F call) {
    if (_count.load(std::memory_order_relaxed) == 0) return;
    std::lock_guard<Reentrant_Mutex> hold(_lock);
    Cursor cursor{0, _cursors};
    _cursors = &cursor;
    try {
      for (; cursor.at < _handlers.num_items(); ++cursor.at) call(*_handlers[cursor.at]);
    } catch (...) {
      _cursors = cursor.below;
      throw;
    }
    _cursors = cursor.below;
  }

  int num_items() const { return _handlers.num_items(); }
  H* operator[](int index) const { return _handlers[index]; }

 private:
  // A notification loop's place in the list, above those of the loops it
  // runs within.
  struct Cursor {
    int at;
    Cursor* below;
  };

  List<H*> _handlers;
  Cursor* _cursors = nullptr;  // the innermost loop's
  Search _search;
  Reentrant_Mutex _lock;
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
