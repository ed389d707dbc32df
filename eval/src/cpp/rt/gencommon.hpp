// Shared steps of the generation pass: the front end's checked nodes drive
// the engine's value stack machine; nothing is emitted, generating a tree is
// evaluating it.
#pragma once

#include "cxint.hpp"
#include "cxxtype.hpp"
#include "cxxsymb.hpp"
#include "parse/enodes.hpp"
#include "base/sysserv.hpp"
#include "genaddrctx.hpp"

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

// The conditional branch of LOAD_CONDITION: no node branches in this engine.
inline void gen_branch(GenKind kind) {
    if (kind == LOAD_CONDITION) FE_ASSERT(false);
}

// Generates the node's state-change node and destructor calls for effect.
void gen_dtor_calls(eExpr *node);

// A use of a named variable by an identifier, `this` or a temporary.
void GenIdReference(VarName *var, Type *type, eExpr *node, GenKind kind);

inline SymbolItem *gen_item(VarName *var) { return reinterpret_cast<SymbolItem *>(var->debugItem); }

}  // namespace cppeval
