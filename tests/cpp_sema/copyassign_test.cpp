// How class objects are copied: plain bytes or through their special
// member functions, and the implicit copy assignment's body.
#include "bridge.hpp"
#include "cxxexpr.hpp"
#include "cxxtype.hpp"
#include "base/driver.hpp"
#include "parse/enodes.hpp"
#include "values.hpp"

#include <memory>
#include <string>

namespace {

class ClassCopies : public UngeneratedTest {
protected:
    // A class whose plain data one copy region covers.
    ClassType* Plain(const char* name) { return LaidOutClass(name, 0, CL_OneCopyRegion); }
    // A class copied part by part.
    ClassType* InParts(const char* name)
    {
        ClassType* c = LaidOutClass(name);
        c->flagBytes[0] &= ~CL_OneCopyRegion;
        return c;
    }
    eExprHandle Pointer(ClassType* c, uint32_t extra = 0) { return CheckedValue(CreatePtrType(c), extra); }
};

// The pointer a temporary names (every use of a pointer is one).
eExpr* Named(eExpr* e)
{
    EXPECT_EQ(e->WhatAmI(), tempExpr);
    return e->WhatAmI() == tempExpr ? static_cast<eTemp*>(e)->expr.get() : nullptr;
}
eExpr* Left(eExpr* e) { return static_cast<eExprWith2Operands*>(e)->lhs.get(); }
eExpr* Right(eExpr* e) { return static_cast<eExprWith2Operands*>(e)->rhs.get(); }
eExpr* Operand(eExpr* e) { return static_cast<eExprWith1Operand*>(e)->expr.get(); }
// p->name: the pointer and the member's name.
std::string Access(eExpr* e, eExpr*& pointer)
{
    EXPECT_EQ(e->WhatAmI(), arrowExpr);
    EXPECT_TRUE(e->TestFlag(EF_NoAccessCheck));
    pointer = Named(Left(e));
    EXPECT_EQ(Right(e)->WhatAmI(), identifierExpr);
    return static_cast<eIdentifier*>(Right(e))->name->text;
}

TEST_F(ClassCopies, WhichClassesPassByValue)
{
    struct {
        const char* name;
        uint32_t flags;
        bool byValue;
    } cases[] = {
        {"plain data", 0, true},
        {"destructor", CF_HasDestructor, false},
        {"generated copy constructor", CF_CopyCtor | CF_GeneratedCopyCtor, true},
        {"written copy constructor", CF_CopyCtor, false},
        {"member-wise copy constructor", CF_CopyCtor | CF_GeneratedCopyCtor | CF_NeedsCopy, false},
        {"constructors but no copy", CF_HasConstructors | CF_AssignOp, true},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        ClassType* cls = DeclaredClass(c.name);
        cls->classFlags |= CF_Defined | c.flags;
        cls->flagBytes[2] = 0x21;
        EXPECT_EQ(cls->MayPassByValue(), c.byValue);
        // The answer is kept beside the byte's other flags.
        EXPECT_EQ(cls->flagBytes[2] & ~CT_PassByValue, 0x21);
        // The answer is kept: later flags do not change it.
        cls->classFlags ^= CF_HasDestructor;
        EXPECT_EQ(cls->MayPassByValue(), c.byValue);
    }
}

TEST_F(ClassCopies, AClassNotDefinedPassesByValueUntilItIs)
{
    ClassType* cls = DeclaredClass("Later");
    cls->classFlags |= CF_HasDestructor;
    EXPECT_TRUE(cls->MayPassByValue());
    // Nothing was kept while it was not defined.
    cls->classFlags |= CF_Defined;
    EXPECT_FALSE(cls->MayPassByValue());
}

TEST_F(ClassCopies, PlainDataIsOneBlockCopy)
{
    ClassType* c = Plain("Point");
    eExprHandle target = Pointer(c), source = Pointer(c);
    eExprHandle body = c->DefaultCopyAssignBody(target.get(), source.get(), 1);
    // (*TL = *TR), *TL
    ASSERT_EQ(body->WhatAmI(), commaExpr);
    EXPECT_TRUE(body->TestFlag(EF_HasSideEffects | EF_IsGenerated));
    eExpr* copy = Left(body.get());
    ASSERT_EQ(copy->WhatAmI(), copyExpr);
    ASSERT_EQ(Left(copy)->WhatAmI(), indirectExpr);
    EXPECT_EQ(Named(Operand(Left(copy))), target.get());
    ASSERT_EQ(Right(copy)->WhatAmI(), indirectExpr);
    EXPECT_EQ(Named(Operand(Right(copy))), source.get());
    ASSERT_EQ(Right(body.get())->WhatAmI(), indirectExpr);
    EXPECT_EQ(Named(Operand(Right(body.get()))), target.get());
    // Each use is a temporary of its own, of the pointer's type.
    EXPECT_NE(Operand(Left(copy)), Operand(Right(body.get())));
    EXPECT_EQ(Operand(Left(copy))->type, target->type);
}

TEST_F(ClassCopies, AMemberWithItsOwnAssignmentIsAssignedFirst)
{
    ClassType* own = Plain("Own");
    own->AssertAssignOp(0);
    own->AssertAssignOp(1);
    own->classFlags &= ~CF_ImplicitAssignOp;
    ClassType* c = Plain("Holder");
    DeclaredMember(c, "data", CreateBaseType('i', 0));
    DeclaredMember(c, "part", own);
    eExprHandle target = Pointer(c), source = Pointer(c);
    eExprHandle body = c->DefaultCopyAssignBody(target.get(), source.get(), 1);
    // ((TL->part.__as(TR->part)), *TL = *TR), *TL
    ASSERT_EQ(body->WhatAmI(), commaExpr);
    eExpr* chain = Left(body.get());
    ASSERT_EQ(chain->WhatAmI(), commaExpr);
    EXPECT_EQ(Right(chain)->WhatAmI(), copyExpr);
    eExpr* call = Left(chain);
    ASSERT_EQ(call->WhatAmI(), callExpr);
    EXPECT_TRUE(call->TestFlag(EF_NoAccessCheck));
    eExpr* callee = Operand(call);
    ASSERT_EQ(callee->WhatAmI(), dotExpr);
    EXPECT_TRUE(callee->TestFlag(EF_NoAccessCheck));
    EXPECT_STREQ(static_cast<eIdentifier*>(Right(callee))->name->text, "__as");
    eExpr* p = nullptr;
    EXPECT_EQ(Access(Left(callee), p), "part");
    EXPECT_EQ(p, target.get());
    eCallExpr* c1 = static_cast<eCallExpr*>(call);
    ASSERT_EQ(c1->args.count(), 1);
    EXPECT_EQ(Access(c1->args.first(), p), "part");
    EXPECT_EQ(p, source.get());
}

TEST_F(ClassCopies, AMemberWithAnImplicitAssignmentIsExpandedInPlace)
{
    ClassType* inner = Plain("Inner");
    inner->AssertAssignOp(1);
    ClassType* c = Plain("Outer");
    DeclaredMember(c, "in", inner);
    eExprHandle target = Pointer(c), source = Pointer(c);
    eExprHandle body = c->DefaultCopyAssignBody(target.get(), source.get(), 1);
    // The inner body, ((*TL' = *TR'), *TL'), over &TL->in and &TR->in.
    eExpr* chain = Left(body.get());
    ASSERT_EQ(chain->WhatAmI(), commaExpr);
    eExpr* innerBody = Left(chain);
    ASSERT_EQ(innerBody->WhatAmI(), commaExpr);
    eExpr* innerCopy = Left(innerBody);
    ASSERT_EQ(innerCopy->WhatAmI(), copyExpr);
    eExpr* address = Named(Operand(Left(innerCopy)));
    ASSERT_EQ(address->WhatAmI(), addressExpr);
    eExpr* p = nullptr;
    EXPECT_EQ(Access(Operand(address), p), "in");
    EXPECT_EQ(p, target.get());
}

TEST_F(ClassCopies, VirtualBasesOnlyInTheCompleteObject)
{
    ClassType* v = Plain("VBase");
    ClassType* d = InParts("Derived");
    BaseClass record;
    record.base = v;
    record.flags = 0x1;
    record.ptrName = new MemberName(N("__vbp"), d);
    std::unique_ptr<MemberName> vbp(record.ptrName);
    vbp->type = CreatePtrType(v);
    d->vBases.Push(&record);
    record.ptrName = nullptr;
    eExprHandle target = Pointer(d), source = Pointer(d);
    eExprHandle whole = d->DefaultCopyAssignBody(target.get(), source.get(), 1);
    // (*(TL->vbp) = *(TR->vbp)), *TL
    ASSERT_EQ(whole->WhatAmI(), commaExpr);
    eExpr* copy = Left(whole.get());
    ASSERT_EQ(copy->WhatAmI(), copyExpr);
    ASSERT_EQ(Left(copy)->WhatAmI(), indirectExpr);
    eExpr* p = nullptr;
    EXPECT_EQ(Access(Operand(Left(copy)), p), "__vbp");
    EXPECT_EQ(p, target.get());
    ASSERT_EQ(Right(copy)->WhatAmI(), indirectExpr);
    EXPECT_EQ(Access(Operand(Right(copy)), p), "__vbp");
    EXPECT_EQ(p, source.get());
    // A base-class part leaves it to the complete object: nothing is
    // copied, the body is the source, then *TL.
    eExprHandle part = d->DefaultCopyAssignBody(Pointer(d).get(), source.get(), 0);
    ASSERT_EQ(part->WhatAmI(), commaExpr);
    EXPECT_EQ(Left(part.get()), source.get());
    // A virtual base a user-declared assignment copies is left out too.
    d->vBases.head->flags |= 0x2;
    eExprHandle marked = d->DefaultCopyAssignBody(Pointer(d).get(), source.get(), 1);
    EXPECT_EQ(Left(marked.get()), source.get());
    d->vBases.Clear();
}

TEST_F(ClassCopies, DirectBasesAreCopiedBeforeTheData)
{
    ClassType* b = Plain("Base");
    ClassType* d = InParts("Child");
    BaseClass record;
    record.base = b;
    MemberName part(N("__base"), d);
    part.type = b;
    record.varName = &part;
    d->bases = &record;
    // The record lives here: the class lets go of it however the test ends.
    struct Unlink {
        ClassType* c;
        ~Unlink() { c->bases = nullptr; }
    } unlink{d};
    eExprHandle target = Pointer(d), source = Pointer(d);
    eExprHandle body = d->DefaultCopyAssignBody(target.get(), source.get(), 1);
    // (TL->__base = *&(TR->__base)), *TL
    ASSERT_EQ(body->WhatAmI(), commaExpr);
    eExpr* copy = Left(body.get());
    ASSERT_EQ(copy->WhatAmI(), copyExpr);
    eExpr* p = nullptr;
    EXPECT_EQ(Access(Left(copy), p), "__base");
    EXPECT_EQ(p, target.get());
    ASSERT_EQ(Right(copy)->WhatAmI(), indirectExpr);
    ASSERT_EQ(Operand(Right(copy))->WhatAmI(), addressExpr);
    EXPECT_EQ(Access(Operand(Operand(Right(copy))), p), "__base");
    EXPECT_EQ(p, source.get());
    // The base's part names the base's own member, not another base's.
    EXPECT_EQ(static_cast<eIdentifier*>(Right(Left(copy)))->var, &part);
    // A base with an implicit assignment of its own is expanded in place
    // over the base part's address, without its virtual bases.
    b->AssertAssignOp(1);
    body = d->DefaultCopyAssignBody(target.get(), source.get(), 1);
    eExpr* inner = Left(body.get());
    ASSERT_EQ(inner->WhatAmI(), commaExpr);
    ASSERT_EQ(Left(inner)->WhatAmI(), copyExpr);
    eExpr* address = Named(Operand(Left(Left(inner))));
    ASSERT_EQ(address->WhatAmI(), addressExpr);
}

TEST_F(ClassCopies, AnArrayOfAssignedClassesIsOneRuntimeCall)
{
    ClassType* e = Plain("Elem");
    e->AssertAssignOp(0);
    ClassType* c = Plain("Grid");
    DeclaredMember(c, "cells", CreateArrayType(CreateArrayType(e, 3), 2));
    eExprHandle target = Pointer(c), source = Pointer(c);
    eExprHandle body = c->DefaultCopyAssignBody(target.get(), source.get(), 1);
    eExpr* chain = Left(body.get());
    ASSERT_EQ(chain->WhatAmI(), commaExpr);
    eExpr* call = Left(chain);
    ASSERT_EQ(call->WhatAmI(), callExpr);
    // The arguments: target, source, the count 2 x 3, the element size, the
    // element's assignment.
    eCallExpr* vec = static_cast<eCallExpr*>(call);
    ASSERT_EQ(vec->args.count(), 5);
    vec->args.first();
    vec->args.next();
    eExpr* count = vec->args.next();
    ASSERT_EQ(count->WhatAmI(), integerExpr);
    EXPECT_EQ(static_cast<eInteger*>(count)->value, 6);
    eExpr* size = vec->args.next();
    ASSERT_EQ(size->WhatAmI(), typeSizeExpr);
    EXPECT_EQ(static_cast<eTypeSizeExpr*>(size)->theType, e);
}

TEST_F(ClassCopies, APointerWithASideEffectIsEvaluatedOnce)
{
    ClassType* c = Plain("Once");
    eExprHandle target = Pointer(c, EF_HasSideEffects), source = Pointer(c);
    eExprHandle body = c->DefaultCopyAssignBody(target.get(), source.get(), 1);
    // ((real = target), *T = *TR), *T, each T naming the real temporary.
    eExpr* chain = Left(body.get());
    ASSERT_EQ(chain->WhatAmI(), commaExpr);
    eExpr* store = Left(chain);
    ASSERT_EQ(store->WhatAmI(), copyExpr);
    EXPECT_EQ(Right(store), target.get());
    ASSERT_EQ(Left(store)->WhatAmI(), tempExpr);
    eExpr* real = Left(store);
    EXPECT_TRUE(real->TestFlag(EF_IsRealTemp));
    EXPECT_EQ(Named(Operand(Right(body.get()))), real);
    EXPECT_EQ(Named(Operand(Left(Right(chain)))), real);
}

TEST_F(ClassCopies, NoCopyOfAClassReportedNotDefinedOrOfUntypedPointers)
{
    ClassType* c = Plain("Gone");
    c->classFlags |= CF_Reported;
    eExprHandle target = Pointer(c), source = Pointer(c);
    eExprHandle body = c->DefaultCopyAssignBody(target.get(), source.get(), 1);
    ASSERT_EQ(body->WhatAmI(), commaExpr);
    EXPECT_TRUE(body->TestFlag(EF_HasSideEffects));
    EXPECT_EQ(Left(body.get()), source.get());
    EXPECT_EQ(Right(body.get()), target.get());
    ClassType* d = Plain("Here");
    eExprHandle untyped = CheckedValue(nullptr);
    body = d->DefaultCopyAssignBody(untyped.get(), source.get(), 1);
    ASSERT_EQ(body->WhatAmI(), commaExpr);
    EXPECT_EQ(Right(body.get()), untyped.get());
}

} // namespace
