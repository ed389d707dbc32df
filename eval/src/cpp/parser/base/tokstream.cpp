// Source texts rebuilt from kept tokens.
#include "../cxxcurs.hpp"
#include "msgtext.hpp"
#include "sysserv.hpp"

char* StreamString(Token* first, Token* end, int all, int32_t column, int32_t* offset)
{
    BuildString b;
    if (offset)
        *offset = -1;
    bool any = false;
    for (Token* t = first; t && t != end; t = t->next) {
        Cursor.setCurrent(t);
        if (!all && t->line() <= 0)
            continue;
        if (any && t->lexToken.blanks)
            b.Cat(' ');
        if (offset && t->column == column)
            *offset = b.Length();
        b.Cat(t->TokToString());
        any = true;
    }
    if (end)
        Cursor.setCurrent(end);
    return b.TakeArena();
}

char* TokenCursor::RebuildSrcLine(int32_t file, int32_t line, int32_t& column)
{
    BuildString b;
    int32_t wanted = column;
    column = -1;
    bool named = false;
    bool any = false;
    for (Token* t = first(); t; t = t->next) {
        if (t->file() != file || t->line() != line)
            continue;
        for (uint32_t i = any ? t->lexToken.blanks : 0; i > 0; --i)
            b.Cat(' ');
        if (t->column == wanted)
            column = b.Length();
        b.Cat(t->TokToString());
        any = true;
        if (t->value() >= TKid && t->value() <= KWfunction)
            named = true;
    }
    return named ? b.TakeArena() : nullptr;
}
