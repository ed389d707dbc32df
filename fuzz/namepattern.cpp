// A typed name pattern and a name: the pattern up to the first zero byte,
// compiled as info functions compiles it, then matched against the rest.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "namepattern.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const char* text = reinterpret_cast<const char*>(data);
    const void* zero = std::memchr(data, 0, size);
    std::size_t cut = zero ? static_cast<const std::uint8_t*>(zero) - data : size;
    std::string pattern(text, cut), name(cut < size ? text + cut + 1 : text + size, text + size);
    Name_Pattern p;
    std::string error;
    if (p.compile(pattern, error)) {
        p.search(name);
        p.search(pattern);
    }
    return 0;
}
