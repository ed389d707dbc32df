// The host's i386 register tables in the processor model.
#include <gtest/gtest.h>

#include <memory>
#include <set>

#include "regi386.hpp"

namespace {

// Builds a processor type from the host's i386 tables and checks its registers by id, name,
// containment and group. The disassembler is a stub that exists only because make_processor_type
// needs one: it decodes nothing and returns the text it is given unchanged. The fixture makes a
// new type for each test, and the tests then look registers up through it.
class No_Disassembler : public HSL_Disassembler {
 public:
  No_Disassembler() : HSL_Disassembler("none", Unsigned_Bits(15)) {}
  void decode(List<HSL_Instruction*>&, const Byte_String&, const Unsigned_Bits&, int, Mode,
              int) const override {}
  IString& format(IString& out, const HSL_Instruction&) const override { return out; }
};

class RegisterTable : public ::testing::Test {
 protected:
  // Must stay declared before type: members are initialised in this order and destroyed in
  // reverse, so the disassembler exists for as long as the type made with it.
  No_Disassembler disassembler;
  std::unique_ptr<HSL_Processor_Type> type{host_i386::make_processor_type(disassembler)};
};

}  // namespace

TEST_F(RegisterTable, IdsAreTableIndexesWithTheBindingsWidths) {
  // Value widths in bits, by id, as the debug services' register table has them.
  const unsigned widths[79] = {
      32, 16, 8, 8, 32, 16, 8, 8, 32, 16, 8, 8, 32, 16, 8, 8,  // EAX .. DH
      32, 32, 32, 32, 32, 32,                                   // EBP .. EFLAGS
      1,  1,  1, 1, 1,  1,  1, 1, 1,  2,  1, 1, 1,              // CF .. VM
      16, 16, 16, 16, 16, 16,                                   // CS .. SS
      16, 1,  1, 1, 1,  1,  1, 2, 2,                            // control word
      16, 1,  1, 1, 1,  1,  1, 1, 1,  7,  3, 1,                 // status word
      16, 32, 16, 32, 16,                                       // tag, pointers
      80, 80, 80, 80, 80, 80, 80, 80,                           // ST(0) .. ST(7)
      1,  1,  1,  1};                                           // AC .. ID
  ASSERT_EQ(type->registers().num_items(), 79);
  for (int id = 0; id < 79; ++id) {
    HSL_Register* reg = type->find_register(id);
    ASSERT_NE(reg, nullptr);
    EXPECT_EQ(reg->id(), id);
    // Flag fields count as registers with their own widths: id 31 (Iopl) has 2 bits and id 60
    // (Top) has 3.
    EXPECT_EQ(reg->size(), widths[id]) << reg->name().c_str();
    EXPECT_NE(reg->is_readable(), 0);
  }
  // 79 is one past the last id, and the lookup answers with null.
  EXPECT_EQ(type->find_register(79), nullptr);
}

TEST_F(RegisterTable, NamesFindTheRightRegisters) {
  struct Case {
    const char* name;
    // The lookup ignores case and the blanks around a name, so " EAX " finds id 0.
    int id;
  } cases[] = {{"Eip", 20}, {"esp", 17}, {" EAX ", 0}, {"Ah", 3},  {"Cs", 35},   {"Ss", 40},
               {"Eflags", 21}, {"Iopl", 31}, {"Fctrl", 41}, {"Fstat", 50}, {"Top", 60},
               {"St0", 67}, {"St7", 74}, {"Id", 78}};
  for (const Case& c : cases) {
    HSL_Register* reg = type->find_register(IString(c.name));
    ASSERT_NE(reg, nullptr) << c.name;
    EXPECT_EQ(reg->id(), c.id) << c.name;
  }
  // Names are compared in upper case because the lookup ignores case: two that differ only in case
  // could not be told apart.
  std::set<std::string> names;
  for (HSL_Register* reg : type->registers())
    EXPECT_TRUE(names.insert(IString::upperCase(reg->name()).c_str()).second)
        << "duplicate " << reg->name().c_str();
  EXPECT_EQ(type->instruction_pointer()->id(), host_i386::EIP);
  EXPECT_NE(type->instruction_pointer()->is_instruction_pointer(), 0);
}

TEST_F(RegisterTable, PartsSitInsideTheirRegisters) {
  struct Case {
    int part, whole;
  } cases[] = {{1, 0}, {2, 1}, {3, 1}, {5, 4}, {15, 13}, {22, 21}, {34, 21},
               {75, 21}, {78, 21}, {42, 41}, {49, 41}, {51, 50}, {61, 50}};
  for (const Case& c : cases) {
    HSL_Register* part = type->find_register(c.part);
    ASSERT_NE(part->containing_register(), nullptr) << c.part;
    EXPECT_EQ(part->containing_register()->id(), c.whole) << c.part;
  }
  for (int id : {0, 16, 17, 20, 21, 35, 41, 50, 62, 67})
    EXPECT_EQ(type->find_register(id)->containing_register(), nullptr) << id;
  // Ids 22 to 34 make 13 and ids 75 to 78 make 4 more, 17 in all, though the two runs lie apart in
  // the table.
  EXPECT_EQ(type->find_register(21)->sub_registers().num_items(), 17);
  EXPECT_EQ(type->find_register(0)->sub_registers()[0]->id(), 1);
}

TEST_F(RegisterTable, GroupsListTheirCommonRegisters) {
  const List<HSL_Register_Group*>& groups = type->register_groups();
  ASSERT_EQ(groups.num_items(), 4);
  const HSL_Register_Group::Data* records = host_i386::register_groups();
  int listed = 0;
  for (int g = 0; g < 4; ++g) {
    EXPECT_EQ(groups[g]->id(), g);
    // EXPECT_EQ takes its arguments by reference, and a reference cannot bind to a packed field.
    unsigned count = records[g].count;  // packed: copied out first
    EXPECT_EQ(static_cast<unsigned>(groups[g]->common_registers().num_items()), count);
    for (HSL_Register* reg : groups[g]->common_registers()) {
      // Addresses are compared, so the register must refer to this very group object and not to an
      // equal one.
      EXPECT_EQ(&reg->group(), groups[g]);
      ++listed;
    }
  }
  EXPECT_EQ(listed, 27);
  // The enumerators serve as list positions, which holds because each group's id was found equal
  // to its position above.
  EXPECT_NE(groups[host_i386::General]->is_general_purpose(), 0);
  EXPECT_NE(groups[host_i386::Floating_Point]->is_floating_point(), 0);
  EXPECT_EQ(groups[host_i386::General]->common_registers()[0]->id(), host_i386::EAX);
}
