// A program file through the emulated machine's loader: its application
// type, then a load into a fresh process (objects, fixups, imports), whose
// modules are dropped again.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "machine.hpp"
#include "scratch.hpp"

using namespace tmach;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string path = fuzz::scratch_file("F.EXE", data, size);
    File_Image file;
    if (file.open(path)) {
        std::uint32_t flags = 0;
        lx_app_type(file, flags);
    }
    auto p = std::make_shared<Process>();
    if (uc_open(UC_ARCH_X86, UC_MODE_32, &p->uc) != UC_ERR_OK) std::abort();
    std::vector<std::uint32_t> loaded;
    std::string failed;
    std::uint32_t handle = 0;
    if (load_module(*p, path, fuzz::scratch_dir(), loaded, failed, handle) == 0) {
        auto m = Machine::get().module(handle);
        if (!m) std::abort();
    }
    for (std::uint32_t h : loaded) Machine::get().drop_module(h);
    return 0;
}
