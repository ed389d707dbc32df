// Assignments and copies: refused while the expression is to be
// generated, checked in full once a severe message has cleared the flag.
#include "bridge.hpp"
#include "cxxexpr.hpp"
#include "cxxtype.hpp"
#include "base/driver.hpp"
#include "base/msgtext.hpp"
#include "cxxobj.hpp"
#include "cxxsymb.hpp"
#include "parse/enodes.hpp"
#include "values.hpp"

#include <memory>
#include <string>
#include <vector>

namespace {

// The tests build assignment and copy nodes by hand over operands already marked as checked, run
// Semantic on them and read back the type, the shape of the tree and the numbers gathered in
// sym::messages. The check may put another node in the handle, so a test looks at the handle that
// Check returns and compares operand pointers to see what was kept. globStruct.generateCode is
// shared by all of this: SetUp sets it to 1, under which assignments are refused, and a test that
// wants the full check clears it before calling Check. Names and nodes made in a test stay owned
// by it, so links from longer-lived blocks are cut before it ends.
class Assignments : public SymTest {
protected:
    void SetUp() override
    {
        SymTest::SetUp();
        // Set after the base set-up, so the value holds whatever that call leaves in the global.
        globStruct.generateCode = 1;
    }
    void TearDown() override
    {
        // The flag is global and tests clear it. Without this, the value 0 would outlast the test
        // that wrote it.
        globStruct.generateCode = 1;
        SymTest::TearDown();
    }
    Type* B(char letter) { return CreateBaseType(letter, 0); }
    // The argument replaces the default bits and does not add to them: 0 gives a plain value, and
    // EF_IsLvalue | EF_HasStorage gives an object that may not be modified.
    eExprHandle Var(Type* t, uint32_t extra = EF_IsLvalue | EF_IsModifiable | EF_HasStorage)
    {
        return CheckedValue(t, extra);
    }
    template <class Node>
    eExprHandle Check(eExprHandle target, eExprHandle source, uint32_t flags = 0,
                      PgmObject* owner = nullptr)
    {
        Node* n = new Node(owner, 0, 8, 2);
        n->lhs = target;
        n->rhs = source;
        // The flags must be on the node before Semantic runs, because bits such as EF_IsGenerated
        // decide which path and which message the check takes.
        n->SetFlag(flags);
        eExprHandle h(n);
        // The handle is passed to its own node's check so that the node can be replaced there, for
        // instance by a call or a comma. After this line n may no longer be the result.
        h->Semantic(0, h);
        return h;
    }
};

TEST_F(Assignments, RefusedWhileGenerating)
{
    // Two ints would assign without complaint, so the refusal comes from the flag that SetUp left
    // at 1 and not from the operands.
    eExprHandle h = Check<eAssignExpr>(Var(B('i')), Var(B('i')));
    EXPECT_EQ(h->type, nullptr);
    EXPECT_EQ(sym::messages, std::vector<int>{3347});
    h = Check<eAssignAddExpr>(Var(B('i')), Var(B('i')));
    EXPECT_EQ(h->type, nullptr);
    // EF_IsGenerated changes the number from 3347 to 3349. The messages are not cleared between
    // the four checks, so the list below ends with two of one and two of the other.
    h = Check<eAssignExpr>(Var(B('i')), Var(B('i')), EF_IsGenerated);
    h = Check<eCopyExpr>(Var(B('i')), Var(B('i')), EF_IsGenerated);
    EXPECT_EQ(h->type, nullptr);
    EXPECT_EQ(sym::messages, (std::vector<int>{3347, 3347, 3349, 3349}));
    // The operands are not checked.
    eExprHandle target = CheckedValue(B('i'));
    // With the mark taken off, a check of the target would show, since it would set the mark
    // again.
    target->ClearFlag(EF_HasBeenChecked);
    h = Check<eAssignExpr>(target, Var(B('i')));
    EXPECT_FALSE(target->HasBeenChecked());
    // The refusal does not clear the flag itself, so a later assignment is refused as well.
    EXPECT_TRUE(globStruct.generateCode);
}

TEST_F(Assignments, RefusedWithTheOperatorsSpelling)
{
    // The insert of 3347 is the operator as written.
    eExprHandle h = Check<eAssignExpr>(Var(B('i')), Var(B('i')));
    // A refused node stays in the handle, untyped, and can still be asked for its spelling. The
    // compound form answers with its own operator and not with a plain "=".
    EXPECT_STREQ(h->OperatorSpelling(), "=");
    h = Check<eAssignLSExpr>(Var(B('i')), Var(B('i')));
    EXPECT_STREQ(h->OperatorSpelling(), "<<=");
}

TEST_F(Assignments, TargetsThatCannotBeAssigned)
{
    // With the flag still at 1 each case would stop at 3347 before its target was looked at.
    globStruct.generateCode = 0;
    VarName* v = new VarName(N("limit"), nullptr);
    std::unique_ptr<VarName> owned(v);
    eExprHandle constVar = Var(CreateQualType(B('i'), T_Const), EF_IsLvalue | EF_HasStorage);
    // The cast relies on CheckedValue making an identifier node. The node merely points at the
    // name, which the unique_ptr owns.
    static_cast<eIdentifier*>(constVar.get())->var = v;
    eThis* self = new eThis(nullptr, 0, 8, 0);
    self->type = CreatePtrType(B('i'));
    // The target has type int* and the source is an int, yet the expected list holds 3394 alone: a
    // refused target brings no 3055 about the conversion.
    self->SetFlag(EF_HasBeenChecked | EF_IsLvalue | EF_HasStorage);
    // An object reached through a pointer to const.
    eIndirectExpr* through = new eIndirectExpr(nullptr, 0, 8, 0);
    through->expr = Var(CreatePtrType(CreateQualType(B('i'), T_Const)));
    through->type = CreateQualType(B('i'), T_Const);
    through->SetFlag(EF_HasBeenChecked | EF_IsLvalue | EF_HasStorage);
    // The message tells why the target is refused: 3277 for a named const variable, 3394 for this,
    // 3276 for an object behind a pointer to const. 3058 covers the rest, a value with no lvalue
    // bits and a void operand even with the full default bits.
    struct {
        eExprHandle target;
        int message;
    } cases[] = {
        {constVar, 3277},
        {eExprHandle(self), 3394},
        {eExprHandle(through), 3276},
        {Var(B('i'), 0), 3058},
        {Var(B('v')), 3058},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.message);
        // Cleared for each case, so the comparison below also proves that no second message
        // follows the first.
        sym::messages.clear();
        eExprHandle h = Check<eAssignExpr>(c.target, Var(B('i')));
        EXPECT_EQ(h->type, nullptr);
        EXPECT_EQ(sym::messages, std::vector<int>{c.message});
    }
    // The identifier lets go of the name before the unique_ptr frees it.
    static_cast<eIdentifier*>(constVar.get())->var = nullptr;
}

TEST_F(Assignments, CheckedInFullOnceTheFlagIsClear)
{
    globStruct.generateCode = 0;
    eExprHandle target = Var(B('l'));
    // A short goes into a long, so the source needs a conversion while the target fixes the type
    // of the result.
    eExprHandle h = Check<eAssignExpr>(target, Var(B('s')));
    ASSERT_EQ(h->WhatAmI(), assignExpr);
    EXPECT_EQ(h->type, B('l'));
    EXPECT_TRUE(h->TestFlag(EF_HasSideEffects | EF_NotConstantExpr));
    // The result is an lvalue, as C++ requires for an assignment such as (a = b) = c.
    EXPECT_TRUE(h->TestFlag(EF_IsLvalue));
    eAssignExpr* a = static_cast<eAssignExpr*>(h.get());
    // The conversion takes the place of the source under the node, so both sides have type long
    // once the check is done.
    EXPECT_EQ(a->rhs->WhatAmI(), genConvExpr);
    EXPECT_EQ(a->rhs->type, B('l'));
    EXPECT_TRUE(sym::messages.empty());
    // A source that does not convert: 3055 at the source.
    eExprHandle p = Var(CreatePtrType(B('i')));
    h = Check<eAssignExpr>(Var(B('i')), p);
    EXPECT_EQ(sym::messages, std::vector<int>{3055});
}

TEST_F(Assignments, CompoundAssignmentsBecomePlainOnes)
{
    globStruct.generateCode = 0;
    // Both operands are kept in handles so that their addresses can be compared with the rewritten
    // tree.
    eExprHandle target = Var(B('i'));
    eExprHandle source = Var(B('i'));
    eExprHandle h = Check<eAssignAddExpr>(target, source);
    // The node keeps its own kind, and what changes is its right side. Code that looks for plain
    // assignments by WhatAmI will therefore not meet the rewritten compound ones.
    ASSERT_EQ(h->WhatAmI(), assignAddExpr);
    eAssignExpr* a = static_cast<eAssignExpr*>(h.get());
    EXPECT_EQ(a->lhs.get(), target.get());
    // a += b is a = E + b, E the target once more.
    ASSERT_EQ(a->rhs->WhatAmI(), addExpr);
    eAddExpr* sum = static_cast<eAddExpr*>(a->rhs.get());
    EXPECT_TRUE(sum->TestFlag(EF_IsGenerated));
    EXPECT_EQ(sum->rhs.get(), source.get());
    // The left operand of the sum wraps the very node that is the assignment's target, not a copy
    // of it. The target thus appears twice in the tree but exists once.
    ASSERT_EQ(sum->lhs->WhatAmI(), lhsTempExpr);
    EXPECT_EQ(static_cast<eLhsTemp*>(sum->lhs.get())->expr.get(), target.get());
    // A class target without an operator function.
    sym::cls(sym::file, "K", 4);
    ClassType* k = ImportedClass("K");
    h = Check<eAssignAddExpr>(Var(k), Var(B('i')));
    EXPECT_EQ(h->type, nullptr);
    EXPECT_EQ(sym::messages, std::vector<int>{3054});
}

// A reference target becomes the object it refers to, but the messages
// name the reference as the assignment found it.
TEST_F(Assignments, MessagesNameAReferenceTargetsType)
{
    globStruct.generateCode = 0;
    sym::cls(sym::file, "K", 4);
    Type* k = ImportedClass("K");
    // Named reference types make the two possible texts differ: the message must say "number&",
    // where the type after the reference is resolved would print as int.
    std::unique_ptr<TypeName> number(new TypeName(N("number"), nullptr));
    std::unique_ptr<TypeName> kay(new TypeName(N("kay"), nullptr));
    // A text is the number, a colon and the inserts separated by bars. "3054:+=|kay&|int" gives
    // operator, target type and source type; the closing bar of the 3055 text shows an empty third
    // insert.
    struct {
        const char* what;
        bool compound;
        Type* target;
        Type* source;
        std::string text;
    } cases[] = {
        {"a source that does not convert", false, CreateRefType(B('i'), number.get()),
         CreatePtrType(B('c')), "3055:char*|number&|"},
        {"a class without the operator", true, CreateRefType(k, kay.get()), B('i'),
         "3054:+=|kay&|int"},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.what);
        sym::messages.clear();
        sym::texts.clear();
        if (c.compound)
            Check<eAssignAddExpr>(Var(c.target), Var(c.source));
        else
            Check<eAssignExpr>(Var(c.target), Var(c.source));
        EXPECT_EQ(sym::texts, std::vector<std::string>{c.text});
    }
}

TEST_F(Assignments, ClassesWithTheirOwnAssignment)
{
    globStruct.generateCode = 0;
    sym::cls(sym::file, "Q", 4);
    ClassType* q = ImportedClass("Q");
    // The flag says that the class has its own assignment, but no operator function has been added
    // to the class. The check then reports 3191 and does not fall back on a plain copy.
    q->classFlags |= CF_AssignOp;
    eExprHandle h = Check<eAssignExpr>(Var(q), Var(q));
    EXPECT_EQ(h->type, nullptr);
    EXPECT_EQ(sym::messages, std::vector<int>{3191});
}

TEST_F(Assignments, CopiesTakeTheTarget)
{
    globStruct.generateCode = 0;
    eExprHandle target = Var(B('i'));
    eExprHandle h = Check<eCopyExpr>(target, Var(B('c')), EF_IsGenerated);
    // The type comes from the int target although the source is a char. Unlike a plain assignment,
    // the copy leaves its two sides with different types.
    EXPECT_EQ(h->type, B('i'));
    EXPECT_TRUE(h->TestFlag(EF_HasSideEffects | EF_HasStorage));
    EXPECT_TRUE(h->TestFlag(EF_IsLvalue));
    // A copy converts nothing.
    EXPECT_EQ(static_cast<eCopyExpr*>(h.get())->rhs->type, B('c'));
    EXPECT_TRUE(sym::messages.empty());
}

TEST_F(Assignments, AnOperatorFunctionIsCalledInstead)
{
    globStruct.generateCode = 0;
    ClassType* box = LaidOutClass("Box", CF_AssignOp);
    struct {
        const char* name;
        int token;
        // Both instances of Check have one signature, so a single member pointer type holds them.
        // Default arguments do not work through such a pointer, which is why the call below spells
        // out 0 and nullptr.
        eExprHandle (Assignments::*check)(eExprHandle, eExprHandle, uint32_t, PgmObject*);
    } cases[] = {
        {"__as", 125, &Assignments::Check<eAssignExpr>},
        {"__apl", 144, &Assignments::Check<eAssignAddExpr>},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        FuncType* ft = CreateFuncType(B('i'));
        ft->AddArg(B('i'));
        ft->funcFlags |= 0x4;
        FuncName* f = new NonVirtualFuncName(N(c.name), box);
        f->type = ft;
        // The function is entered in the class under the name from the table, where the check of
        // the matching operator finds it.
        AddVar(f, box);
        eExprHandle object = Var(box);
        eExprHandle value = Var(B('i'));
        eExprHandle h = (this->*c.check)(object, value, 0, nullptr);
        // The assignment node is gone: the handle now holds object.f(value), built from the
        // original operand nodes. For "__apl" this means that no E + b sum is made.
        ASSERT_EQ(h->WhatAmI(), callExpr);
        eCallExpr* call = static_cast<eCallExpr*>(h.get());
        ASSERT_EQ(call->expr->WhatAmI(), dotExpr);
        EXPECT_EQ(call->expr->LhsOperand().get(), object.get());
        EXPECT_EQ(static_cast<eIdentifier*>(call->expr->RhsOperand().get())->var, f);
        EXPECT_EQ(call->args.first(), value.get());
        // Neither the class's own assignment nor 3054 is reported.
        for (int m : sym::messages)
            EXPECT_TRUE(m != 3191 && m != 3054) << m;
        // Other numbers are tolerated above, so they are dropped here before the next case.
        sym::messages.clear();
    }
}

TEST_F(Assignments, AnEmptyClassCopiesNothing)
{
    globStruct.generateCode = 0;
    ClassType* none = LaidOutClass("None", 0, CL_Empty);
    for (bool copy : {false, true}) {
        SCOPED_TRACE(copy ? "copy" : "assignment");
        eExprHandle target = Var(none);
        eExprHandle source = Var(none);
        // The copy is marked as generated and the assignment is not, yet both must end in the same
        // comma.
        eExprHandle h = copy ? Check<eCopyExpr>(target, source, EF_IsGenerated)
                             : Check<eAssignExpr>(target, source);
        // (source, target)
        ASSERT_EQ(h->WhatAmI(), commaExpr);
        eCommaExpr* comma = static_cast<eCommaExpr*>(h.get());
        EXPECT_EQ(comma->lhs.get(), source.get());
        // The target stands on the right because a comma yields its right operand: the source is
        // still evaluated first, and the result is the target, as for a real assignment.
        EXPECT_EQ(comma->rhs.get(), target.get());
        EXPECT_TRUE(h->TestFlag(EF_HasSideEffects | EF_HasBeenChecked));
        EXPECT_EQ(h->type, none);
    }
    EXPECT_TRUE(sym::messages.empty());
}

TEST_F(Assignments, MemberwiseAssignmentOutsideTheImplicitOne)
{
    globStruct.generateCode = 0;
    ClassType* k = LaidOutClass("Wide", CF_NeedsMemberwiseAssign, CL_OneCopyRegion);
    CompoundStatement* block = Block(nullptr);
    CompoundStatement* implicitBody = Block(nullptr, block);
    FuncName* dftcpas = new NonVirtualFuncName(globStruct.specialNames[SN_dftcpas], k);
    std::unique_ptr<FuncName> owned(dftcpas);
    implicitBody->funcBlock = implicitBody;
    // The body is its own function block and names the default assignment function. These links
    // are how the check can tell that a node owned by this block belongs to the implicit
    // assignment.
    implicitBody->function = dftcpas;
    // 3209 is due when the owner is a block outside the implicit assignment. A node with no owner,
    // or one inside that function's body, passes silently.
    struct {
        const char* where;
        PgmObject* owner;
        std::vector<int> messages;
    } cases[] = {
        {"a block", block, {3209}},
        {"no block", nullptr, {}},
        {"the implicit assignment's body", implicitBody, {}},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.where);
        sym::messages.clear();
        eExprHandle source = Var(k);
        eExprHandle h = Check<eAssignExpr>(Var(k), source, 0, c.owner);
        EXPECT_EQ(sym::messages, c.messages);
        // The source is not converted either way.
        ASSERT_EQ(h->WhatAmI(), assignExpr);
        EXPECT_EQ(static_cast<eAssignExpr*>(h.get())->rhs.get(), source.get());
    }
    // The block is not freed here, so it must not keep a pointer to the name that the unique_ptr
    // is about to delete.
    implicitBody->function = nullptr;
}

TEST_F(Assignments, TheBuiltInAssignmentAsACandidate)
{
    // generateCode stays at 1: the nodes are asked through ConvertClassOperands directly and
    // Semantic never runs, so no 3347 appears.
    ClassType* own = LaidOutClass("Own", CF_AssignOp);
    ClassType* wide = LaidOutClass("Wider", CF_NeedsMemberwiseAssign);
    Type* i = B('i');
    // The two flags are the answers to two kinds of call: viable with a rank array, performed with
    // a null one. A class with its own or a member-wise assignment is no built-in candidate, but
    // performing still succeeds.
    struct {
        const char* what;
        eExprHandle node;
        Type* target;
        Type* source;
        bool viable;
        bool performed;
    } cases[] = {
        {"= converts", eExprHandle(new eAssignExpr(nullptr, 0, 9, 0)), i, B('s'), true, true},
        {"= to a qualified target", eExprHandle(new eAssignExpr(nullptr, 0, 9, 0)),
         CreateQualType(i, T_Const), i, true, true},
        {"= of a pointer", eExprHandle(new eAssignExpr(nullptr, 0, 9, 0)), i, CreatePtrType(i), false, false},
        {"= of a class with its assignment", eExprHandle(new eAssignExpr(nullptr, 0, 9, 0)), own, own,
         false, true},
        {"= of a member-wise class", eExprHandle(new eAssignExpr(nullptr, 0, 9, 0)), wide, wide, false,
         true},
        {"*= of numbers", eExprHandle(new eAssignMultExpr(nullptr, 0, 9, 0)), i, B('d'), true, true},
        {"<<= of a double", eExprHandle(new eAssignLSExpr(nullptr, 0, 9, 0)), i, B('d'), false, false},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.what);
        eExprWith2Operands* n = static_cast<eExprWith2Operands*>(c.node.get());
        n->lhs = Var(c.target);
        n->rhs = Var(c.source);
        eExpr* source = n->rhs.get();
        // Slot 0 does not belong to the operands, and -5 is there to show that it is left alone.
        // Slots 1 and 2 receive the ranks of the left and right operand.
        int ranks[3] = {-5, 0, 0};
        EXPECT_EQ(n->ConvertClassOperands(ranks, nullptr) != 0, c.viable);
        EXPECT_EQ(ranks[0], -5);
        if (c.viable) {
            // Below every user conversion.
            EXPECT_EQ(ranks[1], 3);
            EXPECT_EQ(ranks[2], 3);
        }
        // Asking for ranks must not touch the tree. This has to be tested before the call with
        // null ranks, which may put a conversion in place of the source.
        EXPECT_EQ(n->rhs.get(), source);
        EXPECT_EQ(globStruct.classOperandRank, 18);
        EXPECT_EQ(n->ConvertClassOperands(nullptr, nullptr) != 0, c.performed);
    }
    // Perform mode converts the source.
    eExprHandle h(new eAssignExpr(nullptr, 0, 9, 0));
    eAssignExpr* a = static_cast<eAssignExpr*>(h.get());
    a->lhs = Var(B('l'));
    a->rhs = Var(B('c'));
    EXPECT_TRUE(a->ConvertClassOperands(nullptr, nullptr));
    EXPECT_EQ(a->rhs->type, B('l'));
    EXPECT_TRUE(sym::messages.empty());
}

TEST_F(Assignments, AReferenceMemberBoundToALocal)
{
    globStruct.generateCode = 0;
    CompoundStatement* block = Block(nullptr);
    ClassType* holder = DeclaredClass("Holder");
    MemberName* member = DeclaredMember(holder, "ref", CreateRefType(B('i')));
    VarName* local = new VarName(N("local"), block);
    std::unique_ptr<VarName> ownedLocal(local);
    local->type = B('i');
    // Builds pointer->ref already typed and marked as checked, with the reference type of the
    // member itself on the node.
    auto access = [&] {
        ePtrQualExpr* target = new ePtrQualExpr(block, 0, 8, 0);
        target->lhs = Var(CreatePtrType(holder));
        eIdentifier* id = new eIdentifier(block, 0, 8, 0);
        id->var = member;
        id->name = member->name;
        target->rhs = id;
        target->type = member->type;
        target->SetFlag(EF_HasBeenChecked | EF_IsLvalue | EF_IsModifiable | EF_HasStorage);
        return eExprHandle(target);
    };
    // That the object is local is carried by the flag and not by var: the second case names the
    // same variable without the flag and gets no message.
    auto value = [&](uint32_t localFlags) {
        eExprHandle id = Var(B('i'), EF_IsLvalue | EF_IsModifiable | EF_HasStorage | localFlags);
        static_cast<eIdentifier*>(id.get())->var = local;
        return id;
    };
    // These bits mark the node as an initialisation that binds a reference. All cases carry them,
    // so the outcome depends on the local flag and the owner alone.
    const uint32_t binding = EF_IsInitAssign | EF_BindsReference;
    struct {
        const char* what;
        uint32_t localFlags;
        PgmObject* owner;
        std::vector<int> messages;
    } cases[] = {
        {"a local of the function", EF_IsLocalOfCurrentFunction, block, {3475}},
        {"another object", 0, block, {}},
        {"not in a block", EF_IsLocalOfCurrentFunction, nullptr, {}},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.what);
        sym::messages.clear();
        sym::texts.clear();
        eExprHandle h = Check<eAssignExpr>(access(), value(c.localFlags), binding, c.owner);
        EXPECT_EQ(sym::messages, c.messages);
        // A warning: the node stays, typed.
        EXPECT_EQ(h->WhatAmI(), assignExpr);
        EXPECT_NE(h->type, nullptr);
        if (!c.messages.empty()) {
            // The first insert is the name of the reference member, and the other two are empty.
            EXPECT_EQ(sym::texts, std::vector<std::string>{"3475:ref||"});
        }
    }
}

} // namespace
