// Generation of the operator nodes: comma, arithmetic, bitwise, shift,
// comparisons, the short-circuit logical operators and the unary operators.
#include "gencommon.hpp"
#include "cxxcurs.hpp"

using namespace cppeval;

namespace {

void push_int(int v) {
    if (gen_live()) genLoadIntegralConstant(static_cast<u32>(v), nullptr, 1, 4);
}

// Both operands are tested one after the other; the right one is generated
// only when the left does not decide the result.
void logical(eExprWith2Operands *node, bool isAnd) {
    node->lhs->Generate(LOAD_VALUE, 0, 0);
    // The test pops the value. Without a live pass it reports zero, so && then skips its right
    // operand and || still walks it.
    bool leftTrue = !gen_tests_zero(node->lhs->type);
    int result;
    // A false left side decides && as 0 and a true one decides || as 1: for 0 && x, false != true
    // holds and x is not generated.
    if (leftTrue != isAnd) {
        result = leftTrue ? 1 : 0;
    } else {
        node->rhs->Generate(LOAD_VALUE, 0, 0);
        result = gen_tests_zero(node->rhs->type) ? 0 : 1;
    }
    push_int(result);
}

// These are the bits gen_signed reads: 0xE00 for int, short and long, 0x10000 for unsigned. A null
// type counts as not unsigned.
bool unsigned_int(Type *t) { return t && (t->kind & 0xE00) && (t->kind & 0x10000); }

}  // namespace

void eCommaExpr::Generate(GenKind kind, long label1, long label2) {
    gen_frame();
    FE_ASSERT(type != nullptr);
    FE_ASSERT(lhs.get() != nullptr && rhs.get() != nullptr);
    // The right operand generates the comma's side records after its value.
    for (int which = 2; which <= 3; ++which) {
        // The records are moved, not copied, and this comes before the right operand is generated
        // because that generation is what uses them.
        if (SideGet(which)) {
            rhs->Side(which) = SideGet(which);
            Side(which) = nullptr;
        }
    }
    lhs->Generate(NO_LOAD, 0, 0);
    rhs->Generate(kind, label1, label2);
    addr_share(this, rhs.get());
}

void eBinExpr::Generate(GenKind kind, long, long) {
    gen_frame();
    int what = WhatAmI();
    if (what == logicalAndExpr || what == logicalOrExpr) {
        logical(this, what == logicalAndExpr);
        return;
    }
    FE_ASSERT(kind != LOAD_ADDRESS && kind != STORE_VALUE);
    FE_ASSERT(lhs.get() != nullptr && rhs.get() != nullptr);
    FE_ASSERT(type != nullptr);
    // Comparisons form no address; the other operators the left side's.
    bool compares = what >= notEqualExpr && what <= greaterEqualExpr;
    if (kind == NO_LOAD) {
        lhs->Generate(NO_LOAD, 0, 0);
        rhs->Generate(NO_LOAD, 0, 0);
        // The range test above rests on the order of the node kinds: a kind inserted between
        // notEqualExpr and greaterEqualExpr would count as a comparison and get no record here.
        if (!compares) addr_share(this, lhs.get());
    } else {
        // The left value is pushed first and the right one ends on top; subtraction, division,
        // shifts and ordering comparisons depend on this order.
        lhs->Generate(LOAD_VALUE, 0, 0);
        rhs->Generate(LOAD_VALUE, 0, 0);
        if (!compares) addr_share(this, lhs.get());
        GenerateOp(gen_rep(lhs->type), gen_rep(rhs->type));
    }
    GenDestructorCalls();
    gen_branch(kind);
}

void eBinExpr::GenerateOp(Type *l, Type *r) {
    if (!gen_live()) {
        FE_ASSERT(WhatAmI() != memPtrExpr && WhatAmI() != memRefExpr);
        return;
    }
    switch (WhatAmI()) {
    case addExpr:
        FE_ASSERT(l != nullptr);
        // Only the left type is looked at, so the pointer of a pointer sum has to be the left
        // operand to reach genPointerAdd.
        if (l->IsPtrType()) genPointerAdd();
        else genAdd();
        break;
    case subExpr:
        FE_ASSERT(l != nullptr && r != nullptr);
        // p - 2 moves a pointer and takes the pointer form; p - q has pointers on both sides and
        // goes to genSubtract.
        if (l->IsPtrType() && !r->IsPtrType()) genPointerSubtract();
        else genSubtract();
        break;
    case multExpr: genMult(); break;
    case divExpr: genDivide(); break;
    case modExpr: genModulus(); break;
    case bitwiseAndExpr: genBitAnd(); break;
    case bitwiseOrExpr: genBitOr(); break;
    case bitwiseXorExpr: genBitXor(); break;
    case leftShiftExpr: genLogicalShiftLeft(); break;
    case rightShiftExpr:
        // The left operand's type alone picks the shift: as an int, -8 >> 1 gives -4, while the
        // same 32 bits taken as unsigned give 0x7FFFFFFC.
        if (unsigned_int(l)) genLogicalShiftRight();
        else genArithmeticShiftRight();
        break;
    case equalExpr: genEQ(); break;
    case notEqualExpr: genNE(); break;
    case lessExpr: genLT(); break;
    case lessEqualExpr: genLE(); break;
    case greaterExpr: genGT(); break;
    case greaterEqualExpr: genGE(); break;
    default: FE_ASSERT(false);  // ->* and .* select no member here
    }
}

void eUnaryExpr::Generate(GenKind kind, long label1, long label2) {
    gen_frame();
    FE_ASSERT(expr.get() != nullptr);
    if (WhatAmI() == logNotExpr && kind == LOAD_CONDITION) {
        // A negated condition branches to the other label.
        for (int which = 2; which <= 3; ++which) {
            if (SideGet(which)) {
                expr->Side(which) = SideGet(which);
                Side(which) = nullptr;
            }
        }
        expr->Generate(LOAD_CONDITION, label2, label1);
        return;
    }
    FE_ASSERT(type != nullptr);
    FE_ASSERT(kind != LOAD_ADDRESS && kind != STORE_VALUE);
    if (kind == NO_LOAD) {
        expr->Generate(NO_LOAD, 0, 0);
    } else {
        expr->Generate(LOAD_VALUE, 0, 0);
        // The argument is unused: the operator reads the operand's type from expr itself.
        GenerateOp(nullptr);
    }
    GenDestructorCalls();
    gen_branch(kind);
}

void eUnaryExpr::GenerateOp(Type *) {
    Type *t = gen_unqual(expr->type);
    if (!gen_live()) return;
    switch (WhatAmI()) {
    case unaryPlusExpr: break;
    case onesCompExpr: genComplement(); break;
    case logNotExpr:
        // For a pointer, !p is generated as p == null, with the null pushed above the value
        // already on the stack.
        if (t->IsPtr()) {
            genLoadNULL();
            genEQ();
        } else {
            gen_enum_as_int(t);
            genNot();
        }
        break;
    case unaryMinusExpr:
        // For 1u the value becomes the int 1, then -1, and converting back gives 4294967295 with a
        // 32-bit unsigned int.
        if (unsigned_int(t)) {
            // Negated as an int, the result keeps the unsigned type.
            genConvert(gen_mangled(CreateBaseType('i', 0)));
            genNegate();
            genConvert(gen_mangled(t));
        } else if (gen_signed(t) || (t->kind & 0x7000)) {
            // gen_signed does not cover reals, so their kind bits, 0x7000, are tested separately
            // to bring them here.
            genNegate();
        }
        break;
    default: FE_ASSERT(false);
    }
}
