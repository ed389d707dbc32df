// Numbered diagnostics with severities, counters, the error limit and the
// saved errors of tentative parsing.
#ifndef DIAG_HPP
#define DIAG_HPP

#include "msgno.hpp"
#include <cstdint>

class ClassType;
class Symbol;
struct Token;

constexpr int MSG_FIRST = 3000;
constexpr int MSG_LAST = 3476;

int MessageSeverity(int number);

void error(int number, long file, long line, long column, const char* i1, const char* i2,
           const char* i3);
void error(int number, long file, long line, const char* i1, const char* i2, const char* i3);
void ParseError(int number, const char* i1, const char* i2, const char* i3);
void PutLocInfo(int number, long file, long line, const char* i1, ClassType* cls);
void PutLocInfo(int number, long file, long line, const char* i1, Symbol* sym);

void SaveThisError(int number, const char* i1, const char* i2, const char* i3);
void SaveThisError(int number, int textId, const char* i2, const char* i3);
void SaveError(int number, const char* i1, const char* i2, const char* i3);
void SaveError(int number, int textId, const char* i2, const char* i3);
void PutSavedError();
void FlushSavedError();
void PushSavedError();
void PopSavedError();
Token* SavedErrorCursor();
// The pending message number (0 when none).
int SavedErrorNumber();
// Drops the pending message and the stack (start of an expression).
void ResetSavedErrors();

extern int32_t totalMsgCount, infoMsgCount, warningMsgCount, errorMsgCount;
extern int32_t severeMsgCount, fatalMsgCount;
extern int32_t runningErrorCount;

// Listing hook: set by the listing while one is open.
extern void (*listingMessageHook)(const char* line, int column, int severity);

#endif
