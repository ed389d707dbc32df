// typedef declarations: the name is declared as a type name in its scope;
// an unnamed class or enumeration takes the name of its first typedef.
#include "iddecl.hpp"

#include "../base/diag.hpp"
#include "../base/driver.hpp"
#include "../base/xref.hpp"
#include "../parse/parser.hpp"

using namespace decl;

namespace {

// Declares a typedef name in a scope, or accepts a repeated declaration that means the same type.
// TypedefSemantic first refuses names that cannot be typedefs, then looks the name up in
// declScope. An equal type found there is just marked and referenced again, a different one is an
// error, and otherwise a new TypeName is entered. Last, nameUnnamed may give the name to an
// unnamed type, which makes cached texts stale, so they are dropped for that type and the members
// reachable from it.
constexpr uint32_t kRedeclaredClassName = 0x44000;
constexpr uint32_t kNamesUnnamed = 0x240000;
constexpr uint32_t kSignedTypedef = 0x20000;
// A file-scope typedef of a name subject to the 64 KB object limit.
constexpr uint32_t kLimitedTypedef = 0x80000;

void forgetTexts(Type* t)
{
    t->printedText = nullptr;
    t->mangledText = nullptr;
    t->nonLocalMangledText = nullptr;
}

// The cached texts of a class's members that are classes or enumerations
// named through it, recursively for classes.
void forgetMemberTexts(ClassType* cls, int depth)
{
    // Bounds the recursion for classes that reach each other through their members; the test
    // against cls below catches just a direct self-reference.
    if (depth > 64)
        return;
    for (ScopeChain* l = cls->varScope; l; l = l->globalNext) {
        if (!l->IsVar())
            continue;
        VarName* v = static_cast<VarChain*>(l)->Var();
        if (!v)
            continue;
        if (v->IsFuncName()) {
            // Each overload keeps its own signature, which may mention the renamed class, so the
            // whole chain is reset.
            for (VarName* f = v->FirstVariant(); f; f = f->NextVariant())
                static_cast<FuncName*>(f)->ResetSignature();
            continue;
        }
        // Qualifiers are stripped but pointers are not followed, so a member of pointer type is
        // passed over.
        Type* t = v->type ? Unqualified(v->type) : nullptr;
        if (t && (t->IsClassType() || t->IsEnumType())) {
            forgetTexts(t);
            if (t->IsClassType() && t != cls)
                forgetMemberTexts(static_cast<ClassType*>(t), depth + 1);
        }
    }
}

// An unnamed class or enumeration takes the typedef's name.
void nameUnnamed(TypeName* tn, Type* t)
{
    if (t->IsClassType() && (static_cast<ClassType*>(t)->classFlags & CF_Unnameable)) {
        auto* c = static_cast<ClassType*>(t);
        c->name = tn->name;
        c->ctorName = tn->name;
        c->typeName = tn;
        // With the mark gone, a second typedef of the same class no longer renames it: the first
        // name stays.
        c->classFlags &= ~CF_Unnameable;
        forgetTexts(c);
        tn->kind |= kNamesUnnamed;
        forgetMemberTexts(c, 0);
    } else if (t->IsEnumType() && static_cast<EnumType*>(t)->unnamed) {
        auto* e = static_cast<EnumType*>(t);
        e->name = tn->name;
        e->unnamed = 0;
        e->flags &= ~EF_EnumUnnamed;
        tn->kind |= kNamesUnnamed;
        forgetTexts(e);
        // The texts must be dropped first, so that mangling starts from the new name.
        e->Mangle();
    }
}

// The marks and the definition reference of a typedef name declared now.
void declared(IdDeclarator& d, Symbol* tn, PgmObject* declScope, int xrefKind)
{
    if (!declScope && (d.name->flags & NE_Limited))
        tn->kind |= kLimitedTypedef;
    // No definition is recorded for a hidden declarator, a zero reference kind or a symbol without
    // cross-reference data.
    if (tn->xref && xrefKind && !(d.kindFlags & DF_Hidden))
        tn->xref->AddReference(XR_Definition, d.file, d.line, d.column, d.sequence);
}

} // namespace

void IdDeclarator::TypedefSemantic(int, VarName*&, Type*& type, SpecifierHandle& spec, int xrefKind,
                                   PgmObject* declScope, uint8_t, uint8_t)
{
    // A qualified name is accepted just when its qualifier names the very scope being declared in.
    if ((kindFlags & DF_Qualified) && scope.get() != declScope) {
        error(M_CannotDeclaredQualifiedName, file, line, name->text, nullptr, nullptr);
        return;
    }
    const char* keyword = Spelling(KWtypedef);
    if (!(kindFlags & DF_Qualified) && IsClassScope(declScope) &&
        declScope->TheClass()->name == name) {
        error(M_SpecifierNotAllowed_3091, file, line, keyword, name->text, nullptr);
        // Clearing the flag in the specifier means later readers of it no longer see a typedef.
        spec->flags &= ~SF_Typedef;
        return;
    }
    if (op) {
        error(M_SpecifierNotAllowed_3091, file, line, keyword, name->text, nullptr);
        spec->flags &= ~SF_Typedef;
        return;
    }
    // Reported without returning: the name is still declared, which avoids follow-on errors about
    // an unknown name.
    if (exportByte)
        error(M_CannotApplied, file, line, Spelling(exportByte), keyword, nullptr);
    uint8_t isType = 0;
    ScopeChain* found = FindDeclared(name, declScope, isType);
    uint8_t hiding = 0;
    // An entry with a usage above 1 does not count as a declaration of this scope. Unless bit 0x4
    // forbids redeclaring it, it is treated as not found, and hiding tells AddType that the new
    // name covers it.
    if (found && found->usage > 1) {
        if (found->flagByte & 0x4) {
            error(M_InheritedCannotDeclaredAgain, file, line, name->text, nullptr, nullptr);
            return;
        }
        found = nullptr;
        hiding = 1;
    }
    CheckNameAccess(spec->typeName, spec->qualType, declScope);
    if (found) {
        Symbol* s = found->Sym();
        // Repeating a typedef with an equal type is allowed and creates no second TypeName. In
        // "typedef struct S S;" the name found is the class itself, not an alias, so it gets the
        // redeclared mark.
        if (isType && EqualType(s->type, type, 1)) {
            if (!(s->kind & SK_TypedefAlias))
                s->kind |= kRedeclaredClassName;
            declared(*this, s, declScope, xrefKind);
        } else {
            error(M_NameDeclaredTwice, file, line, name->text, nullptr, nullptr);
            PutLocInfo(M_DeclaredLine_3378, file, line, name->text, s);
        }
        return;
    }
    if (IsClassScope(declScope) && IsUsedInClass(name, declScope->TheClass()))
        ParseError(M_UsedClassBeforeDeclared, name->text, nullptr, nullptr);
    TypeName* tn = new TypeName(name, declScope);
    tn->type = type;
    tn->kind |= SK_TypedefAlias;
    tn->writtenThrough = spec->writtenThrough;
    if (spec->sign == KWsigned)
        tn->kind |= kSignedTypedef;
    tn->access = access;
    tn->declFile = file;
    tn->declLine = line;
    tn->declColumn = column;
    if ((kindFlags & DF_Hidden) || line == 0)
        tn->kind |= SK_Generated;
    AddType(tn, declScope, hiding, V_LOCAL);
    declared(*this, tn, declScope, xrefKind);
    // Done after the name is entered, because the type will refer back to tn. Qualifiers are
    // removed first, so "typedef const struct { int a; } T;" still names the structure T.
    nameUnnamed(tn, Unqualified(type));
}
