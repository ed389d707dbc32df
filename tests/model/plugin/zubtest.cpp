// A stand-in object-model plug-in for the loader tests: the same entry "main"
// and interface slots as the real plug-in. Its method lookup answers the code
// address set with zubtest_set_method (null: no method).
#include "zubintf.hpp"

namespace {

class Test_Interface : public ZUB_Interface {
 public:
  unsigned short ZubSetEnablement(unsigned short value) override { return enabled = value == 1 ? 1 : 0; }
  void ZubObjectCheck(const USL_Thread&, unsigned long, const LCC_Compiled_Unit&, _TYPE_INDEX&,
                      ZUB_ObjectStatus&) override {}
  void ZubObjectAddrCheck(const USL_Thread&, unsigned long, unsigned short& status) override { status = 0; }
  unsigned short ZubCalcClassOffset(const LCC_Compiled_Unit&, const _TYPE_INDEX&, unsigned long& offset) override {
    offset = 0;
    return 0;
  }
  unsigned short ZubCalcClassOffset(const USL_Thread&, unsigned long, const LCC_Compiled_Unit&, const _TYPE_INDEX&,
                                    unsigned long& offset) override {
    offset = 0;
    return 0;
  }
  unsigned short ZubCalcClassOffset(const LCC_Compiled_Unit&, const _TYPE_INDEX&, const _TYPE_INDEX&,
                                    unsigned long& offset) override {
    offset = 0;
    return 0;
  }
  unsigned short ZubCalcMethodAddress(const DSL_Thread& thread, char*& address) override;
  void ZubPurgeClassObjectData() override { ++purges; }

  unsigned short enabled = 1;
  int purges = 0;
};

Test_Interface* g_interface = nullptr;
unsigned short g_uses = 0;
char* g_method = nullptr;
int g_lookups = 0;

unsigned short Test_Interface::ZubCalcMethodAddress(const DSL_Thread&, char*& address) {
  ++g_lookups;
  address = enabled == 1 ? g_method : nullptr;
  return address != nullptr;
}

}  // namespace

extern "C" __attribute__((visibility("default"))) unsigned short zub_main(unsigned char operation,
                                                                         const CUL_File_System* file_system,
                                                                         ZUB_Interface** out) __asm__("main");

extern "C" __attribute__((visibility("default"))) unsigned short zub_main(unsigned char operation,
                                                                         const CUL_File_System*,
                                                                         ZUB_Interface** out) {
  if (operation == 0) {
    if (!g_interface) g_interface = new Test_Interface;
    if (out) *out = g_interface;
    ++g_uses;
    return 1;
  }
  if (operation == 1) {
    if (g_uses != 0) --g_uses;
    if (g_interface && g_uses == 0) {
      delete g_interface;
      g_interface = nullptr;
    }
    if (out) *out = nullptr;
    return 1;
  }
  return 0;
}

// Test hooks, looked up by name.
extern "C" __attribute__((visibility("default"))) int zubtest_uses() { return g_uses; }
extern "C" __attribute__((visibility("default"))) int zubtest_alive() { return g_interface != nullptr; }
extern "C" __attribute__((visibility("default"))) int zubtest_lookups() { return g_lookups; }
extern "C" __attribute__((visibility("default"))) int zubtest_purges() {
  return g_interface ? g_interface->purges : -1;
}
extern "C" __attribute__((visibility("default"))) void zubtest_set_method(unsigned long address) {
  g_method = reinterpret_cast<char*>(address);
}
