// The start of every test of the intermediate-code writers: the front end
// started once, a fresh bridge and expression state.
#ifndef CPP_FE_GEN_FIXTURE_HPP
#define CPP_FE_GEN_FIXTURE_HPP

#include "fixture.hpp"
#include "base/driver.hpp"
#include "cxxgen.hpp"
#include "cxxtype.hpp"

#include <vector>

class GenFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        StartFrontEnd();
        bridge::reset();
        ResetExprGlobals();
    }
    // Deletes the fresh base types, with the types derived from them.
    void TearDown() override
    {
        for (BaseType* b : fresh_)
            delete b;
        fresh_.clear();
    }
    static void ClearHeaderLists()
    {
        for (IcodeList& l : wHeaderBuf.lists)
            l.Clear();
    }
    // An unshared base type like the shared one of that letter and sign.
    BaseType* fresh(char letter, uint8_t sign = 0)
    {
        BaseType* b = new BaseType;
        fresh_.push_back(b);
        b->letter = letter;
        b->signToken = sign;
        b->kind = CreateBaseType(letter, sign)->kind & ~T_Mapped;
        return b;
    }

private:
    std::vector<BaseType*> fresh_;
};

#endif
