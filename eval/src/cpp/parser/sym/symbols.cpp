// Symbols: destruction of what a symbol owns, linkage and the external
// names of intermediate code.
#include "../gen/ilinfo.hpp"
#include "../cxxexpr.hpp"
#include "../cxxsymb.hpp"
#include "../cxxtype.hpp"
#include "../base/festore.hpp"
#include "../base/hashtab.hpp"
#include "../base/options.hpp"
#include "../base/sysserv.hpp"

#include <cstdio>
#include <cstring>

namespace {
// Frees what names own and derives the external names used in intermediate code. The destructors
// of variables and type names delete the types that belong to them and remove derived types that
// refer back to them. GenSignature shortens a Signature() that exceeds
// Options.optSignificantLength, either by cutting it or by replacing its end with a hash. A
// ScopeChain link finds its symbol by its dynamic class.
constexpr int32_t kTemplatePrefixLen = 17;
}

VarName::~VarName()
{
    // The type of an enumerator goes with its name; other types are left alone because several
    // names can share them.
    if (type && type->IsEnumeratorType())
        delete type;
    type = nullptr;
    ReleaseILInfo(this);
}

ConstVarName::ConstVarName(NameTableEntry* n, PgmObject* s) : VarName(n, s) { kind |= SK_ConstVar; }

ConstVarName::~ConstVarName() {}

TypeName::~TypeName()
{
    if (type && !(kind & SK_TemplateArg) && !IsTypedefAlias()) {
        if (type->IsClassType() && static_cast<ClassType*>(type)->typeName == this) {
            ClassType* c = static_cast<ClassType*>(type);
            // Cleared before the class is ended, so the loop over derived types below skips a type
            // that is being given up.
            type = nullptr;
            c->EndWithTypeName();
        } else if (type->IsEnumType() && static_cast<EnumType*>(type)->name == name) {
            Type* e = type;
            type = nullptr;
            delete e;
        }
    }
    // Derived types written through this name would otherwise keep a
    // pointer to it (and a later name at the same address would match them).
    if (type) {
        // p does not move after a delete, since the destructor has already put the next entry in
        // *p.
        for (Type** p = &type->derivedTypes; *p;) {
            TypeWithSubType* d = static_cast<TypeWithSubType*>(*p);
            if (d->typeName == this)
                delete d;   // unlinks itself
            else
                p = &d->nextDerived;
        }
    }
    // The printed text lives in the message arena, which is never freed.
    printedText = nullptr;
}

void DeleteTypeName(TypeName* tname)
{
    delete tname;
}

bool VarName::HasInternalLinkage() const
{
    if (storageToken == ST_Auto || storageToken == ST_Register)
        return true;
    // A static class member is still known outside its file, unlike other statics.
    if (storageToken == ST_Static)
        return !(scope && scope->IsClassObject());
    return false;
}

const char* VarName::Signature() const
{
    return name->text;
}

// The result is either the signature itself or a buffer from feNew, so a caller cannot assume it
// owns the text. A limit of 0 means no shortening, and names with internal linkage stay whole.
const char* VarName::GenSignature() const
{
    const char* sig = Signature();
    int32_t limit = Options.optSignificantLength;
    if (limit == 0 || HasInternalLinkage())
        return sig;
    int32_t total = static_cast<int32_t>(std::strlen(sig));
    const char* part = sig;
    int32_t len = total;
    if (std::strncmp(sig, "__tf", 4) == 0 && total >= kTemplatePrefixLen) {
        part = sig + kTemplatePrefixLen;
        len = total - kTemplatePrefixLen;
    }
    bool hash;
    if (type && type->IsFunc()) {
        hash = !type->IsFuncType() || static_cast<FuncType*>(type)->linkage <= 1;
    } else {
        hash = std::strncmp(sig, "__vft", 5) == 0 || std::strncmp(sig, "__vtt", 5) == 0 ||
               (scope && scope->IsClassObject());
    }
    if (!hash) {
        if (len <= limit)
            return sig;
        char* cut = static_cast<char*>(feNew(static_cast<size_t>(limit) + 1));
        std::memcpy(cut, sig, static_cast<size_t>(limit));
        cut[limit] = '\0';
        return cut;
    }
    // With a limit of 32, d is 15. A class member name of 20 characters keeps its first 10 and
    // gets two underscores and three digits, 15 in all; behind a __tf prefix of 17 characters the
    // result comes to 32, the limit.
    int32_t d = limit - kTemplatePrefixLen;
    if (d < 0)
        d = 0;
    if (len <= d)
        return sig;
    const char* tail = d > 5 ? part + (d - 5) : part;
    // The hash covers the part that is cut off: a tail of ab gives 97 * 33 + 98 = 3299, so the
    // digits are 299.
    uint32_t h = 0;
    for (const char* p = tail; *p; ++p)
        h = h * 33 + static_cast<unsigned char>(*p);
    h %= 1000;
    int keep = static_cast<int>(tail - sig);
    size_t n = static_cast<size_t>(keep) + 6;
    char* out = static_cast<char*>(feNew(n));
    std::snprintf(out, n, "%.*s__%.3ld", keep, sig, static_cast<long>(h));
    return out;
}

void VarName::SetReallyReferenced(PgmObject*)
{
    // Inline bodies are never buffered for expressions: the mark is set at
    // once.
    if (flagByte & 0x20)
        return;
    flagByte |= 0x20;
}

void ScopeChain::feAssertFalse()
{
    FE_ASSERT(false);
    throw 0;
}

Symbol* ScopeChain::Sym() const
{
    if (const VarChain* v = dynamic_cast<const VarChain*>(this))
        return v->var;
    if (const TypeChain* t = dynamic_cast<const TypeChain*>(this))
        return t->tname;
    // What is neither a VarChain nor a TypeChain is taken for a DummyScopeChain without a check,
    // so a new kind of link needs a case above.
    return static_cast<const DummyScopeChain*>(this)->symbol;
}

NameTableEntry* ScopeChain::Name() const
{
    // A link cleared by RemoveVar has no symbol.
    Symbol* s = Sym();
    return s ? s->name : nullptr;
}

MemberVarChain::~MemberVarChain()
{
    // Both lists belong to this link and are freed with it.
    ScopeChain* lists[] = {hiddenVirtuals, hiddenInherited};
    for (ScopeChain* l : lists)
        while (l) {
            ScopeChain* next = l->globalNext;
            delete l;
            l = next;
        }
}
