/*
 * Sets up the stopped programs and the C++ evaluator engine that the fuzz targets run against. A
 * Stopped_Program opens an executable and takes its first compiled unit. cpp_program and c_program
 * each build one on first use, lay out frames and objects in its memory by hand, and call keep()
 * once everything is in place. After a run, restore() brings that image back, so inputs do not
 * affect each other. Setup failures abort, since no input could cause them.
 */
#include "evalworld.hpp"

#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "cppevalprot.hpp"
#include "rdrtarn.hpp"
#include "tarnfsys.hpp"

// Cpp_Engine also uses this function's address to find the library it was loaded from.
extern "C" const char *DbgQueryMessages();

namespace fuzz {

void show(const std::string &answer) {
    static const bool on = std::getenv("FUZZ_SHOW") != nullptr;
    if (on) std::printf("%s\n", answer.c_str());
}

// The C++ evaluator's library, as the debugger starts it: its entry "main"
// fills the table and answers the initialiser.
// Its messages come from the message files of the host's folder.
Cpp_Engine::Cpp_Engine() {
    // The last argument 0 leaves a DPATH already present in the environment unchanged.
    setenv("DPATH", FUZZ_MESSAGES, 0);
    Dl_info info{};
    // RTLD_NOLOAD returns a handle to the copy already in the process, so the engine's entry and
    // the linked DbgQueryMessages belong to the same library.
    void *library = dladdr(reinterpret_cast<void *>(&DbgQueryMessages), &info)
                        ? dlopen(info.dli_fname, RTLD_NOW | RTLD_NOLOAD)
                        : nullptr;
    auto entry = library ? reinterpret_cast<DbgLibraryMainFn>(dlsym(library, "main")) : nullptr;
    if (!entry) std::abort();
    auto init = reinterpret_cast<cppeval::InitializeRunTimeFn>(entry(table));
    if (!init || init(table, host.services()) != 0) std::abort();
}

// unit is reached through this module, so the program holds it for as long as unit is used.
struct Stopped_Program::Module {
    std::unique_ptr<RDR_Module> module;
};

Stopped_Program::Stopped_Program(const char *file) : module_(std::make_unique<Module>()) {
    // Static, so one file system serves each program and outlives the constructor.
    static Tarn_File_System fs;
    const char *dir = std::getenv("TARN_FUZZ_PROGRAMS");
    std::string path = dir ? dir : FUZZ_PROGRAMS;
    path.append("/").append(file);
    Tarn_Module_Reader reader(IString(""), fs);
    module_->module.reset(reader.qualified_module(IString(path.c_str())));
    auto *exe = module_->module ? module_->module->executable_module_reader() : nullptr;
    if (exe && exe->compiled_units().num_items() >= 1) unit = exe->compiled_units()[0]->object_module_reader();
    if (!unit) std::abort();
}

// Defined here because destroying the unique_ptr needs the complete Module.
Stopped_Program::~Stopped_Program() = default;

// Offset of the first record for a source line that has a section. The line numbers passed in must
// match the source of the test programs; one without code aborts.
u32 Stopped_Program::code(u32 line) const {
    for (const _RDR_Source_Line *l : unit->source_lines())
        if (l->line == line && l->section) return l->offset;
    std::abort();
}

void Stopped_Program::keep() {
    kept_ = target.mem;
    writes_ = target.writes;
}

// Returns true when the write counter did not move since the last keep() or restore(). Pass always
// after changing memory through a pointer from at(), as the counter may not show it. The registers
// are reset on each call.
bool Stopped_Program::restore(bool always) {
    bool written = target.writes != writes_;
    if (written || always) std::memcpy(target.mem.data(), kept_.data(), kept_.size());
    writes_ = target.writes;
    target.eax = 0x55;
    std::memset(target.st0, 0, sizeof target.st0);
    return !written;
}

namespace {

void put_text(evaltest::Memory_Target &t, u32 at, const char *s) { std::memcpy(t.at(at), s, std::strlen(s) + 1); }

void put_double(evaltest::Memory_Target &t, u32 at, double d) { std::memcpy(t.at(at), &d, 8); }

// A Shape at `at` (44 bytes: Base, Mixin, the pointer to the Shared part,
// value, color, kind, flags and level, extent, ref, the Shared part).
void put_shape(evaltest::Memory_Target &t, u32 at, u32 ref) {
    // The third word points to the last one, at + 40, where the Shared part holds 7. Flags and
    // level share a word: 5 | (9 << 3) is 77.
    const u32 shape[] = {1, 2, at + 40, 10, 6, 2, 5 | (9 << 3), 3, 4, ref, 7};
    for (u32 i = 0; i < 11; ++i) t.put32(at + 4 * i, shape[i]);
}

}  // namespace

Stopped_Program &cpp_program() {
    static Stopped_Program *p = [] {
        auto *s = new Stopped_Program("cppfuzz.exe");
        auto &t = s->target;
        // add and main are the frame bases that the offsets below count from. main's objects lie
        // end to end: the table from main - 128, grid from main - 96, the 44-byte Shape from main
        // - 48, and sum at main - 4. Enlarging one would overwrite the next.
        const u32 add = 0x30100, main = 0x30400, object = 0x30200, sum = 0x30300;
        t.frames = {{s->code(25), add}, {s->code(33), main}};
        t.put32(add + 8, object);   // this
        t.put32(add + 12, 2);       // n
        put_shape(t, object, sum);
        t.put32(sum, 4);
        t.put32(0x20004, 2);        // Shape::count
        t.put32(main - 4, 4);       // sum
        put_shape(t, main - 48, main - 4);
        for (u32 i = 0; i < 12; ++i) t.put32(main - 96 + 4 * i, i * i);   // grid
        const u32 table = main - 128;
        for (u32 i = 0; i < 4; ++i) t.put32(table + 4 * i, 10 + i);     // cells
        t.put32(table + 16, 4);     // n
        t.put32(table + 20, 0x30500);
        put_text(t, table + 24, "abcdefg");
        t.put32(main - 132, table);  // tp
        t.put32(main - 136, object); // sp
        put_double(t, main - 144, 2.5);
        put_text(t, 0x30500, "hello, world");
        // Must follow the last store, since restore() returns to exactly this image.
        s->keep();
        return s;
    }();
    return *p;
}

Stopped_Program &c_program() {
    static Stopped_Program *p = [] {
        auto *s = new Stopped_Program("cfuzz.exe");
        auto &t = s->target;
        // The record takes 40 bytes from main - 48 and so ends at main - 8, where r begins.
        const u32 main = 0x30100, rec = main - 48;
        t.frames = {{s->code(9), main}};
        t.put32(main - 4, 3);       // n
        t.put32(main - 8, 5);       // r
        t.put32(main - 12, 1);      // i
        t.put32(rec, 1);            // p
        t.put32(rec + 4, 2);
        for (u32 i = 0; i < 3; ++i) t.put32(rec + 8 + 4 * i, 7 + i);   // cells
        t.put32(rec + 20, 0x30500);  // text
        put_text(t, rec + 24, "xyz");
        t.put32(rec + 32, 5);        // hue
        // Makes a cycle, so code that follows next never meets a null pointer.
        t.put32(rec + 36, rec);      // next: itself
        t.put32(main - 52, rec);     // pp
        put_double(t, main - 60, 1.5);
        const float f = 0.25f;
        std::memcpy(t.at(main - 64), &f, 4);
        *t.at(main - 65) = 'A';
        put_text(t, 0x30500, "hello, world");
        s->keep();
        return s;
    }();
    return *p;
}

}  // namespace fuzz
