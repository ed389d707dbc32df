#include "disasm.hpp"

#include <Zydis/Zydis.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

Host_Instruction::Host_Instruction(std::uint32_t address, HSL_Disassembler::Mode mode,
                                   const unsigned char* bytes, unsigned length, bool valid, Flow flow,
                                   bool trap_byte, bool has_target, std::uint32_t target)
    : _address(address), _mode(mode), _length(length), _valid(valid), _flow(flow),
      _trap_byte(trap_byte), _has_target(has_target), _target(target) {
  std::memcpy(_bytes, bytes, std::min<unsigned>(valid ? length : 1, sizeof _bytes));
}

IString& Host_Instruction::text(IString& out) const {
  char text[96];
  if (!_valid) {
    std::snprintf(text, sizeof text, "db 0x%02X", _bytes[0]);
    out = IString(text);
    return out;
  }
  // The bytes decoded once already: they decode the same again.
  const bool is16 = _mode == HSL_Disassembler::Mode_16_Bit;
  ZydisDecoder decoder;
  ZydisDecoderInit(&decoder, is16 ? ZYDIS_MACHINE_MODE_LEGACY_16 : ZYDIS_MACHINE_MODE_LEGACY_32,
                   is16 ? ZYDIS_STACK_WIDTH_16 : ZYDIS_STACK_WIDTH_32);
  ZydisFormatter formatter;
  ZydisFormatterInit(&formatter, ZYDIS_FORMATTER_STYLE_INTEL);
  ZydisDecodedInstruction insn;
  ZydisDecodedOperand ops[ZYDIS_MAX_OPERAND_COUNT];
  if (!ZYAN_SUCCESS(ZydisDecoderDecodeFull(&decoder, _bytes, _length, &insn, ops)) ||
      !ZYAN_SUCCESS(ZydisFormatterFormatInstruction(&formatter, &insn, ops, insn.operand_count_visible, text,
                                                    sizeof text, static_cast<unsigned>(_address), nullptr)))
    text[0] = 0;
  out = IString(text);
  return out;
}

int Host_Instruction::is_branch() const {
  return _flow == Flow_Jump || _flow == Flow_Conditional || _flow == Flow_Return;
}

Host_Disassembler::Host_Disassembler() : HSL_Disassembler(IString("i386"), Unsigned_Bits(15u)) {}

namespace {

Host_Instruction::Flow flow_of(const ZydisDecodedInstruction& insn) {
  switch (insn.meta.category) {
    case ZYDIS_CATEGORY_CALL: return Host_Instruction::Flow_Call;
    case ZYDIS_CATEGORY_UNCOND_BR: return Host_Instruction::Flow_Jump;
    case ZYDIS_CATEGORY_COND_BR: return Host_Instruction::Flow_Conditional;
    case ZYDIS_CATEGORY_RET: return Host_Instruction::Flow_Return;
    case ZYDIS_CATEGORY_INTERRUPT: return Host_Instruction::Flow_Interrupt;
    default: break;
  }
  switch (insn.mnemonic) {
    case ZYDIS_MNEMONIC_IRET:
    case ZYDIS_MNEMONIC_IRETD:
      return Host_Instruction::Flow_Return;
    case ZYDIS_MNEMONIC_LOOP:
    case ZYDIS_MNEMONIC_LOOPE:
    case ZYDIS_MNEMONIC_LOOPNE:
    case ZYDIS_MNEMONIC_JCXZ:
    case ZYDIS_MNEMONIC_JECXZ:
      return Host_Instruction::Flow_Conditional;
    default:
      return Host_Instruction::Flow_None;
  }
}

}  // namespace

void Host_Disassembler::decode(List<HSL_Instruction*>& out, const Byte_String& bytes,
                               const Unsigned_Bits& address, int start, Mode mode,
                               int count) const {
  const bool is16 = mode == Mode_16_Bit;
  ZydisDecoder decoder;
  ZydisDecoderInit(&decoder, is16 ? ZYDIS_MACHINE_MODE_LEGACY_16 : ZYDIS_MACHINE_MODE_LEGACY_32,
                   is16 ? ZYDIS_STACK_WIDTH_16 : ZYDIS_STACK_WIDTH_32);

  const Mode used = is16 ? Mode_16_Bit : Mode_32_Bit;
  const std::uint32_t base = static_cast<unsigned>(address);
  const unsigned total = bytes.length();
  unsigned index = start < 0 ? total : static_cast<unsigned>(start);
  while (index < total) {
    const std::uint32_t at = base + index;
    ZydisDecoderContext context;
    ZydisDecodedInstruction insn;
    const unsigned char* p = bytes.bytes() + index;
    if (!ZYAN_SUCCESS(ZydisDecoderDecodeInstruction(&decoder, &context, p, total - index, &insn))) {
      out.append(new Host_Instruction(at, used, p, 1, false, Host_Instruction::Flow_None, false, false, 0));
      return;
    }
    // The first operand tells a transfer's target and an int's number; the
    // others are not looked at.
    const Host_Instruction::Flow flow = flow_of(insn);
    const bool transfer = flow != Host_Instruction::Flow_None && flow != Host_Instruction::Flow_Return;
    ZydisDecodedOperand first;
    const bool has_first = (transfer || insn.mnemonic == ZYDIS_MNEMONIC_INT) && insn.operand_count_visible > 0 &&
                           ZYAN_SUCCESS(ZydisDecoderDecodeOperands(&decoder, &context, &insn, &first, 1));
    bool has_target = false;
    std::uint32_t target = 0;
    if (transfer && has_first && first.type == ZYDIS_OPERAND_TYPE_IMMEDIATE && first.imm.is_relative) {
      ZyanU64 abs = 0;
      if (ZYAN_SUCCESS(ZydisCalcAbsoluteAddress(&insn, &first, at, &abs))) {
        has_target = true;
        target = static_cast<std::uint32_t>(abs);
      }
    }
    const bool trap = insn.mnemonic == ZYDIS_MNEMONIC_INT3 ||
                      (insn.mnemonic == ZYDIS_MNEMONIC_INT && has_first &&
                       first.type == ZYDIS_OPERAND_TYPE_IMMEDIATE && first.imm.value.u == 3);
    out.append(new Host_Instruction(at, used, p, insn.length, true, flow, trap, has_target, target));
    index += insn.length;
  }
}

IString& Host_Disassembler::format(IString& out, const HSL_Instruction& instruction) const {
  return instruction.text(out);
}
