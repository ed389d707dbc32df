// Reading the packed symbol records the evaluators' services hand out: 32-bit
// words and the 4-byte text pointers at fixed offsets.
#pragma once

#include <cstdint>
#include <cstring>

namespace evalbytes {

inline std::uint32_t rd32(const std::uint8_t *p) {
    std::uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

inline const char *text_at(const std::uint8_t *p) {
    return reinterpret_cast<const char *>(static_cast<std::uintptr_t>(rd32(p)));
}

}  // namespace evalbytes
