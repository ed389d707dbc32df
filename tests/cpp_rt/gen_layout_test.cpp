// Sizes the front end lays out while expressions are evaluated: base,
// qualified and enumeration types, and the scaling of pointer arithmetic.
#include "genrun.hpp"

using namespace cppeval;
using namespace cxtest;

namespace {

class GenLayout : public GenWorld {};

// pp -> pt at 0x10200; Color is an enumeration of the debug information.
TEST_F(GenLayout, SizesOfTypesAndPointerSteps) {
    struct { const char *text; u32 value; } cases[] = {
        {"sizeof(double)", 8},  {"sizeof(long double)", 16}, {"sizeof(wchar_t)", 2},
        {"sizeof(const volatile short)", 2}, {"sizeof(char)", 1}, {"sizeof(float)", 4},
        {"sizeof(int*)", 4},    {"sizeof(Color)", 4},          {"sizeof(color)", 4},
        {"(double*)pp + 1", 0x10208}, {"(long double*)pp + 1", 0x10210},
        {"(short*)pp + 3", 0x10206},
    };
    // Each twice: a type is laid out once and then kept.
    for (int pass = 0; pass < 2; ++pass)
        for (const auto &c : cases) {
            Run r = run(c.text);
            EXPECT_EQ(r.valid, 2) << c.text;
            EXPECT_EQ(r.eval, 32) << c.text;
            if (r.er) {
                EXPECT_EQ(value(r.er, 4), c.value) << c.text << " pass " << pass;
            }
            done(r);
        }
}

// An empty class of the debug information (no members, size 1) is a
// defined class: its size is its own, and it has no members.
TEST_F(GenLayout, AnEmptyClassIsDefined) {
    h.type(160, Rec(K_CLASS).u32_(0).u32_(1).u32_(0).u16_(0).ti(TI{}).ptr(h.name("Empty")).ptr(nullptr)
                    .ptr(nullptr));
    h.type_name(CTX_FILE, "Empty", user(160));
    Run r = run("sizeof(Empty)");
    EXPECT_EQ(r.valid, 2);
    ASSERT_NE(r.er, nullptr);
    EXPECT_EQ(value(r.er, 4), 1u);
    done(r);
    testing::internal::CaptureStderr();
    Run m = run("((Empty*)pp)->x");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(m.valid, 7);
    EXPECT_NE(ses.messages.find("Message 3079"), std::string::npos) << ses.messages;
    done(m);
}

}  // namespace
