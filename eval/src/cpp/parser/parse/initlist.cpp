// Brace initialiser lists: one level per call, nested lists as
// sublists; serves declarations with initialisers.
#include "parser.hpp"

InitList::~InitList()
{
    // Recursion here follows the nesting of braces only, which the depth guard limits while
    // parsing.
    delete sublist;
    // The following elements go one by one, not by recursion along next.
    InitList* n = next;
    next = nullptr;
    while (n) {
        InitList* after = n->next;
        // Cutting the link first means the destructor of n finds no followers, so each element is
        // deleted once, by this loop.
        n->next = nullptr;
        delete n;
        n = after;
    }
}

void ParseInitList(InitList*& list)
{
    DepthGuard guard;
    list = nullptr;
    if (!guard.ok())
        return;
    Token* mark = Cursor.current();
    InitList** tail = &list;
    auto fail = [&]() {
        delete list;
        list = nullptr;
    };
    for (;;) {
        InitList* e = new InitList;
        e->hidden = CurHidden();
        *tail = e;
        // The element is linked before it is filled, so fail() also frees one that was only half
        // read.
        tail = &e->next;
        TokenValues v = Cursor.value();
        if (v == TKlbrace) {
            Cursor.advance();
            // The call starts behind the opening brace and leaves the closing one unread; this
            // level checks and skips it. A null sublist means failure, since a successful call
            // returns at least one element.
            ParseInitList(e->sublist);
            if (!e->sublist) {
                fail();
                break;
            }
            if (Cursor.value() != TKrbrace) {
                SaveError(M_SyntaxErrorExpectedInstead, TokString(TKrbrace), nullptr, nullptr);
                fail();
                break;
            }
            Cursor.advance();
        } else if (v == TKstring || v == KWfunction) {
            e->narrow = Cursor.StringValue();
            Cursor.advance();
        } else if (v == TKwstring) {
            e->wide = Cursor.StringValue();
            Cursor.advance();
        } else {
            eExprHandle item;
            ParseAssignExpr(item);
            if (!item) {
                fail();
                break;
            }
            e->exprs.append(item.get());
        }
        if (Cursor.value() != OPcomma)
            break;
        Cursor.advance();
        // A comma before the closing brace adds no element: { 1, 2, } gives two.
        if (Cursor.value() == TKrbrace)
            break;
    }
    if (!list)
        Cursor.setCurrent(mark);
}
