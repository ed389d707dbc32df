// The node catalogue and the tree operations: kinds, tokens, operator
// names and spellings, handles and pools, duplication, clearing, resetting,
// constructed temporaries, addresses of locals, template arguments and
// repositioning.
#include "bridge.hpp"
#include "cxxcurs.hpp"
#include "cxxexpr.hpp"
#include "cxxtype.hpp"
#include "base/festore.hpp"
#include "base/msgtext.hpp"
#include "parse/enodes.hpp"

#include <cstring>
#include <string>

namespace {

// Builds small expression trees by hand and exercises the operations that every node kind must
// support, without a parser. The helpers return raw nodes, and a node lives only while handles or
// operand slots count a use of it, so each test roots its trees in handles. Many operations walk a
// whole tree and leave state behind in it: duplication leaves links in the source, and checking
// leaves flags that suppress later checks. The order of steps within a test therefore matters, and
// several expectations hold only because of the call just before them.
class Nodes : public SymTest {
protected:
    eInteger* Int(int32_t v, long line = 5)
    {
        eInteger* n = new eInteger(nullptr, 0, line, 7);
        n->value = v;
        n->type = CreateBaseType('i', 0);
        return n;
    }
    template <class N>
    N* Bin(eExpr* l, eExpr* r)
    {
        N* n = new N(nullptr, 0, 5, 3);
        n->lhs = l;
        n->rhs = r;
        return n;
    }
    template <class N>
    N* Un(eExpr* e)
    {
        N* n = new N(nullptr, 0, 5, 3);
        n->expr = e;
        return n;
    }
    std::string prefixed(int text, const char* token)
    {
        return std::string(Text(text)) + " " + token;
    }
};

// Spelling forms: the token, a message text and a blank before it, or none.
enum Spelled { Token, P3071, P3075, P3076, NoSpelling, NotAsked };

TEST_F(Nodes, KindsTokensOperatorNamesAndSpellings)
{
    // One row for each node kind under test. The kind numbers run from 0 to 77 without 57 and 58,
    // and they are written as literals so that a reordering of the kinds shows up here.
    struct Case {
        eExpr* node;
        int kind;
        // A token of -1 means that all three operator queries must abandon, not return an empty
        // answer.
        int token;              // -1: none
        const char* funcName;   // null: none or not asked
        // This depends on the node and not on its token: binary multiplication and indirection
        // share token 115, but only the multiplication answers 1.
        uint8_t twoForms;
        Spelled spelled;
    } cases[] = {
        {new eCommaExpr(nullptr, 0, 1, 0), 0, 129, "__cm", 0, Token},
        {new eAssignExpr(nullptr, 0, 1, 0), 1, 125, "__as", 0, Token},
        {new eConditionalExpr(nullptr, 0, 1, 0), 2, -1, nullptr, 0, NoSpelling},
        {new eLogicalAndExpr(nullptr, 0, 1, 0), 3, 138, "__aa", 0, Token},
        {new eLogicalOrExpr(nullptr, 0, 1, 0), 4, 139, "__oo", 0, Token},
        {new eBitwiseAndExpr(nullptr, 0, 1, 0), 5, 122, "__ad", 1, Token},
        {new eBitwiseOrExpr(nullptr, 0, 1, 0), 6, 124, "__or", 0, Token},
        {new eBitwiseXorExpr(nullptr, 0, 1, 0), 7, 123, "__er", 0, Token},
        {new eNEEqualityExpr(nullptr, 0, 1, 0), 8, 137, "__ne", 0, Token},
        {new eEQEqualityExpr(nullptr, 0, 1, 0), 9, 136, "__eq", 0, Token},
        {new eLTRelationalExpr(nullptr, 0, 1, 0), 10, 127, "__lt", 0, Token},
        {new eLERelationalExpr(nullptr, 0, 1, 0), 11, 134, "__le", 0, Token},
        {new eGTRelationalExpr(nullptr, 0, 1, 0), 12, 128, "__gt", 0, Token},
        {new eGERelationalExpr(nullptr, 0, 1, 0), 13, 135, "__ge", 0, Token},
        {new eLShiftExpr(nullptr, 0, 1, 0), 14, 120, "__ls", 0, Token},
        {new eRShiftExpr(nullptr, 0, 1, 0), 15, 121, "__rs", 0, Token},
        {new eAddExpr(nullptr, 0, 1, 0), 16, 118, "__pl", 1, Token},
        {new eSubExpr(nullptr, 0, 1, 0), 17, 119, "__mi", 1, Token},
        {new eMultExpr(nullptr, 0, 1, 0), 18, 115, "__ml", 1, Token},
        {new eDivExpr(nullptr, 0, 1, 0), 19, 116, "__dv", 0, Token},
        {new eModExpr(nullptr, 0, 1, 0), 20, 117, "__md", 0, Token},
        {new eMemPtrExpr(nullptr, 0, 1, 0), 21, 133, "__rm", 0, Token},
        {new eMemRefExpr(nullptr, 0, 1, 0), 22, 165, nullptr, 0, Token},
        {new eCastExpr(nullptr, 0, 1, 0), 23, -1, nullptr, 0, NoSpelling},
        {new eTypeCastExpr(nullptr, 0, 1, 0), 24, -1, nullptr, 0, NoSpelling},
        {new eUnaryPlusExpr(nullptr, 0, 1, 0), 25, 118, "__pl", 1, P3071},
        {new eUnaryMinusExpr(nullptr, 0, 1, 0), 26, 119, "__mi", 1, P3071},
        {new eLogNotExpr(nullptr, 0, 1, 0), 27, 140, "__nt", 0, Token},
        {new eOnesCompExpr(nullptr, 0, 1, 0), 28, 126, "__co", 0, Token},
        {new eThrowExpr(nullptr, 0, 1, 0), 29, -1, nullptr, 0, NoSpelling},
        {new eIndirectExpr(nullptr, 0, 1, 0), 30, 115, "__ml", 0, P3071},
        {new eAddressExpr(nullptr, 0, 1, 0), 31, 122, "__ad", 1, Token},
        {new ePreIncExpr(nullptr, 0, 1, 0), 32, 131, "__pp", 1, P3075},
        {new ePreDecExpr(nullptr, 0, 1, 0), 33, 132, "__mm", 1, P3075},
        {new ePostIncExpr(nullptr, 0, 1, 0), 34, 131, "__pp", 1, P3076},
        {new ePostDecExpr(nullptr, 0, 1, 0), 35, 132, "__mm", 1, P3076},
        {new eIndexExpr(nullptr, 0, 1, 0), 36, 154, "__vc", 0, NotAsked},
        {new eCallExpr(nullptr, 0, 1, 0), 37, 153, "__cl", 0, NotAsked},
        {new eTypeSizeExpr(nullptr, 0, 1, 0), 38, -1, nullptr, 0, NoSpelling},
        {new eExprSizeExpr(nullptr, 0, 1, 0), 39, -1, nullptr, 0, NoSpelling},
        {new eAllocExpr(nullptr, 0, 1, 0), 40, 155, "__nw", 0, NotAsked},
        {new eDeallocExpr(nullptr, 0, 1, 0), 41, 156, "__dl", 0, NotAsked},
        {new eIdentifier(nullptr, 0, 1, 0), 42, -1, nullptr, 0, NoSpelling},
        {new ePtrQualExpr(nullptr, 0, 1, 0), 43, 130, "__rf", 0, Token},
        {new eDotQualExpr(nullptr, 0, 1, 0), 44, 164, nullptr, 0, Token},
        {new eString(nullptr, 0, 1, 0), 45, -1, nullptr, 0, NoSpelling},
        {new eWideString(nullptr, 0, 1, 0), 46, -1, nullptr, 0, NoSpelling},
        {new eInteger(nullptr, 0, 1, 0), 47, -1, nullptr, 0, NoSpelling},
        {new eReal(nullptr, 0, 1, 0), 48, -1, nullptr, 0, NoSpelling},
        {new eThis(nullptr, 0, 1, 0), 49, -1, nullptr, 0, NoSpelling},
        {new eResolvedSymbol(nullptr, 0, 1, 0), 50, -1, nullptr, 0, NoSpelling},
        {new eZeroResolvedSymbol(nullptr, 0, 1, 0), 51, -1, nullptr, 0, NoSpelling},
        {new eTemp(nullptr, 0, 1, 0), 52, -1, nullptr, 0, NoSpelling},
        {new eLhsTemp(nullptr, 0, 1, 0), 53, -1, nullptr, 0, NoSpelling},
        {new eGenConv(nullptr, 0, 1, 0), 54, -1, nullptr, 0, NoSpelling},
        {new ePtrDtoB(nullptr, 0, 1, 0), 55, -1, nullptr, 0, NoSpelling},
        {new ePtrBtoD(nullptr, 0, 1, 0), 56, -1, nullptr, 0, NoSpelling},
        {new eCopyExpr(nullptr, 0, 1, 0), 59, -1, nullptr, 0, NoSpelling},
        {new eStateChangeExpr(nullptr, 0, 1, 0), 60, -1, nullptr, 0, NoSpelling},
        {new eKillTemp(nullptr, 0, 1, 0), 61, -1, nullptr, 0, NoSpelling},
        {new eAssignAddExpr(nullptr, 0, 1, 0), 62, 144, "__apl", 0, Token},
        {new eAssignSubExpr(nullptr, 0, 1, 0), 63, 145, "__ami", 0, Token},
        {new eAssignMultExpr(nullptr, 0, 1, 0), 64, 141, "__amu", 0, Token},
        {new eAssignDivExpr(nullptr, 0, 1, 0), 65, 142, "__adv", 0, Token},
        {new eAssignModExpr(nullptr, 0, 1, 0), 66, 143, "__amd", 0, Token},
        {new eAssignAndExpr(nullptr, 0, 1, 0), 67, 148, "__aad", 0, Token},
        {new eAssignOrExpr(nullptr, 0, 1, 0), 68, 150, "__aor", 0, Token},
        {new eAssignXorExpr(nullptr, 0, 1, 0), 69, 149, "__aer", 0, Token},
        {new eAssignLSExpr(nullptr, 0, 1, 0), 70, 146, "__als", 0, Token},
        {new eAssignRSExpr(nullptr, 0, 1, 0), 71, 147, "__ars", 0, Token},
        {new eStaticCtorOrDtor(nullptr, 0, 1, 0), 72, -1, nullptr, 0, NoSpelling},
        {new eOffsetExpr(nullptr, 0, 1, 0), 73, -1, nullptr, 0, NoSpelling},
        {new eLabelAddress(nullptr, 0, 1, 0), 74, -1, nullptr, 0, NoSpelling},
        {new eOffsetOfExpr(nullptr, 0, 1, 0), 75, -1, nullptr, 0, NoSpelling},
        {new eVaStartExpr(nullptr, 0, 1, 0), 76, -1, nullptr, 0, NoSpelling},
        {new eColonExpr(nullptr, 0, 1, 0), 77, -1, nullptr, 0, NoSpelling},
    };
    for (const Case& c : cases) {
        // The handle takes the only counted use of the node, which therefore ends with this pass
        // of the loop. The rows cannot be walked a second time.
        eExprHandle h = c.node;
        SCOPED_TRACE(c.kind);
        EXPECT_EQ(h->WhatAmI(), c.kind);
        EXPECT_EQ(h->HasTwoOperatorForms(), c.twoForms);
        if (c.token < 0) {
            EXPECT_TRUE(Abandons([&] { h->OperatorToken(); }));
            EXPECT_TRUE(Abandons([&] { h->OperatorFuncName(); }));
            EXPECT_TRUE(Abandons([&] { h->OperatorSpelling(); }));
            continue;
        }
        EXPECT_EQ(h->OperatorToken(), c.token);
        // Tokens 164 and 165, the two member accesses written with a dot, have no expected
        // function name, so the query is skipped for them.
        if (c.funcName) {
            EXPECT_STREQ(h->OperatorFuncName()->text, c.funcName);
        }
        const char* tok = TokString(c.token);
        switch (c.spelled) {
        case Token: EXPECT_STREQ(h->OperatorSpelling(), tok); break;
        // For unary minus the expected text is message 3071, a blank and then TokString(119). The
        // prefix tells it apart from the binary operator with the same token.
        case P3071: EXPECT_EQ(h->OperatorSpelling(), prefixed(3071, tok)); break;
        case P3075: EXPECT_EQ(h->OperatorSpelling(), prefixed(3075, tok)); break;
        case P3076: EXPECT_EQ(h->OperatorSpelling(), prefixed(3076, tok)); break;
        // Only the NotAsked rows get here, because the rows with NoSpelling have token -1 and have
        // already left through the continue.
        default: break;
        }
    }
    // The loop compares spellings with TokString itself, so a wrong entry there could pass
    // unnoticed. These three fixed strings anchor the table independently.
    EXPECT_STREQ(TokString(124), "|");
    EXPECT_STREQ(TokString(139), "||");
    EXPECT_STREQ(TokString(150), "|=");
}

TEST_F(Nodes, OperandAccessorsOfTheWrongArityStop)
{
    eExprHandle cast = new eCastExpr(nullptr, 0, 1, 0);
    eExprHandle addr = new eAddressExpr(nullptr, 0, 1, 0);
    eExprHandle cond = new eConditionalExpr(nullptr, 0, 1, 0);
    eExprHandle sum = new eAddExpr(nullptr, 0, 1, 0);
    eExprHandle lit = new eInteger(nullptr, 0, 1, 0);
    // Each accessor is asked of a node that lacks the operand: a unary node has no left side, a
    // conditional and a binary node have no single operand, and a literal has none at all.
    EXPECT_TRUE(Abandons([&] { addr->LhsOperand(); }));
    EXPECT_TRUE(Abandons([&] { cond->ExprOperand(); }));
    EXPECT_TRUE(Abandons([&] { sum->ExprOperand(); }));
    EXPECT_TRUE(Abandons([&] { lit->RhsOperand(); }));
    // Comparing addresses shows that the accessor returns the node's own operand slot and not a
    // copy of the handle, so assigning through it changes the tree.
    EXPECT_EQ(&cast->ExprOperand(), &static_cast<eCastExpr*>(cast.get())->expr);
    EXPECT_EQ(&sum->RhsOperand(), &static_cast<eAddExpr*>(sum.get())->rhs);
    // Only an address-of node answers the implicit-address mark.
    addr->SetFlag(EF_ImplicitAddress);
    // The sum gets a flag of its own so that its answer of 0 below comes from a node that is not
    // entirely unmarked.
    sum->SetFlag(EF_OffsetInBytes);
    EXPECT_EQ(addr->IsMarkedAddress(), 1);
    EXPECT_EQ(sum->IsMarkedAddress(), 0);
}

TEST_F(Nodes, ConstructionFlagsAndPooledBlocks)
{
    eExprHandle positioned = new eIdentifier(nullptr, 1, 4, 2);
    eExprHandle generated = new eIdentifier(nullptr, 1, 0, 2);
    eExprHandle negative = new eInteger(nullptr, 1, -3, 2);
    // Every node carries the all-operands mark from its construction.
    EXPECT_EQ(positioned->flags, EF_AllOperandsMark);
    EXPECT_EQ(generated->flags, EF_AllOperandsMark | EF_IsGenerated);
    EXPECT_EQ(negative->flags, EF_AllOperandsMark | EF_IsGenerated);
    eExprHandle resolved = new eResolvedSymbol(nullptr, 0, 1, 0);
    eExprHandle zero = new eZeroResolvedSymbol(nullptr, 0, 1, 0);
    // These bits are present before any check has run. The two symbol kinds share 0x800, and only
    // the plain resolved symbol adds 0xC0.
    EXPECT_EQ(resolved->flags, EF_AllOperandsMark | 0x8C0u);
    EXPECT_EQ(zero->flags, EF_AllOperandsMark | 0x800u);
    // Where blocks are recycled, a freed block is the next one given out for
    // a node of the same size.
    eExpr* old = new eAddExpr(nullptr, 0, 1, 0);
    // The address is saved before the delete and is only compared afterwards, never followed.
    void* block = old;
    delete old;
    eExpr* next = new eSubExpr(nullptr, 0, 1, 0);
    // Reuse of the block is expected only where the allocator recycles; elsewhere the new node may
    // lie anywhere.
    if (feRecyclesBlocks()) {
        EXPECT_EQ(static_cast<void*>(next), block);
    }
    delete next;
}

TEST_F(Nodes, HandlesOwnTheirNodes)
{
    eInteger* shared = Int(1);
    eExprHandle keep = shared;
    {
        eExprHandle sum = Bin<eAddExpr>(shared, Int(2));
        // One use belongs to keep and one to the left operand slot of the sum. The raw pointer
        // shared counts for nothing.
        EXPECT_EQ(shared->useCount, 2);
        // Assigning a handle its own node keeps the node alive.
        sum = sum.get();
        EXPECT_EQ(sum->useCount, 1);
    }
    // The sum and its unshared operand are gone; the shared one survives.
    EXPECT_EQ(shared->useCount, 1);
    EXPECT_TRUE(isValidHandle(keep));
    // Comparing a handle with an integer other than a null value must stop, not quietly compare
    // addresses.
    EXPECT_TRUE(Abandons([&] { (void)(keep == 1); }));
}

TEST_F(Nodes, DuplicatesCarryTheNewPositionAndTheSourceFlagsAndColumn)
{
    eExprHandle src = Bin<eAddExpr>(Int(1), Un<eUnaryMinusExpr>(Int(2, 0)));
    // The flags are set by hand, since no check runs here. They give the flag comparison something
    // beyond the construction marks to find.
    src->SetFlag(EF_HasBeenChecked | EF_IsArithmeticConst);
    CompoundStatement* b = Block(sym::block(sym::file));
    eExprHandle copy = DupTree(src.get(), b, 3, 41);
    // One use is the handle copy; the other is the link that the source node keeps to its
    // duplicate.
    EXPECT_EQ(copy->useCount, 2);
    auto* c = static_cast<eAddExpr*>(copy.get());
    auto* s = static_cast<eAddExpr*>(src.get());
    EXPECT_NE(c, s);
    EXPECT_EQ(c->flags, s->flags);
    // Both arrays list root, left operand, right operand and the leaf under the minus in the same
    // order, so that equal indexes pair a copy with its source.
    eExpr* nodes[] = {c, c->lhs.get(), c->rhs.get(), c->rhs->ExprOperand().get()};
    eExpr* sources[] = {s, s->lhs.get(), s->rhs.get(), s->rhs->ExprOperand().get()};
    for (int i = 0; i < 4; ++i) {
        EXPECT_NE(nodes[i], sources[i]);
        EXPECT_EQ(nodes[i]->owner.get(), b);
        EXPECT_EQ(nodes[i]->file, 3);
        EXPECT_EQ(nodes[i]->line, 41);
        EXPECT_EQ(nodes[i]->column, sources[i]->column);
        EXPECT_EQ(nodes[i]->WhatAmI(), sources[i]->WhatAmI());
        EXPECT_EQ(nodes[i]->IsGenerated(), sources[i]->IsGenerated());
    }
    EXPECT_EQ(static_cast<eInteger*>(c->lhs.get())->value, 1);
    // The source's link holds one use; clearing the source gives it back.
    src->ClearExpr();
    EXPECT_EQ(copy->useCount, 1);
    // The left operand had a link from its own source as well. A count of 1 shows that clearing
    // walked down the tree and did not stop at the root.
    EXPECT_EQ(c->lhs->useCount, 1);
}

TEST_F(Nodes, SharedNodesAreCopiedOnce)
{
    // One temporary is an operand of one node and the constructed
    // temporary of another.
    eTemp* temp = new eTemp(nullptr, 0, 5, 0);
    eExprHandle keepTemp = temp;
    eExpr* left = Un<eGenConv>(temp);
    eExpr* right = Int(4);
    // Side(1) is the slot for a constructed temporary, so temp is now reachable by two paths: as
    // the operand under left and through this slot of right.
    right->Side(1) = temp;
    eExprHandle src = Bin<eCommaExpr>(left, right);
    eExprHandle copy = DupTree(src.get(), nullptr, 1, 2);
    auto* c = static_cast<eCommaExpr*>(copy.get());
    eExpr* t1 = c->lhs->ExprOperand().get();
    eExpr* t2 = c->rhs->SideGet(1);
    EXPECT_NE(t1, temp);
    // The links in the source make this work: the second path finds the duplicate that the first
    // one made. Without them the copied tree would hold two separate temporaries where the source
    // has one.
    EXPECT_EQ(t1, t2);
    EXPECT_EQ(t1->WhatAmI(), tempExpr);
    // Two DupTree calls give disjoint copies; DupExpr on the root without
    // ClearExpr makes a new root over the first copy's operands.
    eExprHandle again = DupTree(src.get(), nullptr, 1, 2);
    EXPECT_NE(static_cast<eCommaExpr*>(again.get())->lhs.get(), c->lhs.get());
    // The source still holds links from the latest DupTree, the one that made again. The new root
    // therefore takes its operands from again and not from copy.
    eExprHandle root = src->DupExpr(nullptr, 1, 2);
    EXPECT_NE(root.get(), again.get());
    EXPECT_EQ(static_cast<eCommaExpr*>(root.get())->lhs.get(),
              static_cast<eCommaExpr*>(again.get())->lhs.get());
}

TEST_F(Nodes, CopiesOfCastsListsAndStateChanges)
{
    eCastExpr* cast = Un<eCastExpr>(Int(3));
    cast->cast = CreateBaseType('c', 0);
    eTypeCastExpr* functional = new eTypeCastExpr(nullptr, 0, 5, 0);
    functional->args.append(Int(8));
    eExprHandle src = Bin<eAddExpr>(cast, functional);
    eExprHandle copy = DupTree(src.get(), nullptr, 1, 2);
    auto* c = static_cast<eAddExpr*>(copy.get());
    auto* cc = static_cast<eCastExpr*>(c->lhs.get());
    EXPECT_NE(cc, cast);
    // Types are shared between source and copy, while the operand below the cast is a new node.
    EXPECT_EQ(cc->cast, cast->cast);
    EXPECT_NE(cc->expr.get(), cast->expr.get());
    auto* fc = static_cast<eTypeCastExpr*>(c->rhs.get());
    ASSERT_EQ(fc->args.count(), 1);
    EXPECT_NE(fc->args.head->expr.get(), functional->args.head->expr.get());
    // A call keeps its further list's nodes; its arguments are copied.
    eCallExpr* call = new eCallExpr(nullptr, 0, 5, 0);
    call->expr = Int(0);
    call->args.append(Int(1));
    call->args2.append(Int(2));
    eExprHandle callHandle = call;
    eExprHandle callCopy = DupTree(call, nullptr, 1, 2);
    auto* k = static_cast<eCallExpr*>(callCopy.get());
    EXPECT_NE(k->args.head->expr.get(), call->args.head->expr.get());
    EXPECT_EQ(k->args2.head->expr.get(), call->args2.head->expr.get());
    // State changes copy their temporary only for kind code -3.
    eStateChangeExpr* state = new eStateChangeExpr(nullptr, 0, 5, 0);
    // The handles keep state and its temporary alive on their own, so the comparisons below stay
    // valid whatever the copies hold.
    eExprHandle stateHandle = state;
    eExprHandle tempHandle = new eTemp(nullptr, 0, 5, 0);
    state->temp = static_cast<eTemp*>(tempHandle.get());
    state->state[2] = eStateChangeExpr::KindOfTemp;
    eExprHandle s1 = DupTree(state, nullptr, 1, 2);
    EXPECT_NE(static_cast<eStateChangeExpr*>(s1.get())->temp, tempHandle.get());
    // The same source is changed between the two calls, so this one entry of state is all that
    // decides whether the temporary is copied or shared.
    state->state[2] = 0;
    eExprHandle s2 = DupTree(state, nullptr, 1, 2);
    EXPECT_EQ(static_cast<eStateChangeExpr*>(s2.get())->temp, tempHandle.get());
}

TEST_F(Nodes, ACheckedDuplicateIsCheckedAgainOnlyAfterAReset)
{
    eInteger* lit = Int(0);
    eExprHandle src = lit;
    src->Semantic(0, src);
    eExprHandle copy = DupTree(lit, nullptr, 1, 2);
    // Dropping the zero mark from an already checked copy exposes any new computation. The
    // Semantic call that follows must return early and leave the mark off.
    copy->ClearFlag(EF_IsZeroConst);
    copy->Semantic(0, copy);
    EXPECT_FALSE(copy->IsZeroConst());
    eExprHandle tree = Bin<eAddExpr>(copy.get(), Int(1));
    // The sum was never checked, so its mark is set by hand. That gives the reset something to
    // clear on the root as well as on the operand.
    tree->SetFlag(EF_HasBeenChecked);
    tree->ResetSemanticFlag();
    EXPECT_FALSE(tree->HasBeenChecked());
    EXPECT_FALSE(copy->HasBeenChecked());
    copy->Semantic(0, copy);
    // With the checked mark gone, Semantic does its work again and finds the value 0, which
    // restores the mark removed above.
    EXPECT_TRUE(copy->IsZeroConst());
    // A missing mandatory operand is a contract violation.
    static_cast<eAddExpr*>(tree.get())->rhs.clear();
    EXPECT_TRUE(Abandons([&] { tree->ResetSemanticFlag(); }));
    EXPECT_TRUE(Abandons([&] { tree->ClearExpr(); }));
}

TEST_F(Nodes, ConstructedTemporaries)
{
    eTemp* own = new eTemp(nullptr, 0, 5, 0);
    eExprHandle keepOwn = own;
    eExpr* arm = Un<eGenConv>(Int(1));
    arm->Side(1) = own;
    eExprHandle tree = Bin<eAddExpr>(arm, Int(2));
    eExpr* holder = nullptr;
    // The first argument names the one temporary that is accepted. Finding it gives 0 and stores
    // the node whose slot holds it, here arm and not the root.
    EXPECT_EQ(tree->HasConstructedTemp(own, holder), 0);
    EXPECT_EQ(holder, arm);
    holder = nullptr;
    // With null no temporary is accepted, so the same tree answers 1 and leaves holder untouched.
    EXPECT_EQ(tree->HasConstructedTemp(nullptr, holder), 1);
    EXPECT_EQ(holder, nullptr);
    // Result temporaries do not count.
    eExprHandle other = new eTemp(nullptr, 0, 5, 0);
    eExprHandle plain = Int(3);
    // Slot 0 is for a result temporary, in contrast to slot 1 used for the constructed ones.
    plain->Side(0) = other.get();
    EXPECT_EQ(plain->HasConstructedTemp(nullptr, holder), 0);
    // In a call, the first argument that constructs another temporary
    // ends the walk.
    eCallExpr* call = new eCallExpr(nullptr, 0, 5, 0);
    eExprHandle callHandle = call;
    call->expr = Int(0);
    eExpr* first = Int(1);
    first->Side(1) = other.get();
    eExpr* second = Int(2);
    second->Side(1) = own;
    call->args.append(first);
    call->args.append(second);
    holder = nullptr;
    // The argument order matters: first holds other, which is not the accepted temporary, so the
    // walk ends with 1 before it reaches second and holder stays null.
    EXPECT_EQ(call->HasConstructedTemp(own, holder), 1);
    EXPECT_EQ(holder, nullptr);
    // An emptied operand contributes nothing.
    eExprHandle vaStart = new eVaStartExpr(nullptr, 0, 5, 0);
    EXPECT_EQ(vaStart->HasConstructedTemp(nullptr, holder), 0);
}

TEST_F(Nodes, AddressesOfLocals)
{
    // Owns the variables that the identifiers point to. Being declared before the handles, it is
    // destroyed after them, so no tree outlives its variables.
    std::vector<std::unique_ptr<VarName>> vars;
    auto local = [&](Type* t) {
        eIdentifier* id = new eIdentifier(nullptr, 0, 5, 0);
        vars.emplace_back(new VarName(N("v"), nullptr));
        id->var = vars.back().get();
        id->var->type = t;
        // No check runs in this test, so the marks it would rely on are set here directly.
        id->SetFlag(EF_IsLocalOfCurrentFunction | EF_AddressTaken);
        return id;
    };
    Type* i = CreateBaseType('i', 0);
    eIdentifier* plain = local(i);
    // The reference is wrapped in const, so the query has to look through the qualifier to see
    // that it is one.
    eIdentifier* ref = local(CreateQualType(CreateRefType(i), T_Const));
    eExprHandle a = Un<eAddressExpr>(plain);
    eExprHandle r = Un<eAddressExpr>(ref);
    eExprHandle alone = local(i);
    EXPECT_EQ(a->CheckAddressOfLocal(0), 1);
    EXPECT_EQ(alone->CheckAddressOfLocal(0), 0);
    // The address of a reference is that of the object it refers to, which need not be local;
    // hence 0, unlike the plain variable.
    EXPECT_EQ(r->CheckAddressOfLocal(0), 0);
    // The conditional asks its arms, not its condition.
    eConditionalExpr* cond = new eConditionalExpr(nullptr, 0, 5, 0);
    eExprHandle condHandle = cond;
    // The only address of a local sits in the condition while both arms are plain integers, so a
    // walk over all three operands would wrongly give 1.
    cond->condition = Un<eAddressExpr>(local(i));
    cond->trueExpr = Int(1);
    cond->falseExpr = Int(2);
    EXPECT_EQ(cond->CheckAddressOfLocal(0), 0);
    cond->falseExpr = Un<eAddressExpr>(local(i));
    EXPECT_EQ(cond->CheckAddressOfLocal(0), 1);
    // A comma asks its right operand; an indirection never answers true.
    eExprHandle comma = Bin<eCommaExpr>(Un<eAddressExpr>(local(i)), Int(0));
    EXPECT_EQ(comma->CheckAddressOfLocal(0), 0);
    eExprHandle ind = Un<eIndirectExpr>(Un<eAddressExpr>(local(i)));
    EXPECT_EQ(ind->CheckAddressOfLocal(0), 0);
    eExprHandle idx = Bin<eIndexExpr>(local(i), Int(0));
    // The local is the indexed operand itself, with no address-of node above it, and the answer is
    // 1. The same kind of identifier standing alone gave 0.
    EXPECT_EQ(idx->CheckAddressOfLocal(0), 1);
    // A temporary without expression is a local when its address is used.
    eExprHandle temp = new eTemp(nullptr, 0, 5, 0);
    EXPECT_EQ(temp->CheckAddressOfLocal(0), 0);
    EXPECT_EQ(temp->CheckAddressOfLocal(1), 1);
}

TEST_F(Nodes, TemplateArgumentsNamedByExpressions)
{
    VarName* arg = new VarName(N("n"), nullptr);
    // This mark on the variable is what makes it a template argument in the searches below.
    arg->kind |= SK_NonTypeParam;
    arg->type = CreateBaseType('i', 0);
    eIdentifier* id = new eIdentifier(nullptr, 0, 5, 0);
    id->var = arg;
    eExprHandle sum = Bin<eAddExpr>(Int(1), id);
    // The left operand is a literal and names nothing, so the search has to go on to the right
    // one.
    EXPECT_EQ(sum->ExprTemplateArg(), arg);
    eConditionalExpr* cond = new eConditionalExpr(nullptr, 0, 5, 0);
    eExprHandle condHandle = cond;
    cond->condition = Int(1);
    cond->trueExpr = sum.get();
    cond->falseExpr = Int(2);
    // The argument does lie in the true arm, through sum, but a conditional does not pass the
    // question on to its operands.
    EXPECT_EQ(cond->ExprTemplateArg(), nullptr);
    eTypeCastExpr* functional = new eTypeCastExpr(nullptr, 0, 5, 0);
    eExprHandle f = functional;
    // A first argument that names nothing checks that the search continues through the list and
    // does not give up at its head.
    functional->args.append(Int(0));
    functional->args.append(sum.get());
    EXPECT_EQ(f->ExprTemplateArg(), arg);
    delete arg;
}

TEST_F(Nodes, RepositioningAWholeTree)
{
    CompoundStatement* b = Block(sym::block(sym::file));
    eExprHandle tree = Bin<eAddExpr>(Int(1), Un<eLogNotExpr>(Int(2)));
    eExpr* constructed = Int(9);
    tree->Side(1) = constructed;
    // Only the root is given the block. The expectations on leaf and constructed show that
    // SetPosition carries it down, into operands and the constructed temporary slot alike.
    tree->owner = b;
    // A file of -1 leaves file, line and column as they were and spreads only the owner, which is
    // why the lines below still read 5 and not 77.
    tree->SetPosition(-1, 77, 6);
    auto* t = static_cast<eAddExpr*>(tree.get());
    eExpr* leaf = t->rhs->ExprOperand().get();
    EXPECT_EQ(t->line, 5);
    EXPECT_EQ(leaf->line, 5);
    EXPECT_EQ(leaf->owner.get(), b);
    EXPECT_EQ(constructed->owner.get(), b);
    tree->SetPosition(2, 77, 6);
    for (eExpr* e : {static_cast<eExpr*>(t), t->lhs.get(), leaf, constructed}) {
        EXPECT_EQ(e->file, 2);
        EXPECT_EQ(e->line, 77);
        EXPECT_EQ(e->column, 6);
    }
}

TEST_F(Nodes, FunctionPointerQuery)
{
    Type* i = CreateBaseType('i', 0);
    eExprHandle ref = Int(0);
    ref->type = CreateRefType(i);
    eExprHandle cptr = Int(0);
    cptr->type = CreateQualType(CreatePtrType(i), T_Const);
    eExprHandle none = Int(0);
    none->type = nullptr;
    // Both types lead to int, not to a function. The query answers with the node itself for a
    // reference or a pointer, also under const, and does not look at what is pointed to.
    EXPECT_EQ(ref->FuncPtr(), ref.get());
    EXPECT_EQ(cptr->FuncPtr(), cptr.get());
    eExprHandle plain = Int(0);
    // A missing type must give null like a plain int does, so callers may ask a node whose type
    // was never set.
    EXPECT_EQ(none->FuncPtr(), nullptr);
    EXPECT_EQ(plain->FuncPtr(), nullptr);
}

} // namespace
