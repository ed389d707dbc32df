// Member-pointer values built as trees: the null value, the address of a
// member in each form, comparisons and the selection of a data member.
#include "bridge.hpp"
#include "cxxsymb.hpp"
#include "cxxtype.hpp"
#include "cxxcurs.hpp"
#include "check/check.hpp"
#include "base/driver.hpp"

#include <cstdlib>
#include <cstring>
#include <map>
#include <string>

namespace {

// The displacement each member of a value is given: a constant, or the
// source's member moved by a constant ("m+8", "m-8"), or "?".
std::string shapeOf(eExpr* v)
{
    // A copy without a source is given a text that is not a number, so valueOf reports it as 1000.
    if (!v)
        return "_";
    // The narrowing to 32 bits makes a stored 0xFFFFFFFF print as "-1", the form in which the
    // tests expect it.
    if (v->WhatAmI() == integerExpr)
        return std::to_string(static_cast<int32_t>(static_cast<eInteger*>(v)->value));
    // Only the right operand is examined, so "m" stands for whatever is on the left. A sum whose
    // right operand is not a constant falls through to "?".
    if (v->WhatAmI() == addExpr || v->WhatAmI() == subExpr) {
        eExpr* k = static_cast<eExprWith2Operands*>(v)->rhs.get();
        if (k && k->WhatAmI() == integerExpr)
            return (v->WhatAmI() == addExpr ? "m+" : "m-") +
                   std::to_string(static_cast<int32_t>(static_cast<eInteger*>(k)->value));
    }
    return "?";
}

// Walks the tree and records each copy whose target is a member selection, keyed by the member's
// name alone. The object selected from is ignored, so when two temporaries receive the same
// member, the copy visited last stays in the map. The depth limit ends the walk quietly.
void shapes(eExpr* e, std::map<std::string, std::string>& out, int depth = 0)
{
    if (!e || depth > 64)
        return;
    if (e->WhatAmI() == copyExpr) {
        auto* c = static_cast<eExprWith2Operands*>(e);
        eExpr* target = c->lhs.get();
        if (target && target->WhatAmI() == dotExpr) {
            eExpr* m = static_cast<eExprWith2Operands*>(target)->rhs.get();
            out[static_cast<eIdentifier*>(m)->var->name->text] = shapeOf(c->rhs.get());
        }
    }
    // A node is recorded before its operands and the left operand before the right, which decides
    // the copy that remains when a member is written twice.
    if (auto* b = dynamic_cast<eExprWith2Operands*>(e)) {
        shapes(b->lhs.get(), out, depth + 1);
        shapes(b->rhs.get(), out, depth + 1);
    }
    // Only the false branch is followed. In a conversion the true branch holds the target's null
    // value, and its constants would mix with the displacements of the converted value.
    if (e->WhatAmI() == conditionalExpr) {
        auto* c = static_cast<eConditionalExpr*>(e);
        shapes(c->falseExpr.get(), out, depth + 1);
    }
}


// The members a value's copies write with the constants written (1000
// for anything else).
std::map<std::string, long> valueOf(eExpr* e)
{
    // Turns the texts of shapes into numbers, so a test can compare a whole value with one map.
    // Such a comparison also fails if a member is missing or an extra one is written.
    std::map<std::string, std::string> s;
    shapes(e, s);
    std::map<std::string, long> out;
    for (const auto& [member, text] : s) {
        char* end = nullptr;
        long v = std::strtol(text.c_str(), &end, 10);
        // The text counts as a constant only if strtol consumes all of it: "-1" gives -1, while
        // "m+8" stops at the "m" and gives 1000.
        out[member] = end && *end == '\0' && !text.empty() ? v : 1000;
    }
    return out;
}

// The first conditional of a tree.
eConditionalExpr* conditionalIn(eExpr* e, int depth = 0)
{
    // Searches the node itself, then its left and right operands. An outer conditional is
    // therefore found before one nested in it.
    if (!e || depth > 64)
        return nullptr;
    if (e->WhatAmI() == conditionalExpr)
        return static_cast<eConditionalExpr*>(e);
    if (auto* b = dynamic_cast<eExprWith2Operands*>(e)) {
        if (eConditionalExpr* c = conditionalIn(b->lhs.get(), depth + 1))
            return c;
        return conditionalIn(b->rhs.get(), depth + 1);
    }
    return nullptr;
}

// The values are built from copies into temporaries, which the checks
// refuse while an expression is to be generated.
class MemberValues : public UngeneratedTest {
protected:
    // The name is passed with its length in front, "Virt" as "4Virt". It must name a class, as the
    // cast does not check.
    ClassType* Import(const char* name)
    {
        return static_cast<ClassType*>(
            DemangleType((std::to_string(std::strlen(name)) + name).c_str(), nullptr));
    }
    // Makes a new node on each call, because ConvertFromZeroExpr replaces what the handle holds.
    eExprHandle Zero() { return eExprHandle(CreateInteger(nullptr, 0, 1, 0, I(), 0)); }
    Type* I() { return CreateBaseType('i', 0); }
    // The identifier of a member of the class, resolved.
    eExprHandle MemberName(ClassType* cls, const char* name)
    {
        // A failed lookup is reported but does not stop the test here, so the null check below
        // keeps v from being dereferenced.
        VarChain* v = FindVar(N(name), cls);
        EXPECT_NE(v, nullptr) << name;
        eIdentifier* id = CreateIdentifier(nullptr, 0, 1, v, nullptr, v ? v->var : nullptr);
        return eExprHandle(id);
    }
};

TEST_F(MemberValues, TheNullValueOfEachForm)
{
    ClassType* c = DeclaredClass("C");
    MemPtrType* data = CreateMemPtrType(I(), c);
    MemPtrType* func = CreateMemPtrType(CreateFuncType(I()), c);
    // The handle goes in holding the integer 0 and comes out holding the member-pointer value
    // built from it.
    eExprHandle d = Zero();
    data->ConvertFromZeroExpr(d, nullptr, 0, 1);
    ASSERT_TRUE(d);
    EXPECT_EQ(valueOf(d.get()), (std::map<std::string, long>{{"__mdisp", -1}, {"__pdisp", 0}}));
    EXPECT_TRUE(d->flags & 0x8);       // a constant zero
    EXPECT_TRUE(d->flags & 0x10000);   // a value built here
    EXPECT_EQ(d->type, data);
    eExprHandle f = Zero();
    func->ConvertFromZeroExpr(f, nullptr, 0, 1);
    ASSERT_TRUE(f);
    // The null mark of a function member is in __fdisp. A zero __faddr is written too, and the map
    // sorts by name, so the order of the entries here does not matter.
    EXPECT_EQ(valueOf(f.get()), (std::map<std::string, long>{
                                    {"__fdisp", -1}, {"__faddr", 0}, {"__tdisp", 0}, {"__pdisp", 0}}));
    EXPECT_TRUE(sym::messages.empty());
}

TEST_F(MemberValues, TheAddressOfADataMember)
{
    ScopeRecord* plain = sym::cls(sym::file, "Plain", 8);
    sym::var(*plain, "a", "i", 0);
    sym::var(*plain, "b", "i", 4);
    ScopeRecord* virt = sym::cls(sym::file, "Virt", 16);
    sym::var(*virt, "v", "i", 8);
    sym::base(*virt, *plain, 4, true);
    ClassType* pc = Import("Plain");
    ClassType* vc = Import("Virt");
    MemPtrType* simple = CreateMemPtrType(I(), pc);
    MemPtrType* virtualData = CreateMemPtrType(I(), vc);
    ASSERT_EQ(virtualData->form, MP_VirtualData);
    // Must come before the table, whose last row reads the offset through selfptr.
    ASSERT_NE(vc->selfptr, nullptr);
    struct Case {
        MemPtrType* type;
        ClassType* cls;
        const char* member;
        // In the simple form __mdisp is the member's offset and __pdisp is -1, so b gives 4 and
        // -1. In a class with a virtual base, __pdisp is the offset of the class's selfptr, even
        // for v, which Virt declares itself.
        long mdisp, pdisp;
    } cases[] = {
        {simple, pc, "a", 0, -1},
        {simple, pc, "b", 4, -1},
        {virtualData, vc, "v", 8, vc->selfptr->Offset()},
    };
    for (const Case& k : cases) {
        eExprHandle operand = MemberName(k.cls, k.member);
        eExprHandle result;
        k.type->ConvertFromAddressExpr(operand, result, nullptr, 0, 1);
        ASSERT_TRUE(result) << k.member;
        EXPECT_EQ(valueOf(result.get()),
                  (std::map<std::string, long>{{"__mdisp", k.mdisp}, {"__pdisp", k.pdisp}}))
            << k.member;
        EXPECT_TRUE(result->flags & 0x10000) << k.member;
        EXPECT_FALSE(result->flags & 0x200) << k.member;
        EXPECT_EQ(result->type, k.type) << k.member;
    }
    EXPECT_TRUE(sym::messages.empty());
}

TEST_F(MemberValues, TheAddressOfAMemberFunction)
{
    ClassType* c = DeclaredClass("K");
    FuncType* ft = CreateFuncType(I());
    // The function is entered into the class scope by hand, so that MemberName can find it by
    // lookup like any other member.
    NonVirtualFuncName* f = new NonVirtualFuncName(N("f"), c);
    f->type = ft;
    AddVar(f, c);
    MemPtrType* m = CreateMemPtrType(ft, c);
    ASSERT_EQ(m->form, MP_Func1);
    eExprHandle operand = MemberName(c, "f");
    eExprHandle result;
    m->ConvertFromAddressExpr(operand, result, nullptr, 0, 1);
    ASSERT_TRUE(result);
    std::map<std::string, long> v = valueOf(result.get());
    // An __fdisp of 0 tells this value from null, which has -1 there.
    EXPECT_EQ(v["__fdisp"], 0);
    EXPECT_EQ(v["__tdisp"], -1);
    EXPECT_EQ(v["__pdisp"], -1);
    EXPECT_EQ(v["__faddr"], 1000);   // the function's address, not a constant
}

TEST_F(MemberValues, ComparisonsReadEachMemberOnce)
{
    ClassType* c = DeclaredClass("E");
    MemPtrType* data = CreateMemPtrType(I(), c);
    MemPtrType* func = CreateMemPtrType(CreateFuncType(I()), c);
    VarName* p = new VarName(N("p"), nullptr);
    p->type = data;
    AddVar(p, nullptr);
    VarName* q = new VarName(N("q"), nullptr);
    q->type = func;
    AddVar(q, nullptr);
    struct Case {
        // A data member pointer is compared by a single node. A function member pointer needs
        // several conditions, joined by "and" for equality and by "or" for inequality, so the root
        // node differs.
        MemPtrType* type;
        VarName* var;
        uint8_t isEqual;
        int connective;
        int root;   // the node kind at the top of the comparison
    } cases[] = {
        {data, p, 1, 138, equalExpr},
        {data, p, 0, 139, notEqualExpr},
        {func, q, 1, 138, logicalAndExpr},
        {func, q, 0, 139, logicalOrExpr},
    };
    for (const Case& k : cases) {
        // Both sides name the same variable but are separate nodes, since each handle holds a tree
        // of its own.
        eExprHandle left(CreateIdentifier(nullptr, 0, 1, nullptr, nullptr, k.var));
        eExprHandle right(CreateIdentifier(nullptr, 0, 1, nullptr, nullptr, k.var));
        left->type = right->type = k.type;
        // The identifiers are marked as checked, so their types have to be set by hand above.
        left->flags |= EF_HasBeenChecked;
        right->flags |= EF_HasBeenChecked;
        eExprHandle result;
        k.type->CreateEqualityExpr(k.isEqual, k.connective, left, right, result, nullptr, 0, 1);
        ASSERT_TRUE(result);
        EXPECT_EQ(result->WhatAmI(), k.root);
        EXPECT_TRUE(result->type && result->type->IsArithmetic()) << int(k.isEqual);
    }
    EXPECT_TRUE(sym::messages.empty());
}

TEST_F(MemberValues, SelectionThroughADataMemberPointer)
{
    ClassType* c = DeclaredClass("S");
    // The member is a short, unlike the long displacements, so a result that kept the type of the
    // displacement would be noticed.
    MemPtrType* data = CreateMemPtrType(CreateBaseType('s', 0), c);
    MemPtrType* func = CreateMemPtrType(CreateFuncType(I()), c);
    VarName* obj = new VarName(N("obj"), nullptr);
    obj->type = CreatePtrType(c);
    AddVar(obj, nullptr);
    VarName* pm = new VarName(N("pm"), nullptr);
    pm->type = data;
    AddVar(pm, nullptr);
    // Gives an identifier the type of its variable and marks it as checked, ready to be used as an
    // operand.
    auto checked = [&](VarName* v) {
        eExpr* id = CreateIdentifier(nullptr, 0, 1, nullptr, nullptr, v);
        id->type = v->type;
        id->flags |= EF_HasBeenChecked;
        return id;
    };
    eExprHandle p(checked(pm));
    eExprHandle result;
    data->CreateMemberExpr(result, checked(obj), p, nullptr, 0, 1);
    ASSERT_TRUE(result);
    // *(obj + pm.__mdisp), the sum in bytes, read as the member's type.
    EXPECT_EQ(result->WhatAmI(), indirectExpr);
    // The type of the address is tested as well as that of the result: the byte sum must have
    // become a pointer to short before it is read through.
    EXPECT_EQ(result->type, CreateBaseType('s', 0));
    EXPECT_EQ(result->ExprOperand()->type, CreatePtrType(CreateBaseType('s', 0)));
    EXPECT_TRUE(sym::messages.empty());
    // A member-function pointer selects nothing by itself.
    eExprHandle none, object(checked(obj));
    // No result is built that could hold the object, so it stays in its own handle and is passed
    // with get().
    func->CreateMemberExpr(none, object.get(), p, nullptr, 0, 1);
    EXPECT_FALSE(none);
}

TEST_F(MemberValues, ConversionsBetweenAClassAndItsBase)
{
    // B lies at offset 8 in A; its member m at offset 4.
    ScopeRecord* x = sym::cls(sym::file, "X", 8);
    // X fills the first 8 bytes of A, which gives B a nonzero offset. Member m at 4 in B is then
    // at 4 + 8 = 12 in A.
    ScopeRecord* b = sym::cls(sym::file, "B", 8);
    sym::var(*b, "m", "i", 4);
    ScopeRecord* a = sym::cls(sym::file, "A", 16);
    sym::base(*a, *x, 0);
    sym::base(*a, *b, 8);
    ClassType* ac = Import("A");
    ClassType* bc = Import("B");
    MemPtrType* ofB = CreateMemPtrType(I(), bc);
    MemPtrType* ofA = CreateMemPtrType(I(), ac);
    eExprHandle operand = MemberName(bc, "m");
    eExprHandle value;
    ofB->ConvertFromAddressExpr(operand, value, nullptr, 0, 1);
    ASSERT_TRUE(value);
    // The call is made on the source type, and the derived class comes before the base in both
    // directions. The last argument selects the direction: 1 goes to the derived class, 0 back to
    // the base.
    ofB->ConvertMemPtr(value, ac, bc, 1);
    ASSERT_TRUE(value);
    EXPECT_EQ(value->type, ofA);
    EXPECT_TRUE(value->flags & 0x10000);
    std::map<std::string, std::string> s;
    shapes(value.get(), s);
    // The offset of B is added to the source's __mdisp in the tree. __pdisp stays -1, as no
    // virtual base is involved.
    EXPECT_EQ(s["__mdisp"], "m+8");
    EXPECT_EQ(s["__pdisp"], "-1");
    // A null source gives the target's null value.
    eConditionalExpr* nullTest = conditionalIn(value.get());
    ASSERT_NE(nullTest, nullptr);
    EXPECT_EQ(valueOf(nullTest->trueExpr.get()),
              (std::map<std::string, long>{{"__mdisp", -1}, {"__pdisp", 0}}));
    EXPECT_EQ(nullTest->trueExpr->type, ofA);
    // Back towards the base (a cast).
    ofA->ConvertMemPtr(value, ac, bc, 0);
    ASSERT_TRUE(value);
    EXPECT_EQ(value->type, ofB);
    // Emptied first, so that the check below cannot be met by an entry left from the first
    // conversion.
    s.clear();
    shapes(value.get(), s);
    EXPECT_EQ(s["__mdisp"], "m-8");
    // Not a base: nothing changes.
    eExpr* before = value.get();
    // X is not derived from B, so the handle must still hold the very same tree, not an equal
    // copy, and no message is given.
    ofB->ConvertMemPtr(value, Import("X"), bc, 1);
    EXPECT_EQ(value.get(), before);
    EXPECT_TRUE(sym::messages.empty()) << (sym::messages.empty() ? 0 : sym::messages[0]);
}

TEST_F(MemberValues, AFunctionPointerOfAClassWithoutBasesKeepsItsValue)
{
    ScopeRecord* b = sym::cls(sym::file, "Only", 4);
    ScopeRecord* d = sym::cls(sym::file, "Der", 4);
    sym::base(*d, *b, 0);
    ClassType* bc = Import("Only");
    ClassType* dc = Import("Der");
    MemPtrType* f = CreateMemPtrType(CreateFuncType(I()), bc);
    ASSERT_EQ(f->form, MP_Func1);
    // Der counts as a class with several bases (imported with a base), so
    // the value is rebuilt with the base's offset as this adjustment.
    eExprHandle value = Zero();
    // The source is the null value, whose __tdisp and __pdisp are 0. The base is at offset 0 too,
    // so the conversion leaves both at 0.
    f->ConvertFromZeroExpr(value, nullptr, 0, 1);
    f->ConvertMemPtr(value, dc, bc, 1);
    ASSERT_TRUE(value);
    std::map<std::string, std::string> s;
    shapes(value.get(), s);
    EXPECT_EQ(s["__tdisp"], "0");
    EXPECT_EQ(s["__pdisp"], "0");
    ASSERT_TRUE(value->type && value->type->IsMemPtrType());
    // The value keeps its numbers, but its type must now name the derived class.
    EXPECT_EQ(static_cast<MemPtrType*>(value->type)->ofClass, dc);
}

TEST_F(MemberValues, IntoAClassWithVirtualBases)
{
    // D : virtual B, its pointer to B at offset 4; M : virtual V and
    // N : M, so N has virtual bases too.
    ScopeRecord* b = sym::cls(sym::file, "B", 8);
    sym::var(*b, "m", "i", 4);
    ScopeRecord* d = sym::cls(sym::file, "D", 16);
    // For a virtual base the number is the place of the pointer to the base within D, not the
    // place of the base itself.
    sym::base(*d, *b, 4, true);
    ScopeRecord* v = sym::cls(sym::file, "V", 4);
    ScopeRecord* m = sym::cls(sym::file, "M", 12);
    sym::var(*m, "k", "i", 8);
    sym::base(*m, *v, 0, true);
    ScopeRecord* n = sym::cls(sym::file, "N", 16);
    sym::base(*n, *m, 0);
    ClassType* bc = Import("B");
    ClassType* dc = Import("D");
    ClassType* mc = Import("M");
    ClassType* nc = Import("N");
    MemPtrType* ofB = CreateMemPtrType(I(), bc);
    eExprHandle operand = MemberName(bc, "m");
    eExprHandle value;
    ofB->ConvertFromAddressExpr(operand, value, nullptr, 0, 1);
    // The source has the simple form with -1 in __pdisp. The target class has a virtual base, so
    // the conversion must also change the form.
    ofB->ConvertMemPtr(value, dc, bc, 1);
    ASSERT_TRUE(value);
    ASSERT_TRUE(value->type && value->type->IsMemPtrType());
    EXPECT_EQ(static_cast<MemPtrType*>(value->type)->form, MP_VirtualData);
    std::map<std::string, std::string> s;
    shapes(value.get(), s);
    EXPECT_EQ(s["__pdisp"], "4");   // the virtual-base pointer of D
    // A value that already goes through a virtual-base pointer asks the
    // conversion function, declared once for the two classes.
    MemPtrType* ofM = CreateMemPtrType(I(), mc);
    // Member k is declared in M itself, yet its value carries the offset of M's virtual-base
    // pointer instead of -1, because the form follows the class.
    ASSERT_EQ(ofM->form, MP_VirtualData);
    // The second round repeats the same conversion with new operands and must reuse the function
    // declared by the first.
    for (int i = 0; i < 2; ++i) {
        eExprHandle k = MemberName(mc, "k");
        eExprHandle mv;
        ofM->ConvertFromAddressExpr(k, mv, nullptr, 0, 1);
        ofM->ConvertMemPtr(mv, nc, mc, 1);
        ASSERT_TRUE(mv);
    }
    int declared = 0;
    // Counts the declarations linked under the function's name, which holds the source class "1M"
    // and then the target class "1N".
    for (ScopeChain* l = N("__vbpcf1M1N")->varChain; l; l = l->nameNext)
        ++declared;
    EXPECT_EQ(declared, 1);
}

} // namespace
