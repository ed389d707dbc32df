// Generation of names, literals, `this`, conversions and the conditional
// operator, and the reference to a named variable that names share.
#include "gencommon.hpp"
#include "cxxcurs.hpp"

namespace cppeval {

bool gen_signed(Type *t) {
    if (!t) return false;
    if (t->IsEnumeratorType()) return true;
    if (t->IsEnumType()) return t->kind & 0x8000;
    if (t->IsCharFamily())
        return (t->kind & 0x8000) || (!(t->kind & 0x10000) && optSignedChar());
    if (t->kind & 0xE00) return !(t->kind & 0x10000);
    return false;
}

void GenIdReference(VarName *var, Type *type, eExpr *node, GenKind kind) {
    FE_ASSERT(var != nullptr);
    FE_ASSERT(type != nullptr);
    FE_ASSERT(var->type != nullptr);
    Type *exprType = gen_unqual(type);
    Type *rep = gen_rep(var->type);
    bool live = gen_live();
    auto need_item = [&] { FE_ASSERT(gen_item(var) != nullptr); };
    // A use of the address marks the variable's address as taken.
    auto load_address = [&] {
        var->MakeAddressHasBeenTaken();
        need_item();
        if (live) genLoadAddress(gen_item(var));
    };
    auto load_value = [&] {
        need_item();
        if (live) genLoad(gen_item(var));
    };
    addr_variable(node, var);
    switch (kind) {
    case LOAD_VALUE:
    case LOAD_CONDITION:
        if (rep->IsEnumeratorType()) {
            FE_ASSERT(exprType->IsIntegral());
            if (live)
                genLoadIntegralConstant(static_cast<u32>(static_cast<EnumeratorType *>(rep)->value), nullptr,
                                        gen_signed(exprType), static_cast<u16>(exprType->Size()));
        } else if (rep->IsArray() || rep->IsFunc()) {
            load_address();
        } else {
            load_value();
        }
        break;
    case LOAD_ADDRESS:
    case LOAD_BASE_ADDRESS: load_address(); break;
    case LOAD_OBJECT_ADDRESS:
        if (rep->IsArray() || rep->IsClassType()) load_address();
        else load_value();
        break;
    case STORE_VALUE:
        need_item();
        if (live) genStore(gen_item(var));
        break;
    default:
        break;
    }
    node->GenDestructorCalls();
    gen_branch(kind);
    var->SetReallyReferenced(node->owner.get());
}

}  // namespace cppeval

using namespace cppeval;

void eIdentifier::Generate(GenKind kind, long, long) {
    gen_frame();
    FE_ASSERT(type != nullptr);
    GenIdReference(var, type, this, kind);
}

void eThis::Generate(GenKind kind, long, long) {
    gen_frame();
    FE_ASSERT(type != nullptr);
    FE_ASSERT(thisVar != nullptr);
    GenIdReference(thisVar, type, this, kind);
}

void eInteger::Generate(GenKind kind, long, long) {
    gen_frame();
    FE_ASSERT(type != nullptr);
    Type *t = gen_rep(type);
    // Wide character values are unsigned shorts.
    if (t->IsWcharT()) t = CreateBaseType('s', KWunsigned);
    FE_ASSERT(kind != LOAD_ADDRESS && kind != STORE_VALUE);
    if ((kind == LOAD_VALUE || kind == LOAD_CONDITION) && gen_live()) {
        if (t->IsPtr()) {
            genLoadNULL();
        } else {
            FE_ASSERT(t->IsArithmetic() || t->IsMemPtrType());
            genLoadIntegralConstant(static_cast<u32>(value), nullptr, gen_signed(t), static_cast<u16>(t->Size()));
        }
    }
    if (kind == LOAD_VALUE || kind == LOAD_CONDITION) addr_empty(this);
    GenDestructorCalls();
    gen_branch(kind);
}

void eReal::Generate(GenKind kind, long, long) {
    gen_frame();
    FE_ASSERT(type != nullptr);
    Type *t = gen_unqual(type);
    FE_ASSERT(t->kind & 0x7000);
    FE_ASSERT(kind != LOAD_ADDRESS && kind != STORE_VALUE);
    if ((kind == LOAD_VALUE || kind == LOAD_CONDITION) && gen_live())
        genLoadRealConstant(value, static_cast<u16>(t->Size()));
    if (kind == LOAD_VALUE || kind == LOAD_CONDITION) addr_empty(this);
    GenDestructorCalls();
    gen_branch(kind);
}

namespace {

// A string literal pushes its text; its address information is its own.
void gen_literal(eStringExpr *node, GenKind kind, bool wide) {
    gen_frame();
    FE_ASSERT(node->type != nullptr);
    FE_ASSERT(kind != STORE_VALUE);
    addr_of_type(node, node->type);
    if (kind != NO_LOAD) {
        FE_ASSERT(node->literal != nullptr);
        if (gen_live() && wide) {
            FE_ASSERT(node->literal->length >= 0);
            genWideString(node->literal->text, static_cast<u32>(node->literal->length) / 2);
        }
        else if (gen_live()) genString(node->literal->text);
    }
    node->GenDestructorCalls();
    gen_branch(kind);
}

}  // namespace

void eString::Generate(GenKind kind, long, long) { gen_literal(this, kind, false); }
void eWideString::Generate(GenKind kind, long, long) { gen_literal(this, kind, true); }

namespace {

// Converts the operand's value to the node's type; an array operand is
// already its address when the target is a flat plain pointer.
void gen_conversion(eExpr *node, eExpr *operand, GenKind kind) {
    FE_ASSERT(node->type != nullptr);
    FE_ASSERT(operand != nullptr && operand->type != nullptr);
    FE_ASSERT(kind != LOAD_ADDRESS && kind != STORE_VALUE);
    Type *to = gen_unqual(node->type);
    Type *from = gen_unqual(operand->type);
    if (kind == NO_LOAD) {
        operand->Generate(NO_LOAD, 0, 0);
    } else {
        FE_ASSERT(!to->IsMemPtrType());
        operand->Generate(LOAD_VALUE, 0, 0);
        bool decays = to->IsPtr() && !gen_seg16(to) && from->IsArray();
        if (to != from && !decays) {
            if (gen_live()) genConvert(gen_mangled(to));
            if (gen_seg16(to) || gen_seg16(from)) gen_seg16_cast_option();
        }
        addr_conversion(node, operand);
    }
    node->GenDestructorCalls();
    gen_branch(kind);
}

}  // namespace

// The conversions the checks insert.
void eGenConv::Generate(GenKind kind, long, long) {
    gen_frame();
    FE_ASSERT(expr.get() != nullptr);
    FE_ASSERT(gen_unqual(type) != gen_unqual(expr->type));
    gen_conversion(this, expr.get(), kind);
}

// Only the chosen branch is generated: in type-only mode the condition
// tests as zero, so the false branch gives the type.
void eConditionalExpr::Generate(GenKind kind, long label1, long label2) {
    gen_frame();
    FE_ASSERT(type != nullptr);
    FE_ASSERT(condition.get() != nullptr && trueExpr.get() != nullptr && falseExpr.get() != nullptr);
    FE_ASSERT(kind != STORE_VALUE);
    condition->Generate(LOAD_VALUE, 0, 0);
    bool zero = gen_tests_zero(condition->type);
    eExpr *chosen = (zero ? falseExpr : trueExpr).get();
    chosen->Generate(kind, label1, label2);
    // The chosen branch's address is the node's, so that the node can be
    // an operand whose address context is read (the object of *(c ? p : q)).
    addr_share(this, chosen);
}
