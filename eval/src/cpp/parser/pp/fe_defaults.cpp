// Default front-end callbacks of the preprocessor.
//
// The preprocessor calls these by fixed name. The front end, once linked
// into this library, supplies strong definitions that replace these weak
// ones at link time. A program that links the library may also define them
// itself: when it exports its definitions (linked with -rdynamic), the
// dynamic linker binds the library's calls to the program's definitions,
// because the program comes first in the symbol search order and the
// library calls these names through its PLT (they have default visibility
// and the library is not linked with -Bsymbolic). The defaults do the least
// the callers allow.
#include "cpppp.hpp"

#include <cstdlib>

#define PP_WEAK __attribute__((weak))

extern "C" {

PP_WEAK int ppError(int, ppCoords*, const void*, const void*) { return 0; }
PP_WEAK void ppAbort(int) { std::abort(); }
PP_WEAK int ppLine(ppCoords*, ppCoords*) { return 0; }
PP_WEAK void ppConditional(uint8_t, uint32_t, ppCoords*, ppCoords*) {}
PP_WEAK void ppPragma(ppCoords*) {}
PP_WEAK char** ppUserIncludePath(ppName*) { return nullptr; }
PP_WEAK char** ppSystemIncludePath(ppName*) { return nullptr; }
PP_WEAK void ppInclude(ppCoords*, ppCoords*) {}
PP_WEAK void ppEndInclude(ppCoords*, ppCoords*) {}
PP_WEAK void ppEndSource(ppCoords*) {}
PP_WEAK void ppExp(ppName) {}
PP_WEAK void ppList(ppName) {}
PP_WEAK void ppMacroDefined(ppName*, ppCoords*, uint32_t, uint8_t*) {}
PP_WEAK void ppMacroRedefined(ppName*, ppCoords*, uint32_t, uint8_t*) {}
PP_WEAK void ppMacroUndefed(ppName*, ppCoords*, uint8_t*) {}
PP_WEAK void ppMacroRef(ppName*, ppCoords*, uint8_t*) {}
PP_WEAK void ppMacroBeginExp(ppName*, ppCoords*, uint8_t*) {}
}
