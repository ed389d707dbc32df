// Absolute_Location and Absolute_Range: a flat 32-bit address bound to one
// address space, and a begin location with a size. Every location and range
// the debug services hand out is one of these.
#pragma once

#include "dslbase.hpp"

class Address_Space;

class Absolute_Location : public DSL_Absolute_Location {
 public:
  Absolute_Location(Address_Space& space, unsigned address) : _space(space), _address(address) {}
  Absolute_Location(const Absolute_Location& other);

  const Unsigned_Bits& address() const override;
  DSL_Address_Space& address_space() const override;
  DSL_Absolute_Location* clone() const override;
  // "0x" and the address as eight upper-case hexadecimal digits.
  IString& format(IString& out) const override;
  DSL_Loaded_Section* loaded_section() const override;
  DSL_Absolute_Location* operator+(const Unsigned_Bits& n) const override;
  DSL_Absolute_Location& operator+=(const Unsigned_Bits& n) override;
  DSL_Absolute_Location* operator-(const Unsigned_Bits& n) const override;
  // The distance to other; status 8 for another address space.
  Unsigned_Bits operator-(const DSL_Absolute_Location& other) const override;
  DSL_Absolute_Location& operator-=(const Unsigned_Bits& n) override;
  DSL_Absolute_Location& operator=(const DSL_Absolute_Location& other) override;
  Absolute_Location& operator=(const Absolute_Location& other);
  // False, without an exception, for another address space.
  bool operator==(const DSL_Absolute_Location& other) const override;
  bool operator!=(const DSL_Absolute_Location& other) const override;
  // Status 8 for another address space.
  bool operator<(const DSL_Absolute_Location& other) const override;
  bool operator<=(const DSL_Absolute_Location& other) const override;
  bool operator>(const DSL_Absolute_Location& other) const override;
  bool operator>=(const DSL_Absolute_Location& other) const override;
  ~Absolute_Location() override {}

  // The address as a signed 32-bit integer.
  explicit operator int() const { return static_cast<int>(value()); }
  bool operator==(const Unsigned_Bits& address) const { return _address == address; }
  bool operator!=(const Unsigned_Bits& address) const { return !(_address == address); }

  unsigned value() const { return static_cast<unsigned>(_address); }
  Address_Space& space() const { return _space; }

 private:
  void check_same_space(const DSL_Absolute_Location& other) const;

  Address_Space& _space;
  Unsigned_Bits _address;
};

class Absolute_Range : public DSL_Absolute_Range {
 public:
  Absolute_Range(const DSL_Absolute_Location& begin, const Unsigned_Bits& size);
  Absolute_Range(const Absolute_Range& other);
  Absolute_Range& operator=(const Absolute_Range& other);
  ~Absolute_Range() override;

  const DSL_Absolute_Location& begin() const override { return *_begin; }
  DSL_Absolute_Range* clone() const override;
  bool contains(const Unsigned_Bits& address) const override;
  // By address only; the address spaces are not compared.
  bool contains(const DSL_Absolute_Location& location) const override;
  bool operator==(const DSL_Absolute_Range& other) const override;
  const Unsigned_Bits& size() const override { return _size; }

  // The last address: begin + size - 1, fixed at construction.
  const Unsigned_Bits& end() const { return _last; }

 private:
  DSL_Absolute_Location* _begin;
  Unsigned_Bits _size;
  Unsigned_Bits _last;
};
