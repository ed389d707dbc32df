// Declaration specifiers: base-type words, refused combinations, typedef
// names with base words, _Seg16, const and volatile over arrays and
// qualified types, new elaborated classes with their access and
// cross-reference record, and the typedef word checks.
#include "bridge.hpp"
#include "cxxcurs.hpp"
#include "cxxdecl1.hpp"
#include "cxxtype.hpp"
#include "base/driver.hpp"
#include "base/options.hpp"
#include "base/xref.hpp"
#include "parse/parser.hpp"
#include "sema/specifier.hpp"

namespace {

// Resolve fills a Specifier with the words a declaration would give and runs Semantic on it. Types
// are compared by address, which relies on CreateBaseType and CreateQualType returning the same
// object for the same request.
class Specifiers : public SymTest {
protected:
    Type* B(char letter, uint8_t sign = 0) { return CreateBaseType(letter, sign); }
    // A specifier of the given words, resolved at file scope.
    SpecifierHandle Resolve(uint8_t sign, uint8_t length, uint8_t base, uint32_t flags = 0,
                            Type* type = nullptr, TypeName* written = nullptr)
    {
        // A specifier that has been resolved is not resolved again, so a new one is needed for
        // each set of words.
        SpecifierHandle s = new Specifier;
        s->sign = sign;
        s->length = length;
        s->base = base;
        s->flags = flags;
        s->type = type;
        s->writtenThrough = written;
        s->line = 3;
        // The null scope means file scope; the line passed matches the one stored in the
        // specifier.
        s->Semantic(nullptr, 0, 3);
        return s;
    }
};

TEST_F(Specifiers, BaseTypeWords)
{
    // In a refused pair the base word wins and the other word is dropped: short double gives plain
    // double with message 3025. With no base word at all, const gives const int.
    struct Case {
        uint8_t sign, length, base;
        uint32_t flags;
        Type* type;
        std::vector<int> messages;
    } cases[] = {
        {KWunsigned, 0, 0, 0, B('i', KWunsigned), {}},
        {0, KWlong, KWdouble, 0, B('r'), {}},
        {KWunsigned, 0, KWchar, 0, B('c', KWunsigned), {}},
        {0, KWshort, KWint, 0, B('s'), {}},
        {0, KWshort, KWdouble, 0, B('d'), {3025}},
        {KWunsigned, 0, KWfloat, 0, B('f'), {3025}},
        // Two refused pairs give one message, of the later pair.
        {KWunsigned, KWshort, KWdouble, 0, B('d'), {3025}},
        {0, 0, 0, SF_Const, CreateQualType(B('i'), T_Const), {}},
    };
    for (const Case& c : cases) {
        sym::messages.clear();
        SpecifierHandle s = Resolve(c.sign, c.length, c.base, c.flags);
        EXPECT_EQ(s->type, c.type) << int(c.sign) << " " << int(c.length) << " " << int(c.base);
        EXPECT_EQ(sym::messages, c.messages);
    }
    // The int was supplied and not written, and the flag records that difference for a type that
    // looks the same either way.
    SpecifierHandle implicit = Resolve(0, 0, 0, SF_Const);
    EXPECT_TRUE(implicit->flags & SF_ImplicitInt);
    // virtual or friend alone make no type.
    SpecifierHandle none = Resolve(0, 0, 0, SF_Virtual);
    EXPECT_EQ(none->type, nullptr);
}

TEST_F(Specifiers, BaseWordsWithATypedefName)
{
    // AddType files this name at file scope, so the test does not delete it, unlike names that are
    // never declared.
    TypeName* t = new TypeName(N("T"), nullptr);
    t->type = B('l');
    t->kind |= SK_TypedefAlias;
    AddType(t, nullptr);
    // The typedef already fixes the type, so unsigned is refused: the type stays long, the sign is
    // cleared from the specifier and one message is given.
    SpecifierHandle s = Resolve(KWunsigned, 0, 0, 0, t->type, t);
    EXPECT_EQ(s->type, B('l'));
    EXPECT_EQ(s->sign, 0);
    EXPECT_EQ(sym::messages, (std::vector<int>{3025}));
}

TEST_F(Specifiers, Seg16)
{
    Type* pc = CreatePtrType(B('c'));
    // On a pointer the word yields a marked pointer to the same target type. On int it is dropped
    // with a message and the type is unchanged.
    SpecifierHandle seg = Resolve(0, 0, 0, SF_Seg16, pc);
    ASSERT_TRUE(seg->type->IsPtr());
    EXPECT_TRUE(seg->type->kind & T_Seg16);
    EXPECT_EQ(static_cast<TypeWithSubType*>(seg->type)->SubType(), B('c'));
    SpecifierHandle onInt = Resolve(0, 0, KWint, SF_Seg16);
    EXPECT_EQ(onInt->type, B('i'));
    EXPECT_EQ(sym::messages, (std::vector<int>{3025}));
    // A const pointer stays const.
    Type* seg16 = ApplySeg16Qualifier(CreateQualType(pc, T_Const));
    ASSERT_TRUE(seg16->IsQualType());
    EXPECT_TRUE(seg16->kind & T_Const);
    EXPECT_TRUE(seg16->Unqualify()->kind & T_Seg16);
}

TEST_F(Specifiers, QualifiersOverArraysAndQualifiedTypes)
{
    ArrayType* a = CreateArrayType(B('i'), 5);
    eExprHandle bound = new eInteger(nullptr, 0, 1, 0);
    a->bound = bound.get();
    // The array holds the bound as a plain pointer, so its reference is counted by hand beside the
    // one the handle has.
    RetainNode(a->bound);
    Type* t = a;
    TypeName* name = nullptr;
    // Const on an array moves to the elements: an array of 5 ints becomes a new array of 5 const
    // ints with the same bound node. The first array must stay unchanged, since others may use it.
    ApplyQualifiers(t, name, T_Const);
    ASSERT_TRUE(t->IsArray());
    auto* ca = static_cast<ArrayType*>(t);
    EXPECT_NE(ca, a);
    EXPECT_EQ(ca->dimension, 5);
    EXPECT_EQ(ca->bound, bound.get());
    EXPECT_EQ(ca->SubType(), CreateQualType(B('i'), T_Const));
    TypeName* tn = new TypeName(N("VI"), nullptr);
    tn->type = CreateQualType(B('i'), T_Volatile);
    Type* v = tn->type;
    TypeName* written = tn;
    // Adding const to a volatile int gives one qualified type with both flags, not two layers. The
    // name is cleared because VI no longer stands for the resulting type.
    ApplyQualifiers(v, written, T_Const);
    EXPECT_EQ(written, nullptr);
    EXPECT_EQ(v->kind & T_QualFlags, uint32_t(T_Const | T_Volatile));
    EXPECT_EQ(v->Unqualify(), B('i'));
    // 0x80 is no qualifier this function accepts, and the expression is abandoned rather than the
    // bit ignored.
    EXPECT_TRUE(Abandons([&] { ApplyQualifiers(v, written, 0x80); }));
    delete tn;
}

TEST_F(Specifiers, ElaboratedClassesAreDeclared)
{
    SpecifierHandle s = new Specifier;
    // A class key with a pending name and no type asks for a new class. It is declared but not
    // defined, and the lookup below must find that same class.
    s->pendingClassName = N("Fresh");
    s->classKey = KWstruct;
    s->line = 4;
    s->Semantic(nullptr, 0, 4);
    ASSERT_NE(s->type, nullptr);
    ASSERT_TRUE(s->type->IsClassType());
    ClassType* c = static_cast<ClassType*>(s->type);
    EXPECT_FALSE(c->IsDefined());
    EXPECT_EQ(c->typeName, s->typeName);
    TypeChain* found = FindType(N("Fresh"), nullptr);
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->TName()->type, c);
    // A second resolution changes nothing.
    s->Semantic(nullptr, 0, 4);
    EXPECT_EQ(s->type, c);
}

TEST_F(Specifiers, ANewClassNameTakesTheAccessAndItsDeclarationIsCrossReferenced)
{
    // The specifier goes away when the lambda returns; the type name can still be used because it
    // was declared at file scope.
    auto declare = [&](const char* name, uint8_t access) {
        SpecifierHandle s = new Specifier;
        s->pendingClassName = N(name);
        s->classKey = KWclass;
        s->context = access;
        s->file = 1;
        s->line = 6;
        s->column = 9;
        s->Semantic(nullptr, 0, 6);
        EXPECT_NE(s->typeName, nullptr);
        return s->typeName;
    };
    TypeName* plain = declare("Plain", AC_Protected);
    EXPECT_EQ(plain->access, AC_Protected);
    EXPECT_EQ(plain->xref, nullptr);
    // While a compilation is cross-referenced the declaration is recorded.
    globStruct.crossReference = 1;
    Options.optXref = 1;
    TypeName* recorded = declare("Recorded", AC_Public);
    // Both switches are global and are turned off before the first ASSERT, which would leave the
    // function early and pass them on to later tests.
    globStruct.crossReference = 0;
    Options.optXref = 0;
    ASSERT_NE(recorded->xref, nullptr);
    XrefRef* ref = recorded->xref->refs;
    ASSERT_NE(ref, nullptr);
    EXPECT_EQ(ref->type, XR_Declaration);
    EXPECT_EQ(ref->file, 1);
    EXPECT_EQ(ref->line, 6);
    EXPECT_EQ(ref->column, 9);
    EXPECT_EQ(ref->next, nullptr);
    // The records are dropped here, so the name's pointer to them is cleared before the teardown
    // comes to the name.
    ResetXref();
    recorded->xref = nullptr;
}

TEST_F(Specifiers, WordsThatDoNotGoWithTypedefOrExtern)
{
    // Four words are dropped in this test, inline and friend here, then static beside typedef and
    // inline beside extern, yet three messages are expected in all.
    SpecifierHandle t = Resolve(0, 0, KWint, SF_Typedef | SF_Inline | SF_Friend);
    EXPECT_FALSE(t->flags & (SF_Inline | SF_Friend));
    // Resolve has no parameter for the storage word, so these specifiers are filled by hand.
    SpecifierHandle st = new Specifier;
    st->base = KWint;
    st->storage = ST_Static;
    st->flags = SF_Typedef;
    st->Semantic(nullptr, 0, 1);
    EXPECT_EQ(st->storage, 0);
    SpecifierHandle e = new Specifier;
    e->base = KWint;
    e->storage = ST_Extern;
    e->flags = SF_Inline;
    e->Semantic(nullptr, 0, 1);
    EXPECT_FALSE(e->flags & SF_Inline);
    EXPECT_EQ(sym::messages, (std::vector<int>{3025, 3025, 3025}));
}

TEST_F(Specifiers, TemplateTypeArgumentsIgnoredOutsideTemplates)
{
    // These names and the template class are never declared, so the test deletes them itself. The
    // class C is declared and is left to the teardown.
    TemplateTypeArg* arg = new TemplateTypeArg(N("T"), nullptr);
    TypeName* plain = new TypeName(N("P"), nullptr);
    ClassType* templ = new ClassType(KWtemplate, N("Tm"), nullptr);
    ClassType* cls = DeclaredClass("C");
    EXPECT_FALSE(IgnoreTemplateTypeArg(nullptr, nullptr));
    EXPECT_FALSE(IgnoreTemplateTypeArg(plain, nullptr));
    // A template type argument is ignored at file scope and inside an ordinary class, but not
    // inside a template. Other names, and a null one, are not ignored.
    EXPECT_TRUE(IgnoreTemplateTypeArg(arg, nullptr));
    EXPECT_TRUE(IgnoreTemplateTypeArg(arg, cls));
    EXPECT_FALSE(IgnoreTemplateTypeArg(arg, templ));
    delete arg;
    delete plain;
    delete templ;
}

} // namespace
