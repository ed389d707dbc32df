// The front-end driver the entry points call: one expression at a time,
// parsed, checked and generated onto the value stack.
//
// The engine references these names weakly and never defines them. The front
// end defines them in this library; until it does, a program that links the
// library may define and export them (-rdynamic) and the dynamic linker binds
// the engine's calls to them. With no definition anywhere the addresses are
// null and the entry points fail as when the front end cannot start.
#pragma once

#include "cppevalprot.hpp"

extern "C" {

// Non-zero when the front end is ready.
__attribute__((weak)) int exprInit(void);
__attribute__((weak)) void exprTerm(void);
// Parses and checks text in the scope, generates in type-only mode, fills
// the front end's words of the 13-word record and sets *lvalue; returns the
// result's mangled type string (front-end owned) or null.
__attribute__((weak)) const char *exprBuild(const char *text, cppeval::ScopeRecord *scope, unsigned char *lvalue,
                                            cppeval::u32 *record);
// Generates again in evaluation mode; the value is left on the value stack.
__attribute__((weak)) const char *exprEval(unsigned char *lvalue, cppeval::u32 *record);
// Releases what the front end made for the record (not the record itself).
__attribute__((weak)) void exprFree(cppeval::u32 *record);
}
