// Member-pointer types: the form a class gives its member pointers, their
// sharing, and the structures that hold their values.
#include "bridge.hpp"
#include "cxxsymb.hpp"
#include "cxxtype.hpp"
#include "cxxcurs.hpp"

#include <cstring>
#include <vector>

namespace {

// Each test declares its classes through sym:: calls or DeclaredClass, then asks CreateMemPtrType
// or DemangleType for a member-pointer type. Types are compared by address, because a repeated
// request within one expression must return the same object.
class MemberPointers : public SymTest {
protected:
    // Puts the length before the name, so "Plain" becomes "5Plain", and has DemangleType resolve
    // it. The cast is unchecked, so the name must belong to a class, and these tests declare it
    // first.
    ClassType* Import(const char* name)
    {
        return static_cast<ClassType*>(
            DemangleType((std::to_string(std::strlen(name)) + name).c_str(), nullptr));
    }
};

TEST_F(MemberPointers, TheClassChoosesTheForm)
{
    // One has an ordinary base at offset 0 and Virt reaches its base virtually, so the three
    // records cover no base, a plain base and a virtual base.
    ScopeRecord* plain = sym::cls(sym::file, "Plain", 4);
    ScopeRecord* one = sym::cls(sym::file, "One", 8);
    ScopeRecord* virt = sym::cls(sym::file, "Virt", 12);
    sym::base(*one, *plain, 0);
    sym::base(*virt, *plain, 4, true);
    Type* i = CreateBaseType('i', 0);
    Type* f = CreateFuncType(i);
    // For a data member only the virtual base changes the form, while for a function each of the
    // three classes gives a different one. The size depends on the member kind alone: two 4-byte
    // fields make 8, four make 16.
    struct Case {
        const char* cls;
        Type* member;
        MemPtrForm form;
        int32_t size;
    } cases[] = {
        {"Plain", i, MP_Simple, 8},  {"Plain", f, MP_Func1, 16},
        {"One", i, MP_Simple, 8},    {"One", f, MP_Func2, 16},
        {"Virt", i, MP_VirtualData, 8}, {"Virt", f, MP_Func3, 16},
    };
    for (const Case& c : cases) {
        MemPtrType* m = CreateMemPtrType(c.member, Import(c.cls));
        EXPECT_EQ(m->form, c.form) << c.cls;
        EXPECT_EQ(m->Size(), c.size) << c.cls;
        EXPECT_EQ(m->alignment, 4) << c.cls;
        EXPECT_EQ(m->kind & (T_MemPtrType | T_Reusable), uint32_t(T_MemPtrType | T_Reusable));
        EXPECT_EQ(m->nullCheck, 1);
        EXPECT_EQ(m->Representation(), m->IsFuncMember() ? FuncMemberStructure()
                                                         : DataMemberStructure());
    }
    // The equality also depends on Import returning the same ClassType both times, since the class
    // is part of what a request is matched on.
    EXPECT_EQ(CreateMemPtrType(i, Import("Plain")), CreateMemPtrType(i, Import("Plain")));
    EXPECT_NE(CreateMemPtrType(i, Import("Plain")), CreateMemPtrType(i, Import("One")));
    // A class name that is neither a typedef nor a template argument is not
    // kept, so such a request never matches.
    TypeName* own = Import("Plain")->typeName;
    MemPtrType* viaOwn = CreateMemPtrType(i, nullptr, nullptr, own);
    EXPECT_EQ(viaOwn->classTypeName, nullptr);
    EXPECT_NE(CreateMemPtrType(i, nullptr, nullptr, own), viaOwn);
    // In the four-argument call the third argument is the class. An int in that place is refused,
    // and so is a null member type even when the class is valid.
    EXPECT_TRUE(Abandons([&] { CreateMemPtrType(i, nullptr, i, nullptr); }));
    EXPECT_TRUE(Abandons([&] { CreateMemPtrType(nullptr, nullptr, Import("Plain"), nullptr); }));
}

TEST_F(MemberPointers, NullValuesDifferFromTheMemberAtOffsetZero)
{
    ClassType* c = DeclaredClass("C");
    MemPtrType* data = CreateMemPtrType(CreateBaseType('i', 0), c);
    MemPtrType* func = CreateMemPtrType(CreateFuncType(CreateBaseType('i', 0)), c);
    // The sevens make sure that the zeros checked below were written by NullValue and were not
    // there already.
    int32_t v[4] = {7, 7, 7, 7};
    data->NullValue(v);
    EXPECT_EQ(data->MemberCount(), 2);
    EXPECT_EQ(v[0], -1);
    EXPECT_EQ(v[1], 0);
    EXPECT_TRUE(data->IsNull(v));
    // Offset 0 is a valid member position, so null is marked by -1 in the first field. Here the
    // first field is 0 and the -1 stands in the second, so the value is not null.
    int32_t atZero[2] = {0, -1};   // the member at offset 0
    EXPECT_FALSE(data->IsNull(atZero));
    func->NullValue(v);
    EXPECT_EQ(func->MemberCount(), 4);
    // The fields are in the order __faddr, __fdisp, __tdisp, __pdisp, which puts the -1 of the
    // null value in __fdisp.
    EXPECT_EQ((std::vector<int32_t>(v, v + 4)), (std::vector<int32_t>{0, -1, 0, 0}));
    EXPECT_TRUE(func->IsNull(v));
    // The -1 in the last two fields must not be taken for null, as __faddr is set and __fdisp is
    // 0.
    int32_t nonVirtual[4] = {0x1000, 0, -1, -1};
    EXPECT_FALSE(func->IsNull(nonVirtual));
}

TEST_F(MemberPointers, ValueStructures)
{
    ClassType* data = DataMemberStructure();
    ClassType* func = FuncMemberStructure();
    EXPECT_EQ(DataMemberStructure(), data);
    EXPECT_EQ(data->size, 8);
    EXPECT_EQ(func->size, 16);
    EXPECT_EQ(data->key, KWstruct);
    EXPECT_TRUE(data->IsDefined());
    EXPECT_TRUE(data->classFlags & CF_CompilerGenerated);
    const char* dataNames[] = {"__mdisp", "__pdisp"};
    const char* funcNames[] = {"__faddr", "__fdisp", "__tdisp", "__pdisp"};
    int n = 0;
    // The scope list is expected in layout order, so the position n gives both the name and the
    // offset: __mdisp at 0, __pdisp at 4.
    for (ScopeChain* l = data->varScope; l; l = l->NextInScope(), ++n) {
        VarName* v = static_cast<VarChain*>(l)->var;
        EXPECT_STREQ(v->name->text, dataNames[n]);
        EXPECT_EQ(v->Offset(), 4 * n);
        EXPECT_EQ(v->type, CreateBaseType('l', 0));
        EXPECT_EQ(v->access, AC_Public);
        EXPECT_TRUE(v->kind & SK_Generated);
    }
    // The loop would pass without checking anything on an empty list, so the count proves that
    // both fields were visited.
    EXPECT_EQ(n, 2);
    n = 0;
    for (ScopeChain* l = func->varScope; l; l = l->NextInScope(), ++n)
        EXPECT_STREQ(static_cast<VarChain*>(l)->var->name->text, funcNames[n]);
    EXPECT_EQ(n, 4);
    // The first entry is __faddr. The assertion has to precede the cast to PtrType, which does no
    // checking of its own.
    Type* faddr = static_cast<VarChain*>(func->varScope)->var->type;
    ASSERT_TRUE(faddr->IsPtr());
    EXPECT_TRUE(static_cast<PtrType*>(faddr)->subtype->IsFuncType());
}

TEST_F(MemberPointers, TypeStringsAndTheirClassesLifetime)
{
    sym::cls(sym::file, "Obj", 8);
    Type* t = DemangleType("M3Obji", nullptr);
    ASSERT_TRUE(t->IsMemPtrType());
    EXPECT_TRUE(t->IsMapped());
    EXPECT_EQ(t->size, 8);
    MemPtrType* m = static_cast<MemPtrType*>(t);
    EXPECT_STREQ(m->ofClass->NameText(), "Obj");
    EXPECT_EQ(m->subtype, CreateBaseType('i', 0));
    // The member type outlives the class: the member pointer goes with the
    // class, so a class of the next expression never meets it.
    NextExpression();
    // Walks the types derived from int, which survives the expression. The old pointer t is
    // compared as an address and not read, because its object goes with the class.
    for (Type* d = CreateBaseType('i', 0)->derivedTypes; d;
         d = static_cast<TypeWithSubType*>(d)->nextDerived)
        EXPECT_NE(d, t);
    // The same type string is resolved again in the new expression and must give a member pointer
    // with a class and size of its own.
    sym::cls(sym::file, "Obj", 8);
    Type* again = DemangleType("M3Obji", nullptr);
    EXPECT_STREQ(static_cast<MemPtrType*>(again)->ofClass->NameText(), "Obj");
    EXPECT_EQ(again->size, 8);
}

} // namespace
