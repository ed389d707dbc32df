// The host's i386 disassembler over Zydis: decodes 16- and 32-bit code into
// instructions the debug services ask about (length, call, branch, whether a
// trap may be planted on it) and formats them as Intel-syntax text.
#pragma once

#include "hslproc.hpp"

class Host_Instruction : public HSL_Instruction {
 public:
  // Kinds of control transfer.
  enum Flow : unsigned char {
    Flow_None, Flow_Call, Flow_Jump, Flow_Conditional, Flow_Return, Flow_Interrupt
  };

  // bytes: the instruction's own `length` bytes (the first one for an
  // invalid instruction).
  Host_Instruction(std::uint32_t address, HSL_Disassembler::Mode mode, const unsigned char* bytes,
                   unsigned length, bool valid, Flow flow, bool trap_byte, bool has_target,
                   std::uint32_t target);

  const Unsigned_Bits& address() const override { return _address; }
  // Formatted when asked for: most instructions decoded are never shown.
  IString& text(IString& out) const override;
  int is_return() const override { return _flow == Flow_Return; }
  int is_jump() const override { return _flow == Flow_Jump; }
  int is_branch() const override;
  int is_call() const override { return _flow == Flow_Call; }
  // 0 for the trap instruction itself and for bytes that do not decode: a
  // trap planted there would be indistinguishable from the debuggee's own.
  int may_carry_trap() const override { return _valid && !_trap_byte; }
  int is_valid() const override { return _valid; }
  int is_interrupt() const override { return _flow == Flow_Interrupt; }
  HSL_Disassembler::Mode mode() const override { return _mode; }
  unsigned length() const override { return _length; }
  const Unsigned_Bits* transfer_location() const override {
    return _has_target ? &_target : nullptr;
  }

  // Instructions are made and deleted by the dozen at every stop: each
  // thread keeps the storage of those it deleted for the next ones.
  static void* operator new(std::size_t size);
  static void operator delete(void* storage, std::size_t size);

 private:
  Unsigned_Bits _address;
  HSL_Disassembler::Mode _mode;
  unsigned _length;
  bool _valid;
  Flow _flow;
  bool _trap_byte;
  unsigned char _bytes[15];
  bool _has_target;
  Unsigned_Bits _target;
};

class Host_Disassembler : public HSL_Disassembler {
 public:
  Host_Disassembler();

  // Decodes every instruction from byte index `start` to the end of `bytes`;
  // bytes[0] lies at `address`. Bytes that do not decode (also an instruction
  // cut off by the end of the bytes) give one invalid instruction of length 1
  // and end the decoding. `count` is not used: callers take what they need.
  void decode(List<HSL_Instruction*>& out, const Byte_String& bytes, const Unsigned_Bits& address,
              int start, Mode mode, int count) const override;
  IString& format(IString& out, const HSL_Instruction& instruction) const override;
};
