// C++ expression text through the C++ evaluator's front end and engine
// (parse, checks, generation, evaluation, result trees, formatting) over the
// host's service table for the C++ test program stopped in memory, driven as
// the debugger's commands drive it: print in each format with classes and
// arrays expanded, ptype, set var, a breakpoint's condition as the debugger
// tests it and as the engine's own test, the object an expression stands for.
// The first byte picks the command, the second the context.
#include <cstddef>
#include <cstdint>
#include <string>

#include "cppevalcmd.hpp"
#include "cppevalhost.hpp"
#include "evalworld.hpp"

extern "C" const char *DbgQueryMessages();

namespace {

struct Engine : fuzz::Cpp_Engine {
    // Contexts: the two frames (Shape::add, main), a block of Shape::add,
    // two member functions not on the stack, the file level.
    std::uint32_t context(unsigned which) {
        const std::uint32_t frame = host.select_frame(which == 1 ? 1 : 0);
        switch (which) {
            case 0: case 1: return frame;
            case 2: return host.context_at("1", program.code(26));
            case 3: return host.context_at("1", program.code(29));
            case 4: return host.context_at("1", program.code(23));
            default: return host.file_context();
        }
    }
};

template <typename F>
F slot(DbgAnyFn *table, unsigned i) { return reinterpret_cast<F>(table[i]); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    static Engine *engine = new Engine;
    if (size < 2) return 0;
    const unsigned command = data[0] % 8, option = data[0] >> 3;
    const std::uint32_t ctx = engine->context(data[1] % 6);
    const std::string text(reinterpret_cast<const char *>(data + 2), size - 2);
    CPP_Eval_Commands commands(engine->table, DbgQueryMessages);
    std::uint32_t address = 0;
    _TYPE_INDEX type{};
    std::string out;
    switch (command) {
        case 0: out = commands.print(text.c_str(), ctx, "\0xdcsf"[option % 6]); break;
        case 1: out = commands.ptype(text.c_str(), ctx); break;
        case 2: out = commands.set_var(text.c_str(), ctx); break;
        case 3: out = commands.print(("(" + text + ") != 0").c_str(), ctx, 'd'); break;
        case 4: {
            cppeval::ExprIntRep *form = nullptr;
            if (slot<cppeval::BuildExprIntRepFn>(engine->table, 0)(text.c_str(), ctx, &form) == 0 && form) {
                slot<cppeval::TestExprFn>(engine->table, 5)(form, ctx, 0);
                slot<cppeval::FreeExprIntRepFn>(engine->table, 2)(form);
            }
            break;
        }
        case 5: out = commands.object_of(text.c_str(), ctx, &address, &type) ? "object" : "none"; break;
        case 6:
            out = commands.print(text.c_str(), ctx, 'x') + "\n";
            out += commands.print(("&(" + text + ")").c_str(), ctx, 'x');
            break;
        default:
            commands.max_elements = option;
            out = commands.print(text.c_str(), ctx);
            break;
    }
    fuzz::show(out);
    engine->program.restore();
    return 0;
}
