// Exceptions of Tarn programs: numbers, the report record, the 176-byte
// context record and the registration record, as the emulated machine lays
// them out in the program's memory (all fields little-endian u32 unless
// noted).
#pragma once

#include <tarn/types.h>

extern "C" {

enum : TULONG {
  XCPT_ACCESS_VIOLATION = 0xC0000005u,
  XCPT_IN_PAGE_ERROR = 0xC0000006u,
  XCPT_ILLEGAL_INSTRUCTION = 0xC000001Cu,
  XCPT_INVALID_LOCK_SEQUENCE = 0xC000001Du,
  XCPT_NONCONTINUABLE_EXCEPTION = 0xC0000024u,
  XCPT_INVALID_DISPOSITION = 0xC0000025u,
  XCPT_UNWIND = 0xC0000026u,
  XCPT_BAD_STACK = 0xC0000027u,
  XCPT_INVALID_UNWIND_TARGET = 0xC0000028u,
  XCPT_ARRAY_BOUNDS_EXCEEDED = 0xC0000093u,
  XCPT_FLOAT_DENORMAL_OPERAND = 0xC0000094u,
  XCPT_FLOAT_DIVIDE_BY_ZERO = 0xC0000095u,
  XCPT_FLOAT_INEXACT_RESULT = 0xC0000096u,
  XCPT_FLOAT_INVALID_OPERATION = 0xC0000097u,
  XCPT_FLOAT_OVERFLOW = 0xC0000098u,
  XCPT_FLOAT_STACK_CHECK = 0xC0000099u,
  XCPT_FLOAT_UNDERFLOW = 0xC000009Au,
  XCPT_INTEGER_DIVIDE_BY_ZERO = 0xC000009Bu,
  XCPT_INTEGER_OVERFLOW = 0xC000009Cu,
  XCPT_PRIVILEGED_INSTRUCTION = 0xC000009Du,
  XCPT_DATATYPE_MISALIGNMENT = 0xC000009Eu,
  XCPT_BREAKPOINT = 0xC000009Fu,
  XCPT_SINGLE_STEP = 0xC00000A0u,
  XCPT_PROCESS_TERMINATE = 0xC0010001u,
  XCPT_ASYNC_PROCESS_TERMINATE = 0xC0010002u,
  XCPT_SIGNAL = 0xC0010003u,
  XCPT_GUARD_PAGE_VIOLATION = 0x80000001u,
  XCPT_UNABLE_TO_GROW_STACK = 0x80010001u,
};

// Handler answers.
enum : TULONG { XCPT_CONTINUE_SEARCH = 0, XCPT_CONTINUE_EXECUTION = 0xFFFFFFFFu };
// End of the registration chain.
enum : TULONG { XCPT_CHAIN_END = 0xFFFFFFFFu };
// Report flags.
enum : TULONG { XCPT_FLAG_NONCONTINUABLE = 0x1 };

// Report record, 36 bytes. info[0] of an access violation: 1 read, 2 write,
// 3 execute; info[1]: the address.
struct XCPT_REPORT {
  TULONG number;
  TULONG flags;
  TULONG nested;      // address of an enclosing report, 0
  TULONG address;     // where the exception happened
  TULONG param_count;
  TULONG info[4];
};
static_assert(sizeof(XCPT_REPORT) == 36, "report record is 36 bytes");

// Registration record { previous, handler }.
struct XCPT_REGISTRATION {
  TULONG prev;
  TULONG handler;
};

// Context record flags.
enum : TULONG {
  XCPT_CTX_CONTROL = 0x1,   // EBP, EIP, CS, EFLAGS, ESP, SS
  XCPT_CTX_INTEGER = 0x2,   // EDI, ESI, EAX, EBX, EDX, ECX
  XCPT_CTX_SEGMENTS = 0x4,  // GS, FS, ES, DS
  XCPT_CTX_FLOAT = 0x8,     // coprocessor environment and registers
};

// Context record, 176 bytes. The coprocessor environment is seven u32:
// control, status, tag, instruction offset, instruction selector, operand
// offset, operand selector; the registers follow in stack order, 10 bytes each.
#pragma pack(push, 1)
struct XCPT_CONTEXT {
  TULONG flags;            // 0
  TULONG fpenv[7];         // 4
  TBYTE fpregs[8][10];     // 32
  TULONG gs, fs, es, ds;   // 112
  TULONG edi, esi, eax, ebx, edx, ecx;        // 128
  TULONG ebp, eip, cs, eflags, esp, ss;       // 152
};
#pragma pack(pop)
static_assert(sizeof(XCPT_CONTEXT) == 176, "context record is 176 bytes");

}  // extern "C"
