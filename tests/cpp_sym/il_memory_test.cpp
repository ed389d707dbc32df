// The intermediate-language objects and header records of an expression's
// types are released with them and with the expression, so a long session
// stays bounded.
#include "bridge.hpp"
#include "cxxgen.hpp"
#include "cxxsymb.hpp"
#include "cxxtype.hpp"
#include "gen/ilinfo.hpp"

#include <malloc.h>

namespace {

class ILMemory : public SymTest {
protected:
    // One expression with a class of its own (unnamed, so that the name
    // table's arena does not grow) and the object for what a pointer to it
    // designates (a pointer: numbered, with a definition record).
    int32_t oneExpression()
    {
        ClassType* c = new ClassType(72, nullptr, nullptr);
        ILObject* o = ILIndType(CreatePtrType(c), 0, 0);
        int32_t number = o ? o->number : -1;
        bool recorded = !IcodeListBytes(wHeaderBuf.lists[4]).empty();
        NextExpression();
        delete c;
        return recorded ? number : -1;
    }
};

TEST_F(ILMemory, HundredThousandExpressionsWithNewIndirectObjectsStayBounded)
{
    int32_t first = oneExpression();
    EXPECT_GT(first, 0);
    EXPECT_TRUE(IcodeListBytes(wHeaderBuf.lists[4]).empty());

    size_t before = 0;
    int32_t last = 0;
    for (int k = 0; k < 100000; ++k) {
        last = oneExpression();
        if (k == 1000)
            before = mallinfo2().uordblks;
    }
    size_t after = mallinfo2().uordblks;
    EXPECT_GT(last, first);   // numbers keep growing
    EXPECT_LT(after, before + 64 * 1024) << before << " -> " << after;
}

TEST_F(ILMemory, TheIndirectObjectOfAClassGoesWithTheClassEmptiedAtTheExpressionsEnd)
{
    // A member reached through a pointer to a class makes the class's
    // indirect object; the end of the expression empties the imported class
    // before its type name deletes it.
    auto oneClass = [this] {
        ClassType* c = new ClassType(72, nullptr, nullptr);
        ILObject* o = ILIndType(c, 0, 0);
        bool made = o && c->accessRecords[0] == o;
        c->DestroyMembers();
        bool cleared = c->accessRecords[0] == nullptr;
        NextExpression();
        delete c;
        return made && cleared;
    };
    size_t before = 0;
    for (int k = 0; k < 100000; ++k) {
        ASSERT_TRUE(oneClass());
        if (k == 1000)
            before = mallinfo2().uordblks;
    }
    size_t after = mallinfo2().uordblks;
    EXPECT_LT(after, before + 64 * 1024) << before << " -> " << after;
}

} // namespace
