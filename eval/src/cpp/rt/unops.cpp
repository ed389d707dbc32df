// One-operand operations of the stack machine: logical not, complement,
// negation, steps by a constant, duplication and the zero test of the
// short-circuit operators.
#include <cstdlib>

#include "cxint.hpp"

namespace cppeval {

namespace {

// Whether a built-in value is zero: 1, 0, or -1 for a code none of the nine.
int is_zero(const u8 *v, u32 code) {
    // The integer test comes first and works on a widened value. The -1 for other codes lets
    // genNot and ValueOnStackIsZero report the operand as unsupported instead of taking it for
    // false.
    if (is_int_code(code)) return read_int(v, code) == 0;
    if (is_float_code(code)) return load_real(v, code) == 0.0L;
    return -1;
}

// Pushes the item back as a plain value. After an operator the bytes no longer mirror a memory
// location or register, so the location changes and size_or_reg now holds the byte count of the
// type.
void reimmediate(StackItem *item) {
    item->location = LOC_IMMEDIATE;
    item->size_or_reg = gettypesize(0, item_context(item), item_ti(item));
    PushStack(item);
}

// Complement or negation in place; false when the code is not handled.
bool invert(StackItem *item, bool negate) {
    TI t = item_ti(item);
    u32 code = t.i;
    if (!t.prim()) return false;
    if (is_int_code(code)) {
        i64 v = read_int(item->value, code);
        // Negation runs in unsigned arithmetic, where wrapping is defined, and write_int keeps
        // just the bytes of the operand's own type. A P_CHAR of -128 gives 128, whose low byte
        // 0x80 reads back as -128.
        write_int(item->value, code, negate ? static_cast<i64>(0ull - static_cast<u64>(v)) : ~v);
        return true;
    }
    if (negate && is_float_code(code)) {
        store_real(item->value, code, 0.0L - load_real(item->value, code));
        return true;
    }
    return false;
}

// Shared body of genComplement and genNegate. An operand without a value skips the arithmetic but
// is still pushed with its type, so an expression can be typed without being computed. A popped
// item is either pushed again or freed on each path.
void unary_invert(bool negate, const char *name) {
    trace("%s\n", name);
    if (cx.rc) return;
    StackItem *item = PopStack();
    if (!item) return;
    if (item->value && !invert(item, negate)) {
        FreeStackItem(item);
        cx.rc = RC_UNSUPPORTED;
        return;
    }
    reimmediate(item);
}

// Adds a constant to a four-byte operand. The size test precedes the value test, so an operand of
// another size is refused even when it carries no value.
void step(int amount, const char *name) {
    trace("%s\n", name);
    if (cx.rc) return;
    StackItem *item = PopStack();
    if (!item) return;
    if (gettypesize(item->levels, start_context(), item_ti(item)) != 4) {
        FreeStackItem(item);
        cx.rc = RC_INTERNAL;
        return;
    }
    if (item->value) {
        // The store below needs four bytes of buffer. When widen fails it has already set cx.rc,
        // so the item just has to be freed.
        if (!widen(item, 4)) { FreeStackItem(item); return; }
        // The sum wraps modulo 2^32, which is how a negative amount works: 5 stepped by -1 adds
        // 0xFFFFFFFF and gives 4.
        wr32(item->value, rd32(item->value) + static_cast<u32>(amount));
    }
    item->location = LOC_IMMEDIATE;
    item->size_or_reg = 4;
    PushStack(item);
}

}  // namespace

// The result is a P_LONG of 1 or 0 whatever the operand's type. An operand without a value is not
// checked for its type and yields 0.
void genNot() {
    trace("genNot\n");
    if (cx.rc) return;
    StackItem *item = PopStack();
    if (!item) return;
    int v = 0;
    if (item->value) {
        TI t = item_ti(item);
        v = t.prim() ? is_zero(item->value, t.i) : -1;
        if (v < 0) {
            FreeStackItem(item);
            cx.rc = RC_UNSUPPORTED;
            return;
        }
    }
    FreeStackItem(item);
    if (StackItem *res = long_item(true, static_cast<u32>(v))) PushStack(res);
}

void genComplement() { unary_invert(false, "genComplement"); }
void genNegate() { unary_invert(true, "genNegate"); }
void genIncStack(int amount) { step(amount, "genIncStack"); }
void genDecStack(int amount) { step(-amount, "genDecStack"); }

// Pops the top item and pushes it back with a second item above it. Once the copy is allocated
// both are pushed even when a later step fails, so after an error the stack still has the expected
// depth and cx.rc tells of the failure.
void genDupValue() {
    trace("genDupValue\n");
    if (cx.rc) return;
    StackItem *item = PopStack();
    if (!item) return;
    StackItem *copy = AllocateStackItem(0);
    if (!copy) { PushStack(item); return; }
    *copy = *item;
    // The structure assignment copied the pointers too. They are cleared before anything can fail,
    // because two items holding the same buffer would free it twice.
    copy->value = nullptr;
    copy->mangled = nullptr;
    copy->link = nullptr;
    if (item->mangled && !(copy->mangled = make_asciiz_string(item->mangled))) cx.rc = RC_INTERNAL;
    u32 size = 0;
    switch (item->location) {
    // With levels present the item is a four-byte pointer whatever its base type; otherwise the
    // type gives the size.
    case LOC_MEMORY: size = item->levels ? 4 : gettypesize(0, item_context(item), item_ti(item)); break;
    case LOC_REGISTER: size = 0; break;
    case LOC_IMMEDIATE: size = item->size_or_reg; break;
    default: cx.rc = RC_INTERNAL; break;
    }
    if (size && item->value && !cx.rc) {
        copy->value = static_cast<u8 *>(std::malloc(size));
        if (copy->value) std::memcpy(copy->value, item->value, size);
        else cx.rc = RC_INTERNAL;
    }
    PushStack(item);
    PushStack(copy);
}

// Consumes the top item and answers 1 for zero. An answer of 0 also covers the error paths, so the
// caller has to look at cx.rc to tell them apart.
int ValueOnStackIsZero() {
    trace("ValueOnStackIsZero\n");
    if (cx.rc) return 0;
    StackItem *item = PopStack();
    if (!item) return 0;
    int answer = 0;
    if (!item->value) {
        // No value counts as zero, with cx.NotAllocated raised so that this case can be told from
        // a real zero.
        cx.NotAllocated = 1;
        answer = 1;
    } else if (!item_ti(item).prim()) {
        if (!item->mangled && ensure_mangled(item, start_context())) {
            answer = 0;
        } else if (item->mangled[0] != 'P' && item->mangled[0] != 'A') {
            // Of the types that are not built in, just those whose mangled name starts with P or A
            // can be tested. An error set earlier is kept.
            if (!cx.rc) cx.rc = RC_UNSUPPORTED;
        } else {
            answer = value32(item) == 0;
        }
    } else {
        int z = is_zero(item->value, item->type_index);
        if (z < 0) {
            if (!cx.rc) cx.rc = RC_UNSUPPORTED;
        } else {
            answer = z;
        }
    }
    FreeStackItem(item);
    return answer;
}

// Fills in the mangled name from the type and levels on first need. Returns 0 when the name is
// there, else the status of start_mangled_type.
u32 ensure_mangled(StackItem *item, u32 ctx) {
    if (item->mangled) return 0;
    return start_mangled_type(item_ti(item), static_cast<int>(item->levels), &item->mangled, ctx);
}

void genConvert(const char *target) {
    trace("genConvert\n");
    if (cx.rc || !target) return;
    StackItem *item = PopStack();
    if (!item) return;
    if (ensure_mangled(item, start_context())) {
        FreeStackItem(item);
        return;
    }
    // Starts as null because the failure path below hands it to FreeStackItem whether or not
    // typecastdata produced an item. The source item is freed in both outcomes.
    StackItem *converted = nullptr;
    u32 st = typecastdata(item, &converted, target);
    FreeStackItem(item);
    if (st) {
        cx.rc = st;
        FreeStackItem(converted);
        return;
    }
    PushStack(converted);
}

}  // namespace cppeval
