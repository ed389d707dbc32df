// Operators that produce or follow addresses: parentheses, '&', '*', '.',
// '->', subscripts and selector:offset, with the object-model checks of
// accesses through object-model classes. The conditional operator is refused.
#include <cstdio>
#include <cstdlib>

#include "ceval.hpp"

namespace cev {

namespace {

// Each operator evaluates its operands through eval_child or eval_children, sets up the node's own
// WorkSlot and describes the result there as a place in memory or as a value the evaluator holds.
// A validating pass works out types only and notes them in ClassType, without reading pointers
// from the debuggee; display names are built only when evaluating. do_access_operator picks the
// handler. Member access and subscripts share helpers that find the member or element and compute
// its address, and object addresses found along the way stay in the slots for later operators.
// Handlers return RC_OK or an error code.
u16 do_paren(ExprNode *node) {
    WorkSlot *c;
    u16 rc = eval_child(node->Left ? node->Left : node->Right, &c);
    if (rc) return rc;
    WorkSlot *s = SetupWorkSlot(node);
    if (!s) return RC_INTERNAL;
    s->type = c->type;
    s->levels = c->levels;
    s->kind = c->kind;
    switch (c->kind) {
    case LOC_MEMORY:
    case LOC_REGISTER:
        s->extra = c->extra;
        s->address = c->address;
        s->object = c->object;
        break;
    case LOC_VALUE: {
        // A string literal's characters go on past its length to their
        // terminator, which the copy keeps.
        const bool literal = c->levels == STRING_LEVELS;
        // An extra of 4 copies 5 bytes for a narrow literal and 6 for a wide one, whose type is
        // 0x50.
        const u32 size = c->extra + (literal ? (c->type == prim(0x50) ? 2 : 1) : 0);
        s->extra = c->extra;
        if (!validating() && (c->extra || literal) && c->value) {
            if (!alloc_value(s, size)) return RC_INTERNAL;
            std::memcpy(s->value, c->value, size);
            // Set again after the allocation, so that the length leaves out the terminator that
            // was copied along.
            s->extra = c->extra;
        }
        break;
    }
    default:
        return RC_INTERNAL;
    }
    if (evaluating()) set_name(s, BuildName(3, "(", c->name, ")"));
    return RC_OK;
}

// Only something in memory has an address; registers and held values are refused. An operand at
// 0x1000 with levels 0 becomes a held 4-byte value 0x1000 with levels 1 and the same type.
u16 do_address_of(ExprNode *node) {
    WorkSlot *c;
    u16 rc = eval_child(node->Left ? node->Left : node->Right, &c);
    if (rc) return rc;
    if (c->kind != LOC_MEMORY) return RC_NOT_ADDRESSABLE;
    WorkSlot *s = SetupWorkSlot(node);
    if (!s) return RC_INTERNAL;
    s->kind = LOC_VALUE;
    s->type = c->type;
    s->levels = c->levels + 1;
    if (!validating()) {
        if (!alloc_value(s, 4)) return RC_INTERNAL;
        wr32(s->value, c->address);
    } else {
        s->extra = 0;
    }
    if (evaluating()) set_name(s, BuildName(2, "&", c->name));
    return RC_OK;
}

// The host's type check of an object-model candidate at addr; records the
// object address on `owner` (flag 0x08) and checks the object's status.
u16 object_check(ExprNode *owner, WorkSlot *owner_slot, u32 addr, TI stype, u32 result_addr) {
    TI cls;
    u32 flags = 0, inst = 0;
    // A failing type check is not an error: the candidate is treated as an ordinary address and no
    // object is recorded.
    if (DbgExprZubObjectTypeCheck(pContext_Info, addr, &cls, stype, &flags, &inst) != 0) return RC_OK;
    if (flags & 0x08) owner_slot->object = result_addr;
    // The host may answer with a pointer type, while the status check is given the class it points
    // to.
    if (!cls.prim()) {
        const u8 *rec = type_record(cls);
        if (rec && rec[0] == K_POINTER) cls = rdti(rec + 5);
    }
    return CheckZubStatus(flags, inst, owner, cls);
}

// '*' of a string literal: its first character, which the evaluator holds.
u16 literal_element(ExprNode *node, const WorkSlot *c) {
    WorkSlot *s = SetupWorkSlot(node);
    if (!s) return RC_INTERNAL;
    const u32 size = c->type == prim(0x50) ? 2 : 1;
    s->kind = LOC_VALUE;
    s->type = c->type;
    s->extra = size;
    if (!validating()) {
        if (!c->value) return RC_NOT_LIVE;
        if (!alloc_value(s, size)) return RC_INTERNAL;
        std::memcpy(s->value, c->value, size);
    }
    if (evaluating()) set_name(s, BuildName(2, "*", c->name));
    return RC_OK;
}

// The result is the place pointed at, not its contents. One level is stripped if the operand has
// any; otherwise the type record or the primitive pointer code supplies the target type.
u16 do_indirect(ExprNode *node) {
    WorkSlot *c;
    u16 rc = eval_child(node->Left ? node->Left : node->Right, &c);
    if (rc) return rc;
    if (c->levels == STRING_LEVELS) return literal_element(node, c);
    WorkSlot *s = SetupWorkSlot(node);
    if (!s) return RC_INTERNAL;
    s->kind = LOC_MEMORY;
    s->extra = 8;
    u16 nf = 1;
    bool array = false, candidate = false;
    if (c->levels) {
        s->type = c->type;
        s->levels = c->levels - 1;
    } else {
        TI r;
        const u8 *rec = GetTypeNode(c->type, &r);
        // Applying '*' to an array gives its first element, which lies at the array's own address,
        // so no pointer is read for it.
        if (rec && rec[0] == K_ARRAY && !r.prim()) {
            s->type = rdti(rec + 21);
            array = true;
        } else if (rec && rec[0] == K_POINTER && !r.prim()) {
            s->type = rdti(rec + 5);
            // Bit 1 of the record's attribute word decides how the pointer is read;
            // ReadPointerAddr gets 2 when it is set and 1 otherwise.
            nf = (rd32(rec + 1) & 2) ? 2 : 1;
            candidate = true;
        } else if (r.prim() && is_ptr_code(r.index)) {
            s->type = prim(base_code(r.index));
        } else {
            return RC_BAD_TYPE;
        }
    }
    TI rt = GetDataType(s->type);
    // Index 0x97 is allowed behind further levels but not as the final target.
    if (s->levels == 0 && rt.prim() && rt.index == 0x97) return RC_BAD_TYPE;
    if (validating()) {
        node->ClassType = to_ti(s->type);
    } else {
        // A held pointer is its own value, while a pointer in memory must first be read from the
        // debuggee.
        if (c->kind == LOC_VALUE) {
            if (!c->value) return RC_NOT_LIVE;
            s->address = held_pointer(c);
        } else if (c->kind == LOC_MEMORY) {
            if (array) s->address = c->address;
            else if ((rc = ReadPointerAddr(c->address, nf, &s->address)) != 0) return rc;
        } else {
            return RC_INTERNAL;
        }
        // Recording the object here lets a following '.' use it without asking the host again.
        if (is_object_class(GetTypeNodeOnly(s->type))) s->object = s->address;
        if (candidate && (rc = object_check(node, s, c->address, c->type, s->address)) != 0) return rc;
    }
    if (evaluating()) set_name(s, BuildName(2, "*", c->name));
    return RC_OK;
}

}  // namespace

namespace {

// Finds a member by name in a structure type.
u16 FindStructMember(TI stype, const char *member, TI *mtype, u32 *offset, bool *om) {
    TI r;
    const u8 *rec = GetTypeNode(stype, &r);
    if (!rec || r.prim() || rec[0] != K_STRUCT) return RC_BAD_TYPE;
    const u8 *types, *names;
    u16 rc = struct_lists(rec, &types, &names);
    if (rc) return rc;
    if (!types || !names) return RC_INTERNAL;
    // Types and names are two parallel lists that must advance together, or a member would get its
    // neighbour's type. The first match wins, and the count limit ends the walk even if a list
    // never does.
    for (int i = 0; types && names && i < 65536; ++i, types = list_next3(types), names = list_next1(names)) {
        if (CompareStrings(rdname(names), member)) {
            *offset = rd32(names + 4);
            *mtype = GetDataType(rdti(types));
            *om = is_object_class(rec);
            return RC_OK;
        }
    }
    return RC_NOT_ADDRESSABLE;
}

// The right operand is never evaluated; only its identifier is used. Null means failure, with the
// reason in rc, and the returned text still belongs to the node.
const char *member_name(ExprNode *node, u16 *rc) {
    if (!node->Left || !node->Right) {
        *rc = RC_MISSING;
        return nullptr;
    }
    const ExprNode *m = node->Right;
    if (m->Type != EXPR_NODE_OPERAND || !m->Operand) {
        *rc = RC_BAD_TYPE;
        return nullptr;
    }
    if (m->Operand->Type != 1 || !m->Operand->Name) {
        *rc = RC_INTERNAL;
        return nullptr;
    }
    *rc = RC_OK;
    return m->Operand->Name;
}

// Call this only after the left operand is evaluated, as its extra and name are carried into the
// result.
u16 member_result(ExprNode *node, WorkSlot *left, TI mtype, u32 addr, u32 object, const char *sep,
                  const char *member) {
    WorkSlot *s = SetupWorkSlot(node);
    if (!s) return RC_INTERNAL;
    s->kind = LOC_MEMORY;
    s->type = mtype;
    s->extra = left->extra;
    s->address = addr;
    s->object = object;
    if (evaluating()) set_name(s, BuildName(3, left->name, sep, member));
    return RC_OK;
}

// Class data offset of an object-model class inside the object at obj.
u16 class_offset(TI cls, u32 obj, u32 *off) {
    // cls is passed by value, so the service gets the address of a local copy and cannot alter the
    // caller's type.
    return DbgExprZubCalcClassOffset_v2(pContext_Info, obj, &cls, off) ? RC_NO_OBJECT : RC_OK;
}

// The left side must be the structure itself, in memory; a slot with pointer levels is refused.
u16 do_dot(ExprNode *node) {
    u16 rc;
    const char *member = member_name(node, &rc);
    if (!member) return rc;
    WorkSlot *l;
    if ((rc = eval_child(node->Left, &l)) != 0) return rc;
    if (l->levels || l->kind != LOC_MEMORY) return RC_BAD_TYPE;
    TI mtype;
    u32 moff = 0;
    bool om = false;
    if ((rc = FindStructMember(l->type, member, &mtype, &moff, &om)) != 0) return rc;
    if (validating()) node->Left->ClassType = to_ti(l->type);
    // For a plain structure this is the final address: 0x2000 with member offset 8 gives 0x2008.
    u32 addr = l->address + moff;
    if (!validating() && om) {
        // The host is asked only when the object is not known yet. If it is still unknown
        // afterwards, the member cannot be located.
        if (!l->object && (rc = object_check(node->Left, l, l->address, l->type, l->address)) != 0) return rc;
        if (!l->object) return RC_NO_OBJECT;
        u32 coff = 0;
        if ((rc = class_offset(l->type, l->object, &coff)) != 0) return rc;
        // Members of an object-model class count from the class's data inside the object: object
        // 0x5000, class offset 0x20 and member offset 8 give 0x5028.
        addr = l->object + coff + moff;
    }
    return member_result(node, l, mtype, addr, om ? l->object : 0, ".", member);
}

// Finds the structure type behind the pointer first, then the member, and only then follows the
// pointer, so a wrong member name is reported without touching the debuggee.
u16 do_arrow(ExprNode *node) {
    u16 rc;
    const char *member = member_name(node, &rc);
    if (!member) return rc;
    WorkSlot *l;
    if ((rc = eval_child(node->Left, &l)) != 0) return rc;
    char cls;
    u32 size;
    if ((rc = get_class_and_size(l, &cls, &size)) != 0) return rc;
    if (cls != 'P') return RC_UNSUPPORTED;
    // A pointer the evaluator holds (the address of a structure, a sum) points
    // as well as one in the debuggee's memory.
    if (l->kind != LOC_MEMORY && l->kind != LOC_VALUE) return RC_BAD_TYPE;
    TI stype;
    u16 nf = 1;
    if (l->levels) {
        stype = l->type;
    } else {
        TI r;
        const u8 *rec = GetTypeNode(l->type, &r);
        if (rec && !r.prim() && rec[0] == K_POINTER) {
            stype = rdti(rec + 5);
            // Chosen from the same attribute bit as in do_indirect and used only if the pointer
            // has to be read from memory.
            nf = (rd32(rec + 1) & 2) ? 2 : 1;
        } else if (r.prim() && is_ptr_code(r.index)) {
            // A primitive pointer points at no structure; the lookup refuses it.
            stype = prim(base_code(r.index));
            nf = ptr_mode(r.index) == 0x20 ? 1 : 2;
        } else {
            return RC_BAD_TYPE;
        }
    }
    TI mtype;
    u32 moff = 0;
    bool om = false;
    if ((rc = FindStructMember(stype, member, &mtype, &moff, &om)) != 0) return rc;
    // Validation ends here with address 0, because everything below needs the pointer's real
    // value.
    if (validating()) {
        node->Left->ClassType = to_ti(l->type);
        return member_result(node, l, mtype, 0, 0, "->", member);
    }
    u32 saddr = l->address;
    // A held pointer is taken from the slot's own bytes, as its address field does not hold the
    // target.
    if (l->kind == LOC_VALUE) {
        if (!l->value) return RC_NOT_LIVE;
        saddr = rd32(l->value);
    } else if (!l->levels) {
        if ((rc = ReadPointerAddr(l->address, nf, &saddr)) != 0) return rc;
    }
    // Nothing can be read through a null pointer.
    if (!saddr) return RC_READ;
    u32 addr = saddr + moff, object = 0;
    if (om) {
        if (!l->object && (rc = object_check(node->Left, l, l->address, l->type, saddr)) != 0) return rc;
        if (!l->object) return RC_NO_OBJECT;
        object = saddr;
        u32 coff = 0;
        if ((rc = class_offset(stype, saddr, &coff)) != 0) return rc;
        // Same sum as in do_dot, but starting from the address the pointer holds.
        addr = saddr + coff + moff;
    }
    return member_result(node, l, mtype, addr, object, "->", member);
}

// Fills s with the place of element `index` of the base, which may be an array, a character string
// or a pointer. The caller must have read the index already, since s may still hold it and is
// overwritten here.
u16 getapplarrayitem(ExprNode *base_node, WorkSlot *base, i32 index, WorkSlot *s) {
    TI element;
    u32 start = 0;
    bool candidate = false;
    u16 rc;
    if (base->levels) {
        const u8 *rec = GetTypeNodeOnly(base->type);
        bool array = rec && !base->type.prim() && rec[0] == K_ARRAY;
        // A pointer to one level of an element type (such as an array plus a
        // number) indexes elements of that type.
        if (!array && base->levels != 1) return RC_INTERNAL;
        element = array ? rdti(rec + 21) : base->type;
        s->levels = array ? base->levels - 1 : 0;
        // An address the evaluator holds (the result of '&') is the pointer
        // value itself, not the place of the evaluator's copy.
        start = base->kind == LOC_VALUE ? (base->value ? held_pointer(base) : 0) : base->address;
    } else {
        TI r;
        const u8 *rec = GetTypeNode(base->type, &r);
        if (rec && !r.prim()) {
            switch (rec[0]) {
            // A pointer's start must be read from the debuggee, and null is refused before the
            // index is added. An array or character string starts at the base's own address.
            case K_POINTER:
                element = rdti(rec + 5);
                candidate = true;
                if (!validating()) {
                    if ((rc = ReadPointerAddr(base->address, (rd32(rec + 1) & 2) ? 2 : 1, &start)) != 0) return rc;
                    if (!start) return RC_INTERNAL;
                }
                break;
            case K_ARRAY: element = rdti(rec + 21); start = base->address; break;
            case K_CHARSTRING: element = prim(0x84); start = base->address; break;
            default: return RC_BAD_TYPE;
            }
        } else if (r.prim() && is_ptr_code(r.index)) {
            element = prim(base_code(r.index));
            if (!validating()) {
                if ((rc = ReadPointerAddr(base->address, ptr_mode(r.index) == 0x20 ? 1 : 2, &start)) != 0) return rc;
                if (!start) return RC_INTERNAL;
            }
        } else {
            return RC_BAD_TYPE;
        }
    }
    u32 esize = GetTypeSize(element);
    // Without an element size there is no stride, and every index would land on the first element.
    if (!esize) return RC_INTERNAL;
    // The slot arrives with the converted index as its value; that buffer is released before the
    // slot turns into a memory place.
    std::free(s->value);
    s->value = nullptr;
    s->kind = LOC_MEMORY;
    s->type = element;
    s->extra = base->extra;
    if (validating()) {
        base_node->ClassType = to_ti(element);
        return RC_OK;
    }
    // Unsigned wraparound makes negative indexes work: start 0x1000, index -1 and size 4 give
    // 0x0FFC.
    s->address = start + static_cast<u32>(index) * esize;
    if (candidate) return object_check(base_node, base, s->address, element, s->address);
    return RC_OK;
}

u16 do_subscript(ExprNode *node) {
    WorkSlot *l, *r;
    u16 rc = eval_children(node, &l, &r);
    if (rc) return rc;
    WorkSlot *s = SetupWorkSlot(node);
    if (!s) return RC_INTERNAL;
    char lc, rc_;
    u32 ls, rs;
    if ((rc = get_class_and_size(l, &lc, &ls)) != 0) return rc;
    ExprNode *base_node = node->Left;
    WorkSlot *base = l, *index = r;
    // Either side may be the pointer, so 2[p] gives the same element as p[2]. If both are pointers
    // the left one is the base, and if neither is, the subscript is refused.
    if (lc != 'P') {
        if ((rc = get_class_and_size(r, &rc_, &rs)) != 0) return rc;
        if (rc_ != 'P') return RC_UNSUPPORTED;
        base_node = node->Right;
        base = r;
        index = l;
    }
    // The result slot doubles as scratch space for the index converted to type 0x82, so n has to
    // be taken from it before getapplarrayitem runs.
    if ((rc = simple_cast(index, 0x82, s)) != 0) return rc;
    // Validation uses index 0, as only the element type matters then.
    i32 n = validating() ? 0 : static_cast<i32>(rd32(s->value));
    if ((rc = getapplarrayitem(base_node, base, n, s)) != 0) return rc;
    if (evaluating()) {
        char num[16];
        std::snprintf(num, sizeof num, "%li", static_cast<long>(n));
        set_name(s, BuildName(4, base->name, "[", num, "]"));
    }
    return RC_OK;
}

// Produces a held flat address typed as a one-level pointer to type 0x82. Operands that are
// themselves pointers with levels are refused.
u16 do_segoff(ExprNode *node) {
    WorkSlot *l, *r;
    u16 rc = eval_children(node, &l, &r);
    if (rc) return rc;
    if (l->levels || r->levels) return RC_UNSUPPORTED;
    // These slots belong to no node, so their buffers are freed by hand below, before any error is
    // returned.
    WorkSlot sel, off;
    rc = simple_cast(l, 0x85, &sel);
    if (rc == 0) rc = simple_cast(r, 0x86, &off);
    u32 flat = 0;
    if (rc == 0 && !validating()) {
        u16 selector = rd16(sel.value);
        flat = rd32(off.value);
        // Bit 2 of an x86 selector marks the local descriptor table. Selector 0x17 has it and goes
        // to the host for conversion; 0x5B does not, and its offset is used as the flat address
        // unchanged.
        if ((selector & 0x04) && DbgExprConvertSegOffToAddr(pContext_Info, selector, flat, &flat) != 0) rc = RC_SERVICE;
    }
    std::free(sel.value);
    std::free(off.value);
    if (rc) return rc;
    WorkSlot *s = SetupWorkSlot(node);
    if (!s) return RC_INTERNAL;
    s->kind = LOC_VALUE;
    s->type = prim(0x82);
    s->levels = 1;
    s->extra = 4;
    if (!validating()) {
        if (!alloc_value(s, 4)) return RC_INTERNAL;
        wr32(s->value, flat);
    }
    if (evaluating()) set_name(s, BuildName(3, l->name, ":", r->name));
    return RC_OK;
}

}  // namespace

// Expects op to be the node's operator code; the handlers themselves do not look at it again.
u16 do_access_operator(ExprNode *node, u16 op) {
    switch (op) {
    case EXPR_OP_PAREN: return do_paren(node);
    case EXPR_OP_ADDRESS: return do_address_of(node);
    case EXPR_OP_INDIRECT: return do_indirect(node);
    case EXPR_OP_DOT: return do_dot(node);
    case EXPR_OP_ARROW: return do_arrow(node);
    case EXPR_OP_SUBSCRIPT: return do_subscript(node);
    case EXPR_OP_SEGOFF: return do_segoff(node);
    default: return RC_UNSUPPORTED;   // the conditional operator
    }
}

}  // namespace cev
