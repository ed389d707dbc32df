// Operand helpers: constants against the ranges of base types with the cut
// of integer literals, the completeness of classes and enumerations, the
// indirection of a reference operand, and the size types.
#include "bridge.hpp"
#include "cxxcurs.hpp"
#include "cxxexpr.hpp"
#include "cxxtype.hpp"
#include "parse/enodes.hpp"
#include "sema/operand.hpp"

namespace {

class Operands : public SymTest {
protected:
    Type* B(char letter, uint8_t sign = 0) { return CreateBaseType(letter, sign); }
    eExprHandle Int(int32_t v, Type* t)
    {
        eInteger* n = new eInteger(nullptr, 0, 5, 0);
        n->value = v;
        n->type = t;
        eExprHandle h = n;
        h->Semantic(0, h);
        return h;
    }
    eExprHandle Real(long double v)
    {
        eReal* n = new eReal(nullptr, 0, 5, 0);
        n->value = v;
        n->type = B('r');
        eExprHandle h = n;
        h->Semantic(0, h);
        return h;
    }
    int32_t ValueOf(const eExprHandle& h) { return static_cast<eInteger*>(h.get())->value; }
};

TEST_F(Operands, IntegersAgainstIntegralTargets)
{
    Type* u = B('i', KWunsigned);
    struct Case {
        int32_t value;
        Type* source;
        Type* target;
        unsigned char fits;
        int32_t cutTo;   // the literal afterwards
    } cases[] = {
        {300, B('i'), B('c', KWsigned), 0, 44},
        {300, B('i'), B('c', KWunsigned), 0, 44},
        {200, B('i'), B('c', KWsigned), 0, -56},
        {-1, B('i'), B('s', KWunsigned), 0, 65535},
        {-1, B('i'), u, 0, -1},
        {-1, B('i'), B('l', KWunsigned), 1, -1},
        {-1, u, B('i'), 0, -1},
        {-1, B('i'), B('i'), 1, -1},
        {127, B('i'), B('c', KWsigned), 1, 127},
        // An unsigned source keeps its value in an unsigned target of full
        // width, top bit or not.
        {static_cast<int32_t>(0x80000000u), u, u, 1, static_cast<int32_t>(0x80000000u)},
        {-1, u, u, 1, -1},
        // Plain char is an unsigned target.
        {-1, B('i'), B('c'), 0, 255},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.value << " -> " << Type::Print(c.target, "", nullptr));
        eExprHandle lit = Int(c.value, c.source);
        EXPECT_EQ(CheckTruncation(lit.get(), c.target, 1), c.fits);
        EXPECT_EQ(ValueOf(lit), c.cutTo);
    }
    // Without folding nothing is cut.
    eExprHandle kept = Int(300, B('i'));
    EXPECT_EQ(CheckTruncation(kept.get(), B('c', KWsigned), 0), 0);
    EXPECT_EQ(ValueOf(kept), 300);
    // wchar_t stands for its base type.
    eExprHandle wide = Int(70000, B('i'));
    EXPECT_EQ(CheckTruncation(wide.get(), B('w'), 0), 0);
}

TEST_F(Operands, FloatingValuesAgainstTargets)
{
    struct Case {
        long double value;
        Type* target;
        unsigned char fits;
    } cases[] = {
        {2.5L, B('i'), 0},
        {1e39L, B('f'), 0},
        {1e-40L, B('f'), 0},
        {0.0L, B('f'), 1},
        {-1.5L, B('f'), 1},
        {1e300L, B('d'), 1},
        {1e-310L, B('d'), 0},
        {1e4000L, B('r'), 1},
        {__builtin_nanl(""), B('d'), 0},
    };
    for (const Case& c : cases) {
        eExprHandle r = Real(c.value);
        EXPECT_EQ(CheckTruncation(r.get(), c.target, 1), c.fits) << static_cast<double>(c.value);
    }
}

TEST_F(Operands, CompletenessOfClassesAndEnumerations)
{
    ClassType* undefined = new ClassType(KWstruct, N("U"), nullptr);
    ClassType* defined = DeclaredClass("D");
    defined->classFlags |= CF_Defined;
    eExprHandle node = Int(0, B('i'));
    node->type = nullptr;
    EXPECT_EQ(IsDefinedType(node.get(), nullptr, nullptr), 0);
    EXPECT_TRUE(sym::messages.empty());
    EXPECT_EQ(IsDefinedType(node.get(), CreateQualType(defined, T_Const), nullptr), 1);
    int msg = -1;
    EXPECT_EQ(IsDefinedType(node.get(), undefined, &msg), 0);
    EXPECT_EQ(msg, 3013);
    EXPECT_TRUE(sym::messages.empty());
    // The class keeps its mark: later tests answer 0 with no number.
    EXPECT_EQ(IsDefinedType(node.get(), undefined, &msg), 0);
    EXPECT_EQ(msg, 0);
    EXPECT_EQ(IsDefinedType(node.get(), undefined, nullptr), 0);
    EXPECT_TRUE(sym::messages.empty());
    // An enumeration without enumerators is reported every time.
    EnumType* e = new EnumType;
    EXPECT_EQ(IsDefinedType(node.get(), e, nullptr), 0);
    EXPECT_EQ(IsDefinedType(node.get(), e, nullptr), 0);
    EXPECT_EQ(sym::messages, (std::vector<int>{3013, 3013}));
    delete e;
    delete undefined;
}

TEST_F(Operands, ReferencesBecomeIndirections)
{
    Type* i = B('i');
    eExprHandle h = Int(0, B('i'));
    h->type = CreateRefType(i);
    eExpr* former = h.get();
    RefToIndirect(0, h);
    ASSERT_EQ(h->WhatAmI(), indirectExpr);
    EXPECT_EQ(h->type, i);
    EXPECT_EQ(h->ExprOperand().get(), former);
    EXPECT_TRUE(former->type->IsPtr());
}

TEST_F(Operands, SizeTypes)
{
    EXPECT_EQ(GetSizeT(), B('i', KWunsigned));
    EXPECT_EQ(GetPtrdiffT(), B('i', KWsigned));
}

} // namespace
