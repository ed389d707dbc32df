// Shared pieces of the member-access checks: the flag bits they read and
// set, and the generated nodes they build.
#ifndef CHECK_MEMBER_HPP
#define CHECK_MEMBER_HPP

#include "../parse/enodes.hpp"

#include <cstdint>

class Type;
class ClassType;

namespace memberaccess {

// Node flags.
enum : uint32_t {
    kWritable = 0x20,
    kLvalue = 0x40,
    kStorage = 0x80,
    kSideEffects = 0x200,
    kAddressCalc = 0x400,
    kChecked = 0x800,
    kGenerated = 0x1000,
    kNoAccessCheck = 0x4000,
    kConstructed = 0x100000,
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
    kCtxKeepReference = 0x10,
    kCtxMemberName = 0x18,
    kCtxAddressOf = 0x100,
    kCtxSideEffect = 0x200,
    kCtxDotOperand = 0x400,
    kCtxCallee = 0x1000,
    kCtxArrowOperand = 0x8000,
    kCtxStaticFuncName = 0x9108,
    kOperandMask = 0x38807,
};

// A generated node at the position of `at`, unchecked, use count 0.
template <class T>
T* NewNode(eExpr* at)
{
    T* n = new T(at->owner.get(), at->file, at->line, 0);
    n->flags |= kGenerated;
    return n;
}

eAddressExpr* NewAddressOf(eExpr* operand);
// A pointer to `base` made from the pointer `ptr` (flag: through a virtual
// base).
ePtrDtoB* NewPtrDtoB(eExpr* ptr, ClassType* base, uint32_t flag);

} // namespace memberaccess

#endif
