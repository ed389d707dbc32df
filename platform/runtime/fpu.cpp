// The runtime's floating-point control.
#include <rt/runtime.hpp>

namespace {
// Control word after a reset: all exceptions masked, extended precision,
// round to nearest.
const unsigned short kDefaultControlWord = 0x037F;
}  // namespace

unsigned short rt_fp_control_word() {
  unsigned short word;
  __asm__ __volatile__("fnstcw %0" : "=m"(word));
  return word;
}

void rt_set_fp_control_word(unsigned short word) { __asm__ __volatile__("fldcw %0" : : "m"(word)); }

void _fpreset() {
  __asm__ __volatile__("fninit");
  rt_set_fp_control_word(kDefaultControlWord);
}
