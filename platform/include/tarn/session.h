// The session manager of the stand-in: starts programs on the emulated
// machine, stopped under debug control.
#pragma once

#include <tarn/kernel.h>

extern "C" {

#pragma pack(push, 1)
// Start record, 60 bytes.
struct TSTARTDATA {
  TUSHORT Length;         // 0   60
  TUSHORT Related;        // 2   1: child session of the caller
  TUSHORT FgBg;           // 4   1: background
  TUSHORT TraceOpt;       // 6   0 none, 1 debug, 2 debug with descendants
  TULONG PgmTitle;        // 8   char*
  TULONG PgmName;         // 12  char* program path (Tarn or host path)
  TULONG PgmInputs;       // 16  char* parameters
  TULONG TermQ;           // 20  char* name of the termination queue, or 0
  TULONG Environment;     // 24  char* block: "NAME=value\0"... "\0"
  TUSHORT InheritOpt;     // 28
  TUSHORT SessionType;    // 30
  TULONG IconFile;        // 32
  TULONG PgmHandle;       // 36
  TUSHORT PgmControl;     // 40
  TUSHORT InitXPos;       // 42
  TUSHORT InitYPos;       // 44
  TUSHORT InitXSize;      // 46
  TUSHORT InitYSize;      // 48
  TUSHORT Reserved;       // 50
  TULONG ObjectBuffer;    // 52  char*: gets the failing object's name
  TULONG ObjectBuffLen;   // 56
};
#pragma pack(pop)
static_assert(sizeof(TSTARTDATA) == 60, "start record is 60 bytes");

// Element the session manager writes to the termination queue when the
// session's program ends: request code 0, data = 4 bytes {u16 session id,
// u16 result code} that stay valid while the queue exists.
struct TTERMINFO {
  TUSHORT session;
  TUSHORT result;
};

enum : TULONG { TSSF_RELATED_CHILD = 1, TSSF_TRACEOPT_DEBUG = 1, TSSF_TRACEOPT_DESCENDANTS = 2 };
enum : TRC { TRC_SMG_INVALID_SESSION_ID = 369, TRC_SMG_INVALID_START_DATA = 459 };

// Loads the program (and its libraries) into a new emulated process and
// answers the session and process ids. With a trace option the process waits,
// stopped, for a debugger to connect (DosDebug command 21); without one it
// runs at once on a thread of its own. On a load failure the name of the
// failing file goes into the object buffer.
TARN_API TRC DosStartSession(TSTARTDATA* start, TULONG* session, TPID* pid);
// Ends the session's program (scope 1: that session only).
TARN_API TRC DosStopSession(TULONG scope, TULONG session);

// Stand-in helpers (not Tarn calls), for tests and the host:
// The text the process of pid wrote with DosWrite (handles 1 and 2), so far.
// Answers the full length; copies at most length - 1 bytes and a NUL.
TARN_API TULONG TarnQueryProcessOutput(TPID pid, char* buffer, TULONG length);
// The result code of an ended process; TRC_INVALID_PROCID while it exists.
TARN_API TRC TarnQueryProcessResult(TPID pid, TULONG* result);

}  // extern "C"
