// How class objects are copied: plain bytes or through their special
// member functions, and the implicit copy assignment's body.
#include "bridge.hpp"
#include "cxxexpr.hpp"
#include "cxxtype.hpp"
#include "values.hpp"

namespace {

class ClassCopies : public SymTest {};

TEST_F(ClassCopies, WhichClassesPassByValue)
{
    struct {
        const char* name;
        uint32_t flags;
        bool byValue;
    } cases[] = {
        {"plain data", 0, true},
        {"destructor", CF_HasDestructor, false},
        {"generated copy constructor", CF_CopyCtor | CF_GeneratedCopyCtor, true},
        {"written copy constructor", CF_CopyCtor, false},
        {"member-wise copy constructor", CF_CopyCtor | CF_GeneratedCopyCtor | CF_NeedsCopy, false},
        {"constructors but no copy", CF_HasConstructors | CF_AssignOp, true},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        ClassType* cls = DeclaredClass(c.name);
        cls->classFlags |= CF_Defined | c.flags;
        EXPECT_EQ(cls->MayPassByValue(), c.byValue);
        // The answer is kept: later flags do not change it.
        cls->classFlags ^= CF_HasDestructor;
        EXPECT_EQ(cls->MayPassByValue(), c.byValue);
    }
}

TEST_F(ClassCopies, AClassNotDefinedPassesByValueUntilItIs)
{
    ClassType* cls = DeclaredClass("Later");
    cls->classFlags |= CF_HasDestructor;
    EXPECT_TRUE(cls->MayPassByValue());
    // Nothing was kept while it was not defined.
    cls->classFlags |= CF_Defined;
    EXPECT_FALSE(cls->MayPassByValue());
}

} // namespace
