// Template-id arguments: the encoding of addresses of objects and
// functions, and member types named without their class.
#include "harness.hpp"

#include "cxxsymb.hpp"
#include "cxxtype.hpp"
#include "base/hashtab.hpp"
#include "check/check.hpp"

#include <string>

namespace {

class Templ : public Parser {
protected:
    VarName* Var(const char* name, PgmObject* scope, uint8_t storage = 0)
    {
        VarName* v = scope ? new MemberName(nameTable.Find(name, -1, 1), scope)
                           : new VarName(nameTable.Find(name, -1, 1), scope);
        v->type = CreateBaseType('i', 0);
        v->storageToken = storage;
        AddVar(v, scope);
        return v;
    }
    // &v as the semantic layer leaves it: checked, and marked as an address
    // that may be a template argument when `constant` is set.
    eExpr* AddressOf(VarName* v, bool constant)
    {
        eExpr* id = CreateIdentifier(nullptr, 0, 1, nullptr, nullptr, v);
        eExpr* a = CreateAddressExpr(nullptr, 0, 1, id, 0);
        a->type = CreatePtrType(v->type);
        a->flags |= EF_HasBeenChecked | (constant ? uint32_t(EF_IsAddressConst) : 0u);
        return a;
    }
};

TEST_F(Templ, AddressesOfObjectsWithLinkage)
{
    ASSERT_TRUE(begin("0"));
    ClassType* c = new ClassType(KWclass, nameTable.Find("C", -1, 1), nullptr);
    TypeName* tn = new TypeName(c->name, nullptr);
    tn->type = c;
    c->typeName = tn;
    AddType(tn, nullptr);
    struct Case {
        VarName* var;
        bool constant;
        const char* encoding;   // null: refused
        const char* text;
    } cases[] = {
        {Var("x", nullptr), true, "A1x", "&x"},
        {Var("ext", nullptr, ST_Extern), true, "A3ext", "&ext"},
        {Var("m", c), true, "A1m", "&C::m"},
        {Var("st", nullptr, ST_Static), true, nullptr, nullptr},
        {Var("y", nullptr), false, nullptr, nullptr},
    };
    for (const Case& k : cases) {
        bridge::reported.clear();
        TemplateArg a;
        a.expr = AddressOf(k.var, k.constant);
        std::string out, text;
        bool ok = EncodeNonTypeArg(out, text, a, 2);
        const char* name = k.var->name->text;
        EXPECT_EQ(ok, k.encoding != nullptr) << name;
        if (k.encoding) {
            EXPECT_EQ(out, k.encoding) << name;
            EXPECT_EQ(text, k.text) << name;
            EXPECT_TRUE(bridge::reported.empty()) << name;
        } else {
            EXPECT_EQ(numbers(), std::vector<int>{3178}) << name;
        }
    }
    end();
}

TEST_F(Templ, AMemberTypeNamedWithoutItsClassMustBeQualified)
{
    ScopeRecord* outer = bridge::cls(bridge::fileScope, "Outer");
    bridge::cls(*outer, "Inner");
    outer->types["Inner"]->type = "Q2_5Outer5Inner";
    ASSERT_TRUE(begin("Inner x"));
    TypeChain* o = FindType(nameTable.Find("Outer", -1, 1), nullptr);
    ASSERT_NE(o, nullptr);
    ASSERT_NE(FindType(nameTable.Find("Inner", -1, 1), ClassOf(o->TName())), nullptr);
    Token* start = Cursor.current();
    ScopeChain* chain = nullptr;
    Type* qual = nullptr;
    EXPECT_EQ(ParseQualifiedTypeName(1, chain, qual, 0), nullptr);
    EXPECT_EQ(Cursor.current(), start);
    EXPECT_EQ(SavedErrorNumber(), 3185);
    PutSavedError();
    // Saved past the name; the free insert is the token there.
    EXPECT_EQ(firstLine(), "L8 3185:Inner|Outer|x");
    end();
    // Qualified, the same name is the nested class; an unknown name gives
    // no such message.
    for (const char* text : {"Outer::Inner", "Nowhere"}) {
        ASSERT_TRUE(begin(text));
        TypeChain* found = ParseQualifiedTypeName(1, chain, qual, 0);
        EXPECT_EQ(found != nullptr, text[0] == 'O') << text;
        EXPECT_NE(SavedErrorNumber(), 3185) << text;
        end();
    }
}

} // namespace
