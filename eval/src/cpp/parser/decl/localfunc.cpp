// A function declared in a block denotes a file-scope function: the local
// symbol is tied to it, making it when the file scope has none yet. Names
// first seen in friend declarations are marked.
#include "funcsem.hpp"

#include "../cxxgen.hpp"
#include "../base/diag.hpp"
#include "../base/options.hpp"

namespace decl {

// Ties a function declared in a block to the file-scope function of the same name and type, and
// marks names that a friend declaration brings in. LocalGlobalFunc searches the file scope for an
// exact match, creates the function there when none exists, and otherwise checks a definition
// against the earlier declaration. The local symbol then takes over the cross-reference, IL object
// and kind bits of the global one and points to it, so both stand for one function. The local type
// must be a function type on entry.
void LocalGlobalFunc(IdDeclarator&, LocalGlobalFuncName* local, uint8_t isFriend,
                     uint8_t isFunctionDefinition, PgmObject*)
{
    FE_ASSERT(local->type && local->type->IsFuncType());
    auto* f = static_cast<FuncType*>(local->type);
    VarChain* g = FindVar(local->name, nullptr);
    VarName* gv = g ? g->Var() : nullptr;
    bool funcLink = gv && gv->IsFuncName() && gv->type && gv->type->IsFunc();
    FuncName* global = nullptr;
    if (funcLink) {
        int code = MV_Different;
        // Only MV_Same accepts an existing function. After any other result, a new one is made
        // below and joins the overloads already under the name.
        FuncName* m = static_cast<FuncName*>(gv)->MatchAllVariants(code, f, f->linkage, nullptr,
                                                                   0, 0, 0, 0);
        if (code == MV_Same)
            global = m;
    }
    if (!global) {
        global = new NonVirtualFuncName(local->name, nullptr);
        global->storageToken = ST_Extern;
        global->type = f;
        global->declFile = local->declFile;
        global->declLine = local->declLine;
        global->declColumn = local->declColumn;
        // ResetSignature runs only for linkages up to LK_Cpp, so the order of the linkage values
        // matters here.
        if (f->linkage <= LK_Cpp)
            global->ResetSignature();
        // Records that only a block has declared the function so far. The flag belongs to the
        // file-scope symbol and is cleared on the local one below.
        global->funcFlags1 |= FN_BlockOnly;
        // The existing link is passed on only when it holds functions, so the new function is
        // never chained to a variable of the same name.
        VarChain* made = AddVar(global, funcLink ? g : nullptr, nullptr, 0, V_LOCAL);
        if (!g)
            made->flagByte |= 0x1;
    } else if (isFunctionDefinition) {
        const char* printed = local->Print(1, nullptr);
        if (global->kind & SK_Defined) {
            error(M_NameDeclaredTwice, local->declFile, local->declLine, printed, nullptr, nullptr);
            PutLocInfo(M_DeclaredLine_3378, local->declFile, local->declLine, printed, global);
        } else if (global->storageToken && global->storageToken != ST_Extern) {
            // The earlier declaration gave the function internal or inline storage, which a
            // definition tied to it here cannot accept. The assertions list the expected causes:
            // inline or static, and introduced by a friend.
            FE_ASSERT((global->kind & SK_Inline) || global->storageToken == ST_Static);
            FE_ASSERT(isFriend || (global->kind & SK_FriendName));
            if (global->kind & SK_Inline)
                error(M_CannotMadeInlineAfterUse, local->declFile, local->declLine, printed, nullptr, nullptr);
            else
                error(M_ConflictsEarlierDeclaration, local->declFile, local->declLine, Spelling(KWinline),
                      Spelling(ST_Extern), nullptr);
            PutLocInfo(M_DeclaredLine_3377, local->declFile, local->declLine, global->Print(1, nullptr), global);
            global->kind |= 0xa00000;
        }
    }
    local->xref = global->xref;
    local->ilObject = global->ilObject;
    // Copied after the checks, so the bits set on the global function by a failed one reach the
    // local symbol as well.
    local->kind = global->kind;
    local->funcFlags1 &= ~FN_BlockOnly;
    local->globalFunc = global;
    // A definition needs an IL object. When the global function had none to share, the local
    // symbol gets its own and is marked as referenced and used.
    if (isFunctionDefinition && !local->ilObject) {
        ILObjNumber(local);
        local->SetReallyReferenced(nullptr);
        local->MakeIsUsed();
    }
}

} // namespace decl

void FriendIntroducesName(const char* name, Symbol* symbol, PgmObject* scope, long file, long line)
{
    // The mark is set in every case; the message depends on a class scope and an enabled option.
    symbol->kind |= SK_FriendName;
    if (scope && scope->IsClassObject() && Options.optInfo && Options.optInfo->category[0])
        error(M_FriendNotDeclaredOutsideClass, file, line, name, Type::Print(scope->TheClass(), nullptr, nullptr), nullptr);
}
