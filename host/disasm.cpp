#include "disasm.hpp"

#include <Zydis/Zydis.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>
#include <utility>

Host_Instruction::Host_Instruction(std::uint32_t address, HSL_Disassembler::Mode mode,
                                   const unsigned char* bytes, unsigned length, bool valid, Flow flow,
                                   bool trap_byte, bool has_target, std::uint32_t target)
    : _address(address), _mode(mode), _length(length), _valid(valid), _flow(flow),
      _trap_byte(trap_byte), _has_target(has_target), _target(target) {
  std::memcpy(_bytes, bytes, std::min<unsigned>(valid ? length : 1, sizeof _bytes));
}

namespace {

// The storage of deleted instructions, kept for the next ones this thread
// makes; bounded, the rest goes back to the heap.
struct Free_Instructions {
  struct Block {
    Block* next;
  };
  static constexpr unsigned kKept = 256;
  Block* first = nullptr;
  unsigned count = 0;

  ~Free_Instructions() {
    while (first) ::operator delete(std::exchange(first, first->next));
  }
};

// Reached from the thread's own block, without a call: the library is loaded
// with the program, and the few bytes fit the room kept for such variables.
Free_Instructions& free_instructions() {
  static thread_local Free_Instructions kept __attribute__((tls_model("initial-exec")));
  return kept;
}

}  // namespace

void* Host_Instruction::operator new(std::size_t size) {
  Free_Instructions& kept = free_instructions();
  if (size != sizeof(Host_Instruction) || !kept.first) return ::operator new(size);
  --kept.count;
  return std::exchange(kept.first, kept.first->next);
}

void Host_Instruction::operator delete(void* storage, std::size_t size) {
  Free_Instructions& kept = free_instructions();
#ifdef FE_SYSTEM_BLOCKS
  const bool keep = false;
#else
  const bool keep = size == sizeof(Host_Instruction) && kept.count < Free_Instructions::kKept;
#endif
  if (!keep) {
    ::operator delete(storage);
    return;
  }
  kept.first = new (storage) Free_Instructions::Block{kept.first};
  ++kept.count;
}

IString& Host_Instruction::text(IString& out) const {
  char text[96];
  if (!_valid) {
    std::snprintf(text, sizeof text, "db 0x%02x", _bytes[0]);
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
  // Targets look like every other address shown: lower case, no leading zeros.
  ZydisFormatterSetProperty(&formatter, ZYDIS_FORMATTER_PROP_ADDR_PADDING_ABSOLUTE, ZYDIS_PADDING_DISABLED);
  ZydisFormatterSetProperty(&formatter, ZYDIS_FORMATTER_PROP_ADDR_PADDING_RELATIVE, ZYDIS_PADDING_DISABLED);
  ZydisFormatterSetProperty(&formatter, ZYDIS_FORMATTER_PROP_HEX_UPPERCASE, ZYAN_FALSE);
  ZydisDecodedInstruction insn;
  ZydisDecodedOperand ops[ZYDIS_MAX_OPERAND_COUNT];
  bool decoded = ZYAN_SUCCESS(ZydisDecoderDecodeFull(&decoder, _bytes, _length, &insn, ops));
  // An operand in memory without a register beside it is sized ("inc dword
  // ptr [ebp-0x04]"): nothing else tells how many bytes it takes.
  bool memory = false, reg = false;
  for (unsigned i = 0; decoded && i < insn.operand_count_visible; ++i) {
    memory = memory || (ops[i].type == ZYDIS_OPERAND_TYPE_MEMORY && ops[i].mem.type != ZYDIS_MEMOP_TYPE_AGEN);
    reg = reg || ops[i].type == ZYDIS_OPERAND_TYPE_REGISTER;
  }
  if (memory && !reg) ZydisFormatterSetProperty(&formatter, ZYDIS_FORMATTER_PROP_FORCE_SIZE, ZYAN_TRUE);
  if (!decoded ||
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

namespace {

// What decoding the bytes at one address gave. Decoding is a function of the
// address, the mode and the bytes it reads: a valid instruction reads its own
// length and no further, so its answer holds for any bytes that begin with
// those; bytes that do not decode hold only for the same bytes, as many. Each
// thread keeps its latest answers: stepping and stack walks decode the same
// code again and again, from windows of different lengths.
struct Decoded {
  std::uint32_t at = 0;
  HSL_Disassembler::Mode mode = HSL_Disassembler::Mode_Default;
  unsigned char avail = 0;  // 0: an empty slot
  unsigned char bytes[15] = {};
  unsigned char length = 0;
  bool valid = false, trap = false, has_target = false;
  Host_Instruction::Flow flow = Host_Instruction::Flow_None;
  std::uint32_t target = 0;

  bool holds(std::uint32_t a, HSL_Disassembler::Mode m, const unsigned char* p, unsigned n) const {
    if (avail == 0 || at != a || mode != m) return false;
    if (valid) return length <= n && std::memcmp(bytes, p, length) == 0;
    return avail == n && std::memcmp(bytes, p, n) == 0;
  }
};

constexpr unsigned kDecodedSlots = 256;

// The calling thread's answers, found once a decoding.
Decoded* thread_slots() {
  static thread_local Decoded slots[kDecodedSlots];
  return slots;
}

Decoded& slot_for(Decoded* slots, std::uint32_t at) { return slots[(at * 2654435761u) >> 24]; }

void decode_one(Decoded& d, std::uint32_t at, HSL_Disassembler::Mode mode, const unsigned char* p,
                unsigned avail) {
  const bool is16 = mode == HSL_Disassembler::Mode_16_Bit;
  ZydisDecoder decoder;
  ZydisDecoderInit(&decoder, is16 ? ZYDIS_MACHINE_MODE_LEGACY_16 : ZYDIS_MACHINE_MODE_LEGACY_32,
                   is16 ? ZYDIS_STACK_WIDTH_16 : ZYDIS_STACK_WIDTH_32);
  d = Decoded{};
  d.at = at;
  d.mode = mode;
  d.avail = static_cast<unsigned char>(avail);
  std::memcpy(d.bytes, p, avail);
  ZydisDecoderContext context;
  ZydisDecodedInstruction insn;
  if (!ZYAN_SUCCESS(ZydisDecoderDecodeInstruction(&decoder, &context, p, avail, &insn))) {
    d.length = 1;
    return;
  }
  // The first operand tells a transfer's target and an int's number; the
  // others are not looked at.
  d.flow = flow_of(insn);
  const bool transfer = d.flow != Host_Instruction::Flow_None && d.flow != Host_Instruction::Flow_Return;
  ZydisDecodedOperand first;
  const bool has_first = (transfer || insn.mnemonic == ZYDIS_MNEMONIC_INT) && insn.operand_count_visible > 0 &&
                         ZYAN_SUCCESS(ZydisDecoderDecodeOperands(&decoder, &context, &insn, &first, 1));
  if (transfer && has_first && first.type == ZYDIS_OPERAND_TYPE_IMMEDIATE && first.imm.is_relative) {
    ZyanU64 abs = 0;
    if (ZYAN_SUCCESS(ZydisCalcAbsoluteAddress(&insn, &first, at, &abs))) {
      d.has_target = true;
      d.target = static_cast<std::uint32_t>(abs);
    }
  }
  d.trap = insn.mnemonic == ZYDIS_MNEMONIC_INT3 ||
           (insn.mnemonic == ZYDIS_MNEMONIC_INT && has_first && first.type == ZYDIS_OPERAND_TYPE_IMMEDIATE &&
            first.imm.value.u == 3);
  d.valid = true;
  d.length = insn.length;
}

}  // namespace

void Host_Disassembler::decode(List<HSL_Instruction*>& out, const Byte_String& bytes,
                               const Unsigned_Bits& address, int start, Mode mode,
                               int) const {
  const Mode used = mode == Mode_16_Bit ? Mode_16_Bit : Mode_32_Bit;
  const std::uint32_t base = static_cast<unsigned>(address);
  const unsigned total = bytes.length();
  unsigned index = start < 0 ? total : static_cast<unsigned>(start);
  Decoded* slots = index < total ? thread_slots() : nullptr;
  while (index < total) {
    const std::uint32_t at = base + index;
    const unsigned char* p = bytes.bytes() + index;
    const unsigned avail = std::min(total - index, 15u);
    Decoded& d = slot_for(slots, at);
    if (!d.holds(at, used, p, avail)) decode_one(d, at, used, p, avail);
    out.append(new Host_Instruction(at, used, p, d.length, d.valid, d.flow, d.trap, d.has_target, d.target));
    if (!d.valid) return;
    index += d.length;
  }
}

IString& Host_Disassembler::format(IString& out, const HSL_Instruction& instruction) const {
  return instruction.text(out);
}
