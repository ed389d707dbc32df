// Expression nodes: the counted node base and its handle.
#ifndef CXXEXPR_HPP
#define CXXEXPR_HPP

#include "base/festore.hpp"
#include "cxxhandl.hpp"

#include <cstdint>

class Type;
class PgmObject;
class eExpr;
typedef CountedHandle<eExpr> eExprHandle;

enum GenKind { LOAD_VALUE = 1 };

// Node flags used by the base layer.
enum : uint32_t {
    EF_Lvalue = 0x40,
    EF_Checked = 0x800,
    EF_Generated = 0x1000
};

class eExpr : public FeObject {
public:
    eExpr(PgmObject* owner, int32_t file, int32_t line, int32_t column)
        : owner(owner), file(file), line(line), column(column)
    {
    }
    virtual ~eExpr() {}
    virtual void Semantic(long flags, eExprHandle& result) = 0;
    virtual void Generate(GenKind kind, long, long) = 0;

    int32_t useCount = 0;
    uint32_t flags = 0;
    Type* type = nullptr;
    PgmObject* owner;
    int32_t file;
    int32_t line;
    int32_t column;
};

// Adds or drops one use held through a plain pointer.
inline void RetainNode(eExpr* e)
{
    if (e) {
        FE_ASSERT(e->useCount >= 0);
        ++e->useCount;
    }
}
inline void ReleaseNode(eExpr* e)
{
    if (!e)
        return;
    FE_ASSERT(e->useCount > 0);
    if (--e->useCount == 0) {
        e->useCount = -1;
        delete e;
    }
}

// The expression grammar's entry points used by the driver.
void ParseAssignExpr(eExprHandle& result);
void ParseCommaExpr(eExprHandle& result);

#endif
