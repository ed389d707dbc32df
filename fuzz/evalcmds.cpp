// The debugger's expression commands of both evaluators (print with its
// formats and the expansion of structures, classes and arrays, ptype, set
// var, the object an expression stands for) over a debuggee whose memory
// the input gives: the first byte picks the evaluator, the command and the
// format, the text up to the first zero byte is the expression, and the
// bytes after it overwrite the stopped program's frames and objects, so the
// commands show hostile values (unterminated strings, pointer cycles, any
// floating bit pattern, any enumerator value).
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "cppevalcmd.hpp"
#include "cppevalhost.hpp"
#include "evalcmd.hpp"
#include "evalhost.hpp"
#include "evalworld.hpp"
#include "session.hpp"

extern "C" const char *DbgQueryMessages();

namespace {

using fuzz::u32;

struct C_Side {
    fuzz::Stopped_Program &program = fuzz::c_program();
    C_Eval_Host host{*program.unit, program.target};
    fake::Session session;
    C_Side() {
        if (!session.load(host.services())) std::abort();
    }
};

using Cpp_Side = fuzz::Cpp_Engine;

// The bytes after the expression over the program's frames and objects,
// from `from` on (the debuggee's memory ends at 0x40000).
void overwrite(fuzz::Stopped_Program &p, u32 from, const std::uint8_t *bytes, std::size_t n) {
    if (n > 0x40000 - from) n = 0x40000 - from;
    std::memcpy(p.target.at(from), bytes, n);
}

void run(Eval_Commands &commands, unsigned command, char format, const char *text, u32 ctx) {
    u32 address = 0;
    _TYPE_INDEX type{};
    switch (command) {
        case 0: fuzz::show(commands.print(text, ctx, format)); break;
        case 1: fuzz::show(commands.ptype(text, ctx)); break;
        case 2: fuzz::show(commands.set_var(text, ctx)); break;
        default: fuzz::show(commands.object_of(text, ctx, &address, &type) ? "object" : "none"); break;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    if (size < 1) return 0;
    const bool cpp = data[0] & 1;
    const unsigned command = (data[0] >> 1) % 4;
    const char format = "\0xdcsf"[(data[0] >> 3) % 6];
    const std::uint32_t elements = data[0] >> 5;
    const auto *text = reinterpret_cast<const char *>(data + 1);
    const std::size_t length = strnlen(text, size - 1);
    const std::string expr(text, length);
    const std::uint8_t *memory = data + 1 + length + (length < size - 1);
    const std::size_t memory_size = size - (memory - data);
    if (cpp) {
        static Cpp_Side *side = new Cpp_Side;
        side->host.activate();
        overwrite(side->program, 0x30100, memory, memory_size);
        CPP_Eval_Commands commands(side->table, DbgQueryMessages);
        if (elements) commands.max_elements = elements;
        run(commands, command, format, expr.c_str(), side->host.select_frame(elements & 1));
        side->program.restore(true);
    } else {
        static C_Side *side = new C_Side;
        side->host.activate();
        overwrite(side->program, 0x300C0, memory, memory_size);
        C_Eval_Commands commands(side->session.table);
        if (elements) commands.max_elements = elements;
        run(commands, command, format, expr.c_str(), side->host.select_frame(0));
        side->program.restore(true);
    }
    return 0;
}
