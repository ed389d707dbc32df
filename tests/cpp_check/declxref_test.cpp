// Cross-reference and browse records of declarations, with the compilation
// cross-referenced or browsed: what objects, typedefs, bit-fields, member
// pointers, constructors, destructors and full declarations record, and the
// friends of a class kept in its declaration-ordered list.
#include "declfixture.hpp"
#include "../shared/tempdir.hpp"
#include "browsefile.hpp"

#include "base/browse.hpp"
#include "base/driver.hpp"
#include "base/options.hpp"
#include "base/srcfile.hpp"
#include "base/xref.hpp"
#include "parse/enodes.hpp"

#include <string>
#include <vector>

namespace {

// Declares symbols with cross-referencing or browsing switched on and checks which references are
// recorded, of which kind and at which line. Listing references are read straight from a symbol's
// record through refsOf(). Browse references take a longer path: browse() switches the output over
// before anything is declared, and references() later writes the database and reads it back as
// rows. Both modes rest on global options and record stores, which the fixture resets around each
// test. The line numbers expected are those the fixtures or the tests pass to the declarators.
struct Ref {
    int kind;
    int line;
    bool operator==(const Ref& o) const { return kind == o.kind && line == o.line; }
};

// The references in list order. A null symbol, a symbol without a record and a record without
// references all give an empty list, so tests that care about the record itself look at xref as
// well.
std::vector<Ref> refsOf(const Symbol* s)
{
    std::vector<Ref> out;
    if (s && s->xref)
        for (XrefRef* r = s->xref->refs; r; r = r->next)
            out.push_back({r->type, r->line});
    return out;
}

// Starts each test in listing mode with empty stores; a test that wants the browse database calls
// browse() first.
class DeclRecords : public FullDeclarations {
protected:
    void SetUp() override
    {
        FullDeclarations::SetUp();
        ResetXref();
        ResetBrowse();
        globStruct.crossReference = 1;
        Options.optXref = 1;
        // declare() passes this kind on to the declarator; full declarations built with make() do
        // not use it.
        xrefKind = XR_Definition;
    }
    void TearDown() override
    {
        // Options that only some tests set are cleared here too, so that no test has to undo its
        // own, even after a fatal check.
        globStruct.crossReference = 0;
        Options.optXref = 0;
        Options.optBrowse = 0;
        Options.optOrderedMembers = 0;
        ResetXref();
        ResetBrowse();
        FullDeclarations::TearDown();
    }
    // Browse output instead of the listing's cross-reference: symbols get
    // records only where a declarator asks for one.
    std::string browse()
    {
        Options.optBrowse = 1;
        Options.optXref = 0;
        globStruct.generateCode = 1;
        // Kept in a member because references() and the tests open the same file again later.
        path = tmp.path() + "/decl.brs";
        SetBrowseFileName(path.c_str());
        SetFileNumber("decl.cpp", 0, nullptr, 0, 0, 0);
        return path;
    }
    // The references of the written database: {kind, line, first word, second word}.
    std::vector<std::vector<int32_t>> references()
    {
        // Writing comes first, so a test calls this after its last declaration of interest.
        // header(8) is the number of references and each takes 20 bytes: entry 2 starts 40 bytes
        // past refsAt(). The line is the word at offset 0 and the kind the half at offset 4, but
        // the rows put the kind first.
        DoBrowse();
        BrowseFile f = readBrowse(path);
        std::vector<std::vector<int32_t>> out;
        for (uint32_t i = 0; i < f.header(8); ++i) {
            size_t at = f.refsAt() + 20 * i;
            out.push_back({static_cast<int32_t>(f.half(at + 4)), static_cast<int32_t>(f.word(at)),
                           static_cast<int32_t>(f.word(at + 8)),
                           static_cast<int32_t>(f.word(at + 12))});
        }
        return out;
    }
    static bool has(const std::vector<std::vector<int32_t>>& refs, int32_t kind)
    {
        for (const auto& r : refs)
            if (r[0] == kind)
                return true;
        return false;
    }
    Temp_Dir tmp{"cppcheck_declxref"};
    std::string path;
};

TEST_F(DeclRecords, ObjectsRecordTheirDeclarationWithTheKindGiven)
{
    // declare() takes the type by reference and may hand back another, which is why t is set again
    // before each declaration.
    Type* t = globStruct.intType;
    VarName* v = declare("v", t);
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(refsOf(v), (std::vector<Ref>{{XR_Definition, 7}}));
    // A name without source text: a record only when the declarator asks
    // for one, and no reference.
    const struct {
        uint32_t flags;
        bool record;
    } hidden[] = {{DF_Hidden, false}, {DF_Hidden | DF_Xref, true}};
    for (const auto& c : hidden) {
        adjust = [&](IdDeclarator& id) { id.kindFlags |= c.flags; };
        t = globStruct.intType;
        VarName* h = declare(c.record ? "h1" : "h0", t);
        ASSERT_NE(h, nullptr);
        // A record and a reference are separate things: h1 has the first without the second.
        EXPECT_EQ(h->xref != nullptr, c.record);
        EXPECT_TRUE(refsOf(h).empty());
    }
    // The last lambda refers to the loop's c, which is gone by now, and its flags must not reach
    // the next declaration.
    adjust = nullptr;
    // No kind given: nothing recorded.
    xrefKind = 0;
    t = globStruct.intType;
    EXPECT_TRUE(refsOf(declare("w", t)).empty());
}

TEST_F(DeclRecords, BrowsedObjectsGetRecordsWhereAskedAndClassSizeReferences)
{
    browse();
    Type* t = globStruct.intType;
    VarName* plain = declare("plain", t);
    ASSERT_NE(plain, nullptr);
    // In listing mode the same plain declaration does get a record, as v does in the test before.
    EXPECT_EQ(plain->xref, nullptr);
    adjust = [](IdDeclarator& id) { id.kindFlags |= DF_Xref; };
    t = globStruct.intType;
    VarName* asked = declare("asked", t);
    ASSERT_NE(asked, nullptr);
    ASSERT_NE(asked->xref, nullptr);
    // An object of a class that has a browse object records the class's size.
    ClassType* s = makeClass("S");
    ClassType* other = makeClass("O");
    // The object of S has to exist before obj is declared; its index is what the size reference
    // must carry.
    int sIndex = BrowseClassObject(s);
    t = s;
    declare("obj", t);
    // (A record of its own would encode the class and so make its object.)
    adjust = nullptr;
    t = other;
    declare("obj2", t);
    auto refs = references();
    int sizes = 0;
    // Kind 6 is the reference for a class's size. Just one is expected, from obj: class O has no
    // browse object when obj2 is declared, so obj2 adds none.
    for (const auto& r : refs)
        if (r[0] == 6) {
            ++sizes;
            EXPECT_EQ(r[1], 7);
            EXPECT_EQ(r[2], sIndex);
        }
    EXPECT_EQ(sizes, 1);
    EXPECT_TRUE(has(refs, 2));   // the definition of `asked`
}

TEST_F(DeclRecords, TypedefsRecordDefinitionsAndTheLimitedNameMark)
{
    Type* t = globStruct.intType;
    declare("T", t, SF_Typedef);
    TypeChain* link = FindType(N("T"), nullptr);
    ASSERT_NE(link, nullptr);
    TypeName* tn = link->TName();
    EXPECT_EQ(refsOf(tn), (std::vector<Ref>{{XR_Definition, 7}}));
    // The same typedef again is accepted and recorded again.
    t = globStruct.intType;
    declare("T", t, SF_Typedef);
    EXPECT_TRUE(numbers().empty());
    // tn was found after the first declaration, so both references sit on one symbol and no second
    // type name took its place.
    EXPECT_EQ(refsOf(tn), (std::vector<Ref>{{XR_Definition, 7}, {XR_Definition, 7}}));
    EXPECT_FALSE(tn->kind & 0x80000);
    // A file-scope typedef of a name with the limited mark carries it; one
    // in a class does not.
    N("L")->flags |= NE_Limited;
    t = globStruct.intType;
    declare("L", t, SF_Typedef);
    ASSERT_NE(FindType(N("L"), nullptr), nullptr);
    EXPECT_TRUE(FindType(N("L"), nullptr)->TName()->kind & 0x80000);
    ClassType* c = makeClass("K");
    t = globStruct.intType;
    declare("L", t, SF_Typedef, 0, c);
    ASSERT_NE(FindType(N("L"), c), nullptr);
    EXPECT_FALSE(FindType(N("L"), c)->TName()->kind & 0x80000);
    // A file-scope object of such a name is held to the 64 KB limit.
    N("M")->flags |= NE_Limited;
    // 0x10001 chars are 65,537 bytes, one more than 64 KB. The object is still declared and
    // marked, with 3367 reported.
    Type* big = CreateArrayType(CreateBaseType('c', 0), 0x10001);
    VarName* o = declare("M", big);
    ASSERT_NE(o, nullptr);
    EXPECT_TRUE(o->kind & 0x400000);
    EXPECT_EQ(numbers(), std::vector<int>{3367});
    // The marks belong to the names and not to what was declared under them, so they are taken off
    // again.
    N("L")->flags &= ~NE_Limited;
    N("M")->flags &= ~NE_Limited;
}

TEST_F(DeclRecords, BitFieldsRecordDefinitionsAndRedeclarations)
{
    ClassType* c = makeClass("B");
    for (int line : {7, 8}) {
        auto* bf = new BitFieldDeclarator(1, line, 2, 3);
        DeclaratorHandle d = bf;
        bf->name = N("f");
        bf->width = 3;
        SpecifierHandle spec = new Specifier;
        spec->flags = SF_Resolved;
        Type* t = globStruct.intType;
        VarName* result = nullptr;
        d->Semantic(0, result, t, spec, TKNONE, XR_Definition, c, 0, 0);
    }
    VarChain* link = FindVar(N("f"), c);
    ASSERT_NE(link, nullptr);
    EXPECT_EQ(numbers(), std::vector<int>{3023});
    // Both passes ask for XR_Definition, but the refused second one is recorded as a declaration,
    // on the symbol of the first.
    EXPECT_EQ(refsOf(link->Var()), (std::vector<Ref>{{XR_Definition, 7}, {XR_Declaration, 8}}));
}

TEST_F(DeclRecords, MemberPointersReferenceTheirClassName)
{
    ClassType* c = makeClass("P");
    TypeName* tn = c->typeName;
    // The class name has its record from makeClass() already; the declarator only adds a reference
    // to it.
    ASSERT_NE(tn->xref, nullptr);
    auto* mp = new MemPtrDeclarator(1, 5, 4);
    DeclaratorHandle d = mp;
    mp->ofClass = tn;
    SpecifierHandle spec;
    Type* t = globStruct.intType;
    VarName* result = nullptr;
    d->Semantic(0, result, t, spec, TKNONE, XR_Reference, nullptr, 0, 0);
    ASSERT_NE(t, nullptr);
    EXPECT_TRUE(t->IsMemPtrType());
    EXPECT_EQ(refsOf(tn), (std::vector<Ref>{{XR_Reference, 5}}));
}

TEST_F(DeclRecords, ConstructorsAndDestructorsGetRecords)
{
    browse();
    ClassType* c = makeClass("C");
    adjust = [](IdDeclarator& id) { id.kindFlags |= DF_Xref; };
    Type* t = function(globStruct.voidType, {});
    // A name equal to its class, declared in that class's scope, is the constructor; the null name
    // below stands for the destructor.
    VarName* ctor = declare("C", t, SF_ImplicitInt, 0, c);
    t = function(globStruct.voidType, {});
    VarName* dtor = declare(nullptr, t, SF_ImplicitInt, 0, c);
    adjust = nullptr;
    ASSERT_NE(ctor, nullptr);
    ASSERT_NE(dtor, nullptr);
    ASSERT_NE(ctor->xref, nullptr);
    ASSERT_NE(dtor->xref, nullptr);
    // Declarations in the class body: declaration references (kind 4).
    auto refs = references();
    int declarations = 0;
    for (const auto& r : refs)
        declarations += r[0] == 4 && r[1] == 7;
    EXPECT_EQ(declarations, 2);
    // Without the declarator's request a browsed constructor has none.
    ClassType* d = makeClass("D");
    t = function(globStruct.voidType, {});
    VarName* plain = declare("D", t, SF_ImplicitInt, 0, d);
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(plain->xref, nullptr);
}

TEST_F(DeclRecords, FriendClassesAreListedInOrderAndBrowsed)
{
    browse();
    Options.optOrderedMembers = 1;
    ClassType* c = makeClass("Host");
    ClassType* f = makeClass("Friend");
    // Both classes get their browse objects up front, so the indices are known before the friend
    // reference is written.
    int cIndex = BrowseClassObject(c);
    int fIndex = BrowseClassObject(f);
    make(f, SF_Friend, 0, nullptr, c)->Semantic();
    EXPECT_TRUE(numbers().empty());
    // The class entry has kind 0 and names the class in cls; the function entry further down has
    // kind 1 and names its symbol in var.
    ASSERT_NE(c->orderedMembers, nullptr);
    EXPECT_EQ(c->orderedMembers->kind, 0);
    EXPECT_EQ(c->orderedMembers->cls, f);
    EXPECT_EQ(c->orderedMembers->next, nullptr);
    // A friend function follows as an entry of its symbol.
    NormalDecl* g = make(function(globStruct.intType, {}), SF_Friend, 0, "g", c);
    g->Semantic();
    ASSERT_NE(g->var, nullptr);
    ASSERT_NE(c->orderedMembers->next, nullptr);
    EXPECT_EQ(c->orderedMembers->next->kind, 1);
    EXPECT_EQ(c->orderedMembers->next->var, g->var);
    // Friend references: the class's, then the function's by its record.
    auto refs = references();
    std::vector<std::vector<int32_t>> friends;
    for (const auto& r : refs)
        if (r[0] == 7)
            friends.push_back(r);
    ASSERT_EQ(friends.size(), 2u);
    EXPECT_EQ(friends[0], (std::vector<int32_t>{7, 9, fIndex, cIndex}));
    EXPECT_EQ(friends[1][1], 9);
    // The function's index is not known beforehand, so it is enough that it differs from the
    // class's.
    EXPECT_NE(friends[1][2], fIndex);
    EXPECT_EQ(friends[1][3], cIndex);
    // Without the option nothing is listed.
    Options.optOrderedMembers = 0;
    ClassType* other = makeClass("Other");
    make(f, SF_Friend, 0, nullptr, other)->Semantic();
    EXPECT_EQ(other->orderedMembers, nullptr);
}

TEST_F(DeclRecords, InitialisersAndAnonymousUnionsAreBrowsed)
{
    browse();
    NormalDecl* d = make(globStruct.intType, 0, 0, "x");
    // make() does not run adjust, so the request for a record is set on the declarator directly.
    static_cast<IdDeclarator*>(d->declarator.get())->kindFlags |= DF_Xref;
    d->initText = "41 + 1";
    d->Semantic();
    ASSERT_NE(d->var, nullptr);
    MemberName* a = nullptr;
    ClassType* u = unionOf(a);
    BrowseClassObject(u);
    // The declaration has no declarator: its variable is created by the check, which is why the
    // name is read from the symbol below.
    NormalDecl* anon = make(u, 0x1 | 0x4, 0, nullptr);
    anon->spec->classKey = 74;
    anon->spec->storage = ST_Static;
    anon->Semantic();
    ASSERT_NE(anon->var, nullptr);
    std::string object = anon->var->name->text;
    auto refs = references();
    BrowseFile f = readBrowse(path);
    bool init = false;
    // The second word of a kind 3 row leads to the initialiser's text. It is kept as written, "41
    // + 1", and not as a computed value.
    for (const auto& r : refs)
        if (r[0] == 3) {
            init = true;
            EXPECT_EQ(r[1], 9);
            EXPECT_EQ(f.string(static_cast<uint32_t>(r[3])), "41 + 1");
        }
    EXPECT_TRUE(init);
    bool listed = false;
    // Objects are laid out like references, 20 bytes each with their count in header(7); the name
    // is reached through the word at offset 4 and the flags are in the first word.
    for (uint32_t i = 0; i < f.header(7); ++i) {
        size_t at = f.objectsAt() + 20 * i;
        if (f.string(f.word(at + 4)) == object) {
            listed = true;
            EXPECT_TRUE(f.word(at) & 0x40000000u);
        }
    }
    EXPECT_TRUE(listed);
}

TEST_F(DeclRecords, AccessDeclarationsReferenceTheMemberTheyAdjust)
{
    ClassType* base = makeClass("Base");
    ClassType* derived = makeClass("Derived");
    // The base is linked by hand because no base list is parsed here.
    BaseClass* b = new BaseClass;
    b->base = base;
    derived->bases = b;
    MemberName* m = new MemberName(N("m"), base);
    m->type = globStruct.intType;
    m->access = AC_Public;
    AddVar(m, nullptr, base, 0, V_LOCAL);
    ASSERT_NE(m->xref, nullptr);
    // As lookup through the bases enters it in the derived class.
    AddVar(m, nullptr, derived, 0, V_INHERITED);
    // A member of the derived class itself cannot be adjusted.
    MemberName* own = new MemberName(N("n"), derived);
    own->type = globStruct.intType;
    own->access = AC_Public;
    AddVar(own, nullptr, derived, 0, V_LOCAL);
    // Three attempts told apart by line: the inherited member with its own access, the same member
    // with another access, and a member that Derived declares itself.
    const struct {
        const char* name;
        uint8_t access;
        int line;
    } cases[] = {{"m", AC_Public, 11}, {"m", AC_Private, 12}, {"n", AC_Public, 13}};
    for (const auto& c : cases) {
        auto* id = new IdDeclarator(1, c.line, 3, 0);
        DeclaratorHandle d = id;
        id->name = N(c.name);
        id->scope = base;
        id->kindFlags |= DF_Qualified;
        SpecifierHandle none;
        Type* t = nullptr;
        VarName* result = nullptr;
        // An access declaration has no specifiers and no type; the access travels in the parameter
        // that otherwise takes a token.
        d->Semantic(0, result, t, none, static_cast<TokenValues>(c.access), XR_Definition,
                    derived, 0, 0);
        EXPECT_EQ(result, nullptr);
        EXPECT_EQ(t, nullptr);
    }
    // Only the public declaration of the base's member is made and
    // referenced; the private one draws 3018.
    EXPECT_EQ(numbers(), (std::vector<int>{3018, 3233}));
    ASSERT_NE(derived->accessAdjustments, nullptr);
    EXPECT_EQ(derived->accessAdjustments->member, m);
    EXPECT_EQ(derived->accessAdjustments->next, nullptr);
    EXPECT_EQ(refsOf(m), (std::vector<Ref>{{XR_Reference, 11}}));
}

TEST_F(DeclRecords, AnUninitialisedClassWithConstOrReferenceMembersIsAnAssertion)
{
    // One class per flag, under different names so that the second does not redeclare the first.
    // No initialiser is given, and the assertion arrives as a thrown int; held still owns the
    // declaration after the throw.
    for (uint32_t flag : {0x4000000u, 0x8000000u}) {
        ClassType* k = makeClass(flag == 0x4000000u ? "KC" : "KR");
        k->classFlags |= flag;
        NormalDecl* d = make(k, 0, 0, flag == 0x4000000u ? "kc" : "kr");
        EXPECT_THROW(d->Semantic(), int) << flag;
    }
    // The same declaration without either flag passes, so the flags alone bring on the assertion.
    ClassType* plain = makeClass("Plain");
    NormalDecl* d = make(plain, 0, 0, "p");
    EXPECT_NO_THROW(d->Semantic());
}

} // namespace
