// Shared steps of the generation pass: the front end's checked nodes drive
// the engine's value stack machine; nothing is emitted, generating a tree is
// evaluating it.
#pragma once

#include "cxint.hpp"
#include "cxxtype.hpp"
#include "cxxsymb.hpp"
#include "parse/enodes.hpp"
#include "base/sysserv.hpp"
#include "base/driver.hpp"
#include "genaddrctx.hpp"
#include "cxxgen.hpp"

namespace cppeval {

// The stack machine is driven only inside an entry point's pass, when the
// symbol items come from this engine and a host answers; a front end run on
// its own (its tests, its benchmark) walks the tree without touching it.
inline bool gen_live() { return cx.scope_start != nullptr; }

inline Type *gen_unqual(Type *t) { return t ? t->Unqualify() : nullptr; }
inline Type *gen_rep(Type *t) { return t ? t->Unqualify()->Representation() : nullptr; }

// The engine's mangled string of a front-end type.
inline const char *gen_mangled(Type *t) {
    t->Mangle();
    return t->nonLocalMangledText;
}

inline Type *gen_pointee(Type *t) {
    Type *u = gen_unqual(t);
    return u && u->HasSubType() ? static_cast<TypeWithSubType *>(u)->SubType() : nullptr;
}

// Signed in the sense of the constant loads: enumerators, signed
// enumerations, chars by the signed-char option, int, short and long
// without the unsigned bit.
bool gen_signed(Type *t);

// An enumeration value becomes the int it holds before it is tested or
// negated: the stack machine tests built-in values only.
inline void gen_enum_as_int(Type *t) {
    Type *r = gen_rep(t);
    if (gen_live() && r && r->IsEnumType()) genConvert(gen_mangled(CreateBaseType('i', 0)));
}

// Tests the value on top (popping it) for zero. Without a pass nothing was
// pushed and the value counts as zero, as a value-less item does.
inline bool gen_tests_zero(Type *t) {
    if (!gen_live()) return true;
    gen_enum_as_int(t);
    return ValueOnStackIsZero() != 0;
}

// The first step of every generation: no function body is being kept.
inline void gen_frame() { FE_ASSERT(functionToBeSaved == nullptr); }

// The conditional branch of LOAD_CONDITION: no node branches in this engine.
inline void gen_branch(GenKind kind) {
    if (kind == LOAD_CONDITION) FE_ASSERT(false);
}

// A use of a named variable by an identifier, `this` or a temporary.
void GenIdReference(VarName *var, Type *type, eExpr *node, GenKind kind);

// One step of the type added to, or taken from, the value on top of the
// stack.
void GenIncrement(Type *type);
void GenDecrement(Type *type);

// A 16-bit segmented pointer.
inline bool gen_seg16(Type *t) { return t && t->IsPtrType() && (t->kind & T_Seg16); }
// The segmented-cast option, once.
void gen_seg16_cast_option();

// Intermediate-code hooks: nothing is emitted in this engine.
long GetLit(long value, unsigned char kind, char isSigned, long size);
long GetLit(long double value, long size);
long GetLitNULL();
void GenLoad(uint8_t op, long size, VarName *var, char *text, WstreamValues stream);
void GenLoad(uint8_t op, long size, VarName *var, long offset, char *text, WstreamValues stream);

inline SymbolItem *gen_item(VarName *var) { return reinterpret_cast<SymbolItem *>(var->debugItem); }

}  // namespace cppeval
