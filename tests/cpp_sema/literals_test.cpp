// Literals, `this` and the colon expression: flags, types, constant values
// and messages.
#include "bridge.hpp"
#include "cxxcurs.hpp"
#include "cxxexpr.hpp"
#include "cxxtype.hpp"
#include "base/driver.hpp"
#include "parse/enodes.hpp"

#include <cmath>

namespace {

// Builds literal, `this` and colon nodes by hand, gives the literals their types directly, and
// runs the semantic check to pin exact flags, types, constant values and message numbers. The
// check works on the node inside a handle, so each test reads its results back from the same
// handle. Scopes and statement blocks are made only where `this` needs a place to be looked up.
// Messages gather in sym::messages in the order of the checks, so a test compares the whole list
// at once and clears it before a second part.
class Literals : public SymTest {
protected:
    Type* B(char letter, uint8_t sign = 0) { return CreateBaseType(letter, sign); }
    eExprHandle Int(int32_t v, Type* t)
    {
        eInteger* n = new eInteger(nullptr, 0, 5, 0);
        n->value = v;
        n->type = t;
        return eExprHandle(n);
    }
    eExprHandle Real(long double v, Type* t)
    {
        eReal* n = new eReal(nullptr, 0, 5, 0);
        n->value = v;
        n->type = t;
        return eExprHandle(n);
    }
    void Check(eExprHandle& h, long flags = 0) { h->Semantic(flags, h); }
};

TEST_F(Literals, FlagsAndTypesOfLiterals)
{
    eExprHandle zero = Int(0, B('i'));
    eExprHandle five = Int(5, B('i'));
    eExprHandle realZero = Real(0.0L, B('d'));
    eExprHandle narrow = new eString(nullptr, 0, 5, 0);
    eExprHandle wide = new eWideString(nullptr, 0, 5, 0);
    for (eExprHandle* h : {&zero, &five, &realZero, &narrow, &wide})
        Check(*h);
    // The flags are compared whole, so an extra bit fails too. Integer zero has 0x8 on top of the
    // 0x801 that five gets, while a floating zero does not.
    EXPECT_EQ(zero->flags, EF_AllOperandsMark | 0x809u);
    EXPECT_EQ(five->flags, EF_AllOperandsMark | 0x801u);
    EXPECT_EQ(realZero->flags, EF_AllOperandsMark | 0x801u);
    EXPECT_EQ(narrow->flags, EF_AllOperandsMark | 0x810u);
    EXPECT_EQ(wide->flags, EF_AllOperandsMark | 0x810u);
    EXPECT_EQ(narrow->type, globStruct.charPtrType);
    ASSERT_TRUE(wide->type && wide->type->IsPtr());
    EXPECT_EQ(static_cast<TypeWithSubType*>(wide->type)->SubType(),
              CreateBaseTypeForToken(KWwchar_t));
    // A second check changes nothing.
    five->ClearFlag(EF_IsArithmeticConst);
    Check(five);
    EXPECT_FALSE(five->IsArithmeticConst());
    EXPECT_TRUE(sym::messages.empty());
}

TEST_F(Literals, ValuesOfNumericLiterals)
{
    // The stored value is read through the node's type. 300 in a signed char keeps its low eight
    // bits, 300 - 256 = 44, and -1 in an unsigned short becomes 65535.
    struct Case {
        eExprHandle node;
        // The two results can differ for one node: -1 as unsigned int stays -1 here, but is
        // 4294967295 in asDouble.
        long asLong;
        long double asDouble;
    } cases[] = {
        {Int(-1, B('i')), -1, -1.0L},
        {Int(-1, B('i', KWunsigned)), -1, 4294967295.0L},
        {Int(300, B('c', KWsigned)), 44, 44.0L},
        {Int(-1, B('s', KWunsigned)), 65535, 65535.0L},
        {Int(7, CreateQualType(B('i'), T_Const)), 7, 7.0L},
        // A literal converted in place to a pointer is a null pointer.
        {Int(12, CreatePtrType(B('c'))), 0, 0.0L},
        {Real(3.9L, B('i')), 3, 3.0L},
        {Real(-3.9L, B('i')), -3, -3.0L},
        // Beyond the 64-bit range: the integer-indefinite pattern.
        {Real(1e30L, B('i')), 0, 0.0L},
        {Real(2.5L, B('d')), 2, 2.5L},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.node->WhatAmI() << " " << c.asLong);
        Check(c.node);
        EXPECT_EQ(c.node->EvalLong(), c.asLong);
        EXPECT_EQ(c.node->EvalLongDouble(), c.asDouble);
    }
    // Floating values of a floating literal are rounded to its type.
    eExprHandle f = Real(0.1L, B('f'));
    // 0.1 has no exact binary form, so the float-rounded value differs from 0.1L and the
    // comparison would catch a missing rounding step. The node is evaluated here without a check
    // first.
    EXPECT_EQ(f->EvalLongDouble(), static_cast<long double>(0.1f));
}

TEST_F(Literals, ThisInsideAndOutsideMemberFunctions)
{
    ScopeRecord* cls = sym::cls(sym::file, "X", 8);
    ScopeRecord* body = sym::block(*cls);
    StackItem* thisItem = sym::var(*body, "this", "P1X");
    ScopeRecord* nested = sym::block(*body);
    CompoundStatement* outer = Block(body);
    // Marking the block as its own member function block is what makes it a member function body.
    // Blocks nested in it take the mark over, as the assertion on inner confirms.
    outer->memberFuncBlock = outer;
    CompoundStatement* inner = Block(nested, outer);
    ASSERT_EQ(inner->memberFuncBlock.get(), outer);
    eExprHandle t = new eThis(inner, 0, 5, 0);
    Check(t);
    ASSERT_NE(t->type, nullptr);
    EXPECT_TRUE(t->type->IsPtr());
    EXPECT_EQ(t->flags, EF_AllOperandsMark | EF_HasBeenChecked | EF_IsLvalue | EF_HasStorage);
    VarName* v = static_cast<eThis*>(t.get())->thisVar;
    ASSERT_NE(v, nullptr);
    EXPECT_TRUE(v->kind & SK_Used);
    // This has to be tested before the address is taken below, since both nodes share one VarName
    // and its marks stay on it.
    EXPECT_FALSE(v->kind & SK_AddressTaken);
    EXPECT_EQ(t->ExtractOrigThisType(), v->type);
    // The address of `this` marks it set and address-taken.
    eExprHandle taken = new eThis(outer, 0, 5, 0);
    Check(taken, CX_AddressOfOperand);
    EXPECT_EQ(static_cast<eThis*>(taken.get())->thisVar, v);
    EXPECT_TRUE(v->kind & SK_AddressTaken);
    EXPECT_TRUE(v->kind & SK_Set);
    EXPECT_TRUE(sym::messages.empty());
    (void)thisItem;
}

TEST_F(Literals, ThisWhereThereIsNone)
{
    ScopeRecord* cls = sym::cls(sym::file, "Y", 8);
    // A static member function: a member function block without `this`.
    CompoundStatement* member = Block(sym::block(*cls));
    member->memberFuncBlock = member;
    eExprHandle inStatic = new eThis(member, 0, 5, 0);
    Check(inStatic);
    EXPECT_EQ(inStatic->type, nullptr);
    CompoundStatement* plain = Block(sym::block(sym::file));
    eExprHandle inFunction = new eThis(plain, 0, 5, 0);
    eExprHandle atFile = new eThis(nullptr, 0, 5, 0);
    Check(inFunction);
    Check(atFile);
    EXPECT_EQ(inFunction->type, nullptr);
    EXPECT_EQ(atFile->type, nullptr);
    // A member function block without `this` gives 3013; having no member function block at all,
    // or no block, gives 3048. The order follows the three checks above.
    EXPECT_EQ(sym::messages, (std::vector<int>{3013, 3048, 3048}));
    // The driver leaves a static member function's body, which lies in its
    // class, unmarked: it has no `this` either.
    sym::messages.clear();
    ClassType* y = DeclaredClass("Y");
    CompoundStatement* body = Block(sym::block(*cls), y);
    body->funcBlock = body;
    // Guards the premise of this part: with memberFuncBlock set, the check would take the same
    // path as inStatic and prove nothing new.
    ASSERT_EQ(body->memberFuncBlock.get(), nullptr);
    eExprHandle inBody = new eThis(body, 0, 5, 0);
    Check(inBody);
    EXPECT_EQ(inBody->type, nullptr);
    EXPECT_EQ(sym::messages, (std::vector<int>{3013}));
}

TEST_F(Literals, ColonExpressions)
{
    auto colon = [&](eExpr* l, eExpr* r) {
        eColonExpr* c = new eColonExpr(nullptr, 0, 5, 0);
        c->lhs = l;
        c->rhs = r;
        // The handle made here keeps the colon node alive, and the node's own operand handles keep
        // l and r alive after the caller's temporary handles end.
        return eExprHandle(c);
    };
    eExprHandle p = Int(0, CreatePtrType(B('c')));
    eExprHandle good = colon(p.get(), Int(4, B('i')).get());
    Check(good);
    EXPECT_EQ(good->type, p->type);
    EXPECT_TRUE(good->IsLvalue());
    // The operands are the other way round, integer before pointer. The check then leaves the type
    // null and reports 3054, yet still marks the node as an lvalue.
    eExprHandle bad = colon(Int(4, B('i')).get(), Int(0, CreatePtrType(B('c'))).get());
    Check(bad);
    EXPECT_EQ(bad->type, nullptr);
    EXPECT_TRUE(bad->IsLvalue());
    EXPECT_EQ(sym::messages, (std::vector<int>{3054}));
}

} // namespace
