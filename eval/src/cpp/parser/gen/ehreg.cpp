// Registration of a function that uses exception handling: an information
// record naming the function, the runtime's handler and the function's
// exception-state variable.
#include "ilinfo.hpp"
#include "ilrecord.hpp"
#include "../cxxgen.hpp"
#include "../cxxsymb.hpp"
#include "../base/hashtab.hpp"
#include "../base/sysserv.hpp"

#include <cstring>

namespace {

// Looks up the handler by name, packs the object numbers into a 16-byte payload and either hands
// it to WI at once or appends it to header list 4.
constexpr int32_t kExceptionInfo = 4;
constexpr uint32_t kInfoLength = 16;

} // namespace

void Register_CPP_EH(FuncName* function, uint8_t writeNow)
{
    FE_ASSERT(function != NULL);
    VarChain* link = FindVar(nameTable.Find("_Exception_CPP", -1, 1), nullptr);
    VarName* pVar = link ? link->Var() : nullptr;
    FE_ASSERT(pVar != NULL);
    FE_ASSERT((pVar->IsFuncName()) && (pVar->FirstVariant() != NULL));
    VarName* handler = pVar->FirstVariant();
    VarName* state = function->exceptionState ? function->exceptionState->excpVar : nullptr;
    uint8_t data[kInfoLength] = {};
    PutRecord16(data, 0, 4);
    PutRecord32(data, 4, ILObjNumber(function));
    PutRecord32(data, 8, ILObjNumber(handler));
    // A function without exception state is written with 0 here.
    PutRecord32(data, 12, state ? ILObjNumber(state) : 0);
    // Done before the two routes part, so the handler is marked referenced on both.
    handler->SetReallyReferenced(nullptr);
    if (writeNow) {
        WI.GenWI(UINFO, kExceptionInfo, kInfoLength, data);
        return;
    }
    // Here the record has to hold its own kind at offset 4, with the payload from offset 8, 24
    // bytes in all.
    uint8_t* r = wHeaderBuf.lists[4].Append(UINFO, 8 + kInfoLength, 0);
    PutRecord32(r, 4, kExceptionInfo);
    std::memcpy(r + 8, data, kInfoLength);
}
