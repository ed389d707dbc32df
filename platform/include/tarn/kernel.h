// Tarn kernel services (stand-in): files and paths, modules, numbered
// messages, national-language support and system information.
//
// Drive mapping. The environment variable TARN_ROOT names a host folder that
// holds one folder per drive letter ("C", "D", ...; the letter's case does
// not matter). A Tarn path "C:\DIR\FILE.EXT" is the host path
// $TARN_ROOT/C/DIR/FILE.EXT, every component looked up without regard to case.
// Both "\" and "/" separate components. A path without a drive is taken
// relative to the current directory (DosSetCurrentDir; initially the root of
// the boot drive). "." and ".." components are folded. When TARN_ROOT is
// unset, every drive is the host's root folder.
//
// Boot drive: TARN_BOOT_DRIVE (a letter, default C). Its root may hold
// "config.sys", whose "LIBPATH=" line lists the folders (";"-separated)
// along which DosLoadModule finds a module given by base name.
//
// Modules are host shared libraries (ELF); a name without a folder is looked
// up along LIBPATH, with ".dll" added when it has no extension, and for a
// name "X.DLL" the files "x.dll", "libx.so" and "x.so" are tried in each folder.
//
// National-language settings: TARN_COUNTRY (country code, default 1) and
// TARN_CODEPAGE (default 437; 932 gives the lead-byte ranges 81-9F and E0-FC,
// 936, 949 and 950 give 81-FE).
//
// Message files are text files of the stand-in's own format:
//   ; a comment line (also blank lines are ignored)
//   <number>=<text>
//   |<more text>    continues the message above on a new line (CR LF)
// The text is taken as written except that %1 .. %9 become the inserts (one
// beyond the number of inserts given stays as written). A message file named
// without a folder is looked up in the current directory, then along the
// environment variable DPATH.
#pragma once

#include <tarn/types.h>

extern "C" {

// ---- result codes -------------------------------------------------------
enum : TRC {
  TRC_OK = 0,
  TRC_INVALID_FUNCTION = 1,
  TRC_FILE_NOT_FOUND = 2,
  TRC_PATH_NOT_FOUND = 3,
  TRC_ACCESS_DENIED = 5,
  TRC_INVALID_HANDLE = 6,
  TRC_NOT_ENOUGH_MEMORY = 8,
  TRC_INVALID_DRIVE = 15,
  TRC_READ_FAULT = 30,
  TRC_OPEN_FAILED = 110,
  TRC_INVALID_PARAMETER = 87,
  TRC_BUFFER_OVERFLOW = 111,
  TRC_INVALID_LEVEL = 124,
  TRC_MOD_NOT_FOUND = 126,
  TRC_PROC_NOT_FOUND = 127,
  TRC_NEGATIVE_SEEK = 131,
  TRC_INVALID_NAME = 123,
  TRC_FILENAME_EXCED_RANGE = 206,
  TRC_BAD_MODULE_FORMAT = 193,    // the module file cannot be loaded
  TRC_ENVVAR_NOT_FOUND = 203,
  TRC_MR_MSG_TOO_LONG = 316,       // message longer than the buffer (text truncated)
  TRC_MR_MID_NOT_FOUND = 317,      // message number not in the message file
  TRC_MR_UN_ACC_MSGF = 318,        // message file not found or unreadable
  TRC_MR_INV_IVCOUNT = 320,        // more than 9 inserts
};

// ---- files --------------------------------------------------------------
// DosOpen open flags (what to do when the file exists / does not exist).
enum : TULONG {
  TOPEN_FAIL_IF_EXISTS = 0x0000,
  TOPEN_OPEN_IF_EXISTS = 0x0001,
  TOPEN_REPLACE_IF_EXISTS = 0x0002,
  TOPEN_FAIL_IF_NEW = 0x0000,
  TOPEN_CREATE_IF_NEW = 0x0010,
};
// DosOpen open mode: access (low 3 bits), sharing (bits 4-6), flags.
enum : TULONG {
  TOPEN_ACCESS_READONLY = 0x0000,
  TOPEN_ACCESS_WRITEONLY = 0x0001,
  TOPEN_ACCESS_READWRITE = 0x0002,
  TOPEN_SHARE_DENYREADWRITE = 0x0010,
  TOPEN_SHARE_DENYWRITE = 0x0020,
  TOPEN_SHARE_DENYREAD = 0x0030,
  TOPEN_SHARE_DENYNONE = 0x0040,
  TOPEN_FLAGS_NOINHERIT = 0x0080,
  TOPEN_FLAGS_FAIL_ON_ERROR = 0x2000,
};
// DosOpen action taken.
enum : TULONG { TFILE_EXISTED = 1, TFILE_CREATED = 2, TFILE_TRUNCATED = 3 };
// File attributes.
enum : TULONG { TFILE_NORMAL = 0x0000, TFILE_READONLY = 0x0001, TFILE_DIRECTORY = 0x0010 };
// DosSetFilePtr methods.
enum : TULONG { TFILE_BEGIN = 0, TFILE_CURRENT = 1, TFILE_END = 2 };

// Opens name. eas must be null (no extended attributes).
TARN_API TRC DosOpen(const char* name, THANDLE* handle, TULONG* action, TULONG size,
                     TULONG attribute, TULONG open_flags, TULONG open_mode, void* eas);
TARN_API TRC DosClose(THANDLE handle);
// Reads up to length bytes; *actual is the count read (short at the end).
TARN_API TRC DosRead(THANDLE handle, void* buffer, TULONG length, TULONG* actual);
TARN_API TRC DosWrite(THANDLE handle, const void* buffer, TULONG length, TULONG* actual);
// Moves the file pointer; *position receives the new position.
TARN_API TRC DosSetFilePtr(THANDLE handle, TLONG distance, TULONG method, TULONG* position);

// DosSearchPath flags.
enum : TULONG {
  TSEARCH_CUR_DIRECTORY = 0x01,   // search the current directory first
  TSEARCH_ENVIRONMENT = 0x02,     // the path argument names an environment variable
  TSEARCH_IGNORENETERRS = 0x04,   // network errors are ignored
};
// Looks name up along the ";"-separated folder list (or the list held by the
// environment variable that path names). On success the buffer receives the
// folder as listed joined with name ("C:\LIB" and "A.DLL" give
// "C:\LIB\A.DLL"); only files count, and an empty list finds nothing.
TARN_API TRC DosSearchPath(TULONG flags, const char* path, const char* name, char* buffer,
                           TULONG length);

// DosQueryPathInfo levels.
enum : TULONG { TFIL_STANDARD = 1, TFIL_QUERYFULLNAME = 7 };
// Level TFIL_QUERYFULLNAME: the fully qualified name ("X:\DIR\NAME", with the
// case of the existing components) of name. The name need not exist, its
// drive must.
TARN_API TRC DosQueryPathInfo(const char* name, TULONG level, void* buffer, TULONG length);

// Current directory (may name a drive: "D:\WORK"); the query answers the full
// name "X:\DIR".
TARN_API TRC DosSetCurrentDir(const char* path);
TARN_API TRC DosQueryCurrentDir(char* buffer, TULONG length);
// Creates a folder (its parent must exist); eas must be null.
TARN_API TRC DosCreateDir(const char* path, void* eas);

// Status of an open file: its size and last-write time (seconds since
// 1970-01-01 00:00 UTC).
struct TFILESTATUS {
  TULONG size;
  TLONG last_write;
  TULONG attributes;
};
TARN_API TRC DosQueryFileStatus(THANDLE handle, TFILESTATUS* status);

// ---- system information ---------------------------------------------------
enum : TULONG {
  TQSV_MAX_PATH_LENGTH = 1,
  TQSV_BOOT_DRIVE = 5,   // 1 = A, 3 = C
  TQSV_MS_COUNT = 14,    // milliseconds since an arbitrary start (wraps)
  TQSV_TIME_LOW = 15,    // seconds since 1970-01-01 00:00 UTC, low word
  TQSV_TIME_HIGH = 16,   // and high word
};
TARN_API TRC DosQuerySysInfo(TULONG first, TULONG last, void* buffer, TULONG length);

// ---- environment ----------------------------------------------------------
// The value of the environment variable name; TRC_ENVVAR_NOT_FOUND when unset.
TARN_API TRC DosScanEnv(const char* name, const char** value);

// ---- modules --------------------------------------------------------------
// Loads a module by full Tarn path or by base name (looked up along LIBPATH).
// On failure the first size - 1 characters of the failing name go to
// fail_name. Handles are small non-zero numbers; loading the same file again
// answers the same handle.
TARN_API TRC DosLoadModule(char* fail_name, TULONG size, const char* name, THANDLE* handle);
// Releases one load of a module.
TARN_API TRC DosFreeModule(THANDLE handle);
// The address of the procedure called name (ordinal must be 0). Handle 0
// or an unknown handle answers TRC_INVALID_HANDLE.
TARN_API TRC DosQueryProcAddr(THANDLE handle, TULONG ordinal, const char* name, void** address);

// ---- messages -------------------------------------------------------------
// Fetches message number from file into buffer (not NUL-terminated), with
// %1..%count replaced by table[0..count-1]. *length is always set. On any
// failure a text saying what failed is written instead, so the buffer never
// stays unset; a text longer than the buffer is cut and TRC_MR_MSG_TOO_LONG
// answered.
TARN_API TRC DosGetMessage(const char* const* table, TULONG count, char* buffer, TULONG length,
                           TULONG number, const char* file, TULONG* text_length);

// ---- national-language support -------------------------------------------
struct TCOUNTRYCODE {
  TULONG country;   // 0: the current country
  TULONG codepage;  // 0: the current code page
};

#pragma pack(push, 1)
// 44 bytes; the country code first.
struct TCOUNTRYINFO {
  TULONG country;
  TULONG codepage;
  TULONG date_format;       // 0 m-d-y, 1 d-m-y, 2 y-m-d
  char currency[5];
  char thousands_separator[2];
  char decimal_separator[2];
  char date_separator[2];
  char time_separator[2];
  TBYTE currency_format;
  TBYTE currency_decimals;
  TBYTE time_format;        // 0 12-hour, 1 24-hour
  TUSHORT reserved1[2];
  char data_separator[2];
  TUSHORT reserved2[5];
};
#pragma pack(pop)
static_assert(sizeof(TCOUNTRYINFO) == 44, "country record is 44 bytes");

// Writes the lead-byte ranges of the code page as (first, last) byte pairs
// ending with (0, 0); length is the buffer size.
TARN_API TRC DosQueryDBCSEnv(TULONG length, const TCOUNTRYCODE* country, char* buffer);
// Fills up to length bytes of the country record; *actual is the count written.
TARN_API TRC DosQueryCtryInfo(TULONG length, const TCOUNTRYCODE* country, TCOUNTRYINFO* info,
                              TULONG* actual);

// ---- stand-in helpers (not Tarn calls) -------------------------------------
// Maps a Tarn path onto the host file system (see the drive mapping above).
// For an existing file or folder the host path of it; otherwise the path with
// the existing prefix matched without regard to case and the rest as given.
// Answers 0 and fills buffer, or an error code (invalid drive, name too long).
TARN_API TRC TarnHostPath(const char* tarn_path, char* buffer, TULONG length);

}  // extern "C"
