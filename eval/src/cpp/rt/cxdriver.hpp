// The front-end driver the entry points call: one expression at a time,
// parsed, checked and generated onto the value stack.
//
// The engine references these names weakly and never defines them. The front
// end defines them in this library; until it does, a program that links the
// engine may define them itself and the engine's calls bind to those. With no
// definition anywhere the addresses are null and the entry points fail as
// when the front end cannot start.
#pragma once

#include <cstdint>

#include "cppevalprot.hpp"

struct ScopeRecord;  // the front end's view of cppeval::ScopeRecord
struct ExprRecord;   // 13 words; words 9 to 11 are the engine's

// Non-zero when the front end is ready.
__attribute__((weak)) int exprInit();
__attribute__((weak)) void exprTerm();
// Parses and checks text in the scope, generates in type-only mode, fills
// the front end's words of the record and sets *lvalue; returns the result's
// mangled type string (front-end owned) or null.
__attribute__((weak)) char *exprBuild(const char *text, ScopeRecord *scope, std::uint8_t *lvalue, ExprRecord *record);
// Generates again in evaluation mode; the value is left on the value stack.
__attribute__((weak)) char *exprEval(std::uint8_t *lvalue, ExprRecord *record);
// Releases what the front end made for the record (not the record itself).
__attribute__((weak)) void exprFree(ExprRecord *record);

namespace cppeval {
inline ExprRecord *fe_record(u32 *words) { return reinterpret_cast<ExprRecord *>(words); }
inline ::ScopeRecord *fe_scope(ScopeRecord *s) { return reinterpret_cast<::ScopeRecord *>(s); }
}  // namespace cppeval
