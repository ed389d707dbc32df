// Generation of a full declaration built by hand: the symbol records of
// its variables in order when declarations are ordered, then the source
// position before the initialiser's code.
#include "gen_fixture.hpp"
#include "icode_capture.hpp"

#include "base/driver.hpp"
#include "base/hashtab.hpp"
#include "base/options.hpp"
#include "cxxcurs.hpp"
#include "cxxdecl1.hpp"
#include "cxxsymb.hpp"
#include "cxxtype.hpp"
#include "gen/ilinfo.hpp"
#include "parse/enodes.hpp"

#include <vector>

namespace {

// Generates hand-built declarations and checks which records reach the instruction stream, and
// also asks expressions whether they address an automatic variable. Variables made by var() live
// in one shared block and are deleted before it at the end of each test. The captured bytes are
// reduced by ops() to a list of operations, so the tests compare which records appear and not
// their contents.
class DeclGeneration : public GenFixture {
protected:
    void TearDown() override
    {
        // The test leaves the option at its last case's value, so it is reset for later tests.
        Options.optOrderedMembers = 0;
        for (VarName* v : vars_)
            delete v;
        delete block_;
    }
    VarName* var(const char* name, char storage)
    {
        VarName* v = new VarName(nameTable.Find(name, -1, 1), block_);
        v->type = CreateBaseType('i', 0);
        v->storage = storage;
        vars_.push_back(v);
        return v;
    }
    // The operations of the records on the stream, in order.
    static std::vector<int> ops(const Bytes& b)
    {
        std::vector<int> out;
        for (size_t at = 0; at + 4 <= b.size();) {
            size_t size = static_cast<size_t>(Field16(b, at));
            // A size below the four-byte header ends the walk. A size of 0 would otherwise keep it
            // on the same spot for ever.
            if (size < 4)
                break;
            out.push_back(b[at + 2]);
            at += size;
        }
        return out;
    }
    CompoundStatement* block_ = new CompoundStatement(nullptr);

private:
    std::vector<VarName*> vars_;
};

// A UTEST record appears only when optOrderedMembers is set and the storage is not 'C'. The
// initialiser adds no record of its own: the rows with and without one expect the same list.
TEST_F(DeclGeneration, SymbolRecordsWhenOrderedAndNoPositionRecord)
{
    CapturedStream instr(0);
    struct Case {
        uint8_t ordered;
        char storage;
        bool withInit;
        std::vector<int> expected;
    } cases[] = {
        {1, '?', true, {UTEST}},
        {1, 'C', true, {}},
        {0, '?', true, {}},
        {1, '?', false, {UTEST}},
        {0, '?', false, {}},
    };
    for (const Case& c : cases) {
        // One capture serves all cases, so each case compares only the bytes added after this
        // snapshot.
        Bytes before = instr.bytes();
        Options.optOrderedMembers = c.ordered;
        NormalDecl d(nullptr, 3, 17);
        d.var = var("v", c.storage);
        if (c.withInit)
            d.init = new eStateChangeExpr(nullptr, 3, 17, 0);
        d.Generate();
        Bytes after = instr.bytes();
        Bytes added(after.begin() + static_cast<long>(before.size()), after.end());
        EXPECT_EQ(ops(added), c.expected) << int(c.ordered) << c.storage << c.withInit;
    }
}

// Storage '?' and 'F' count as automatic, 'G' and 'C' do not. An expression without ILAddrExpr
// answers 0 whatever the variable, which is checked first.
TEST_F(DeclGeneration, AddressOfAnAutomatic)
{
    struct Case {
        char storage;
        int expected;
    } cases[] = {{'?', 1}, {'F', 1}, {'G', 0}, {'C', 0}};
    for (const Case& c : cases) {
        VarName* v = var("a", c.storage);
        eExprHandle e(new eStateChangeExpr(nullptr, 0, 0, 0));
        EXPECT_EQ(e->IsAddressOfAutomatic(), 0) << "no address information";
        e->ILAddrExpr = new ILAddrInfo(v);
        EXPECT_EQ(e->IsAddressOfAutomatic(), c.expected) << c.storage;
    }
}

} // namespace
