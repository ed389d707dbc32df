// Saved errors of tentative parsing: only the message found furthest into
// the input is kept, and it is issued or dropped once the parse is decided.
#include "diag.hpp"
#include "msgtext.hpp"
#include "srcfile.hpp"
#include "../cxxcurs.hpp"

namespace {

struct SavedError {
    FE_CLASS_ALLOC(SavedError)
    SavedError* link;
    int32_t file;
    int32_t line;
    int32_t ppColumn;
    int32_t seq;
    int32_t column;
    int32_t number;
    Token* token;
    const char* insert1;
    int32_t textId;
    const char* insert2;
    const char* insert3;
};

SavedError pending = {nullptr, -1, 0, 0, 0, 0, 0, nullptr, nullptr, 0, nullptr, nullptr};
SavedError* stack;

void clearPending()
{
    pending.file = -1;
    pending.number = 0;
    pending.token = nullptr;
}

// Whether the current token lies at or beyond the pending record.
bool atOrBeyond()
{
    if (pending.file == -1)
        return true;
    int32_t file = Cursor.file(), line = Cursor.line();
    if (file != pending.file)
        return LineIsFurtherAhead(file, line, pending.file, pending.line);
    if (line != pending.line)
        return line > pending.line;
    Token* t = Cursor.current();
    int32_t ppColumn = t ? static_cast<int32_t>(t->lexToken.coords.column) - 1 : 0;
    if (ppColumn != pending.ppColumn)
        return ppColumn > pending.ppColumn;
    return Cursor.seq() >= pending.seq;
}

void record(int number, const char* i1, int textId, const char* i2, const char* i3)
{
    Token* t = Cursor.current();
    pending.file = Cursor.file();
    pending.line = Cursor.line();
    pending.ppColumn = t ? static_cast<int32_t>(t->lexToken.coords.column) - 1 : 0;
    pending.seq = Cursor.seq();
    pending.column = Cursor.column();
    pending.token = t;
    pending.number = number;
    pending.insert1 = i1;
    pending.textId = textId;
    pending.insert2 = i2;
    pending.insert3 = i3;
}

} // namespace

void SaveThisError(int number, const char* i1, const char* i2, const char* i3)
{
    record(number, i1, 0, i2, i3);
}

void SaveThisError(int number, int textId, const char* i2, const char* i3)
{
    record(number, nullptr, textId, i2, i3);
}

void SaveError(int number, const char* i1, const char* i2, const char* i3)
{
    if (atOrBeyond())
        SaveThisError(number, i1, i2, i3);
}

void SaveError(int number, int textId, const char* i2, const char* i3)
{
    if (atOrBeyond())
        SaveThisError(number, textId, i2, i3);
}

void PutSavedError()
{
    if (pending.number == 0)
        return;
    SavedError e = pending;
    clearPending();
    const char* ins[3] = {e.insert1, e.insert2, e.insert3};
    if (e.textId)
        ins[0] = Text(e.textId);
    for (const char*& s : ins) {
        if (!s) {
            Token* keep = Cursor.current();
            Cursor.setCurrent(e.token);
            s = e.token ? e.token->TokToString() : "";
            Cursor.setCurrent(keep);
            break;
        }
    }
    error(e.number, e.file, e.line, e.column, ins[0], ins[1], ins[2]);
}

void FlushSavedError()
{
    clearPending();
}

void PushSavedError()
{
    SavedError* s = new SavedError(pending);
    s->link = stack;
    stack = s;
    clearPending();
}

void PopSavedError()
{
    if (!stack) {
        clearPending();
        return;
    }
    SavedError* s = stack;
    stack = s->link;
    pending = *s;
    pending.link = nullptr;
    delete s;
}

Token* SavedErrorCursor()
{
    return pending.number ? pending.token : nullptr;
}

int SavedErrorNumber()
{
    return pending.number;
}

void ResetSavedErrors()
{
    clearPending();
    while (stack) {
        SavedError* s = stack;
        stack = s->link;
        delete s;
    }
}
