// Names of the debug services' message numbers in host/hmsg/DBGSVC.MSG:
// signal names, start-up failures and the heap check's reports.
#ifndef IDMSGNO_HPP
#define IDMSGNO_HPP

enum Debug_Message : unsigned {
  DM_Debugging = 0,                   // Debugging
  DM_FloatDivideByZero = 1,           // Floating-point division by zero
  DM_FloatOverflow = 2,               // Floating-point overflow
  DM_FloatUnderflow = 3,              // Floating-point underflow
  DM_FloatInvalidOperation = 4,       // Floating-point invalid operation
  DM_FloatDenormalOperand = 5,        // Floating-point denormal operand
  DM_FloatInexactResult = 6,          // Floating-point inexact result
  DM_FloatStackCheck = 7,             // Floating-point stack check
  DM_IllegalInstruction = 8,          // Illegal instruction
  DM_AccessViolation = 9,             // Access violation
  DM_ArrayBoundsExceeded = 10,        // Array bounds exceeded
  DM_DataTypeMisalignment = 11,       // Data type misalignment
  DM_PrivilegedInstruction = 12,      // Privileged instruction
  DM_InvalidLockSequence = 13,        // Invalid lock sequence
  DM_IntegerDivideByZero = 14,        // Integer division by zero
  DM_IntegerOverflow = 15,            // Integer overflow
  DM_GuardPageViolation = 16,         // Guard page violation
  DM_UnableToGrowStack = 17,          // Unable to grow stack
  DM_BadStack = 18,                   // Bad stack
  DM_InvalidUnwindTarget = 19,        // Invalid unwind target
  DM_InPageError = 20,                // In-page error
  DM_InvalidDisposition = 21,         // Invalid disposition
  DM_NoncontinuableException = 22,    // Noncontinuable exception
  DM_Signal = 23,                     // Signal
  DM_ProcessTerminate = 24,           // Process terminate
  DM_AsyncProcessTerminate = 25,      // Asynchronous process terminate
  DM_Unwind = 26,                     // Unwind
  DM_HandedBackToProgram = 27,        // Exception handed back to the program
  DM_StartTypeUnknown = 28,           // The program cannot be started: its type could not be determined
  DM_StartSessionFailed = 29,         // The program cannot be started: the session did not start
  DM_StartNoConnection = 30,          // The program cannot be started: the debug interface could not connect
  DM_OtherException = 34,             // Other exception
  DM_ThreadEndedAllFrozen = 116,      // A thread ended while every other thread is frozen.
  DM_HeapCheckIncomplete = 117,       // The heap check could not be completed by the program's runtime.
  DM_HeapCheckNotSetUp = 118,         // The heap check could not be set up.
  DM_NoHeapChecker = 119,             // The program has no heap checker.
  DM_HeapCheckUnreadable = 121,       // The result of the heap check could not be read.
  DM_SteppedThreadEnded = 122,        // The thread being stepped ended; the step ended with it.
};

// The runtime's heap reports live in HQV4.MSG, each under this base plus the
// report's own message number.
constexpr unsigned HEAP_REPORT_MESSAGE_BASE = 5000;

#endif
