// Generation of member access through an object (.) and through a pointer
// (->): the object's address is left on the stack and the member's offset
// added, then by the caller's kind the member's address is kept or its
// value loaded.
#include "gencommon.hpp"

using namespace cppeval;

namespace {

eIdentifier *member_of(eClassMemExpr *node) {
    eExpr *m = node->rhs.get();
    FE_ASSERT(m->WhatAmI() == identifierExpr);
    eIdentifier *id = static_cast<eIdentifier *>(m);
    FE_ASSERT(id->var != nullptr);
    return id;
}

// The object's address plus the member's offset is the member's address.
void member_address(eClassMemExpr *node) {
    eIdentifier *id = member_of(node);
    if (!gen_live()) return;
    genLoadIntegralConstant(static_cast<u32>(id->baseOffset), gen_item(id->var), 0, 4);
    genPointerAdd();
}

// An array member is used by its address, and the address stands for the
// array: the item takes the member's own type, as a variable of array type is
// loaded, so that the result is that array and not a number.
void member_array(eClassMemExpr *node) {
    member_address(node);
    SymbolItem *item = gen_item(member_of(node)->var);
    cppeval::StackItem *top = cx.stack_top;
    if (!item || !top || cx.rc || !gen_live()) return;
    set_item_ti(top, ti_of(item->TI));
    top->levels = 1;
    top->location = LOC_MEMORY;
    top->address = top->value ? rd32(top->value) : 0;
    if (item->scope) top->scope = item->scope;
}

// Replaces the object's address by the member's value: through the
// member's debuggee symbol item when there is one, which applies the object
// model's class offsets, else by an indirect load of the member's type.
void member_load(eClassMemExpr *node) {
    eIdentifier *id = member_of(node);
    if (SymbolItem *item = gen_item(id->var)) {
        if (gen_live()) genLoadMember(static_cast<int>(id->baseOffset), item);
        return;
    }
    member_address(node);
    if (gen_live()) genLoadIndirect(0, gen_mangled(gen_rep(id->type)));
}

// The steps both forms share once the object is generated with `object`.
void qualified(eClassMemExpr *node, GenKind kind, GenKind object) {
    gen_frame();
    FE_ASSERT(node->type != nullptr);
    FE_ASSERT(node->rhs.get() != nullptr);
    FE_ASSERT(node->lhs.get() != nullptr);
    auto context = [node] {
        if (node->WhatAmI() == dotExpr) addr_member(node);
        else addr_member_through_pointer(node);
    };
    switch (kind) {
    case LOAD_VALUE:
    case LOAD_CONDITION:
        node->lhs->Generate(object, 0, 0);
        context();
        if (gen_rep(member_of(node)->type)->IsArray()) member_array(node);
        else member_load(node);
        break;
    case LOAD_ADDRESS:
    case LOAD_OBJECT_ADDRESS:
        node->lhs->Generate(object, 0, 0);
        context();
        member_address(node);
        break;
    case LOAD_BASE_ADDRESS:
        node->lhs->Generate(object, 0, 0);
        context();
        break;
    case NO_LOAD:
        node->lhs->Generate(NO_LOAD, 0, 0);
        context();
        break;
    case STORE_VALUE: FE_ASSERT(false); break;
    default: return;
    }
    node->GenDestructorCalls();
    gen_branch(kind);
}

}  // namespace

void eDotQualExpr::Generate(GenKind kind, long, long) { qualified(this, kind, LOAD_OBJECT_ADDRESS); }

void ePtrQualExpr::Generate(GenKind kind, long, long) { qualified(this, kind, LOAD_VALUE); }
