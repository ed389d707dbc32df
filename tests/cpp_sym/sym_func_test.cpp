// Function types and function symbols: parameter entries and default
// arguments, the chain of overload variants and the matching of a new
// declaration against it, and the sets kept for virtual functions.
#include "bridge.hpp"
#include "cxxsymb.hpp"
#include "cxxtype.hpp"
#include "cxxexpr.hpp"
#include "base/driver.hpp"
#include "sym/overrides.hpp"

namespace {

// A default-argument expression: only its position is read.
class DefaultArg : public eExpr {
public:
    // Callers choose the line alone, so a test can tell later which declaration a default came
    // from.
    explicit DefaultArg(int32_t line) : eExpr(nullptr, 1, line, 1) {}
    void Semantic(long, eExprHandle&) override {}
    void Generate(GenKind, long, long) override {}
    // Answers integerExpr so that code asking for the kind of expression sees a plain constant.
    int WhatAmI() override { return integerExpr; }
};

class Functions : public SymTest {
protected:
    Type* B(char letter) { return CreateBaseType(letter, 0); }
    // Builds a function type returning void with the given parameters. The linkage is stored in a
    // byte, so it must lie between 0 and 255.
    FuncType* F(std::initializer_list<Type*> params, int linkage = 0)
    {
        FuncType* f = CreateFuncType(B('v'));
        for (Type* t : params)
            f->AddArg(t);
        f->linkage = static_cast<uint8_t>(linkage);
        return f;
    }
    // The result is handed out as a plain ArgType; the default is reached again through Init().
    ArgType* WithDefault(Type* t, int32_t line)
    {
        ArgTypeWithInit* a = new ArgTypeWithInit;
        a->type = t;
        a->init = new DefaultArg(line);
        return a;
    }
    // Without an existing link the function starts its own chain. With the link of an earlier
    // function of that name it joins that chain as a further variant.
    FuncName* Declare(const char* name, FuncType* type, ScopeChain* existing = nullptr)
    {
        FuncName* f = new NonVirtualFuncName(N(name), nullptr);
        f->type = type;
        AddVar(f, existing, nullptr, 0, V_LOCAL);
        return f;
    }
};

TEST_F(Functions, ParameterListsAndReturnTypes)
{
    Type* i = B('i');
    FuncType* byRef = CreateFuncType(CreateRefType(B('d')));
    // A returned reference is generated as a pointer, while the declared return type remains a
    // reference.
    EXPECT_EQ(byRef->genReturnType, CreatePtrType(B('d')));
    // Has to renew the generated type along with the declared one, or the pointer from the old
    // reference would remain.
    byRef->SetReturnType(i, nullptr);
    EXPECT_EQ(byRef->genReturnType, i);
    EXPECT_EQ(byRef->subtype, i);
    // Unlike pointer types, function types are not shared, even for equal return types. AddArg and
    // SetEllipsis change them in place, which would otherwise alter every user of the type.
    FuncType* other = CreateFuncType(i);
    EXPECT_NE(other, byRef);
    EXPECT_FALSE(other->kind & T_Reusable);
    EXPECT_FALSE(CreatePtrType(i)->IsFuncType());
    FuncType* dots = CreateFuncType(i);
    dots->AddArg(i);
    dots->SetEllipsis();
    EXPECT_EQ(dots->argCount, 1);
    // -1 means no upper limit; the ellipsis itself is not counted as a parameter.
    EXPECT_EQ(dots->maxCount, -1);
    FuncType* defaults = CreateFuncType(i);
    defaults->AddArg(i);
    defaults->AddArg(WithDefault(i, 3));
    defaults->AddArg(B('c'));
    EXPECT_EQ(defaults->argCount, 3);
    // Counting stops at the first default: of the three parameters only the one before it is
    // required, although the third has no default either.
    EXPECT_EQ(defaults->requiredCount, 1);
    EXPECT_EQ(defaults->maxCount, 3);
    // Parameters are numbered from 1.
    EXPECT_EQ(defaults->args->next->number, 2);
    defaults->DoMap();
    EXPECT_EQ(defaults->size, 0);
    // Laying out a function type a second time abandons the expression. The type for overloaded
    // functions is shared, and it too ends up mapped with size 0.
    EXPECT_TRUE(Abandons([&] { defaults->DoMap(); }));
    TheOverloadedFuncType()->DoMap();
    EXPECT_EQ(TheOverloadedFuncType()->size, 0);
    EXPECT_TRUE(TheOverloadedFuncType()->IsMapped());
}

TEST_F(Functions, DefaultArgumentsMergeAcrossDeclarations)
{
    Type* i = B('i');
    // A default followed by a parameter without one.
    FuncType* bad = CreateFuncType(i);
    bad->AddArg(i);
    bad->AddArg(WithDefault(i, 2));
    bad->AddArg(i);
    // With no earlier function to merge into, the parameter list is checked on its own: a default
    // at the second parameter and none at the third gives 3149.
    bad->MergeInitializers(nullptr, 1, 9, 0);
    EXPECT_EQ(sym::messages, std::vector<int>{3149});

    sym::messages.clear();
    FuncType* first = F({i, i});
    FuncName* f = Declare("f", first);
    f->funcFlags1 = 0;
    FuncType* again = CreateFuncType(B('v'));
    again->AddArg(i);
    again->AddArg(WithDefault(i, 5));
    again->MergeInitializers(f, 1, 10, 0);
    EXPECT_TRUE(sym::messages.empty());
    // The default moved into the first declaration's type.
    ASSERT_NE(first->args->next->Init(), nullptr);
    EXPECT_EQ(first->args->next->Init()->line, 5);
    // The default is moved, not shared, so a single parameter entry holds it.
    EXPECT_EQ(again->args->next->Init(), nullptr);
    EXPECT_EQ(first->requiredCount, 1);
    FuncType* third = CreateFuncType(B('v'));
    third->AddArg(i);
    third->AddArg(WithDefault(i, 7));
    // The second parameter has held a default since the previous merge, so giving it another one
    // is reported.
    third->MergeInitializers(f, 1, 11, 0);
    EXPECT_EQ(sym::messages, std::vector<int>{3069});
}

TEST_F(Functions, MatchingADeclarationAgainstTheVariants)
{
    Type* i = B('i');
    Type* ci = CreateQualType(i, T_Const);
    // The existing variant comes first, the new declaration second. A top-level const or a
    // reference in place of the value gives a conflict, while const behind a pointer makes a
    // separate overload. Linkages 2 and 3 conflict even with different parameters, whereas 0 and 3
    // do not. An array without a dimension matches one with 4 elements.
    struct Case {
        std::vector<Type*> existing, fresh;
        int linkA, linkB;
        int result;
    } cases[] = {
        {{i}, {ci}, 0, 0, MV_Conflict},
        {{i}, {CreateRefType(i)}, 0, 0, MV_Conflict},
        {{CreateRefType(i)}, {i}, 0, 0, MV_Conflict},
        {{CreatePtrType(i)}, {CreatePtrType(ci)}, 0, 0, MV_Different},
        {{i}, {B('l')}, 2, 3, MV_LinkageConflict},
        {{i}, {B('l')}, 0, 3, MV_Different},
        {{i, i}, {i}, 0, 0, MV_Different},
        {{CreatePtrType(i)}, {CreatePtrType(i)}, 0, 0, MV_Same},
        {{CreateArrayType(i, -1)}, {CreateArrayType(i, 4)}, 0, 0, MV_Same},
        {{CreatePtrType(i)}, {CreatePtrType(i, nullptr, true)}, 0, 0, MV_Conflict},
    };
    for (size_t k = 0; k < sizeof cases / sizeof cases[0]; ++k) {
        const Case& c = cases[k];
        FuncType* a = CreateFuncType(B('v'));
        for (Type* t : c.existing)
            a->AddArg(t);
        a->linkage = static_cast<uint8_t>(c.linkA);
        FuncType* b = CreateFuncType(B('v'));
        for (Type* t : c.fresh)
            b->AddArg(t);
        FuncName* f = new NonVirtualFuncName(N("g"), nullptr);
        f->type = a;
        // The linkage of the new declaration goes in as an argument and is not read from b here.
        // The position is 0, so no place is known for messages.
        EXPECT_EQ(f->MatchOneVariant(b, c.linkB, nullptr, 0, 0, 0, 1), c.result) << "case " << k;
        delete f;
    }
    FuncType* constMember = F({i});
    // The parameters are equal; const on the function alone makes it a different variant, as the
    // ellipsis does further down.
    constMember->funcFlags = FF_Const;
    FuncName* m = new NonVirtualFuncName(N("m"), nullptr);
    m->type = F({i});
    m->declFile = 1;
    m->declLine = 3;
    EXPECT_EQ(m->MatchOneVariant(constMember, 0, nullptr, 0, 0, 0, 1), MV_Different);
    FuncType* dots = F({i});
    dots->SetEllipsis();
    EXPECT_EQ(m->MatchOneVariant(dots, 0, nullptr, 0, 0, 0, 1), MV_Different);
    // A differing return type is reported when a position is known.
    FuncType* returnsInt = CreateFuncType(i);
    returnsInt->AddArg(i);
    EXPECT_EQ(m->MatchOneVariant(returnsInt, 0, nullptr, 4, 2, 0, 0), MV_Same);
    EXPECT_EQ(sym::messages, (std::vector<int>{3184, 3377}));
    delete m;

    FuncName* first = Declare("h", F({i}));
    VarChain* link = static_cast<VarChain*>(N("h")->varChain);
    FuncName* second = Declare("h", F({B('d')}), link);
    // The name keeps one link for all its variants. It stays on the first function, and later ones
    // hang behind it.
    EXPECT_EQ(link->var, first);
    EXPECT_EQ(first->NextVariant(), second);
    int result = -1;
    // Walks on from h with 'i' to h with 'd' and stops there, as const 'd' conflicts with plain
    // 'd'. The answer is the variant concerned, and result says how it relates to the new
    // declaration.
    EXPECT_EQ(first->MatchAllVariants(result, F({CreateQualType(B('d'), T_Const)}), 0, nullptr, 0,
                                      0, 0, 1),
              second);
    EXPECT_EQ(result, MV_Conflict);
    EXPECT_EQ(first->MatchAllVariants(result, F({B('d')}), 0, nullptr, 0, 0, 0, 1), second);
    EXPECT_EQ(result, MV_Same);
    // When no variant is concerned the answer is null, so callers have to look at result as well
    // as the pointer.
    EXPECT_EQ(first->MatchAllVariants(result, F({B('c')}), 0, nullptr, 0, 0, 0, 1), nullptr);
    EXPECT_EQ(result, MV_Different);
}

TEST_F(Functions, VariantChainsKeepTemplatesLast)
{
    Type* i = B('i');
    FuncName* first = Declare("t", F({i}));
    VarChain* link = static_cast<VarChain*>(N("t")->varChain);
    FuncName* templ = new NonVirtualFuncName(N("t"), nullptr);
    templ->type = F({B('c')});
    // Added while first is the only variant, so the later declaration has to be inserted ahead of
    // the template rather than at the end.
    first->AddMatchingTemplate(templ);
    EXPECT_EQ(first->FirstMatchingTemplate(), templ);
    FuncName* later = Declare("t", F({B('l')}), link);
    EXPECT_EQ(first->NextVariant(), later);
    // NextVariant stops before the template list, while the nextVariant field leads into it. Code
    // that walks the field directly must test IsTemplateList.
    EXPECT_EQ(later->NextVariant(), nullptr);
    ASSERT_NE(later->nextVariant, nullptr);
    EXPECT_TRUE(later->nextVariant->IsTemplateList());
    FuncName* replacement = new NonVirtualFuncName(N("t"), nullptr);
    replacement->type = F({i});
    // The replacement takes over both the name's link and the rest of the chain, and the displaced
    // function is answered. Its own link is cleared, so deleting it below leaves the chain alone.
    EXPECT_EQ(replacement->ReplaceVariant(first, link), first);
    EXPECT_EQ(link->var, replacement);
    EXPECT_EQ(replacement->NextVariant(), later);
    EXPECT_EQ(first->nextVariant, nullptr);
    delete first;

    CtorFuncName* ctor = new CtorFuncName(N("C"), nullptr);
    // Being a constructor follows from the CtorFuncName type, not from the spelling of the name.
    EXPECT_TRUE(ctor->IsConstructorFunc());
    EXPECT_FALSE(later->IsConstructorFunc());
    delete ctor;
    EXPECT_NE(later->Signature(), nullptr);
    // rfind with position 0 checks only the beginning: the signature has to start with the
    // function's name.
    EXPECT_EQ(std::string(later->Signature()).rfind("t", 0), 0u);
    later->storageToken = ST_Static;
    EXPECT_TRUE(later->HasInternalLinkage());
}

TEST_F(Functions, OverrideSets)
{
    FuncName* f = new NonVirtualFuncName(N("f"), nullptr);
    FuncName* g = new NonVirtualFuncName(N("g"), nullptr);
    ClassType* c = DeclaredClass("C");
    FuncNameClassTypePtrPtrSet pairs;
    pairs.Add(f, c);
    // f is already in the set. The second call adds no entry, and its null does not replace the
    // class stored first.
    pairs.Add(f, nullptr);
    pairs += g;
    EXPECT_EQ(pairs.Length(), 2);
    EXPECT_EQ(pairs.First(), f);
    EXPECT_EQ(pairs.CurrentData(), c);
    EXPECT_EQ(pairs.Next(), g);
    EXPECT_EQ(pairs.CurrentData(), nullptr);
    EXPECT_EQ(pairs.Next(), nullptr);
    FuncNameClassTypePtrPtrSet copy;
    // Assignment carries over the functions but not the class stored with each, so f is found with
    // null data.
    copy = pairs;
    EXPECT_EQ(copy.First(), f);
    EXPECT_EQ(copy.CurrentData(), nullptr);

    AppOverrideSet finals;
    AppOverride record;
    record.flags = 1;
    record.value = 7;
    record.secondary = g;
    finals.Add(f, record);
    finals.flags = 1;
    // First places the cursor that CurrentData reads from, even when its answer is not needed.
    finals.First();
    EXPECT_EQ(finals.CurrentData().value, 7u);
    // Of the record passed in, the value is kept, but the secondary function comes back as null.
    EXPECT_EQ(finals.CurrentData().secondary, nullptr);
    AppOverrideSet assigned;
    assigned = finals;
    EXPECT_EQ(assigned.flags, 1u);
    EXPECT_EQ(assigned.First(), f);
    EXPECT_FALSE(assigned.CurrentData().HasNonzeroAdjustment());
    // The set has one entry, so Next steps past the end, and reading data there abandons the
    // expression.
    EXPECT_TRUE(Abandons([&] { assigned.Next(); assigned.CurrentData(); }));

    // A null list starts a new one. Add answers the list to carry on with, so its result must be
    // kept.
    RealReference* refs = RealReference::Add(nullptr, f);
    refs = RealReference::Add(refs, g);
    RealReference::SetReallyReferenced(refs);
    EXPECT_TRUE(f->ReallyReferenced());
    EXPECT_TRUE(g->ReallyReferenced());
    // Answers null, which lets a caller reset its list pointer in the same statement. f and g are
    // not freed with the list and are deleted separately.
    EXPECT_EQ(RealReference::Destroy(refs), nullptr);
    delete f;
    delete g;
}

TEST_F(Functions, ClassResultsThatNeedACopyAreReturnedThroughAHiddenArgument)
{
    // The hidden argument needs two things: a destructor or copy constructor in the class, and a
    // class that is defined and no longer being read. If either is lacking, the ordinary return
    // stays.
    struct {
        const char* name;
        uint32_t flags;
        bool defined;
        bool hidden;
    } cases[] = {
        {"Plain", 0, true, false},
        {"Destroyed", CF_HasDestructor, true, true},
        {"Copied", CF_CopyCtor, true, true},
        {"NotDefined", CF_HasDestructor, false, false},
        {"BeingRead", CF_HasDestructor | CF_BodyBeingRead, true, false},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        ClassType* cls = LaidOutClass(c.name, c.flags);
        if (!c.defined)
            cls->classFlags &= ~CF_Defined;
        // The const around the class must not keep it from being recognised as a class result.
        FuncType* f = CreateFuncType(CreateQualType(cls, T_Const));
        // Read before the call, so the check measures the one hidden argument that is added,
        // whatever the count started from.
        int32_t hidden = f->hiddenCount;
        f->ImplClassReturn();
        EXPECT_EQ((f->funcFlags & FF_HiddenClassReturn) != 0, c.hidden);
        EXPECT_EQ(f->hiddenCount, hidden + (c.hidden ? 1 : 0));
        // Once the result goes through the hidden argument, the generated function returns void.
        EXPECT_EQ(f->genReturnType, c.hidden ? globStruct.voidType : f->ReturnType());
    }
    // Results that are no class objects keep their return.
    FuncType* i = CreateFuncType(CreateBaseType('i', 0));
    i->ImplClassReturn();
    EXPECT_EQ(i->funcFlags & FF_HiddenClassReturn, 0u);
}

} // namespace
