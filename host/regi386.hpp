// The host's i386 register and register-group tables for the processor
// model. Register ids are table indexes 0 to 78, numbered as the debug
// services' register table numbers them; a register's size is the width of
// its value in bits.
#pragma once

#include "hslproc.hpp"

namespace host_i386 {

enum Register_Id : int {
  EAX = 0, AX = 1, AL = 2, AH = 3,
  EBX = 4, ECX = 8, EDX = 12,
  EBP = 16, ESP = 17, ESI = 18, EDI = 19,
  EIP = 20, EFLAGS = 21,
  CS = 35, DS = 36, ES = 37, FS = 38, GS = 39, SS = 40,
  FP_CONTROL = 41, FP_STATUS = 50, FP_CONDITION = 59, FP_TOP = 60, FP_TAG = 62,
  FP_IP = 63, FP_CS = 64, FP_OPERAND = 65, FP_OS = 66,
  ST0 = 67, ST7 = 74,
  ID_FLAG = 78
};

enum Group_Id : int { General = 0, Flags = 1, Segments = 2, Floating_Point = 3 };

const unsigned register_count = 79;
const unsigned group_count = 4;

// The tables; they live as long as the program.
const HSL_Register_Group::Data* register_groups();
const HSL_Register::Data* registers();

// A processor type over the tables (the caller deletes it).
HSL_Processor_Type* make_processor_type(HSL_Disassembler& disassembler);

}  // namespace host_i386
