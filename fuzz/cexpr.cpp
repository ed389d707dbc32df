// C expression text through the parser and the evaluator runtime over the
// fake host's debuggee: built, validated, evaluated, formatted and tested as
// a condition. The first byte picks the context and the representation.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "session.hpp"
#include "world.hpp"

using namespace fake;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static Host* host = [] {
        Host* h = new Host;
        BuildWorld(*h);
        return h;
    }();
    if (size == 0) return 0;
    const u32 ctx = 1 + data[0] % 4;
    const u32 rep = (data[0] >> 2) % 16;
    std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
    Session session;
    if (!session.load(host->services)) std::abort();
    session.run(text.c_str(), ctx, rep);
    session.test(text.c_str(), ctx);
    // Side effects are refused: the debuggee is never written.
    if (host->writes != 0) std::abort();
    return 0;
}
