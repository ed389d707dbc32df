// Constructor and destructor declarations: the specifiers they may not
// carry, copy constructors, the implicit arguments, redeclarations of the
// class's constructors or destructor, and the class properties they set.
#include "funcsem.hpp"

#include "../base/diag.hpp"
#include "../base/driver.hpp"
#include "../base/xref.hpp"
#include "../parse/parser.hpp"

using namespace decl;

namespace {

// This and the next value go into the funcFlags of a function type through makeMember; the three
// after them are tested or set in the classFlags of a class.
constexpr uint32_t kCtorFunc = 0x1;
constexpr uint32_t kDtorFunc = 0x2;
// A class with this flag gives its constructors and its destructor one more hidden argument.
constexpr uint32_t kNeedsConsTables = 0x2000000;
constexpr uint32_t kCopyCtor = 0x100000;
// Set together with kCopyCtor when the copy constructor's declarator carries DF_Hidden.
constexpr uint32_t kHiddenCopyCtor = 0x200000;

// The specifiers refused before anything else: a storage class, a written
// return type, then each of the listed flags.
void refuseSpecifiers(IdDeclarator& id, Specifier* s, int storageMessage,
                      std::initializer_list<std::pair<uint32_t, int>> flags)
{
    const char* name = id.name->text;
    // Only one group is reported: static int X() gets the storage message and nothing about int.
    // The storage class is cleared so that later steps do not see it.
    if (s->storage) {
        error(storageMessage, id.file, id.line, Spelling(s->storage), name, nullptr);
        s->storage = 0;
    } else if (s->type && !(s->flags & SF_ImplicitInt)) {
        error(M_CannotDeclaredReturnType, id.file, id.line, name, nullptr, nullptr);
    } else {
        for (auto [flag, token] : flags)
            if (s->flags & flag)
                error(M_SpecifierNotAllowed_3091, id.file, id.line, Spelling(token), name, nullptr);
    }
}

// Constructors and destructors cannot be const or volatile. If both are present only const is
// named, but both flags are cleared, so the type goes on unqualified.
void refuseQualifiedFunction(IdDeclarator& id, FuncType* f)
{
    if (f->funcFlags & (FF_Const | FF_Volatile)) {
        error(M_SpecifierNotAllowed_3091, id.file, id.line, Spelling(f->funcFlags & FF_Const ? KWconst : KWvolatile),
              id.name->text, nullptr);
        f->funcFlags &= ~(FF_Const | FF_Volatile);
    }
}

// The member-function form of a constructor's or destructor's type.
void makeMember(FuncType* f, PgmObject* qualifier, uint32_t kind)
{
    f->SetReturnType(globStruct.voidType, nullptr);
    f->Scope(qualifier);
    f->funcFlags |= FT_MemberFunc | kind;
}

// A constructor or destructor declared again; false when refused.
bool redeclared(IdDeclarator& id, FuncName* old, FuncType* f, SpecifierHandle& spec,
                PgmObject* declScope, uint8_t isFunctionDefinition, uint8_t isFriend)
{
    const char* printed = old->Print(1, declScope);
    // A second body is refused for friends too, before any of the rules that only bind the class's
    // own declarations.
    if ((old->kind & SK_Defined) && isFunctionDefinition) {
        error(M_NameDeclaredTwice, id.file, id.line, id.name->text, nullptr, nullptr);
        PutLocInfo(M_DeclaredLine_3378, id.file, id.line, printed, old);
        return false;
    }
    // A friend declaration may repeat the function freely. Otherwise a repeat inside the class is
    // refused, and outside it only a definition is accepted.
    if (!isFriend) {
        if (IsClassScope(declScope)) {
            error(M_DeclaredTwiceClass_3275, id.file, id.line, printed, nullptr, nullptr);
            PutLocInfo(M_DeclaredLine_3377, id.file, id.line, printed, old);
            return false;
        }
        if (!isFunctionDefinition) {
            error(M_DeclaredAgainWithoutBeingDefined, id.file, id.line, id.name->text, nullptr, nullptr);
            return false;
        }
        // Compared only when both declarations have an access. A mismatch is reported, but the
        // redeclaration still stands.
        if (id.access && old->access && id.access != old->access) {
            error(M_ConflictsEarlierDeclaration, id.file, id.line, Spelling(id.access), Spelling(old->access), nullptr);
            PutLocInfo(M_DeclaredLine_3377, id.file, id.line, printed, old);
        }
    }
    if (f->exceptionSpec || static_cast<FuncType*>(old->type)->exceptionSpec)
        MatchExceptionSpecs(id, old, f);
    if (spec && (spec->flags & SF_Inline)) {
        // The inline specifier is refused only when this is the definition, the entry is not yet
        // inline and its old type carries flag 0x80. The specifier is then dropped and the
        // redeclaration goes on.
        if (!isFunctionDefinition || (old->kind & SK_Inline) ||
            !(static_cast<FuncType*>(old->type)->funcFlags & 0x80)) {
            old->kind |= SK_Inline;
        } else {
            error(M_CannotMadeInlineAfterUse, id.file, id.line, printed, nullptr, nullptr);
            PutLocInfo(M_DeclaredLine_3377, id.file, id.line, printed, old);
            spec->flags &= ~SF_Inline;
        }
    }
    // The recorded place moves to the definition, so later messages about the function point at
    // its body.
    if (isFunctionDefinition && !(old->kind & SK_Defined)) {
        old->kind |= SK_Defined;
        old->declFile = id.file;
        old->declLine = id.line;
    }
    return true;
}

// Fills in what a new constructor and a new destructor have in common. Both callers run it before
// AddVar, so the entry has its type and access when it joins the scope. The specifier may be null.
void fillNew(IdDeclarator& id, FuncName* fn, FuncType* f, SpecifierHandle& spec,
             uint8_t isFunctionDefinition)
{
    fn->type = f;
    fn->writtenThrough = spec ? spec->writtenThrough : nullptr;
    if (isFunctionDefinition)
        fn->kind |= SK_Defined;
    if (spec && (spec->flags & SF_Inline))
        fn->kind |= SK_Inline;
    fn->access = id.access;
    fn->declFile = id.file;
    fn->declLine = id.line;
    fn->declColumn = id.column;
    if ((id.kindFlags & DF_Hidden) || id.line == 0)
        fn->kind |= SK_Generated;
}

// A new constructor or destructor: its cross-reference record when one
// is asked for, and a friend's name marked.
void recordNew(IdDeclarator& id, FuncName* fn, PgmObject* qualifier, uint8_t isFriend)
{
    // A record is made only when cross-referencing is on and the declarator asks for it; one that
    // exists is kept.
    if (globStruct.crossReference && (id.kindFlags & DF_Xref) && !fn->xref)
        fn->xref = new XrefInfo(fn, nullptr, nullptr);
    if (isFriend)
        FriendIntroducesName(id.name->text, fn, qualifier, id.file, id.line);
}

// The end of both: friendship or the class's marks, the reference the
// declaration makes, and export.
void finish(IdDeclarator& id, FuncName* fn, PgmObject* declScope, uint8_t isDefinition,
            uint8_t isFunctionDefinition, uint8_t isFriend, int xrefKind)
{
    if (fn->xref) {
        // A friend counts as a mere reference, a non-definition as a declaration, and a definition
        // as the kind the caller passed. Kind 0 records nothing.
        int kind = isFriend ? XR_Reference : isDefinition ? xrefKind : XR_Declaration;
        if (kind)
            fn->xref->AddReference(static_cast<uint8_t>(kind), id.file, id.line, id.column, 0);
    }
    if (isFriend) {
        if (IsClassScope(declScope))
            declScope->TheClass()->Befriend(fn);
        if (isFunctionDefinition)
            fn->kind |= kFriendDefined;
    } else {
        // A body written inside the class makes the function inline without the specifier.
        if (isFunctionDefinition && IsClassScope(declScope))
            fn->kind |= SK_Inline;
        fn->kind |= kMadeHere;
    }
    if (id.exportByte)
        fn->kind |= SK_Exported;
    // Export and inline exclude each other, and inline wins. The test comes after the mark above,
    // so it also catches a function that is inline only because its body stands in the class.
    if ((fn->kind & SK_Exported) && (fn->kind & SK_Inline)) {
        error(M_CannotApplied, id.file, id.line, Spelling(110), id.name->text, nullptr);
        fn->kind &= ~SK_Exported;
    }
}

} // namespace

// Checks the specifiers and the argument list, then either merges with a matching constructor or
// adds a new overload. The type must already be a function type, since it is cast without a test.
// On refusal both the result and type are null.
FuncName* IdDeclarator::CtorSemantic(int, Type*& type, SpecifierHandle& spec, int xrefKind,
                                     PgmObject* declScope, uint8_t isDefinition,
                                     uint8_t isFunctionDefinition, uint8_t isFriend)
{
    PgmObject* qualifier = scope.get();
    FE_ASSERT(IsClassScope(qualifier));
    ClassType* cls = qualifier->TheClass();
    auto* f = static_cast<FuncType*>(type);
    if (spec)
        refuseSpecifiers(*this, spec.get(), M_SpecifierNotAllowed_3091,
                         {{SF_Virtual, KWvirtual}, {SF_Typedef, KWtypedef}, {SF_Const, KWconst},
                          {SF_Volatile, KWvolatile}});
    // A constructor cannot be pure; the mark is removed so that the declaration can go on.
    if (kindFlags & DF_Pure) {
        error(M_InitializerNotAllowed, file, line, Text(T_Member), nullptr, nullptr);
        kindFlags &= ~DF_Pure;
    }
    refuseQualifiedFunction(*this, f);
    // True when the constructor can be called with a single argument, so X(X, int = 0), with two
    // arguments and one required, is caught too. Taking the class by value is refused, because
    // passing the argument would itself need a copy.
    if (f->argCount >= 1 && f->requiredCount <= 1) {
        Type* a = Unqualified(f->args->type);
        if (a == cls) {
            error(M_ConstructorCannotTakeOwnClass, file, line, Printed(f->args->type), name->text, nullptr);
            type = nullptr;
            return nullptr;
        }
        // A reference to the class, qualified or not, makes this a copy constructor, which is
        // noted on the class.
        if (a->IsRefType() && Unqualified(SubTypeOf(a)) == cls)
            cls->classFlags |= kCopyCtor | ((kindFlags & DF_Hidden) ? kHiddenCopyCtor : 0u);
    }
    f->SetReturnType(globStruct.voidType, nullptr);
    if (!isFriend)
        makeMember(f, qualifier, kCtorFunc);
    // ctorEntry leads to the class's overloaded constructors and is null before the first. A match
    // there makes this a redeclaration; otherwise a new overload is added.
    VarName* old = cls->ctorEntry ? static_cast<VarChain*>(cls->ctorEntry)->Var() : nullptr;
    FuncName* match = FindFunction(*this, f, 0, old, declScope, 0);
    if (!QualifiersOk(match, type, isFriend, spec.get(), declScope)) {
        type = nullptr;
        return nullptr;
    }
    if (match) {
        if (!redeclared(*this, match, f, spec, declScope, isFunctionDefinition, isFriend)) {
            type = nullptr;
            return nullptr;
        }
    } else {
        // One hidden argument is always there, one is added for kNeedsConsTables and one for
        // virtual bases, so a class with both gets 1 + 1 + 1 = 3.
        if (!isFriend)
            f->hiddenCount = 1 + ((cls->classFlags & kNeedsConsTables) ? 1 : 0) +
                             (cls->vBases.Empty() ? 0 : 1);
        auto* ctor = new CtorFuncName(name, qualifier);
        fillNew(*this, ctor, f, spec, isFunctionDefinition);
        VarChain* link = AddVar(ctor, cls->ctorEntry, qualifier, 0, V_LOCAL);
        // Only the first constructor sets the entry and saves the member information; later ones
        // are chained to it by AddVar.
        if (!cls->ctorEntry) {
            cls->ctorEntry = link;
            ctor->SaveMemberInfo(qualifier);
        }
        ctor->ResetSignature();
        recordNew(*this, ctor, qualifier, isFriend);
        // Follows the constructors that can be called without arguments. The first, say X(), sets
        // both 0x20000 and 0x40000; a second, say X(int = 0), clears 0x40000. That bit therefore
        // stays only while there is exactly one such constructor.
        if (!isFriend && f->requiredCount == 0) {
            if (!(cls->classFlags & 0x20000))
                cls->classFlags |= 0x60000;
            else
                cls->classFlags &= ~0x40000u;
        }
        match = ctor;
    }
    if (!isFriend)
        cls->classFlags |= CF_HasConstructors;
    finish(*this, match, declScope, isDefinition, isFunctionDefinition, isFriend, xrefKind);
    // For a redeclaration the caller gets the type of the earlier entry, not the one just parsed.
    type = match->type;
    return match;
}

// Follows the path of CtorSemantic, with three differences: a class has a single destructor and no
// overloads, the type is tested here, and the destructor can be virtual, by its specifier or
// through a base. On refusal both the result and type are null.
FuncName* IdDeclarator::DtorSemantic(int, Type*& type, SpecifierHandle& spec, int xrefKind,
                                     PgmObject* declScope, uint8_t isDefinition,
                                     uint8_t isFunctionDefinition, uint8_t isFriend)
{
    PgmObject* qualifier = scope.get();
    FE_ASSERT(IsClassScope(qualifier));
    ClassType* cls = qualifier->TheClass();
    if (!type || !type->IsFuncType()) {
        error(M_DestructorMustDeclaredFunction, file, line, nullptr, nullptr, nullptr);
        type = nullptr;
        return nullptr;
    }
    auto* f = static_cast<FuncType*>(type);
    bool isVirtual = spec && (spec->flags & SF_Virtual);
    if (spec) {
        refuseSpecifiers(*this, spec.get(), M_SpecifierNotAllowed_3026,
                         {{SF_Typedef, KWtypedef}, {SF_Const, KWconst}, {SF_Volatile, KWvolatile}});
        // A virtual destructor is refused for a class with key 74. Dropping the flag and isVirtual
        // together makes the code below create an ordinary destructor.
        if (isVirtual && cls->key == 74 && !isFriend) {
            error(M_NotAllowedMemberUnion, file, line, Text(T_VirtualFunction), OpText(name->text, nullptr, declScope), nullptr);
            spec->flags &= ~SF_Virtual;
            isVirtual = false;
        }
    }
    refuseQualifiedFunction(*this, f);
    if (f->args) {
        error(M_DestructorCannotParameters, file, line, nullptr, nullptr, nullptr);
        // The reported parameters are freed and all counts set to zero, so the rest works on an
        // empty argument list.
        while (ArgType* a = f->args) {
            f->args = a->next;
            delete a;
        }
        f->argCount = f->requiredCount = 0;
        f->maxCount = 0;
        f->ellipsis = 0;
    }
    f->SetReturnType(globStruct.voidType, nullptr);
    if (!isFriend)
        makeMember(f, qualifier, kDtorFunc);
    ScopeChain* link = cls->dtorEntry;
    uint8_t hiding = 0;
    FuncName* old = nullptr;
    // An entry with usage of at most 1 is taken as the earlier destructor. With a higher usage it
    // is not: a new destructor is added without a link to it and with hiding set.
    if (link && link->usage <= 1)
        old = static_cast<FuncName*>(static_cast<VarChain*>(link)->Var());
    else if (link) {
        hiding = 1;
        link = nullptr;
    }
    if (!QualifiersOk(old, type, isFriend, spec.get(), declScope)) {
        type = nullptr;
        return nullptr;
    }
    FuncName* result = old;
    if (old) {
        if (!redeclared(*this, old, f, spec, declScope, isFunctionDefinition, isFriend)) {
            type = nullptr;
            return nullptr;
        }
        // A redeclaration may not repeat virtual. It is reported and dropped, and whether the
        // destructor is virtual stays as the first declaration settled it.
        if (isVirtual) {
            error(M_SpecifierNotAllowed_3026, file, line, Spelling(KWvirtual), nullptr, nullptr);
            spec->flags &= ~SF_Virtual;
        }
    } else {
        FuncName* dtor = isVirtual ? static_cast<FuncName*>(new VirtualFuncName(name, qualifier))
                                   : new NonVirtualFuncName(name, qualifier);
        fillNew(*this, dtor, f, spec, isFunctionDefinition);
        VarChain* made = AddVar(dtor, link, qualifier, hiding, V_LOCAL);
        cls->dtorEntry = made;
        // The destructors of the bases it hides are overridden, which makes
        // it virtual.
        if (!isFriend)
            OverrideBaseVirtuals(*this, made, dtor, qualifier);
        // From here on only dtor may be used: OverrideBaseVirtuals takes it by reference and may
        // have replaced the object with a virtual one and deleted the original.
        dtor->ResetSignature();
        recordNew(*this, dtor, qualifier, isFriend);
        dtor->SaveMemberInfo(qualifier);
        // Tested after the bases were looked at, so a destructor that became virtual through a
        // base is numbered too. Numbers start at 1: in a class with two virtual functions so far
        // it gets 3.
        if (dtor->IsVirtual()) {
            auto* v = static_cast<VirtualFuncName*>(dtor);
            FE_ASSERT(v->declOrder == 0);
            v->declOrder = ++cls->virtualFuncCount;
        }
        // Two hidden arguments, and a third when the class has kNeedsConsTables or the destructor
        // is virtual; if both hold it is still 3. This needs the final answer on virtual, so it
        // cannot move above the override step.
        if (!isFriend)
            f->hiddenCount =
                2 + (((cls->classFlags & kNeedsConsTables) || dtor->IsVirtual()) ? 1 : 0);
        result = dtor;
    }
    // A friend declaration cannot make the destructor pure and leaves the marks of the class
    // alone.
    if (isFriend) {
        if (kindFlags & DF_Pure) {
            error(M_InitializerNotAllowed, file, line, Spelling(KWfriend), nullptr, nullptr);
            kindFlags &= ~DF_Pure;
        }
    } else {
        cls->classFlags |= CF_HasDestructor;
        // Pure is accepted only on a virtual destructor, whether written so or made so by a base,
        // and marks both the function and its class. On any other it is reported and removed.
        if (result->IsVirtual()) {
            cls->classFlags |= 0x100d000;
            if (kindFlags & DF_Pure) {
                result->kind |= SK_Pure;
                cls->flagBytes[0] |= 0x1;
            }
        } else if (kindFlags & DF_Pure) {
            error(M_InitializerNotAllowed, file, line, Text(T_Member), nullptr, nullptr);
            kindFlags &= ~DF_Pure;
        }
    }
    finish(*this, result, declScope, isDefinition, isFunctionDefinition, isFriend, xrefKind);
    // As for constructors, a redeclaration hands back the type of the earlier entry.
    type = result->type;
    return result;
}
