// Building member-pointer values as node trees: member selections of the
// value's structure, integer constants, the value builders, and lifting an
// operand that must be read once.
#ifndef SYM_MEMPTRBUILD_HPP
#define SYM_MEMPTRBUILD_HPP

#include "../cxxexpr.hpp"
#include "../cxxtype.hpp"

class eTemp;

namespace memptrbuild {

// A member-pointer value built here.
constexpr uint32_t kMemPtrValue = 0x10000;

// Where new nodes go.
struct Pos {
    PgmObject* owner;
    long file;
    long line;
};
Pos at(eExpr* e);

// The member of that name of a value's structure.
VarName* memberOf(ClassType* rep, const char* name);
// object.name of the value's structure.
eExpr* select(const Pos& p, eExpr* object, ClassType* rep, const char* name);
eExpr* integer(const Pos& p, long v);
// The values: each member written by a copy in this order, the copy into
// "__pdisp" marked; the temporary is the result's.
eExpr* dataValue(const Pos& p, MemPtrType* t, eExpr* mdisp, eExpr* pdisp);
eExpr* funcValue(const Pos& p, MemPtrType* t, eExpr* fdisp, eExpr* faddr, eExpr* tdisp,
                 eExpr* pdisp);

// The null value of the type.
eExpr* nullValue(const Pos& p, MemPtrType* t);

// Lifts an operand with side effects (or a built value) into a temporary,
// so that the rebuilt tree reads it once; paste puts it back in front.
struct Lifted {
    eExprHandle expr;
    eExprHandle temp;
    void cut(eExprHandle& where);
    void paste(eExprHandle& into);
};

// Checks a value made here, types it as the member pointer and marks it.
void finishValue(eExprHandle& h, MemPtrType* t, bool keepSideEffect);

} // namespace memptrbuild

#endif
