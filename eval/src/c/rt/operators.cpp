// Arithmetic, relational, bitwise and logical operators, with the evaluator's
// own conversion rules (operands meet at the larger of their sizes) and
// pointer arithmetic.
#include <cstdlib>

#include "ceval.hpp"

namespace cev {

namespace {

// Integer value of a value buffer by its primitive code.
i64 int_of(u32 code, const u8 *v) {
    // Signed codes widen with the sign and unsigned ones with zeros: the byte FF reads as -1 under
    // 0x80 and as 255 under 0x84. Unknown codes fall to the four-byte unsigned read, so callers
    // test is_int before they rely on the number.
    switch (code) {
    case 0x80: return static_cast<std::int8_t>(v[0]);
    case 0x84: return v[0];
    case 0x81: return static_cast<std::int16_t>(rd16(v));
    case 0x85: return rd16(v);
    case 0x82: return static_cast<i32>(rd32(v));
    default: return rd32(v);
    }
}

bool is_real(u32 c) { return c == 0x88 || c == 0x89 || c == 0x8A; }
bool is_signed(u32 c) { return c == 0x80 || c == 0x81 || c == 0x82; }
bool is_int(u32 c) { return is_signed(c) || c == 0x84 || c == 0x85 || c == 0x86; }

long double real_of(u32 code, const u8 *v) {
    if (code == 0x88) { float f; std::memcpy(&f, v, 4); return f; }
    if (code == 0x89) { double d; std::memcpy(&d, v, 8); return d; }
    // Ten bytes are copied into a wider object, so the rest of x is zeroed first.
    long double x = 0;
    std::memcpy(&x, v, 10);
    return x;
}

// Rounds x to the width of the code. The last branch writes ten bytes, although code_size gives 16
// for 0x8A, so the tail of such a buffer keeps what it held.
void put_real(u32 code, long double x, u8 *v) {
    if (code == 0x88) { float f = static_cast<float>(x); std::memcpy(v, &f, 4); }
    else if (code == 0x89) { double d = static_cast<double>(x); std::memcpy(v, &d, 8); }
    else std::memcpy(v, &x, 10);
}

// The default covers 0x82, 0x86 and 0x88, but it also answers 4 for a code it does not know.
u32 code_size(u32 c) {
    switch (c) {
    case 0x80: case 0x84: return 1;
    case 0x81: case 0x85: return 2;
    case 0x89: return 8;
    case 0x8A: return 16;
    default: return 4;
    }
}

// Stores the low bytes, lowest first, and drops the rest, which is how results wrap to their
// width: 200 stored under 0x80 is the byte C8, and int_of reads it back as -56. The bound of 8
// keeps the shift below the 64 bits of x.
void put_int(u32 code, u64 x, u8 *v) {
    u32 n = code_size(code);
    for (u32 i = 0; i < n && i < 8; ++i) v[i] = static_cast<u8>(x >> (8 * i));
}

// Maps a size and class letter to a primitive code. A pair with no code, such as size 8 with class
// U, fails and leaves *code unset. Class P shares the unsigned codes, so addresses are compared as
// unsigned numbers.
u16 ConvertTo(u32 size, char cls, u32 *code) {
    switch (size) {
    case 1: if (cls == 'S') { *code = 0x80; return 0; } if (cls == 'U') { *code = 0x84; return 0; } break;
    case 2: if (cls == 'S') { *code = 0x81; return 0; } if (cls == 'U' || cls == 'P') { *code = 0x85; return 0; } break;
    case 4:
        if (cls == 'S') { *code = 0x82; return 0; }
        if (cls == 'U' || cls == 'P') { *code = 0x86; return 0; }
        if (cls == 'R') { *code = 0x88; return 0; }
        break;
    case 8: if (cls == 'R') { *code = 0x89; return 0; } break;
    case 16: if (cls == 'R') { *code = 0x8A; return 0; } break;
    }
    return RC_BAD_TYPE;
}

// Picks the code both operands are cast to before an operation. The size is the larger of the two
// and nothing is widened to four bytes first: two 0x84 operands stay 0x84, so 200 + 100 gives 300,
// stored as 44.
u16 PromotedType(const WorkSlot *l, const WorkSlot *r, u32 *code, u16 op) {
    char lc, rc_;
    u32 ls, rs;
    u16 rc = get_class_and_size(l, &lc, &ls);
    if (rc) return rc;
    if ((rc = get_class_and_size(r, &rc_, &rs)) != 0) return rc;
    u32 size = ls > rs ? ls : rs;
    auto odd = [](char c) { return c == 'I' || c == 'B' || c == 'C' || c == 'V'; };
    // These classes have no arithmetic here, and refusing them first leaves P, R, S and U for the
    // cases below.
    if (odd(lc) || odd(rc_)) return RC_UNSUPPORTED;
    char cls;
    if (lc == 'P' && rc_ == 'P') {
        cls = 'P';
    } else if (lc == 'P' || rc_ == 'P') {
        char other = lc == 'P' ? rc_ : lc;
        // Against a number, a pointer may be tested for equality but not ordered. An address
        // compared with a 4-byte integer meets it at 0x86.
        if (op == EXPR_OP_EQ || op == EXPR_OP_NE) {
            if (other == 'I' || other == 'R') return RC_BAD_TYPE;
            cls = 'P';
        } else if (op == EXPR_OP_LOGAND || op == EXPR_OP_LOGOR) {
            cls = other == 'R' ? 'R' : 'P';
        } else {
            return RC_UNSUPPORTED;
        }
    } else if (lc == 'R' || rc_ == 'R') {
        cls = 'R';
    } else if ((lc == 'U' && ls == 4) || (rc_ == 'U' && rs == 4) || (lc != 'S' && rc_ != 'S')) {
        // Unsigned wins through a 4-byte unsigned operand, or when neither side is signed. A
        // 2-byte unsigned with a 2-byte signed operand therefore meets at the signed 0x81.
        cls = 'U';
    } else {
        cls = 'S';
    }
    return ConvertTo(size, cls, code);
}

// The operand may hang on either side of a unary node; Left is preferred when both are set.
ExprNode *unary_operand(ExprNode *node) { return node->Left ? node->Left : node->Right; }

void binary_text(WorkSlot *s, const WorkSlot *l, const char *op, const WorkSlot *r) {
    if (evaluating()) set_name(s, BuildName(3, l->name, op, r->name));
}

// A fresh result slot of a primitive code, with a zeroed buffer when values
// are computed.
WorkSlot *result_slot(ExprNode *node, u32 code) {
    // While validating, no buffer is allocated here, so callers must keep their writes to value
    // behind a validating() test. A null return means that either the slot or its buffer could not
    // be had.
    WorkSlot *s = SetupWorkSlot(node);
    if (!s) return nullptr;
    s->kind = LOC_VALUE;
    s->type = prim(code);
    s->extra = code_size(code);
    if (!validating() && !alloc_value(s, code_size(code))) return nullptr;
    return s;
}

// ---- unary ------------------------------------------------------------------

u16 do_unary(ExprNode *node, u16 op) {
    WorkSlot *a;
    u16 rc = eval_child(unary_operand(node), &a);
    if (rc) return rc;
    TI rt = GetDataType(a->type);
    // An address (the levels '&' adds) is no number to negate or complement.
    if (op != EXPR_OP_NOT && (!rt.prim() || a->levels)) return RC_UNSUPPORTED;
    // Negation works in the operand's own code, complement in 0x82 and logical not in 0x86.
    // Complementing a byte that holds 5 thus gives the four-byte value -6.
    u32 code = op == EXPR_OP_NEGATE ? rt.index : op == EXPR_OP_COMPLEMENT ? 0x82 : 0x86;
    if (op == EXPR_OP_NEGATE && !is_int(code) && !is_real(code)) return RC_BAD_TYPE;
    WorkSlot *s = SetupWorkSlot(node);
    if (!s) return RC_INTERNAL;
    // The cast puts the converted operand into the result slot, and the operation then rewrites
    // that buffer in place.
    if ((rc = simple_cast(a, code, s)) != 0) return rc;
    if (!validating()) {
        u8 *v = s->value;
        if (op == EXPR_OP_NEGATE) {
            // The sign of a 4-byte real is the top bit of its last byte, so flipping it negates
            // without a conversion: 1.0 ends in 3F and -1.0 in BF. For integers the negation wraps
            // in put_int, so -128 under 0x80 stays -128.
            if (code == 0x88) v[3] ^= 0x80;
            else if (is_real(code)) put_real(code, -real_of(code, v), v);
            else put_int(code, static_cast<u64>(-int_of(code, v)), v);
            // A negated zero is zero: -0.0 shows as 0, as a subtraction from 0 gives.
            if (is_real(code) && real_of(code, v) == 0) put_real(code, 0.0L, v);
        } else if (op == EXPR_OP_COMPLEMENT) {
            wr32(v, ~rd32(v));
        } else {
            wr32(v, rd32(v) == 0 ? 1 : 0);
        }
    }
    // The operator code itself is the index, so this table rests on negate, complement and not
    // being numbered 1, 2 and 3.
    static const char *const texts[] = {"", "-", "~", "!"};
    if (evaluating()) set_name(s, BuildName(2, texts[op], a->name));
    return RC_OK;
}

// ---- pointer arithmetic -----------------------------------------------------

struct PtrInfo {
    // The type whose size is the unit of a step or of a difference.
    TI element;
    // Selects the kind of pointer that pointer_value asks ReadPointerAddr to read.
    bool far = false;
    // Set when the operand is an array: its own address is then the pointer value, and no pointer
    // is read from memory.
    bool array = false;
};

// Finds what a pointer operand points at. The tests run from the slot inwards: levels added to the
// slot, then a primitive pointer code, then the type's record, and last a primitive pointer code
// that the record lookup resolved to.
u16 pointer_element(const WorkSlot *p, PtrInfo *pi) {
    // With levels set, the slot's type is taken as the element directly and no record is looked
    // up.
    if (p->levels) {
        pi->element = p->type;
        return RC_OK;
    }
    if (p->type.prim()) {
        if (!is_ptr_code(p->type.index)) return RC_BAD_TYPE;
        pi->element = prim(base_code(p->type.index));
        pi->far = ptr_mode(p->type.index) == 0x40;
        return RC_OK;
    }
    TI r;
    const u8 *rec = GetTypeNode(p->type, &r);
    if (rec && rec[0] == K_POINTER) {
        pi->element = rdti(rec + 5);
        // Bit 2 of the attribute word marks a far pointer.
        pi->far = (rd32(rec + 1) & 2) != 0;
        return RC_OK;
    }
    if (rec && rec[0] == K_ARRAY) {
        pi->element = rdti(rec + 21);
        pi->array = true;
        return RC_OK;
    }
    if (r.prim() && is_ptr_code(r.index)) {
        pi->element = prim(base_code(r.index));
        pi->far = ptr_mode(r.index) != 0x20;
        return RC_OK;
    }
    return RC_BAD_TYPE;
}

// The address value a pointer operand stands for.
u16 pointer_value(const WorkSlot *p, const PtrInfo &pi, u32 *out) {
    // A computed pointer is held in the slot's buffer, so this test comes before those that use
    // the slot's address. A missing buffer means there is no value to work with.
    if (p->kind == LOC_VALUE) {
        if (!p->value) return RC_NOT_LIVE;
        *out = held_pointer(p);
        return RC_OK;
    }
    if (pi.array) {
        *out = p->address;
        return RC_OK;
    }
    // What remains is a pointer variable, whose content has to be fetched from debuggee memory.
    if (p->kind != LOC_MEMORY) return RC_BAD_TYPE;
    return ReadPointerAddr(p->address, pi.far ? 2 : 1, out);
}

// Moves a pointer by a whole number of elements; mode 1 adds and mode 2 subtracts. The operands
// come by role, not by side, so need_pointer_math can pass an integer that stood on the left of a
// plus.
u16 pointer_math(ExprNode *node, WorkSlot *integer, WorkSlot *pointer, int mode) {
    PtrInfo pi;
    u16 rc = pointer_element(pointer, &pi);
    if (rc) return rc;
    WorkSlot *s = SetupWorkSlot(node);
    if (!s) return RC_INTERNAL;
    // This function owns the buffer of idx. After the cast, errors are collected in rc instead of
    // returned, so that the free below is reached on each path.
    WorkSlot idx;
    rc = simple_cast(integer, 0x82, &idx);
    if (rc == 0 && !validating()) {
        u32 base = 0;
        u32 esize = GetTypeSize(pi.element);
        // An element of size zero gives no step, so the operation is refused before the pointer is
        // read.
        rc = esize ? pointer_value(pointer, pi, &base) : RC_BAD_TYPE;
        if (rc == 0) {
            i32 n = static_cast<i32>(rd32(idx.value));
            // The step is negated and then scaled in unsigned arithmetic, which wraps as addresses
            // do. With base 0x1000, n = 3 and esize 4, mode 2 adds 0xFFFFFFF4 and gives 0xFF4.
            if (mode == 2) n = -n;
            if (!alloc_value(s, 4)) rc = RC_INTERNAL;
            else wr32(s->value, base + static_cast<u32>(n) * esize);
        }
    }
    std::free(idx.value);
    if (rc) return rc;
    // The type and kind are filled in after the arithmetic has succeeded; while validating, this
    // is all the result has.
    s->kind = LOC_VALUE;
    s->extra = 4;
    // An array stands for a pointer to its first element: the sum is such a
    // pointer, not an array held at the computed address's bytes. Off a
    // string literal it is a plain pointer to its characters: the literal
    // mark would take the 4-byte address for characters.
    s->type = pi.array ? pi.element : pointer->type;
    s->levels = pi.array || pointer->levels == STRING_LEVELS ? 1 : pointer->levels;
    if (evaluating()) set_name(s, BuildName(3, pointer->name, mode == 1 ? "+" : "-", integer->name));
    return RC_OK;
}

// Gives the distance between two pointers in elements of the left operand's type.
u16 pointer_subtract(ExprNode *node, WorkSlot *l, WorkSlot *r) {
    PtrInfo pl, pr;
    u16 rc = pointer_element(l, &pl);
    if (rc) return rc;
    if ((rc = pointer_element(r, &pr)) != 0) return rc;
    // The difference is signed: a pointer below the other gives a negative count.
    WorkSlot *s = result_slot(node, 0x82);
    if (!s) return RC_INTERNAL;
    if (!validating()) {
        u32 a = 0, b = 0;
        if ((rc = pointer_value(l, pl, &a)) != 0) return rc;
        if ((rc = pointer_value(r, pr, &b)) != 0) return rc;
        u32 esize = GetTypeSize(pl.element);
        if (!esize) return RC_BAD_TYPE;
        // The division is done in double because esize is unsigned and would turn a negative
        // distance into a huge one. With a = 0x1000, b = 0x100C and esize 4, the difference is -12
        // and the result -3. The cast back truncates towards zero, so 10 / 4 gives 2.
        double diff = static_cast<double>(static_cast<i32>(a - b)) / esize;
        wr32(s->value, static_cast<u32>(static_cast<i32>(diff)));
    }
    s->extra = 4;
    binary_text(s, l, "-", r);
    return RC_OK;
}

// Returns true when the pointer check handled the operation (rc is then its outcome).
bool need_pointer_math(ExprNode *node, WorkSlot *l, WorkSlot *r, int mode, u16 *rc) {
    char lc, rc_;
    u32 ls, rs;
    // A failed class lookup counts as handled, so that do_arith returns this error and does not go
    // on to promotion.
    if ((*rc = get_class_and_size(l, &lc, &ls)) != 0) return true;
    if ((*rc = get_class_and_size(r, &rc_, &rs)) != 0) return true;
    // Reals are not counted as integers here, so a pointer plus a real ends in RC_BAD_TYPE below.
    bool li = lc == 'S' || lc == 'U', ri = rc_ == 'S' || rc_ == 'U';
    if (lc == 'P' && ri) *rc = pointer_math(node, r, l, mode);
    else if (li && rc_ == 'P') *rc = pointer_math(node, l, r, mode);
    else if (lc == 'P' && rc_ == 'P' && mode == 2) *rc = pointer_subtract(node, l, r);
    else if (lc == 'P' || rc_ == 'P') *rc = RC_BAD_TYPE;
    else return false;
    return true;
}

// ---- binary -----------------------------------------------------------------

const char *op_text(u16 op) {
    // The range is tested before the lookup, and a null spelling is replaced, so callers get a
    // string in either case.
    const char *s = op >= EXPR_OP_MUL && op <= EXPR_OP_LOGOR ? expr_op_spelling(op) : nullptr;
    return s ? s : "";
}

// out may be the same buffer as b, and do_arith calls it that way. Each branch therefore reads its
// operands before it writes: whole values for numbers, one byte at a time for the bitwise
// operators.
u16 compute(u16 op, u32 code, const u8 *a, const u8 *b, u8 *out) {
    if (op == EXPR_OP_BITAND || op == EXPR_OP_BITOR || op == EXPR_OP_BITXOR) {
        // Combined byte by byte over the code's size, whatever its class.
        u32 n = GetTypeSize(prim(code));
        for (u32 i = 0; i < n; ++i)
            out[i] = op == EXPR_OP_BITAND ? a[i] & b[i] : op == EXPR_OP_BITOR ? a[i] | b[i] : a[i] ^ b[i];
        return RC_OK;
    }
    if (is_real(code)) {
        long double x = real_of(code, a), y = real_of(code, b), z;
        switch (op) {
        case EXPR_OP_MUL: z = x * y; break;
        // The test also catches a negative zero, which compares equal to 0.0.
        case EXPR_OP_DIV: if (y == 0.0L) return RC_DIV_ZERO; z = x / y; break;
        case EXPR_OP_ADD: z = x + y; break;
        case EXPR_OP_SUB: z = x - y; break;
        default: return RC_BAD_TYPE;   // no remainder of reals
        }
        // The work is done in long double and rounded once, on the store.
        put_real(code, z, out);
        return RC_OK;
    }
    if (!is_int(code)) return RC_BAD_TYPE;
    i64 x = int_of(code, a), y = int_of(code, b);
    // Sums and products are formed unsigned, where wrapping is defined, and put_int then cuts them
    // to width: 100 + 100 under 0x80 is stored as C8, which reads as -56.
    u64 z;
    switch (op) {
    case EXPR_OP_MUL: z = static_cast<u64>(x) * static_cast<u64>(y); break;
    case EXPR_OP_ADD: z = static_cast<u64>(x) + static_cast<u64>(y); break;
    case EXPR_OP_SUB: z = static_cast<u64>(x) - static_cast<u64>(y); break;
    case EXPR_OP_DIV: case EXPR_OP_MOD:
        // Tested for both operators, since a native division by zero would stop the evaluator
        // itself. Quotients truncate towards zero: -7 / 2 is -3 and -7 % 2 is -1.
        if (y == 0) return RC_DIV_ZERO;
        // Values are at most 32 bits wide, held in 64: no overflow, and the
        // most negative value divided by -1 wraps to itself in its width.
        z = static_cast<u64>(op == EXPR_OP_DIV ? x / y : x % y);
        break;
    default: return RC_BAD_TYPE;
    }
    put_int(code, z, out);
    return RC_OK;
}

u16 do_arith(ExprNode *node, u16 op) {
    WorkSlot *l, *r;
    u16 rc = eval_children(node, &l, &r);
    if (rc) return rc;
    if (op == EXPR_OP_ADD || op == EXPR_OP_SUB) {
        // Pointers must be tried before promotion, because PromotedType refuses a pointer paired
        // with an integer for these two operators.
        if (need_pointer_math(node, l, r, op == EXPR_OP_ADD ? 1 : 2, &rc)) return rc;
    }
    u32 code;
    if ((rc = PromotedType(l, r, &code, op)) != 0) return rc;
    // Holds the converted left operand. The right one is cast straight into the result slot, which
    // gives the slot its type and buffer, and compute writes the result over it.
    WorkSlot a;
    WorkSlot *s = SetupWorkSlot(node);
    if (!s) return RC_INTERNAL;
    rc = simple_cast(l, code, &a);
    if (rc == 0) rc = simple_cast(r, code, s);
    if (rc == 0 && !validating()) {
        if (op == EXPR_OP_MOD && is_real(code)) rc = RC_BAD_TYPE;
        else rc = compute(op, code, a.value, s->value, s->value);
    }
    // Reached whether the casts and the arithmetic worked or not; the one earlier return comes
    // before the buffer can exist.
    std::free(a.value);
    if (rc) return rc;
    binary_text(s, l, op_text(op), r);
    return RC_OK;
}

// The result keeps the left operand's type, and the count does not take part in any promotion.
// From the first cast on, errors gather in rc so that the count's buffer is freed at the end.
u16 do_shift(ExprNode *node, u16 op) {
    WorkSlot *l, *r;
    u16 rc = eval_children(node, &l, &r);
    if (rc) return rc;
    WorkSlot cnt;
    rc = simple_cast(r, 0x82, &cnt);
    TI lt = GetDataType(l->type);
    WorkSlot *s = nullptr;
    if (rc == 0 && (!lt.prim() || l->levels)) rc = RC_UNSUPPORTED;
    if (rc == 0 && !(s = SetupWorkSlot(node))) rc = RC_INTERNAL;
    if (rc == 0) rc = simple_cast(l, lt.index, s);
    if (rc == 0 && !validating()) {
        u32 code = lt.index;
        if (!is_int(code)) {
            rc = RC_BAD_TYPE;
        } else {
            i32 n = static_cast<i32>(rd32(cnt.value));
            u32 bits = code_size(code) * 8;
            i64 v = int_of(code, s->value);
            u64 z;
            if (op == EXPR_OP_SHL) {
                // Counts above 31 push all bits out. The mask keeps the native shift within 0 to
                // 31 even for a negative count. Bits beyond the type are dropped on the store: FF
                // shifted left by 4 under 0x84 gives F0.
                z = n > 31 ? 0 : static_cast<u64>(v) << (n & 31);
            } else if (is_signed(code)) {
                // A signed right shift copies the sign, so -8 >> 1 is -4, and a count above 31
                // leaves -1 or 0.
                z = static_cast<u64>(n > 31 ? (v < 0 ? -1 : 0) : v >> (n & 31));
            } else {
                // Cut to the type's own width, so that zeros move in from the top.
                u64 uv = static_cast<u64>(v) & ((bits == 32) ? 0xFFFFFFFFull : ((1ull << bits) - 1));
                z = n > 31 ? 0 : uv >> (n & 31);
            }
            put_int(code, z, s->value);
        }
    }
    std::free(cnt.value);
    if (rc) return rc;
    binary_text(s, l, op_text(op), r);
    return RC_OK;
}

// Both operands are cast to the common code in temporaries of their own, because the result has
// another type: an 0x86 slot that holds 1 or 0.
u16 do_compare(ExprNode *node, u16 op) {
    WorkSlot *l, *r;
    u16 rc = eval_children(node, &l, &r);
    if (rc) return rc;
    u32 code;
    if ((rc = PromotedType(l, r, &code, op)) != 0) return rc;
    WorkSlot a, b;
    rc = simple_cast(l, code, &a);
    if (rc == 0) rc = simple_cast(r, code, &b);
    WorkSlot *s = nullptr;
    if (rc == 0 && !(s = result_slot(node, 0x86))) rc = RC_INTERNAL;
    if (rc == 0 && !validating()) {
        int cmp = 0;
        if (is_real(code)) {
            long double x = real_of(code, a.value), y = real_of(code, b.value);
            // The value 2 stands for unordered, when an operand is not a number. It matches none
            // of the tests below but the last, so such a comparison is false for all operators
            // except "not equal".
            cmp = x < y ? -1 : x > y ? 1 : (x == y ? 0 : 2);
        } else if (is_int(code)) {
            // Held in 64 bits, both signed and unsigned operands order correctly: FFFFFFFF is
            // above 1 under 0x86 and below it under 0x82.
            i64 x = int_of(code, a.value), y = int_of(code, b.value);
            cmp = x < y ? -1 : x > y ? 1 : 0;
        } else {
            rc = RC_BAD_TYPE;
        }
        bool t = false;
        switch (op) {
        case EXPR_OP_LT: t = cmp == -1; break;
        case EXPR_OP_GT: t = cmp == 1; break;
        case EXPR_OP_LE: t = cmp == -1 || cmp == 0; break;
        case EXPR_OP_GE: t = cmp == 1 || cmp == 0; break;
        case EXPR_OP_EQ: t = cmp == 0; break;
        default: t = cmp != 0; break;
        }
        if (rc == 0) wr32(s->value, t ? 1 : 0);
    }
    std::free(a.value);
    std::free(b.value);
    if (rc) return rc;
    binary_text(s, l, op_text(op), r);
    return RC_OK;
}

// Evaluates both sides, but lets the left one decide alone when the right has no usable value.
// Both are reduced to 0x86 before they are tested for zero.
u16 do_logical(ExprNode *node, u16 op) {
    WorkSlot *l, *r = nullptr;
    u16 rc = eval_child(node->Left, &l);
    if (rc) return rc;
    if (!node->Right) return RC_MISSING;
    u16 rrc = DoSubTree(node->Right);
    switch (rrc) {
    // These outcomes of the right side are tolerated and leave r null. Other failures end the
    // operation, whatever the left side holds.
    case 0: case 4: case 7: case 10: case 11: case 12: case 13: break;
    default: return rrc;
    }
    if (rrc == 0) {
        r = slot_of(node->Right);
        if (!r) return RC_INTERNAL;
    }
    WorkSlot *s = SetupWorkSlot(node);
    if (!s) return RC_INTERNAL;
    if ((rc = simple_cast(l, 0x86, s)) != 0) return rc;
    WorkSlot b;
    bool have_right = false;
    // The right side takes part if it has a buffer, an address or a register to read from.
    if (r && (r->value || r->address || r->kind == LOC_REGISTER)) {
        if ((rc = simple_cast(r, 0x86, &b)) != 0) {
            std::free(b.value);
            return rc;
        }
        have_right = true;
    }
    if (!validating()) {
        // The left truth value must be taken out here, because the result is written over it in
        // the same buffer.
        bool x = rd32(s->value) != 0;
        bool result;
        if (have_right) {
            bool y = rd32(b.value) != 0;
            result = op == EXPR_OP_LOGOR ? (x || y) : (x && y);
        } else if (op == EXPR_OP_LOGOR) {
            // Without a right value the left must settle the matter: 1 || ? is 1 and 0 && ? is 0,
            // while 0 || ? and 1 && ? fail.
            if (!x) rc = RC_INTERNAL;
            result = true;
        } else {
            if (x) rc = RC_INTERNAL;
            result = false;
        }
        wr32(s->value, result ? 1 : 0);
    }
    std::free(b.value);
    if (rc) return rc;
    if (evaluating()) set_name(s, BuildName(3, l->name, op_text(op), r ? r->name : nullptr));
    return RC_OK;
}

}  // namespace

u16 do_arith_operator(ExprNode *node, u16 op) {
    switch (op) {
    case EXPR_OP_NEGATE: case EXPR_OP_COMPLEMENT: case EXPR_OP_NOT: return do_unary(node, op);
    case EXPR_OP_MUL: case EXPR_OP_DIV: case EXPR_OP_MOD: case EXPR_OP_ADD: case EXPR_OP_SUB:
        return do_arith(node, op);
    case EXPR_OP_SHL: case EXPR_OP_SHR: return do_shift(node, op);
    case EXPR_OP_LT: case EXPR_OP_GT: case EXPR_OP_LE: case EXPR_OP_GE: case EXPR_OP_EQ: case EXPR_OP_NE:
        return do_compare(node, op);
    // The bitwise operators share do_arith for its promotion, but they skip the pointer path
    // there, so a pointer combined with an integer is refused.
    case EXPR_OP_BITAND: case EXPR_OP_BITOR: case EXPR_OP_BITXOR: return do_arith(node, op);
    case EXPR_OP_LOGAND: case EXPR_OP_LOGOR: return do_logical(node, op);
    default: return RC_UNSUPPORTED;
    }
}

u16 DoOperatorNode(ExprNode *node) {
    if (!node->Operator) return RC_INTERNAL;
    u16 op = node->Operator->Type;
    switch (op) {
    // These operators are handed to do_access_operator; the rest fall through to the value
    // operators here, which refuse a code they do not list.
    case EXPR_OP_INDIRECT: case EXPR_OP_ADDRESS: case EXPR_OP_DOT: case EXPR_OP_SUBSCRIPT:
    case EXPR_OP_ARROW: case EXPR_OP_CONDITIONAL: case EXPR_OP_SEGOFF: case EXPR_OP_PAREN:
        return do_access_operator(node, op);
    default:
        // Increments, decrements, assignments, the comma and calls are refused.
        return do_arith_operator(node, op);
    }
}

}  // namespace cev
