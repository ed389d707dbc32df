// Overload resolution: synthetic candidates ranked argument by argument,
// the choice and its reports; operators with class operands finding their
// operator functions or standing as built-in operators.
#include "bridge.hpp"
#include "cxxcurs.hpp"
#include "cxxexpr.hpp"
#include "cxxsymb.hpp"
#include "cxxtype.hpp"
#include "parse/enodes.hpp"
#include "sema/overload.hpp"

#include <vector>

namespace {

// The fixture keeps free-standing functions in made and releases them itself. Resolve drives the
// global candidate list: BldOverloadCandidates adds one function at a time, then CallOverload
// ranks the list against the arguments and empties it.
class Overloads : public SymTest {
protected:
    void TearDown() override
    {
        // The functions go before SymTest::TearDown, which ends the expression and frees what
        // belongs to it. A function created in a scope is not in made, so it is not deleted here.
        for (FuncName* f : made)
            delete f;
        SymTest::TearDown();
    }
    Type* B(char letter, uint8_t sign = 0) { return CreateBaseType(letter, sign); }
    eExpr* Value(Type* t)
    {
        // The node has no operand behind it. The flag set below marks it as already checked, so
        // the given type stands as it is.
        eExpr* n = new eGenConv(nullptr, 0, 5, 0);
        n->type = t;
        n->SetFlag(EF_HasBeenChecked);
        return n;
    }
    // A function f(params...), with an ellipsis when asked.
    FuncName* Function(std::vector<Type*> params, bool ellipsis = false, PgmObject* scope = nullptr,
                       const char* name = "f")
    {
        FuncType* ft = CreateFuncType(B('i'));
        for (Type* p : params)
            ft->AddArg(p);
        if (ellipsis)
            ft->SetEllipsis();
        FuncName* f = new NonVirtualFuncName(N(name), scope);
        f->type = ft;
        // Ownership depends on the scope: without one the fixture deletes the function, with one
        // the caller files it in that scope, as the member operator test does with AddVar.
        if (!scope)
            made.push_back(f);
        return f;
    }
    // Resolves a call of the candidates with arguments of the types.
    FuncName* Resolve(std::vector<FuncName*> candidates, std::vector<Type*> argTypes, int* count,
                      int flags = OV_ReportNoChoice | OV_ReportAmbiguity)
    {
        ExprList args;
        for (Type* t : argTypes)
            args.append(Value(t));
        // Candidates must be built with the number of arguments that the call will have. Their
        // order matters too: the last one added comes first in the list, which decides the choice
        // kept on ambiguity.
        for (FuncName* f : candidates)
            BldOverloadCandidates(f, 0, static_cast<short>(argTypes.size()));
        return CallOverload(args, flags, 0, nullptr, 0, nullptr, 0, 3, nullptr, count);
    }
    std::vector<FuncName*> made;
};

TEST_F(Overloads, ChoiceArgumentByArgument)
{
    Type* i = B('i');
    Type* d = B('d');
    Type* l = B('l');
    FuncName* fInt = Function({i});
    FuncName* fDouble = Function({d});
    FuncName* fLong = Function({l});
    FuncName* fIntDouble = Function({i, d});
    FuncName* fDoubleInt = Function({d, i});
    FuncName* fPointer = Function({CreatePtrType(i)});
    FuncName* fVarargs = Function({i}, true);
    FuncName* fTwo = Function({i, i});
    // A count of 0 covers two outcomes that the messages tell apart: 3070 when no function can
    // take the arguments, 3231 when several can but none is best. Ambiguity gives 3071, and both
    // reports add one 3232 per function still in question. With f(int, double) and f(double, int)
    // called on two ints, each function is exact in one argument and converts the other, so
    // neither wins.
    struct Case {
        const char* what;
        std::vector<FuncName*> candidates;
        std::vector<Type*> args;
        FuncName* choice;
        int count;
        std::vector<int> messages;
    } cases[] = {
        {"exact beats standard", {fInt, fDouble}, {i}, fInt, 1, {}},
        {"promotion beats standard", {fDouble, fInt}, {B('f')}, fDouble, 1, {}},
        {"two standard conversions", {fLong, fDouble}, {i}, fLong, 2, {3071, 3232, 3232}},
        {"best in different arguments", {fIntDouble, fDoubleInt}, {i, i}, nullptr, 0,
         {3231, 3232, 3232}},
        {"nothing converts", {fPointer}, {d}, nullptr, 0, {3070}},
        {"ellipsis takes the rest", {fVarargs}, {i, d, d}, fVarargs, 1, {}},
        {"too few arguments", {fTwo}, {i}, nullptr, 0, {3070}},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.what);
        // errHandler appends to this list, so the messages of the former case would otherwise be
        // compared again.
        sym::messages.clear();
        // No case expects -1, so a call that left the count unset would fail.
        int count = -1;
        FuncName* chosen = Resolve(c.candidates, c.args, &count);
        EXPECT_EQ(count, c.count);
        // With a count of 2 the function returned depends on list order, so the choice column is
        // not compared; the checks after the loop cover that order.
        if (c.count <= 1) {
            EXPECT_EQ(chosen, c.choice);
        }
        EXPECT_EQ(sym::messages, c.messages);
        // The list is global and must be empty after failure and ambiguity as well as success, or
        // the next case would rank leftover candidates.
        EXPECT_EQ(candidateList, nullptr);
    }
    // Ambiguity keeps the first remaining function in list order (the last
    // one added) as the choice; the count says it is ambiguous.
    int count = 0;
    // fLong is added last and so stands first in the list. The second call swaps the order and
    // gets fDouble from the same two conversions.
    EXPECT_EQ(Resolve({fDouble, fLong}, {i}, &count), fLong);
    EXPECT_EQ(count, 2);
    EXPECT_EQ(Resolve({fLong, fDouble}, {i}, &count), fDouble);
    EXPECT_EQ(count, 2);
    // Without report flags nothing is said.
    sym::messages.clear();
    Resolve({fPointer}, {d}, &count, 0);
    EXPECT_TRUE(sym::messages.empty());
    // OV_QuietNoMatch wins over OV_ReportNoChoice when nothing matches.
    Resolve({fPointer}, {d}, &count, OV_ReportNoChoice | OV_QuietNoMatch);
    EXPECT_TRUE(sym::messages.empty());
}

TEST_F(Overloads, ManyArgumentsMoveOutOfTheRecord)
{
    Type* i = B('i');
    FuncName* six = Function({i, i, i, i, i, i});
    // The two functions differ in the sixth parameter alone, so the choice is right only if the
    // rank of the last argument is kept and compared.
    FuncName* sixDouble = Function({i, i, i, i, i, B('d')});
    int count = 0;
    EXPECT_EQ(Resolve({six, sixDouble}, {i, i, i, i, i, i}, &count), six);
    EXPECT_EQ(count, 1);
    // One record has seven arguments and one has three. Writing the last rank of both, index 6 and
    // index 2, checks that ranks is usable whichever place it points to; 18 + 18 gives the 36
    // below.
    OverloadCandidate big(7), small(3);
    EXPECT_NE(big.ranks, nullptr);
    big.ranks[6] = 18;
    small.ranks[2] = 18;
    EXPECT_EQ(big.ranks[6] + small.ranks[2], 36);
}

// A resolution inside another one (a conversion ranked while the outer
// list is built) has a set of its own; whatever way it ends, the outer list,
// function and count are back and its own candidates are gone.
TEST_F(Overloads, NestedCandidateSetRestoresTheOuterOneOnEveryExit)
{
    Type* i = B('i');
    FuncName* outer = Function({i});
    FuncName* inner = Function({i, i}, false, nullptr, "g");
    BldOverloadCandidates(outer, 0, 1);
    OverloadCandidate* outerList = candidateList;
    ASSERT_NE(outerList, nullptr);
    {
        // Creating the set hides the outer list, so the inner resolution cannot see f as a
        // candidate.
        CandidateSet nested;
        EXPECT_EQ(candidateList, nullptr);
        int count = 0;
        // This call empties the inner list and works with another function and argument count, so
        // all three globals have to be put back when the set ends.
        EXPECT_EQ(Resolve({inner}, {i, i}, &count), inner);
    }
    EXPECT_EQ(candidateList, outerList);
    EXPECT_EQ(candidateFunc, outer);
    EXPECT_EQ(candidateArgCount, 1);
    try {
        CandidateSet nested;
        BldOverloadCandidates(inner, 0, 2);
        // The exception leaves a candidate that was never resolved. The set has to drop it and
        // restore the outer values while the stack unwinds.
        throw 1;
    } catch (int) {
    }
    EXPECT_EQ(candidateList, outerList);
    EXPECT_EQ(candidateFunc, outer);
    EXPECT_EQ(candidateArgCount, 1);
    ExprList args;
    args.append(Value(i));
    int count = 0;
    // No candidate is built here: the call succeeds on the restored list alone, which shows that
    // the records themselves survived and not just the pointer to them.
    EXPECT_EQ(CallOverload(args, 0, 0, nullptr, 0, nullptr, 0, 3, nullptr, &count), outer);
    EXPECT_EQ(count, 1);
    EXPECT_EQ(candidateList, nullptr);
}

class OperatorFunctions : public Overloads {};

TEST_F(OperatorFunctions, OperandsWithoutClassLookNothingUp)
{
    eExprHandle sum(new eAddExpr(nullptr, 0, 9, 0));
    eExprHandle left(Value(B('i')));
    ExprList others;
    others.append(Value(kept(new EnumType)));
    // An int and an enumeration are no class operands, so the answer is 0 and the argument list
    // must keep its one entry.
    EXPECT_EQ(FindOperatorFunc(sum, left, others), 0);
    EXPECT_EQ(others.count(), 1);
}

TEST_F(OperatorFunctions, ClassOperandWithoutOperatorFunction)
{
    ClassType* point = DeclaredClass("Point");
    eAddExpr* sum = new eAddExpr(nullptr, 0, 9, 0);
    sum->lhs = Value(point);
    sum->rhs = Value(B('i'));
    eExprHandle h(sum);
    // Semantic takes the handle because it may put another node in it. Here the add node stays,
    // with no type, since no operator function was found and the built-in operator does not take
    // the class.
    h->Semantic(0, h);
    EXPECT_EQ(h.get(), sum);
    EXPECT_EQ(h->type, nullptr);
    // The class is not defined: reported once, before the operator.
    EXPECT_EQ(sym::messages, (std::vector<int>{3013, 3054}));
}

TEST_F(OperatorFunctions, MemberOperatorBecomesARefusedCall)
{
    ClassType* point = DeclaredClass("Point");
    // Marking the class as defined avoids message 3013, which the test above gets for an undefined
    // one.
    point->classFlags |= CF_Defined;
    // The add node finds its operator function under the name __pl, so the name must match
    // exactly.
    FuncName* plus = Function({B('i')}, false, point, "__pl");
    static_cast<FuncType*>(plus->type)->funcFlags |= 0x4;   // a member function
    AddVar(plus, point);
    eAddExpr* sum = new eAddExpr(nullptr, 0, 9, 0);
    // Both operands are kept as plain pointers to check later that the same nodes were moved into
    // the call and not rebuilt. The sum pointer is not used after Semantic, when the handle holds
    // another node.
    eExpr* object = Value(point);
    eExpr* count = Value(B('i'));
    sum->lhs = object;
    sum->rhs = count;
    eExprHandle h(sum);
    h->Semantic(0, h);
    // The tree a + b becomes a.__pl(b): the left operand goes under the dot, the right one becomes
    // the single argument. The call is built even though message 3348 refuses it.
    ASSERT_EQ(h->WhatAmI(), callExpr);
    eCallExpr* call = static_cast<eCallExpr*>(h.get());
    ASSERT_EQ(call->expr->WhatAmI(), dotExpr);
    EXPECT_EQ(call->expr->LhsOperand().get(), object);
    eExpr* callee = call->expr->RhsOperand().get();
    ASSERT_EQ(callee->WhatAmI(), identifierExpr);
    EXPECT_EQ(static_cast<eIdentifier*>(callee)->var, plus);
    EXPECT_EQ(call->args.count(), 1);
    EXPECT_EQ(call->args.first(), count);
    EXPECT_EQ(sym::messages, std::vector<int>{3348});
    // A generated operator node does not look for operator functions.
    sym::messages.clear();
    // Its line is 0 where the node above has 9, and that marks it as generated. The same operands
    // then stay under the add node, and 3054 is reported in place of 3348.
    eAddExpr* generated = new eAddExpr(nullptr, 0, 0, 0);
    generated->lhs = Value(point);
    generated->rhs = Value(B('i'));
    eExprHandle g(generated);
    g->Semantic(0, g);
    EXPECT_EQ(g.get(), generated);
    EXPECT_EQ(sym::messages, std::vector<int>{3054});
}

// The built-in operator as a candidate: operands that are no class pass
// their family's test and get the built-in operand rank.
TEST_F(OperatorFunctions, BuiltInCandidatesOfNonClassOperands)
{
    Type* i = B('i');
    Type* d = B('d');
    Type* pc = CreatePtrType(B('c'));
    // Operands are attached in the loop, so a row needs just an empty operator node and two types.
    // The handle in the row owns the node.
    struct Case {
        const char* what;
        eExprHandle node;
        Type* left;
        Type* right;
        bool viable;
    } cases[] = {
        {"& of ints", eExprHandle(new eBitwiseAndExpr(nullptr, 0, 9, 0)), i, i, true},
        {"& of a double", eExprHandle(new eBitwiseAndExpr(nullptr, 0, 9, 0)), i, d, false},
        {"<< of a double", eExprHandle(new eLShiftExpr(nullptr, 0, 9, 0)), d, i, false},
        {"&& of a pointer", eExprHandle(new eLogicalAndExpr(nullptr, 0, 9, 0)), pc, d, true},
        {"* takes anything", eExprHandle(new eMultExpr(nullptr, 0, 9, 0)), pc, i, true},
        {"== without a class", eExprHandle(new eEQEqualityExpr(nullptr, 0, 9, 0)), i, i, false},
        {"- without a class", eExprHandle(new eSubExpr(nullptr, 0, 9, 0)), pc, i, false},
        {"->* has none", eExprHandle(new eMemPtrExpr(nullptr, 0, 9, 0)), pc, i, false},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.what);
        eExprWith2Operands* n = static_cast<eExprWith2Operands*>(c.node.get());
        n->lhs = Value(c.left);
        n->rhs = Value(c.right);
        // Slot 1 belongs to the left operand and slot 2 to the right. Slot 0 lies outside the
        // operator's operands, and the -5 shows that it is left alone.
        int ranks[3] = {-5, 0, 0};
        EXPECT_EQ(n->ConvertClassOperands(ranks, nullptr) != 0, c.viable);
        EXPECT_EQ(ranks[0], -5);
        // For a refused operator the two ranks have no agreed value, so they are not checked.
        if (c.viable) {
            EXPECT_EQ(ranks[1], 18);
            EXPECT_EQ(ranks[2], 18);
        }
    }
    // The comma is always viable, below every conversion's rank.
    eExprHandle comma(new eCommaExpr(nullptr, 0, 9, 0));
    static_cast<eCommaExpr*>(comma.get())->lhs = Value(pc);
    static_cast<eCommaExpr*>(comma.get())->rhs = Value(d);
    int ranks[3] = {};
    EXPECT_TRUE(comma->ConvertClassOperands(ranks, nullptr));
    EXPECT_EQ(ranks[1], 3);
    EXPECT_EQ(ranks[2], 3);
    // Refusing a built-in candidate is silent; this covers the rows that are not viable as well as
    // the comma.
    EXPECT_TRUE(sym::messages.empty());
}

} // namespace
