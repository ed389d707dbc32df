// The expression list of the parser and the validity test of node
// handles.
#include "../cxxexpr.hpp"

// A null handle fails first, so the count is read only through a real pointer. Counts from 0 to
// 999999 pass; 1000000 and negative values do not.
bool isValidHandle(const eExprHandle& h)
{
    return h.get() && h->useCount >= 0 && h->useCount < 1000000;
}

// The expression list.

void ExprList::append(eExpr* e)
{
    Link* l = new Link;
    l->next = nullptr;
    l->expr = e;
    if (!head) {
        head = cursor = l;
        return;
    }
    // The walk may start anywhere, since first(), next() and prepend() move the cursor; it still
    // ends at the last link. Afterwards the cursor is on the new element, so appending during an
    // iteration makes next() return null.
    Link* last = cursor ? cursor : head;
    while (last->next)
        last = last->next;
    last->next = l;
    cursor = l;
}

void ExprList::prepend(eExpr* e)
{
    Link* l = new Link;
    l->next = head;
    l->expr = e;
    head = cursor = l;
}

eExpr* ExprList::first()
{
    cursor = head;
    return head ? head->expr.get() : nullptr;
}

eExpr* ExprList::next()
{
    if (cursor)
        cursor = cursor->next;
    return cursor ? cursor->expr.get() : nullptr;
}

void ExprList::clear()
{
    while (head) {
        Link* l = head;
        head = l->next;
        delete l;
    }
    cursor = nullptr;
}

ExprList& ExprList::operator=(const ExprList& source)
{
    if (&source == this)
        return *this;
    clear();
    // Pointers to the same nodes are appended, not copies of the nodes.
    for (Link* l = source.head; l; l = l->next)
        append(l->expr.get());
    return *this;
}

void ExprList::move(ExprList& source)
{
    if (&source == this)
        return;
    clear();
    head = source.head;
    cursor = source.cursor;
    source.head = source.cursor = nullptr;
}

int ExprList::count() const
{
    int n = 0;
    for (Link* l = head; l; l = l->next)
        ++n;
    return n;
}
