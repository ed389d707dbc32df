// The engine's records assume the i386 ILP32 ABI.
#include <gtest/gtest.h>
#include <cstdint>

TEST(Abi, Ilp32)
{
    EXPECT_EQ(sizeof(void*), 4u);
    EXPECT_EQ(sizeof(long), 4u);
    EXPECT_EQ(sizeof(long double), 12u);
    struct Packed { char c; std::uint64_t v; };
    EXPECT_EQ(sizeof(Packed), 12u);  // 64-bit members align to 4 inside records
}
