// Address information of expressions and the sub-objects made from it:
// owners, names, and alias ranges at the optimising level.
#include "gen_fixture.hpp"

#include "base/driver.hpp"
#include "base/hashtab.hpp"
#include "base/options.hpp"
#include "cxxgen.hpp"
#include "cxxsymb.hpp"
#include "cxxtype.hpp"
#include "gen/ilinfo.hpp"

#include <string>

namespace {

// Checks how address information is built from a variable or a type, and how the ILObjects made
// from it get their owners, names, offsets and alias ranges. The fixture's helpers create symbols
// and classes, hand back plain pointers and stay their owner, so a test must not delete them.
// TearDown frees them and sets the optimising level back to 0, since Options outlives a test and
// the last test raises it. Two of the tests fill ILAddrInfo by hand, which lets them reach owner
// combinations without parsing any source.
class ILAddr : public GenFixture {
protected:
    void TearDown() override
    {
        Options.optOptimize = 0;
        for (VarName* v : vars_)
            delete v;
        for (ClassType* c : classes_)
            delete c;
    }
    template <class V = VarName>
    V* var(const char* name, Type* type)
    {
        V* v = new V(nameTable.Find(name, -1, 1), nullptr);
        v->type = type;
        vars_.push_back(v);
        return v;
    }
    ClassType* cls(const char* name)
    {
        ClassType* c = new ClassType(72, nameTable.Find(name, -1, 1), nullptr);
        // Nothing here lays the class out, so size and alignment are supplied by hand.
        c->size = 8;
        c->alignment = 4;
        c->kind |= T_Mapped;
        classes_.push_back(c);
        return c;
    }
    static Type* I() { return CreateBaseType('i', 0); }

private:
    std::vector<VarName*> vars_;
    std::vector<ClassType*> classes_;
};

TEST_F(ILAddr, AddressOfAVariableGivesItItsObject)
{
    VarName* v = var("cv", CreateQualType(CreateBaseType('s', 0), T_Const));
    // Building the address information is what attaches an ILObject to the variable. The qualifier
    // is split off on the way: the type becomes plain short of size 2 and the const ends up in
    // isConst.
    ILAddrInfo ai(v);
    ASSERT_NE(v->ilObject, nullptr);
    ILObject* o = static_cast<ILObject*>(v->ilObject);
    EXPECT_EQ(ai.fe_owner, o);
    EXPECT_EQ(ai.wc_owner, o);
    EXPECT_EQ(ai.current, o);
    EXPECT_EQ(ai.outer, o);
    EXPECT_EQ(ai.var, nullptr);
    EXPECT_EQ(ai.type, CreateBaseType('s', 0));
    EXPECT_TRUE(ai.isConst);
    EXPECT_FALSE(ai.isVolatile);
    EXPECT_EQ(ai.size, 2);
    EXPECT_EQ(ai.offset, 0);
    EXPECT_EQ(ILObjNumber(v), static_cast<uint32_t>(o->number));

    // The flags passed in are combined with the qualifiers of the type: const comes from the
    // argument 1, volatile from the type, and both are then set.
    ILAddrInfo typed(CreateQualType(I(), T_Volatile), 1, 0);
    EXPECT_EQ(typed.type, I());
    EXPECT_TRUE(typed.isConst);
    EXPECT_TRUE(typed.isVolatile);
    EXPECT_EQ(typed.fe_owner, nullptr);
    ILAddrInfo empty;
    EXPECT_EQ(empty.type, nullptr);
    EXPECT_EQ(empty.size, 0);
}

TEST_F(ILAddr, SubObjectsAreNamedAfterTheirOwners)
{
    ClassType* t = cls("T");
    VarName* s = var("s", t);
    MemberName* m = var<MemberName>("m", I());
    MemberName* b = var<MemberName>("b", CreateArrayType(I(), 2));
    VarName* arr = var("a", CreateArrayType(I(), 4));
    ILObject whole(s), array(arr);
    ILObject indirect(t, 0, 0);
    ILObject member(m), arrayMember(b);
    // The array type is set by hand so that both b[] cases start from an owner whose type is the
    // array.
    arrayMember.type = b->type;
    // The owner fe supplies the text before the dot, and an indirect object shows up as (*T). A
    // variable v adds its own name, as in s.m. Without one, an array owner in wc adds its name and
    // [], as in s.b[]. With no owner at all the type's name is used.
    struct Case {
        const char* what;
        ILObject* fe;
        ILObject* wc;
        VarName* v;
        std::string name;
    } cases[] = {
        {"member of a variable", &whole, &whole, m, "s.m"},
        {"member through a pointer", &indirect, nullptr, m, "(*T).m"},
        {"storage through a pointer", &indirect, nullptr, nullptr, "(*T)"},
        {"element of an array member", &whole, &arrayMember, nullptr, "s.b[]"},
        {"element of an array member through a pointer", &indirect, &arrayMember, nullptr,
         "(*T).b[]"},
        {"element of an array", &array, &array, nullptr, "a.a[]"},
        {"unowned storage", nullptr, nullptr, nullptr, "int"},
    };
    for (const Case& c : cases) {
        ILAddrInfo ai(I(), 0, 0);
        ai.fe_owner = c.fe;
        ai.wc_owner = c.wc;
        ai.var = c.v;
        // Offset and sub-offset differ on purpose, so that swapping them would be noticed.
        ai.offset = 4;
        ai.subOffset = 2;
        ILObject o(ai);
        EXPECT_EQ(std::string(o.name), c.name) << c.what;
        EXPECT_EQ(o.fe_owner, c.fe);
        EXPECT_EQ(o.offset, 4);
        EXPECT_EQ(o.subOffset, 2);
        EXPECT_EQ(o.number, 0) << "numbered by the object search";
        EXPECT_EQ(o.aliasOffset, 0) << "set only when optimising";
    }
    // A member of a class variable needs both names.
    ILAddrInfo nameless(I(), 0, 0);
    // The owners are equal and var is null, as in the a.a[] case, but s is a class and not an
    // array, so no name can be formed and the constructor throws an int.
    nameless.fe_owner = nameless.wc_owner = &whole;
    EXPECT_THROW(ILObject{nameless}, int);
}

TEST_F(ILAddr, AliasRangesOfBitFieldsWhenOptimising)
{
    Options.optOptimize = 2;
    VarName* whole = var("w", CreateArrayType(I(), 4));
    ILObject owner(whole);
    // Ranges are widened to whole 4-byte words. Offset 6 is rounded down to 4 with size 4. Offset
    // 3 with bit offset 4 and width 8 covers bits 28 to 35, which crosses the word boundary at bit
    // 32, so the range becomes offset 0, size 8. Width 0 still takes one word.
    struct Case {
        int32_t offset;
        int bitOffset, width;
        int32_t aliasOffset, size;
    } cases[] = {{4, 0, 8, 4, 4}, {6, 0, 8, 4, 4}, {3, 4, 8, 0, 8}, {8, 0, 0, 8, 4}};
    std::vector<ILObject*> made;
    for (const Case& c : cases) {
        BitfieldName* bf = var<BitfieldName>("f", I());
        bf->bitOffset = c.bitOffset;
        bf->bitWidth = c.width;
        ILAddrInfo ai(I(), 0, 0);
        ai.var = bf;
        ai.offset = c.offset;
        made.push_back(new ILObject(ai));
        EXPECT_EQ(made.back()->aliasOffset, c.aliasOffset) << c.offset;
        EXPECT_EQ(made.back()->size, c.size) << c.offset;
    }
    // The ranges are 4 to 8 for the first two objects, 0 to 8 for the third and 8 to 12 for the
    // last. The first and last merely touch at 8, which does not count as overlap.
    EXPECT_EQ(made[0]->Overlap(*made[1]), 1);
    EXPECT_EQ(made[2]->Overlap(*made[0]), 1);
    EXPECT_EQ(made[0]->Overlap(*made[3]), 0);
    // Every element of an array stands for the whole array.
    ILAddrInfo element(I(), 0, 0);
    element.fe_owner = element.wc_owner = &owner;
    // The alias offset stays at the element's 8, while the size is the owner's and not that of a
    // single int.
    element.offset = 8;
    ILObject e(element);
    EXPECT_EQ(e.size, owner.size);
    EXPECT_EQ(e.aliasOffset, 8);
    for (ILObject* o : made)
        delete o;
}

} // namespace
