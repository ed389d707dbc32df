// The start of every test of the intermediate-code writers: the front end
// started once, a fresh bridge and expression state.
#ifndef CPP_FE_GEN_FIXTURE_HPP
#define CPP_FE_GEN_FIXTURE_HPP

#include "fixture.hpp"
#include "base/driver.hpp"

class GenFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        StartFrontEnd();
        bridge::reset();
        ResetExprGlobals();
    }
};

#endif
