// Debug-service base types: PID, monitor buffer, stack frame and the free
// operators of the location interface.
#include <gtest/gtest.h>

#include <utility>

#include <dslaspc.hpp>
#include <dslbase.hpp>
#include <sstream>
#include <vector>

namespace {

// Constructors add one and the destructor takes one away. A test notes the value first and
// compares it after its inner block has ended, so a location that was not deleted leaves the count
// too high.
int g_live_locations = 0;

// A location in a numbered address space; counts live objects.
class Test_Location : public DSL_Absolute_Location {
 public:
  Test_Location(int space, unsigned address) : _space(space), _address(address) {
    ++g_live_locations;
  }
  // Written out by hand because an implicit copy constructor would not count the copy, while the
  // destructor would still subtract it.
  Test_Location(const Test_Location& o) : DSL_Absolute_Location(o), _space(o._space), _address(o._address) {
    ++g_live_locations;
  }
  ~Test_Location() override { --g_live_locations; }

  const Unsigned_Bits& address() const override { return _address; }
  // Throwing marks an operation that the tests do not expect to reach; a call would fail the
  // running test with an exception.
  DSL_Address_Space& address_space() const override { throw 1; }
  // Goes through the copy constructor, so clones are counted like other locations. The caller owns
  // the result.
  DSL_Absolute_Location* clone() const override { return new Test_Location(*this); }
  IString& format(IString& out) const override {
    // The address is written in decimal: 0x10 comes out as "@16".
    out = IString("@") + IString(static_cast<unsigned int>(_address));
    return out;
  }
  DSL_Loaded_Section* loaded_section() const override { return nullptr; }
  // Returns a new heap object in the same space, which the caller has to delete; the += form
  // changes this object instead.
  DSL_Absolute_Location* operator+(const Unsigned_Bits& n) const override {
    return new Test_Location(_space, static_cast<unsigned int>(_address + n));
  }
  DSL_Absolute_Location& operator+=(const Unsigned_Bits& n) override {
    _address += n;
    return *this;
  }
  DSL_Absolute_Location* operator-(const Unsigned_Bits& n) const override {
    return new Test_Location(_space, static_cast<unsigned int>(_address - n));
  }
  Unsigned_Bits operator-(const DSL_Absolute_Location& o) const override {
    return _address - o.address();
  }
  DSL_Absolute_Location& operator-=(const Unsigned_Bits& n) override {
    _address -= n;
    return *this;
  }
  DSL_Absolute_Location& operator=(const DSL_Absolute_Location& o) override {
    _address = o.address();
    return *this;
  }
  bool operator==(const DSL_Absolute_Location& o) const override {
    // The cast requires the other location to be a Test_Location too. Comparing the space as well
    // as the address lets a test build two locations that differ in nothing but their space.
    return _space == static_cast<const Test_Location&>(o)._space && _address == o.address();
  }
  bool operator!=(const DSL_Absolute_Location& o) const override { return !(*this == o); }
  // Ordering looks at the addresses alone and ignores the space, unlike equality. The two strict
  // comparisons are the negations of >= and <=.
  bool operator<(const DSL_Absolute_Location& o) const override { return !(*this >= o); }
  bool operator<=(const DSL_Absolute_Location& o) const override { return _address <= o.address(); }
  bool operator>(const DSL_Absolute_Location& o) const override { return !(*this <= o); }
  bool operator>=(const DSL_Absolute_Location& o) const override { return _address >= o.address(); }

 private:
  int _space;
  Unsigned_Bits _address;
};

// A range whose own comparison can be told to fail.
class Test_Range : public DSL_Absolute_Range {
 public:
  // The begin location is put in space 0, so two ranges compare equal when begin address and size
  // agree, unless never_equal is set.
  Test_Range(unsigned begin, unsigned size, bool never_equal = false)
      : _begin(0, begin), _size(size), _never_equal(never_equal) {}
  const DSL_Absolute_Location& begin() const override { return _begin; }
  // Passes _never_equal on, because a monitor buffer keeps a clone: the clone has to refuse
  // equality just as the original does.
  DSL_Absolute_Range* clone() const override {
    return new Test_Range(static_cast<unsigned int>(_begin.address()),
                          static_cast<unsigned int>(_size), _never_equal);
  }
  bool contains(const Unsigned_Bits&) const override { return false; }
  bool contains(const DSL_Absolute_Location&) const override { return false; }
  bool operator==(const DSL_Absolute_Range& o) const override {
    // The flag of the left operand is tested first, so such a range is unequal even to itself.
    return !_never_equal && _begin == o.begin() && _size == o.size();
  }
  const Unsigned_Bits& size() const override { return _size; }

 private:
  Test_Location _begin;
  Unsigned_Bits _size;
  bool _never_equal;
};

// An address space that only makes locations, recording the addresses asked for.
class Location_Space : public DSL_Address_Space {
 public:
  // Kept in call order, which lets a test check the sequence in which a stack frame asks for its
  // locations.
  std::vector<unsigned> made;

  DSL_Absolute_Location* make_location(const Unsigned_Bits& address) override {
    made.push_back(static_cast<unsigned int>(address));
    // Everything made here lies in space 7. Locations that are to compare equal to these must be
    // built with 7 as well.
    return new Test_Location(7, static_cast<unsigned int>(address));
  }

  // Apart from the two comparisons, which go by object identity, the remaining operations throw,
  // so an unexpected call shows up as a failed test.
  CUL_Segmented_Location* absolute_to_segmented(const DSL_Absolute_Location&) override { throw 1; }
  DSL_Monitor* add_monitor(const DSL_Absolute_Location&, unsigned) override { throw 1; }
  DSL_Trap* add_trap(const DSL_Absolute_Location&, unsigned, unsigned, unsigned, unsigned,
                     CUL_Condition*, DSL_Thread*) override {
    throw 1;
  }
  DSL_Watchpoint* add_watchpoint(CUL_Status::Code&, const DSL_Absolute_Location&, unsigned,
                                 DSL_Watchpoint::Access_Type, unsigned, unsigned, unsigned,
                                 unsigned, DSL_Thread*) override {
    throw 1;
  }
  const List<DSL_Loaded_Module*>& loaded_modules() const override { throw 1; }
  const List<DSL_Loaded_Section*>& loaded_sections() const override { throw 1; }
  DSL_Absolute_Location* make_location(const IString&, unsigned) override { throw 1; }
  DSL_Absolute_Range* make_range(const DSL_Absolute_Location&, unsigned) override { throw 1; }
  DSL_Absolute_Range* memory_block(const DSL_Absolute_Location&) override { throw 1; }
  const List<DSL_Monitor*>& monitors() const override { throw 1; }
  bool operator==(const DSL_Address_Space& other) const override { return this == &other; }
  bool operator!=(const DSL_Address_Space& other) const override { return this != &other; }
  unsigned page_size() override { throw 1; }
  DSL_Process& process() const override { throw 1; }
  unsigned read(Byte_String&, const DSL_Absolute_Location&, unsigned) override { throw 1; }
  void remove_monitor(DSL_Monitor&) override { throw 1; }
  void remove_trap(DSL_Trap&) override { throw 1; }
  void remove_watchpoint(DSL_Watchpoint&) override { throw 1; }
  DSL_Loaded_Section* section_containing(const DSL_Absolute_Location&) override { throw 1; }
  DSL_Absolute_Location* segmented_to_absolute(const CUL_Segmented_Location&) override { throw 1; }
  const List<DSL_Trap*>& traps() const override { throw 1; }
  const List<DSL_Watchpoint::Access_Type>& valid_watchpoint_types() const override { throw 1; }
  const List<DSL_Watchpoint*>& watchpoints() const override { throw 1; }
  unsigned write(const Byte_String&, const DSL_Absolute_Location&, unsigned,
                 unsigned char) override {
    throw 1;
  }
};

DSL_Operating_System& no_os() {
  // Static storage makes every call return the same address, which the operating system check in
  // the PID test needs. No object is constructed here, so the reference serves as an identity
  // only.
  alignas(8) static unsigned char storage[64];
  return *reinterpret_cast<DSL_Operating_System*>(storage);
}

class Test_PID : public DSL_PID {
 public:
  using DSL_PID::DSL_PID;
  // The tests look at the numbers and texts only, so a null parent is enough.
  DSL_PID* parent() const override { return nullptr; }
};

std::string text(const IString& s) { return s.c_str(); }

}  // namespace

TEST(DslPid, NumbersBecomeDecimalTexts) {
  // A second number of 0 is still written as "0", whereas the third number that was left out reads
  // back as an empty text.
  Test_PID a(no_os(), 42, 0);
  EXPECT_EQ(text(a.first_number()), "42");
  EXPECT_EQ(text(a.second_number()), "0");
  EXPECT_EQ(text(a.first_text()), "");
  EXPECT_EQ(text(a.third_number()), "");
  EXPECT_EQ(text(a.second_text()), "");
  // The largest 32-bit unsigned value; a conversion that treated it as signed would give "-1".
  Test_PID b(no_os(), 4294967295u, 7, "s", 3, "t");
  EXPECT_EQ(text(b.first_number()), "4294967295");
  EXPECT_EQ(text(b.first_text()), "s");
  EXPECT_EQ(text(b.third_number()), "3");
  EXPECT_EQ(text(b.second_text()), "t");
  EXPECT_EQ(&b.operating_system(), &no_os());
}

TEST(DslLocation, FreeOperators) {
  Test_Location l(0, 0x10);
  // With the number on the left, the free operator does the addition: 4 + 0x10 = 0x14. The sum is
  // a new object that the test must delete.
  DSL_Absolute_Location* sum = Unsigned_Bits(4) + l;
  EXPECT_EQ(static_cast<unsigned int>(sum->address()), 0x14u);
  delete sum;
  std::ostringstream os;
  os << l;
  EXPECT_EQ(os.str(), "@16");
  // Same begin but sizes 4 and 5, so the size alone has to make them unequal.
  Test_Range a(0x1000, 4), b(0x1000, 5);
  EXPECT_TRUE(a != b);
  EXPECT_FALSE(a != Test_Range(0x1000, 4));
}

TEST(MonitorBuffer, EqualityIgnoresValidityAndSelfIsEqual) {
  Test_Range range(0x1000, 2);
  Byte_String bytes("ab", 2);
  // The two buffers differ only in the validity argument, 1 against 0, and must still be equal.
  // The next checks change the bytes and then the range, and either one breaks equality.
  DSL_Monitor_Buffer a(range, bytes, 1), b(range, bytes, 0);
  EXPECT_TRUE(a == b);
  EXPECT_FALSE(a != b);
  EXPECT_FALSE(a == DSL_Monitor_Buffer(range, Byte_String("ac", 2), 1));
  EXPECT_TRUE(a != DSL_Monitor_Buffer(Test_Range(0x2000, 2), bytes, 1));

  // This range is unequal even to itself, so comparing the members would give false. The buffer
  // can equal itself only if identity is checked before the members.
  Test_Range odd(0x1000, 2, true);
  DSL_Monitor_Buffer self(odd, bytes, 1);
  EXPECT_TRUE(self == self);
  EXPECT_FALSE(self != self);
  EXPECT_NE(&self.range(), static_cast<const DSL_Absolute_Range*>(&odd));  // a clone
  EXPECT_EQ(self.size(), 2u);
}

TEST(MonitorBuffer, CopyKeepsValidityAssignmentKeepsOwn) {
  Test_Range range(0x1000, 2);
  DSL_Monitor_Buffer valid(range, Byte_String("ab", 2), 1);
  DSL_Monitor_Buffer invalid(range, Byte_String("xy", 2), 0);
  // Copies an invalid buffer and then a valid one, so a constructor that set a fixed validity
  // would fail one of the two checks.
  DSL_Monitor_Buffer copy(invalid);
  EXPECT_EQ(copy.is_valid(), 0);
  DSL_Monitor_Buffer copy_valid(valid);
  EXPECT_NE(copy_valid.is_valid(), 0);
  // The bytes change from "xy" to "ab" but the flag stays 0. The buffers are equal all the same,
  // since equality leaves validity out.
  copy = valid;
  EXPECT_EQ(copy.is_valid(), 0);  // assignment keeps the target's own validity
  EXPECT_TRUE(copy == valid);
  copy.set_validity(1);
  EXPECT_EQ(copy.is_valid(), 1);
}

TEST(StackFrame, EquivalentIgnoresTheCurrentLocation) {
  int before = g_live_locations;
  {
    // Every location has its own address, so a mix-up between the parts of a frame would be
    // noticed. The frame constructor takes them in the order base, current, return, frame.
    Test_Location base(0, 0x100), cur(0, 0x10), cur2(0, 0x20), ret(0, 0x30), frame(0, 0xF0);
    DSL_Stack_Frame a(base, cur, ret, frame, 16, 1);
    // Differs from a only in the current location, 0x20 instead of 0x10: enough to break equality
    // but not equivalence.
    DSL_Stack_Frame b(base, cur2, ret, frame, 16, 1);
    EXPECT_TRUE(a.equivalent(b));
    EXPECT_FALSE(a == b);
    EXPECT_TRUE(a == DSL_Stack_Frame(base, cur, ret, frame, 16, 1));
    // The last argument, the completeness flag, counts for equality.
    EXPECT_FALSE(a == DSL_Stack_Frame(base, cur, ret, frame, 16, 0));
    // The size counts for equivalence: 8 against 16.
    EXPECT_FALSE(a.equivalent(DSL_Stack_Frame(base, cur, ret, frame, 8, 1)));
    // Same address as base but in space 1, so the frame has to compare whole locations and not
    // just their addresses.
    Test_Location other_space(1, 0x100);
    EXPECT_FALSE(a.equivalent(DSL_Stack_Frame(other_space, cur, ret, frame, 16, 1)));
    EXPECT_EQ(static_cast<unsigned int>(a.return_location()->address()), 0x30u);
    EXPECT_EQ(static_cast<unsigned int>(a.frame_location()->address()), 0xF0u);
    EXPECT_EQ(a.size(), 16u);

    DSL_Stack_Frame copy(a);
    EXPECT_TRUE(copy == a);
    b = a;
    EXPECT_TRUE(b == a);
    // Self-assignment must leave the frame as it was; deleting the old locations before cloning
    // the source would destroy the very objects to be cloned.
    b = b;
    EXPECT_TRUE(b == a);
    // A move takes the locations over and leaves a default frame behind.
    DSL_Stack_Frame moved(std::move(copy));
    EXPECT_TRUE(moved == a);
    EXPECT_TRUE(copy == DSL_Stack_Frame());
    // Assigned from a temporary. The current location is 0x20 again, so b is equivalent to a
    // without being equal to it.
    b = DSL_Stack_Frame(base, cur2, ret, frame, 16, 1);
    EXPECT_TRUE(b.equivalent(a));
    EXPECT_FALSE(b == a);
    // Moving a frame onto itself must keep its contents and not leave the default frame that a
    // moved-from object becomes.
    moved = std::move(moved);
    EXPECT_TRUE(moved == a);
  }
  EXPECT_EQ(g_live_locations, before);  // every clone deleted
}

TEST(StackFrame, EmptyFramesCopyAndCompareSafely) {
  int before = g_live_locations;
  {
    DSL_Stack_Frame empty;
    EXPECT_EQ(empty.base_location(), nullptr);
    EXPECT_EQ(empty.is_complete(), 0);
    // An empty frame has null location pointers, so copying must pass them on without trying to
    // clone them.
    DSL_Stack_Frame copy(empty);
    EXPECT_EQ(copy.current_location(), nullptr);
    EXPECT_TRUE(copy == empty);

    Test_Location l(0, 1);
    DSL_Stack_Frame full(l, l, l, l, 4, 1);
    // One side has locations and the other has null pointers. Both directions are tried, because
    // neither comparison may follow a null pointer.
    EXPECT_FALSE(full == empty);
    EXPECT_FALSE(empty.equivalent(full));
    // The locations that full held have to be deleted here; the count at the end would reveal any
    // that were left over.
    full = empty;
    EXPECT_EQ(full.base_location(), nullptr);
    EXPECT_EQ(full.size(), 0u);
  }
  EXPECT_EQ(g_live_locations, before);
}

TEST(StackFrame, AddressSpaceMakesTheFourLocationsInOrder) {
  int before = g_live_locations;
  {
    Location_Space space;
    // The arguments come in the order base, current, return, frame, which is not the order in
    // which the space is asked to make them.
    DSL_Stack_Frame frame(space, Unsigned_Bits(0x100), Unsigned_Bits(0x10), Unsigned_Bits(0x30),
                          Unsigned_Bits(0xF0), 24, 1);
    // Made in the order base, current, frame, return.
    EXPECT_EQ(space.made, (std::vector<unsigned>{0x100, 0x10, 0xF0, 0x30}));
    // Exactly four new locations exist, so the frame keeps what the space made and leaves no extra
    // clones behind.
    EXPECT_EQ(g_live_locations, before + 4);
    EXPECT_EQ(static_cast<unsigned int>(frame.base_location()->address()), 0x100u);
    EXPECT_EQ(static_cast<unsigned int>(frame.current_location()->address()), 0x10u);
    EXPECT_EQ(static_cast<unsigned int>(frame.return_location()->address()), 0x30u);
    EXPECT_EQ(static_cast<unsigned int>(frame.frame_location()->address()), 0xF0u);
    EXPECT_EQ(frame.size(), 24u);
    EXPECT_EQ(frame.is_complete(), 1);

    // The same addresses given as locations make an equal frame.
    Test_Location base(7, 0x100), cur(7, 0x10), ret(7, 0x30), fr(7, 0xF0);
    EXPECT_TRUE(frame == DSL_Stack_Frame(base, cur, ret, fr, 24, 1));
    EXPECT_FALSE(frame == DSL_Stack_Frame(base, cur, fr, ret, 24, 1));  // return and frame swapped
  }
  EXPECT_EQ(g_live_locations, before);  // the frame deleted what the space made
}
