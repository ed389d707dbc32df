// The lookup of a name being declared, and an object name declared again:
// definitions against earlier definitions, matching types and the storage
// classes of both declarations.
#include "iddecl.hpp"

#include "../base/diag.hpp"
#include "../parse/parser.hpp"

namespace decl {

// Fills in a missing array bound, held as dimension -1, from the other of two array types, in
// either direction: for int a[] (-1) and int a[5], both end with 5. The types are changed in
// place. Nothing happens when either is null or not an array, or when both bounds are known.
void ShareBounds(Type* a, Type* b)
{
    if (!a || !b || !a->IsArray() || !b->IsArray())
        return;
    auto* x = static_cast<ArrayType*>(a);
    auto* y = static_cast<ArrayType*>(b);
    if (x->dimension == -1)
        x->dimension = y->dimension;
    else if (y->dimension == -1)
        y->dimension = x->dimension;
}

// Tries the given scope first. When that finds nothing and the scope is a class directly inside a
// class template scope, the container is tried too, but only a type that is a template argument is
// accepted from there; any other outer name counts as not declared.
ScopeChain* FindDeclared(NameTableEntry* name, PgmObject* scope, uint8_t& isType)
{
    ScopeChain* found = FindName(name, scope, isType);
    if (found || !IsClassScope(scope) || !IsClassTemplateScope(scope->container))
        return found;
    // The outer lookup gets its own flag, so a rejected outer name does not change isType.
    uint8_t t = 0;
    ScopeChain* outer = FindName(name, scope->container, t);
    if (outer && t && (static_cast<TypeChain*>(outer)->TName()->kind & SK_TemplateArg)) {
        isType = 1;
        return outer;
    }
    return nullptr;
}

// Merges a new declaration with the entry already in result. False means an error was reported and
// the declaration is refused; true means the old entry stands for both, and d.storage then holds
// its storage class.
bool Redeclare(ObjectDecl& d, VarName*& result, Type*& type)
{
    IdDeclarator& id = d.id;
    long file = id.file, line = id.line;
    const char* name = id.name->text;
    PgmObject* qualifier = id.scope.get();
    VarName* old = result;
    // Must come before the comparison, so that a declaration with a bound and one without are
    // compared with equal dimensions.
    ShareBounds(old->type, type);
    // EqualType gives 18 for types that match. An entry already in error counts as matching, which
    // avoids a follow-on conflict message.
    bool same = EqualType(type, old->type) == 18 || (old->kind & SK_InError);
    auto conflict = [&]() {
        error(M_AlreadyDeclared, file, line, name, old->PrintType(nullptr, d.scope), nullptr);
        PutLocInfo(M_DeclaredLine_3377, file, line, name, old);
        return false;
    };
    if (d.allocates) {
        if (old->kind & SK_Defined) {
            const char* printed = old->Print(0, d.scope);
            // The not-member message is for a class-qualified name declared outside a class whose
            // earlier entry is not static; the other cases are plain double definitions.
            if (!IsClassScope(qualifier) || IsClassScope(d.scope) ||
                old->storageToken == ST_Static)
                error(M_NameDeclaredTwice, file, line, printed, nullptr, nullptr);
            else
                error(M_NotMember_3374, file, line, name, Printed(qualifier->TheClass()), nullptr);
            PutLocInfo(M_DeclaredLine_3378, file, line, printed, old);
            return false;
        }
        if (!same)
            return conflict();
        if (IsBlockScope(d.scope) && old->storageToken == ST_Extern)
            error(M_DefinedBlockWhereDeclaredExtern, file, line, name, nullptr, nullptr);
        // The entry takes over the type and place of its definition, so later messages about it
        // point there.
        old->kind |= SK_Defined;
        old->type = type;
        old->declFile = file;
        old->declLine = line;
        old->declColumn = id.column;
    } else if (!same) {
        // Without a definition, matching types are still not enough inside a class or class
        // template, where a repeat is refused. Elsewhere a repeat such as extern int x; is
        // accepted.
        return conflict();
    } else if (IsClassTemplateScope(qualifier)) {
        error(M_NameDeclaredTwice, file, line, name, nullptr, nullptr);
        return false;
    } else if (IsClassScope(qualifier)) {
        error(M_DeclaredTwiceClass_3289, file, line, name, nullptr, nullptr);
        PutLocInfo(M_DeclaredLine_3377, file, line, name, old);
        return false;
    }
    // A differing storage class is reported but does not refuse the declaration. A new extern is
    // exempt, so static followed by extern passes; in both cases the earlier storage class wins.
    if (d.storage && d.storage != old->storageToken && d.storage != ST_Extern) {
        error(M_ConflictsEarlierDeclaration, file, line, Spelling(d.storage),
              old->storageToken ? Spelling(old->storageToken) : "", nullptr);
        PutLocInfo(M_DeclaredLine_3377, file, line, old->Print(0, d.scope), old);
    }
    d.storage = old->storageToken;
    return true;
}

} // namespace decl
