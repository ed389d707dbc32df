// A machine-expression context over a sparse memory image and a register
// file: what the host uses to evaluate expressions away from a live thread.
#pragma once

#include <map>

#include "culexcp.hpp"
#include "hslmchxp.hpp"
#include "hslproc.hpp"

class Host_Memory_Context : public HSL_Machine_Expression_Context {
 public:
  std::map<unsigned, unsigned char> memory;  // address -> byte; absent bytes are unreadable
  std::map<int, unsigned> registers;         // register id -> value

  // Stores a little-endian 32-bit word.
  void word(unsigned address, unsigned value) {
    for (unsigned i = 0; i < 4; ++i)
      memory[address + i] = static_cast<unsigned char>(value >> (8 * i));
  }

  // Reads up to the first unreadable byte; answers the count read.
  Unsigned_Bits read_memory(Byte_String& buffer, const Unsigned_Bits& address,
                            const Unsigned_Bits& count) const override {
    unsigned at = static_cast<unsigned int>(address), n = static_cast<unsigned int>(count);
    buffer.set_length(0);
    unsigned got = 0;
    for (; got < n; ++got) {
      auto it = memory.find(at + got);
      if (it == memory.end()) break;
      char c = static_cast<char>(it->second);
      buffer.overlayWith(&c, 1, got + 1);
    }
    return Unsigned_Bits(got);
  }

  // A register without a value cannot be read: CUL_Exception (status Failed).
  Bit_Pattern read_register(const HSL_Register& reg) const override {
    auto it = registers.find(reg.id());
    if (it == registers.end()) throw CUL_Exception("HOSTMEM", __LINE__, CUL_Status::Failed);
    return Bit_Pattern(it->second);
  }
};
