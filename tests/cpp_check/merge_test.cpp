// The names a class definition inherits from its bases: the links the
// merge before the body enters, ambiguity and shared virtual bases, the
// names refused for being the class's own, and the checks after the body.
#include "declfixture.hpp"

#include "cxxobj.hpp"
#include "base/diag.hpp"

namespace {

class InheritedNames : public NameDeclarations {
protected:
    // `derived` gets `base` as its last direct base; the base record's
    // object lies at `offset` in the derived class.
    void derive(ClassType* derived, ClassType* base, bool isVirtual = false, int32_t offset = -1)
    {
        BaseClass* b = new BaseClass;
        b->base = base;
        b->flags = isVirtual ? 0x1 : 0;
        if (offset >= 0) {
            b->varName = new MemberName(nameTable.Find("__base", -1, 1), derived);
            b->varName->Offset(offset);
            baseObjects.push_back(b->varName);
        }
        BaseClass** at = &derived->bases;
        while (*at)
            at = &(*at)->next;
        *at = b;
    }
    // A data member of the class at the offset.
    MemberName* data(ClassType* cls, const char* name, int32_t offset = 0, bool isStatic = false)
    {
        MemberName* m = new MemberName(N(name), cls);
        m->type = globStruct.intType;
        if (isStatic)
            m->storageToken = ST_Static;
        AddVar(m, cls)->MemberOffset(offset);
        return m;
    }
    // The class's link of the name, of the kind asked.
    ScopeChain* link(ClassType* cls, const char* name, bool isType = false)
    {
        for (ScopeChain* l = isType ? N(name)->typeChain : N(name)->varChain; l; l = l->nameNext)
            if (l->declScope == cls)
                return l;
        return nullptr;
    }
    ~InheritedNames() override
    {
        for (MemberName* m : baseObjects)
            delete m;
    }
    std::vector<MemberName*> baseObjects;
};

TEST_F(InheritedNames, MembersAndTypesOfTheBasesEnterTheClass)
{
    ClassType* a = makeClass("A");
    MemberName* x = data(a, "x", 4);
    ClassType* nested = makeClass("Inner", a);
    ClassType* v = makeClass("V");
    MemberName* w = data(v, "w", 0);
    ClassType* d = makeClass("D");
    derive(d, a, false, 8);
    derive(d, v, true);
    d->MergeChainsBefore();
    ScopeChain* lx = link(d, "x");
    ASSERT_NE(lx, nullptr);
    EXPECT_EQ(static_cast<VarChain*>(lx)->Var(), x);
    EXPECT_EQ(lx->usage, V_INHERITED);
    EXPECT_EQ(lx->MemberOffset(), 12);   // the base's 8 and the member's 4
    EXPECT_EQ(lx->AmbigBase(), nullptr);
    ScopeChain* lw = link(d, "w");
    ASSERT_NE(lw, nullptr);
    EXPECT_EQ(static_cast<VarChain*>(lw)->Var(), w);
    EXPECT_EQ(lw->usage, V_VIRTUAL_INHERITED);
    EXPECT_EQ(lw->VirtualBase(), v);
    ScopeChain* li = link(d, "Inner", true);
    ASSERT_NE(li, nullptr);
    EXPECT_EQ(static_cast<TypeChain*>(li)->TName()->type, nested);
    EXPECT_EQ(li->usage, V_INHERITED);
    // Lookup in the class answers the merged links.
    EXPECT_EQ(FindVar(N("x"), d), lx);
    EXPECT_TRUE(numbers().empty());
}

TEST_F(InheritedNames, ANameReachingTwoMembersIsAmbiguous)
{
    // D : B1, B2 where both bases derive from Z (non-virtually), and Y
    // declares a member y also found in B2.
    ClassType* z = makeClass("Z");
    data(z, "z");
    data(z, "s", 0, true);
    ClassType* b1 = makeClass("B1");
    ClassType* b2 = makeClass("B2");
    derive(b1, z);
    derive(b2, z);
    b1->MergeChainsBefore();
    b2->MergeChainsBefore();
    data(b1, "y");
    data(b2, "y");
    ClassType* d = makeClass("D");
    derive(d, b1);
    derive(d, b2);
    d->MergeChainsBefore();
    struct Case {
        const char* name;
        ClassType* witness;   // null: not ambiguous
    } cases[] = {
        {"y", b2},   // two different members
        {"z", b2},   // one member in two subobjects
        {"s", nullptr},   // a static member is one object on every path
    };
    for (const Case& c : cases) {
        ScopeChain* l = link(d, c.name);
        ASSERT_NE(l, nullptr) << c.name;
        EXPECT_EQ(l->AmbigBase(), c.witness) << c.name;
        // One link per name.
        int links = 0;
        for (ScopeChain* k = N(c.name)->varChain; k; k = k->nameNext)
            links += k->declScope == d;
        EXPECT_EQ(links, 1) << c.name;
    }
}

TEST_F(InheritedNames, AMemberOfASharedVirtualBaseIsMergedOnce)
{
    ClassType* v = makeClass("V");
    MemberName* m = data(v, "m", 4);
    ClassType* b1 = makeClass("B1");
    ClassType* b2 = makeClass("B2");
    derive(b1, v, true);
    derive(b2, v, true);
    b1->MergeChainsBefore();
    b2->MergeChainsBefore();
    ClassType* d = makeClass("D");
    derive(d, b1);
    derive(d, b2);
    d->MergeChainsBefore();
    ScopeChain* l = link(d, "m");
    ASSERT_NE(l, nullptr);
    EXPECT_EQ(static_cast<VarChain*>(l)->Var(), m);
    EXPECT_EQ(l->usage, V_VIRTUAL_INHERITED);
    EXPECT_EQ(l->VirtualBase(), v);
    EXPECT_EQ(l->AmbigBase(), nullptr);
    EXPECT_EQ(l->MemberOffset(), 4);
}

TEST_F(InheritedNames, MembersNamedLikeTheClassAreRefused)
{
    Type* i = globStruct.intType;
    struct Case {
        const char* what;
        int number;
    } cases[] = {{"data", 3245}, {"function", 3303}, {"enumerator", 3244}, {"type", 3243}};
    for (const Case& c : cases) {
        ClassType* b = makeClass(c.what);   // the base of a class named L
        std::string baseName = c.what;
        if (c.number == 3243) {
            makeClass("L", b);
        } else if (c.number == 3303) {
            Type* f = function(i, {});
            declare("L", f, 0, 0, b);
        } else if (c.number == 3244) {
            EnumType* e = new EnumType;
            e->name = N("E");
            TypeName* tn = new TypeName(N("E"), b);
            tn->type = e;
            AddType(tn, b);
            EnumeratorType* et = new EnumeratorType;
            et->enumeration = e;
            et->name = N("L");
            MemberName* en = new MemberName(N("L"), b);
            en->type = et;
            AddVar(en, b);
        } else {
            data(b, "L");
        }
        ClassType* l = makeClass("L");
        derive(l, b);
        bridge::reported.clear();
        l->MergeChainsBefore();
        EXPECT_EQ(numbers(), std::vector<int>{c.number}) << c.what;
        EXPECT_EQ(firstLine(), "L8 " + std::to_string(c.number) + ":" + baseName + "|" + baseName +
                                   "|L") << c.what;
        EXPECT_EQ(link(l, "L", c.number == 3243), nullptr) << c.what;
    }
}

TEST_F(InheritedNames, AfterTheBodyHiddenVirtualsAndInheritedPureOnes)
{
    Type* i = globStruct.intType;
    ClassType* b = makeClass("B");
    Type* fi = function(i, {i});
    VarName* bf = declare("f", fi, SF_Virtual, 0, b);
    ASSERT_NE(bf, nullptr);
    Type* g = function(i, {});
    VarName* bg = declare("g", g, SF_Virtual, 0, b);
    ASSERT_NE(bg, nullptr);
    bg->kind |= SK_Pure;
    ClassType* d = makeClass("D");
    derive(d, b);
    d->MergeChainsBefore();
    // D::f(char) hides B::f(int) without overriding it.
    Type* fc = function(i, {CreateBaseType('c', 0)});
    ASSERT_NE(declare("f", fc, 0, 0, d), nullptr);
    bridge::reported.clear();
    d->MergeChainsAfter();
    EXPECT_EQ(firstLine(), "L4 3293:B::f(int)|T3073\n|T3043\n");
    // B::g is still pure in D: D is abstract, and said to be with the
    // function that keeps it so; nor has it a virtual destructor.
    EXPECT_EQ(ReportedTexts(), (std::vector<std::string>{"3293:B::f(int)|T3073\n|T3043\n", "3110:D||",
                                                         "3339:B::g()||", "3316:D||"}));
    EXPECT_TRUE(d->IsAbstract());

    // E overrides both: nothing is hidden and E is not abstract.
    ClassType* e = makeClass("E");
    derive(e, b);
    e->MergeChainsBefore();
    Type* fi2 = function(i, {i});
    ASSERT_NE(declare("f", fi2, 0, 0, e), nullptr);
    Type* g2 = function(i, {});
    ASSERT_NE(declare("g", g2, 0, 0, e), nullptr);
    bridge::reported.clear();
    e->MergeChainsAfter();
    EXPECT_EQ(numbers(), std::vector<int>{3316});
    EXPECT_FALSE(e->IsAbstract());
}

TEST_F(InheritedNames, EachInheritedVirtualFunctionHasOneFinalOverrider)
{
    Type* i = globStruct.intType;
    struct Case {
        const char* what;
        bool virtualBases, pure, inB1, inB2, inD;
        std::vector<std::string> reported;
        bool abstract;
    } cases[] = {
        {"two bases override one function of a shared base", true, false, true, true, false,
         {"3296:V::f()|D|", "3297:B1::f()|B2::f()|"}, false},
        {"one base's overrider dominates the shared base's function", true, true, true, false, false,
         {}, false},
        {"the class overrides both bases' overriders", true, false, true, true, true, {}, false},
        {"each subobject of a base that is not shared has its own", false, false, true, true, false,
         {}, false},
        {"a pure function nobody overrides", true, true, false, false, false,
         {"3110:D||", "3339:V::f()||"}, true},
    };
    for (const Case& c : cases) {
        // V with a virtual destructor, so that only the overriders speak.
        ClassType* v = makeClass("V");
        Type* dt = function(globStruct.voidType, {});
        ASSERT_NE(declare(nullptr, dt, SF_Virtual, 0, v), nullptr);
        Type* ft = function(i, {});
        VarName* vf = declare("f", ft, SF_Virtual, 0, v);
        ASSERT_NE(vf, nullptr);
        if (c.pure)
            vf->kind |= SK_Pure;
        ClassType* b[2] = {makeClass("B1"), makeClass("B2")};
        bool overrides[2] = {c.inB1, c.inB2};
        for (int k = 0; k < 2; ++k) {
            derive(b[k], v, c.virtualBases);
            b[k]->MergeChainsBefore();
            Type* bt = function(i, {});
            if (overrides[k]) {
                ASSERT_NE(declare("f", bt, 0, 0, b[k]), nullptr);
            }
        }
        ClassType* d = makeClass("D");
        derive(d, b[0]);
        derive(d, b[1]);
        d->MergeChainsBefore();
        Type* own = function(i, {});
        if (c.inD) {
            ASSERT_NE(declare("f", own, 0, 0, d), nullptr);
        }
        bridge::reported.clear();
        d->MergeChainsAfter();
        EXPECT_EQ(ReportedTexts(), c.reported) << c.what;
        EXPECT_EQ(d->IsAbstract(), c.abstract) << c.what;
    }
}

TEST_F(InheritedNames, AClassWithVirtualFunctionsIsWarnedOfADestructorThatIsNotVirtual)
{
    Type* i = globStruct.intType;
    struct Case {
        const char* what;
        bool virtualInBase, baseDestructor, ownDestructor, ownVirtualDestructor;
        bool warned;
    } cases[] = {
        {"no destructor anywhere", true, false, false, false, true},
        {"the base's destructor is virtual", true, true, false, false, false},
        {"the base's destructor makes the class's own one virtual", true, true, true, false, false},
        {"an own destructor that is not virtual", true, false, true, false, true},
        {"an own virtual destructor", true, false, true, true, false},
        {"no virtual function", false, false, false, false, false},
    };
    for (const Case& c : cases) {
        ClassType* b = makeClass("B");
        Type* ft = function(i, {});
        ASSERT_NE(declare("f", ft, c.virtualInBase ? uint32_t(SF_Virtual) : 0u, 0, b), nullptr);
        if (c.baseDestructor) {
            Type* dt = function(globStruct.voidType, {});
            ASSERT_NE(declare(nullptr, dt, SF_Virtual, 0, b), nullptr);
        }
        ClassType* d = makeClass("D");
        derive(d, b);
        d->MergeChainsBefore();
        if (c.ownDestructor) {
            Type* dt = function(globStruct.voidType, {});
            ASSERT_NE(declare(nullptr, dt, c.ownVirtualDestructor ? uint32_t(SF_Virtual) : 0u, 0, d), nullptr);
        }
        bridge::reported.clear();
        d->MergeChainsAfter();
        EXPECT_EQ(ReportedTexts(), c.warned ? std::vector<std::string>{"3316:D||"}
                                            : std::vector<std::string>{})
            << c.what;
    }
}

} // namespace
