// Code of a function that sets up no frame, followed from its start up to
// an instruction as the stack walk follows it: the first two bytes place
// the instruction (its distance from the start), the rest is the code from
// the function's start on; code past the input's end cannot be read.
#include <cstddef>
#include <cstdint>

#include "disasm.hpp"
#include "tarndsl.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  static const Host_Disassembler dis;
  const unsigned long start = 0x401000;
  const unsigned long pc = start + (data[0] | (data[1] << 8)) % 4608;
  const std::uint8_t* code = data + 2;
  const std::size_t length = size - 2;
  auto read = [&](unsigned long at, unsigned n, Byte_String& out) {
    if (at < start || at - start > length || n > length - (at - start)) return false;
    out = Byte_String(reinterpret_cast<const char*>(code + (at - start)), n);
    return true;
  };
  tarn_code::Frameless_Code found;
  if (tarn_code::follow_code(dis, read, start, pc, found) &&
      (found.depth > (1ul << 20) || (found.ebp_saved && (found.ebp_below < 4 || found.ebp_below > found.depth)) ||
       (found.ebp_changed && !found.ebp_saved)))
    __builtin_trap();
  return 0;
}
