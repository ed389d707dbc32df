// The processor model and machine expressions.
#include <gtest/gtest.h>

#include <culexcp.hpp>
#include <hslmchxp.hpp>
#include <hslproc.hpp>
#include <map>

#include "hostlibmem.hpp"

namespace {

class Null_Disassembler : public HSL_Disassembler {
 public:
  // The name "null" and the length 15 are what the processor test reads back through
  // a.disassembler().
  Null_Disassembler() : HSL_Disassembler("null", Unsigned_Bits(15)) {}
  // Leaves the instruction list untouched, since these tests only need a disassembler to hand to
  // the processor model.
  void decode(List<HSL_Instruction*>&, const Byte_String&, const Unsigned_Bits&, int, Mode,
              int) const override {}
  IString& format(IString& out, const HSL_Instruction&) const override { return out; }
};

using RD = HSL_Register::Data;
using GD = HSL_Register_Group::Data;

// Combining enumerators with | gives an int, which C++ does not convert back to the enumeration by
// itself, hence the casts.
const HSL_Register::Attribute kReadWrite =
    static_cast<HSL_Register::Attribute>(HSL_Register::Readable | HSL_Register::Writable);
const HSL_Register::Attribute kCommon = static_cast<HSL_Register::Attribute>(
    HSL_Register::Readable | HSL_Register::Writable | HSL_Register::Common);
const HSL_Register::Attribute kIp = static_cast<HSL_Register::Attribute>(
    HSL_Register::Readable | HSL_Register::Instruction_Pointer);

// The last number of each entry agrees with how many of the registers below are marked common in
// that group: Eax and Esp for General, St0 for Float.
const GD kGroups[] = {
    GD("General", 0, HSL_Register_Group::General_Purpose, 2),
    GD("Float", 1, HSL_Register_Group::Floating_Point, 1),
};

// Each entry gives name, id, size in bytes, kind, attributes, group index and the index of the
// containing register. Ax names 0 and so lies in Eax, Al names 1 and lies in Ax, and -1 means
// none. A containing index counts only if it refers to an earlier entry.
const RD kRegisters[] = {
    RD("Eax", 0, 4, HSL_Register::General, kCommon, 0, -1, 2),
    RD("Ax", 1, 2, HSL_Register::General, kReadWrite, 0, 0),
    RD("Al", 2, 1, HSL_Register::General, kReadWrite, 0, 1),
    RD("Eip", 3, 4, HSL_Register::General, kIp, 0, 3),      // own index: none
    RD("Esp", 4, 4, HSL_Register::General, kCommon, 0, 6),  // later index: none
    RD("St0", 5, 10, HSL_Register::Floating_Point_Value, kCommon, 1, -1),
    RD("Dummy", 6, 4, HSL_Register::General, HSL_Register::Virtual, 1, -1),
};

struct Model {
  // Must stay above type: members are initialized in the order of declaration, and type is given
  // this object.
  Null_Disassembler disassembler;
  // Two groups, seven registers, and index 3, Eip, as the instruction pointer.
  HSL_Processor_Type type{"i386", 2, kGroups, 7, kRegisters, 3, disassembler};
};

using Fake_Context = Host_Memory_Context;

// Reduces the result to a plain number, which loses its width. Tests that care about the width
// call evaluate themselves.
unsigned eval(const HSL_Machine_Expression& e, const Fake_Context& c) {
  return static_cast<unsigned int>(e.evaluate(c));
}

}  // namespace

TEST(ProcessorModel, RecordsArePacked) {
  // Neither 13 nor 34 is a multiple of four, so normal alignment of any four-byte member would
  // make the records larger.
  EXPECT_EQ(sizeof(HSL_Register_Group::Data), 13u);
  EXPECT_EQ(sizeof(HSL_Register::Data), 34u);
}

TEST(ProcessorModel, FindsRegistersByIdAndName) {
  Model m;
  HSL_Processor_Type& t = m.type;
  EXPECT_EQ(t.find_register(0)->name(), "Eax");
  // The ids run from 0 to 6. One past the end and one below the start give null here, whereas a
  // bad List index ends the program.
  EXPECT_EQ(t.find_register(7), nullptr);
  EXPECT_EQ(t.find_register(-1), nullptr);
  // Lookup by name ignores case and surrounding blanks, so "  eip " finds Eip.
  EXPECT_EQ(t.find_register(IString("  eip ")), t.find_register(3));
  EXPECT_EQ(t.find_register(IString("ESP")), t.find_register(4));
  EXPECT_EQ(t.find_register(IString("ebx")), nullptr);
  EXPECT_EQ(t.instruction_pointer(), t.find_register(3));
  EXPECT_NE(t.instruction_pointer()->is_instruction_pointer(), 0);
}

TEST(ProcessorModel, ContainingRegistersAndCommonLists) {
  Model m;
  HSL_Processor_Type& t = m.type;
  HSL_Register* eax = t.find_register(0);
  HSL_Register* ax = t.find_register(1);
  EXPECT_EQ(ax->containing_register(), eax);
  // Al leads to Ax and not straight to Eax, because the link goes up one step at a time.
  EXPECT_EQ(t.find_register(2)->containing_register(), ax);
  EXPECT_EQ(eax->containing_register(), nullptr);
  EXPECT_EQ(t.find_register(3)->containing_register(), nullptr);  // own index
  EXPECT_EQ(t.find_register(4)->containing_register(), nullptr);  // later index
  // Only direct parts are listed: Eax has Ax, while Al belongs to Ax.
  ASSERT_EQ(eax->sub_registers().num_items(), 1);
  EXPECT_EQ(eax->sub_registers()[0], ax);

  const List<HSL_Register_Group*>& groups = t.register_groups();
  ASSERT_EQ(groups.num_items(), 2);
  EXPECT_NE(groups[0]->is_general_purpose(), 0);
  EXPECT_NE(groups[1]->is_floating_point(), 0);
  const List<HSL_Register*>& common = groups[0]->common_registers();
  // Eip is in the same group but lacks the common attribute, so only Eax and Esp appear.
  ASSERT_EQ(common.num_items(), 2);  // in table order
  EXPECT_EQ(common[0], eax);
  EXPECT_EQ(common[1], t.find_register(4));
  EXPECT_EQ(&t.find_register(5)->group(), groups[1]);

  // Attribute tests answer the bit itself.
  EXPECT_EQ(eax->is_common(), HSL_Register::Common);
  EXPECT_EQ(eax->is_writable(), HSL_Register::Writable);
  EXPECT_EQ(t.find_register(6)->is_virtual(), HSL_Register::Virtual);
  EXPECT_EQ(t.find_register(6)->is_readable(), 0);
  EXPECT_EQ(t.find_register(5)->size(), 10u);
}

TEST(ProcessorModel, GroupFindRegisterSkipsTheGroupsOwnId) {
  Model m;
  HSL_Register_Group* general = m.type.register_groups()[0];  // id 0
  // Both names belong to this group. Eax is not found because its id equals the id of the group,
  // 0, while Ax has id 1.
  EXPECT_EQ(general->find_register("Eax"), nullptr);          // register id 0
  EXPECT_EQ(general->find_register("Ax"), m.type.find_register(1));
}

TEST(ProcessorModel, ProcessorsAreEqualOnlyToThemselves) {
  Model m;
  IString name_a("cpu0"), name_b("cpu1");
  // Both processors share one type, and still each is equal only to itself.
  HSL_Processor a(m.type, name_a), b(m.type, name_b);
  EXPECT_TRUE(a == a);
  EXPECT_FALSE(a == b);
  EXPECT_TRUE(a != b);
  EXPECT_EQ(a.find_register(IString("eip")), m.type.find_register(3));
  // The address is that of the string passed in, so the processor refers to it and makes no copy.
  // The string has to outlive the processor.
  EXPECT_EQ(&a.id(), &name_a);
  EXPECT_TRUE(m.type == m.type);
  IString dname;
  EXPECT_EQ(a.disassembler().name(dname), "null");
  EXPECT_EQ(static_cast<unsigned int>(a.disassembler().maximum_instruction_length()), 15u);
}

TEST(ProcessorModel, PhysicalNameIndexedByExpression) {
  Fake_Context context;
  // The selector shifts this value right by 8, so 0x0201 becomes 2 and picks names[2], "two".
  context.registers[0] = 0x0201;
  HSL_Machine_Expression* selector = new HSL_Machine_Expression;
  static const IString names[] = {"zero", "one", "two"};
  Null_Disassembler dis;
  // The expression needs a register object: build a throwaway model first.
  HSL_Processor_Type probe("p", 2, kGroups, 7, kRegisters, 3, dis);
  selector->op_push(*probe.find_register(0)).op_push(Unsigned_Bits(8)).op_shift_right();
  // The record carries the selector and the name table, so both must exist for as long as a
  // physical name may be asked for.
  const RD table[] = {RD("Sel", 0, 4, HSL_Register::General, kReadWrite, 0, -1, 0, selector,
                         names)};
  HSL_Processor_Type t("q", 2, kGroups, 1, table, 0, dis);
  EXPECT_EQ(t.find_register(0)->physical_name(context), "two");
  // The test owns the selector. The type t still exists here but is not asked for a name again.
  delete selector;
}

using ProcessorModelDeathTest = ::testing::Test;

TEST_F(ProcessorModelDeathTest, BadIndexesEndTheProgram) {
  Null_Disassembler dis;
  // Group index 5 with only two groups: building the model already checks the index.
  const RD bad_group[] = {RD("R", 0, 4, HSL_Register::General, kReadWrite, 5, -1)};
  EXPECT_DEATH(HSL_Processor_Type("x", 2, kGroups, 1, bad_group, 0, dis), "index < _num_items");
  // Seven registers have indexes 0 to 6, so an instruction pointer index of 7 is one too many; the
  // next line tries -1.
  EXPECT_DEATH(HSL_Processor_Type("x", 2, kGroups, 7, kRegisters, 7, dis), "index < _num_items");
  EXPECT_DEATH(HSL_Processor_Type("x", 2, kGroups, 7, kRegisters, -1, dis), "index >= 0");
}

TEST(MachineExpression, ShiftsAddsAndMasks) {
  Fake_Context c;
  struct Case {
    // Shifting by 32 gives 0, yet 0x80000000 with the count 0xFFFFFFFF gives 1, the same as a
    // shift by 31. A plain C++ shift cannot stand in for this, since counts at or above the width
    // are undefined.
    unsigned value, count, expected;
  } shifts[] = {{256, 4, 16}, {256, 32, 0}, {0x80000000u, 0xFFFFFFFFu, 1}, {5, 0, 5},
                {0xFFFFFFFFu, 31, 1}};
  for (const Case& s : shifts) {
    HSL_Machine_Expression e;
    // The value is pushed first and the count second; swapping the two would shift the count by
    // the value.
    e.op_push(Unsigned_Bits(s.value)).op_push(Unsigned_Bits(s.count)).op_shift_right();
    EXPECT_EQ(eval(e, c), s.expected) << s.value << " >> " << s.count;
  }
  HSL_Machine_Expression add;
  // The sum wraps at 32 bits: 0xFFFFFFFF + 2 gives 1.
  add.op_push(Unsigned_Bits(0xFFFFFFFFu)).op_push(Unsigned_Bits(2)).op_add();
  EXPECT_EQ(eval(add, c), 1u);
  HSL_Machine_Expression mask;
  mask.op_push(Unsigned_Bits(0x12345678)).op_push(Unsigned_Bits(0xFF00)).op_and();
  EXPECT_EQ(eval(mask, c), 0x5600u);
  // Two pushes make two entries and op_and replaces both with one. The size is known without
  // evaluating.
  EXPECT_EQ(mask.final_stack_size(), 1);
}

TEST(MachineExpression, TopValueIsTheResult) {
  Fake_Context c;
  HSL_Machine_Expression e;
  // No operation joins the two values, so both remain on the stack and the later one, 2, is the
  // result.
  e.op_push(Unsigned_Bits(1)).op_push(Unsigned_Bits(2));
  EXPECT_EQ(e.final_stack_size(), 2);
  EXPECT_EQ(eval(e, c), 2u);
  EXPECT_EQ(eval(e, c), 2u);  // evaluation leaves the program intact
}

TEST(MachineExpression, DereferencesRegisterPlusOffset) {
  Model m;
  Fake_Context c;
  c.registers[4] = 0x1000;
  c.word(0x1008, 0xCAFEF00D);
  HSL_Machine_Expression e;
  // Register 4 holds 0x1000; adding 8 gives 0x1008, where the context has the word, and four bytes
  // are read from there.
  e.op_push(*m.type.find_register(4)).op_push(Unsigned_Bits(8)).op_add().op_dereference(4);
  Unsigned_Bits result = e.evaluate(c);
  EXPECT_TRUE(result.is_inline());
  EXPECT_EQ(static_cast<unsigned int>(result), 0xCAFEF00Du);

  HSL_Machine_Expression two;
  // Two bytes at the same address give the low half, 0xF00D, as the least significant byte is
  // stored first. The result is 16 bits wide and not held inline, unlike the four-byte one.
  two.op_push(Unsigned_Bits(0x1008)).op_dereference(2);
  Unsigned_Bits half = two.evaluate(c);
  EXPECT_FALSE(half.is_inline());
  EXPECT_EQ(half.width(), 16u);
  EXPECT_EQ(static_cast<unsigned int>(half), 0xF00Du);
}

TEST(MachineExpression, FailedReadsThrowInsteadOfEndingTheProgram) {
  Model m;
  Fake_Context c;
  c.memory[0x2000] = 1;  // only one of four bytes readable
  HSL_Machine_Expression short_read;
  // The program itself is well formed, so building it succeeds and the error appears only when
  // evaluation reads memory.
  short_read.op_push(Unsigned_Bits(7)).op_push(Unsigned_Bits(0x2000)).op_dereference(4);
  EXPECT_THROW(short_read.evaluate(c), CUL_Exception);
  HSL_Machine_Expression bad_register;
  // The context was given no value for register 0, so reading it fails during evaluation. The
  // exception can be caught, in contrast to the checks that end the program.
  bad_register.op_push(Unsigned_Bits(1)).op_push(*m.type.find_register(0)).op_add();
  EXPECT_THROW(bad_register.evaluate(c), CUL_Exception);
}

TEST(MachineExpression, CopiesCloneTheOperations) {
  Fake_Context c;
  // On the heap so that it can be deleted before the copies are evaluated; copies that shared its
  // operations would then use freed objects.
  HSL_Machine_Expression* source = new HSL_Machine_Expression;
  source->op_push(Unsigned_Bits(40)).op_push(Unsigned_Bits(2)).op_add();
  HSL_Machine_Expression copy(*source);
  HSL_Machine_Expression assigned;
  assigned.op_push(Unsigned_Bits(9));
  // Replaces the one earlier push instead of adding to it, so three operations remain and not
  // four.
  assigned = *source;
  delete source;
  EXPECT_EQ(eval(copy, c), 42u);
  EXPECT_EQ(eval(assigned, c), 42u);
  EXPECT_EQ(assigned.number_of_operations(), 3);
  EXPECT_EQ(assigned.final_stack_size(), 1);
  assigned = assigned;
  EXPECT_EQ(eval(assigned, c), 42u);
}

using MachineExpressionDeathTest = ::testing::Test;

TEST_F(MachineExpressionDeathTest, UnderflowAndEmptyProgramsEndTheProgram) {
  Fake_Context c;
  HSL_Machine_Expression e;
  // An empty program can be built, and its missing result is noticed only on evaluation.
  EXPECT_DEATH(e.evaluate(c), "num_entries, file HSLMCHXP");
  // The operations check the stack size while the program is being built, long before any
  // evaluation.
  EXPECT_DEATH(e.op_dereference(4), "_final_stack_size >= 1, file HSLMCHXP");
  // One entry would be enough for op_dereference but not for the operations that take two values.
  // Each check runs in a child process, so e holds just this one push throughout.
  e.op_push(Unsigned_Bits(1));
  EXPECT_DEATH(e.op_add(), "_final_stack_size >= 2");
  EXPECT_DEATH(e.op_and(), "_final_stack_size >= 2");
  EXPECT_DEATH(e.op_shift_right(), "_final_stack_size >= 2");
}
