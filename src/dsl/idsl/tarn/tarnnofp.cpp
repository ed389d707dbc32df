// Code that sets up no frame of its own: where its return address lies is
// found by following what its instructions do to the stack pointer from the
// start of its function up to the instruction it is at.
#include <algorithm>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "tarndsl.hpp"

namespace {

// Code followed is bounded: a long function gives up rather than keep the
// dispatcher busy.
const unsigned long max_span = 4096;
const int max_instructions = 512;
// A frame deeper than this is not believed.
const unsigned long max_depth = 1ul << 20;

// The operands of an instruction's text, after its mnemonic.
std::string operands_of(const std::string& text, std::string& mnemonic) {
  size_t space = text.find(' ');
  mnemonic = text.substr(0, space);
  return space == std::string::npos ? std::string() : text.substr(space + 1);
}

bool names_register(const std::string& operand, const char* wide, const char* narrow) {
  std::string o = operand;
  while (!o.empty() && o.front() == ' ') o.erase(0, 1);
  while (!o.empty() && o.back() == ' ') o.pop_back();
  return o == wide || o == narrow;
}

// Whether the instruction writes the register named wide (narrow in its
// 16-bit form), as its text shows: as its destination, or as either operand
// of an exchange.
bool writes_register(const std::string& text, const char* wide, const char* narrow) {
  std::string mnemonic;
  std::string ops = operands_of(text, mnemonic);
  size_t comma = ops.find(',');
  if (names_register(ops.substr(0, comma), wide, narrow)) return true;
  bool exchange = mnemonic == "xchg" || mnemonic == "xadd" || mnemonic == "cmpxchg";
  return exchange && comma != std::string::npos && names_register(ops.substr(comma + 1), wide, narrow);
}

// What one instruction does to the stack, followed into the state.
class Stack_Follower {
 public:
  explicit Stack_Follower(tarn_code::Frameless_Code& state) : _s(state) {}

  // False when the instruction does what the follower cannot follow: a
  // transfer other than a call, a frame set up, a write to the stack
  // pointer it cannot tell the size of.
  bool follow(const HSL_Instruction& insn, const unsigned char* p) {
    unsigned n = insn.length();
    if (insn.is_return() || insn.is_jump() || insn.is_branch() || insn.is_interrupt()) return false;
    // A call to the next instruction never returns: it only pushes that
    // instruction's address (which the code then pops to know where it is).
    if (p[0] == 0xE8 && n == 5 && word(p + 1) == 0) return push(false);
    // A near call returns with the stack as it found it: its caller removes
    // the arguments it pushed.
    if (insn.is_call()) return p[0] == 0xE8 || (p[0] == 0xFF && n >= 2 && ((p[1] >> 3) & 7) == 2);
    unsigned char op = p[0];
    if (op >= 0x50 && op <= 0x57) return push(op == 0x55);
    if (op >= 0x58 && op <= 0x5F) return op != 0x5C && pop(op == 0x5D);
    if ((op == 0x6A && n == 2) || (op == 0x68 && n == 5) || op == 0x9C) return push(false);
    if (op == 0xFF && n >= 2 && ((p[1] >> 3) & 7) == 6) return push(false);
    if (op == 0x9D || (op == 0x8F && n >= 2 && ((p[1] >> 3) & 7) == 0)) return pop(false);
    // add or sub esp, immediate.
    if ((op == 0x83 && n == 3) || (op == 0x81 && n == 6)) {
      long long imm = op == 0x83 ? static_cast<signed char>(p[2]) : static_cast<int>(word(p + 2));
      if (p[1] == 0xEC) return grow(imm);
      if (p[1] == 0xC4) return grow(-imm);
    }
    // lea esp, [esp + displacement of 8 or 32 bits].
    if (op == 0x8D && n == 4 && p[1] == 0x64 && p[2] == 0x24)
      return grow(-static_cast<long long>(static_cast<signed char>(p[3])));
    if (op == 0x8D && n == 7 && p[1] == 0xA4 && p[2] == 0x24)
      return grow(-static_cast<long long>(static_cast<int>(word(p + 3))));
    // mov ebp, esp: the function sets up a frame after all.
    if ((op == 0x8B && n == 2 && p[1] == 0xEC) || (op == 0x89 && n == 2 && p[1] == 0xE5)) return false;
    IString text;
    insn.text(text);
    std::string t = text.c_str();
    std::string mnemonic;
    operands_of(t, mnemonic);
    if (t.empty() || mnemonic.rfind("push", 0) == 0 || mnemonic.rfind("pop", 0) == 0 || mnemonic == "enter" ||
        mnemonic == "leave" || writes_register(t, "esp", "sp"))
      return false;
    if (writes_register(t, "ebp", "bp")) _s.ebp_changed = true;
    return true;
  }

 private:
  static unsigned word(const unsigned char* p) {
    unsigned v = 0;
    std::memcpy(&v, p, 4);
    return v;
  }
  // by: any 32-bit displacement, negated (wider than long, so that the
  // most negative one has a negation).
  bool grow(long long by) {
    long long depth = static_cast<long long>(_s.depth) + by;
    if (depth < 0 || depth > static_cast<long long>(max_depth)) return false;
    _s.depth = static_cast<unsigned long>(depth);
    if (_s.ebp_saved && _s.depth < _s.ebp_below) _s.ebp_saved = false;
    return true;
  }
  bool push(bool ebp) {
    // A push the depth cannot follow is not followed.
    if (!grow(4)) return false;
    if (ebp && !_s.ebp_saved) {
      _s.ebp_saved = true;
      _s.ebp_below = _s.depth;
    }
    return true;
  }
  bool pop(bool ebp) {
    if (ebp) {
      // The value popped is the one pushed there: ebp is what it was.
      if (!_s.ebp_saved || _s.ebp_below != _s.depth) return false;
      _s.ebp_changed = false;
    }
    return grow(-4);
  }

  tarn_code::Frameless_Code& _s;
};

// A transfer of control within code followed: where it goes, and whether
// the code after it runs on when it is not taken.
struct Transfer {
  enum Kind { None, Conditional, Jump, Return } kind = None;
  unsigned long target = 0;
};

// The transfers whose target the instruction's bytes tell: the short and
// near jumps and conditional jumps, jecxz and loop, and the near returns.
// Any other (through a register or memory, or with a prefix) is none of
// these, and the follower gives up on it.
Transfer transfer_of(const unsigned char* p, unsigned n, unsigned long at) {
  Transfer t;
  long long rel = 0;
  unsigned char op = p[0];
  if (((op >= 0x70 && op <= 0x7F) || (op >= 0xE0 && op <= 0xE3)) && n == 2) {
    t.kind = Transfer::Conditional, rel = static_cast<signed char>(p[1]);
  } else if (op == 0x0F && n == 6 && p[1] >= 0x80 && p[1] <= 0x8F) {
    int v = 0;
    std::memcpy(&v, p + 2, 4);
    t.kind = Transfer::Conditional, rel = v;
  } else if (op == 0xEB && n == 2) {
    t.kind = Transfer::Jump, rel = static_cast<signed char>(p[1]);
  } else if (op == 0xE9 && n == 5) {
    int v = 0;
    std::memcpy(&v, p + 1, 4);
    t.kind = Transfer::Jump, rel = v;
  } else if ((op == 0xC3 && n == 1) || (op == 0xC2 && n == 3)) {
    t.kind = Transfer::Return;
  }
  t.target = static_cast<unsigned long>(static_cast<long long>(at + n) + rel) & 0xFFFFFFFFul;
  return t;
}

bool same_stack(const tarn_code::Frameless_Code& a, const tarn_code::Frameless_Code& b) {
  return a.depth == b.depth && a.ebp_saved == b.ebp_saved && a.ebp_changed == b.ebp_changed &&
         (!a.ebp_saved || a.ebp_below == b.ebp_below);
}

// What the code does to the stack on every way from the function's start to
// pc, in the order of the addresses: each instruction starts from what the
// ways into it (the one before it, the jumps to it) agree on, and the code
// is given up on where they do not agree, where a jump lands inside an
// instruction, or where the ways cannot be told.
class Path_Follower {
 public:
  Path_Follower(tarn_code::Frameless_Code& state, unsigned long start, unsigned long pc)
      : _s(state), _start(start), _pc(pc), _stack(state) {}

  // Joins the ways into the instruction at a (or into pc); false when they
  // disagree, or when no way leads there.
  bool arrive(unsigned long a) {
    bool reached = _runs_on;
    tarn_code::Frameless_Code in = _s;
    for (size_t i = 0; i < _ahead.size();) {
      if (_ahead[i].first < a) return false;  // a jump into an instruction
      if (_ahead[i].first != a) {
        ++i;
        continue;
      }
      if (reached && !same_stack(in, _ahead[i].second)) return false;
      in = _ahead[i].second;
      reached = true;
      _ahead.erase(_ahead.begin() + static_cast<long>(i));
    }
    if (!reached && a == _pc) return false;
    _s = in;
    _runs_on = reached;
    if (reached) _seen.emplace_back(a, in);
    return true;
  }

  // Follows the instruction at a; false when the code is given up on. An
  // instruction no way reaches is passed over.
  bool follow(const HSL_Instruction& insn, const unsigned char* p, unsigned long a) {
    if (!_runs_on) return true;
    unsigned n = insn.length();
    Transfer t = transfer_of(p, n, a);
    if (t.kind == Transfer::None) return _stack.follow(insn, p);
    if (t.kind == Transfer::Return) {
      // A return leaves with the stack as the function found it.
      _runs_on = false;
      return _s.depth == 0;
    }
    _runs_on = t.kind == Transfer::Conditional;
    if (t.target > _pc || t.target < _start) {
      // Out of the code up to pc: a jump to another function leaves with
      // the stack as the function found it; a conditional one is not
      // believed.
      return t.kind == Transfer::Jump ? t.target > _pc || _s.depth == 0 : t.target > _pc;
    }
    if (t.target > a) {
      _ahead.emplace_back(t.target, _s);
      return true;
    }
    // Back to code already followed: the stack must be as it was there.
    for (const auto& [at, state] : _seen)
      if (at == t.target) return same_stack(state, _s);
    return false;
  }

 private:
  tarn_code::Frameless_Code& _s;
  unsigned long _start, _pc;
  Stack_Follower _stack;
  bool _runs_on = true;
  std::vector<std::pair<unsigned long, tarn_code::Frameless_Code>> _ahead, _seen;
};

}  // namespace

namespace tarn_code {

namespace {

// Decodes the code from start up to pc an instruction at a time, handing
// each to each(instruction, its bytes, its address) until that answers
// false; true when every instruction up to pc was decoded and taken, and pc
// is where one begins.
template <class Each>
bool each_instruction(const HSL_Disassembler& dis, const Code_Reader& read, unsigned long start, unsigned long pc,
                      Each each) {
  unsigned n = static_cast<unsigned>(pc - start);
  // The code is read and decoded a window at a time, the first a short one:
  // most functions are found to set up a frame (or given up on) in their
  // first instructions.
  const unsigned first_window = 16, window = 96, longest = 15;
  unsigned at = 0;
  int decoded = 0;
  while (at < n) {
    unsigned w = std::min(n - at, at == 0 ? first_window : window);
    Byte_String code;
    if (!read(start + at, w, code) || code.length() != w) return false;
    Instruction_List list(16);
    dis.decode(list.items(), code, Unsigned_Bits(static_cast<unsigned>(start + at)), 0,
               HSL_Disassembler::Mode_32_Bit, 1);
    unsigned in = 0;
    for (int i = 0; i < list.num_items(); ++i) {
      const HSL_Instruction& insn = list[i];
      // An instruction cut by the window's end is decoded again in the next.
      if (!insn.is_valid() && w - in < longest && at + w < n) break;
      if (!insn.is_valid() || insn.length() == 0 || in + insn.length() > w) return false;
      if (++decoded > max_instructions || !each(insn, code.bytes() + in, start + at + in)) return false;
      in += insn.length();
    }
    if (in == 0) return false;
    at += in;
  }
  return at == n;
}

// Whether an instruction may write ebp: its text names it as written, or it
// pops it (alone or with the others), sets up or leaves a frame.
bool may_write_ebp(const HSL_Instruction& insn, const unsigned char* p) {
  if (p[0] == 0x5D || p[0] == 0x61 || p[0] == 0xC8 || p[0] == 0xC9) return true;
  // mov ebp, esp, where following most code ends, is told by its bytes.
  if (insn.length() == 2 && ((p[0] == 0x8B && p[1] == 0xEC) || (p[0] == 0x89 && p[1] == 0xE5))) return true;
  IString text;
  insn.text(text);
  std::string t = text.c_str();
  return t.empty() || writes_register(t, "ebp", "bp");
}

}  // namespace

bool follow_code(const HSL_Disassembler& dis, const Code_Reader& read, unsigned long start, unsigned long pc,
                 Frameless_Code& out) {
  out = Frameless_Code{};
  if (!start || start > pc || pc - start > max_span) return false;
  out.start = start;
  Path_Follower follower(out, start, pc);
  bool ebp_written = false;
  bool whole = each_instruction(dis, read, start, pc, [&](const HSL_Instruction& insn, const unsigned char* p,
                                                          unsigned long a) {
    if (follower.arrive(a) && follower.follow(insn, p, a)) return true;
    // Most code given up on sets up a frame: it writes ebp there.
    ebp_written = out.ebp_changed || may_write_ebp(insn, p);
    return false;
  });
  // pc must be where an instruction begins, some way must lead there, and
  // the caller's frame pointer be known.
  if (whole && follower.arrive(pc) && (!out.ebp_changed || out.ebp_saved)) return true;
  Frameless_Code lost;
  lost.start = start;
  lost.caller_unknown =
      !ebp_written && !out.ebp_changed &&
      each_instruction(dis, read, start, pc, [](const HSL_Instruction& insn, const unsigned char* p, unsigned long) {
        return !may_write_ebp(insn, p);
      });
  out = lost;
  return false;
}

namespace {

// What following the code from a start to a pc found, with the code it
// read: code read again and found the same gives the same answer without
// being decoded and followed once more (a walk at every stop of a step
// follows the same functions again and again).
struct Followed {
  struct Read {
    unsigned long at;
    unsigned n;
    bool done;
    std::string bytes;
  };
  unsigned long start = 0, pc = 0;
  std::vector<Read> reads;  // each window once
  bool answer = false;
  Frameless_Code code;
};
constexpr size_t kFollowedKept = 64;
thread_local std::vector<Followed> followed(kFollowedKept);

std::string bytes_of(const Byte_String& b) {
  return std::string(reinterpret_cast<const char*>(b.bytes()), b.length());
}

}  // namespace

bool follow_frameless(Tarn_Thread& thread, unsigned long pc, Frameless_Code& out) {
  out = Frameless_Code{};
  Address_Space& space = thread.space();
  Loaded_Section* section = section_of(space, pc);
  if (!section || section->mode() == HSL_Disassembler::Mode_16_Bit) return false;
  Loaded_Module* module = static_cast<Loaded_Module*>(section->loaded_module());
  unsigned long start = module ? module->function_start(pc) : 0;
  if (!start || start > pc || !section->contains(Unsigned_Bits(static_cast<unsigned>(start)))) return false;
  auto read = [&space](unsigned long at, unsigned n, Byte_String& code) {
    return read_program(space, at, n, code) == n;
  };
  // While the dump file records the requests, each walk makes all of its own.
  if (!tarn_plain_requests.load(std::memory_order_acquire))
    return follow_code(thread.owner().os().disassembler(), read, start, pc, out);
  Followed& kept = followed[(start * 31 + pc) % kFollowedKept];
  if (kept.start == start && kept.pc == pc) {
    bool same = true;
    for (const Followed::Read& r : kept.reads) {
      Byte_String code;
      bool done = read(r.at, r.n, code);
      if (done != r.done || (done && bytes_of(code) != r.bytes)) {
        same = false;
        break;
      }
    }
    if (same) {
      out = kept.code;
      return kept.answer;
    }
  }
  std::vector<Followed::Read> reads;
  auto recorded = [&](unsigned long at, unsigned n, Byte_String& code) {
    bool done = read(at, n, code);
    auto seen =
        std::find_if(reads.begin(), reads.end(), [&](const Followed::Read& r) { return r.at == at && r.n == n; });
    if (seen == reads.end()) reads.push_back({at, n, done, done ? bytes_of(code) : std::string()});
    return done;
  };
  bool answer = follow_code(thread.owner().os().disassembler(), recorded, start, pc, out);
  kept.start = start;
  kept.pc = pc;
  kept.reads = std::move(reads);
  kept.answer = answer;
  kept.code = out;
  return answer;
}

}  // namespace tarn_code
