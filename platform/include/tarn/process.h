// Process services of the stand-in: information blocks of the debugger's
// own threads, and services on the emulated machine's processes (debuggees).
#pragma once

#include <tarn/kernel.h>

extern "C" {

// The debugger's own blocks (host addresses).
struct TTIB2 {
  TTID tid;
  TULONG priority;
  TULONG version;
};
struct TTIB {
  void* exception_chain;
  void* stack_bottom;
  void* stack_top;
  TTIB2* tib2;
  TULONG version;
  TULONG ordinal;
};
struct TPIB {
  TPID pid;       // the host process id
  TPID parent;
  THANDLE module;
  char* command_line;
  char* environment;
  TULONG status;
  TULONG type;
};

// Either pointer may be null. The blocks stay valid while the thread lives.
TARN_API TRC DosGetInfoBlocks(TTIB** tib, TPIB** pib);

enum : TULONG { TDKP_PROCESS = 1, TDKP_PROCESSTREE = 0 };
enum : TRC { TRC_INVALID_PROCID = 303, TRC_BAD_EXE_FORMAT = 193 };

// Ends an emulated process (action TDKP_PROCESS: that process alone;
// TDKP_PROCESSTREE: it and its descendants). A go under way for it answers
// process ended.
TARN_API TRC DosKillProcess(TULONG action, TPID pid);

// Application type flags of a program file (Tarn path or host path):
// bits 0-1 the session kind (1 full screen only, 2 windowed text, 3 window
// manager), 0x10 a library. Unreadable or not an LX or LE file: TRC_BAD_EXE_FORMAT;
// missing: TRC_FILE_NOT_FOUND.
enum : TULONG {
  TFAPPTYP_NOTWINDOWCOMPAT = 1,
  TFAPPTYP_WINDOWCOMPAT = 2,
  TFAPPTYP_WINDOWAPI = 3,
  TFAPPTYP_DLL = 0x10,
};
TARN_API TRC DosQueryAppType(const char* program, TULONG* flags);

// Full path (as given at load, Tarn form when loaded by Tarn path) of a module
// loaded into an emulated process. Handles are unique across processes.
TARN_API TRC DosQueryModuleName(THANDLE module, TULONG length, char* buffer);

}  // extern "C"
