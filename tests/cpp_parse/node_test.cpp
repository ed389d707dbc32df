// Expression nodes: counted handles, the flag word, node kinds and
// operator codes, the expression list and the tree walks of the bases.
#include "harness.hpp"

#include "parse/enodes.hpp"

namespace {

// The nodes are built directly, without parsing a text; the fixture supplies the started front
// end. In the constructors used below, the third and fourth arguments are the line and the column.
class Nodes : public Parser {};

TEST_F(Nodes, CountedHandles)
{
    // A new node starts with a count of zero and belongs to nobody until a handle takes it. The
    // handles a and b bring it to 2, and clearing a leaves 1. When the block ends b gives up the
    // last count, so n must not be used after it.
    eInteger* n = new eInteger(nullptr, 0, 3, 0);
    EXPECT_EQ(n->useCount, 0);
    {
        eExprHandle a = n;
        eExprHandle b;
        b = a;
        EXPECT_EQ(n->useCount, 2);
        a.clear();
        EXPECT_EQ(n->useCount, 1);
        // Assigning a handle its own node keeps the node.
        b = b;
        // The count is 1 here, so a handle that released its old node before taking the new one
        // would drop to zero and lose the very node being assigned.
        b = n;
        EXPECT_EQ(n->useCount, 1);
        EXPECT_TRUE(isValidHandle(b));
        EXPECT_TRUE(b != 0);
    }
    eExprHandle empty;
    EXPECT_FALSE(isValidHandle(empty));
    EXPECT_TRUE(empty == 0);
    eInteger big(nullptr, 0, 1, 0);
    big.useCount = 1000000;
    eExprHandle h;
    // A count beyond the range is not a valid handle; release it by hand.
    h = &big;
    EXPECT_FALSE(isValidHandle(h));
    // The node lives on the stack, so a handle must not bring its count to zero. From 2, clear
    // leaves 1.
    big.useCount = 2;
    h.clear();
    EXPECT_EQ(big.useCount, 1);
}

TEST_F(Nodes, ComparingAHandleWithAnIntegerOtherThanZeroIsAnInternalError)
{
    eExprHandle h;
    EXPECT_ANY_THROW((void)(h == 1));
}

TEST_F(Nodes, FlagsOfConstruction)
{
    // A line of zero is what marks a node as generated; the second node differs from this one in
    // that flag.
    eIdentifier positioned(nullptr, 1, 4, 2);
    EXPECT_EQ(positioned.flags, EF_AllOperandsMark);
    EXPECT_EQ(positioned.line, 4);
    EXPECT_EQ(positioned.column, 2);
    eIdentifier noLine(nullptr, 1, 0, 0);
    EXPECT_EQ(noLine.flags, EF_AllOperandsMark | EF_IsGenerated);
}

TEST_F(Nodes, KindsAndOperatorCodes)
{
    // Kinds and operator codes are compared as plain numbers, so an enumerator inserted ahead of
    // these shifts the values and fails the test.
    struct Case {
        eExpr* node;
        int kind;
        int op;   // -1: no operator code
    } cases[] = {
        {new eCommaExpr(nullptr, 0, 1, 0), 0, 129},
        {new eAssignExpr(nullptr, 0, 1, 0), 1, 125},
        {new eConditionalExpr(nullptr, 0, 1, 0), 2, -1},
        {new eLogicalAndExpr(nullptr, 0, 1, 0), 3, 138},
        {new eNEEqualityExpr(nullptr, 0, 1, 0), 8, 137},
        {new eGERelationalExpr(nullptr, 0, 1, 0), 13, 135},
        {new eAddExpr(nullptr, 0, 1, 0), 16, 118},
        {new eMemRefExpr(nullptr, 0, 1, 0), 22, 165},
        {new eCastExpr(nullptr, 0, 1, 0), 23, -1},
        {new eTypeCastExpr(nullptr, 0, 1, 0), 24, -1},
        {new eOnesCompExpr(nullptr, 0, 1, 0), 28, 126},
        {new eIndirectExpr(nullptr, 0, 1, 0), 30, 115},
        {new ePostDecExpr(nullptr, 0, 1, 0), 35, 132},
        {new eIndexExpr(nullptr, 0, 1, 0), 36, 154},
        {new eCallExpr(nullptr, 0, 1, 0), 37, 153},
        {new eAllocExpr(nullptr, 0, 1, 0), 40, 155},
        {new eDeallocExpr(nullptr, 0, 1, 0), 41, 156},
        {new eIdentifier(nullptr, 0, 1, 0), 42, -1},
        {new ePtrQualExpr(nullptr, 0, 1, 0), 43, 130},
        {new eDotQualExpr(nullptr, 0, 1, 0), 44, 164},
        {new eThis(nullptr, 0, 1, 0), 49, -1},
        {new eCopyExpr(nullptr, 0, 1, 0), 59, -1},
        {new eAssignAddExpr(nullptr, 0, 1, 0), 62, 144},
        {new eAssignRSExpr(nullptr, 0, 1, 0), 71, 147},
        {new eOffsetOfExpr(nullptr, 0, 1, 0), 75, -1},
        {new eColonExpr(nullptr, 0, 1, 0), 77, -1},
    };
    for (const Case& c : cases) {
        // The handle owns the node from here and releases it at the end of each pass.
        eExprHandle h = c.node;
        EXPECT_EQ(h->WhatAmI(), c.kind);
        if (c.op >= 0)
            EXPECT_EQ(h->OperatorToken(), c.op) << c.kind;
        else
            EXPECT_ANY_THROW(h->OperatorToken()) << c.kind;
    }
}

TEST_F(Nodes, CompoundAssignmentsMakeTheirBinaryNode)
{
    eAssignAddExpr add(nullptr, 0, 1, 0);
    // The node made for "+=" is the plain addition, kind 16 as for eAddExpr in the table above. It
    // takes the line passed in, 7, and gets column 0.
    eExprHandle rhs = add.CreateRhsExpr(nullptr, 2, 7);
    EXPECT_EQ(rhs->WhatAmI(), 16);
    EXPECT_EQ(rhs->line, 7);
    EXPECT_EQ(rhs->column, 0);
}

TEST_F(Nodes, ResetLetsTheCheckRunAgain)
{
    eExprHandle sum = new eAddExpr(nullptr, 0, 1, 0);
    auto* s = static_cast<eAddExpr*>(sum.get());
    s->lhs = new eInteger(nullptr, 0, 1, 0);
    s->rhs = new eInteger(nullptr, 0, 1, 0);
    // No check has run on this tree, so the flags are set by hand. Resetting the root must clear
    // the left operand as well, which shows that the walk goes down.
    s->flags |= EF_HasBeenChecked;
    s->lhs->flags |= EF_HasBeenChecked;
    sum->ResetSemanticFlag();
    EXPECT_FALSE(sum->HasBeenChecked());
    EXPECT_FALSE(s->lhs->HasBeenChecked());
    // A required operand that is missing is an internal error.
    s->rhs.clear();
    EXPECT_ANY_THROW(sum->ResetSemanticFlag());
}

TEST_F(Nodes, ExpressionList)
{
    ExprList l;
    EXPECT_EQ(l.first(), nullptr);
    eInteger* a = new eInteger(nullptr, 0, 1, 0);
    eInteger* b = new eInteger(nullptr, 0, 1, 0);
    eInteger* c = new eInteger(nullptr, 0, 1, 0);
    l.append(b);
    l.append(c);
    l.prepend(a);
    // The list keeps its own position: first starts the walk, next moves it on, and null marks the
    // end. Two appends and one prepend give a, b, c.
    EXPECT_EQ(l.first(), a);
    EXPECT_EQ(l.next(), b);
    EXPECT_EQ(l.next(), c);
    EXPECT_EQ(l.next(), nullptr);
    EXPECT_EQ(b->useCount, 1);
    ExprList m;
    // The links themselves change hands, leaving l empty while m holds all three nodes.
    m.move(l);
    EXPECT_TRUE(l.empty());
    EXPECT_EQ(m.count(), 3);
    // This second count keeps b alive when m is cleared, going from 2 to 1. The nodes a and c had
    // only the list's count and must not be touched afterwards.
    eExprHandle keep = b;
    m.clear();
    EXPECT_EQ(b->useCount, 1);
}

TEST_F(Nodes, BaseOperationsAnswerTheirDefaults)
{
    eExprHandle id = new eIdentifier(nullptr, 0, 1, 0);
    EXPECT_EQ(id->FuncId(), nullptr);
    EXPECT_EQ(id->CalcOffsetOf(), -1);
    int ranks[2] = {};
    // Without a rank array the base answers 1, and with one it answers 0.
    EXPECT_EQ(id->ConvertClassOperands(nullptr, nullptr), 1);
    EXPECT_EQ(id->ConvertClassOperands(ranks, nullptr), 0);
    EXPECT_EQ(id->IsMarkedAddress(), 0u);
    EXPECT_ANY_THROW(id->ExtractOrigThisType());
    EXPECT_ANY_THROW(id->ExprOperand());
    eExprHandle addr = new eAddressExpr(nullptr, 0, 1, 0);
    addr->flags |= EF_ImplicitAddress;
    EXPECT_EQ(addr->IsMarkedAddress(), 1u);
    // The addresses are compared because ExprOperand returns a reference to the node's own handle,
    // not a copy, so a caller can replace the operand through it.
    EXPECT_EQ(&addr->ExprOperand(), &static_cast<eAddressExpr*>(addr.get())->expr);
    eExprHandle leaf = new eInteger(nullptr, 0, 1, 0);
    // Position changes reach the node; a negative file leaves it.
    leaf->SetPosition(2, 9, 4);
    EXPECT_EQ(leaf->line, 9);
    leaf->SetPosition(-1, 1, 1);
    EXPECT_EQ(leaf->line, 9);
}

} // namespace
