// Runs of the emulator. The emulator calls in once a translated block, not
// once an instruction: the block's instructions count at its start, and a
// block that may not run whole (a trap planted after its start, the end of
// the budget inside it) is gone through by single instructions, with the
// processor's trap flag, which the emulator translates apart from the
// blocks it runs whole. Faults come exact from the page tables (memory.cpp).
// While watches are armed a hook on every instruction and one on every
// write serve them, the stop after the writing instruction.
#include "machine.hpp"

#include <Zydis/Zydis.h>

namespace tmach {

namespace {

constexpr uint32_t kTrapFlag = 0x100;
constexpr size_t kBlockCounts = 4096;   // cached counts, by block address
constexpr uint32_t kStepRun = 16;       // runs this short go by single instructions at once
// A run that starts this near before a planted trap, with no transfer of
// control between (so in the block the run would translate first), at code
// not run by blocks before, goes by single instructions for a while: the
// trap is most often a few instructions on (the next line), and that block
// may reach far past it (straight code). A trap behind a transfer is not in
// that block: stepping there would translate each instruction on the way
// apart instead of a few blocks.
constexpr uint32_t kNearTrap = 64;
constexpr uint32_t kNearSteps = 32;

const ZydisDecoder& decoder() {
  static const ZydisDecoder d = [] {
    ZydisDecoder z;
    ZydisDecoderInit(&z, ZYDIS_MACHINE_MODE_LEGACY_32, ZYDIS_STACK_WIDTH_32);
    return z;
  }();
  return d;
}

// Reads the bytes an instruction at addr may have; answers how many could be
// read (the instruction may end before the map does).
uint32_t insn_bytes(Process& p, uint32_t addr, uint8_t (&bytes)[ZYDIS_MAX_INSTRUCTION_LENGTH]) {
  uint32_t n = sizeof bytes;
  while (n && !read_mem(p, addr, bytes, n)) --n;
  return n;
}

// Length of the instruction at addr, or 0 when it does not decode.
uint32_t insn_length(Process& p, uint32_t addr) {
  uint8_t bytes[ZYDIS_MAX_INSTRUCTION_LENGTH];
  uint32_t n = insn_bytes(p, addr, bytes);
  ZydisDecodedInstruction insn;
  if (!n || !ZYAN_SUCCESS(ZydisDecoderDecodeInstruction(&decoder(), nullptr, bytes, n, &insn))) return 0;
  return insn.length;
}

// Whether the instruction at addr writes memory and reads none (a read
// comes first where it does both).
bool only_writes_memory(Process& p, uint32_t addr) {
  uint8_t bytes[ZYDIS_MAX_INSTRUCTION_LENGTH];
  uint32_t n = insn_bytes(p, addr, bytes);
  ZydisDecodedInstruction insn;
  ZydisDecodedOperand ops[ZYDIS_MAX_OPERAND_COUNT];
  if (!n || !ZYAN_SUCCESS(ZydisDecoderDecodeFull(&decoder(), bytes, n, &insn, ops))) return false;
  bool writes = false;
  for (uint8_t i = 0; i < insn.operand_count; ++i) {
    if (ops[i].type != ZYDIS_OPERAND_TYPE_MEMORY || ops[i].mem.type == ZYDIS_MEMOP_TYPE_AGEN) continue;
    if (ops[i].actions & ZYDIS_OPERAND_ACTION_MASK_READ) return false;
    writes = writes || (ops[i].actions & ZYDIS_OPERAND_ACTION_MASK_WRITE);
  }
  return writes;
}

// The length of the straight code from addr on, within len bytes: up to
// and with the first instruction that transfers control (or does not
// decode). The emulator ends its blocks there.
uint32_t straight_length(Process& p, uint32_t addr, uint32_t len) {
  uint32_t n = 0;
  while (n < len) {
    uint8_t bytes[ZYDIS_MAX_INSTRUCTION_LENGTH];
    uint32_t got = insn_bytes(p, addr + n, bytes);
    ZydisDecodedInstruction insn;
    if (!got || !ZYAN_SUCCESS(ZydisDecoderDecodeInstruction(&decoder(), nullptr, bytes, got, &insn))) return n + 1;
    n += insn.length;
    switch (insn.meta.category) {
      case ZYDIS_CATEGORY_CALL:
      case ZYDIS_CATEGORY_COND_BR:
      case ZYDIS_CATEGORY_UNCOND_BR:
      case ZYDIS_CATEGORY_RET:
      case ZYDIS_CATEGORY_INTERRUPT:
      case ZYDIS_CATEGORY_SYSCALL:
      case ZYDIS_CATEGORY_SYSTEM: return n;
      default: break;
    }
  }
  return n;
}

// Whether a trap is planted in the straight code from addr on, within
// kNearTrap bytes: the block the emulator would translate at addr holds it.
// The length of that code is kept by address, for code the program cannot
// write (the debugger's writes start a new code generation).
bool trap_straight_ahead(Process& p, uint32_t addr) {
  StraightCode& s = p.straight_code[(addr ^ (addr >> 12)) % p.straight_code.size()];
  uint32_t len = s.len;
  if (!len || s.addr != addr || s.gen != p.code_gen) {
    len = straight_length(p, addr, kNearTrap);
    const Region* r = region_of(p, addr);
    if (r && !(r->prot & UC_PROT_WRITE)) s = {addr, p.code_gen, len};
  }
  return p.traps.any_between(addr, uint64_t(addr) + len);
}

// Instructions that begin in [from, to); one that does not decode ends the count.
uint32_t count_insns(Process& p, uint32_t from, uint32_t to) {
  uint32_t n = 0;
  for (uint32_t a = from; a < to; ++n) {
    uint32_t len = insn_length(p, a);
    if (!len) return n + 1;
    a += len;
  }
  return n;
}

size_t slot_of(uint32_t addr) { return (addr ^ (addr >> 12)) % kBlockCounts; }
BlockCount& count_slot(Process& p, uint32_t addr) { return p.block_counts[slot_of(addr)]; }

// The counts are of blocks run whole: one counted at addr says that the
// emulator has translated the block there (unless it needed the room since).
bool block_known(Process& p, uint32_t addr) {
  const BlockCount& c = count_slot(p, addr);
  return c.size && c.addr == addr && c.gen == p.code_gen;
}

uint32_t block_insns(Process& p, uint32_t addr, uint32_t size) {
  BlockCount& c = count_slot(p, addr);
  if (c.addr != addr || c.size != size || c.gen != p.code_gen) {
    // Code the program rewrites is translated anew without the machine
    // seeing it: such a block is counted at each run (its size is marked,
    // and no block's size matches it).
    const Region* r = region_of(p, addr);
    bool writable = (r && (r->prot & UC_PROT_WRITE)) || size >= BlockCount::kWritable;
    c.addr = addr;
    c.size = static_cast<uint16_t>(writable ? (size | BlockCount::kWritable) : size);
    c.gen = p.code_gen;
    c.trap_free = 0;
    c.count = static_cast<uint16_t>(std::max<uint32_t>(1, count_insns(p, addr, addr + size)));
  }
  return c.count;
}

void stop_with(uc_engine* uc, Process& p, Stop why) {
  if (p.stop == Stop::None) p.stop = why;
  uc_emu_stop(uc);
}

void start_block(Process& p, uint32_t a, uint32_t size, uint32_t n) {
  p.block_start = a;
  p.block_size = size;
  p.block_before = p.executed;
  p.executed += n;
}

__attribute__((noinline)) void block_in_full(uc_engine* uc, Process& p, uint32_t a, uint32_t size) {
  if (p.precise) return;   // the instruction hook counts
  if (p.stepping && (a < p.edge_start || a >= p.edge_end || !p.steps_left--)) {
    stop_with(uc, p, Stop::Out);
    return;
  }
  // A trap the debugger planted stops before its instruction, as the trap
  // byte would.
  if (trap_planted(p, a)) {
    stop_with(uc, p, Stop::Planted);
    return;
  }
  const bool counted = size > 1 && !p.stepping;
  uint32_t n = counted ? block_insns(p, a, size) : 1;
  const bool traps_in = counted && p.traps.any_between(a + 1, uint64_t(a) + size);
  if (p.executed + n > p.budget || (n > 1 && traps_in)) {
    if (p.executed >= p.budget || n == 1) {
      stop_with(uc, p, Stop::Budget);
      return;
    }
    p.edge_start = a;
    p.edge_end = a + size;
    stop_with(uc, p, Stop::Edge);
    return;
  }
  // No trap is in the block for the traps as they are: its count says so
  // until a trap is planted or taken out, and the block's next runs take
  // the short path. A loop's blocks look for traps once a run, not at each
  // round.
  if (counted && !traps_in) count_slot(p, a).trap_free = p.traps.generation();
  start_block(p, a, size, n);
}

// Most blocks: run by blocks, counted before (a count is kept only for a
// block of more than one byte in code the program cannot write), found free
// of traps before, the budget not ending in them. The rest in full, apart,
// so that this path stays short.
void hook_block(uc_engine* uc, uint64_t address, uint32_t size, void* user) {
  auto* p = static_cast<Process*>(user);
  uint32_t a = static_cast<uint32_t>(address);
  const BlockCount& c = count_slot(*p, a);
  if (c.addr == a && c.size == size && c.gen == p->code_gen && p->executed + c.count <= p->budget &&
      !p->precise && !p->stepping && (c.trap_free == p->traps.generation() || p->traps.empty())) {
    start_block(*p, a, size, c.count);
    return;
  }
  block_in_full(uc, *p, a, size);
}

// The hook on every instruction, while watches are armed.
void hook_code(uc_engine* uc, uint64_t address, uint32_t, void* user) {
  auto* p = static_cast<Process*>(user);
  if (p->watch_hit && p->stop == Stop::None) {
    p->stop = Stop::Watch;
    uc_emu_stop(uc);
    return;
  }
  if (++p->executed > p->budget) {
    --p->executed;
    if (p->stop == Stop::None) p->stop = Stop::Budget;
    uc_emu_stop(uc);
    return;
  }
  if (trap_planted(*p, static_cast<uint32_t>(address)) && p->stop == Stop::None) {
    --p->executed;
    p->stop = Stop::Planted;
    uc_emu_stop(uc);
  }
}

// After an instruction stepped by the trap flag: a pushf pushed the flag
// too, and the program keeps the flags it has; a popf or iret took the flag
// away, and the machine sets it again (the blocks run meanwhile are counted
// as single instructions).
void after_step(uc_engine* uc, Process& p) {
  uint8_t op[2] = {0, 0};
  if (!read_mem(p, p.block_start, op, 2)) return;
  bool word = op[0] == 0x66;
  uint8_t code = op[word ? 1 : 0];
  if (code == 0x9C) {
    uint32_t esp = 0, flags = 0;
    uc_reg_read(uc, UC_X86_REG_ESP, &esp);
    if (read_mem(p, esp, &flags, word ? 2 : 4) && (flags & kTrapFlag)) {
      flags &= ~kTrapFlag;
      write_mem(p, esp, &flags, word ? 2 : 4);
    }
  } else if (code == 0x9D || code == 0xCF) {
    uint32_t flags = 0;
    uc_reg_read(uc, UC_X86_REG_EFLAGS, &flags);
    if (!(flags & kTrapFlag)) {
      flags |= kTrapFlag;
      uc_reg_write(uc, UC_X86_REG_EFLAGS, &flags);
    }
  }
}

// The fault an instruction met, when the processor named it a double fault.
// The processor takes a fault as the second of a pair while the one before
// it was never delivered, and none ever is here: the hooks take each one
// instead. A page fault has set CR2 (which is kept at kNoFault between
// them); else the fault is a division's or a protection fault.
uint32_t fault_behind(uc_engine* uc, Process& p) {
  uint32_t cr2 = 0, eip = 0;
  uc_reg_read(uc, UC_X86_REG_CR2, &cr2);
  if (cr2 != kNoFault || p.fault_seen) return 14;
  uc_reg_read(uc, UC_X86_REG_EIP, &eip);
  uint8_t bytes[ZYDIS_MAX_INSTRUCTION_LENGTH];
  uint32_t n = insn_bytes(p, eip, bytes);
  ZydisDecodedInstruction insn;
  bool divides = n && ZYAN_SUCCESS(ZydisDecoderDecodeInstruction(&decoder(), nullptr, bytes, n, &insn)) &&
                 (insn.mnemonic == ZYDIS_MNEMONIC_DIV || insn.mnemonic == ZYDIS_MNEMONIC_IDIV);
  return divides ? 0 : 13;
}

void hook_intr(uc_engine* uc, uint32_t intno, void* user) {
  auto* p = static_cast<Process*>(user);
  if (intno == 1 && p->stepping) {   // the trap flag's own stop after each instruction
    after_step(uc, *p);
    if (p->executed >= p->budget) stop_with(uc, *p, Stop::Budget);
    return;
  }
  if (intno == 8) {
    p->double_faulted = true;
    intno = fault_behind(uc, *p);
  }
  if (p->stop == Stop::None || p->stop == Stop::Budget) {
    p->stop = intno == 0x80 ? Stop::Syscall : intno == 3 ? Stop::Breakpoint : Stop::Fault;
    p->intno = intno;
  }
  uc_emu_stop(uc);
}

// The emulator looks at its map before the page tables, and an access it
// finds nothing at stops the run with the registers as the block began. A
// page of nothing mapped there lets the access go on to the page tables,
// where the page is not present: the processor's page fault follows, at the
// exact instruction (after_run reads this report with it).
bool hook_invalid(uc_engine*, uc_mem_type type, uint64_t addr, int, int64_t, void* user) {
  auto* p = static_cast<Process*>(user);
  uint32_t at = static_cast<uint32_t>(addr);
  if (!p->fault_seen) {
    p->fault_seen = true;
    p->fault_addr = at;
    switch (type) {
      case UC_MEM_WRITE_UNMAPPED:
      case UC_MEM_WRITE_PROT: p->fault_kind = 2; break;
      case UC_MEM_FETCH_UNMAPPED:
      case UC_MEM_FETCH_PROT: p->fault_kind = 3; break;
      default: p->fault_kind = 1; break;
    }
  }
  bool unmapped = type == UC_MEM_READ_UNMAPPED || type == UC_MEM_WRITE_UNMAPPED || type == UC_MEM_FETCH_UNMAPPED;
  if (unmapped && map_scratch(*p, at)) return true;
  p->stop = Stop::Unmapped;
  return false;
}

// Every write of the program, for the watches.
void hook_write(uc_engine*, uc_mem_type, uint64_t addr, int size, int64_t, void* user) {
  auto* p = static_cast<Process*>(user);
  // The stop reports one watch, the first hit, which is disarmed; the
  // debugger sets it again. Others the write hit stay armed.
  for (auto& w : p->watches) {
    if (!p->watch_hit && w.armed && addr < uint64_t(w.addr) + w.len && w.addr < addr + uint64_t(size)) {
      w.armed = false;
      p->watch_hit = static_cast<int>(w.id);
    }
  }
}

void set_trap_flag(Process& p, bool on) {
  // Before a run the flags are mostly known from the registers' loading or
  // saving; a run changes them.
  uint32_t flags = p.engine_flags;
  if (!p.flags_known) uc_reg_read(p.uc, UC_X86_REG_EFLAGS, &flags);
  flags = on ? flags | kTrapFlag : flags & ~kTrapFlag;
  uc_reg_write(p.uc, UC_X86_REG_EFLAGS, &flags);
  p.engine_flags = flags;
  p.flags_known = true;
  p.stepping = on;
}

// Only one block's instructions counted at its start ran when the run ended
// inside it: the count is set to those that ran. at_insn: the run ended at
// the instruction at eip (a fault), which counts; else after the last one.
void settle_count(Process& p, uint32_t eip, bool at_insn) {
  if (p.precise || eip < p.block_start || eip - p.block_start > p.block_size) return;
  p.executed = p.block_before + count_insns(p, p.block_start, eip) + (at_insn ? 1 : 0);
}

uc_err run_once(Process& p, uint32_t eip) {
  p.flags_known = false;   // the program changes them
  // The engine has no end address (see create_process), so the one given
  // here counts for nothing; it is one no 32-bit program counter reaches.
  return uc_emu_start(p.uc, eip, uint64_t(1) << 32, 0, 0);
}

}  // namespace

void install_hooks(Process& p) {
  p.block_counts.resize(kBlockCounts);
  uc_hook h;
  uc_hook_add(p.uc, &h, UC_HOOK_BLOCK, reinterpret_cast<void*>(hook_block), &p, 1, 0);
  uc_hook_add(p.uc, &h, UC_HOOK_INTR, reinterpret_cast<void*>(hook_intr), &p, 1, 0);
  uc_hook_add(p.uc, &h, UC_HOOK_MEM_INVALID, reinterpret_cast<void*>(hook_invalid), &p, 1, 0);
}

bool follow_watches(Process& p) {
  // After a double fault the processor takes any later fault, the trap
  // flag's too, as a third one: the hook on every instruction steps and
  // counts instead.
  bool armed = p.double_faulted;
  for (auto& w : p.watches) armed = armed || w.armed;
  if (armed == p.precise || !p.uc) return true;
  if (armed) {
    if (uc_hook_add(p.uc, &p.code_hook, UC_HOOK_CODE, reinterpret_cast<void*>(hook_code), &p, 1, 0) != UC_ERR_OK)
      return false;
    if (uc_hook_add(p.uc, &p.write_hook, UC_HOOK_MEM_WRITE, reinterpret_cast<void*>(hook_write), &p, 1, 0) !=
        UC_ERR_OK) {
      uc_hook_del(p.uc, p.code_hook);
      return false;
    }
  } else {
    uc_hook_del(p.uc, p.code_hook);
    uc_hook_del(p.uc, p.write_hook);
  }
  p.precise = armed;
  // Translated code carries the hooks it was translated with.
  uc_ctl_flush_tlb(p.uc);
  ++p.code_gen;
  return true;
}

uc_err run_engine(Process& p, uint32_t eip) {
  p.fault_seen = false;
  p.block_start = eip;
  p.block_size = 0;
  p.block_before = 0;
  // A run that starts at a planted trap goes through the emulator too: the
  // first block's hook stops it before the instruction. (Answering at once,
  // without the emulator, made a step that ends at its trap slower: next
  // through straight code lost 5-7% of its speed.)
  // Short runs go by single instructions from the start; the trap flag
  // stays set for the next one.
  bool near = !p.precise && p.traps.any_between(eip, uint64_t(eip) + kNearTrap) && !block_known(p, eip) &&
              trap_straight_ahead(p, eip);
  bool step = !p.precise && (p.budget <= kStepRun || near);
  p.edge_start = 0;
  p.edge_end = 0xFFFFFFFFu;
  p.steps_left = p.budget <= kStepRun ? UINT32_MAX : kNearSteps;
  if (step != p.stepping) set_trap_flag(p, step);
  uc_err err = run_once(p, eip);
  while (p.stop == Stop::Edge || p.stop == Stop::Out) {
    bool edge = p.stop == Stop::Edge;
    p.stop = Stop::None;
    p.steps_left = UINT32_MAX;
    uc_reg_read(p.uc, UC_X86_REG_EIP, &eip);
    set_trap_flag(p, edge);
    err = run_once(p, eip);
  }
  unmap_scratch(p);
  // The processor halts at a fault after a double fault (see fault_behind),
  // at the faulting instruction; a halt the program asked for is after its
  // hlt.
  uint8_t before = 0;
  if (p.stop == Stop::None && err == UC_ERR_OK) {
    uc_reg_read(p.uc, UC_X86_REG_EIP, &eip);
    if (!(eip && read_mem(p, eip - 1, &before, 1) && before == 0xF4)) {
      p.stop = Stop::Fault;
      p.intno = fault_behind(p.uc, p);
    }
  }
  // A run stopped at a block's start (budget, trap) counted it right.
  if (p.precise || p.stop == Stop::Budget || p.stop == Stop::Planted) return err;
  uc_reg_read(p.uc, UC_X86_REG_EIP, &eip);
  switch (p.stop) {
    case Stop::Fault: settle_count(p, eip, p.intno < 0x20 && p.intno != 4); break;
    case Stop::Unmapped: settle_count(p, eip, true); break;
    case Stop::Syscall:
    case Stop::Breakpoint: settle_count(p, eip, false); break;
    case Stop::None: settle_count(p, eip, err != UC_ERR_OK); break;
    default: break;
  }
  return err;
}

void page_fault(Process& p, uint32_t eip, uint32_t cr2) {
  // A data access to an unmapped page was reported by the emulator first
  // (hook_invalid). A page the tables hold refuses writes alone, also one
  // to the faulting instruction's own bytes. A page they do not hold faults
  // an instruction fetch before the emulator looks, and any data access.
  if (p.fault_seen) return;
  p.fault_addr = cr2;
  if (page_present(p, cr2)) {
    p.fault_kind = 2;
    return;
  }
  uint32_t len = insn_length(p, eip);
  bool fetch = cr2 == eip || (cr2 - eip < ZYDIS_MAX_INSTRUCTION_LENGTH && (!len || cr2 - eip < len));
  p.fault_kind = fetch ? 3 : only_writes_memory(p, eip) ? 2 : 1;
}

}  // namespace tmach
