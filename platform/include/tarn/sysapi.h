// The system interface a Tarn program (debuggee) imports, as the emulated
// machine serves it.
//
// Modules and entry points
//   A program calls the system through imports of two system modules:
//     "TARNSYS"  kernel services (ordinals TSYS_*)
//     "TARNWIN"  the window manager (ordinals TWIN_*)
//   Imports may be by ordinal (preferred) or by the entry names given below.
//   The machine resolves each import to a stub in a read-only system page; a
//   32-bit offset fixup (e.g. `call [slot]`) and a 32-bit self-relative fixup
//   (`call entry`) both work.
//
// Calling convention (every entry)
//   Arguments are pushed right to left, 32 bits each; the caller pops them
//   (cdecl). The result is returned in EAX. All other registers and EFLAGS
//   are preserved. Pointers are flat 32-bit addresses in the program.
//   Result codes: 0 = success, otherwise one of the TSYS_E_* codes.
//
// Program start
//   The executable's entry point (LX EIP object/offset) is entered with the
//   stack of the LX ESP object/offset (or a machine-made stack when the file
//   gives none) and FS addressing the thread information block. The stack
//   holds a return address into DosExit(process, EAX), so returning from the
//   entry point ends the program with EAX as its result.
//   A thread procedure is called cdecl with its argument; returning from it
//   ends the thread (DosExit(thread, EAX)).
//
// Exception handlers
//   A registration record is { u32 prev; u32 handler; } (see except.h),
//   usually on the stack. DosSetExceptionHandler links it at the head of the
//   chain whose head is the first word of the thread information block; the
//   chain ends with 0xFFFFFFFF. A handler is called cdecl as
//     u32 handler(report*, registration*, context*, void* dispatcher_context)
//   and answers XCPT_CONTINUE_EXECUTION (resume with the, possibly changed,
//   context record) or XCPT_CONTINUE_SEARCH (try the next handler).
#pragma once

#include "tarn/types.h"

#define TARN_SYSMOD_KERNEL "TARNSYS"
#define TARN_SYSMOD_WINDOW "TARNWIN"

// Ordinals of "TARNSYS". Prototypes in the program's terms (all u32):
enum {
    TSYS_DosExit              = 1,  // void  DosExit(action: 0 thread, 1 process, result)
    TSYS_DosWrite             = 2,  // rc    DosWrite(handle 1|2, buf*, len, written*)
    TSYS_DosCreateThread      = 3,  // rc    DosCreateThread(tid*, proc*, arg, flags 0, stack size)
    TSYS_DosSleep             = 4,  // rc    DosSleep(milliseconds)  (emulated time)
    TSYS_DosLoadModule        = 5,  // rc    DosLoadModule(errbuf*, errlen, name*, hmod*)
    TSYS_DosFreeModule        = 6,  // rc    DosFreeModule(hmod)
    TSYS_DosQueryProcAddr     = 7,  // rc    DosQueryProcAddr(hmod, ordinal, name* (ordinal 0), pfn*)
    TSYS_DosAllocMem          = 8,  // rc    DosAllocMem(ptr*, size, flags)
    TSYS_DosFreeMem           = 9,  // rc    DosFreeMem(ptr)
    TSYS_DosSetExceptionHandler   = 10, // rc DosSetExceptionHandler(registration*)
    TSYS_DosUnsetExceptionHandler = 11, // rc DosUnsetExceptionHandler(registration*)
    TSYS_DosRaiseException    = 12, // rc    DosRaiseException(report*)
    TSYS_DosStartChild           = 13, // rc    DosStartChild(program*, args*, flags 0, pid*)
    TSYS_DosWaitChild         = 14, // rc    DosWaitChild(pid, result*)  (waits for the end)
    TSYS_DosGetInfoBlocks     = 15, // rc    DosGetInfoBlocks(tib**, pib**)
    TSYS_DosWaitThread        = 16, // rc    DosWaitThread(tid*, 0 wait | 1 no wait)
    TSYS_DosGetTickCount      = 17, // u32   DosGetTickCount()  emulated milliseconds
    TSYS_COUNT                = 18, // first ordinal not served
};

// Ordinals of "TARNWIN".
enum {
    TWIN_WinInitialize        = 1,  // hab   WinInitialize(flags)
    TWIN_WinCreateMsgQueue    = 2,  // hmq   WinCreateMsgQueue(hab, size)  owned by the caller
    TWIN_WinDestroyMsgQueue   = 3,  // bool  WinDestroyMsgQueue(hmq)
    TWIN_WinSendQueueMsg      = 4,  // u32   WinSendQueueMsg(hmq, msg, mp1, mp2): sends a message
                                    //       to the queue's thread and waits for the reply
    TWIN_WinQueueFromID       = 5,  // hmq   WinQueueFromID(hab, pid, tid)
    TWIN_COUNT                = 6,
};

// Result codes of the program-side entries.
enum {
    TSYS_E_INVALID_FUNCTION  = 1,
    TSYS_E_FILE_NOT_FOUND    = 2,
    TSYS_E_INVALID_HANDLE    = 3,
    TSYS_E_NOT_ENOUGH_MEMORY = 4,
    TSYS_E_INVALID_PARAMETER = 5,
    TSYS_E_INVALID_ADDRESS   = 6,
    TSYS_E_MOD_NOT_FOUND     = 7,
    TSYS_E_PROC_NOT_FOUND    = 8,
    TSYS_E_INVALID_THREADID  = 9,
    TSYS_E_THREAD_NOT_ENDED  = 10,
    TSYS_E_CHILD_NOT_FOUND   = 11,
};

// Entry names (for imports by name).
#define TSYS_NAMES { "", "DosExit", "DosWrite", "DosCreateThread", "DosSleep", "DosLoadModule", \
    "DosFreeModule", "DosQueryProcAddr", "DosAllocMem", "DosFreeMem", "DosSetExceptionHandler", \
    "DosUnsetExceptionHandler", "DosRaiseException", "DosStartChild", "DosWaitChild", \
    "DosGetInfoBlocks", "DosWaitThread", "DosGetTickCount" }
#define TWIN_NAMES { "", "WinInitialize", "WinCreateMsgQueue", "WinDestroyMsgQueue", \
    "WinSendQueueMsg", "WinQueueFromID" }

// Actions of DosExit.
#define TSYS_EXIT_THREAD  0
#define TSYS_EXIT_PROCESS 1

// Thread information block the machine keeps for each thread at its FS base
// (all fields u32, flat addresses in the program):
//   +0  head of the exception registration chain (0xFFFFFFFF = empty)
//   +4  stack bottom (lowest address)   +8  stack top (one past the highest)
//   +12 address of the second block (+0x20 of the same page)
//   +0x20 thread id  +0x24 priority  +0x28 process id
// Process information block (DosGetInfoBlocks): +0 pid, +4 parent pid,
//   +8 module handle of the executable, +12 command line*, +16 environment*.
#define TSYS_TIB_CHAIN     0
#define TSYS_TIB_STACKLOW  4
#define TSYS_TIB_STACKTOP  8
#define TSYS_TIB_TIB2      12
#define TSYS_TIB2_OFFSET   0x20
