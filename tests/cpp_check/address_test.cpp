// Indirection, address-of and subscripts typed by the user: the rewrites
// *&x, &*p and i[a], the types and lvalue marks they leave, the address
// constants, and the refusals with their messages.
#include "harness.hpp"
#include "cxxtype.hpp"
#include "check/check.hpp"
#include "base/driver.hpp"

namespace {

// The fixture declares its names at file scope, so the tests can write expressions as source text
// and examine the checked root. Besides the int x there are pointers to int, const int and void,
// and a one- and a two-dimensional array of int.
class Addresses : public CheckText {
protected:
    void SetUp() override
    {
        CheckText::SetUp();
        sym::var(sym::file, "x", "i");
        sym::var(sym::file, "p", "Pi");
        sym::var(sym::file, "cp", "PCi");
        sym::var(sym::file, "pv", "Pv");
        sym::var(sym::file, "a", "A4_i");
        sym::var(sym::file, "m", "A2_A3_i");
    }
};

TEST_F(Addresses, RewritesLeaveTheOperandItself)
{
    struct Case {
        const char* text;
        int kind;
        const char* type;
    } cases[] = {
        {"*&x", identifierExpr, "i"},
        {"&*p", identifierExpr, "Pi"},
        {"**&p", indirectExpr, "i"},
        {"&x", addressExpr, "Pi"},
        {"*p", indirectExpr, "i"},
    };
    // The root shows how much was rewritten. For *&x both operators are gone and the identifier is
    // left, while **&p loses only its inner pair and keeps one indirection of p, of type int.
    for (const Case& c : cases) {
        ASSERT_TRUE(Build(c.text)) << c.text;
        EXPECT_EQ(Root()->WhatAmI(), c.kind) << c.text;
        EXPECT_EQ(type, c.type) << c.text;
        EXPECT_TRUE(Messages().empty()) << c.text;
    }
}

TEST_F(Addresses, SubscriptPutsThePointerOnTheLeft)
{
    // Two of the spellings put the integer first, yet all four must pass the same checks of Left
    // and Right, so the check has to swap the operands of 3[a] and x[p].
    for (const char* text : {"a[3]", "3[a]", "p[x]", "x[p]"}) {
        ASSERT_TRUE(Build(text)) << text;
        eExpr* r = Root();
        ASSERT_EQ(r->WhatAmI(), indexExpr) << text;
        EXPECT_EQ(Left(r)->WhatAmI(), identifierExpr) << text;
        EXPECT_TRUE(Left(r)->type->IsPtrType()) << text;
        EXPECT_TRUE(Right(r)->type->IsIntegral()) << text;
        EXPECT_EQ(type, "i") << text;
        // Comparing with the whole mask demands all four bits, 0x400, 0x80, 0x40 and 0x20. A plain
        // nonzero test would pass with just one of them.
        EXPECT_EQ(r->flags & 0x4E0u, 0x4E0u) << text;
    }
}

TEST_F(Addresses, WritableMarksOfElements)
{
    struct Case {
        const char* text;
        bool writable;
    } cases[] = {{"*cp", false}, {"cp[1]", false}, {"m[1]", false}, {"m[1][2]", true}, {"a[0]", true}};
    // The first two elements are const int and m[1] is a whole array of three ints, so none of
    // them is writable. m[1][2] and a[0] are single plain ints.
    for (const Case& c : cases) {
        ASSERT_TRUE(Build(c.text)) << c.text;
        EXPECT_EQ(Root()->TestFlag(0x20), c.writable) << c.text;
        // Bit 0x40 is expected in every case, so an element that cannot be written still carries
        // it.
        EXPECT_TRUE(Root()->TestFlag(0x40)) << c.text;
    }
}

TEST_F(Addresses, Refusals)
{
    struct Case {
        const char* text;
        std::vector<int> numbers;
    } cases[] = {
        {"*x", {3087}},
        {"x[x]", {3084, 3381}},
        {"p[p]", {3084, 3381}},
        {"&3", {3058}},
    };
    // The lists are compared whole, so order and count matter: x[x] must give 3084, then 3381, and
    // nothing else. This also relies on each Build starting with an empty list.
    for (const Case& c : cases) {
        EXPECT_FALSE(Build(c.text)) << c.text;
        EXPECT_EQ(Messages(), c.numbers) << c.text;
    }
    // The loop ended on &3, so each text check first builds its own expression again.
    Build("*x");
    EXPECT_NE(TextOf(3087).find(" *|int"), std::string::npos) << TextOf(3087);
    // The inner p[0] is a valid subscript of type int, so only the outer one is refused, and the
    // message names the operand types, int and int.
    Build("x[p[0]]");
    EXPECT_EQ(TextOf(3381), "3381:int|int|");
    Build("&3");
    EXPECT_EQ(TextOf(3058), "3058:&||");
}

TEST_F(Addresses, AddressesOfStaticObjectsAreConstants)
{
    ScopeRecord* rec = sym::block(sym::file);
    sym::var(*rec, "k", "i");
    struct Case {
        const char* text;
        ScopeRecord* scope;
        bool constant;
    } cases[] = {
        {"&x", nullptr, true},      {"&a", nullptr, true}, {"&k", rec, false},
        {"&a[1]", nullptr, false},  {"&*p", nullptr, false},
    };
    // Only &k passes a scope, since k lives in the block. &*p is rewritten to p, a variable, so no
    // constant address is left.
    for (const Case& c : cases) {
        ASSERT_TRUE(Build(c.text, c.scope)) << c.text;
        EXPECT_EQ(Root()->IsAddressConst(), c.constant) << c.text;
        EXPECT_TRUE(Messages().empty()) << c.text;
    }
}

TEST_F(Addresses, SubscriptOfVoidPointerReportsAndKeepsItsType)
{
    // The result of Build is not asserted; the test pins the message and its insert, void, the
    // type pointed to.
    Build("pv[1]");
    EXPECT_EQ(Messages(), std::vector<int>{3106});
    EXPECT_EQ(TextOf(3106), "3106:void||");
}

} // namespace

namespace {

// Hand-built operands: functions, _Seg16 pointers and member names.
class AddressNodes : public SymTest {
protected:
    // Makes an operand whose type is given directly, so a test needs neither source text nor a
    // name lookup.
    eExpr* Checked(Type* t, uint32_t flags = 0)
    {
        eExpr* n = CreateResolvedSymbol(nullptr, 0, 4, t, nullptr, 0);
        n->SetFlag(flags);
        return n;
    }
    // A checked identifier of a member of cls, as the lookup leaves it.
    eIdentifier* Member(ClassType* cls, const char* name, Type* t, uint32_t flags)
    {
        MemberName* m = new MemberName(N(name), cls);
        m->type = t;
        // The fixture keeps the MemberName because the identifier refers to it by a plain pointer
        // in var; TearDown deletes it.
        members.push_back(m);
        eIdentifier* id = new eIdentifier(nullptr, 0, 4, 0);
        id->name = N(name);
        id->var = m;
        id->type = t;
        id->SetFlag(0x800 | 0x40 | flags);
        return id;
    }
    void TearDown() override
    {
        SymTest::TearDown();
        for (MemberName* m : members)
            delete m;
    }
    std::vector<MemberName*> members;
};

TEST_F(AddressNodes, IndirectionOfAFunctionIsTheFunction)
{
    eExpr* f = Checked(CreateFuncType(CreateBaseType('i', 0)));
    eExprHandle once(CreateIndirectExpr(nullptr, 0, 4, f, 0));
    // Semantic gets the handle that holds the node, so it can put another tree in its place. Read
    // the root through the handle afterwards, as here, where it has become f.
    once->Semantic(0, once);
    EXPECT_EQ(once.get(), f);
    eExprHandle twice(CreateIndirectExpr(nullptr, 0, 4, CreateIndirectExpr(nullptr, 0, 4, f, 0), 0));
    twice->Semantic(0, twice);
    EXPECT_EQ(twice.get(), f);
}

TEST_F(AddressNodes, Seg16PointersAreMadeFlat)
{
    Type* seg = CreatePtrType(CreateBaseType('i', 0), nullptr, true);
    // The conversion checks below mean something only if the pointer really carries T_Seg16.
    ASSERT_TRUE(seg->kind & T_Seg16);
    eExprHandle ind(CreateIndirectExpr(nullptr, 0, 4, Checked(seg), 0));
    ind->Semantic(0, ind);
    ASSERT_EQ(ind->WhatAmI(), indirectExpr);
    // Types are compared by address, which relies on CreateBaseType giving the same object for the
    // same arguments.
    EXPECT_EQ(ind->type, CreateBaseType('i', 0));
    eExpr* flat = Operand(ind.get());
    EXPECT_EQ(flat->WhatAmI(), genConvExpr);
    EXPECT_FALSE(flat->type->kind & T_Seg16);
    eExprHandle idx(CreateIndexExpr(nullptr, 0, 4, Checked(seg),
                                    CreateInteger(nullptr, 0, 4, 1, CreateBaseType('i', 0), 0), 0));
    idx->Semantic(0, idx);
    EXPECT_EQ(Left(idx.get())->WhatAmI(), genConvExpr);
    EXPECT_EQ(idx->type, CreateBaseType('i', 0));
}

TEST_F(AddressNodes, AddressOfAMemberNameIsAMemberPointer)
{
    ClassType* cls = DeclaredClass("X");
    eExprHandle undefined(CreateAddressExpr(nullptr, 0, 4, Member(cls, "m", CreateBaseType('i', 0), 0x4000000), 0));
    undefined->ClearFlag(0x1000);
    // X is declared but not defined at this point, so the check must fail, leaving the type null
    // and naming X in the message.
    undefined->Semantic(0, undefined);
    EXPECT_EQ(undefined->type, nullptr);
    EXPECT_EQ(sym::messages, std::vector<int>{3292});
    EXPECT_EQ(sym::texts[0], "3292:&|X|");

    // The next comparison expects an empty list, so the 3292 from the first case has to go.
    sym::messages.clear();
    cls->classFlags |= CF_Defined;
    cls->kind |= T_Mapped;
    eExprHandle ok(CreateAddressExpr(nullptr, 0, 4, Member(cls, "n", CreateBaseType('i', 0), 0x4000000), 0));
    ok->ClearFlag(0x1000);
    // The member pointer's value is copied into a temporary, which the
    // check refuses while the expression is to be generated.
    globStruct.generateCode = 0;
    ok->Semantic(0, ok);
    // Code generation is switched back on before the assertions, because a failing ASSERT leaves
    // the function and would leave the global at 0 for later tests.
    globStruct.generateCode = 1;
    ASSERT_TRUE(ok->type);
    ASSERT_TRUE(ok->type->IsMemPtrType());
    EXPECT_EQ(static_cast<MemPtrType*>(ok->type)->ofClass, cls);
    EXPECT_EQ(static_cast<MemPtrType*>(ok->type)->nullCheck, 0);
    EXPECT_TRUE(sym::messages.empty());

    Type* fn = CreateFuncType(CreateBaseType('v', 0));
    eExprHandle ctor(CreateAddressExpr(nullptr, 0, 4, Member(cls, "__ct", fn, 0x4000000), 0));
    ctor->ClearFlag(0x1000);
    // The class is defined by now, so the refusal comes from the constructor name __ct and not
    // from the state of the class.
    ctor->Semantic(0, ctor);
    EXPECT_EQ(sym::messages, std::vector<int>{3150});
}

TEST_F(AddressNodes, AddressOfMainIsReportedUnlessGenerated)
{
    Type* fn = CreateFuncType(CreateBaseType('i', 0));
    for (bool generated : {false, true}) {
        sym::messages.clear();
        eIdentifier* id = Member(DeclaredClass(generated ? "G" : "U"), "main", fn, 0x40000000);
        // The mark is set or cleared on the identifier; the address node stays as created in both
        // rounds, so the operand's mark decides.
        if (!generated)
            id->ClearFlag(0x1000);
        else
            id->SetFlag(0x1000);
        eExprHandle addr(CreateAddressExpr(nullptr, 0, 4, id, 0));
        addr->Semantic(0, addr);
        ASSERT_TRUE(addr->type);
        EXPECT_TRUE(addr->type->IsPtrType());
        // The message does not stop the check: the address has a pointer type in both rounds.
        EXPECT_EQ(sym::messages.size(), generated ? 0u : 1u);
        // The insert is the qualified name, without the parameter list.
        if (!generated) {
            ASSERT_FALSE(sym::texts.empty());
            EXPECT_EQ(sym::texts.back(), "3144:U::main||");
        }
    }
    EXPECT_TRUE(sym::messages.empty());
}

} // namespace
