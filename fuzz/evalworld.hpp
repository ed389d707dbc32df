// The stopped test programs that the expression fuzz targets evaluate in: a
// program's module read by the module reader, and its debuggee stopped in
// memory (call-stack frames, objects, strings, pointers), restored to the
// same contents before each input.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "cppevalhost.hpp"
#include "memtarget.hpp"
#include "rdromr.hpp"

namespace fuzz {

using u32 = std::uint32_t;

class Stopped_Program {
public:
    // file: a program of the fuzz build's program folder.
    explicit Stopped_Program(const char *file);
    ~Stopped_Program();

    // The section-1 offset of the first code of a source line of the first unit.
    u32 code(u32 line) const;
    // The memory as it is now becomes the contents each input starts from.
    void keep();
    // Back to the kept contents (only when the debuggee was written, unless
    // always); false when it was written.
    bool restore(bool always = false);

    RDR_Object_Module_Reader *unit = nullptr;
    evaltest::Memory_Target target;

private:
    struct Module;
    std::unique_ptr<Module> module_;
    std::vector<std::uint8_t> kept_;
    unsigned writes_ = 0;
};

// The C++ program stopped in Shape::add (frame 0, called from main, frame 1):
// a Shape with bases, a virtual base, enumerations, bit fields and a
// reference, arrays of arrays, a class with array and pointer members.
Stopped_Program &cpp_program();
// A command's answer, written out when FUZZ_SHOW is set (to look at a replay).
void show(const std::string &answer);

// The C++ evaluator started over the host's service table for the C++ program.
struct Cpp_Engine {
    Cpp_Engine();
    Stopped_Program &program = cpp_program();
    CPP_Eval_Host host{*program.unit, program.target};
    DbgAnyFn table[DBG_RUNTIME_SLOTS] = {};
};

// The C program stopped in main: a structure of arrays, a pointer to itself
// and an enumeration, floating and character locals.
Stopped_Program &c_program();

}  // namespace fuzz
