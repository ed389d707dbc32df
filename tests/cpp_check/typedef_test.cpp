// Declarations of names through the identifier declarator directly, as a
// full declaration would run it: typedefs, objects and their refusals.
#include "../cpp_parse/harness.hpp"

#include "cxxtype.hpp"
#include "parse/enodes.hpp"

namespace {

// Declares names by running an identifier declarator's Semantic directly, then looks at the
// resulting symbol, the name tables and the reported numbers. SetUp opens a parse with begin and
// TearDown closes it with end before the base class is torn down. The declare helper fills in a
// specifier and a declarator by hand; its `type` argument goes in as the declared type and comes
// back as whatever the declarator left there.
class NameDeclarations : public Parser {
protected:
    void SetUp() override
    {
        Parser::SetUp();
        ASSERT_TRUE(begin("0"));
    }
    void TearDown() override
    {
        end();
        Parser::TearDown();
    }
    NameTableEntry* N(const char* n) { return nameTable.Find(n, -1, 1); }
    // Declares `name` with the type in the scope; answers the declared
    // symbol and leaves the type the declarator handed back in `type`.
    VarName* declare(const char* name, Type*& type, uint32_t specFlags = 0, uint8_t storage = 0,
                     PgmObject* scope = nullptr, uint8_t isDefinition = 0)
    {
        SpecifierHandle spec = new Specifier;
        // SF_Resolved is added for every declaration because the specifier's type is supplied
        // ready-made here.
        spec->flags = specFlags | SF_Resolved;
        spec->storage = storage;
        spec->type = type;
        IdDeclarator* id = new IdDeclarator(1, 7, 1, 0);
        DeclaratorHandle d = id;
        id->name = N(name);
        VarName* result = nullptr;
        d->Semantic(0, result, type, spec, TKNONE, 0, scope, isDefinition, 0);
        return result;
    }
};

TEST_F(NameDeclarations, TypedefsAreDeclaredOnceAndRedeclaredOnlyAlike)
{
    Type* i = globStruct.intType;
    Type* t = i;
    EXPECT_EQ(declare("T", t, SF_Typedef), nullptr);
    EXPECT_EQ(t, nullptr);
    TypeChain* link = FindType(N("T"), nullptr);
    ASSERT_NE(link, nullptr);
    EXPECT_EQ(link->TName()->type, i);
    EXPECT_TRUE(link->TName()->kind & SK_TypedefAlias);
    EXPECT_TRUE(numbers().empty());

    // The first declaration left t null, so it must be set again before each further one.
    t = i;
    declare("T", t, SF_Typedef);
    EXPECT_TRUE(numbers().empty());

    // Repeating T as int was silent; naming it long conflicts with the int already stored and
    // reports two numbers.
    t = CreateBaseType('l', 0);
    declare("T", t, SF_Typedef);
    EXPECT_EQ(numbers(), (std::vector<int>{3023, 3378}));
}

TEST_F(NameDeclarations, ObjectsTakeTheirStorageClassByScope)
{
    // At file scope a const object gets static storage and a plain one extern, as C++ linkage
    // rules have it.
    Type* ci = CreateQualType(globStruct.intType, T_Const);
    Type* t = ci;
    VarName* c = declare("c", t);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->storageToken, ST_Static);
    t = globStruct.intType;
    VarName* e = declare("e", t);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->storageToken, ST_Extern);
    EXPECT_FALSE(e->kind & SK_Defined);
    t = globStruct.intType;
    declare("r", t, 0, ST_Register);
    // The list holds just the register refusal, which also shows that c and e were declared
    // without a message.
    EXPECT_EQ(numbers(), std::vector<int>{3026});
}

TEST_F(NameDeclarations, BlockExternEntersAnInvisibleFileScopeName)
{
    CompoundStatement* block = new CompoundStatement(nullptr);
    // The handle owns the block for as long as the declared name refers to it.
    PgmObjectHandle hold = block;
    Type* t = globStruct.intType;
    VarName* v = declare("i", t, 0, ST_Extern, block);
    ASSERT_NE(v, nullptr);
    VarChain* global = FindVar(N("i"), nullptr);
    ASSERT_NE(global, nullptr);
    // Both scopes share one symbol: the file-scope entry leads to the same VarName that the block
    // declaration returned.
    EXPECT_EQ(global->Var(), v);
    EXPECT_TRUE(global->flagByte & 0x1);
    EXPECT_TRUE(numbers().empty());
}

} // namespace
