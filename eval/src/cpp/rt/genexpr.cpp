// The generation protocol shared by every node: the guarded entry, the
// destructor calls a node carries, one-step increments, and the hooks of
// intermediate code, which this engine never emits.
#include "gencommon.hpp"
#include "base/driver.hpp"
#include "base/target.hpp"
#include "check/check.hpp"
#include "sema/temps.hpp"

using namespace cppeval;

void eExpr::Gen(GenKind kind, long label1, long label2) {
    if (!globStruct.generateCode) return;
    if (functionToBeSaved) FE_ASSERT(false);
    Generate(kind, label1, label2);
}

void eExpr::GenDestructorCalls() {
    if (eExpr *s = StateChange()) s->Generate(NO_LOAD, 0, 0);
    if (eExpr *d = DestructorCall()) d->Generate(NO_LOAD, 0, 0);
}

namespace {

// Holds a node across the trees built around it and gives it back its
// destructor calls, also when the expression is abandoned.
struct DtorCallLoan {
    eExpr *node;
    eExprHandle dtor;
    explicit DtorCallLoan(eExpr *n) : node(n), dtor(n->DestructorCall()) {
        RetainNode(node);
        node->DestructorCall(nullptr);
    }
    ~DtorCallLoan() {
        node->DestructorCall(dtor.get());
        --node->useCount;
    }
    DtorCallLoan(const DtorCallLoan &) = delete;
    DtorCallLoan &operator=(const DtorCallLoan &) = delete;
};

}  // namespace

void eExpr::GenWithDtorCall(GenKind kind, long label1, long label2) {
    FE_ASSERT(DestructorCall() != nullptr);
    FE_ASSERT(kind != NO_LOAD);
    DtorCallLoan loan(this);
    eExprHandle value;
    eExprHandle first;
    if (eTemp *temp = ResultTemp()) {
        value = temp;
        first = this;
    } else {
        PgmObject *where = owner.get();
        value = CreateTemp(where, file, line, type, 0);
        first = CreateAssignExpr(where, file, line, value.get(), this, 0);
        first->SetFlag(0x1000000);
    }
    eExprHandle comma(CreateCommaExpr(owner.get(), file, line, first.get(), loan.dtor.get(), 0));
    first.clear();
    comma->Semantic(0, comma);
    CompleteSemantic(comma);
    FE_ASSERT(isValidHandle(comma));
    comma->Generate(NO_LOAD, 0, 0);
    value->Generate(kind, label1, label2);
}

namespace cppeval {

void gen_seg16_cast_option() {
    if (!seg16CastOptionEmitted) EmitSeg16CastOption();
}

namespace {

void convert_to(Type *t) {
    if (gen_live()) genConvert(gen_mangled(t));
}

// A segmented pointer steps as the flat pointer to the same type.
template <class Step>
void step_pointer(Type *t, Step step) {
    Type *pointee = gen_pointee(t);
    FE_ASSERT(pointee != nullptr);
    int amount = static_cast<int>(pointee->Size());
    if (!gen_seg16(t)) {
        if (gen_live()) step(amount);
        return;
    }
    convert_to(CreatePtrType(pointee, nullptr, false));
    if (gen_live()) step(amount);
    convert_to(t);
    gen_seg16_cast_option();
}

// Everything else steps as an int, or as itself when it is an int or a
// long.
template <class Step>
void step_integer(Type *t, Step step) {
    bool wide = (t->kind & 0x700) == 0x200 || (t->kind & 0x800);
    if (!wide) convert_to(CreateBaseType('i', 0));
    if (gen_live()) step(1);
    if (!wide) convert_to(t);
}

template <class Step, class Combine>
void step_value(Type *type, Step step, Combine combine) {
    Type *t = gen_unqual(type);
    if (t->IsPtrType()) {
        step_pointer(t, step);
    } else if (t->kind & 0x7000) {
        if (!gen_live()) return;
        genLoadRealConstant(1.0L, static_cast<u16>(t->Size()));
        combine();
    } else {
        step_integer(t, step);
    }
}

}  // namespace

void GenIncrement(Type *type) { step_value(type, genIncStack, genAdd); }

void GenDecrement(Type *type) {
    FE_ASSERT(type != nullptr);
    step_value(type, genDecStack, genSubtract);
}

long GetLit(long, unsigned char, char, long) { return 0; }
long GetLit(long double, long) { return 0; }
long GetLitNULL() { return 0; }
void GenLoad(uint8_t, long, VarName *, char *, WstreamValues) {}
void GenLoad(uint8_t, long, VarName *, long, char *, WstreamValues) {}

}  // namespace cppeval
