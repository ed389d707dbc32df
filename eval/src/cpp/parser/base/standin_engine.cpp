// Stand-in of the evaluation engine's services until the engine supplies
// them: weak definitions that the engine's strong ones replace at link
// time, and that test programs may replace by exporting their own. They do
// the least the callers allow: no debuggee scope, no symbols, options off.
#include "febridge.hpp"

#include <cstdlib>

#define FE_WEAK __attribute__((weak))

FE_WEAK ScopeRecord* scopeFilescope() { return nullptr; }
FE_WEAK int scopeIsFile(ScopeRecord*) { return 1; }
FE_WEAK int scopeIsBlock(ScopeRecord*) { return 0; }
FE_WEAK int scopeIsClass(ScopeRecord*) { return 0; }
FE_WEAK int scopeIsMemberFunc(ScopeRecord*) { return 0; }
FE_WEAK ScopeRecord* scopeContainer(ScopeRecord*) { return nullptr; }
FE_WEAK ScopeRecord* scopeClass(StackItem*) { return nullptr; }
FE_WEAK char* scopeClassName(ScopeRecord*, int, int) { return nullptr; }
FE_WEAK StackItem* symFindVar(const char*, ScopeRecord*) { return nullptr; }
FE_WEAK StackItem* symFindType(const char*, ScopeRecord*) { return nullptr; }
FE_WEAK char* symName(StackItem*) { return nullptr; }
FE_WEAK ScopeRecord* symScope(StackItem*) { return nullptr; }
FE_WEAK char* symType(StackItem*) { return nullptr; }
FE_WEAK SymInfo* symInfo(StackItem*) { return nullptr; }
FE_WEAK ClassInfo* typeClassInfo(ScopeRecord*) { return nullptr; }
FE_WEAK EnumInfo* typeEnumInfo(StackItem*) { return nullptr; }
FE_WEAK int optMbcs() { return 0; }
FE_WEAK int optSignedChar() { return 0; }
FE_WEAK int optCompat() { return 0; }
FE_WEAK void errHandler(char* line, int, int) { std::free(line); }
FE_WEAK const char* typeSizeT() { return "Ui"; }
FE_WEAK const char* typePtrdiffT() { return "Si"; }
