/*
 * Locations and ranges are implemented here on plain 32-bit unsigned arithmetic, with each
 * location tied by reference to one address space. Ordering, distance and assignment first go
 * through check_same_space, which throws, while equality answers false for a foreign space. Ranges
 * own a cloned begin location and keep their last address ready for the containment test.
 * Functions that return a pointer to a location or range hand over a new object, except
 * loaded_section, which passes on what the space finds.
 */
#include "idloc.hpp"

#include <cstdio>

#include "idaspc.hpp"
#include "idbase.hpp"

static const char* const SOURCE = "SRC\\DSL\\IDSL\\IDCABLOC";

static unsigned addr_of(const DSL_Absolute_Location& l) { return static_cast<unsigned>(l.address()); }

Absolute_Location::Absolute_Location(const Absolute_Location& other)
    : DSL_Absolute_Location(other), _space(other._space), _address(other._address) {}

// _space is a reference and cannot be pointed elsewhere after construction, so assigning from
// another space would keep the old space with a foreign address. Throwing before any change leaves
// this location as it was.
void Absolute_Location::check_same_space(const DSL_Absolute_Location& other) const {
  if (other.address_space() != _space) DSL_THROW(SOURCE, CUL_Status::Other_Address_Space);
}

const Unsigned_Bits& Absolute_Location::address() const { return _address; }

DSL_Address_Space& Absolute_Location::address_space() const { return _space; }

DSL_Absolute_Location* Absolute_Location::clone() const { return new Absolute_Location(*this); }

IString& Absolute_Location::format(IString& out) const {
  // Ten characters and the terminating null need 11 bytes, so the text fits: address 0x1A2B gives
  // 0x00001A2B.
  char text[16];
  std::snprintf(text, sizeof text, "0x%08X", value());
  out = text;
  return out;
}

DSL_Loaded_Section* Absolute_Location::loaded_section() const {
  return _space.section_containing(*this);
}

DSL_Absolute_Location* Absolute_Location::operator+(const Unsigned_Bits& n) const {
  return new Absolute_Location(_space, value() + static_cast<unsigned>(n));
}

DSL_Absolute_Location& Absolute_Location::operator+=(const Unsigned_Bits& n) {
  _address = Unsigned_Bits(value() + static_cast<unsigned>(n));
  return *this;
}

DSL_Absolute_Location* Absolute_Location::operator-(const Unsigned_Bits& n) const {
  return new Absolute_Location(_space, value() - static_cast<unsigned>(n));
}

// The distance is unsigned and wraps when other lies higher: 0x1000 minus 0x1010 gives 0xFFFFFFF0,
// so callers should order the two locations first.
Unsigned_Bits Absolute_Location::operator-(const DSL_Absolute_Location& other) const {
  check_same_space(other);
  return Unsigned_Bits(value() - addr_of(other));
}

DSL_Absolute_Location& Absolute_Location::operator-=(const Unsigned_Bits& n) {
  _address = Unsigned_Bits(value() - static_cast<unsigned>(n));
  return *this;
}

DSL_Absolute_Location& Absolute_Location::operator=(const DSL_Absolute_Location& other) {
  if (&other == this) return *this;
  check_same_space(other);
  _address = Unsigned_Bits(addr_of(other));
  return *this;
}

// The reference member makes the implicit copy assignment deleted, so assignment between two
// objects of this class needs this overload.
Absolute_Location& Absolute_Location::operator=(const Absolute_Location& other) {
  if (&other._space == &_space) {
    _address = Unsigned_Bits(other.value());  // the same space: nothing to check
    return *this;
  }
  // The cast selects the overload that checks the space; without it this function would call
  // itself without end.
  operator=(static_cast<const DSL_Absolute_Location&>(other));
  return *this;
}

bool Absolute_Location::operator==(const DSL_Absolute_Location& other) const {
  return other.address_space() == _space && addr_of(other) == value();
}

bool Absolute_Location::operator!=(const DSL_Absolute_Location& other) const {
  return !(*this == other);
}

bool Absolute_Location::operator<(const DSL_Absolute_Location& other) const {
  check_same_space(other);
  return value() < addr_of(other);
}

bool Absolute_Location::operator<=(const DSL_Absolute_Location& other) const {
  check_same_space(other);
  return value() <= addr_of(other);
}

bool Absolute_Location::operator>(const DSL_Absolute_Location& other) const {
  check_same_space(other);
  return value() > addr_of(other);
}

bool Absolute_Location::operator>=(const DSL_Absolute_Location& other) const {
  check_same_space(other);
  return value() >= addr_of(other);
}

// The range keeps its own clone of begin, so the caller's location may change or go away. Begin
// 0x1000 with size 0x10 gives the last address 0x100F; with size 0 it gives 0x0FFF, and contains
// then answers false for every address.
Absolute_Range::Absolute_Range(const DSL_Absolute_Location& begin, const Unsigned_Bits& size)
    : _begin(begin.clone()),
      _size(size),
      _last(addr_of(begin) + static_cast<unsigned>(size) - 1u) {}

Absolute_Range::Absolute_Range(const Absolute_Range& other)
    : DSL_Absolute_Range(other), _begin(other._begin->clone()), _size(other._size), _last(other._last) {}

Absolute_Range& Absolute_Range::operator=(const Absolute_Range& other) {
  if (&other == this) return *this;
  // Cloning comes before the delete, so an exception from clone leaves this range intact.
  // Replacing the pointer also lets a range take a begin from another space, which assigning the
  // location itself would refuse.
  DSL_Absolute_Location* begin = other._begin->clone();
  delete _begin;
  _begin = begin;
  _size = other._size;
  _last = other._last;
  return *this;
}

Absolute_Range::~Absolute_Range() { delete _begin; }

DSL_Absolute_Range* Absolute_Range::clone() const { return new Absolute_Range(*this); }

bool Absolute_Range::contains(const Unsigned_Bits& address) const {
  unsigned a = static_cast<unsigned>(address);
  return addr_of(*_begin) <= a && a <= static_cast<unsigned>(_last);
}

bool Absolute_Range::contains(const DSL_Absolute_Location& location) const {
  return contains(location.address());
}

// Comparing begin also compares the address spaces, unlike contains. The last address follows from
// begin and size and needs no test of its own.
bool Absolute_Range::operator==(const DSL_Absolute_Range& other) const {
  return *_begin == other.begin() && _size == other.size();
}
