// The conditional operator and the condition test on hand-built operands:
// folding of constant conditions, the result type of the arms, lvalues,
// constants, and the refusals.
#include "bridge.hpp"
#include "cxxcurs.hpp"
#include "cxxexpr.hpp"
#include "cxxsymb.hpp"
#include "cxxtype.hpp"
#include "parse/enodes.hpp"
#include "values.hpp"
#include "sema/cond.hpp"

namespace {

// Each test hangs hand-made operands under a conditional node, runs the semantic check and
// inspects whatever the handle holds afterwards. Types are compared by address, so a test may
// expect the very type object that CreateBaseType or CreatePtrType hands back.
class Conditionals : public SymTest {
protected:
    Type* B(char letter, uint8_t sign = 0) { return CreateBaseType(letter, sign); }
    // A conversion node without an operand serves as a value of any type that is no literal. It is
    // marked as checked by hand, and `extra` adds what a test needs, such as the lvalue flags. A
    // null type is accepted and gives an untyped operand.
    eExpr* Value(Type* t, uint32_t extra = 0)
    {
        eExpr* n = new eGenConv(nullptr, 0, 5, 0);
        n->type = t;
        n->SetFlag(EF_HasBeenChecked | extra);
        return n;
    }
    eExpr* Int(int32_t v, Type* t = nullptr) { return CheckedInteger(v, t); }
    eExpr* Real(long double v) { return CheckedReal(v); }
    // The result has to be read from the returned handle: the check may put another node in place
    // of the conditional, for example the chosen arm, a comma expression or an indirection.
    eExprHandle Cond(eExpr* c, eExpr* t, eExpr* f)
    {
        eConditionalExpr* n = new eConditionalExpr(nullptr, 0, 9, 0);
        n->condition = c;
        n->trueExpr = t;
        n->falseExpr = f;
        eExprHandle h(n);
        // The handle is passed along with the call so that the check can replace the node it is
        // called on.
        h->Semantic(0, h);
        return h;
    }
};

// Expects the handle to hold the chosen arm itself and not a copy. The arms int and char[3] are an
// unlikely pair, yet no message may appear, so a constant condition must be settled without
// complaint about the arm left out.
TEST_F(Conditionals, ConstantConditionSelectsAnArm)
{
    eExpr* two = Int(2);
    eExprHandle h = Cond(Int(1), two, Value(CreateArrayType(B('c'), 3)));
    EXPECT_EQ(h.get(), two);
    eExpr* other = Value(B('d'));
    h = Cond(Int(0), Value(B('i')), other);
    EXPECT_EQ(h.get(), other);
    EXPECT_TRUE(sym::messages.empty());
}

// A literal 0.0 leaves the conditional node standing, unlike the integer 0 above. The node is both
// an arithmetic constant and marked as no constant expression, so the two flags have to be tested
// separately.
TEST_F(Conditionals, FloatingConstantConditionIsNotFolded)
{
    eExprHandle h = Cond(Real(0.0L), Int(1), Int(2));
    ASSERT_EQ(h->WhatAmI(), conditionalExpr);
    EXPECT_EQ(h->type, B('i'));
    EXPECT_TRUE(h->TestFlag(EF_IsArithmeticConst));
    EXPECT_TRUE(h->TestFlag(EF_NotConstantExpr));
    // The condition 0.0 counts as false, so evaluation takes the second arm and gives 2.
    EXPECT_EQ(h->EvalLong(), 2);
    // A variable condition makes no constant of constant arms.
    eExprHandle v = Cond(Value(B('i')), Int(0), Int(0));
    EXPECT_FALSE(v->TestFlag(EF_IsArithmeticConst));
    // Both arms are 0, so the value could only be 0. The node must still not pass for a zero
    // constant, which the pointer rows of the next test pair with a pointer.
    EXPECT_FALSE(v->TestFlag(EF_IsZeroConst));
}

// The condition is a plain int value in each row, so nothing is folded and the node has to find a
// type common to both arms.
TEST_F(Conditionals, ResultTypeFromTheArms)
{
    Type* pc = CreatePtrType(B('c'));
    Type* array = CreateArrayType(B('c'), 4);
    // Each row owns its operand nodes, since the check rewrites the tree they are put into. In the
    // array row char[4] turns into char*, and the result must be the same type object as `pc`.
    struct Case {
        const char* what;
        eExpr* ifTrue;
        eExpr* ifFalse;
        Type* result;
    } cases[] = {
        {"char and double", Value(B('c')), Value(B('d')), B('d')},
        {"unsigned and int", Value(B('i', KWunsigned)), Value(B('i')), B('i', KWunsigned)},
        {"pointer and zero", Value(pc), Int(0), pc},
        {"zero and pointer", Int(0), Value(pc), pc},
        {"array and zero", Value(array), Int(0), pc},
        {"two voids", Value(B('v')), Value(B('v')), B('v')},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.what);
        eExprHandle h = Cond(Value(B('i')), c.ifTrue, c.ifFalse);
        ASSERT_EQ(h->WhatAmI(), conditionalExpr);
        eConditionalExpr* n = static_cast<eConditionalExpr*>(h.get());
        EXPECT_EQ(n->type, c.result);
        // Outside the void row both arms must end up with the result type: beside a double, the
        // char arm is a double too. They are read from the node and not from the table, because a
        // conversion may have wrapped the operand.
        if (!c.result->IsArray() && c.result != B('v')) {
            EXPECT_EQ(n->trueExpr->type, c.result);
            EXPECT_EQ(n->falseExpr->type, c.result);
        }
    }
    EXPECT_TRUE(sym::messages.empty());
}

// The result is an object only if both arms are. In the second tree the arms agree on int, but the
// literal 3 has no storage, so the flags of the first arm are lost.
TEST_F(Conditionals, LvaluesWhenBothArmsAreObjects)
{
    uint32_t object = EF_IsLvalue | EF_HasStorage | EF_IsModifiable;
    eExprHandle both = Cond(Value(B('i')), Value(B('i'), object), Value(B('i'), object));
    EXPECT_TRUE(both->TestFlag(EF_IsLvalue));
    EXPECT_TRUE(both->TestFlag(EF_HasStorage));
    EXPECT_TRUE(both->TestFlag(EF_IsModifiable));
    eExprHandle one = Cond(Value(B('i')), Value(B('i'), object), Int(3));
    EXPECT_FALSE(one->TestFlag(EF_IsLvalue));
    EXPECT_FALSE(one->TestFlag(EF_HasStorage));
}

TEST_F(Conditionals, Refusals)
{
    // A defined class without conversion functions.
    ClassType* box = DeclaredClass("Box");
    box->classFlags |= CF_Defined;
    // The first two rows have a good condition and arms that do not fit (3054); the last two have
    // matching int arms and a condition that cannot be tested (3055). Each row thus has one cause
    // for its one message.
    struct Case {
        const char* what;
        eExpr* condition;
        eExpr* ifTrue;
        eExpr* ifFalse;
        int message;
    } cases[] = {
        {"void and int", Value(B('i')), Value(B('v')), Value(B('i')), 3054},
        {"pointer and double", Value(B('i')), Value(CreatePtrType(B('c'))), Value(B('d')), 3054},
        {"void condition", Value(B('v')), Value(B('i')), Value(B('i')), 3055},
        {"class condition", Value(box), Int(1), Int(2), 3055},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The whole message list is compared below, so what an earlier row left there has to go
        // first.
        sym::messages.clear();
        eExprHandle h = Cond(c.condition, c.ifTrue, c.ifFalse);
        // A refused conditional is left without a type. The untyped condition at the end of this
        // test relies on the same mark to stay silent.
        EXPECT_EQ(h->type, nullptr);
        EXPECT_EQ(sym::messages, std::vector<int>{c.message});
    }
    // An untyped condition was reported already.
    sym::messages.clear();
    eExprHandle untyped(Value(nullptr));
    CheckLogicalExpr(untyped);
    EXPECT_TRUE(sym::messages.empty());
}

// Class results whose class has constructors or a destructor.
class ClassConditionals : public Conditionals {
protected:
    // A value built in a temporary of its own, which it constructs.
    eExpr* Built(ClassType* c, eTemp*& temp)
    {
        eExpr* v = Value(c);
        temp = new eTemp(nullptr, 0, 5, 0);
        temp->type = c;
        // The first call names where the value ends up, the second says that this node also
        // constructs it. The test below expects the first to be shared and the second to be taken
        // away from the arms.
        v->ResultTempNode(temp);
        v->ConstructedTemp(temp);
        return v;
    }
};

// With a temporary under each arm, the check is expected to make both arms build in a single one,
// owned by the conditional node.
TEST_F(ClassConditionals, ArmsBuiltInTemporariesShareOne)
{
    ClassType* c = LaidOutClass("Shared", CF_HasConstructors | CF_HasDestructor);
    eTemp* t = nullptr;
    eTemp* f = nullptr;
    eExpr* a = Built(c, t);
    eExpr* b = Built(c, f);
    eExprHandle h = Cond(Value(B('i')), a, b);
    // Nothing is rewritten: the node builds its value where both arms do.
    ASSERT_EQ(h->WhatAmI(), conditionalExpr);
    EXPECT_EQ(h->type, c);
    eExpr* shared = h->ResultTempNode();
    ASSERT_NE(shared, nullptr);
    EXPECT_EQ(shared->WhatAmI(), tempExpr);
    EXPECT_EQ(h->ConstructedTemp(), shared);
    // The old temporaries stay in use but now lead to the shared one, so a node that still refers
    // to either reaches the same object.
    EXPECT_EQ(t->expr.get(), shared);
    EXPECT_EQ(f->expr.get(), shared);
    // The arms no longer construct their own.
    EXPECT_EQ(a->ConstructedTemp(), nullptr);
    EXPECT_EQ(b->ConstructedTemp(), nullptr);
    EXPECT_TRUE(sym::messages.empty());
}

TEST_F(ClassConditionals, OtherValuesAreCopiedIntoATemporary)
{
    ClassType* plain = LaidOutClass("Owned", CF_HasDestructor);
    ClassType* ctors = LaidOutClass("Made", CF_HasConstructors | CF_HasDestructor);
    // Both classes give the same tree. The class with constructors also needs EF_IsInitAssign on
    // its arms, as there the assignment initializes the temporary.
    struct {
        const char* what;
        ClassType* cls;
        uint32_t armFlags;
    } cases[] = {
        {"only a destructor", plain, EF_ForceOperatorLookup | EF_IsGenerated},
        {"constructors", ctors, EF_ForceOperatorLookup | EF_IsGenerated | EF_IsInitAssign},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.what);
        sym::messages.clear();
        eExpr* a = Value(c.cls);
        eExpr* b = Value(c.cls);
        eExprHandle h = Cond(Value(B('i')), a, b);
        // (cond ? (S = a) : (S = b)), S
        ASSERT_EQ(h->WhatAmI(), commaExpr);
        eCommaExpr* comma = static_cast<eCommaExpr*>(h.get());
        eExpr* temp = comma->rhs.get();
        ASSERT_EQ(temp->WhatAmI(), tempExpr);
        EXPECT_EQ(h->ResultTempNode(), temp);
        ASSERT_EQ(comma->lhs->WhatAmI(), conditionalExpr);
        eConditionalExpr* node = static_cast<eConditionalExpr*>(comma->lhs.get());
        EXPECT_EQ(node->ResultTempNode(), temp);
        EXPECT_EQ(node->ConstructedTemp(), temp);
        eExpr* arms[] = {a, b};
        eExprHandle* handles[] = {&node->trueExpr, &node->falseExpr};
        for (int i = 0; i < 2; ++i) {
            eExpr* arm = handles[i]->get();
            ASSERT_EQ(arm->WhatAmI(), assignExpr);
            // Only the listed flags are required; others may be set without failing the row.
            EXPECT_EQ(arm->flags & c.armFlags, c.armFlags);
            eAssignExpr* assign = static_cast<eAssignExpr*>(arm);
            EXPECT_EQ(assign->rhs.get(), arms[i]);
            ASSERT_EQ(assign->lhs->WhatAmI(), tempExpr);
            // The assignment's target is a temporary node of its own that leads to S, so the
            // comparison goes through its `expr`.
            EXPECT_EQ(static_cast<eTemp*>(assign->lhs.get())->expr.get(), temp);
        }
        // The evaluator refuses both copies.
        EXPECT_EQ(sym::messages, (std::vector<int>{3349, 3349}));
    }
}

TEST_F(ClassConditionals, ADefaultConstructedTemporaryIsAssigned)
{
    ClassType* c = LaidOutClass("Defaulted", CF_HasConstructors | CF_DefaultCtor | CF_OneDefaultCtor);
    // The constructor takes no parameters and is entered as the class's `ctorEntry` by hand, to go
    // with the default constructor flags set above.
    FuncName* ctor = new NonVirtualFuncName(N("Defaulted"), c);
    ctor->type = CreateFuncType(B('v'));
    c->ctorEntry = AddVar(ctor, c);
    eExprHandle h = Cond(Value(B('i')), Value(c), Value(c));
    // ((S'.Defaulted(), cond ? (S = a) : (S = b)), S
    ASSERT_EQ(h->WhatAmI(), commaExpr);
    eExpr* chain = static_cast<eCommaExpr*>(h.get())->lhs.get();
    eExpr* temp = static_cast<eCommaExpr*>(h.get())->rhs.get();
    ASSERT_EQ(chain->WhatAmI(), commaExpr);
    eExpr* call = static_cast<eCommaExpr*>(chain)->lhs.get();
    ASSERT_EQ(call->WhatAmI(), callExpr);
    EXPECT_TRUE(static_cast<eCallExpr*>(call)->args.empty());
    eExpr* callee = static_cast<eCallExpr*>(call)->expr.get();
    ASSERT_EQ(callee->WhatAmI(), dotExpr);
    eExpr* object = callee->LhsOperand().get();
    ASSERT_EQ(object->WhatAmI(), tempExpr);
    EXPECT_EQ(static_cast<eTemp*>(object)->expr.get(), temp);
    eExpr* node = static_cast<eCommaExpr*>(chain)->rhs.get();
    ASSERT_EQ(node->WhatAmI(), conditionalExpr);
    // The temporary is constructed by the call, not by the node; the arms
    // are plain assignments.
    EXPECT_EQ(node->ConstructedTemp(), nullptr);
    eExpr* arm = static_cast<eConditionalExpr*>(node)->trueExpr.get();
    ASSERT_EQ(arm->WhatAmI(), assignExpr);
    EXPECT_FALSE(arm->TestFlag(EF_IsInitAssign));
    // Both copies and the constructor call are refused (the call each time
    // it is asked).
    ASSERT_GE(sym::messages.size(), 3u);
    // The size check above ends the test when there are fewer than three messages, which keeps
    // `begin() + 2` in range. The order matters: the two copies come first, and from index 2 on
    // there are only refusals of the call.
    EXPECT_EQ(std::vector<int>(sym::messages.begin(), sym::messages.begin() + 2),
              (std::vector<int>{3349, 3349}));
    for (size_t i = 2; i < sym::messages.size(); ++i)
        EXPECT_EQ(sym::messages[i], 3348);
}

// The expected tree is *(cond ? &a : &b): choosing between addresses keeps the result an existing
// object, with no temporary and no copy.
TEST_F(ClassConditionals, ObjectsOfAClassSelectTheirAddress)
{
    uint32_t object = EF_IsLvalue | EF_HasStorage | EF_IsModifiable;
    ClassType* c = LaidOutClass("Kept", CF_HasConstructors);
    eExprHandle h = Cond(Value(B('i')), Value(c, object), Value(c, object));
    ASSERT_EQ(h->WhatAmI(), indirectExpr);
    eExpr* choice = static_cast<eIndirectExpr*>(h.get())->expr.get();
    ASSERT_EQ(choice->WhatAmI(), conditionalExpr);
    EXPECT_EQ(static_cast<eConditionalExpr*>(choice)->trueExpr->WhatAmI(), addressExpr);
    // A plain class is a plain value.
    ClassType* plain = LaidOutClass("Bare", 0);
    // These operands lack the object flags as well, and a class without constructors or destructor
    // needs no temporary to hold the result.
    eExprHandle v = Cond(Value(B('i')), Value(plain), Value(plain));
    EXPECT_EQ(v->WhatAmI(), conditionalExpr);
    EXPECT_EQ(v->ResultTempNode(), nullptr);
}

} // namespace
