// List and Stack, the exception, the base dispatcher, the word parser and
// the relocatable and segmented locations.
#include <gtest/gtest.h>

#include <culdspch.hpp>
#include <culexcp.hpp>
#include <cullist.hpp>
#include <cultypes.hpp>

namespace {

std::string text(const IString& s) { return s.c_str(); }

// Reads the inherited capacity member, so the tests can see when the list takes new storage and
// not only how many items it holds.
class Counting_List : public List<int> {
 public:
  using List<int>::List;
  int allocated() const { return capacity; }
};

}  // namespace

TEST(List, GrowsBySixteenWhenFull) {
  Counting_List ten(10);
  EXPECT_EQ(ten.allocated(), 10);
  // Ten appends fill the list; the eleventh finds no room and adds a fixed 16 places, so the
  // capacity becomes 10 + 16 = 26 and not a doubled 20.
  for (int i = 0; i < 11; ++i) ten.append(i * 3);
  EXPECT_EQ(ten.allocated(), 26);
  EXPECT_EQ(ten.num_items(), 11);
  for (int i = 0; i < 11; ++i) EXPECT_EQ(ten[i], i * 3);

  // Starting from zero must work as well: the first append gives 0 + 16 = 16 places, where growth
  // by multiplying would stay at 0.
  Counting_List none(0);
  EXPECT_EQ(none.allocated(), 0);
  none.append(1);
  EXPECT_EQ(none.allocated(), 16);
}

TEST(List, RemoveMovesLaterElementsDown) {
  Counting_List list(2);
  // The third append exceeds the capacity of 2 and raises it to 18, which then holds all five
  // items. The capacity check further down relies on this.
  for (int i = 1; i <= 5; ++i) list.append(i);
  // Takes the 2 out of 1, 2, 3, 4, 5. The later items each move down one place, so 3 is now at
  // index 1 and 5 at index 3.
  list.remove(1);
  ASSERT_EQ(list.num_items(), 4);
  EXPECT_EQ(list[0], 1);
  EXPECT_EQ(list[1], 3);
  EXPECT_EQ(list[3], 5);
  list.remove(3);  // the last one: nothing moves
  EXPECT_EQ(list.num_items(), 3);
  EXPECT_EQ(list[2], 4);
  EXPECT_EQ(list.allocated(), 18);  // the capacity does not shrink
  list[0] = 9;
  EXPECT_EQ(list[0], 9);
}

TEST(List, CopyIsIndependent) {
  List<int> a(1);
  a.append(1);
  List<int> b(a);
  // Both changes to b would show up in a if the copy shared its storage.
  b.append(2);
  b[0] = 7;
  EXPECT_EQ(a.num_items(), 1);
  EXPECT_EQ(a[0], 1);
  EXPECT_EQ(b.num_items(), 2);
}

TEST(Stack, PushPopTop) {
  Stack<int> stack;
  stack.push(1);
  stack.push(2);
  // Reading the top leaves the entry in place, so the following pop returns the same 2.
  EXPECT_EQ(stack.top(), 2);
  EXPECT_EQ(stack.pop(), 2);
  EXPECT_EQ(stack.num_entries(), 1);
  EXPECT_EQ(stack.pop(), 1);
  EXPECT_EQ(stack.num_entries(), 0);
}

using ListDeathTest = ::testing::Test;

// EXPECT_DEATH runs its statement in a child process, so the list keeps its single item from one
// check to the next. The limit is the number of items, not the capacity: index 1 is refused
// although there is room for four.
TEST_F(ListDeathTest, IndexChecksEndTheProgram) {
  List<int> list(4);
  list.append(1);
  EXPECT_DEATH(list[1], "index < _num_items, file CULLIST");
  EXPECT_DEATH(list[-1], "index >= 0, file CULLIST");
  // Removal checks the upper bound first.
  EXPECT_DEATH(list.remove(-1), "index >= 0");
  EXPECT_DEATH(list.remove(1), "index < _num_items");
  Stack<int> empty;
  // Popping an empty stack is caught by the lower bound check of the list index.
  EXPECT_DEATH(empty.pop(), "index >= 0");
}

TEST(CulException, KeepsFileLineAndCode) {
  try {
    throw CUL_Exception("DSLTRAP", 42, CUL_Status::Invalid_Request);
  } catch (const CUL_Exception& e) {
    EXPECT_EQ(text(e.file_name()), "DSLTRAP");
    EXPECT_EQ(e.line_number(), 42u);
    EXPECT_EQ(e.status_code(), 999);
  }
  // Fixes the width of the status code type at two bytes.
  EXPECT_EQ(sizeof(CUL_Status::Code), 2u);
}

using DispatcherDeathTest = ::testing::Test;

TEST_F(DispatcherDeathTest, BaseOperationsEndTheProgram) {
  CUL_Dispatcher dispatcher;
  // Nothing implements the handler type: any object stands in for one.
  alignas(8) static unsigned char storage[16];
  CUL_KESH3_SIGCHLD_Handler* handler = reinterpret_cast<CUL_KESH3_SIGCHLD_Handler*>(storage);
  // The pattern is searched for in the error output; the .* lets other text stand between the
  // message and the name CULDSPCH.
  EXPECT_DEATH(dispatcher.deregister_for_SIGCHLD(*handler),
               "Deregister for SIGCHLD not supported by dispatcher.*CULDSPCH");
  EXPECT_DEATH(dispatcher.flush_queue(), "Flush queue not supported by dispatcher");
  EXPECT_DEATH(dispatcher.queue_event(nullptr), "Queue event not supported by dispatcher");
  EXPECT_DEATH(dispatcher.register_for_SIGCHLD(*handler),
               "Register for SIGCHLD not supported by dispatcher");
}

TEST(CulCondition, BaseIsTrueForEveryThread) {
  CUL_Condition condition;
  // A null thread is accepted, because the base answer does not depend on the thread.
  EXPECT_EQ(condition.is_true(nullptr), 1);
}

TEST(SimpleParser, SplitsFirstWordFromTheRest) {
  CUL_Simple_Parser parser;
  IString first, rest;
  parser.parse(first, rest, "a b c");
  EXPECT_EQ(text(first), "a");
  EXPECT_EQ(text(rest), "b c");
  // Outputs are appended to, not cleared; extra blanks around words go.
  IString first2("x"), rest2("y");
  // The leading blanks are skipped and "one" goes onto "x". The blanks after it are dropped, and
  // "two  three" goes onto "y" with its inner double blank kept and the trailing blanks cut.
  parser.parse(first2, rest2, "  one   two  three  ");
  EXPECT_EQ(text(first2), "xone");
  EXPECT_EQ(text(rest2), "ytwo  three");
  IString lone_first, lone_rest;
  parser.parse(lone_first, lone_rest, "lone");
  EXPECT_EQ(text(lone_first), "lone");
  EXPECT_EQ(text(lone_rest), "");

  List<IString*> words;
  // The list form returns the words last first, so index 0 holds "c". The strings are heap objects
  // that the caller has to delete.
  parser.parse(words, "a b c");
  ASSERT_EQ(words.num_items(), 3);
  EXPECT_EQ(text(*words[0]), "c");
  EXPECT_EQ(text(*words[1]), "b");
  EXPECT_EQ(text(*words[2]), "a");
  for (IString* w : words) delete w;
}

TEST(RelocatableLocation, ComparesOffsetModuleAndSection) {
  CUL_Relocatable_Location a("2", "MOD.DLL", Unsigned_Bits(0x10));
  EXPECT_EQ(text(a.section_name()), "2");
  EXPECT_EQ(text(a.module_name()), "MOD.DLL");
  EXPECT_TRUE(a == CUL_Relocatable_Location("2", "MOD.DLL", Unsigned_Bits(0x10)));
  EXPECT_FALSE(a == CUL_Relocatable_Location("3", "MOD.DLL", Unsigned_Bits(0x10)));
  EXPECT_FALSE(a == CUL_Relocatable_Location("2", "OTHER.DLL", Unsigned_Bits(0x10)));
  EXPECT_FALSE(a == CUL_Relocatable_Location("2", "MOD.DLL", Unsigned_Bits(0x11)));
  // The offset compares as a Bit_Pattern: widths count.
  EXPECT_FALSE(
      a == CUL_Relocatable_Location("2", "MOD.DLL", Unsigned_Bits(static_cast<unsigned short>(0x10))));
  // Differs from a in section, module and offset, so equality after the assignment shows that all
  // three were taken over.
  CUL_Relocatable_Location b("9", "X", Unsigned_Bits(0));
  b = a;
  EXPECT_TRUE(a == b);

  CUL_Relocatable_Range r(a, Unsigned_Bits(4));
  EXPECT_TRUE(r == CUL_Relocatable_Range("2", "MOD.DLL", Unsigned_Bits(0x10), Unsigned_Bits(4)));
  EXPECT_FALSE(r == CUL_Relocatable_Range("2", "MOD.DLL", Unsigned_Bits(0x10), Unsigned_Bits(5)));
  CUL_Relocatable_Range copy(r);
  EXPECT_TRUE(copy == r);
}

TEST(SegmentedLocation, FormatsAndComparesWithWidths) {
  // A 16-bit segment prints as four hex digits and a 32-bit offset as eight, which gives
  // 001F:00000010.
  CUL_Segmented_Location a(Unsigned_Bits(static_cast<unsigned short>(0x1F)), Unsigned_Bits(0x10));
  IString out;
  EXPECT_EQ(text(a.format(out)), "001F:00000010");
  CUL_Segmented_Location b(Unsigned_Bits(0x1F), Unsigned_Bits(0x10));
  // The numbers agree, but the segment of a is 16 bits wide and that of b 32 bits, so they differ.
  // The assignment below has to carry the width over too.
  EXPECT_FALSE(a == b);
  EXPECT_TRUE(b == CUL_Segmented_Location(Unsigned_Bits(0x1F), Unsigned_Bits(0x10)));
  b = a;
  EXPECT_TRUE(a == b);
}
