// Generation of address-of, indirection and subscripts: an address is left
// on the stack and, by the caller's kind, kept or replaced by the object
// stored there.
#include "gencommon.hpp"

using namespace cppeval;

namespace {

// Arrays and functions are used by their address.
bool by_address(Type *t) { return t->IsArray() || t->IsFunc(); }

void load_through(Type *t) {
    if (gen_live()) genLoadIndirect(0, gen_mangled(t));
}

}  // namespace

void eAddressExpr::Generate(GenKind kind, long, long) {
    gen_frame();
    FE_ASSERT(type != nullptr);
    FE_ASSERT(expr.get() != nullptr);
    // A member pointer that is the whole expression has no value: its
    // type alone makes the evaluator refuse it.
    if (type->Unqualify()->IsMemPtrType()) return gen_branch(kind);
    switch (kind) {
    case LOAD_VALUE:
    case LOAD_ADDRESS:
    case LOAD_OBJECT_ADDRESS:
    case LOAD_CONDITION: expr->Generate(LOAD_ADDRESS, 0, 0); break;
    case NO_LOAD: expr->Generate(NO_LOAD, 0, 0); break;
    case STORE_VALUE:
    case LOAD_BASE_ADDRESS: FE_ASSERT(false); break;
    default: return;
    }
    // The operand's address is the node's: its object has its address taken.
    addr_share(this, expr.get());
    if (ILAddrInfo *a = ILAddrExpr.get(); a && a->fe_owner) {
        ILObject *o = a->FindILObject();
        FE_ASSERT(o != nullptr);
        o->addressTaken = 1;
    }
    GenDestructorCalls();
    gen_branch(kind);
}

void eIndirectExpr::Generate(GenKind kind, long, long) {
    gen_frame();
    FE_ASSERT(type != nullptr);
    FE_ASSERT(expr.get() != nullptr);
    FE_ASSERT(expr->type && expr->type->Unqualify()->IsPtrType());
    Type *elem = gen_rep(gen_pointee(expr->type));
    FE_ASSERT(elem != nullptr);
    switch (kind) {
    case LOAD_VALUE:
    case LOAD_CONDITION:
        expr->Generate(LOAD_VALUE, 0, 0);
        addr_indirection(this, expr.get(), false);
        if (!by_address(elem)) load_through(elem);
        break;
    case LOAD_OBJECT_ADDRESS:
        expr->Generate(LOAD_VALUE, 0, 0);
        addr_indirection(this, expr.get(), false);
        if (elem->IsPtr()) load_through(elem);
        break;
    case LOAD_ADDRESS:
    case LOAD_BASE_ADDRESS:
        expr->Generate(LOAD_VALUE, 0, 0);
        addr_indirection(this, expr.get(), false);
        break;
    case NO_LOAD:
        expr->Generate(NO_LOAD, 0, 0);
        addr_indirection(this, expr.get(), false);
        break;
    case STORE_VALUE: FE_ASSERT(false); break;
    default: return;
    }
    GenDestructorCalls();
    gen_branch(kind);
}

void eIndexExpr::Generate(GenKind kind, long, long) {
    gen_frame();
    FE_ASSERT(type != nullptr);
    FE_ASSERT(lhs.get() != nullptr && rhs.get() != nullptr);
    FE_ASSERT(lhs->type && rhs->type);
    Type *elem = gen_rep(gen_pointee(lhs->type));
    FE_ASSERT(elem != nullptr);
    // The index is scaled as an int.
    auto index = [&] {
        addr_indirection(this, lhs.get(), true);
        if (!gen_live()) return;
        if (gen_unqual(rhs->type)->Size() != 4) genConvert(gen_mangled(CreateBaseType('i', 0)));
        genIndex(elem->Size());
    };
    switch (kind) {
    case LOAD_VALUE:
    case LOAD_CONDITION:
        lhs->Generate(LOAD_VALUE, 0, 0);
        rhs->Generate(LOAD_VALUE, 0, 0);
        index();
        if (!by_address(elem)) load_through(elem);
        break;
    case LOAD_OBJECT_ADDRESS:
        lhs->Generate(LOAD_OBJECT_ADDRESS, 0, 0);
        rhs->Generate(LOAD_VALUE, 0, 0);
        index();
        if (elem->IsPtr()) load_through(elem);
        break;
    case LOAD_ADDRESS:
    case LOAD_BASE_ADDRESS:
        lhs->Generate(LOAD_VALUE, 0, 0);
        rhs->Generate(LOAD_VALUE, 0, 0);
        index();
        break;
    case NO_LOAD:
        lhs->Generate(NO_LOAD, 0, 0);
        rhs->Generate(NO_LOAD, 0, 0);
        addr_indirection(this, lhs.get(), true);
        break;
    case STORE_VALUE: FE_ASSERT(false); break;
    default: return;
    }
    GenDestructorCalls();
    gen_branch(kind);
}
