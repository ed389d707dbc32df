// Mangled names through the runtime's demangler with every option set.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "rt/demangle.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    std::string name(reinterpret_cast<const char*>(data + 1), size - 1);
    char* rest = nullptr;
    std::unique_ptr<DemangledName> d(Demangle(name.c_str(), rest, data[0] & DemangleAll));
    // What is left over lies inside the name.
    if (!rest || rest < name.c_str() || rest > name.c_str() + name.size()) std::abort();
    return 0;
}
