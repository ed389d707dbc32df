// Address information that the generation pass attaches to expression
// nodes, and the sub-objects made from it.
#include "ilinfo.hpp"
#include "../cxxgen.hpp"
#include "../cxxsymb.hpp"
#include "../cxxtype.hpp"
#include "../base/msgtext.hpp"
#include "../base/options.hpp"
#include "../base/sysserv.hpp"

#include <cstring>

namespace {

// Builds the address information attached to expression nodes and turns it into named objects for
// alias analysis. An `ILAddrInfo` starts from a type with access flags or from a variable, and an
// `ILObject` made from it copies its place and owners, composes a printable name and, at
// optimisation level 2 or higher, works out the range it covers. The class and array tests look
// through qualifiers and accept null, so the naming code can ask about owners that may be absent.
Type* unqualified(Type* t)
{
    while (t && t->IsQualType())
        t = static_cast<QualType*>(t)->subtype;
    return t;
}

bool isClass(const ILObject* o)
{
    Type* t = o ? unqualified(o->type) : nullptr;
    return t && t->IsClassType();
}

bool isArray(const ILObject* o)
{
    Type* t = o ? unqualified(o->type) : nullptr;
    return t && t->IsArray();
}

const char* varText(const VarName* v)
{
    return v && v->name ? v->name->text : "";
}

// The printed name of a piece of storage found through its owners.
void composeName(BuildString& s, const ILObject& o)
{
    const ILObject* fe = o.fe_owner;
    const ILObject* wc = o.wc_owner;
    // The owners decide the form. For a variable `s`, a member `m` gives "s.m" and an array member
    // `a` gives "s.a[]". Without a variable the class stands in, as in "(*T).a[]". Combinations
    // not handled here leave the name empty.
    if (fe && isClass(fe)) {
        BuildString T;
        Type::Print(T, unqualified(fe->type), nullptr, nullptr);
        if (wc && isClass(wc)) {
            FE_ASSERT(fe->var != NULL);
            FE_ASSERT(o.var != NULL);
            s.Cat(varText(fe->var));
            s.Cat(".");
            s.Cat(varText(o.var));
        } else if (wc && isArray(wc)) {
            FE_ASSERT(wc->var != NULL);
            if (fe->var) {
                s.Cat(varText(fe->var));
            } else {
                s.Cat("(*");
                s.Cat(T.Text());
                s.Cat(")");
            }
            s.Cat(".");
            s.Cat(varText(wc->var));
            s.Cat("[]");
        } else if (!wc) {
            s.Cat("(*");
            s.Cat(T.Text());
            s.Cat(")");
            if (o.var) {
                s.Cat(".");
                s.Cat(varText(o.var));
            }
        }
    } else if (fe && wc && isArray(fe) && isArray(wc)) {
        FE_ASSERT(fe->var != NULL);
        FE_ASSERT(wc->var != NULL);
        s.Cat(varText(fe->var));
        s.Cat(".");
        s.Cat(varText(wc->var));
        s.Cat("[]");
    } else if (!fe && !wc && o.type) {
        Type::Print(s, o.type, nullptr, nullptr);
    }
}

} // namespace

ILAddrInfo::ILAddrInfo(Type* t, int32_t c, int32_t v)
{
    type = ILRepresentation(t);
    // The caller's flag can add const but not remove it: a const type stays const when `c` is 0.
    isConst = ILIsConst(t) || c;
    isVolatile = ILIsVolatile(t) || v;
}

ILAddrInfo::ILAddrInfo(VarName* v)
{
    ::ILObjNumber(v);
    ILObject* o = static_cast<ILObject*>(v->ilObject);
    // The call above has to come first, because the variable's object is read here and becomes the
    // start of all four owner links.
    fe_owner = wc_owner = current = outer = o;
    type = ILRepresentation(v->type);
    isConst = ILIsConst(v->type);
    isVolatile = ILIsVolatile(v->type);
    size = type ? type->Size() : 0;
}

ILObject::ILObject(const ILAddrInfo& ai)
{
    type = ILRepresentation(ai.type);
    isConst = ai.isConst;
    isVolatile = ai.isVolatile;
    var = ai.var;
    declFlag = var ? var->defKind : 0;
    fe_owner = ai.fe_owner;
    wc_owner = ai.wc_owner;
    offset = ai.offset;
    subOffset = ai.subOffset;
    BuildString s;
    composeName(s, *this);
    SetName(s.Text());
    referenced = 1;
    // At lower levels the alias offset and the size stay 0, so nothing may rely on them there.
    if (Options.optOptimize < 2)
        return;
    aliasOffset = offset;
    size = type ? type->Size() : 0;
    // An element counts as covering the whole array, so accesses to different elements share one
    // size.
    if (isArray(wc_owner))
        size = wc_owner->size;
    if (var && (var->kind & SK_Bitfield) && var->bitWidth > 0) {
        // Bit-fields are widened to four-byte units. At offset 6 the unit starts at 4 and 16 bits
        // precede the field's bytes; bit offset 10 with width 6 ends at 32 and gives size 4, while
        // width 7 ends at 33 and gives 8.
        aliasOffset = offset / 4 * 4;
        size = var->bitOffset + var->bitWidth + 8 * (offset % 4) <= 32 ? 4 : 8;
    }
}
