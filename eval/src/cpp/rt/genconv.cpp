// Generation of the nodes the checks insert: the pointer adjustments
// between a derived class and its bases, temporaries and the marker nodes.
#include "gencommon.hpp"

using namespace cppeval;

namespace {

// Null pointers stay null: the adjustment runs on a non-null value only,
// tested on a duplicate, unless the node knows the value is not null.
template <class Adjust>
void adjust_pointer(eExprWith1Operand *node, VarName *tempVar, GenKind kind, Adjust step) {
    gen_frame();
    FE_ASSERT(node->expr.get() != nullptr);
    FE_ASSERT(kind == LOAD_VALUE || kind == LOAD_CONDITION || kind == NO_LOAD);
    if (kind != NO_LOAD || tempVar) {
        node->expr->Generate(LOAD_VALUE, 0, 0);
        FE_ASSERT(tempVar == nullptr);
        bool adjust = true;
        if (!node->TestFlag(0x1000000) && gen_live()) {
            genDupValue();
            adjust = ValueOnStackIsZero() == 0;
        }
        if (adjust && gen_live()) step();
    } else {
        node->expr->Generate(NO_LOAD, 0, 0);
    }
    addr_share(node, node->expr.get());
    node->GenDestructorCalls();
    gen_branch(kind);
}

}  // namespace

void ePtrDtoB::Generate(GenKind kind, long, long) {
    adjust_pointer(this, tempVar, kind, [this] {
        // The virtual base's address is held in the derived object.
        if (IsVirtualBase()) {
            genLoadIndirect(vbpOffset, gen_mangled(CreatePtrType(CreateBaseType('i', 0))));
        }
        if (offset > 0) genIncStack(offset);
    });
}

void ePtrBtoD::Generate(GenKind kind, long, long) {
    adjust_pointer(this, tempVar, kind, [this] {
        FE_ASSERT(offset > 0);
        genDecStack(offset);
    });
}
