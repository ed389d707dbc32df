// Shared pieces of the member-access checks: the flag bits they read and
// set beside the common ones of the checks.
#ifndef CHECK_MEMBER_HPP
#define CHECK_MEMBER_HPP

#include "checkutil.hpp"

#include <cstdint>

namespace memberaccess {

using namespace check;

// Node flags.
enum : uint32_t {
    kNoAccessCheck = 0x4000,
    kThroughVirtualBase = 0x8000,
};

// Member identifier flags.
enum : uint32_t {
    kExactScope = 0x1000000,
    kObjectKnown = 0x2000000,
    kViaVirtualBase = 0x8000000,
    kDestructorName = 0x10000000,
    kPresetType = 0x80000000,
};

// Context flags.
enum : long {
    kCtxMemberName = 0x18,
    kCtxSideEffect = 0x200,
    kCtxDotOperand = 0x400,
    kCtxArrowOperand = 0x8000,
    kCtxStaticFuncName = 0x9108,
};

} // namespace memberaccess

#endif
