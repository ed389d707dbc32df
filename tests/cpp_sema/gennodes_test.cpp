// The nodes the semantic pass builds itself: pointer adjustments between
// derived and base classes, temporaries and their side records, generated
// conversions and the finishing step before generation.
#include "bridge.hpp"
#include "cxxexpr.hpp"
#include "cxxtype.hpp"
#include "base/driver.hpp"
#include "cxxcurs.hpp"
#include "parse/enodes.hpp"
#include "sema/temps.hpp"
#include "values.hpp"

#include <string>

namespace {

// Checks the nodes that the semantic pass creates on its own account. Tests build a node by hand,
// put it in an eExprHandle and run Semantic, which receives that handle by reference and may put
// another node into it, so results are read through the handle. Work left for the end of an
// expression is recorded in two global pending values, which CompleteSemantic carries out or
// ResetExprGlobals drops. The fixture resets both values before each test and switches code
// generation on, because CompleteSemantic does nothing without it.
class GeneratedNodes : public SymTest {
protected:
    void SetUp() override
    {
        SymTest::SetUp();
        globStruct.generateCode = 1;
        extractPending() = 0;
        dtorCallsPending() = 0;
    }
    Type* B(char letter) { return CreateBaseType(letter, 0); }
    Type* P(Type* t) { return CreatePtrType(t); }
    ClassType* Import(const char* name) { return ImportedClass(name); }
    // First (at 0) and Second (at 8) are bases of Derived; Inner lies at 4
    // inside VBase, the virtual base of VDerived.
    void Hierarchy()
    {
        ScopeRecord* first = sym::cls(sym::file, "First", 8);
        ScopeRecord* second = sym::cls(sym::file, "Second", 4);
        ScopeRecord* derived = sym::cls(sym::file, "Derived", 16);
        sym::base(*derived, *first, 0);
        sym::base(*derived, *second, 8);
        ScopeRecord* inner = sym::cls(sym::file, "Inner", 4);
        ScopeRecord* vbase = sym::cls(sym::file, "VBase", 8);
        ScopeRecord* vderived = sym::cls(sym::file, "VDerived", 16);
        sym::base(*vbase, *inner, 4);
        sym::base(*vderived, *vbase, 4, true);
    }
    // Returns whatever the handle holds after the check. That may be the operand itself, as when
    // the offset is 0, so callers must look at the node kind before casting.
    template <class Node>
    eExprHandle Adjust(Type* cls, eExprHandle operand, uint32_t flags = 0)
    {
        Node* n = new Node(nullptr, 0, 7, 0);
        n->type = cls;
        n->expr = operand;
        n->SetFlag(flags);
        eExprHandle h(n);
        h->Semantic(0, h);
        return h;
    }
    // Type and checked flag are set by hand because this node does not go through Semantic before
    // it is used as an operand.
    eExprHandle Address(Type* pointee)
    {
        eAddressExpr* a = new eAddressExpr(nullptr, 0, 7, 0);
        a->expr = CheckedValue(pointee, EF_IsLvalue);
        a->type = P(pointee);
        a->SetFlag(EF_HasBeenChecked);
        return eExprHandle(a);
    }
    // Returns a bare pointer that the caller must put into a handle or another node. The flags are
    // set before SetExpr because SetExpr refuses a temporary marked as real.
    eTemp* Temp(Type* t, eExpr* e = nullptr, uint32_t flags = EF_IsGenerated)
    {
        eTemp* temp = new eTemp(nullptr, 0, 9, 0);
        temp->type = t;
        temp->SetFlag(flags);
        if (e)
            temp->SetExpr(e);
        return temp;
    }
};

TEST_F(GeneratedNodes, DerivedToBaseOffsets)
{
    Hierarchy();
    ClassType* first = Import("First");
    ClassType* second = Import("Second");
    ClassType* derived = Import("Derived");
    ClassType* inner = Import("Inner");
    ClassType* vbase = Import("VBase");
    ClassType* vderived = Import("VDerived");
    // The field stays tells whether the adjustment node survives. Through the virtual base, offset
    // counts from the start of that base and not from the derived class: VBase itself gives 0, and
    // Inner gives 4.
    struct Case {
        ClassType* from;
        ClassType* to;
        uint32_t flags;
        bool stays;
        int32_t offset;
    } cases[] = {
        {derived, first, 0, false, 0},
        {derived, second, 0, true, 8},
        {vderived, vbase, 0x8000, true, 0},
        {vderived, inner, 0x8000, true, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.to->NameText());
        eExprHandle operand = CheckedValue(P(c.from));
        eExpr* node = operand.get();
        eExprHandle h = Adjust<ePtrDtoB>(c.to, operand, c.flags);
        EXPECT_EQ(h->type, P(c.to));
        if (!c.stays) {
            // With offset 0 nothing has to be computed, so the node drops out and its operand is
            // retyped in place.
            EXPECT_EQ(h.get(), node);
            continue;
        }
        ASSERT_EQ(h->WhatAmI(), ptrDtoBExpr);
        ePtrDtoB* adj = static_cast<ePtrDtoB*>(h.get());
        EXPECT_EQ(adj->expr.get(), node);
        EXPECT_EQ(adj->offset, c.offset);
        EXPECT_FALSE(adj->TestFlag(0x1000000));
        if (c.flags) {
            // The member that holds the virtual base's address.
            BaseClass* v = vderived->vBases.head;
            ASSERT_NE(v, nullptr);
            ASSERT_NE(v->ptrName, nullptr);
            // The virtual base is reached through a pointer stored in the object, so the node
            // needs that member's offset as well as the distance to go from the base it points to.
            EXPECT_EQ(adj->vbpOffset, v->ptrName->Offset());
        } else {
            EXPECT_EQ(adj->vbpOffset, 0);
        }
    }
    // The address of an object is never null.
    eExprHandle h = Adjust<ePtrDtoB>(second, Address(derived));
    ASSERT_EQ(h->WhatAmI(), ptrDtoBExpr);
    EXPECT_TRUE(h->TestFlag(0x1000000));
    EXPECT_TRUE(sym::messages.empty());
}

TEST_F(GeneratedNodes, BaseToDerivedOffsets)
{
    Hierarchy();
    ClassType* first = Import("First");
    ClassType* second = Import("Second");
    ClassType* derived = Import("Derived");
    eExprHandle operand = CheckedValue(P(first));
    eExpr* node = operand.get();
    // First lies at 0, so going back to Derived also just retypes the operand.
    eExprHandle h = Adjust<ePtrBtoD>(derived, operand);
    EXPECT_EQ(h.get(), node);
    EXPECT_EQ(h->type, P(derived));
    h = Adjust<ePtrBtoD>(derived, CheckedValue(P(second)));
    ASSERT_EQ(h->WhatAmI(), ptrBtoDExpr);
    // The offset is the same positive 8 as in the opposite direction. The kind of the node, not
    // the sign of the offset, tells which way to move.
    EXPECT_EQ(static_cast<ePtrBtoD*>(h.get())->offset, 8);
    EXPECT_EQ(h->type, P(derived));
    EXPECT_FALSE(h->TestFlag(0x1000000));
    h = Adjust<ePtrBtoD>(derived, Address(second));
    EXPECT_TRUE(h->TestFlag(0x1000000));
}

TEST_F(GeneratedNodes, AdjustmentsKeepQualifiers)
{
    Hierarchy();
    ClassType* second = Import("Second");
    ClassType* derived = Import("Derived");
    Type* constDerived = CreateQualType(derived, T_Const);
    eExprHandle h = Adjust<ePtrDtoB>(second, CheckedValue(P(constDerived)));
    // Types are compared by address here, which relies on the Create functions returning the same
    // object for equal arguments. The const of the pointee moves to the new pointee, and
    // qualifiers of the pointer itself stay on the pointer.
    EXPECT_EQ(h->type, P(CreateQualType(second, T_Const)));
    h = Adjust<ePtrDtoB>(second, CheckedValue(CreateQualType(P(constDerived), T_Const)));
    EXPECT_EQ(h->type, CreateQualType(P(CreateQualType(second, T_Const)), T_Const));
    h = Adjust<ePtrBtoD>(derived, CheckedValue(CreateQualType(P(second), T_Volatile)));
    EXPECT_EQ(h->type, CreateQualType(P(derived), T_Volatile));
}

TEST_F(GeneratedNodes, IncompleteClassesAreReportedOnce)
{
    Hierarchy();
    ClassType* derived = Import("Derived");
    ClassType* undefined = DeclaredClass("Undefined");
    // Both rounds belong to the same expression, so the second one leaves its node untyped as well
    // but adds no message.
    for (int i = 0; i < 2; ++i) {
        eExprHandle h = Adjust<ePtrDtoB>(undefined, CheckedValue(P(derived)));
        EXPECT_EQ(h->WhatAmI(), ptrDtoBExpr);
        EXPECT_EQ(h->type, nullptr);
    }
    EXPECT_EQ(sym::messages, std::vector<int>{3013});
    // An operand whose check failed leaves the adjustment untyped, silently.
    eExprHandle h = Adjust<ePtrDtoB>(derived, CheckedValue(nullptr));
    EXPECT_EQ(h->type, nullptr);
    EXPECT_EQ(sym::messages.size(), 1u);
}

TEST_F(GeneratedNodes, TemporariesTakeTheirExpressionsType)
{
    // A temporary of a const type is not modifiable.
    eExprHandle h(Temp(CreateQualType(B('i'), T_Const)));
    h->Semantic(0, h);
    EXPECT_TRUE(h->TestFlag(EF_HasStorage));
    EXPECT_FALSE(h->TestFlag(EF_IsModifiable));
    // Checking a temporary without an expression notes that destructor calls and storage still
    // have to be dealt with at the end of the expression.
    EXPECT_EQ(dtorCallsPending(), 1);
    // With an expression: its type, and an address computation.
    h = Temp(B('c'), CheckedValue(B('l')).get());
    // The temporary was built as B('c') but takes the type of its expression, B('l').
    h->Semantic(0, h);
    EXPECT_EQ(h->type, B('l'));
    EXPECT_TRUE(h->TestFlag(EF_IsModifiable | EF_IsAddressCalc));
    // A temporary of reference type becomes an indirection of itself.
    Type* ref = CreateRefType(B('i'));
    eTemp* t = Temp(B('c'), CheckedValue(ref).get());
    h = t;
    h->Semantic(0, h);
    ASSERT_EQ(h->WhatAmI(), indirectExpr);
    // The indirection now in the handle holds the temporary, which keeps the pointer t valid. The
    // temporary itself is retyped from reference to pointer, matching what the indirection expects
    // of its operand.
    EXPECT_EQ(static_cast<eIndirectExpr*>(h.get())->expr.get(), t);
    EXPECT_EQ(t->type, P(B('i')));
    // Kept as a reference when the context asks.
    t = Temp(B('c'), CheckedValue(ref).get());
    h = t;
    // The context value 0x10 suppresses the indirection, so the same node stays in the handle with
    // its reference type.
    h->Semantic(0x10, h);
    EXPECT_EQ(h.get(), t);
    EXPECT_EQ(t->type, ref);
    // An expression that failed leaves the temporary with its own type.
    t = Temp(B('c'), CheckedValue(nullptr).get());
    h = t;
    h->Semantic(0, h);
    EXPECT_EQ(t->type, B('c'));
    EXPECT_FALSE(t->TestFlag(EF_IsAddressCalc));
}

TEST_F(GeneratedNodes, TakenAddressesReachTheExpression)
{
    eTemp* t = Temp(B('i'));
    eExprHandle h(t);
    h->Semantic(0x100, h);
    EXPECT_TRUE(t->TestFlag(EF_AddressTaken));
    eTemp* inner = Temp(B('i'));
    // The mark was set on t before it had an expression, so SetExpr has to hand it on. Otherwise
    // an address taken early would be lost for the node that really supplies the object.
    t->SetExpr(inner);
    EXPECT_TRUE(inner->TestFlag(EF_AddressTaken));
    // A real temporary takes no expression.
    eExprHandle real(Temp(B('i'), nullptr, EF_IsRealTemp));
    EXPECT_TRUE(Abandons([&] { static_cast<eTemp*>(real.get())->SetExpr(inner); }));
}

TEST_F(GeneratedNodes, ResultTemporaries)
{
    eExprHandle plain = CheckedValue(B('i'));
    EXPECT_EQ(plain->ResultTemp(), nullptr);
    eTemp* bare = Temp(B('i'));
    eExprHandle a(bare);
    EXPECT_EQ(bare->ResultTemp(), bare);
    // A chain of temporaries owns the storage of its innermost one.
    eTemp* outer = Temp(B('i'), Temp(B('i'), bare));
    eExprHandle b(outer);
    EXPECT_EQ(outer->ResultTemp(), bare);
    // The node stored is the outer temporary, yet ResultTemp follows the chain from there and
    // returns bare.
    plain->ResultTempNode(outer);
    EXPECT_EQ(plain->ResultTemp(), bare);
    // A real temporary or a value that is no temporary ends it.
    eExprHandle c(Temp(B('i'), nullptr, EF_IsRealTemp));
    EXPECT_EQ(c->ResultTemp(), nullptr);
    eExprHandle d(Temp(B('i'), CheckedValue(B('i')).get()));
    EXPECT_EQ(d->ResultTemp(), nullptr);
    plain->ResultTempNode(d.get());
    // The record is set, but the chain behind it ends in a value that is no temporary, so there is
    // no storage to name.
    EXPECT_EQ(plain->ResultTemp(), nullptr);
}

TEST_F(GeneratedNodes, SideRecordsExistOnlyWhenNeeded)
{
    eExprHandle h = CheckedValue(B('i'));
    EXPECT_EQ(h->ResultTempNode(), nullptr);
    EXPECT_EQ(h->ConstructedTemp(), nullptr);
    EXPECT_EQ(h->StateChange(), nullptr);
    EXPECT_EQ(h->DestructorCall(), nullptr);
    // Storing null in a node without a side record must not create one, just as the getters above
    // do not.
    h->DestructorCall(nullptr);
    EXPECT_EQ(h->sideRecord, nullptr);
    eExprHandle v = CheckedValue(B('i'));
    h->StateChange(v.get());
    ASSERT_NE(h->sideRecord, nullptr);
    EXPECT_EQ(h->StateChange(), v.get());
    // One use is the local handle v and the other is the side record, which therefore shares
    // ownership. Clearing the entry gives that use back.
    EXPECT_EQ(v->useCount, 2);
    h->StateChange(nullptr);
    EXPECT_EQ(v->useCount, 1);
}

TEST_F(GeneratedNodes, DestructorCallsFormACommaChain)
{
    eExprHandle first = CheckedValue(B('i'), 0, 1);
    eExprHandle second = CheckedValue(B('i'), 0, 2);
    eCommaExpr* root = new eCommaExpr(nullptr, 0, 3, 0);
    root->lhs = CheckedValue(B('i'));
    root->rhs = CheckedValue(B('i'));
    root->lhs->DestructorCall(first.get());
    root->rhs->DestructorCall(second.get());
    eExprHandle tree(root);
    eExprHandle list;
    tree->BldDestructorCalls(list);
    ASSERT_EQ(list->WhatAmI(), commaExpr);
    eCommaExpr* chain = static_cast<eCommaExpr*>(list.get());
    // A comma evaluates its left side first, so the call found on the right operand runs before
    // the one on the left: destruction happens in reverse order of evaluation.
    EXPECT_EQ(chain->lhs.get(), second.get());
    EXPECT_EQ(chain->rhs.get(), first.get());
    // The walk moves the calls out of the tree instead of copying them, which keeps an object from
    // being destroyed twice if the tree is walked again.
    EXPECT_EQ(root->lhs->DestructorCall(), nullptr);
    // A second walk adds nothing.
    eExprHandle again;
    tree->BldDestructorCalls(again);
    EXPECT_EQ(again.get(), nullptr);
}

TEST_F(GeneratedNodes, StorageOfATemporaryIsReported)
{
    eTemp* t = Temp(B('i'));
    eExprHandle h(t);
    h->Semantic(0, h);
    eExprHandle list;
    h->BldDestructorCalls(list);
    // The walk for destructor calls is also the place where a temporary without an expression gets
    // its variable.
    EXPECT_NE(t->tempVar, nullptr);
    EXPECT_EQ(sym::messages, std::vector<int>{3350});
    // A temporary with an expression needs none.
    eTemp* alias = Temp(B('i'), CheckedValue(B('i')).get());
    eExprHandle a(alias);
    alias->BldDestructorCalls(list);
    EXPECT_EQ(alias->tempVar, nullptr);
    EXPECT_EQ(sym::messages.size(), 1u);
}

TEST_F(GeneratedNodes, CompleteSemanticRunsPendingWork)
{
    eTemp* t = Temp(B('i'));
    eExprHandle root(t);
    root->Semantic(0, root);
    // Set by hand, since nothing in this tree asks for an extraction. The other value was already
    // set by the Semantic call above.
    extractPending() = 1;
    // With the generate flag clear nothing happens.
    globStruct.generateCode = 0;
    CompleteSemantic(root);
    // The pending values must survive the skipped call, because the second call below relies on
    // them to do the work.
    EXPECT_EQ(extractPending(), 1);
    EXPECT_EQ(dtorCallsPending(), 1);
    EXPECT_EQ(t->tempVar, nullptr);
    globStruct.generateCode = 1;
    CompleteSemantic(root);
    EXPECT_EQ(extractPending(), 0);
    EXPECT_EQ(dtorCallsPending(), 0);
    EXPECT_NE(t->tempVar, nullptr);
    // A root without a type clears the byte and builds nothing.
    eTemp* untyped = Temp(nullptr);
    eExprHandle other(untyped);
    dtorCallsPending() = 1;
    CompleteSemantic(other);
    // A failed expression still has to clear the value, or the next expression would inherit work
    // that is not its own.
    EXPECT_EQ(dtorCallsPending(), 0);
    EXPECT_EQ(untyped->tempVar, nullptr);
}

TEST_F(GeneratedNodes, PendingWorkDoesNotOutliveItsExpression)
{
    extractPending() = 1;
    dtorCallsPending() = 1;
    ResetExprGlobals();
    EXPECT_EQ(extractPending(), 0);
    EXPECT_EQ(dtorCallsPending(), 0);
}

TEST_F(GeneratedNodes, CutAndPaste)
{
    eExprHandle value = CheckedValue(B('l'), 0, 12);
    eExpr* node = value.get();
    eExprHandle lifted, temp;
    // Cut puts the original node into lifted and leaves one temporary, shared by value and temp,
    // in its old place. The temporary takes over the type and line of the node it replaces.
    Cut(value, lifted, temp);
    EXPECT_EQ(lifted.get(), node);
    ASSERT_EQ(value->WhatAmI(), tempExpr);
    EXPECT_EQ(value.get(), temp.get());
    EXPECT_EQ(temp->type, B('l'));
    EXPECT_EQ(temp->line, 12);
    // The caller builds over the temporary; the evaluation goes in front.
    eExprHandle use = CheckedValue(B('i'));
    // The result is a comma whose left side copies the lifted value into the temporary. It runs
    // first, so the expression built over the temporary finds it filled.
    Paste(use, temp, lifted);
    ASSERT_EQ(use->WhatAmI(), commaExpr);
    eCommaExpr* comma = static_cast<eCommaExpr*>(use.get());
    ASSERT_EQ(comma->lhs->WhatAmI(), copyExpr);
    eCopyExpr* copy = static_cast<eCopyExpr*>(comma->lhs.get());
    EXPECT_EQ(copy->lhs.get(), temp.get());
    EXPECT_EQ(copy->rhs.get(), node);
    EXPECT_TRUE(copy->TestFlag(EF_IsGenerated));
}

TEST_F(GeneratedNodes, GeneratedConversionsFold)
{
    eInteger* i = new eInteger(nullptr, 0, 5, 0);
    i->value = 300;
    i->type = B('i');
    i->SetFlag(EF_IsArithmeticConst);
    eGenConv* c = new eGenConv(nullptr, 0, 5, 0);
    c->expr = i;
    c->type = CreateBaseType('c', KWsigned);
    eExprHandle h(c);
    h->Semantic(0, h);
    EXPECT_TRUE(h->TestFlag(EF_IsArithmeticConst));
    // Converting to signed char keeps the low eight bits: 300 - 256 = 44. The conversion was built
    // without the constant flag and got it from its operand during the check.
    EXPECT_EQ(h->EvalLong(), 44);
    eReal* r = new eReal(nullptr, 0, 5, 0);
    r->value = 2.9L;
    r->type = B('d');
    r->SetFlag(EF_IsArithmeticConst);
    c = new eGenConv(nullptr, 0, 5, 0);
    c->expr = r;
    c->type = B('i');
    c->SetFlag(EF_IsArithmeticConst | EF_NotConstantExpr);
    h = c;
    h->Semantic(0, h);
    EXPECT_EQ(h->EvalLong(), 2);
    EXPECT_EQ(h->EvalLongDouble(), 2.0L);
    // A floating operand is narrowed to the node's type: the integral value
    // is the floating one.
    struct { long double value; char letter; int sign; long folded; } narrowed[] = {
        {-1.0L, 's', KWunsigned, 65535}, {-200.0L, 'c', KWsigned, 56}, {-1.0L, 'c', KWunsigned, 255},
        {70000.9L, 's', KWsigned, 4464}, {-2.5L, 'i', 0, -2}};
    for (const auto &n : narrowed) {
        r = new eReal(nullptr, 0, 5, 0);
        r->value = n.value;
        r->type = B('d');
        r->SetFlag(EF_IsArithmeticConst);
        c = new eGenConv(nullptr, 0, 5, 0);
        c->expr = r;
        c->type = CreateBaseType(n.letter, n.sign);
        c->SetFlag(EF_IsArithmeticConst | EF_NotConstantExpr);
        h = c;
        h->Semantic(0, h);
        EXPECT_EQ(h->EvalLong(), n.folded) << static_cast<double>(n.value);
        // The floating evaluation must go through the same narrowing. Passing the operand straight
        // on would give -1 where the unsigned short holds 65535.
        EXPECT_EQ(h->EvalLongDouble(), static_cast<long double>(n.folded)) << static_cast<double>(n.value);
    }
    // A variable operand gives no constant.
    c = new eGenConv(nullptr, 0, 5, 0);
    c->expr = CheckedValue(B('i'), EF_HasSideEffects);
    c->type = B('l');
    h = c;
    h->Semantic(0, h);
    EXPECT_FALSE(h->TestFlag(EF_IsArithmeticConst));
    // Side effects of the operand carry over to the conversion, so a later step cannot take it for
    // a value it may drop.
    EXPECT_TRUE(h->TestFlag(EF_HasSideEffects));
}

} // namespace
