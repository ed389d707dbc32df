// Storage and access sets of the aliasing information, as set records.
#include "gen_fixture.hpp"
#include "icode_capture.hpp"

#include "base/driver.hpp"
#include "base/hashtab.hpp"
#include "base/options.hpp"
#include "cxxsymb.hpp"
#include "cxxtype.hpp"
#include "gen/aliasing.hpp"

#include <vector>

namespace {

// Runs variables and indirect objects through an Aliasing and compares its results in two places:
// the set records written to header list 4, which sets() decodes, and the lists kept in memory,
// which holds() searches. Each test has its own Aliasing on the stack, while the options and
// theAliasing are global and are put back in TearDown. Variables made by var belong to the fixture
// and live until then.
class Aliases : public GenFixture {
protected:
    void SetUp() override
    {
        GenFixture::SetUp();
        // sets() reads list 4 from its start, so nothing may be left there when a test begins.
        ClearHeaderLists();
    }
    void TearDown() override
    {
        Options.optOptimize = 0;
        Options.optAliasing = 0;
        // The Aliasing this may point to was a local of the test body and is already gone by now.
        theAliasing = nullptr;
        for (VarName* v : vars_)
            delete v;
        GenFixture::TearDown();
    }
    VarName* var(const char* name, Type* type, char storage, bool addressTaken)
    {
        VarName* v = new VarName(nameTable.Find(name, -1, 1), nullptr);
        v->type = type;
        v->storage = storage;
        // Added to the kind the constructor chose, not put in its place.
        if (addressTaken)
            v->kind |= SK_AddressTaken;
        vars_.push_back(v);
        return v;
    }
    // The set records of list 4: kind, number and members.
    struct Set {
        uint8_t kind;
        long number;
        std::vector<long> members;
        bool operator==(const Set&) const = default;
    };
    // A record is a 16-bit size that includes the header, the kind, the byte 0x11, the number at
    // 4, the member count at 8 and the members from 12 on. Records of other kinds are stepped over
    // by their size.
    static std::vector<Set> sets()
    {
        Bytes b = IcodeListBytes(wHeaderBuf.lists[4]);
        std::vector<Set> out;
        for (size_t at = 0; at + 4 <= b.size();) {
            size_t size = static_cast<size_t>(Field16(b, at));
            // A size below 4 could keep the walk from advancing, and one past the end would read
            // outside the bytes, so both end it.
            if (size < 4 || at + size > b.size())
                break;
            if ((b[at + 2] == 'W' || b[at + 2] == 'V') && b[at + 3] == 0x11) {
                Bytes r(b.begin() + static_cast<long>(at), b.begin() + static_cast<long>(at + size));
                Set s{r[2], Field32(r, 4), {}};
                // The stored count has to agree with the size: three members need 12 + 12 = 24
                // bytes.
                EXPECT_EQ(size, 12 + 4 * static_cast<size_t>(Field32(r, 8)));
                for (size_t k = 12; k + 4 <= size; k += 4)
                    s.members.push_back(Field32(r, k));
                out.push_back(s);
            }
            at += size;
        }
        return out;
    }
    static bool holds(const AliasList& l, long value)
    {
        for (AliasNode* n = l.first; n; n = n->next)
            if (n->value == value)
                return true;
        return false;
    }

private:
    std::vector<VarName*> vars_;
};

TEST_F(Aliases, AFileScopeIntGetsItsOwnStorageAndAccessSets)
{
    Aliasing a;
    VarName* v = var("gi", fresh('i'), 'G', false);
    a.GetAlias(v);
    long n = ILObjNumber(v);
    // Storage set 25 holds the object itself; access set 12 names set 25 along with set 2.
    std::vector<Set> expected = {{'W', 25, {n}}, {'V', 12, {2, 25}}};
    EXPECT_EQ(sets(), expected);
    // The object refers to its access set, 12, and not to its storage set, 25.
    EXPECT_EQ(static_cast<ILObject*>(v->ilObject)->aliasSet, 12);
    EXPECT_TRUE(holds(a.B_static, n));
    // A local is left alone; a function joins B_function with set 1.
    a.GetAlias(var("local", fresh('i'), '?', false));
    VarName* f = var("fn", CreateFuncType(fresh('v')), 'G', false);
    a.GetAlias(f);
    // Still the two records of gi, so neither the local nor the function wrote a set.
    EXPECT_EQ(sets().size(), 2u);
    EXPECT_TRUE(holds(a.B_function, ILObjNumber(f)));
    EXPECT_EQ(static_cast<ILObject*>(f->ilObject)->aliasSet, 1);
}

TEST_F(Aliases, AddressTakenScalarsWithTypeBasedAliasing)
{
    Options.optAliasing = 1;
    Aliasing a;
    VarName* f = var("fl", fresh('f'), '?', true);
    a.GetAlias(f);
    std::vector<Set> s = sets();
    ASSERT_EQ(s.size(), 2u);
    // With type-based aliasing only a few of the sets 14 to 23 are touched; the last member
    // depends on the class, 19 for float here and 15 for the short class below.
    EXPECT_EQ(s[1], (Set{'V', 12, {25, 2, 23, 14, 19}}));
    EXPECT_TRUE(holds(*a.B_addrTaken[AC_Float], ILObjNumber(f)));

    // __int32 falls into the short class.
    VarName* t = var("t32", fresh('t'), '?', true);
    a.GetAlias(t);
    s = sets();
    ASSERT_EQ(s.size(), 4u);
    // Each variable takes the next number of both kinds, so 25 and 12 are followed by 26 and 13.
    EXPECT_EQ(s[3], (Set{'V', 13, {26, 2, 23, 14, 15}}));
    EXPECT_TRUE(holds(*a.B_addrTaken[AC_Short], ILObjNumber(t)));
    EXPECT_EQ(a.B_addrTaken[AC_Int32]->count, 0);
}

TEST_F(Aliases, WithoutTypeBasedAliasingEveryPointerSetIsTouched)
{
    Aliasing a;
    a.GetAlias(var("p", CreatePtrType(fresh('i')), '?', true));
    std::vector<Set> s = sets();
    ASSERT_EQ(s.size(), 2u);
    std::vector<long> expected = {25, 2};
    // All ten sets from 23 down to 14 follow, which makes twelve members in all.
    for (long k = 23; k >= 14; --k)
        expected.push_back(k);
    EXPECT_EQ(s[1].members, expected);
}

TEST_F(Aliases, StorageThroughPointersJoinsThePointerSetsOfItsClass)
{
    Options.optOptimize = 2;
    Options.optAliasing = 1;
    Aliasing a;
    // ILIndType is given no Aliasing, so it has to find this one through the global.
    theAliasing = &a;
    BaseType* i = fresh('i');
    ILObject* o = ILIndType(i, 0, 0);
    ASSERT_NE(o, nullptr);
    EXPECT_TRUE(holds(*a.B_ptrTo[AC_Int], o->number));
    EXPECT_EQ(o->aliasSet, 5);   // A_ptrTo_int
    EXPECT_EQ(a.A_ptrTo[AC_Int]->count, 6);
    ILIndType(i, 1, 0);
    EXPECT_EQ(a.A_ptrTo[AC_Int]->count, 6) << "defaults once per type";

    // Drops what the calls above wrote, so that only the output of ProgramGenerate is examined.
    wHeaderBuf.lists[4].Clear();
    a.ProgramGenerate();
    std::vector<Set> s = sets();
    ASSERT_FALSE(s.empty());
    // B_ptrTo_int with the two objects, among the storage sets.
    bool found = false;
    // The two members come from the two ILIndType calls, the second of which added storage but no
    // new access members.
    for (const Set& x : s)
        found = found || (x.kind == 'W' && x.number == 17 && x.members.size() == 2);
    EXPECT_TRUE(found);
    EXPECT_EQ(s.back().number, 10);   // A_ptrTo_pointer comes last
}

TEST_F(Aliases, ASetRecordOfThreeMembersIs24Bytes)
{
    AliasList l(40, "l");
    l.AddAliasNode(1, "a");
    l.AddAliasNode(2, "b");
    l.AddAliasNode(3, "c");
    l.Generate('W');
    // The size is 12 + 3 * 4 = 24, and the members come out latest first, as 3, 2, 1.
    Bytes expected = {24, 0, 'W', 0x11, 40, 0, 0, 0, 3, 0, 0, 0, 3, 0, 0, 0, 2, 0, 0, 0, 1, 0, 0, 0};
    EXPECT_EQ(IcodeListBytes(wHeaderBuf.lists[4]), expected);
}

} // namespace
