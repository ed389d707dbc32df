// The debug interface DosDebug of the emulated Tarn machine.
//
// DosDebug takes the 148-byte buffer DEBUG32. A non-zero return code means
// the call failed (bad buffer); otherwise the answer is in the buffer: Cmd
// holds the notification number (TDBG_N_*), the other fields as listed below.
//
// Blocking: go (7), single step (9) and continue (27) with value 0 run the
// program on the calling thread until the next notification. Continue with
// TDBG_XCPT_HANDLED returns at once. A stop (10) from another thread makes a
// blocked go of that process answer TDBG_N_ASYNC_STOP; a stop for a process
// that is not running answers success and leaves nothing pending. Requests
// for different processes may run at the same time.
//
// Threads: go and continue resume every thawed thread; single step runs the
// named thread only; freeze (11) and resume (12) act on one thread, resume
// with Tid 0 on all. A go or continue that finds no thawed thread left (all
// frozen, or ended) answers success at once: nothing can run.
//
// At a breakpoint, EIP and Addr hold the address of the 0xCC byte.
//
// Answers (besides Cmd):
//   0 success           Tid; Addr = EIP + CS base for go/step/continue
//  -1 error             Value = reason (TDBG_E_*)
//  -6 process ended     Value = result code of the program
//  -7 exception         Tid, Value (1 first chance, 2 last chance), Addr =
//                       exception address, Buffer = TDBG literal number for a
//                       breakpoint, single step, or a stack too broken to take
//                       the records (XCPT_ACCESS_VIOLATION), else the address
//                       of the report record; Len = address of the context
//                       record (0 for the literal cases)
//  -8 module loaded     Value = module handle, Tid
// -10 thread ending     Tid
// -11 asynchronous stop Tid
// -12 new process       Value = child pid (trace option 2)
// -14 watchpoint        Tid and Len = thread, Index = watchpoint index
//                       (the watchpoint is disarmed); the writing instruction
//                       has completed
// -15 thread created    Tid = the new thread
// -16 module freed      Value = module handle
#pragma once

#include <tarn/types.h>

extern "C" {

#pragma pack(push, 1)
// One segment description of the register image, 12 bytes.
struct DEBUG32_SEG {
  TULONG limit;
  TULONG base;
  TBYTE access;
  TBYTE attribute;   // bits 0xD0 set for a 32-bit, page-granular segment
  TUSHORT selector;
};

struct DEBUG32 {
  TULONG Pid;      // 0
  TULONG Tid;      // 4
  TLONG Cmd;       // 8   command / notification
  TULONG Value;    // 12
  TULONG Addr;     // 16
  TULONG Buffer;   // 20
  TULONG Len;      // 24
  TULONG Index;    // 28
  TULONG MTE;      // 32
  TULONG EAX, ECX, EDX, EBX, ESP, EBP, ESI, EDI;  // 36
  TULONG EFlags;   // 68
  TULONG EIP;      // 72
  DEBUG32_SEG CS;  // 76
  DEBUG32_SEG DS;  // 88
  DEBUG32_SEG ES;  // 100
  DEBUG32_SEG FS;  // 112
  DEBUG32_SEG GS;  // 124
  DEBUG32_SEG SS;  // 136
};
static_assert(sizeof(DEBUG32) == 148, "debug buffer is 148 bytes");

// Command 17 answer record, 6 bytes.
struct THREAD_STATUS {
  TBYTE debug_state;   // 0 thawed, 1 frozen
  TBYTE thread_state;  // 0 runnable, 1 suspended, 2 blocked, 3 critical section
  TUSHORT priority;
  TUSHORT reserved;
};
static_assert(sizeof(THREAD_STATUS) == 6, "thread status is 6 bytes");

// Coprocessor save area (commands 14, 15), 108 bytes.
struct TDBG_FPU_AREA {
  TULONG control;     // low 16 bits
  TULONG status;
  TULONG tag;         // 2 bits per physical register
  TULONG ip_offset;
  TULONG ip_selector;
  TULONG op_offset;
  TULONG op_selector;
  TBYTE st[8][10];    // ST(0) .. ST(7)
};
#pragma pack(pop)
static_assert(sizeof(TDBG_FPU_AREA) == 108, "coprocessor area is 108 bytes");

enum : TLONG {
  TDBG_C_READ_REGS = 3,
  TDBG_C_WRITE_REGS = 6,
  TDBG_C_GO = 7,
  TDBG_C_TERMINATE = 8,
  TDBG_C_SSTEP = 9,
  TDBG_C_STOP = 10,
  TDBG_C_FREEZE = 11,
  TDBG_C_RESUME = 12,
  TDBG_C_NUM_TO_ADDR = 13,    // MTE, Value = object number → Addr
  TDBG_C_READ_FPU = 14,
  TDBG_C_WRITE_FPU = 15,
  TDBG_C_THREAD_STAT = 17,
  TDBG_C_RELEASE_ALIAS = 20,
  TDBG_C_CONNECT = 21,
  TDBG_C_READ_MEM = 22,       // Addr, Buffer (debugger address), Len
  TDBG_C_WRITE_MEM = 23,
  TDBG_C_SET_WATCH = 24,      // Addr, Len 1..4, Value → Index
  TDBG_C_CLEAR_WATCH = 25,    // Index
  TDBG_C_RANGE_STEP = 26,
  TDBG_C_CONTINUE = 27,       // Value TDBG_XCPT_HANDLED or 0 (pass on)
  TDBG_C_ADDR_TO_OBJECT = 28, // Addr → Buffer base, Len length, MTE module
  TDBG_C_LIN_TO_SEL = 30,     // Addr → Value selector, Index offset
  TDBG_C_SEL_TO_LIN = 31,     // Value selector, Index offset → Addr
};

enum : TLONG {
  TDBG_N_SUCCESS = 0,
  TDBG_N_ERROR = -1,
  TDBG_N_PROC_TERM = -6,
  TDBG_N_EXCEPTION = -7,
  TDBG_N_MODULE_LOAD = -8,
  TDBG_N_COPROC_ERROR = -9,
  TDBG_N_THREAD_TERM = -10,
  TDBG_N_ASYNC_STOP = -11,
  TDBG_N_NEW_PROC = -12,
  TDBG_N_ALIAS_FREE = -13,
  TDBG_N_WATCHPOINT = -14,
  TDBG_N_THREAD_CREATE = -15,
  TDBG_N_MODULE_FREE = -16,
  TDBG_N_RANGE_STEP = -17,
};

enum : TULONG {
  TDBG_XCPT_HANDLED = 0x716668,   // continue: the debugger handled it
  TDBG_XCPT_PASS_ON = 0,
  TDBG_XCPT_FIRST_CHANCE = 1,
  TDBG_XCPT_LAST_CHANCE = 2,
  TDBG_WATCH_DEFAULT = 0x00020002,
};

// Values of an error answer (-1).
enum : TULONG {
  TDBG_E_NONE = 0,             // not used by the machine (the engine raises on it)
  TDBG_E_INVALID_COMMAND = 1,
  TDBG_E_INVALID_PID = 2,
  TDBG_E_INVALID_TID = 3,
  TDBG_E_INVALID_ADDRESS = 4,
  TDBG_E_NOT_CONNECTED = 5,
  TDBG_E_BUSY = 6,             // the process is running a go or step already
  TDBG_E_INVALID_PARAMETER = 7,
  TDBG_E_LOCKED = 101,         // system locked: retry
  TDBG_E_NO_RESOURCE = 297,    // no free watchpoint
};

// Flat selectors of every process; tiled selectors map 64 KB of the linear
// space each: selector (linear >> 16) << 3 | 7, offset linear & 0xFFFF.
enum : TUSHORT { TDBG_SEL_CODE32 = 0x0058, TDBG_SEL_DATA32 = 0x0050, TDBG_SEL_TIB = 0x0060 };

TARN_API TRC DosDebug(DEBUG32* buffer);

// Test control: the next go, step or continue of the process answers the
// notification cmd with value (error -1 with TDBG_E_LOCKED, say) without
// running the program. Answers TRC_INVALID_PROCID for an unknown process.
TARN_API TRC TarnInjectDebugAnswer(TPID pid, TLONG cmd, TULONG value);

}  // extern "C"
