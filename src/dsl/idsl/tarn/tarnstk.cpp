// The stack walk of a Tarn thread and the recognisers it trusts: a word on
// the stack is a return address only when a call instruction ends exactly
// there; a thread stopped inside a known function prolog has not set up its
// frame pointer yet.
#include <cstring>
#include <vector>

#include "tarndsl.hpp"

namespace tarn_code {

Loaded_Section* section_of(Address_Space& space, unsigned long address) {
  for (DSL_Loaded_Module* m : space.loaded_modules())
    for (DSL_Loaded_Section* s : m->loaded_sections()) {
      Loaded_Section* ls = static_cast<Loaded_Section*>(s);
      if (ls->contains(Unsigned_Bits(static_cast<unsigned>(address)))) return ls;
    }
  return nullptr;
}

}  // namespace tarn_code

namespace {

using tarn_code::section_of;

// Kind of a call whose first byte is at p of n bytes (n up to the address).
unsigned candidate_kind(const unsigned char* p, unsigned n) {
  if (p[0] == 0x9A || p[0] == 0xCB) return 2;
  if (p[0] == 0xE8) return 1;
  if (p[0] == 0xFF && n >= 2 && ((p[1] & 0x38) == 0x10 || (p[1] & 0x38) == 0x18)) return 3;
  return 0;
}

// A known prolog: its bytes, the mask (null: compared byte for byte), the
// offset of its final 8B EC, and the offsets of its pushes of a word (a
// call among them returns with the stack as it found it).
struct Prolog {
  std::vector<unsigned char> bytes;
  std::vector<unsigned char> mask;
  unsigned offset;
  std::vector<unsigned> pushes;
};

const std::vector<Prolog>& prologs() {
  static const std::vector<Prolog> table = {
      {{0x55, 0x8B, 0xEC}, {}, 1, {0}},
      {{0x55, 0x1E, 0x06, 0x8B, 0xEC}, {}, 3, {0, 1, 2}},
      {{0x55, 0x68, 0, 0, 0, 0, 0x64, 0xFF, 0x35, 0, 0, 0, 0, 0x8B, 0xEC},
       {0xFF, 0xFF, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0, 0xFF, 0xFF}, 13, {0, 1, 6}},
      {{0x6A, 0, 0x68, 0, 0, 0, 0, 0xE8, 0, 0, 0, 0, 0x55, 0x8B, 0xEC},
       {0xFF, 0, 0xFF, 0, 0, 0, 0, 0xFF, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF}, 13, {0, 2, 12}},
      {{0xE8, 0, 0, 0, 0, 0x55, 0x8B, 0xEC}, {0xFF, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF}, 6, {5}},
      {{0xE8, 0, 0, 0, 0, 0x55, 0x1E, 0x06, 0x8B, 0xEC}, {0xFF, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, 8, {5, 6, 7}},
      {{0xE8, 0, 0, 0, 0, 0x55, 0x68, 0, 0, 0, 0, 0x64, 0xFF, 0x35, 0, 0, 0, 0, 0x8B, 0xEC},
       {0xFF, 0, 0, 0, 0, 0xFF, 0xFF, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0, 0xFF, 0xFF}, 18, {5, 6, 11}},
      {{0xE8, 0, 0, 0, 0, 0x6A, 0, 0x68, 0, 0, 0, 0, 0xE8, 0, 0, 0, 0, 0x55, 0x8B, 0xEC},
       {0xFF, 0, 0, 0, 0, 0xFF, 0, 0xFF, 0, 0, 0, 0, 0xFF, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF}, 18, {5, 7, 17}}};
  return table;
}

// The copy of the stack pointer into the frame pointer that ends every
// prolog: 8B EC, or 89 E5, the other encoding of the same instruction, which
// other compilers and assemblers emit.
bool frame_pointer_copy(const unsigned char* at) {
  return (at[0] == 0x8B && at[1] == 0xEC) || (at[0] == 0x89 && at[1] == 0xE5);
}

bool prolog_matches(const Prolog& p, const unsigned char* at) {
  if (!frame_pointer_copy(at + p.bytes.size() - 2)) return false;
  for (size_t i = 0; i + 2 < p.bytes.size(); ++i) {
    unsigned char m = p.mask.empty() ? 0xFF : p.mask[i];
    if ((at[i] & m) != p.bytes[i]) return false;
  }
  return true;
}

// The walk's copy of the stack.
struct Stack_Copy {
  Byte_String buffer;  // the bytes read, as the read left them
  unsigned long base = 0;  // of the memory object
  unsigned long size = 0;  // offset of the copy's end from the base
  unsigned long skew = 0;  // offset of the copy's start from the base

  bool read(unsigned long a, void* out, unsigned len) const {
    if (a < base + skew || a >= base + size) return false;
    unsigned char* o = static_cast<unsigned char*>(out);
    for (unsigned i = 0; i < len; ++i) {
      unsigned long at = a + i - base - skew;
      o[i] = at < buffer.length() ? buffer.bytes()[at] : 0;
    }
    return true;
  }
  unsigned long word(unsigned long a, bool& ok) const {
    unsigned v = 0;
    ok = read(a, &v, 4);
    return v;
  }
  bool end_of_stack(unsigned long a) const { return a == 0 || a >= base + size; }
  bool verify_ebp(unsigned long v, unsigned long a) const {
    return v == 0 || (base < v && v < base + size && a < v);
  }
  unsigned long end() const { return base + size; }
};

// Walks are bounded: a damaged stack must not keep the dispatcher busy.
const int max_frames = 4096;

}  // namespace

namespace tarn_code {

unsigned read_program(Address_Space& space, unsigned long at, unsigned n, Byte_String& out) {
  Absolute_Location from(space, static_cast<unsigned>(at));
  unsigned got = space.read(out, from, n);
  if (got > out.length()) got = out.length();
  if (got) space.trap_manager().shadow(out, static_cast<unsigned>(at));
  return got;
}

// The call site of the longest call that ends exactly at address, when its
// kind is in mask (bit k - 1 for kind k); else 0.
static unsigned long call_site(Tarn_Thread& thread, unsigned long address, unsigned mask, unsigned& kind) {
  kind = 0;
  unsigned w = 16;
  HSL_Disassembler::Mode mode = HSL_Disassembler::Mode_Default;
  if (Loaded_Section* s = section_of(thread.space(), address)) {
    unsigned long begin = static_cast<unsigned>(s->begin().address());
    if (address - begin < w) w = static_cast<unsigned>(address - begin);
    mode = s->mode();
  }
  if (w == 0 || address < w) return 0;
  Byte_String bytes;
  if (read_program(thread.space(), address - w, w, bytes) != w) return 0;
  HSL_Disassembler& dis = thread.owner().os().disassembler();
  Instruction_List list(2);
  for (unsigned i = 0; i < w; ++i) {
    unsigned n = w - i;
    unsigned k = candidate_kind(bytes.bytes() + i, n);
    if (!k) continue;
    list.clear();
    dis.decode(list.items(), bytes, Unsigned_Bits(0u), static_cast<int>(i), mode, 1);
    if (list.num_items() > 0 && list[0].is_valid() && list[0].length() == n) {
      // The longest call found is the site; a shorter one inside it is only
      // part of its operand, whatever its kind.
      kind = k;
      return mask & (1u << (k - 1)) ? address - n : 0;
    }
  }
  return 0;
}

bool call_ends_at(Tarn_Thread& thread, unsigned long address, unsigned mask) {
  unsigned kind = 0;
  return call_site(thread, address, mask, kind) != 0;
}

int prolog_position(Tarn_Thread& thread, unsigned long ip, unsigned* pending) {
  unsigned b = 19;
  if (Loaded_Section* s = section_of(thread.space(), ip)) {
    unsigned long begin = static_cast<unsigned>(s->begin().address());
    if (ip - begin < b) b = static_cast<unsigned>(ip - begin);
  }
  if (ip < b) b = static_cast<unsigned>(ip);
  Byte_String bytes;
  // Code may end within the 20 bytes after ip: the search keeps to what was
  // read.
  unsigned got = read_program(thread.space(), ip - b, b + 20, bytes);
  if (got <= b) return 0;
  const unsigned char* c = bytes.bytes();
  for (unsigned q = b; q + 1 < got; ++q) {
    if (!frame_pointer_copy(c + q)) continue;
    for (const Prolog& p : prologs()) {
      if (p.offset > q) continue;
      unsigned start = q - p.offset;
      if (start > b || start + p.bytes.size() > got) continue;
      if (!prolog_matches(p, c + start)) continue;
      if (pending) {
        // The words the prolog pushes from ip on, before it copies the stack
        // pointer into the frame pointer.
        *pending = 0;
        for (unsigned at : p.pushes) *pending += start + at >= b;
      }
      return q == b ? 2 : 1;
    }
  }
  return 0;
}

// The function a near call at site (of kind, ending at ret) went to: a direct
// call's target, or the pointer read by a call through a pointer at a fixed
// address or in the frame at ebp. False when the call does not tell it.
static bool call_target(Tarn_Thread& thread, unsigned long ebp, unsigned long site, unsigned kind,
                        unsigned long ret, unsigned long& target);

// Whether the code at ip runs without a frame of its own, so that the return
// address a call at site (of kind, ending at ret) pushed is still on top of
// the stack: code in no module (a system stub, or a call into nowhere), a
// return instruction past an epilogue that gave the caller back its frame
// pointer ebp (with none, the code is the thread's outermost), or code
// reached by a direct call, or a call through a pointer in memory, whose
// target sets up no frame on the way to ip.
static bool frameless(Tarn_Thread& thread, unsigned long ip, unsigned long ebp, unsigned long site, unsigned kind,
                      unsigned long ret) {
  Loaded_Section* here = section_of(thread.space(), ip);
  if (!here) return true;
  Byte_String bytes;
  if (ebp && read_program(thread.space(), ip, 1, bytes) == 1 && (bytes.bytes()[0] == 0xC3 || bytes.bytes()[0] == 0xC2))
    return true;
  unsigned long target = 0;
  // The function called holds ip; a function that sets up a frame has it
  // from its prolog on.
  return call_target(thread, ebp, site, kind, ret, target) && target <= ip &&
         section_of(thread.space(), target) == here && prolog_position(thread, target) == 0;
}

static bool call_target(Tarn_Thread& thread, unsigned long ebp, unsigned long site, unsigned kind,
                        unsigned long ret, unsigned long& target) {
  Byte_String bytes;
  auto read = [&](unsigned long a, unsigned n, unsigned& v) {
    if (read_program(thread.space(), a, n, bytes) != n) return false;
    v = 0;
    std::memcpy(&v, bytes.bytes(), n);
    return true;
  };
  unsigned v = 0;
  if (kind == 1) {
    if (!read(site + 1, 4, v)) return false;
    target = (ret + v) & 0xFFFFFFFFul;
  } else if (kind == 3) {
    // A near call through a pointer at a fixed address or in the caller's
    // frame: ebp is still the caller's when the code called has no frame, so
    // the pointer read there is the function called.
    unsigned modrm = 0, length = static_cast<unsigned>(ret - site);
    if (!read(site + 1, 1, modrm) || ((modrm >> 3) & 7) != 2 || (modrm & 7) != 5) return false;
    unsigned mod = modrm >> 6;
    unsigned long pointer = 0;
    if (mod == 0 && length == 6 && read(site + 2, 4, v))
      pointer = v;
    else if (mod == 1 && length == 3 && read(site + 2, 1, v))
      pointer = ebp + static_cast<unsigned long>(static_cast<long>(static_cast<signed char>(v)));
    else if (mod == 2 && length == 6 && read(site + 2, 4, v))
      pointer = ebp + v;
    else
      return false;
    if (!read(pointer & 0xFFFFFFFFul, 4, v)) return false;
    target = v;
  } else {
    return false;
  }
  return true;
}

}  // namespace tarn_code

void Tarn_Thread::add_frame(unsigned long base, unsigned long current, unsigned long ret, unsigned long frame,
                            unsigned long size, int complete) {
  _tp.frames_found();
  _frames.push_back(Cached_Frame{base, current, ret, frame, size, complete});
}

void Tarn_Thread::copy_frame(DSL_Stack_Frame& out, const Cached_Frame& f) {
  auto at = [](unsigned long a) { return Unsigned_Bits(static_cast<unsigned>(a)); };
  out = DSL_Stack_Frame(space(), at(f.base), at(f.current), at(f.ret), at(f.frame), static_cast<unsigned>(f.size),
                        f.complete);
}

// The state of one walk: the copy of the stack, the registers it starts
// from and the frame pointer it has got to.
struct Tarn_Thread::Walk {
  Stack_Copy ss;
  unsigned long ip = 0, fp = 0, sp = 0;
  unsigned long lo = 0;   // where the copy asked for begins
  unsigned long ebp = 0;  // the frame pointer of the frame last appended
  bool is32 = true;       // the code of that frame is 32-bit code
  bool done = false;      // frame 0's caller ends the chain
  bool frame_zero_only = false;  // the walk is asked for frame 0 alone
  // The frame last appended runs code without a frame that could not be
  // followed: ebp is its caller's frame pointer, and the chain from there
  // would skip the caller. The walk ends with that frame.
  bool caller_unknown = false;
};

// Appends the caller whose frame pointer is nb, called at c, returning to r.
void Tarn_Thread::append_caller(Walk& w, unsigned long nb, unsigned long c, unsigned long r) {
  unsigned long size = nb ? nb - _walk_fp : w.ss.end() - _walk_fp;
  add_frame(nb, c, r, _walk_fp, size, 1);
  _walk_fp = nb;
  w.ebp = nb;
  w.caller_unknown = false;
}

// The analysers of 16-bit frames and of the runtime's thunks between 32-bit
// and 16-bit code; true when one recognised the frame at ebp and appended it.
bool Tarn_Thread::sixteen_bit_frame(Walk& walk, unsigned short& code_sel) {
  const Stack_Copy& ss = walk.ss;
  unsigned long& ebp = walk.ebp;
  bool& is32 = walk.is32;
  auto append = [&](unsigned long nb, unsigned long c, unsigned long r) { append_caller(walk, nb, c, r); };
  unsigned kind = 0;
  auto w16 = [&](unsigned long a, bool& ok) {
    unsigned short v = 0;
    ok = ss.read(a, &v, 2);
    return static_cast<unsigned long>(v);
  };
  auto linear = [&](unsigned long sel, unsigned long off, unsigned long& lin) {
    return GetAddrFromSelOff(static_cast<unsigned short>(sel), off, lin) == 0;
  };
  bool ok[5];
  unsigned long w[5];
  for (int i = 0; i < 5; ++i) w[i] = w16(ebp + 2 * i, ok[i]);
  // Far 16-bit call: frame pointer, offset and selector of the return.
  if (ok[0] && ok[1] && ok[2]) {
    code_sel = static_cast<unsigned short>(w[2]);
    for (int c = 0; c < (is32 ? 1 : 2); ++c) {
      int k = 2 * c;
      if (!ok[k + 2]) break;
      unsigned long fp = w[k] | ss.base, lin = 0;
      if (!ss.verify_ebp(fp, ebp) || !linear(w[k + 2], w[k + 1], lin)) continue;
      unsigned long site = tarn_code::call_site(*this, lin, 6, kind);
      if (!site) continue;
      append(fp, site, lin);
      is32 = false;
      return true;
    }
  }
  // Near 16-bit call, in the code segment of the walk.
  if (!is32 && ok[0] && ok[1]) {
    unsigned long fp = w[0] | ss.base, lin = 0;
    if (ss.verify_ebp(fp, ebp) && linear(code_sel, w[1], lin)) {
      if (unsigned long site = tarn_code::call_site(*this, lin, 5, kind)) {
        append(fp, site, lin);
        return true;
      }
    }
  }
  // Thunks. Their frame pointers are taken from the stack without the
  // upward test, so each must still lie above the frame it came from.
  if (is32) {
    bool a = false, b = false, c = false;
    unsigned long fp16 = w16(ebp + 14, a), off = w16(ebp + 16, b), sel = w16(ebp + 18, c), lin = 0;
    if (a && b && c && linear(sel, off, lin)) {
      unsigned long nb = fp16 | (ebp & 0xFFFF0000ul);
      unsigned long site = tarn_code::call_site(*this, lin, 7, kind);
      if (site && nb > ebp) {
        append(nb, site, lin);
        is32 = false;
        return true;
      }
    }
    unsigned long poff = w16(ebp + 4, a), psel = w16(ebp + 6, b), ptr = 0;
    if (a && b && linear(psel, poff, ptr) && ss.verify_ebp(ptr, ebp)) {
      unsigned long fp = w16(ptr + 4, a) | ss.base, roff = w16(ptr + 6, b), rsel = w16(ptr + 8, c);
      if (a && b && c && ss.verify_ebp(fp, ebp) && linear(rsel, roff, lin)) {
        if (unsigned long site = tarn_code::call_site(*this, lin, 6, kind)) {
          append(fp, site, lin);
          is32 = false;
          return true;
        }
      }
    }
  } else {
    bool a = false, b = false;
    unsigned long fp = ss.word(ebp + 44, a), ret = ss.word(ebp + 48, b);
    if (a && b && (fp == 0 || fp > ebp)) {
      if (unsigned long site = tarn_code::call_site(*this, ret, 7, kind)) {
        append(fp, site, ret);
        is32 = true;
        return true;
      }
    }
  }
  return false;
}

unsigned Tarn_Thread::remaining_stack_size() {
  if (!_stack_valid) {
    DSL_Stack_Frame f;
    stack_frame(f, 0);
  }
  return static_cast<unsigned>(_remaining_stack);
}

int Tarn_Thread::stack_frame(DSL_Stack_Frame& out, unsigned n) {
  if (_stack_valid) return cached_frame(out, n);
  return walk(out, n);
}

// Frame n of the valid cache, or the answer past its last frame.
int Tarn_Thread::cached_frame(DSL_Stack_Frame& out, unsigned n) {
  if (n < _frames.size()) {
    copy_frame(out, _frames[n]);
    return 0;
  }
  return _walk_caller_unknown ? Frame_Caller_Unknown : _walk_cut ? Frame_Walk_Cut : Frame_Chain_End;
}

// Copies the stack the thread's registers point into; false when there is
// none to read.
bool Tarn_Thread::copy_stack(Walk& w) {
  unsigned long find = w.fp ? w.fp : w.sp;
  unsigned long module = 0, obase = 0, olength = 0;
  int missing = GetObjectFromAddress(find, module, obase, olength);
  // A frame pointer in no memory object (a smashed stack) leaves the stack
  // pointer to find the stack by.
  if (missing && find != w.sp && w.sp) missing = GetObjectFromAddress(w.sp, module, obase, olength);
  unsigned long oend = obase + olength;
  if (missing || oend <= w.lo) return false;
  w.ss.base = obase;
  unsigned long from = w.lo, count = oend - w.lo;
  if (w.lo < obase) {
    from = obase;
    count = olength;
  }
  if (count == 0) return false;
  unsigned got = space().system_read(w.ss.buffer, Absolute_Location(space(), static_cast<unsigned>(from)),
                                     static_cast<unsigned>(count));
  if (got == 0) return false;
  w.ss.skew = from - obase;
  w.ss.size = w.ss.skew + got;
  _remaining_stack = w.sp - obase;
  return true;
}

// Inside a prolog the frame pointer is still the caller's: frame 0 becomes
// incomplete and the caller's frame c (call site, return r) follows it.
// Frame 0's base is where its frame pointer will point once the prolog has
// pushed its words (pushed of them, still to come): its arguments and locals
// lie where the debug information places them from there, as they will when
// the prolog is done.
void Tarn_Thread::frame_zero_in_prolog(Walk& w, unsigned long c, unsigned long site, unsigned long r,
                                       unsigned pushed) {
  _frames.erase(_frames.begin());
  add_frame(w.sp - 4ul * pushed, w.ip, 0, w.sp, 0, 0);
  add_frame(c, site, r, w.sp, c ? (c > w.sp ? c - w.sp : 0) : w.ss.end() - w.sp, 1);
  _walk_fp = c;
  w.ebp = c;
  w.caller_unknown = false;
  if (w.ss.end_of_stack(w.ebp)) w.done = true;
}

// 32-bit code stopped in a prolog: the return address is one of the top
// three words of the stack.
void Tarn_Thread::caller_in_prolog32(Walk& w) {
  unsigned pending = 0;
  if (!tarn_code::prolog_position(*this, w.ip, &pending)) return;
  bool ok = false, ok1 = false, ok2 = false;
  unsigned long s0 = w.ss.word(w.sp, ok);
  unsigned long s1 = w.ss.word(w.sp + 4, ok1), s2 = w.ss.word(w.sp + 8, ok2);
  unsigned long cand[3][2] = {{w.ebp, s0}, {s0, s1}, {s1, s2}};
  unsigned kind = 0;
  for (auto& cr : cand) {
    // A frame pointer of 0 is the end of the chain: a thread entering its
    // start routine has a caller (the system's return into the thread's
    // exit) that has no frame of its own.
    // So is the 0 it pushed as its first instruction.
    bool chain_end = cr[0] == 0 && (&cr == &cand[0] || (&cr == &cand[1] && w.ebp == 0));
    if (!ok || (!cr[0] && !chain_end) || !cr[1]) continue;
    unsigned long site = tarn_code::call_site(*this, cr[1], 7, kind);
    if (!site) continue;
    unsigned long c = cr[0];
    if (!w.ss.verify_ebp(c, w.ebp)) c = w.ebp;
    frame_zero_in_prolog(w, c, site, cr[1], pending);
    // The caller's stack pointer is above the return address's slot.
    if (!w.done) frameless_callers(w, site, w.sp + 4 * static_cast<unsigned long>(&cr - cand) + 4);
    return;
  }
}

// The frame last appended runs code without a frame of its own at pc, with
// its stack pointer at sp, and ebp as the walk holds it: following that
// code from its function's start finds the slot of its return address,
// which becomes the frame's base (its arguments lie above it). The caller
// the return address leads to is appended when a near call ends there (one
// to that start, when the call tells where it went), and so on while the
// callers, too, set up no frame. True when the frame was placed so.
bool Tarn_Thread::frameless_callers(Walk& w, unsigned long pc, unsigned long sp) {
  bool placed = false, any = false;
  tarn_code::Frameless_Code code;
  auto follow = [&](unsigned long at, unsigned long from) {
    if (tarn_code::follow_frameless(*this, at, code)) return true;
    tarn_code::Frameless_Code unnamed;
    if (!unnamed_frameless(w, at, from, unnamed)) return false;
    code = unnamed;
    return true;
  };
  bool followed = follow(pc, sp);
  while (followed && w.is32 && static_cast<int>(_frames.size()) < max_frames && !(any && w.frame_zero_only)) {
    unsigned long slot = sp + code.depth;
    bool ok = false, saved = true;
    unsigned long r = w.ss.word(slot, ok), ebp = w.ebp;
    // Code that changed ebp left the caller's in the word it pushed.
    if (code.ebp_changed) ebp = w.ss.word(slot - code.ebp_below, saved);
    unsigned kind = 0;
    unsigned long site = ok && saved && r ? tarn_code::call_site(*this, r, 5, kind) : 0, target = 0;
    if (!site) break;
    // A call that tells where it went must have gone to the function's start.
    if (tarn_code::call_target(*this, ebp, site, kind, r, target) ? target != code.start : kind == 1) break;
    Cached_Frame& f = _frames.back();
    f.base = slot;
    f.size = slot - f.frame;
    placed = true;
    // A handler the platform called: ebp is still the dispatch frame, which
    // leads to where the exception happened.
    if (w.ss.verify_ebp(ebp, slot) && dispatch_frame(w, ebp)) break;
    // ebp that is no frame pointer is still what the caller had in it: when
    // the caller, too, sets up no frame, its own code tells where its frame
    // lies; else the chain goes on from it as from any frame pointer it
    // cannot follow.
    _walk_fp = slot;
    append_caller(w, ebp, site, r);
    any = true;
    if (w.ss.end_of_stack(w.ebp)) w.done = true;
    pc = site;
    sp = slot + 4;
    followed = follow(site, sp);
  }
  if (!followed && code.caller_unknown) w.caller_unknown = true;
  return placed;
}

// Code at pc that no function of its module holds (a routine without
// symbols), with its stack pointer at sp: its start is not known, so the
// words above sp (up to ebp, which may still be the caller's frame pointer)
// are tried as its return address. One is taken when a near call ends there
// that tells where it went, in a function the module names, and the code
// from that start, followed up to pc, sets up no frame and leaves the return
// address's slot exactly there. True with code so followed.
bool Tarn_Thread::unnamed_frameless(Walk& w, unsigned long pc, unsigned long sp, tarn_code::Frameless_Code& code) {
  const unsigned long reach = 4096;  // bytes of stack tried
  Loaded_Section* here = tarn_code::section_of(space(), pc);
  Loaded_Module* module = here ? static_cast<Loaded_Module*>(here->loaded_module()) : nullptr;
  if (!w.is32 || !module || here->mode() == HSL_Disassembler::Mode_16_Bit || module->function_start(pc)) return false;
  unsigned long limit = w.ebp > sp && w.ebp - sp < reach ? w.ebp : sp + reach;
  auto read = [this](unsigned long at, unsigned n, Byte_String& bytes) {
    return tarn_code::read_program(space(), at, n, bytes) == n;
  };
  for (unsigned long slot = sp; slot < limit; slot += 4) {
    bool ok = false;
    unsigned long r = w.ss.word(slot, ok), target = 0;
    if (!ok) break;
    Loaded_Section* back = r ? tarn_code::section_of(space(), r) : nullptr;
    Loaded_Module* caller = back ? static_cast<Loaded_Module*>(back->loaded_module()) : nullptr;
    unsigned kind = 0;
    unsigned long site = caller ? tarn_code::call_site(*this, r, 5, kind) : 0;
    if (!site || !caller->function_start(site) || !tarn_code::call_target(*this, w.ebp, site, kind, r, target))
      continue;
    // The start holds no function the module names either: one that did
    // would end before pc.
    if (target > pc || tarn_code::section_of(space(), target) != here || module->function_start(target)) continue;
    if (tarn_code::follow_code(owner().os().disassembler(), read, target, pc, code) && sp + code.depth == slot)
      return true;
  }
  code = tarn_code::Frameless_Code{};
  return false;
}

// Code without a frame of its own: the caller's frame pointer is still in
// ebp and the return address on top of the stack.
void Tarn_Thread::caller_of_frameless(Walk& w) {
  if (frameless_callers(w, w.ip, w.sp)) return;
  bool ok = false;
  unsigned long r = w.ss.word(w.sp, ok);
  unsigned kind = 0;
  unsigned long site = ok && r ? tarn_code::call_site(*this, r, 7, kind) : 0;
  if (site && w.ss.verify_ebp(w.ebp, w.sp) && tarn_code::frameless(*this, w.ip, w.ebp, site, kind, r)) {
    frame_zero_in_prolog(w, w.ebp, site, r);
    if (!w.done) frameless_callers(w, site, w.sp + 4);
  } else if (site && dispatch_frame(w, w.ebp))
    // A handler the platform called that sets up no frame: ebp is still the
    // dispatch frame and the return into the platform is on top of the
    // stack; the handler's arguments follow it.
    _frames[0].base = w.sp;
}

// 16-bit code stopped in a prolog: the return address is selector:offset on
// the stack, or the runtime's thunk from 32-bit code holds it.
void Tarn_Thread::caller_in_prolog16(Walk& w) {
  if (!tarn_code::prolog_position(*this, w.ip)) return;
  const Stack_Copy& ss = w.ss;
  unsigned short v[4];
  bool ok = ss.read(w.sp, v, sizeof v);
  unsigned long c = 0, r = 0, site = 0;
  unsigned kind = 0;
  auto try_candidate = [&](unsigned long frame, unsigned long sel, unsigned long off, bool check) {
    if (!frame || (check && !ss.verify_ebp(frame, w.ebp))) return false;
    unsigned long lin = 0;
    if (GetAddrFromSelOff(static_cast<unsigned short>(sel), off, lin) != 0) return false;
    site = tarn_code::call_site(*this, lin, 7, kind);
    if (!site) return false;
    c = frame;
    r = lin;
    return true;
  };
  bool taken = ok && (try_candidate(w.ebp, v[1], v[0], false) ||
                      (v[0] && try_candidate(v[0] | ss.base, v[2], v[1], true)) ||
                      (v[1] && try_candidate(v[1] | ss.base, v[3], v[2], true)));
  if (!taken) {
    bool a = false, b = false;
    unsigned long fp = ss.word(w.sp + 44, a), ret = ss.word(w.sp + 48, b);
    if (a && b && (site = tarn_code::call_site(*this, ret, 7, kind)) != 0) {
      c = fp;
      r = ret;
      taken = true;
      w.is32 = true;
    }
  }
  if (taken) frame_zero_in_prolog(w, c, site, r);
}

bool Tarn_Thread::dispatch_frame(Walk& w, unsigned long ebp, unsigned long* saved) {
  if (!_states) return false;
  bool ok0 = false, ok1 = false;
  unsigned long s = w.ss.word(ebp, ok0), ret = w.ss.word(ebp + 4, ok1);
  if (saved) *saved = s;
  return ok0 && ok1 && ret == 0 && w.ss.verify_ebp(s, ebp);
}

// A frame the platform built to dispatch an exception: its return word is 0
// and the saved exception state holds where the thread was.
bool Tarn_Thread::exception_caller(Walk& w) {
  unsigned long saved = 0;
  if (!dispatch_frame(w, w.ebp, &saved)) return false;
  for (Saved_State* s = _states; s; s = s->older) {
    if ((s->regs.SS.base | s->regs.EBP) < saved) continue;
    if (s->regs.Addr == 0) return false;
    append_caller(w, saved, s->regs.Addr, s->regs.Addr);
    return true;
  }
  return false;
}

// A frame of the chain: the saved frame pointer and the return address
// above it (in 32-bit code also the pairs further up that compilers leave).
bool Tarn_Thread::chained_caller(Walk& w) {
  bool ok[4];
  unsigned long v[4];
  for (int i = 0; i < 4; ++i) v[i] = w.ss.word(w.ebp + 4 * i, ok[i]);
  if (!ok[0]) return false;
  unsigned long cand[3][2] = {{v[0], v[1]}, {v[2], v[3]}, {v[0], v[2]}};
  const unsigned long slot[3] = {4, 12, 8};  // of each return address, above ebp
  int tries = w.is32 ? 3 : 1;
  for (int i = 0; i < tries; ++i) {
    unsigned long saved = cand[i][0], ret = cand[i][1];
    if (!w.ss.verify_ebp(saved, w.ebp)) continue;
    unsigned kind = 0;
    unsigned long site = tarn_code::call_site(*this, ret, 7, kind);
    if (!site) continue;
    unsigned long sp = w.ebp + slot[i] + 4;
    if (skips_caller(saved, site, kind, ret)) {
      // The frame's caller is not known: the walk ends with the frame.
      w.caller_unknown = true;
      return true;
    }
    append_caller(w, saved, site, ret);
    frameless_callers(w, site, sp);
    return true;
  }
  return false;
}

// Whether the frame of the chain that a call at site (of kind, returning to
// ret, its frame pointer saved) leads to skips the caller of the frame last
// appended: that frame runs code in no function its module names, while the
// call went to a function the module names. Such code set up no frame (the
// function called did, and called it), so ebp is still the frame pointer of
// that function, whose own return address is not known.
bool Tarn_Thread::skips_caller(unsigned long saved, unsigned long site, unsigned kind, unsigned long ret) {
  unsigned long pc = _frames.back().current, target = 0;
  Loaded_Section* here = tarn_code::section_of(space(), pc);
  Loaded_Module* module = here ? static_cast<Loaded_Module*>(here->loaded_module()) : nullptr;
  if (!module || module->function_start(pc) || !tarn_code::call_target(*this, saved, site, kind, ret, target))
    return false;
  Loaded_Section* called = tarn_code::section_of(space(), target);
  Loaded_Module* named = called ? static_cast<Loaded_Module*>(called->loaded_module()) : nullptr;
  return named && named->function_start(target) != 0;
}

// Follows the chain of frame pointers from frame 0's caller on.
void Tarn_Thread::walk_chain(Walk& w) {
  unsigned short code_sel = _cs_sel;
  unsigned long scan_start = 0, scan_offset = 0;
  bool scanning = false;
  while (!w.done && !w.caller_unknown && static_cast<int>(_frames.size()) < max_frames) {
    if (w.ss.end_of_stack(w.ebp)) break;
    if (exception_caller(w) || chained_caller(w) || sixteen_bit_frame(w, code_sel)) {
      if (w.ss.end_of_stack(w.ebp)) break;
      scanning = false;
      continue;
    }
    // Nothing fits: look further up the stack for a plausible frame pointer.
    if (!scanning) {
      scan_start = (w.lo <= w.ebp && w.ebp <= w.ss.end()) ? w.ebp : w.lo;
      scan_offset = 2;
    }
    bool found = false;
    for (;;) {
      unsigned long slot = scan_start + scan_offset;
      scan_offset += 2;
      bool ok = false;
      unsigned long v = w.ss.word(slot, ok);
      if (!ok) break;
      if (w.ss.verify_ebp(v, slot)) {
        w.ebp = v;
        found = true;
        break;
      }
    }
    if (!found) break;
    scanning = true;
  }
}

int Tarn_Thread::walk(DSL_Stack_Frame& out, unsigned n) {
  if (walk_frames(n == 0)) {
    copy_frame(out, _frames[0]);
    invalidate_stack();
    return 0;
  }
  return cached_frame(out, n);
}

// The count of the frames the cache holds after a whole walk: the frames are
// not copied out one by one to be counted.
int Tarn_Thread::num_stack_frames() {
  if (!_stack_valid) walk_frames(false);
  return static_cast<int>(_frames.size());
}

bool Tarn_Thread::walk_frames(bool frame_zero_only) {
  invalidate_stack();
  _walk_cut = 0;
  _walk_caller_unknown = 0;
  Walk w;
  w.ip = _lin_ip;
  w.fp = _lin_fp;
  w.sp = _lin_sp;
  w.lo = w.sp ? w.sp : w.fp;
  w.frame_zero_only = frame_zero_only;
  if (!copy_stack(w)) {
    // Without a readable stack the registers still give frame 0; the walk
    // goes no further.
    add_frame(w.fp, w.ip, 0, w.sp, 0, 1);
    _stack_valid = 1;
    _walk_cut = 1;
    return false;
  }
  add_frame(w.fp, w.ip, 0, w.sp, w.fp ? w.fp - w.sp : w.ss.end() - w.sp, 1);
  _walk_fp = w.fp;
  w.ebp = w.fp;
  w.is32 = (_flags & Stack32) != 0;
  if (w.is32) {
    caller_in_prolog32(w);
    if (!w.done && _frames.size() == 1) caller_of_frameless(w);
  } else {
    caller_in_prolog16(w);
  }
  if (frame_zero_only) return true;
  walk_chain(w);
  // Only a chain that ends in a null frame pointer has been walked to its end.
  _walk_cut = w.ebp != 0 || static_cast<int>(_frames.size()) >= max_frames;
  _walk_caller_unknown = w.caller_unknown && static_cast<int>(_frames.size()) < max_frames;
  _stack_valid = 1;
  return false;
}
