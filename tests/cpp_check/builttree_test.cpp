// Trees the front end builds for the compiled program: calls of the
// runtime's array routines, the construction-table argument of
// destructor calls, and checking a built tree inside another expression.
#include "harness.hpp"

#include "base/driver.hpp"
#include "check/check.hpp"
#include "cxxtype.hpp"
#include "decl/buildtree.hpp"
#include "decl/veccall.hpp"
#include "sema/temps.hpp"

#include <string>
#include <vector>

namespace {

// The fixture builds trees by hand, but takes the class type, owner, file and line from a small
// expression checked from source, so the nodes it makes have a real owner and position.
class BuiltTrees : public CheckText {
protected:
    void SetUp() override
    {
        CheckText::SetUp();
        sym::var(sym::file, "x", "i");
        sym::var(sym::file, "p", "Pi");
        sym::cls(sym::file, "C", 4);
        sym::var(sym::file, "c", "1C");
        // The four fields below are read from this tree. If the build fails, the fatal assertion
        // in SetUp keeps the test body from running with them unset.
        ASSERT_TRUE(Build("c"));
        cls = static_cast<ClassType*>(Root()->type);
        o = Root()->owner.get();
        f = Root()->file;
        l = Root()->line;
    }
    eExpr* name(const char* n) { return CreateIdentifier(o, f, l, N(n)); }
    eExpr* number(long v) { return CreateInteger(o, f, l, static_cast<unsigned long>(v), globStruct.intType, 0); }
    eExpr* size() { return CreateTypeSizeExpr(o, f, l, cls, 0); }
    // The callee's name and the kinds of the arguments, -1 for integer
    // literals of value -1.
    static std::string callee(eExpr* call)
    {
        // The casts are unchecked, so this suits only a call whose callee is a plain identifier.
        auto* id = static_cast<eIdentifier*>(static_cast<eCallExpr*>(call)->expr.get());
        return id->name->text;
    }
    static std::vector<int> kinds(eExpr* call)
    {
        std::vector<int> out;
        for (ExprList::Link* a = static_cast<eCallExpr*>(call)->args.head; a; a = a->next) {
            eExpr* e = a->expr.get();
            // The node kind is tested before the cast, so value is read only from integer
            // literals.
            bool minusOne = e->WhatAmI() == integerExpr && static_cast<eInteger*>(e)->value == -1;
            out.push_back(minusOne ? -1 : e->WhatAmI());
        }
        return out;
    }
    ClassType* cls = nullptr;
    PgmObject* o = nullptr;
    long f = 0, l = 0;
};

TEST_F(BuiltTrees, ArrayRoutinesGetTheirArgumentsInOrder)
{
    eExprHandle h;
    // No address is given, so an integer literal takes its place, followed by the count 3 and the
    // size. The last two integers stand where routines would go, as C has none declared.
    BuildVecCall(h, nullptr, number(3), size(), cls, NEW_VEC_CALL, nullptr);
    EXPECT_EQ(callee(h.get()), "__vec__new");
    EXPECT_EQ(kinds(h.get()), (std::vector<int>{integerExpr, integerExpr, typeSizeExpr,
                                                integerExpr, integerExpr}));

    // Without a count the call passes -1 in its place, while the pointer p is wrapped in a cast.
    BuildVecCall(h, name("p"), nullptr, size(), cls, DELETE_VEC_CALL, nullptr);
    EXPECT_EQ(callee(h.get()), "__vec__delete");
    EXPECT_EQ(kinds(h.get()), (std::vector<int>{castExpr, -1, typeSizeExpr, integerExpr}));

    // Assignment passes the source and the copy-assignment routine, and no
    // destruction routine.
    BuildVecCall(h, name("p"), number(2), size(), cls, ASSIGN_VEC_CALL, name("p"));
    EXPECT_EQ(callee(h.get()), "__vec__assign");
    EXPECT_EQ(kinds(h.get()),
              (std::vector<int>{castExpr, castExpr, integerExpr, typeSizeExpr, addressExpr}));

    // The copy call has the same first five arguments as the assignment and one more at the end,
    // the slot for the destruction routine, here an integer literal.
    BuildVecCall(h, name("p"), number(2), size(), cls, COPY_VEC_CALL, name("p"));
    EXPECT_EQ(kinds(h.get()), (std::vector<int>{castExpr, castExpr, integerExpr, typeSizeExpr,
                                                addressExpr, integerExpr}));
    EXPECT_TRUE(Messages().empty());
}

TEST_F(BuiltTrees, ConstructionRoutineNeedsDeclaredConstructors)
{
    eExprHandle h;
    // The flag claims constructors although none is declared, which provokes the message. The call
    // is still built, with an integer literal in the constructor slot, index 3.
    cls->classFlags |= CF_HasConstructors;
    BuildVecCall(h, nullptr, number(3), size(), cls, NEW_VEC_CALL, nullptr);
    EXPECT_EQ(Messages(), std::vector<int>{3195});
    EXPECT_EQ(kinds(h.get())[3], integerExpr);

    sym::messages.clear();
    // CF_HasConstructors stays set, so it is this added bit that turns message 3195 into 3196.
    cls->classFlags |= 0x20000;
    BuildVecCall(h, nullptr, number(3), size(), cls, NEW_VEC_PLACE_CALL, nullptr);
    EXPECT_EQ(Messages(), std::vector<int>{3196});
    EXPECT_EQ(callee(h.get()), "__vec__new__place");
}

TEST_F(BuiltTrees, DestructorCallsGetTheirTableArgument)
{
    BaseClass base;
    // The number 3 sits above the low four bits of flags. The expected offset is 12, that is 3
    // times 4, added to the table's address.
    base.flags = 3 << 4;
    eExprHandle h;
    eExpr* n = PassVftableTable(o, f, l, &base, h);
    ASSERT_EQ(n, h.get());
    ASSERT_EQ(n->WhatAmI(), addExpr);
    eExpr* offset = static_cast<eExprWith2Operands*>(n)->rhs.get();
    ASSERT_EQ(offset->WhatAmI(), integerExpr);
    EXPECT_EQ(static_cast<eInteger*>(offset)->value, 12);

    // Without construction tables: 0 when asked for, else nothing.
    eCallExpr* call = CreateCallExpr(o, f, l, name("x"), nullptr, 0);
    // The handle holds the call while the function works on the raw pointer, so vftableArg can
    // still be read afterwards.
    eExprHandle hold = call;
    PassVftableToDtor(nullptr, cls, call, 1);
    ASSERT_TRUE(call->vftableArg);
    EXPECT_EQ(call->vftableArg->WhatAmI(), integerExpr);
    eCallExpr* other = CreateCallExpr(o, f, l, name("x"), nullptr, 0);
    eExprHandle hold2 = other;
    PassVftableToDtor(nullptr, cls, other, 0);
    EXPECT_FALSE(other->vftableArg);
}

TEST_F(BuiltTrees, BuiltTreeKeepsTheOuterExtractRequest)
{
    // Both values are tried, because code that merely reset the request to a fixed value would
    // pass with one of them.
    for (uint8_t pending : {0, 1}) {
        extractPending() = pending;
        eExprHandle tree = CreateLogicalAndExpr(o, f, l, name("x"), name("x"), 0);
        uint8_t generating = globStruct.generateCode;
        globStruct.generateCode = 0;
        ShakeAndBake(tree, 0, NO_LOAD);
        // The saved setting is restored before the assertions, so a failing ASSERT cannot leave
        // code generation off for later tests.
        globStruct.generateCode = generating;
        EXPECT_EQ(extractPending(), pending);
        ASSERT_TRUE(tree);
        // The identifiers start out unchecked, so a type on the root shows that the tree really
        // was checked.
        EXPECT_NE(tree->type, nullptr);
    }
}

} // namespace
