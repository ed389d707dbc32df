// Node factories: position and flags of generated nodes, operands in their
// handles, lists taken over, identifiers from their three sources, the
// born-checked symbol nodes and the state-change marks.
#include "bridge.hpp"
#include "check/check.hpp"
#include "cxxtype.hpp"
#include "base/driver.hpp"
#include "gen/ilinfo.hpp"

namespace {

class Factories : public SymTest {
protected:
    // The literal comes back with no use counted, so a caller has to put it into a handle or a
    // parent node. The cast hands a negative v over as its unsigned bit pattern.
    eInteger* Int(int32_t v) { return CreateInteger(nullptr, 0, 3, static_cast<uint32_t>(v), CreateBaseType('i', 0), 0); }
};

TEST_F(Factories, GeneratedAtThePositionWithTheCallersFlags)
{
    // The nodes built in the loop take up and release both operands in turn. These handles keep
    // the use counts above zero between the rounds.
    eExprHandle a(Int(1)), b(Int(2));
    struct Case {
        long flags;
        uint32_t expected;
    } cases[] = {{0, 0x101000}, {0x40, 0x101040}, {0x1000, 0x101000}, {0x4000020, 0x4101020}};
    // The result is the caller's flags or-ed with 0x101000. So 0x4000020 becomes 0x4101020, while
    // 0x1000, which is already part of that mask, changes nothing.
    for (const Case& c : cases) {
        eExprHandle n(CreateAddExpr(nullptr, 4, 7, a.get(), b.get(), c.flags));
        EXPECT_EQ(n->flags, c.expected) << c.flags;
        EXPECT_EQ(n->line, 7);
        EXPECT_EQ(n->file, 4);
        EXPECT_EQ(n->column, 0);
        EXPECT_EQ(n->WhatAmI(), addExpr);
        auto* bin = static_cast<eAddExpr*>(n.get());
        EXPECT_EQ(bin->lhs.get(), a.get());
        EXPECT_EQ(bin->rhs.get(), b.get());
    }
}

TEST_F(Factories, ReturnedWithoutUseAndStoringCountsOne)
{
    // Held as a raw pointer on purpose: a handle here would count a use of its own and hide the
    // step from 0 to 1 that storing the literal in the minus node causes.
    eInteger* lit = Int(5);
    EXPECT_EQ(lit->useCount, 0);
    eExprHandle neg(CreateUnaryMinusExpr(nullptr, 0, 3, lit, 0));
    EXPECT_EQ(neg->useCount, 1);
    EXPECT_EQ(lit->useCount, 1);
    EXPECT_EQ(static_cast<eUnaryExpr*>(neg.get())->expr.get(), lit);
    // Building a node does not check it; the resolved symbol nodes tested further down differ in
    // this.
    EXPECT_FALSE(neg->HasBeenChecked());
}

TEST_F(Factories, KindsOfTheOperatorFamilies)
{
    eExprHandle a(Int(1)), b(Int(2));
    struct Case {
        eExpr* node;
        int kind;
    } cases[] = {
        {CreateCommaExpr(nullptr, 0, 1, a.get(), b.get(), 0), commaExpr},
        {CreateAssignAddExpr(nullptr, 0, 1, a.get(), b.get(), 0), assignAddExpr},
        {CreateAssignRSExpr(nullptr, 0, 1, a.get(), b.get(), 0), assignRSExpr},
        {CreateModExpr(nullptr, 0, 1, a.get(), b.get(), 0), modExpr},
        {CreateBitwiseXorExpr(nullptr, 0, 1, a.get(), b.get(), 0), bitwiseXorExpr},
        {CreateLogicalOrExpr(nullptr, 0, 1, a.get(), b.get(), 0), logicalOrExpr},
        {CreateIndexExpr(nullptr, 0, 1, a.get(), b.get(), 0), indexExpr},
        {CreateOnesCompExpr(nullptr, 0, 1, a.get(), 0), onesCompExpr},
        {CreatePostDecExpr(nullptr, 0, 1, a.get(), 0), postDecExpr},
        {CreateVaStartExpr(nullptr, 0, 1, a.get(), 0), vaStartExpr},
        {CreatePtrBtoD(nullptr, 0, 1, nullptr, a.get(), 0), ptrBtoDExpr},
        {CreateKillTemp(nullptr, 0, 1, nullptr, 0), killTempExpr},
    };
    // The table holds raw pointers without a counted use. The handle takes each node over and
    // releases it at the end of its round, while a and b keep the shared operands alive.
    for (const Case& c : cases) {
        eExprHandle h(c.node);
        EXPECT_EQ(h->WhatAmI(), c.kind);
        EXPECT_TRUE(h->TestFlag(EF_IsGenerated));
    }
}

TEST_F(Factories, CallTakesOverTheListAndTypeCastSharesItsOperand)
{
    eExprHandle callee(Int(0));
    ExprList args;
    // The raw pointers are remembered so that the test can compare identity: the call must hold
    // these very nodes in this order, not equal copies.
    eInteger* values[3] = {Int(1), Int(2), Int(3)};
    for (eInteger* v : values)
        args.append(v);
    eExprHandle call(CreateCallExpr(nullptr, 0, 2, callee.get(), &args, 0));
    // The links move into the call node, which leaves the caller's list empty and free for reuse.
    EXPECT_TRUE(args.empty());
    auto* c = static_cast<eCallExpr*>(call.get());
    int i = 0;
    for (ExprList::Link* l = c->args.head; l; l = l->next, ++i)
        EXPECT_EQ(l->expr.get(), values[i]);
    // Without this count the loop above would also pass for a list that is too short, even an
    // empty one.
    EXPECT_EQ(i, 3);
    // A null list is accepted and means a call without arguments.
    eExprHandle bare(CreateCallExpr(nullptr, 0, 2, callee.get(), nullptr, 0));
    EXPECT_TRUE(static_cast<eCallExpr*>(bare.get())->args.empty());

    eInteger* operand = Int(9);
    eExprHandle cast(CreateTypeCastExpr(nullptr, 0, 2, CreateBaseType('c', 0), operand, 0));
    auto* tc = static_cast<eTypeCastExpr*>(cast.get());
    EXPECT_EQ(tc->expr.get(), operand);
    EXPECT_EQ(tc->args.head->expr.get(), operand);
    // The cast stores its operand twice, as expr and as the first entry of args, and each place
    // counts one use.
    EXPECT_EQ(operand->useCount, 2);
    // Comparing pointers works because CreateBaseType hands out the same type object for the same
    // letter and flags.
    EXPECT_EQ(tc->cast, CreateBaseType('c', 0));
}

TEST_F(Factories, AllocationKeepsPlacementAndInitialiser)
{
    ExprList place;
    place.append(Int(1));
    eInteger* init = Int(2);
    eExprHandle n(CreateAllocExpr(nullptr, 0, 2, &place, CreateBaseType('i', 0), init, 0));
    auto* a = static_cast<eAllocExpr*>(n.get());
    // The placement list is taken over just as the arguments of a call are, whereas the
    // initialiser is a single expression that the node wraps in a list of its own.
    EXPECT_TRUE(place.empty());
    EXPECT_EQ(a->placement.count(), 1);
    EXPECT_EQ(a->init.head->expr.get(), init);
    // Null for the placement and for the initialiser is allowed, and the init list then stays
    // empty.
    eExprHandle none(CreateAllocExpr(nullptr, 0, 2, nullptr, CreateBaseType('i', 0), nullptr, 0));
    EXPECT_TRUE(static_cast<eAllocExpr*>(none.get())->init.empty());
}

TEST_F(Factories, IdentifiersFromLinkVariableOrName)
{
    ClassType* cls = DeclaredClass("K");
    cls->kind |= T_Mapped;
    MemberName* m = new MemberName(N("m"), cls);
    m->type = CreateBaseType('i', 0);
    // The link stands in for a lookup result. Name, variable, scope and offset of the identifier
    // all have to come from it, as the name and variable arguments are null.
    MemberVarChain* link = new MemberVarChain;
    link->var = m;
    link->declScope = cls;
    link->usage = V_VIRTUAL_INHERITED;
    link->offset = 12;
    eExprHandle fromLink(CreateIdentifier(nullptr, 0, 5, link, nullptr, nullptr));
    auto* id = static_cast<eIdentifier*>(fromLink.get());
    EXPECT_EQ(id->name, N("m"));
    EXPECT_EQ(id->var, m);
    EXPECT_EQ(id->idScope.get(), static_cast<PgmObject*>(cls));
    EXPECT_EQ(id->baseOffset, 12);
    // This is the usual 0x101000 plus 0x8000000, which the usage V_VIRTUAL_INHERITED adds.
    EXPECT_EQ(id->flags, 0x8101000u);
    // Just the usage changes on the same link, so the missing 0x8000000 can come from nothing
    // else.
    link->usage = V_LOCAL;
    eExprHandle local(CreateIdentifier(nullptr, 0, 5, link, nullptr, nullptr));
    EXPECT_FALSE(local->TestFlag(0x8000000));
    delete link;

    VarName* f = new VarName(N("f"), nullptr);
    f->type = CreateFuncType(CreateBaseType('i', 0));
    // Both a name and a variable are given, and the variable's own name wins: the node is called
    // f, not x. Since f is a function, its type is passed on to the node as well.
    eExprHandle fromVar(CreateIdentifier(nullptr, 0, 5, nullptr, N("x"), f));
    EXPECT_EQ(fromVar->type, f->type);
    EXPECT_EQ(static_cast<eIdentifier*>(fromVar.get())->name, N("f"));
    VarName* v = new VarName(N("v"), nullptr);
    v->type = CreateBaseType('i', 0);
    eExprHandle plain(CreateIdentifier(nullptr, 0, 5, nullptr, nullptr, v));
    // A variable that is no function leaves the type empty, although v itself has one.
    EXPECT_EQ(plain->type, nullptr);

    eExprHandle bare(CreateIdentifier(nullptr, 0, 5, N("y")));
    EXPECT_EQ(bare->type, nullptr);
    EXPECT_EQ(static_cast<eIdentifier*>(bare.get())->var, nullptr);
    EXPECT_EQ(static_cast<eIdentifier*>(bare.get())->name, N("y"));
    EXPECT_EQ(bare->flags, 0x101000u);
    delete f;
    delete v;
    delete m;
}

TEST_F(Factories, ResolvedSymbolsAreBornCheckedAndCopyInfoOnlyWhileGenerating)
{
    GenInfo info;
    info.word1 = 7;
    info.word3 = 9;
    // The symbol factories look at this global switch while they build the node, so it must be set
    // before the call.
    globStruct.generateCode = 1;
    eExprHandle on(CreateResolvedSymbol(nullptr, 0, 3, CreateBaseType('i', 0), &info, 0x20));
    auto* r = static_cast<eResolvedSymbol*>(on.get());
    // All four bits of the mask must be set, hence the comparison with the mask itself; a plain
    // truth test would pass with one of them.
    EXPECT_EQ(r->flags & 0x18C0u, 0x18C0u);
    EXPECT_TRUE(r->TestFlag(0x20));
    ASSERT_TRUE(r->symGenInfo);
    // The node owns a copy, so the caller's info may live on the stack as it does here.
    EXPECT_NE(r->symGenInfo.get(), &info);
    EXPECT_EQ(r->symGenInfo->word1, 7);
    EXPECT_EQ(r->symGenInfo->word3, 9);
    globStruct.generateCode = 0;
    eExprHandle off(CreateZeroResolvedSymbol(nullptr, 0, 3, CreateBaseType('i', 0), &info, 44, 0));
    auto* z = static_cast<eZeroResolvedSymbol*>(off.get());
    EXPECT_TRUE(z->HasBeenChecked());
    EXPECT_FALSE(z->TestFlag(EF_IsLvalue));
    // The same info was passed in, but with generateCode at 0 it is not copied. The other
    // arguments, such as 44, are kept all the same.
    EXPECT_FALSE(z->symGenInfo);
    EXPECT_EQ(z->extra, 44);
    // The switch is global, so it is turned on again and not left off for whatever runs next.
    globStruct.generateCode = 1;
}

TEST_F(Factories, TakingTheAddressOfAResolvedSymbolMarksItsSymbol)
{
    VarName* v = new VarName(N("r"), nullptr);
    v->type = CreateBaseType('i', 0);
    ILObject object(v);
    GenInfo info;
    info.ilInfo = &object;
    // Must be on before the nodes are built. With it off they would hold no info, and TakeAddress
    // could not get from the node through ilInfo to the symbol.
    globStruct.generateCode = 1;
    eExprHandle resolved(CreateResolvedSymbol(nullptr, 0, 3, v->type, &info, 0));
    eExprHandle zero(CreateZeroResolvedSymbol(nullptr, 0, 3, v->type, &info, 0, 0));
    for (eExpr* e : {resolved.get(), zero.get()}) {
        // Both nodes lead to the same symbol, so a mark left over from an earlier call would pass
        // for a new one.
        v->kind &= ~SK_AddressTaken;
        e->TakeAddress();
        EXPECT_TRUE(v->kind & SK_AddressTaken) << e->WhatAmI();
        // Without code to generate nothing is marked.
        v->kind &= ~SK_AddressTaken;
        globStruct.generateCode = 0;
        e->TakeAddress();
        globStruct.generateCode = 1;
        EXPECT_FALSE(v->kind & SK_AddressTaken) << e->WhatAmI();
    }
    // The nodes reach v through their info and are let go while it still exists.
    resolved.clear();
    zero.clear();
    delete v;
}

TEST_F(Factories, StateChangeMarks)
{
    VarName* v = new VarName(N("s"), nullptr);
    // The four numbers after the position fill state[0] to state[3] in order.
    eExprHandle none(CreateStateChangeExpr(nullptr, 0, 3, 1, 2, 3, 4, nullptr, nullptr, 0));
    auto* s = static_cast<eStateChangeExpr*>(none.get());
    EXPECT_FALSE(s->TestFlag(EF_StateVar));
    EXPECT_FALSE(s->TestFlag(EF_StateRequest));
    EXPECT_EQ(s->state[0], 1);
    EXPECT_EQ(s->state[3], 4);
    // A variable together with a last argument of 1 gives both flags, where null and 0 gave
    // neither.
    eExprHandle withVar(CreateStateChangeExpr(nullptr, 0, 3, 0, 0, 0, 0, v, nullptr, 1));
    EXPECT_TRUE(withVar->TestFlag(EF_StateVar));
    EXPECT_TRUE(withVar->TestFlag(EF_StateRequest));
    // This variant sets EF_StateVar even when the variable is null.
    eExprHandle one(CreateStateChangeExpr1(nullptr, 0, 3, 0, 0, 0, 0, nullptr, nullptr, 0));
    EXPECT_TRUE(one->TestFlag(EF_StateVar));
    auto* chained = static_cast<eStateChangeExpr*>(one.get());
    eExprHandle two(CreateStateChangeExpr2(nullptr, 0, 3, 0, 0, 0, 0, v, chained, 0));
    EXPECT_EQ(static_cast<eStateChangeExpr*>(two.get())->chained, chained);
    EXPECT_TRUE(two->TestFlag(EF_StateVar));
    delete v;
}

TEST_F(Factories, MemberTreesThroughThis)
{
    // A null member makes the factory give up instead of returning a node.
    EXPECT_TRUE(Abandons([] { CreateMemberExpr(nullptr, 0, 3, nullptr, 0); }));
    ClassType* cls = DeclaredClass("R");
    MemberName* m = new MemberName(N("r"), cls);
    m->type = CreateRefType(CreateBaseType('i', 0));
    eExprHandle set(CreateMemberAssignment(nullptr, 2, 6, m, Int(1), 0x40));
    EXPECT_EQ(set->WhatAmI(), assignExpr);
    // The mask joins two bits that must be set for a reference member with the caller's 0x40,
    // which must not be. The caller's flag goes to the arrow node on the left side instead.
    EXPECT_EQ(set->flags & 0x5000040u, 0x5000000u);
    // The tree stands for this->r = 1: an assignment whose left side is an arrow node with the
    // this pointer on its left and the identifier on its right.
    auto* target = static_cast<ePtrQualExpr*>(static_cast<eAssignExpr*>(set.get())->lhs.get());
    EXPECT_EQ(target->WhatAmI(), arrowExpr);
    EXPECT_TRUE(target->TestFlag(0x40));
    EXPECT_EQ(target->lhs->WhatAmI(), thisPtrExpr);
    EXPECT_EQ(static_cast<eIdentifier*>(target->rhs.get())->name, N("r"));
    EXPECT_EQ(target->line, 6);
    // The same member with a plain int type shows that EF_IsRealTemp depends on the member being a
    // reference.
    m->type = CreateBaseType('i', 0);
    eExprHandle plain(CreateMemberAssignment(nullptr, 2, 6, m, Int(1), 0));
    EXPECT_FALSE(plain->TestFlag(EF_IsRealTemp));
    delete m;
}

TEST_F(Factories, ShorthandsTakeThePositionOfTheirFirstOperand)
{
    eInteger* a = CreateInteger(nullptr, 3, 11, 1, CreateBaseType('i', 0), 0);
    eExprHandle keep(a);
    eExprHandle sum(CreateAddExpr(a, Int(2), 0));
    EXPECT_EQ(sum->line, 11);
    EXPECT_EQ(sum->file, 3);
    eExprHandle addr(CreateAddressExpr(a, 0));
    EXPECT_EQ(addr->line, 11);
    eExprHandle conv(CreateGenConv(CreateBaseType('l', 0), a, 0));
    EXPECT_EQ(conv->line, 11);
    EXPECT_EQ(conv->type, CreateBaseType('l', 0));
    eExprHandle off(CreateOffsetExpr(nullptr, 0, 1, nullptr, 0));
    // The offset node has its type from the start, even without an operand.
    EXPECT_EQ(off->type, CreateBaseType('l', 0));
}

} // namespace
