// The stack walk over a stack the input gives: a test program stopped in a
// function without a frame, called by another without one; the input's
// bytes are xored into its stack from the stack pointer up (zeros keep the
// stack as the program left it, so that a walk that follows it is where
// inputs start from), every frame is asked for, and the stack is put back
// before the next input.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include "engine.hpp"

namespace {

const unsigned span = 512;  // bytes of stack the input may cover

struct Stopped {
  bt::Engine engine;
  std::uint32_t sp = 0;
  Byte_String kept;
  Stopped() {
    DSL_Process* p = engine.load("nofp.exe");
    if (!p) std::abort();
    unsigned at = bt::symbols("nofp")["leaf"] + 4;
    if (!engine.trap_at(at)) std::abort();
    engine.run([&] { return p->go(); }, "trapped");
    sp = engine.reg(17);
    engine.on_dispatcher([&] {
      DSL_Address_Space& space = p->address_space();
      std::unique_ptr<DSL_Absolute_Location> l(space.make_location(Unsigned_Bits(sp)));
      space.read(kept, *l, span);
    });
    if (kept.length() == 0) std::abort();
  }
  void put(const Byte_String& bytes) {
    DSL_Address_Space& space = engine.process->address_space();
    std::unique_ptr<DSL_Absolute_Location> l(space.make_location(Unsigned_Bits(sp)));
    space.write(bytes, *l, bytes.length(), 0);
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static Stopped* s = [] {
    setenv("TARN_DEBUGGEES", FUZZ_PROGRAMS, 0);
    setenv("DBGSVC_MESSAGES", FUZZ_MESSAGES "/DBGSVC.MSG", 0);
    setenv("DPATH", FUZZ_MESSAGES, 0);
    return new Stopped;
  }();
  unsigned n = static_cast<unsigned>(std::min<std::size_t>(size, s->kept.length()));
  s->engine.on_dispatcher([&] {
    Byte_String stack = s->kept;
    for (unsigned i = 0; i < n; ++i) stack.bytes()[i] ^= data[i];
    s->put(stack);
    DSL_Thread& t = s->engine.thread();
    DSL_Stack_Frame f;
    int count = t.num_stack_frames();
    for (int i = 0; i < count; ++i)
      if (t.stack_frame(f, static_cast<unsigned>(i)) != 0) break;
    t.stack_frame(f, 0);
    // The count of frames found, to look at a replay.
    if (std::getenv("FUZZ_SHOW")) std::printf("%d frames\n", count);
    s->put(s->kept);
  });
  return 0;
}
