// The front end's system layer: internal assertions, numbered message
// retrieval, stream wrappers, exits and small string and path helpers.
#ifndef SYSSERV_HPP
#define SYSSERV_HPP

#include <cstddef>
#include <cstdint>
#include <cstdio>

// A failed internal check abandons the current expression: throws the int 0
// and prints nothing.
[[noreturn]] void feAssertFail(const char* expr, const char* file, long line);
#define FE_ASSERT(cond) ((cond) ? (void)0 : feAssertFail(#cond, __FILE__, __LINE__))

// The front end's message file.
extern const char* const feMessageFile;

// Message kinds of RetrieveMessage.
enum { MSG_DIAGNOSTIC = 1, MSG_TEXT = 2 };
constexpr int TEXT_MSG_OFFSET = 476;

// A new copy (feNew) of message `number` with the inserts substituted; kind
// MSG_TEXT asks for number + 476. Never null.
char* RetrieveMessage(int kind, int number, const char* insert1, const char* insert2,
                      const char* insert3);
// The printed prefix of a message number: empty in this system.
const char* GenMessageNumber(int number, int severity);
// Forgets that the message file's version was checked (tests start afresh).
void ResetMessageRetriever();


#include <string>
// The host name of a Tarn file name (backslashes become slashes).
std::string HostFileName(const char* name);

// Stream wrappers over the C runtime's buffered files.
FILE* IOStreamOpen(const char* name, const char* mode);
size_t IOStreamRead(void* buffer, size_t size, size_t count, FILE* f);
int IOStreamSeek(FILE* f, long offset, int origin);
char* IOStream_GetLine(char* buffer, int size, FILE* f);
int IOStream_PutLine(const char* text, FILE* f);
int IOStream_PutLine(const char* text, size_t length, FILE* f);
int IOStreamClose(FILE* f);
int IOStream_Error(FILE* f);
void IOStream_ClearError(FILE* f);
int IOStreamUnlink(const char* name);

// Paths: Tarn names use backslashes, drive colons and lower case.
char* GetFullPathAndFileName(char* fileName);
const char* GetMainSourceFileName();
uint32_t GetFileStamp(const char* fileName);

void StartTiming();
void EndTiming(unsigned char);

// Exit paths; `feExitHook` replaces the process exit in tests.
[[noreturn]] void NormalExit(int code);
[[noreturn]] void ErrorExit(int code);
extern void (*feExitHook)(int code);
void printCtrl_C_Msg();
// The interrupt handler's decision for one exception number: 1 handled
// (continue), 0 passed on.
int SigIntTermHandler(uint32_t exceptionNumber);
extern uint8_t feStarted;
extern uint8_t feInterruptPending;

// Whether a printf format from the message file asks only for the given
// arguments: `types` has one letter per argument, 's' text, 'l' long,
// 'i' int; conversions may be positional (%2$s) or in order.
bool SafeFormat(const char* format, const char* types);

// String helpers: copies into front-end blocks, always terminated.
char* StrDup(const char* s);
char* StrNDup(const char* s, size_t n);
char* StrRChr(const char* s, char c);
void StrReplaceChar(char* s, char from, char to);
inline void SetFlag(uint32_t& w, uint32_t bits) { w |= bits; }
inline void ClearFlag(uint32_t& w, uint32_t bits) { w &= ~bits; }
inline bool TestFlag(uint32_t w, uint32_t bits) { return (w & bits) != 0; }

#endif
