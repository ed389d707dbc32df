// The plug-in's entry, the filter of the repository setting and the memory hook.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "world.hpp"

namespace objtest {
namespace {

// Checks the way into and out of the plug-in and what an acquisition changes. objdbg_main with
// operation 0 hands every holder the same interface, and operation 1 gives one hold back and nulls
// the caller's pointer, so each acquire needs its own release. The Filter cases run such rounds to
// see how an acquisition rewrites ZUBIR. The Hook cases need an interface call first, because
// ZUBPeek has no thread to read through until one has been stored.
TEST(Entry, AcquiresOnceAndReleasesWithTheLastHolder) {
  Files fs;
  // Neither null nor a usable interface, so even a null written by the unknown operation would
  // show; it is only compared.
  ZUB_Interface* sentinel = reinterpret_cast<ZUB_Interface*>(0x1);
  ZUB_Interface* out = sentinel;
  EXPECT_EQ(objdbg_main(2, &fs, &out), 0);
  EXPECT_EQ(out, sentinel);  // an unknown operation touches nothing

  ZUB_Interface* a = nullptr;
  ZUB_Interface* b = nullptr;
  ASSERT_EQ(objdbg_main(0, &fs, &a), 1);
  ASSERT_EQ(objdbg_main(0, &fs, &b), 1);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a, b);
  EXPECT_EQ(objdbg_main(1, nullptr, &b), 1);
  EXPECT_EQ(b, nullptr);
  EXPECT_EQ(a->ZubSetEnablement(1), 1);  // still alive: one holder left
  EXPECT_EQ(objdbg_main(1, nullptr, &a), 1);
  EXPECT_EQ(a, nullptr);
  EXPECT_EQ(ZUBPeek(0x1000, 4, &b), 0);  // the hook stays and reads nothing
}

struct Filter : ::testing::Test {
  // The process id keeps test programs that run side by side out of each other's directory.
  std::filesystem::path dir = std::filesystem::temp_directory_path() / ("zubir-" + std::to_string(::getpid()));
  void SetUp() override { std::filesystem::create_directories(dir); }
  void TearDown() override {
    std::filesystem::remove_all(dir);
    ::unsetenv("ZUBIR");
  }
  std::string file(const char* name) {
    std::string p = (dir / name).string();
    std::ofstream(p) << "# repository\n";
    return p;
  }
  std::string filtered(const std::string& value) {
    ::setenv("ZUBIR", value.c_str(), 1);
    Files fs;
    ZUB_Interface* i = nullptr;
    objdbg_main(0, &fs, &i);
    // Read while the interface is still held, so this is the value the acquisition left; "<unset>"
    // tells a removed variable from an empty one.
    std::string out = std::getenv("ZUBIR") ? std::getenv("ZUBIR") : "<unset>";
    objdbg_main(1, nullptr, &i);
    izub::ZUB_IR_Base::ResetBindingForTests();
    return out;
  }
};

TEST_F(Filter, KeepsOnlyEntriesThatNameFiles) {
  std::string present = file("b.ir");
  std::string missing = (dir / "a.ir").string();
  // The empty pieces and the missing path go together with their semicolons, which leaves the path
  // of b.ir alone.
  EXPECT_EQ(filtered(";" + missing + ";;" + present + ";;"), present);
  EXPECT_NE(izub::state().zubir, nullptr);
  EXPECT_EQ(filtered(missing + ";" + missing), "");
  EXPECT_NE(izub::state().zubir, nullptr);  // a repository still counts as configured
  EXPECT_EQ(filtered(""), "");
  EXPECT_NE(izub::state().zubir, nullptr);
  std::string other = file("c.ir");
  EXPECT_EQ(filtered(present + ";" + other), present + ";" + other);
}

TEST_F(Filter, UnsetMeansNoRepository) {
  ::unsetenv("ZUBIR");
  Files fs;
  ZUB_Interface* i = nullptr;
  objdbg_main(0, &fs, &i);
  EXPECT_EQ(izub::state().zubir, nullptr);
  objdbg_main(1, nullptr, &i);
}

struct Hook : Plugin {};

TEST_F(Hook, ReadsThroughTheCurrentThreadOnly) {
  unsigned a = image.words({0x11223344});
  u32 v = 0;
  EXPECT_EQ(ZUBPeek(a, 4, &v), 0);  // no operation has stored a thread yet
  unsigned short status;
  // Address 0 has nothing to check; the call matters because it is given host, which stores the
  // thread that ZUBPeek then reads through.
  zi().ZubObjectAddrCheck(host, 0, status);
  EXPECT_EQ(ZUBPeek(a, 4, &v), 4);
  EXPECT_EQ(v, 0x11223344u);
  EXPECT_EQ(ZUBPeek(a, -4, &v), 0);          // a negative length reads nothing
  EXPECT_EQ(ZUBPeek(a, 0x7FFFFFFF, &v), 0);  // nor does a huge one
  EXPECT_EQ(ZUBPeek(0, 4, &v), 0);
  int before = p.sim_space().reads;
  EXPECT_EQ(izub::ZUB_Invoke_Interface::ZubReadObjectData(&t, 0, 4, &v), 0u);
  EXPECT_EQ(p.sim_space().reads, before);  // address 0 never reaches the address space
  // All bits set, so the zeros below can only come from the hook, which clears the buffer although
  // it reports 0 bytes.
  u32 buf[2] = {0xFFFFFFFF, 0xFFFFFFFF};
  EXPECT_EQ(ZUBPeek(0x7FF000, 8, buf), 0);  // unmapped: what was not read reads as zeros
  EXPECT_EQ(buf[0], 0u);
  EXPECT_EQ(buf[1], 0u);
}

TEST_F(Hook, WritesGoThroughTheAddressSpace) {
  unsigned a = image.words({0});
  u32 v = 0xCAFE;
  EXPECT_EQ(izub::ZUB_Invoke_Interface::ZubWriteObjectData(&t, a, 4, &v), 4u);
  EXPECT_EQ(p.memory().word(a), 0xCAFEu);
  EXPECT_EQ(izub::ZUB_Invoke_Interface::ZubWriteObjectData(&t, 0x7FF000, 4, &v), 0u);  // unmapped
}

TEST_F(Hook, DisabledInterfaceAnswersNothing) {
  unsigned c = image.make_class({"A", 8, 0, 1, 0, {}, {{0, 0}}, {}, {}});
  unsigned o = image.object(c);
  unsigned short status = 9;
  zi().ZubObjectAddrCheck(host, o, status);
  EXPECT_EQ(status, 5);
  // 2 turns the interface off and returns 0; 1 turns it on and returns 1.
  EXPECT_EQ(zi().ZubSetEnablement(2), 0);
  zi().ZubObjectAddrCheck(host, o, status);
  EXPECT_EQ(status, 0);
  // Not zero, so that the check below shows the refused call still clearing the offset.
  unsigned long off = 7;
  _TYPE_INDEX x = types.structure("A", 8);
  int reads = p.sim_space().reads;
  EXPECT_EQ(zi().ZubCalcClassOffset(host, o, c_unit, x, off), 0);
  EXPECT_EQ(off, 0u);
  EXPECT_EQ(p.sim_space().reads, reads);  // a disabled interface reads no debuggee memory
  EXPECT_EQ(zi().ZubSetEnablement(1), 1);
}

}  // namespace
}  // namespace objtest
