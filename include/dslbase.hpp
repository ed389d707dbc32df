// Debug-service base types: the abstract debuggee location and range, and
// the value types built on them (process identification, memory-monitor
// snapshot, stack frame).
#pragma once

#include <iosfwd>
#include <culbits.hpp>
#include <rt/istring.hpp>

class DSL_Address_Space;
class DSL_Loaded_Section;
class DSL_Operating_System;

// A debuggee address in an address space (the debug-service model implements it).
class DSL_Absolute_Location {
 public:
  virtual const Unsigned_Bits& address() const = 0;                              // slot 0
  virtual DSL_Address_Space& address_space() const = 0;                          // slot 1
  virtual DSL_Absolute_Location* clone() const = 0;                              // slot 2
  virtual IString& format(IString& out) const = 0;                               // slot 3
  virtual DSL_Loaded_Section* loaded_section() const = 0;                        // slot 4
  virtual DSL_Absolute_Location* operator+(const Unsigned_Bits& n) const = 0;    // slot 5
  virtual DSL_Absolute_Location& operator+=(const Unsigned_Bits& n) = 0;         // slot 6
  virtual DSL_Absolute_Location* operator-(const Unsigned_Bits& n) const = 0;    // slot 7
  virtual Unsigned_Bits operator-(const DSL_Absolute_Location& other) const = 0; // slot 8
  virtual DSL_Absolute_Location& operator-=(const Unsigned_Bits& n) = 0;         // slot 9
  virtual DSL_Absolute_Location& operator=(const DSL_Absolute_Location& other) = 0;  // slot 10
  virtual bool operator==(const DSL_Absolute_Location& other) const = 0;        // slot 11
  virtual bool operator!=(const DSL_Absolute_Location& other) const = 0;        // slot 12
  virtual bool operator<(const DSL_Absolute_Location& other) const = 0;         // slot 13
  virtual bool operator<=(const DSL_Absolute_Location& other) const = 0;        // slot 14
  virtual bool operator>(const DSL_Absolute_Location& other) const = 0;         // slot 15
  virtual bool operator>=(const DSL_Absolute_Location& other) const = 0;        // slot 16
  virtual ~DSL_Absolute_Location() {}                                           // slot 17

 protected:
  DSL_Absolute_Location() = default;
  DSL_Absolute_Location(const DSL_Absolute_Location&) = default;
};

// n + l: a new location (l's slot 5 with n); the caller owns it.
DSL_Absolute_Location* operator+(const Unsigned_Bits& n, const DSL_Absolute_Location& location);
// Writes the location's format text.
std::ostream& operator<<(std::ostream& os, const DSL_Absolute_Location& location);

// A range of debuggee addresses (the debug-service model implements it).
class DSL_Absolute_Range {
 public:
  virtual const DSL_Absolute_Location& begin() const = 0;               // slot 0
  virtual DSL_Absolute_Range* clone() const = 0;                        // slot 1
  virtual bool contains(const Unsigned_Bits& address) const = 0;        // slot 2
  virtual bool contains(const DSL_Absolute_Location& location) const = 0;  // slot 3
  virtual bool operator==(const DSL_Absolute_Range& other) const = 0;  // slot 4
  virtual bool operator!=(const DSL_Absolute_Range& other) const;      // slot 5
  virtual const Unsigned_Bits& size() const = 0;                        // slot 6
  virtual ~DSL_Absolute_Range() {}                                      // slot 7

 protected:
  DSL_Absolute_Range() = default;
  DSL_Absolute_Range(const DSL_Absolute_Range&) = default;
  DSL_Absolute_Range& operator=(const DSL_Absolute_Range&) = default;
};

// A process identification: five texts (number, number, text, number,
// text; the numbers as unsigned decimal) and the operating system.
class DSL_PID {
 public:
  DSL_PID(DSL_Operating_System& os, unsigned a, unsigned b);
  DSL_PID(DSL_Operating_System& os, unsigned a, unsigned b, const IString& s);
  DSL_PID(DSL_Operating_System& os, unsigned a, unsigned b, const IString& s, unsigned c,
          const IString& t);
  DSL_PID(const DSL_PID&) = default;

  // slot 0: a new identification of the parent; the caller owns it.
  virtual DSL_PID* parent() const = 0;
  virtual ~DSL_PID() {}

  const IString& first_number() const { return _first; }
  const IString& second_number() const { return _second; }
  const IString& first_text() const { return _text; }
  const IString& third_number() const { return _third; }
  const IString& second_text() const { return _text2; }
  DSL_Operating_System& operating_system() const { return _os; }

 private:
  IString _first;
  IString _second;
  IString _text;
  IString _third;
  IString _text2;
  DSL_Operating_System& _os;
};

// A snapshot of monitored memory: a range, its bytes and whether they could be read.
class DSL_Monitor_Buffer {
 public:
  DSL_Monitor_Buffer(const DSL_Absolute_Range& range, const Byte_String& data, int valid);
  // Copies the range, the bytes and the validity.
  DSL_Monitor_Buffer(const DSL_Monitor_Buffer& other);
  // Takes the range and the bytes; the validity stays this buffer's own.
  DSL_Monitor_Buffer& operator=(const DSL_Monitor_Buffer& other);
  ~DSL_Monitor_Buffer();

  const DSL_Absolute_Range& range() const { return *_range; }
  const Byte_String& data() const { return _data; }
  Byte_String& data() { return _data; }
  unsigned size() const { return _data.length(); }
  int is_valid() const { return _valid; }
  void set_validity(int valid) { _valid = valid; }
  // Same object, or equal ranges and equal bytes (the validity takes no part).
  bool operator==(const DSL_Monitor_Buffer& other) const;
  bool operator!=(const DSL_Monitor_Buffer& other) const;

 private:
  DSL_Absolute_Range* _range;
  Byte_String _data;
  int _valid;
};

// One frame of a thread's stack. A default frame has no locations; every
// other frame has all four.
class DSL_Stack_Frame {
 public:
  DSL_Stack_Frame();
  // Each location made by the address space's make_location, in the order
  // base, current, frame, return.
  DSL_Stack_Frame(DSL_Address_Space& space, const Unsigned_Bits& base,
                  const Unsigned_Bits& current, const Unsigned_Bits& return_address,
                  const Unsigned_Bits& frame, unsigned size, int complete);
  // Each location a clone of the given one.
  DSL_Stack_Frame(const DSL_Absolute_Location& base, const DSL_Absolute_Location& current,
                  const DSL_Absolute_Location& return_address,
                  const DSL_Absolute_Location& frame, unsigned size, int complete);
  DSL_Stack_Frame(const DSL_Stack_Frame& other);
  DSL_Stack_Frame& operator=(const DSL_Stack_Frame& other);
  // Take the other frame's locations over, leaving it a default frame.
  DSL_Stack_Frame(DSL_Stack_Frame&& other) noexcept;
  DSL_Stack_Frame& operator=(DSL_Stack_Frame&& other) noexcept;
  ~DSL_Stack_Frame();

  // Null for a default frame; the frame keeps ownership.
  const DSL_Absolute_Location* base_location() const { return _base; }
  const DSL_Absolute_Location* current_location() const { return _current; }
  const DSL_Absolute_Location* frame_location() const { return _frame; }
  const DSL_Absolute_Location* return_location() const { return _return; }
  unsigned size() const { return _size; }
  int is_complete() const { return _complete; }

  // Locations equal pairwise (two absent ones are equal), then size and flag.
  bool operator==(const DSL_Stack_Frame& other) const;
  bool operator!=(const DSL_Stack_Frame& other) const { return !(*this == other); }
  // As operator== without the current locations.
  bool equivalent(const DSL_Stack_Frame& other) const;

 private:
  bool compare(const DSL_Stack_Frame& other, bool with_current) const;

  DSL_Absolute_Location* _base;
  DSL_Absolute_Location* _current;
  DSL_Absolute_Location* _frame;
  int _complete;
  DSL_Absolute_Location* _return;
  unsigned _size;
};
