// Two-operand operations of the stack machine: arithmetic, remainder,
// bitwise operations, shifts, pointer arithmetic, indexing and comparisons.
// Integers wrap to their width; floating values are computed in extended
// precision and rounded to the operand's format when stored.
#include <cstdlib>

#include "cxint.hpp"

namespace cppeval {

namespace {

enum class Op { Add, Sub, Mul, Div, Mod, And, Or, Xor };

bool pop_two(StackItem **l, StackItem **r) {
    *r = PopStack();
    if (!*r) return false;
    *l = PopStack();
    if (!*l) {
        FreeStackItem(*r);
        return false;
    }
    return true;
}

void refuse(StackItem *l, StackItem *r, u32 status) {
    FreeStackItem(l);
    FreeStackItem(r);
    cx.rc = status;
}

void drop_value(StackItem *item) {
    std::free(item->value);
    item->value = nullptr;
}

// L becomes the immediate result and is pushed; R is freed.
void finish(StackItem *l, StackItem *r, u32 size) {
    FreeStackItem(r);
    l->location = LOC_IMMEDIATE;
    l->size_or_reg = size;
    PushStack(l);
}

bool same_code(const StackItem *l, const StackItem *r) { return item_ti(l) == item_ti(r); }

// Integer operation in the operands' width; false when it does not apply.
bool int_op(Op op, u32 code, StackItem *l, const StackItem *r) {
    i64 a = read_int(l->value, code), b = read_int(r->value, code), v = 0;
    switch (op) {
    case Op::Add: v = a + b; break;
    case Op::Sub: v = a - b; break;
    case Op::Mul: v = static_cast<i64>(static_cast<u64>(a) * static_cast<u64>(b)); break;
    case Op::Div:
        if (b == 0) { cx.DivideByZeroError = 1; drop_value(l); return true; }
        v = a / b;
        break;
    case Op::Mod:
        if (b == 0) { cx.DivideByZeroError = 1; return true; }
        v = a % b;
        break;
    case Op::And: v = a & b; break;
    case Op::Or: v = a | b; break;
    case Op::Xor: v = a ^ b; break;
    }
    write_int(l->value, code, v);
    return true;
}

// Floating operation; false (rc 3) for remainder and bitwise operators.
bool float_op(Op op, u32 code, StackItem *l, const StackItem *r) {
    long double a = load_real(l->value, code), b = load_real(r->value, code), v = 0;
    switch (op) {
    case Op::Add: v = a + b; break;
    case Op::Sub: v = a - b; break;
    case Op::Mul: v = a * b; break;
    case Op::Div:
        if (b == 0.0L) { cx.DivideByZeroError = 1; drop_value(l); return true; }
        v = a / b;
        break;
    default: return false;
    }
    store_real(l->value, code, v);
    return true;
}

// Pointer difference of genSubtract: the raw byte difference as a long.
void pointer_difference(StackItem *l, StackItem *r) {
    if (!r->mangled && ensure_mangled(r, start_context())) {
        refuse(l, r, cx.rc);
        return;
    }
    if (!r->mangled || (r->mangled[0] != 'P' && r->mangled[0] != 'A')) {
        refuse(l, r, RC_UNSUPPORTED);
        return;
    }
    u32 v = value32(l) - value32(r);
    if (!widen(l, 4)) { refuse(l, r, RC_INTERNAL); return; }
    wr32(l->value, v);
    set_item_ti(l, prim(P_LONG));
    l->levels = 0;
    finish(l, r, 4);
}

void arith(Op op, const char *name) {
    trace("%s\n", name);
    if (cx.rc) return;
    StackItem *l, *r;
    if (!pop_two(&l, &r)) return;
    if (!l->value || !r->value) {
        drop_value(l);
        finish(l, r, gettypesize(0, item_context(l), item_ti(l)));
        return;
    }
    TI rt = item_ti(r);
    u32 code = rt.i;
    bool arithmetic = rt.prim() && (is_int_code(code) || is_float_code(code));
    if (!arithmetic) {
        if (op == Op::Sub) return pointer_difference(l, r);
        trace("%s E1\n", name);
        return refuse(l, r, RC_UNSUPPORTED);
    }
    if (!same_code(l, r)) return refuse(l, r, RC_UNSUPPORTED);
    if (is_int_code(code)) {
        int_op(op, code, l, r);
    } else if (!float_op(op, code, l, r)) {
        trace("%s E2\n", name);
        return refuse(l, r, RC_WRONG_TYPE);
    }
    finish(l, r, gettypesize(0, item_context(l), item_ti(l)));
}

enum class Shift { Left, Arith, Logical };

void shift(Shift kind, const char *name) {
    trace("%s\n", name);
    if (cx.rc) return;
    StackItem *l, *r;
    if (!pop_two(&l, &r)) return;
    if (l->value && r->value) {
        TI lt = item_ti(l);
        u32 code = lt.i;
        if (!lt.prim() || code < P_CHAR || code > P_LDOUBLE || code == 0x83 || code == 0x87)
            return refuse(l, r, RC_UNSUPPORTED);
        if (code != P_LONG && code != P_ULONG) return refuse(l, r, RC_WRONG_TYPE);
        u32 v = rd32(l->value);
        i32 count = static_cast<i32>(value32(r));
        if (count < 0) count &= 31;
        bool fill = kind == Shift::Arith && code == P_LONG;
        if (count > 31) v = fill ? static_cast<u32>(static_cast<i32>(v) >> 31) : 0;
        else if (kind == Shift::Left) v <<= count;
        else if (fill) v = static_cast<u32>(static_cast<i32>(v) >> count);
        else v >>= count;
        wr32(l->value, v);
    } else {
        drop_value(l);
    }
    finish(l, r, 4);
}

// The start of the pointer operations: status 15 (a string literal on the
// stack) becomes 1.
bool pointer_op_start(const char *name) {
    trace("%s\n", name);
    if (cx.rc == RC_STRING) cx.rc = RC_UNSUPPORTED;
    return cx.rc == 0;
}

// Relational comparison of two items of one arithmetic code: 1, 0, or -1
// when the code is not one of the nine.
int compare(const StackItem *l, const StackItem *r, bool greater) {
    TI rt = item_ti(r);
    if (!rt.prim() || !same_code(l, r)) return -1;
    u32 code = rt.i;
    if (is_int_code(code)) {
        i64 a = read_int(l->value, code), b = read_int(r->value, code);
        return greater ? a > b : a < b;
    }
    if (is_float_code(code)) {
        long double a = load_real(l->value, code), b = load_real(r->value, code);
        return greater ? a > b : a < b;
    }
    return -1;
}

void relational(bool greater, const char *name) {
    trace("%s\n", name);
    if (cx.rc) return;
    StackItem *l, *r;
    if (!pop_two(&l, &r)) return;
    bool both = l->value && r->value;
    int v = both ? compare(l, r, greater) : 0;
    FreeStackItem(l);
    FreeStackItem(r);
    if (v < 0) { cx.rc = RC_UNSUPPORTED; return; }
    if (StackItem *res = long_item(both, static_cast<u32>(v))) PushStack(res);
}

}  // namespace

void genAdd() { arith(Op::Add, "genAdd"); }
void genSubtract() { arith(Op::Sub, "genSubtract"); }
void genMult() { arith(Op::Mul, "genMult"); }
void genDivide() { arith(Op::Div, "genDivide"); }
void genModulus() { arith(Op::Mod, "genModulus"); }
void genBitAnd() { arith(Op::And, "genBitAnd"); }
void genBitOr() { arith(Op::Or, "genBitOr"); }
void genBitXor() { arith(Op::Xor, "genBitXor"); }
void genLogicalShiftLeft() { shift(Shift::Left, "genLogicalShiftLeft"); }
void genArithmeticShiftRight() { shift(Shift::Arith, "genArithmeticShiftRight"); }
void genLogicalShiftRight() { shift(Shift::Logical, "genLogicalShiftRight"); }

void genIndex(int element_size) {
    if (!pointer_op_start("genIndex")) return;
    StackItem *l, *r;
    if (!pop_two(&l, &r)) return;
    if (l->value && r->value) {
        u32 v = static_cast<u32>(element_size) * value32(r) + value32(l);
        if (!widen(l, 4)) return refuse(l, r, RC_INTERNAL);
        wr32(l->value, v);
    } else {
        drop_value(l);
    }
    finish(l, r, 4);
}

void genPointerAdd() {
    if (!pointer_op_start("genPointerAdd")) return;
    StackItem *l, *r;
    if (!pop_two(&l, &r)) return;
    if (l->value && r->value) {
        u32 off = value32(r), base = value32(l);
        ScopeRecord *s = r->scope;
        if (s && ti_of(s->CTI).t) {
            ClassInfo *ci = typeClassInfo(s);
            u32 extra = 0;
            if (ci && (ci->flags & CLASS_IS_CLASS) && (ci->flags & CLASS_IS_OBJECT_MODEL) &&
                DbgExprZubCalcClassOffset_v2(s->context, base, ti_of(s->CTI), &extra) == 0)
                off += extra;
        }
        if (!widen(l, 4)) return refuse(l, r, RC_INTERNAL);
        wr32(l->value, base + off);
    } else {
        drop_value(l);
    }
    finish(l, r, 4);
}

void genPointerSubtract() {
    if (!pointer_op_start("genPointerSubtract")) return;
    StackItem *l, *r;
    if (!pop_two(&l, &r)) return;
    if (l->value && r->value) {
        u32 v = value32(l) - value32(r);
        if (!widen(l, 4)) return refuse(l, r, RC_INTERNAL);
        wr32(l->value, v);
    } else {
        drop_value(l);
    }
    set_item_ti(l, prim(P_LONG));
    l->levels = 0;
    finish(l, r, 4);
}

void genLT() { relational(false, "genLT"); }
void genGT() { relational(true, "genGT"); }

void genEQ() {
    trace("genEQ\n");
    if (cx.rc) return;
    StackItem *l, *r;
    if (!pop_two(&l, &r)) return;
    bool both = l->value && r->value;
    int v = 0;
    if (both) {
        TI rt = item_ti(r);
        u32 code = rt.i;
        if (rt.prim() && same_code(l, r) && is_int_code(code)) {
            v = read_int(l->value, code) == read_int(r->value, code);
        } else if (rt.prim() && same_code(l, r) && is_float_code(code)) {
            v = load_real(l->value, code) == load_real(r->value, code);
        } else {
            cx.rc = 0;
            if ((!l->mangled && ensure_mangled(l, item_context(l))) ||
                (!r->mangled && ensure_mangled(r, item_context(r)))) {
                return refuse(l, r, cx.rc);
            }
            if (!is_pointer(l->mangled, 0) || !is_pointer(r->mangled, 0)) return refuse(l, r, RC_UNSUPPORTED);
            v = value32(l) == value32(r);
        }
    }
    FreeStackItem(l);
    FreeStackItem(r);
    if (StackItem *res = long_item(both, static_cast<u32>(v))) PushStack(res);
}

void genLE() { genGT(); genNot(); }
void genGE() { genLT(); genNot(); }
void genNE() { genEQ(); genNot(); }

void genColon() {
    trace("genColon\n");
    if (!cx.rc) cx.rc = RC_UNSUPPORTED;
}

}  // namespace cppeval
