// List: the growable array of elements used by every owner of a collection.
// Stack: the same array used as a stack (the top is the last element).
//
// A list of pointers owns its array, never the pointed-to objects: the
// list's owner deletes the elements before the list goes.
#pragma once

#include <rt/assert.hpp>

template <class T>
class List {
 public:
  // First capacity n: an array of n elements when n > 0, else none.
  explicit List(int n = 0) : items(nullptr), _num_items(0), capacity(0) {
    if (n > 0) {
      items = new T[n];
      capacity = n;
    }
  }
  List(const List& other) : items(nullptr), _num_items(0), capacity(0) { copy_from(other); }
  List& operator=(const List& other) {
    if (this != &other) {
      delete[] items;
      items = nullptr;
      _num_items = 0;
      capacity = 0;
      copy_from(other);
    }
    return *this;
  }
  ~List() { delete[] items; }

  // Stores value at the end; a full array grows by 16 elements.
  void append(const T& value) {
    if (_num_items >= capacity) grow(capacity + 16);
    items[_num_items++] = value;
  }

  T& operator[](int index) {
    check_index(index);
    return items[index];
  }
  const T& operator[](int index) const {
    check_index(index);
    return items[index];
  }

  // Makes room for n elements in all, so that a batch of appends whose size
  // is known moves the array once; a list never shrinks here.
  void reserve(int n) {
    if (n > capacity) grow(n);
  }

  // Removes element index; the later elements move down, the capacity stays.
  void remove(int index) {
    TARN_ASSERT(index < _num_items, "CULLIST");
    TARN_ASSERT(index >= 0, "CULLIST");
    for (int i = index; i + 1 < _num_items; ++i) items[i] = items[i + 1];
    --_num_items;
  }

  // Forgets every element (the capacity stays).
  void clear() { _num_items = 0; }

  int num_items() const { return _num_items; }
  int number_of_items() const { return _num_items; }
  int list_capacity() const { return capacity; }
  bool is_empty() const { return _num_items == 0; }

  // Range-for support over the elements in use.
  T* begin() { return items; }
  T* end() { return items + _num_items; }
  const T* begin() const { return items; }
  const T* end() const { return items + _num_items; }

 protected:
  T* items;
  int _num_items;
  int capacity;

 private:
  void check_index(int index) const {
    TARN_ASSERT(index >= 0, "CULLIST");
    TARN_ASSERT(index < _num_items, "CULLIST");
  }
  void grow(int new_capacity) {
    T* bigger = new T[new_capacity];
    for (int i = 0; i < _num_items; ++i) bigger[i] = items[i];
    delete[] items;
    items = bigger;
    capacity = new_capacity;
  }
  void copy_from(const List& other) {
    if (other.capacity > 0) {
      items = new T[other.capacity];
      capacity = other.capacity;
    }
    for (int i = 0; i < other._num_items; ++i) items[i] = other.items[i];
    _num_items = other._num_items;
  }
};

// The elements of a list as they are now, for walking it while the walk may
// change the list itself; up to N elements are held without allocating.
template <class T, int N = 8>
class List_Snapshot {
 public:
  explicit List_Snapshot(const List<T>& list)
      : _n(list.num_items()), _items(_n <= N ? _local : new T[_n]) {
    int i = 0;
    for (const T& value : list) _items[i++] = value;
  }
  List_Snapshot(const List_Snapshot&) = delete;
  List_Snapshot& operator=(const List_Snapshot&) = delete;
  ~List_Snapshot() {
    if (_items != _local) delete[] _items;
  }

  int num_items() const { return _n; }
  const T* begin() const { return _items; }
  const T* end() const { return _items + _n; }

 private:
  int _n;
  T _local[N];
  T* _items;
};

template <class T>
class Stack : public List<T> {
 public:
  explicit Stack(int n = 0) : List<T>(n) {}
  void push(const T& value) { this->append(value); }
  // The top element (the stack must not be empty).
  T& top() { return (*this)[this->_num_items - 1]; }
  const T& top() const { return (*this)[this->_num_items - 1]; }
  // Removes and answers the top element (the stack must not be empty).
  T pop() {
    T value = top();
    this->remove(this->_num_items - 1);
    return value;
  }
  int num_entries() const { return this->_num_items; }
};
