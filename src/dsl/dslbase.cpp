// Debug-service base types: process identification, monitor buffer, stack frame.
#include <dslbase.hpp>

#include <dslaspc.hpp>
#include <ostream>
#include <utility>

// Implements value types of the debug service that own the locations and ranges they hold. Monitor
// buffers and stack frames keep clones of what they are given, or locations made by an address
// space, and delete them when destroyed, so copies never share a pointer and comparisons go by
// value. A stack frame may also be empty, with null locations; copying, moving and comparing all
// allow for that. The free operators forward to the location's own addition and formatting.
DSL_Absolute_Location* operator+(const Unsigned_Bits& n, const DSL_Absolute_Location& location) {
  return location + n;
}

std::ostream& operator<<(std::ostream& os, const DSL_Absolute_Location& location) {
  IString text;
  location.format(text);
  return os << text;
}

// Defined through == so that the two cannot disagree; DSL_Monitor_Buffer's != depends on this.
bool DSL_Absolute_Range::operator!=(const DSL_Absolute_Range& other) const {
  return !(*this == other);
}

DSL_PID::DSL_PID(DSL_Operating_System& os, unsigned a, unsigned b)
    : _first(a), _second(b), _os(os) {}

DSL_PID::DSL_PID(DSL_Operating_System& os, unsigned a, unsigned b, const IString& s)
    : _first(a), _second(b), _text(s), _os(os) {}

DSL_PID::DSL_PID(DSL_Operating_System& os, unsigned a, unsigned b, const IString& s, unsigned c,
                 const IString& t)
    : _first(a), _second(b), _text(s), _third(c), _text2(t), _os(os) {}

// Clones the range, so the caller keeps its own and may destroy it afterwards.
DSL_Monitor_Buffer::DSL_Monitor_Buffer(const DSL_Absolute_Range& range, const Byte_String& data,
                                       int valid)
    : _range(range.clone()), _data(data), _valid(valid) {}

DSL_Monitor_Buffer::DSL_Monitor_Buffer(const DSL_Monitor_Buffer& other)
    : _range(other._range->clone()), _data(other._data), _valid(other._valid) {}

DSL_Monitor_Buffer& DSL_Monitor_Buffer::operator=(const DSL_Monitor_Buffer& other) {
  if (this == &other) return *this;
  // Cloned before the old range is deleted, so that an exception from clone leaves this buffer
  // with a valid range.
  DSL_Absolute_Range* range = other._range->clone();
  delete _range;
  _range = range;
  _data = other._data;
  return *this;
}

DSL_Monitor_Buffer::~DSL_Monitor_Buffer() { delete _range; }

bool DSL_Monitor_Buffer::operator==(const DSL_Monitor_Buffer& other) const {
  if (this == &other) return true;
  // Compares the ranges themselves, not the pointers, which differ between any two buffers because
  // each owns its clone.
  return *_range == *other._range && _data == other._data;
}

bool DSL_Monitor_Buffer::operator!=(const DSL_Monitor_Buffer& other) const {
  if (this == &other) return false;
  // Must stay the exact opposite of ==: a field added to one comparison has to be added to the
  // other.
  return *_range != *other._range || _data != other._data;
}

namespace {

// Null stays null, which lets empty frames be copied without special cases.
DSL_Absolute_Location* clone_of(const DSL_Absolute_Location* location) {
  return location ? location->clone() : nullptr;
}

// Equal when both are absent or both present and equal.
bool same(const DSL_Absolute_Location* a, const DSL_Absolute_Location* b) {
  // Here at least one pointer is null, so comparing them gives true only when both are; past this
  // line both can be dereferenced.
  if (!a || !b) return a == b;
  return *a == *b;
}

}  // namespace

// The empty frame: four null locations, size 0, not complete. A moved-from frame ends in this same
// state.
DSL_Stack_Frame::DSL_Stack_Frame()
    : _base(nullptr), _current(nullptr), _frame(nullptr), _complete(0), _return(nullptr),
      _size(0) {}

// The order is base, current, return address, frame. All four have the same type, so swapped
// arguments would compile unnoticed. The frame owns the locations that make_location returns and
// deletes them in its destructor.
DSL_Stack_Frame::DSL_Stack_Frame(DSL_Address_Space& space, const Unsigned_Bits& base,
                                 const Unsigned_Bits& current,
                                 const Unsigned_Bits& return_address, const Unsigned_Bits& frame,
                                 unsigned size, int complete)
    : _base(nullptr), _current(nullptr), _frame(nullptr), _complete(complete), _return(nullptr),
      _size(size) {
  _base = space.make_location(base);
  _current = space.make_location(current);
  _frame = space.make_location(frame);
  _return = space.make_location(return_address);
}

DSL_Stack_Frame::DSL_Stack_Frame(const DSL_Absolute_Location& base,
                                 const DSL_Absolute_Location& current,
                                 const DSL_Absolute_Location& return_address,
                                 const DSL_Absolute_Location& frame, unsigned size, int complete)
    : _base(base.clone()), _current(current.clone()), _frame(frame.clone()),
      _complete(complete), _return(return_address.clone()), _size(size) {}

// Copies of a default frame are default frames.
DSL_Stack_Frame::DSL_Stack_Frame(const DSL_Stack_Frame& other)
    : _base(clone_of(other._base)), _current(clone_of(other._current)),
      _frame(clone_of(other._frame)), _complete(other._complete),
      _return(clone_of(other._return)), _size(other._size) {}

DSL_Stack_Frame& DSL_Stack_Frame::operator=(const DSL_Stack_Frame& other) {
  if (this == &other) return *this;
  // Both arrays must list the members in the same order, since the loop pairs them by index.
  DSL_Absolute_Location** mine[] = {&_base, &_current, &_return, &_frame};
  DSL_Absolute_Location* const theirs[] = {other._base, other._current, other._return,
                                           other._frame};
  for (int i = 0; i < 4; ++i) {
    // Copied before the old location is deleted: if clone throws, this member still holds a valid
    // pointer, though earlier ones may already be replaced.
    DSL_Absolute_Location* copy = clone_of(theirs[i]);
    delete *mine[i];
    *mine[i] = copy;
  }
  _size = other._size;
  _complete = other._complete;
  return *this;
}

// Delegating to the default constructor first is essential, because the move assignment deletes
// the current pointers and they must be null by then. Without std::move the named parameter would
// select the copy assignment.
DSL_Stack_Frame::DSL_Stack_Frame(DSL_Stack_Frame&& other) noexcept : DSL_Stack_Frame() { *this = std::move(other); }

DSL_Stack_Frame& DSL_Stack_Frame::operator=(DSL_Stack_Frame&& other) noexcept {
  // Needed here: on self-move the loop would delete each location and then store the same dangling
  // pointer again.
  if (this == &other) return *this;
  DSL_Absolute_Location** mine[] = {&_base, &_current, &_return, &_frame};
  DSL_Absolute_Location** theirs[] = {&other._base, &other._current, &other._return, &other._frame};
  for (int i = 0; i < 4; ++i) {
    // The old location is freed, then ownership passes over; the null left in the source keeps its
    // destructor from deleting the location a second time.
    delete *mine[i];
    *mine[i] = std::exchange(*theirs[i], nullptr);
  }
  _size = std::exchange(other._size, 0u);
  _complete = std::exchange(other._complete, 0);
  return *this;
}

// Deleting null does nothing, so empty and moved-from frames need no test.
DSL_Stack_Frame::~DSL_Stack_Frame() {
  delete _base;
  delete _current;
  delete _return;
  delete _frame;
}

// Base, current (unless skipped), return and frame locations, then size and flag.
bool DSL_Stack_Frame::compare(const DSL_Stack_Frame& other, bool with_current) const {
  // When with_current is false the current locations are not compared at all.
  return same(_base, other._base) && (!with_current || same(_current, other._current)) &&
         same(_return, other._return) && same(_frame, other._frame) && _size == other._size &&
         _complete == other._complete;
}

bool DSL_Stack_Frame::operator==(const DSL_Stack_Frame& other) const {
  return compare(other, true);
}

// Two frames that differ only in their current location are equivalent but not equal.
bool DSL_Stack_Frame::equivalent(const DSL_Stack_Frame& other) const {
  return compare(other, false);
}
