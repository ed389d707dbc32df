// Debug type strings and the import of the debuggee's classes and
// enumerations, with the lookups that declare what they find; damaged
// strings and records abandon the expression.
#include "bridge.hpp"
#include "cxxsymb.hpp"
#include "cxxtype.hpp"
#include "cxxcurs.hpp"
#include "base/driver.hpp"
#include "base/hashtab.hpp"

#include <string>

namespace {

// Feeds debug type strings to DemangleType and checks the types and declarations it makes from the
// records built with sym::. Classes and enumerations are looked up in the debuggee's scopes,
// imported once and then answered from the front end's own tables; FindVar and FindType bring in
// further names on demand. The counts in sym::calls and sym::asked show when the debuggee was
// really asked. Records have to be complete before the first string naming them is read, and
// NextExpression starts afresh.
class Import : public SymTest {
protected:
    // Null means that the string gave a type other than a class; a damaged string abandons the
    // expression instead.
    ClassType* classOf(const char* typeString)
    {
        Type* t = DemangleType(typeString, nullptr);
        return t && t->IsClassType() ? static_cast<ClassType*>(t) : nullptr;
    }
};

// The cast is unchecked, so this is for types that wrap another one, such as pointers and arrays.
Type* sub(Type* t)
{
    return static_cast<TypeWithSubType*>(t)->subtype;
}

TEST_F(Import, TypeStrings)
{
    Type* i = CreateBaseType('i', 0);
    Type* uc = CreateBaseType('c', KWunsigned);
    Type* cuc = DemangleType("CUc", nullptr);
    EXPECT_EQ(cuc, CreateQualType(uc, T_Const));
    Type* pci = DemangleType("PCi", nullptr);
    // A modifier applies to everything after it: "PCi" is a pointer to const 'i', while "CPi" is a
    // const pointer to 'i'.
    EXPECT_EQ(pci, CreatePtrType(CreateQualType(i, T_Const)));
    Type* cpi = DemangleType("CPi", nullptr);
    EXPECT_EQ(cpi, CreateQualType(CreatePtrType(i), T_Const));
    Type* arr = DemangleType("A10_i", nullptr);
    ASSERT_TRUE(arr->IsArray());
    // The dimension runs up to the underscore, and the element type follows it.
    EXPECT_EQ(static_cast<ArrayType*>(arr)->dimension, 10);
    EXPECT_EQ(sub(arr), i);
    EXPECT_EQ(DemangleType("Sw", nullptr), CreateBaseType('w', 0));
    EXPECT_EQ(DemangleType("Sc", nullptr), CreateBaseType('c', KWsigned));
    Type* seg = DemangleType("OPi", nullptr);
    EXPECT_TRUE(seg->kind & T_Seg16);
    EXPECT_EQ(DemangleType("RCVd", nullptr),
              CreateRefType(CreateQualType(CreateBaseType('d', 0), T_Const | T_Volatile)));
    EXPECT_EQ(DemangleType("PPv", nullptr),
              CreatePtrType(CreatePtrType(CreateBaseType('v', 0))));

    // Among these are modifiers in the wrong order, a zero or missing dimension, a missing
    // underscore, a name shorter than its length ("3Fo"), a number too large for its type, and
    // text left over after a complete type ("ix").
    const char* rejected[] = {"UCc", "A0_i", "A_i", "A5i", "SPi", "Oi", "Fi", "e", "t",
                              "ix", "", "Q0", "SSi", "3Fo", "9999999999i", "Pi\x01"};
    for (const char* s : rejected)
        EXPECT_TRUE(Abandons([&] { DemangleType(s, nullptr); })) << s;
    // Nesting is limited: 100000 pointers in a row are refused, although each step is valid by
    // itself.
    EXPECT_TRUE(Abandons([&] { DemangleType(std::string(100000, 'P').append("i").c_str(), nullptr); }));
    EXPECT_TRUE(Abandons([&] { DemangleType(nullptr, nullptr); }));
}

TEST_F(Import, AClassIsImportedOncePerScopeWithItsRecord)
{
    sym::cls(sym::file, "Foo", 12);
    ClassType* foo = classOf("3Foo");
    ASSERT_NE(foo, nullptr);
    EXPECT_EQ(foo->key, KWstruct);
    EXPECT_EQ(foo->size, 12);
    // A record with a size gives a class that is defined and laid out at once.
    EXPECT_TRUE(foo->IsDefined());
    EXPECT_TRUE(foo->IsMapped());
    EXPECT_EQ(foo->debugScope->className, "Foo");
    ASSERT_NE(foo->typeName, nullptr);
    EXPECT_EQ(foo->typeName->type, foo);
    EXPECT_EQ(foo->container, nullptr);
    ASSERT_NE(foo->selfptr, nullptr);
    // The hidden name is a prefix followed by the length and name of the class.
    EXPECT_STREQ(foo->selfptr->name->text, "__vbp3Foo");
    EXPECT_EQ(classOf("3Foo"), foo);
    EXPECT_EQ(sub(DemangleType("P3Foo", nullptr)), foo);
    // Three strings named Foo by now, and its record was read once.
    EXPECT_EQ(sym::asked("typeClassInfo", "Foo"), 1);
    // Its own "__vfp", constructor and destructor are looked for at import.
    EXPECT_EQ(sym::asked("symFindVar", "__vfp"), 1);
    EXPECT_EQ(sym::asked("symFindVar", "__ct"), 1);
    EXPECT_EQ(sym::asked("symFindVar", "__dt"), 1);
    EXPECT_FALSE(foo->classFlags & (CF_HasVfptr | CF_HasConstructors | CF_HasDestructor));
    // FindType answers the declaration the import made, without asking.
    TypeChain* t = FindType(N("Foo"), nullptr);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->TName(), foo->typeName);

    NextExpression();
    // The counts go on across expressions, so they are cleared for the zero expected for "__vfp"
    // below.
    sym::calls.clear();
    ScopeRecord* rec = sym::cls(sym::file, "Gen", 0);
    // The 4 makes this a class; Foo, left with the default kind, came out as a struct.
    rec->info.kind = 4;
    // These members exist in the record, but with size 0 nobody looks for them.
    sym::var(*rec, "__vfp", "PPFv", 0);
    sym::var(*rec, "__ct", "i", 0);
    ClassType* gen = classOf("3Gen");
    ASSERT_NE(gen, nullptr);
    EXPECT_EQ(gen->key, KWclass);
    // A record of size 0: declared, not defined, nothing looked up.
    EXPECT_FALSE(gen->IsDefined());
    EXPECT_EQ(gen->selfptr, nullptr);
    EXPECT_EQ(sym::asked("symFindVar", "__vfp"), 0);
}

TEST_F(Import, MembersFlagsAndTypedefsComeOnDemand)
{
    ScopeRecord* rec = sym::cls(sym::file, "K", 16);
    // The added 8 marks the class as abstract.
    rec->info.kind = 4 | 8;
    sym::var(*rec, "__vfp", "Pi", 0);
    sym::var(*rec, "__dt", "i", 0);
    sym::var(*rec, "count", "i", 8);
    // The final true makes the member static, which shows up as ST_Static on the imported
    // variable.
    sym::var(*rec, "shared", "l", 0, true);
    sym::typedefName(sym::file, "IntPtr", "Pi");
    ClassType* k = classOf("1K");
    ASSERT_NE(k, nullptr);
    EXPECT_TRUE(k->classFlags & CF_HasVfptr);
    EXPECT_TRUE(k->classFlags & CF_HasDestructor);
    EXPECT_TRUE(k->IsAbstract());
    ASSERT_NE(k->vfptr, nullptr);
    VarChain* count = FindVar(N("count"), k);
    ASSERT_NE(count, nullptr);
    EXPECT_EQ(count->var->type, CreateBaseType('i', 0));
    EXPECT_EQ(count->var->Offset(), 8);
    EXPECT_EQ(count->MemberOffset(), 8);
    EXPECT_EQ(count->var->storageToken, 0);
    EXPECT_TRUE(count->var->kind & SK_Set);
    VarChain* shared = FindVar(N("shared"), k);
    ASSERT_NE(shared, nullptr);
    EXPECT_EQ(shared->var->storageToken, ST_Static);
    EXPECT_EQ(FindVar(N("count"), k), count);
    // The first find declares the member in the front end, so the second lookup does not reach the
    // debuggee.
    EXPECT_EQ(sym::asked("symFindVar", "count"), 1);
    // A miss is asked again.
    EXPECT_EQ(FindVar(N("none"), k), nullptr);
    // Nothing is declared for a miss, so both lookups are counted.
    EXPECT_EQ(FindVar(N("none"), k), nullptr);
    EXPECT_EQ(sym::asked("symFindVar", "none"), 2);

    TypeChain* td = FindType(N("IntPtr"), nullptr);
    ASSERT_NE(td, nullptr);
    EXPECT_TRUE(td->TName()->kind & SK_TypedefAlias);
    EXPECT_EQ(td->TName()->type, CreatePtrType(CreateBaseType('i', 0)));
    // A typedef is kept like a variable: the second lookup answers the same link without asking.
    EXPECT_EQ(FindType(N("IntPtr"), nullptr), td);
    EXPECT_EQ(sym::asked("symFindType", "IntPtr"), 1);
}

TEST_F(Import, BasesVirtualBasesAndTheirPointers)
{
    ScopeRecord* a = sym::cls(sym::file, "A", 4);
    ScopeRecord* b1 = sym::cls(sym::file, "B1", 8);
    ScopeRecord* b2 = sym::cls(sym::file, "B2", 8);
    ScopeRecord* v = sym::cls(sym::file, "V", 4);
    ScopeRecord* d = sym::cls(sym::file, "D", 32);
    sym::base(*b1, *a, 0);
    sym::base(*b2, *v, 4, true);   // B2's pointer to V lies at 4
    sym::base(*d, *b1, 0);
    sym::base(*d, *b2, 8);
    ClassType* dc = classOf("1D");
    ASSERT_NE(dc, nullptr);
    // D has two direct bases, which is enough for the mark even without a shared one.
    EXPECT_TRUE(dc->HasMI());
    BaseClass* first = dc->bases;
    ASSERT_NE(first, nullptr);
    ASSERT_NE(first->next, nullptr);
    EXPECT_EQ(first->next->next, nullptr);
    EXPECT_STREQ(first->base->NameText(), "B1");
    EXPECT_STREQ(first->next->base->NameText(), "B2");
    EXPECT_FALSE(first->IsVirtual());
    EXPECT_EQ(first->access, AC_Public);
    // Hidden members are named by a prefix and the length-prefixed class: "__base2B1" for an
    // ordinary base, "__vbase1V" and "__vbp1V" for a virtual base and its pointer.
    EXPECT_STREQ(first->varName->name->text, "__base2B1");
    EXPECT_EQ(first->next->varName->Offset(), 8);
    ClassType* b2c = first->next->base;
    ASSERT_NE(b2c->bases, nullptr);
    EXPECT_TRUE(b2c->bases->IsVirtual());
    EXPECT_STREQ(b2c->bases->varName->name->text, "__vbase1V");
    ASSERT_NE(b2c->bases->ptrName, nullptr);
    EXPECT_STREQ(b2c->bases->ptrName->name->text, "__vbp1V");
    EXPECT_EQ(b2c->bases->ptrName->Offset(), 4);
    // The hidden members are members of the class.
    VarChain* vbp = FindVar(N("__vbp1V"), b2c);
    ASSERT_NE(vbp, nullptr);
    EXPECT_EQ(vbp->var, b2c->bases->ptrName);
    EXPECT_EQ(vbp->var->type, CreatePtrType(b2c->bases->base));
    // D reaches V through B2: its pointer lies at 8 + 4.
    ASSERT_EQ(dc->vBases.Length(), 1);
    EXPECT_STREQ(dc->vBases.head->base->NameText(), "V");
    EXPECT_EQ(dc->vBases.head->ptrName->Offset(), 12);
    // B2 keeps its own record with the offset counted from B2. Adjusting that record for D in
    // place would break lookups in B2.
    EXPECT_EQ(b2c->vBases.head->ptrName->Offset(), 4);
    // Each class is imported once.
    EXPECT_EQ(sym::asked("typeClassInfo", "A"), 1);
    EXPECT_EQ(sym::asked("typeClassInfo", "V"), 1);
    EXPECT_EQ(classOf("2B2"), b2c);
}

TEST_F(Import, NestedClassesEnumerationsAndTemplateInstances)
{
    ScopeRecord* foo = sym::cls(sym::file, "Foo", 8);
    // A nested class carries its full path: "Q2_" for two parts, then each name with its length.
    ScopeRecord* bar = sym::cls(*foo, "Bar", 4, "Q2_3Foo3Bar");
    sym::var(*bar, "x", "i", 0);
    ClassType* barc = classOf("Q2_3Foo3Bar");
    ASSERT_NE(barc, nullptr);
    ClassType* fooc = classOf("3Foo");
    EXPECT_EQ(barc->container, fooc);
    // The underscore after the count may be left out; both spellings lead to the same class.
    EXPECT_EQ(classOf("Q23Foo3Bar"), barc);
    TypeChain* inFoo = FindType(N("Bar"), fooc);
    ASSERT_NE(inFoo, nullptr);
    EXPECT_EQ(inFoo->TName()->type, barc);
    EXPECT_EQ(FindType(N("Bar"), nullptr), nullptr);   // not a file-scope name
    EXPECT_EQ(sym::asked("typeClassInfo", "Bar"), 1);
    // Each part in front of the last has to name a class, and 'i' does not.
    EXPECT_TRUE(Abandons([&] { DemangleType("Q2_i3Bar", nullptr); }));

    sym::enumeration(sym::file, "Kind", 1, true);
    sym::enumeration(sym::file, "Wide", 2, false);
    StackItem* open = sym::enumeration(sym::file, "Open", 4, false);
    // Without flags the enumeration is known but not defined, so it gets neither EF_EnumDefined
    // nor a layout.
    open->enumInfo.flags = 0;
    Type* kind = DemangleType("E4Kind", nullptr);
    ASSERT_TRUE(kind->IsEnumType());
    EnumType* k = static_cast<EnumType*>(kind);
    // The size picks the letter, 1 giving 'c' and 2 giving 's'; the last argument of the record
    // decides between signed and unsigned.
    EXPECT_EQ(k->letter, 'c');
    EXPECT_EQ(k->size, 1);
    EXPECT_TRUE(k->kind & T_Signed);
    EXPECT_TRUE(k->IsMapped());
    EXPECT_TRUE(k->flags & EF_EnumDefined);
    EXPECT_EQ(DemangleType("E4Kind", nullptr), kind);
    // The string was read twice, but the record only once.
    EXPECT_EQ(sym::calls["typeEnumInfo"], 1);
    EnumType* w = static_cast<EnumType*>(DemangleType("E4Wide", nullptr));
    EXPECT_EQ(w->letter, 's');
    EXPECT_TRUE(w->kind & T_Unsigned);
    EnumType* o = static_cast<EnumType*>(DemangleType("E4Open", nullptr));
    EXPECT_FALSE(o->flags & EF_EnumDefined);
    EXPECT_FALSE(o->IsMapped());
    TypeChain* kt = FindType(N("Kind"), nullptr);
    ASSERT_NE(kt, nullptr);
    EXPECT_EQ(kt->TName()->type, kind);

    // The instance is looked up by its whole text; its arguments' classes
    // are imported on the way.
    sym::cls(sym::file, "3BoxXTi_", 4);
    sym::cls(sym::file, "Arg", 4);
    sym::cls(sym::file, "3BoxXT3ArgA2ab_", 4);
    ClassType* box = classOf("3BoxXTi_");
    ASSERT_NE(box, nullptr);
    EXPECT_STREQ(box->NameText(), "3BoxXTi_");
    EXPECT_EQ(sym::asked("symFindType", "3BoxXTi_"), 1);
    ClassType* boxArg = classOf("3BoxXT3ArgA2ab_");
    ASSERT_NE(boxArg, nullptr);
    EXPECT_EQ(sym::asked("symFindType", "Arg"), 1);
    EXPECT_NE(FindType(N("Arg"), nullptr), nullptr);
    // The argument list has to end with an underscore; running into the end of the string abandons
    // the expression.
    EXPECT_TRUE(Abandons([&] { DemangleType("3BoxXTi", nullptr); }));   // no end
    // A name the debuggee does not know yields no type.
    EXPECT_TRUE(Abandons([&] { DemangleType("7Missing", nullptr); }));
}

TEST_F(Import, LocalClassesAreFoundInTheBlocksOfTheContext)
{
    ScopeRecord* fn = sym::block(sym::file);
    ScopeRecord* inner = sym::block(*fn);
    // The "L" marks a local class, which is recorded in the outer block and used by a variable in
    // the inner one.
    ScopeRecord* local = sym::cls(*fn, "Loc", 4, "L3Loc");
    (void)local;
    sym::var(*inner, "l", "L3Loc");
    CompoundStatement* outerBlock = Block(fn);
    // The front-end blocks are nested like their records, so that a lookup from the inner block
    // can go outward.
    CompoundStatement* innerBlock = Block(inner, outerBlock);
    VarChain* l = FindVar(N("l"), innerBlock);
    ASSERT_NE(l, nullptr);
    ClassType* loc = GetClassType(l->var->type);
    ASSERT_NE(loc, nullptr);
    EXPECT_TRUE(loc->IsLocal());
    // The class belongs to the block that declares it, not to the inner block from which it was
    // first reached.
    EXPECT_EQ(loc->container, outerBlock);
    TypeChain* t = FindType(N("Loc"), outerBlock);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->TName()->type, loc);
}

TEST_F(Import, ATypeOfAnEnclosingScopeIsFoundWhereItIsDeclared)
{
    // The engine answers for a block what is visible there, a file-scope
    // class included.
    ScopeRecord* fn = sym::block(sym::file);
    ScopeRecord* wide = sym::cls(sym::file, "Wide", 4);
    (void)wide;
    // Copies the file-scope entry into the block, so that asking the block finds Wide as well.
    fn->types["Wide"] = sym::file.types["Wide"];
    CompoundStatement* blk = Block(fn);
    TypeChain* t = FindType(N("Wide"), blk);
    ASSERT_NE(t, nullptr);
    // A null scope is file scope. Declaring Wide in the block instead would give a second link,
    // and the last check would fail.
    EXPECT_EQ(t->Scope(), nullptr);
    EXPECT_STREQ(GetClassType(t->TName()->type)->NameText(), "Wide");
    EXPECT_EQ(FindType(N("Wide"), nullptr), t);
}

TEST_F(Import, DamagedRecordsAbandonTheExpression)
{
    ScopeRecord* self = sym::cls(sym::file, "Self", 4);
    // A class listed as its own base is the shortest cycle; P and Q below form one of two steps.
    sym::base(*self, *self, 0);
    EXPECT_TRUE(Abandons([&] { DemangleType("4Self", nullptr); }));

    NextExpression();
    ScopeRecord* p = sym::cls(sym::file, "P", 4);
    ScopeRecord* q = sym::cls(sym::file, "Q", 4);
    sym::base(*p, *q, 0);
    sym::base(*q, *p, 0);
    EXPECT_TRUE(Abandons([&] { DemangleType("1P", nullptr); }));

    NextExpression();
    ScopeRecord* loop = sym::cls(sym::file, "Loop", 4);
    ScopeRecord* other = sym::cls(sym::file, "Other", 4);
    sym::base(*loop, *other, 0);
    // The node follows itself, so reading the base list must be bounded by more than a null at its
    // end.
    loop->baseNodes.front().next = &loop->baseNodes.front();   // a list without end
    EXPECT_TRUE(Abandons([&] { DemangleType("4Loop", nullptr); }));

    NextExpression();
    ScopeRecord* prev = sym::cls(sym::file, "C0", 4);
    // C0 to C399 each derive from the one before. No class repeats, so it is the depth of the
    // chain that must be refused.
    for (int i = 1; i < 400; ++i) {
        ScopeRecord* c = sym::cls(sym::file, "C" + std::to_string(i), 4);
        sym::base(*c, *prev, 0);
        prev = c;
    }
    EXPECT_TRUE(Abandons([&] { DemangleType("4C399", nullptr); }));

    NextExpression();
    ScopeRecord* unkeyed = sym::cls(sym::file, "U", 4);
    // Leaves out the 4 that would make it a class, so the record does not say what kind of class
    // it describes.
    unkeyed->info.kind = 0x10;
    EXPECT_TRUE(Abandons([&] { DemangleType("1U", nullptr); }));
    // One more than the largest signed 32-bit value, 0x7fffffff.
    ScopeRecord* huge = sym::cls(sym::file, "H", 0x80000000u);
    (void)huge;
    EXPECT_TRUE(Abandons([&] { DemangleType("1H", nullptr); }));
    ScopeRecord* nameless = sym::cls(sym::file, "N", 4);
    // The scope still lists the class under "N", but the record itself no longer has a name.
    nameless->className.clear();
    EXPECT_TRUE(Abandons([&] { DemangleType("1N", nullptr); }));
}

TEST_F(Import, LookupsAskOncePerScopeAndVariablesHideTypes)
{
    ScopeRecord* fn = sym::block(sym::file);
    ScopeRecord* inner = sym::block(*fn);
    sym::var(*fn, "v", "i");
    sym::var(*inner, "v", "l");
    CompoundStatement* outerBlock = Block(fn);
    CompoundStatement* innerBlock = Block(inner, outerBlock);
    VarChain* first = FindVar(N("v"), innerBlock);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->var->type, CreateBaseType('l', 0));
    // The repeated lookup is answered from the front end, and the block's hit means that the outer
    // block is not asked.
    EXPECT_EQ(FindVar(N("v"), innerBlock), first);
    EXPECT_EQ(sym::asked("symFindVar", "v"), 1);
    VarChain* outer = FindVar(N("v"), outerBlock);
    ASSERT_NE(outer, nullptr);
    EXPECT_NE(outer, first);
    // The outer block is a scope of its own and is asked once for itself, even though v is known
    // in the inner one.
    EXPECT_EQ(sym::asked("symFindVar", "v"), 2);

    // A front-end block without a debuggee record is never asked about.
    CompoundStatement* own = Block(nullptr, innerBlock);
    int before = sym::calls["symFindVar"];
    // FindVar looks in the given scope alone. Going outward would have asked the inner block, and
    // the count would have risen.
    EXPECT_EQ(FindVar(N("w"), own), nullptr);
    EXPECT_EQ(sym::calls["symFindVar"], before);

    // A variable in an inner block wins over a type of an outer one; in one
    // scope the variable wins over the type.
    sym::typedefName(*fn, "t", "i");
    sym::var(*inner, "t", "d");
    // Neither 0 nor 1, so the 0 expected below must have been written by the lookup.
    uint8_t isType = 9;
    // Starts in the block without a record and works outward. The variable t in the inner block is
    // met before the typedef t of the outer one.
    ScopeChain* t = FindAnyName(N("t"), own, isType);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(isType, 0);
    EXPECT_EQ(t->Scope(), innerBlock);
    sym::typedefName(*inner, "u", "i");
    sym::var(*inner, "u", "c");
    ScopeChain* u = FindAnyName(N("u"), own, isType);
    ASSERT_NE(u, nullptr);
    EXPECT_EQ(isType, 0);
    // Looking for types only passes over the variable t and goes on to the typedef in the outer
    // block.
    TypeChain* onlyType = FindAnyType(N("t"), own);
    ASSERT_NE(onlyType, nullptr);
    EXPECT_EQ(onlyType->Scope(), outerBlock);
    EXPECT_EQ(FindAnyVar(N("nowhere"), own), nullptr);
}

} // namespace
