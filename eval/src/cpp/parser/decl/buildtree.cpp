// Trees built inside the front end: checked, finished and generated in
// one call; and the construction-table argument of destructor calls.
#include "buildtree.hpp"

#include "declhelp.hpp"

#include "../base/driver.hpp"
#include "../check/check.hpp"
#include "../parse/parser.hpp"
#include "../sema/temps.hpp"
#include "../sym/vftable.hpp"

namespace {

// Classes with a virtual base that has virtual functions are built and
// destroyed with construction tables.
constexpr uint32_t kNeedsConsTables = 0x2000000;
constexpr uint32_t kTableArgument = 0x1000000;

// The handle is passed both as the node and as the place for the result, so the check may replace
// the tree it holds. An empty handle is left alone.
void checkInto(eExprHandle& h)
{
    if (h)
        h->Semantic(0, h);
}

} // namespace

void ShakeAndBake(eExprHandle& root, long flags, GenKind kind)
{
    uint8_t saved = extractPending();
    // The destructor puts the saved request back on every way out, including the early return when
    // the check leaves no tree.
    struct Restore {
        uint8_t value;
        ~Restore() { extractPending() = value; }
    } restore{saved};
    root->Semantic(flags, root);
    if (!root)
        return;
    CompleteSemantic(root);
    // Finishing can also empty the handle or leave a tree without a type, and neither is
    // generated.
    if (root && root->type)
        root->Gen(kind, 0, 0);
}

eExpr* PassVftableTable(PgmObject* owner, long file, long line, BaseClass* base,
                        eExprHandle& h)
{
    // The table index sits above the low four bits of the flags, and an entry takes 4 bytes: flags
    // of 0x35 give index 3 and offset 12.
    long n = (static_cast<int32_t>(base->flags) >> 4) * 4;
    eExpr* offset = CreateInteger(owner, file, line, static_cast<unsigned long>(n),
                                  globStruct.intType, 0);
    eExpr* table = CreateIdentifier(owner, file, line, globStruct.specialNames[SN_vtt]);
    h = CreateAddExpr(owner, file, line, table, offset, 0);
    // The mark goes on before the check because the check may put a different node into the
    // handle.
    h->flags |= kTableArgument;
    checkInto(h);
    return h.get();
}

// A base, when given, decides alone: if its class needs no tables, objType is not consulted and
// only passZero matters. A complete object is therefore passed with a null base.
void PassVftableToDtor(BaseClass* base, ClassType* objType, eCallExpr* call, uint8_t passZero)
{
    FE_ASSERT(call->WhatAmI() == callExpr);
    PgmObject* owner = call->owner.get();
    if (base) {
        if (base->base && (base->base->classFlags & kNeedsConsTables)) {
            PassVftableTable(owner, call->file, call->line, base, call->vftableArg);
            return;
        }
    } else if (objType && (objType->classFlags & kNeedsConsTables)) {
        // A class flagged as needing tables must already have them, with a name, before a
        // destructor call for a complete object is built.
        FE_ASSERT(objType->consTables != nullptr && objType->consTables->name != nullptr);
        call->vftableArg = CreateIdentifier(owner, call->file, call->line,
                                            objType->consTables->name->name);
        checkInto(call->vftableArg);
        return;
    }
    if (passZero) {
        call->vftableArg = CreateInteger(owner, call->file, call->line, 0, globStruct.intType, 0);
        checkInto(call->vftableArg);
    }
}
