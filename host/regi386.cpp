// The host's i386 register and register-group tables.
#include "regi386.hpp"

namespace host_i386 {
namespace {

using R = HSL_Register::Data;
using G = HSL_Register_Group::Data;

// The attributes of rows that a group's capacity leaves out: the parts of a larger register (Ax
// within Eax, Cf within Eflags) and also Fip, Fcs, Foo and Fos, which stand alone with container
// -1. So a row of this kind is not necessarily a sub-register; the container column decides that.
// The cast is needed because the OR of the enumerators is an integer, which C++ does not turn back
// into the enumeration by itself.
const HSL_Register::Attribute kPlain =
    static_cast<HSL_Register::Attribute>(HSL_Register::Readable | HSL_Register::Writable);
// Marks the rows that the capacities in kGroups count, so a row moved between kPlain and kCommon
// changes the number its group must state. Floating point, for example, has Fctrl, Fstat, Ftag and
// St0 to St7: 3 + 8 = 11. The rows with this value all have container -1.
const HSL_Register::Attribute kCommon = static_cast<HSL_Register::Attribute>(
    HSL_Register::Readable | HSL_Register::Writable | HSL_Register::Common);
// kCommon with the instruction pointer's mark added. Eip alone carries it, and it still counts as
// common: General's 9 are Eax, Ebx, Ecx, Edx, Ebp, Esp, Esi, Edi and Eip. The row that has this
// mark and the EIP id given to the processor type must go on naming the same register.
const HSL_Register::Attribute kIp = static_cast<HSL_Register::Attribute>(
    HSL_Register::Readable | HSL_Register::Writable | HSL_Register::Common |
    HSL_Register::Instruction_Pointer);

// Group records: first capacities are the numbers of common registers.
const G kGroups[group_count] = {
    G("General", General, HSL_Register_Group::General_Purpose, 9),
    G("Flags", Flags, HSL_Register_Group::Special_Purpose, 1),
    G("Segments", Segments, HSL_Register_Group::Special_Purpose, 6),
    G("Floating point", Floating_Point, HSL_Register_Group::Floating_Point, 11),
};

// name, id, size in bits, type, attributes, group, containing register, sub-registers
const R kRegisters[register_count] = {
    R("Eax", 0, 32, HSL_Register::General, kCommon, General, -1, 1),
    R("Ax", 1, 16, HSL_Register::General, kPlain, General, 0, 2),
    R("Al", 2, 8, HSL_Register::General, kPlain, General, 1, 0),
    R("Ah", 3, 8, HSL_Register::General, kPlain, General, 1, 0),
    R("Ebx", 4, 32, HSL_Register::General, kCommon, General, -1, 1),
    R("Bx", 5, 16, HSL_Register::General, kPlain, General, 4, 2),
    R("Bl", 6, 8, HSL_Register::General, kPlain, General, 5, 0),
    R("Bh", 7, 8, HSL_Register::General, kPlain, General, 5, 0),
    R("Ecx", 8, 32, HSL_Register::General, kCommon, General, -1, 1),
    R("Cx", 9, 16, HSL_Register::General, kPlain, General, 8, 2),
    R("Cl", 10, 8, HSL_Register::General, kPlain, General, 9, 0),
    R("Ch", 11, 8, HSL_Register::General, kPlain, General, 9, 0),
    R("Edx", 12, 32, HSL_Register::General, kCommon, General, -1, 1),
    R("Dx", 13, 16, HSL_Register::General, kPlain, General, 12, 2),
    R("Dl", 14, 8, HSL_Register::General, kPlain, General, 13, 0),
    R("Dh", 15, 8, HSL_Register::General, kPlain, General, 13, 0),
    R("Ebp", 16, 32, HSL_Register::General, kCommon, General, -1, 0),
    R("Esp", 17, 32, HSL_Register::General, kCommon, General, -1, 0),
    R("Esi", 18, 32, HSL_Register::General, kCommon, General, -1, 0),
    R("Edi", 19, 32, HSL_Register::General, kCommon, General, -1, 0),
    R("Eip", 20, 32, HSL_Register::General, kIp, General, -1, 0),
    R("Eflags", 21, 32, HSL_Register::Flags, kCommon, Flags, -1, 17),
    R("Cf", 22, 1, HSL_Register::Flag_Bit, kPlain, Flags, 21, 0),
    R("Pf", 23, 1, HSL_Register::Flag_Bit, kPlain, Flags, 21, 0),
    R("Af", 24, 1, HSL_Register::Flag_Bit, kPlain, Flags, 21, 0),
    R("Zf", 25, 1, HSL_Register::Flag_Bit, kPlain, Flags, 21, 0),
    R("Sf", 26, 1, HSL_Register::Flag_Bit, kPlain, Flags, 21, 0),
    R("Tf", 27, 1, HSL_Register::Flag_Bit, kPlain, Flags, 21, 0),
    R("If", 28, 1, HSL_Register::Flag_Bit, kPlain, Flags, 21, 0),
    R("Df", 29, 1, HSL_Register::Flag_Bit, kPlain, Flags, 21, 0),
    R("Of", 30, 1, HSL_Register::Flag_Bit, kPlain, Flags, 21, 0),
    R("Iopl", 31, 2, HSL_Register::Flag_Bit, kPlain, Flags, 21, 0),
    R("Nt", 32, 1, HSL_Register::Flag_Bit, kPlain, Flags, 21, 0),
    R("Rf", 33, 1, HSL_Register::Flag_Bit, kPlain, Flags, 21, 0),
    R("Vm", 34, 1, HSL_Register::Flag_Bit, kPlain, Flags, 21, 0),
    R("Cs", 35, 16, HSL_Register::Segment, kCommon, Segments, -1, 0),
    R("Ds", 36, 16, HSL_Register::Segment, kCommon, Segments, -1, 0),
    R("Es", 37, 16, HSL_Register::Segment, kCommon, Segments, -1, 0),
    R("Fs", 38, 16, HSL_Register::Segment, kCommon, Segments, -1, 0),
    R("Gs", 39, 16, HSL_Register::Segment, kCommon, Segments, -1, 0),
    R("Ss", 40, 16, HSL_Register::Segment, kCommon, Segments, -1, 0),
    R("Fctrl", 41, 16, HSL_Register::Floating_Point_Control, kCommon, Floating_Point, -1, 8),
    R("Im", 42, 1, HSL_Register::Flag_Bit, kPlain, Floating_Point, 41, 0),
    R("Dm", 43, 1, HSL_Register::Flag_Bit, kPlain, Floating_Point, 41, 0),
    R("Zm", 44, 1, HSL_Register::Flag_Bit, kPlain, Floating_Point, 41, 0),
    R("Om", 45, 1, HSL_Register::Flag_Bit, kPlain, Floating_Point, 41, 0),
    R("Um", 46, 1, HSL_Register::Flag_Bit, kPlain, Floating_Point, 41, 0),
    R("Pm", 47, 1, HSL_Register::Flag_Bit, kPlain, Floating_Point, 41, 0),
    R("Pc", 48, 2, HSL_Register::Flag_Bit, kPlain, Floating_Point, 41, 0),
    R("Rc", 49, 2, HSL_Register::Flag_Bit, kPlain, Floating_Point, 41, 0),
    R("Fstat", 50, 16, HSL_Register::Floating_Point_Control, kCommon, Floating_Point, -1, 11),
    R("Ie", 51, 1, HSL_Register::Flag_Bit, kPlain, Floating_Point, 50, 0),
    R("De", 52, 1, HSL_Register::Flag_Bit, kPlain, Floating_Point, 50, 0),
    R("Ze", 53, 1, HSL_Register::Flag_Bit, kPlain, Floating_Point, 50, 0),
    R("Oe", 54, 1, HSL_Register::Flag_Bit, kPlain, Floating_Point, 50, 0),
    R("Ue", 55, 1, HSL_Register::Flag_Bit, kPlain, Floating_Point, 50, 0),
    R("Pe", 56, 1, HSL_Register::Flag_Bit, kPlain, Floating_Point, 50, 0),
    R("Stkf", 57, 1, HSL_Register::Flag_Bit, kPlain, Floating_Point, 50, 0),
    R("Esum", 58, 1, HSL_Register::Flag_Bit, kPlain, Floating_Point, 50, 0),
    R("Cc", 59, 7, HSL_Register::Flag_Bit, kPlain, Floating_Point, 50, 0),
    R("Top", 60, 3, HSL_Register::Flag_Bit, kPlain, Floating_Point, 50, 0),
    R("Busy", 61, 1, HSL_Register::Flag_Bit, kPlain, Floating_Point, 50, 0),
    R("Ftag", 62, 16, HSL_Register::Floating_Point_Control, kCommon, Floating_Point, -1, 0),
    R("Fip", 63, 32, HSL_Register::Floating_Point_Control, kPlain, Floating_Point, -1, 0),
    R("Fcs", 64, 16, HSL_Register::Floating_Point_Control, kPlain, Floating_Point, -1, 0),
    R("Foo", 65, 32, HSL_Register::Floating_Point_Control, kPlain, Floating_Point, -1, 0),
    R("Fos", 66, 16, HSL_Register::Floating_Point_Control, kPlain, Floating_Point, -1, 0),
    R("St0", 67, 80, HSL_Register::Floating_Point_Value, kCommon, Floating_Point, -1, 0),
    R("St1", 68, 80, HSL_Register::Floating_Point_Value, kCommon, Floating_Point, -1, 0),
    R("St2", 69, 80, HSL_Register::Floating_Point_Value, kCommon, Floating_Point, -1, 0),
    R("St3", 70, 80, HSL_Register::Floating_Point_Value, kCommon, Floating_Point, -1, 0),
    R("St4", 71, 80, HSL_Register::Floating_Point_Value, kCommon, Floating_Point, -1, 0),
    R("St5", 72, 80, HSL_Register::Floating_Point_Value, kCommon, Floating_Point, -1, 0),
    R("St6", 73, 80, HSL_Register::Floating_Point_Value, kCommon, Floating_Point, -1, 0),
    R("St7", 74, 80, HSL_Register::Floating_Point_Value, kCommon, Floating_Point, -1, 0),
    R("Ac", 75, 1, HSL_Register::Flag_Bit, kPlain, Flags, 21, 0),
    R("Vif", 76, 1, HSL_Register::Flag_Bit, kPlain, Flags, 21, 0),
    R("Vip", 77, 1, HSL_Register::Flag_Bit, kPlain, Flags, 21, 0),
    R("Id", 78, 1, HSL_Register::Flag_Bit, kPlain, Flags, 21, 0),
};

}  // namespace

// Returns the address of the first row, which carries no length: a caller bounds its walk with
// group_count. The rows stand in the order of Group_Id, so an id is also an index;
// register_groups()[Segments] is row 2, whose own id field says Segments too. A group put in
// between would have to shift both.
const HSL_Register_Group::Data* register_groups() { return kGroups; }

// A register's id is its index here, bounded by register_count, and the container column holds
// such an index as well: Al (2) leads to Ax (1), then to Eax (0), where -1 ends the chain. A row
// inserted in the middle would therefore upset the containers and Register_Id together. The parts
// of one register need not be adjacent: the 17 of Eflags are 22 to 34 and 75 to 78, 13 + 4, so
// they are found by their container, not by a range of ids.
const HSL_Register::Data* registers() { return kRegisters; }

// Each call allocates a new object and hands it the same two static tables, so deleting the result
// must leave the tables alone.
HSL_Processor_Type* make_processor_type(HSL_Disassembler& disassembler) {
  // Each count goes just before its table, groups first. Both counts are unsigned, so the compiler
  // would not notice them exchanged. EIP is passed as an index into kRegisters: 20, the row built
  // with kIp.
  return new HSL_Processor_Type("i386", group_count, kGroups, register_count, kRegisters, EIP,
                                disassembler);
}

}  // namespace host_i386
