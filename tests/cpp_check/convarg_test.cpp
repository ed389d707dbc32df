// Arguments converted to their parameters' types: the conversion in place,
// the note of which argument a message belongs to, and class objects that
// travel by their address.
#include "bridge.hpp"
#include "base/driver.hpp"
#include "cxxexpr.hpp"
#include "cxxtype.hpp"
#include "decl/convarg.hpp"
#include "parse/enodes.hpp"

#include <memory>
#include <vector>

namespace {

class Arguments : public UngeneratedTest {
protected:
    Type* B(char letter) { return CreateBaseType(letter, 0); }
    eExprHandle Value(Type* t)
    {
        eExpr* n = new eIdentifier(nullptr, 0, 7, 0);
        n->type = t;
        n->SetFlag(EF_HasBeenChecked | EF_IsLvalue | EF_HasStorage | EF_IsModifiable);
        return eExprHandle(n);
    }
    int Convert(Type* parameterType, eExprHandle& argument, int number = 1, VarName* f = nullptr)
    {
        ArgType parameter;
        parameter.type = parameterType;
        return ConvertArgument(&parameter, argument, number, f, nullptr);
    }
};

TEST_F(Arguments, ObjectsThatNeedTheirSpecialFunctionsPassByAddress)
{
    struct {
        const char* name;
        uint32_t flags;
        bool byAddress;
    } cases[] = {
        {"PlainData", 0, false},
        {"WithDestructor", CF_HasDestructor, true},
        {"WrittenCopy", CF_CopyCtor, true},
        {"GeneratedCopy", CF_CopyCtor | CF_GeneratedCopyCtor, false},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        sym::messages.clear();
        ClassType* cls = LaidOutClass(c.name, c.flags);
        eExprHandle argument = Value(cls);
        eExpr* object = argument.get();
        EXPECT_EQ(Convert(CreateQualType(cls, T_Const), argument), 1);
        if (c.byAddress) {
            ASSERT_EQ(argument->WhatAmI(), addressExpr);
            EXPECT_TRUE(argument->TestFlag(EF_IsGenerated | EF_HasBeenChecked));
            eExpr* operand = static_cast<eAddressExpr*>(argument.get())->expr.get();
            // The address of the converted argument: the copy of the object.
            EXPECT_NE(operand, object);
            ASSERT_TRUE(argument->type->IsPtr());
            EXPECT_EQ(static_cast<PtrType*>(argument->type)->subtype->Unqualify(), cls);
        } else {
            EXPECT_EQ(argument.get(), object);
        }
        EXPECT_TRUE(sym::messages.empty());
    }
}

TEST_F(Arguments, AFailedConversionSaysWhichArgument)
{
    ClassType* cls = LaidOutClass("Held", CF_HasDestructor);
    VarName* f = new VarName(N("take"), nullptr);
    std::unique_ptr<VarName> owned(f);
    struct {
        const char* what;
        int number;
        VarName* function;
        std::vector<int> messages;
    } cases[] = {
        {"of a function", 2, f, {3055, 3306}},
        {"of no function", 2, nullptr, {3055, 3283}},
        {"no argument number", 0, f, {3055}},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.what);
        sym::messages.clear();
        eExprHandle argument = Value(CreatePtrType(B('i')));
        eExpr* given = argument.get();
        EXPECT_EQ(Convert(cls, argument, c.number, c.function), 0);
        EXPECT_EQ(sym::messages, c.messages);
        // After the note on which argument failed nothing more is done;
        // without one the class parameter still takes an address.
        if (c.number > 0)
            EXPECT_EQ(argument.get(), given);
        else
            EXPECT_EQ(argument->WhatAmI(), addressExpr);
    }
    // A parameter or an argument without a type was reported before.
    sym::messages.clear();
    eExprHandle untyped = Value(nullptr);
    EXPECT_EQ(Convert(cls, untyped), 1);
    EXPECT_TRUE(sym::messages.empty());
}

} // namespace
