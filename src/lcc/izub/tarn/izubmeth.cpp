// The method an object-model dispatch is about to reach: the receiver is the
// first or the second argument of the call just entered.
#include "../izubintf.hpp"
#include "culbits.hpp"
#include "dslthrd.hpp"
#include "hslproc.hpp"

namespace izub {

namespace {

u32 register_value(const DSL_Thread& thread, const char* name) {
  HSL_Register* reg = thread.processor().find_register(IString(name));
  if (!reg) return 0;
  Bit_Pattern value;
  HSL_Register::Value_Attribute attribute{};
  if (const_cast<DSL_Thread&>(thread).read(value, *reg, attribute) != 0) return 0;
  return static_cast<u32>(static_cast<unsigned int>(value));
}

}  // namespace

unsigned short ZUB_Invoke_Interface::ZubCalcMethodAddress(const DSL_Thread& thread, char*& address) {
  thread_ = const_cast<DSL_Thread*>(&thread);
  address = nullptr;
  if (!enabled()) return 0;
  u32 ip = register_value(thread, "Eip");
  u32 sp = register_value(thread, "Esp");
  for (u32 slot : {4u, 8u}) {
    u32 word = 0;
    if (ZubReadObjectData(thread_, sp + slot, 4, &word) == 4 && zubDbgIsObj(word)) {
      address = reinterpret_cast<char*>(static_cast<std::uintptr_t>(zubDbgResolveMethod(word, ip)));
      break;
    }
  }
  return address != nullptr;
}

}  // namespace izub
