// Function declarations: the function name declared before, matching the
// new type against its variants, accepting a redeclaration into the
// matching variant or making a new function symbol, and the storage,
// virtual, pure and inline marks of the declaration.
#include "funcsem.hpp"

#include "../cxxobj.hpp"
#include "../base/diag.hpp"
#include "../base/driver.hpp"
#include "../base/xref.hpp"
#include "../parse/parser.hpp"

using namespace decl;

namespace {

// Declares a function name for a finished function type. IdDeclarator::FunctionSemantic looks the
// name up with FindFuncName, sets member, operator and virtual marks, and asks FindFunction for a
// matching variant. A match goes through OldFunc, otherwise NewFunc makes a symbol; storage, pure,
// inline and export marks are then settled on it. Ownership of the type matters throughout: a new
// symbol keeps it, while a redeclaration or a refusal deletes it. Many errors are reported and
// repaired, so the declaration still goes on.
constexpr uint32_t kNoMoreInline = 0x80;
constexpr uint32_t kOperatorFunc = 0x400;
constexpr uint32_t kTypedefKinds = 0x1C000;
// Declarator flag: a declaration whose repeated defaults are not reported.
constexpr uint32_t kMergeQuiet = 0x40000;

// Names const when both qualifiers are present, so one message covers both.
int printedToken(uint32_t funcFlags) { return (funcFlags & FF_Const) ? KWconst : KWvolatile; }

// No scope at all means file scope, and so does the scope of an outermost class template.
bool isFileScope(PgmObject* s)
{
    return !s || (IsClassTemplateScope(s) && !s->container);
}

} // namespace

namespace decl {

// A link with usage above 1 that is inherited is returned as it is; NewFunc recognises it by that
// count and hides it. Other such links in the declaring scope are reported as ambiguous
// redeclarations and give null.
ScopeChain* FindFuncName(IdDeclarator& id, PgmObject* declScope)
{
    PgmObject* qualifier = id.scope.get();
    uint8_t isType = 0;
    ScopeChain* link = FindDeclared(id.name, qualifier, isType);
    if (!link)
        return nullptr;
    if (link->usage > 1 && qualifier == declScope) {
        if (link->IsInherited())
            return isType ? nullptr : link;
        error(M_InheritedCannotDeclaredAgain, id.file, id.line, id.name->text, nullptr, nullptr);
        return nullptr;
    }
    if (!isType)
        return link;
    // A function may share its name with a class, so a type found here yields null and the
    // function is declared beside it. Kinds in kTypedefKinds are reported first, with the same
    // result.
    Symbol* s = link->Sym();
    if (s->kind & kTypedefKinds) {
        error(M_AlreadyDeclared, id.file, id.line, id.name->text, Text(T_Operator), nullptr);
        PutLocInfo(M_DeclaredLine_3377, id.file, id.line, id.name->text, s);
    }
    return nullptr;
}

FuncName* FindFunction(IdDeclarator& id, FuncType* f, int linkage, VarName* base,
                       PgmObject* declScope, uint8_t onlyExisting)
{
    // Anything that is not a function name has no variants to match; FunctionSemantic has already
    // refused such a symbol.
    if (!base || !base->type || !base->type->IsFunc() || !base->IsFuncName())
        return nullptr;
    int code = MV_Same;
    FuncName* match = static_cast<FuncName*>(base)->MatchAllVariants(
        code, f, linkage, declScope, id.line, id.column, 0, onlyExisting);
    if (code != MV_Same) {
        // NewFunc reports a qualified name that fits no member of the class, so a second message
        // is avoided here.
        if (IsClassScope(base->scope) && base->scope != declScope)
            return nullptr;
        if (code == MV_LinkageConflict)
            error(M_NotMemberDeclaredAgain, id.file, id.line, base->name->text, nullptr, nullptr);
        else if (code == MV_Conflict && match)
            error(M_TypeConflictsEarlierDeclarationType, id.file, id.line, Printed(f), Printed(match->type), nullptr);
        // Null after a conflict does not stop the declaration: the caller goes on to make a new
        // symbol, unless it asked for existing ones only.
        return nullptr;
    }
    // The defaults this declaration gives move into the matching variant's
    // type.
    if (match && match->type && match->type->IsFuncType())
        f->MergeInitializers(match, id.file, id.line, (id.kindFlags & kMergeQuiet) ? 1 : 0);
    return match;
}

// A redeclaration without a specification takes over the old one. If the old function has one or
// is already defined, the two lists must agree. Otherwise the old function receives the new
// specification. Whenever a specification is shared its use count goes up, to be given back
// through ReleaseExceptionSpec.
void MatchExceptionSpecs(IdDeclarator& id, FuncName* old, FuncType* f)
{
    auto* o = static_cast<FuncType*>(old->type);
    if (!f->exceptionSpec) {
        if (o->exceptionSpec) {
            f->exceptionSpec = o->exceptionSpec;
            ++f->exceptionSpec->useCount;
        }
        return;
    }
    if (o->exceptionSpec || (old->kind & SK_Defined)) {
        ExceptionSpec* a = o->exceptionSpec;
        ExceptionSpec* b = f->exceptionSpec;
        bool same = true;
        // Entries are compared in order, so throw(A, B) differs from throw(B, A). An entry without
        // a type matches only another without one. For throw(A) against throw(A, B) the loop ends
        // with b left over, which the test below reports. A defined function without a
        // specification starts with a null and differs at once.
        while (a && b && same) {
            same = (!a->type) == (!b->type) && (!a->type || EqualType(a->type, b->type) == 18);
            a = a->next.get();
            b = b->next.get();
        }
        if (!same || a || b) {
            error(M_ExceptionSpecificationDiffersFromEarlier, id.file, id.line, old->name->text, nullptr, nullptr);
            PutLocInfo(M_DeclaredLine_3377, id.file, id.line, old->name->text, old);
        }
        return;
    }
    o->exceptionSpec = f->exceptionSpec;
    ++o->exceptionSpec->useCount;
}

// Returning false makes FunctionSemantic refuse the declaration and delete its type. That happens
// for a second definition, a repeated member in a class body, and a qualified redeclaration that
// defines nothing. The later conflicts are reported but still accepted.
bool OldFunc(IdDeclarator& id, FuncName* old, FuncType* f, uint8_t storage,
             uint8_t isFunctionDefinition, uint8_t isInline, uint8_t isFriend,
             PgmObject* declScope, uint8_t onlyExisting)
{
    long file = id.file, line = id.line;
    const char* printed = old->Print(1, declScope);
    if ((old->kind & SK_Defined) && isFunctionDefinition) {
        error(M_NameDeclaredTwice, file, line, printed, nullptr, nullptr);
        PutLocInfo(M_DeclaredLine_3378, file, line, printed, old);
        return false;
    }
    bool qualified = id.kindFlags & DF_Qualified;
    if (IsClassScope(declScope) && !isFriend) {
        error(M_DeclaredTwiceClass_3275, file, line, printed, nullptr, nullptr);
        PutLocInfo(M_DeclaredLine_3377, file, line, printed, old);
        return false;
    }
    if (qualified && !isFunctionDefinition && !isFriend && !onlyExisting) {
        error(M_DeclaredAgainWithoutBeingDefined, file, line, printed, nullptr, nullptr);
        return false;
    }
    // An access of zero means none was given, and such a declaration conflicts with nothing.
    if (!isFriend && id.access != old->access && id.access && old->access) {
        error(M_ConflictsEarlierDeclaration, file, line, Spelling(id.access), Spelling(old->access), nullptr);
        PutLocInfo(M_DeclaredLine_3377, file, line, printed, old);
    }
    if (f->exceptionSpec || static_cast<FuncType*>(old->type)->exceptionSpec)
        MatchExceptionSpecs(id, old, f);
    auto* o = static_cast<FuncType*>(old->type);
    PgmObject* qualifier = id.scope.get();
    if (qualified && !isFriend && IsClassScope(qualifier)) {
        // The member mark is compared only when the declaration stands in the class itself.
        // Outside, a static member is written without static and would differ, which the step
        // below settles.
        uint32_t mask = FF_Const | FF_Volatile | (qualifier == declScope ? FT_MemberFunc : 0u);
        if ((f->funcFlags & mask) != (o->funcFlags & mask)) {
            error(M_AlreadyDeclared, file, line, id.name->text, old->PrintType(nullptr, declScope), nullptr);
            PutLocInfo(M_DeclaredLine_3377, file, line, id.name->text, old);
        }
        // For static void f(); in class A, the definition void A::f() {} has no storage word, so
        // FunctionSemantic marked it as a member and added one hidden parameter. Both are undone
        // here, or the count would be one too high.
        if (old->storageToken == ST_Static && (f->funcFlags & FT_MemberFunc)) {
            f->funcFlags &= ~FT_MemberFunc;
            --f->hiddenCount;
        }
    }
    // extern agrees with any earlier storage: extern void f(); after static void f(); stays
    // static. The reverse, static after a plain declaration, is reported and the symbol becomes
    // static. static together with inline is accepted and changes nothing.
    if (!IsClassScope(qualifier) && storage && storage != old->storageToken &&
        storage != ST_Extern && !(storage == ST_Static && isInline)) {
        // A generated symbol has no written declaration to conflict with, so it takes this
        // position and storage without a message.
        if (old->kind & SK_Generated) {
            old->kind &= ~SK_Generated;
            old->declFile = file;
            old->declLine = line;
        } else {
            error(M_ConflictsEarlierDeclaration, file, line, Spelling(storage),
                  old->storageToken ? Spelling(old->storageToken) : "", nullptr);
            PutLocInfo(M_DeclaredLine_3377, file, line, printed, old);
        }
        old->storageToken = storage;
    }
    if (!(id.kindFlags & DF_Hidden))
        old->kind &= ~SK_Generated;
    return true;
}

// Expects that FindFunction found no match. The type `f` belongs to the new symbol from here on,
// even when a check in this function reports an error. `base` comes in as the link of existing
// overloads, or null, and leaves as the link of the new symbol.
FuncName* NewFunc(IdDeclarator& id, ScopeChain*& base, FuncType* f, uint8_t storage,
                  uint8_t isVirtual, uint8_t isFriend, uint8_t isFunctionDefinition,
                  PgmObject* declScope)
{
    PgmObject* qualifier = id.scope.get();
    uint8_t hiding = 0;
    // An inherited link must not gain an overload. Dropping it and setting `hiding` enters the
    // function as a new name that hides the base's.
    if (base && base->usage > 1) {
        hiding = 1;
        base = nullptr;
    }
    // This operator can't be overloaded. The second variant is reported but still entered.
    if (base && id.name == OpName(156, nullptr)) {
        VarName* existing = static_cast<VarChain*>(base)->Var();
        error(M_AlreadyDeclared, id.file, id.line, id.name->text, existing->PrintType(nullptr, declScope),
              nullptr);
        PutLocInfo(M_DeclaredLine_3377, id.file, id.line, id.name->text, existing);
    }
    FuncName* fn = nullptr;
    // FunctionSemantic has refused virtual outside classes by now, so testing it first can't take
    // a block-scope function.
    if (isVirtual)
        fn = new VirtualFuncName(id.name, qualifier);
    else if (IsBlockScope(qualifier))
        fn = new LocalGlobalFuncName(id.name, qualifier);
    else
        fn = new NonVirtualFuncName(id.name, qualifier);
    fn->type = f;
    fn->kind |= kMadeHere;
    fn->access = id.access;
    fn->storageToken = storage;
    fn->declFile = id.file;
    fn->declLine = id.line;
    fn->declColumn = id.column;
    if ((id.kindFlags & DF_Hidden) || id.line == 0)
        fn->kind |= SK_Generated;
    if (IsBlockScope(qualifier))
        LocalGlobalFunc(id, static_cast<LocalGlobalFuncName*>(fn), isFriend, isFunctionDefinition,
                        declScope);
    VarChain* link = AddVar(fn, base, qualifier, hiding, V_LOCAL);
    FE_ASSERT(link != nullptr);
    base = link;
    // May replace `fn` by a virtual copy, so the steps that ask whether it is virtual or record
    // its address have to follow.
    if (IsClassScope(declScope))
        OverrideBaseVirtuals(id, link, fn, declScope);
    if (globStruct.crossReference && !IsBlockScope(qualifier) && !fn->xref &&
        (!(id.kindFlags & DF_Hidden) || (id.kindFlags & DF_Xref)))
        fn->xref = new XrefInfo(fn, nullptr, nullptr);
    if (fn->IsVirtual() && IsClassScope(declScope)) {
        auto* v = static_cast<VirtualFuncName*>(fn);
        FE_ASSERT(v->declOrder == 0);
        // Numbering starts at 1, since 0 means not yet numbered, as the assertion expects. The
        // first virtual function of a class gets 1 and the second 2.
        v->declOrder = ++declScope->TheClass()->virtualFuncCount;
    }
    if (isFriend) {
        FriendIntroducesName(id.name->text, fn, qualifier, id.file, id.line);
    } else if ((id.kindFlags & DF_Qualified) && qualifier != declScope && IsClassScope(qualifier)) {
        // A qualified name that reached this point matched no member of the class. The error is
        // reported and the symbol is kept.
        ClassType* cls = qualifier->TheClass();
        error(cls->IsDefined() ? M_NotMember_3079 : M_NotMemberWhoseDefinitionNot, id.file, id.line, fn->Print(1, declScope),
              Printed(cls), nullptr);
    }
    CheckOverriderReturns(id, fn, declScope);
    return fn;
}

} // namespace decl

// Returns the declared symbol, or null after a refusal, in which case `type` is null as well. On
// success `type` is the type of the symbol, which for a redeclaration is not the object passed in.
// Bit 0x8 of `flags` accepts existing functions only. The marks are settled on the new type before
// matching, and on the symbol after it.
FuncName* IdDeclarator::FunctionSemantic(int flags, Type*& type, SpecifierHandle& spec,
                                         int xrefKind, PgmObject* declScope,
                                         uint8_t isDefinition, uint8_t isFunctionDefinition,
                                         uint8_t isFriend)
{
    ScopeChain* link = FindFuncName(*this, declScope);
    // A refused declaration deletes its function type unless a symbol took
    // it over (function types are never shared).
    FuncName* holder = nullptr;
    // `holder` is read at the time of the call, so one lambda serves before and after matching.
    // Once NewFunc has stored the type in a symbol, deleting it here would leave that symbol with
    // a dangling pointer.
    auto refuse = [&]() -> FuncName* {
        if (type && type->IsFuncType() && (!holder || holder->type != type))
            delete static_cast<FuncType*>(type);
        type = nullptr;
        return nullptr;
    };
    if (!type)
        return refuse();
    PgmObject* qualifier = scope.get();
    // An inherited link gives no `old`, but `link` itself still goes to NewFunc, which needs it
    // for hiding.
    VarName* old = link && link->usage <= 1 && link->IsVar() ? static_cast<VarChain*>(link)->Var()
                                                             : nullptr;
    bool constructor = false;
    // A name equal to that of its class, as in A::A, is a constructor. It is looked up under the
    // special name through the class's constructor entry.
    if (!old && IsClassScope(qualifier) && qualifier->TheClass()->name == name) {
        ClassType* cls = qualifier->TheClass();
        name = globStruct.specialNames[SN_ctor];
        link = cls->ctorEntry;
        FE_ASSERT(!link || link->usage <= 1);
        old = link ? static_cast<VarChain*>(link)->Var() : nullptr;
        constructor = true;
    }
    if (!QualifiersOk(old, type, isFriend, spec.get(), declScope))
        return refuse();
    // Constructors are passed to CtorSemantic, except a qualified non-friend one declared from
    // within another scope, which continues here.
    if (constructor && !((kindFlags & DF_Qualified) && qualifier != declScope && declScope &&
                         !isFriend))
        return CtorSemantic(flags, type, spec, 0, declScope, 0, isFunctionDefinition, isFriend);
    if (old && !(old->type && old->type->IsFunc())) {
        // A symbol already in error is refused without a further message.
        if (!(old->kind & SK_InError)) {
            error(M_AlreadyDeclared, file, line, name->text, old->type ? old->PrintType(nullptr, declScope) : "",
                  nullptr);
            PutLocInfo(M_DeclaredLine_3377, file, line, name->text, old);
        }
        return refuse();
    }
    if (!old && IsClassScope(declScope) && name->typeChain && !isFriend &&
        qualifier == declScope && IsUsedInClass(name, declScope->TheClass()))
        error(M_UsedClassBeforeDeclared, file, line, name->text, nullptr, nullptr);
    auto* f = static_cast<FuncType*>(type);
    uint8_t storage = spec ? spec->storage : 0;
    // A member without a storage word counts one hidden parameter for its object. A friend gets
    // here only when it carries const or volatile, which make sense on members alone.
    if (IsClassScope(qualifier) && (!isFriend || (f->funcFlags & (FF_Const | FF_Volatile)))) {
        if (!storage) {
            f->funcFlags |= FT_MemberFunc;
            ++f->hiddenCount;
        }
        f->Scope(qualifier);
    }
    // static void f() const; in a class ends here, because its storage word kept the member mark
    // off. The qualifiers are removed and the declaration goes on.
    if ((f->funcFlags & (FF_Const | FF_Volatile)) && !(f->funcFlags & FT_MemberFunc)) {
        error(M_AllowedOnlyMemberFunction, file, line, Spelling(printedToken(f->funcFlags)), nullptr, nullptr);
        f->funcFlags &= ~(FF_Const | FF_Volatile);
    }
    if (op) {
        // Takes `storage` by reference and may change it, so the virtual checks below must come
        // after this call.
        if (CheckOperatorFunction(*this, f, spec, storage,
                                  IsClassScope(qualifier) ? qualifier : nullptr, 0, declScope,
                                  file, line))
            return refuse();
        f->funcFlags |= kOperatorFunc;
    }
    bool isVirtual = spec && (spec->flags & SF_Virtual);
    if (isVirtual) {
        const char* v = Spelling(KWvirtual);
        // The cases are tried in order and only the first that applies is reported. Afterwards the
        // function continues as a non-virtual one.
        bool refused = true;
        if (!IsClassScope(qualifier) || isFileScope(qualifier))
            error(M_SpecifierNotAllowed_3026, file, line, v, nullptr, nullptr);
        else if (storage == ST_Static && (name == OpName(155, nullptr) || name == OpName(156, nullptr)))
            error(M_SpecifierNotAllowed_3091, file, line, v, OpText(name->text, nullptr, declScope), nullptr);
        else if (storage == ST_Static)
            error(M_WordsCannotUsedTogether, file, line, v, Spelling(ST_Static), nullptr);
        else if ((kindFlags & DF_Qualified) && qualifier != declScope)
            error(M_SpecifierNotAllowed_3026, file, line, v, nullptr, nullptr);
        else if (qualifier->TheClass()->key == 74)
            error(M_NotAllowedMemberUnion, file, line, Text(T_VirtualFunction), name->text, nullptr);
        else
            refused = false;
        if (refused) {
            spec->flags &= ~SF_Virtual;
            isVirtual = false;
        }
    }
    FuncName* match = FindFunction(*this, f, f->linkage, old, declScope, flags & 0x8);
    holder = match;
    bool isNew = false;
    if (match) {
        // On refusal the old symbol keeps its own type, so only the new one is deleted.
        if (!OldFunc(*this, match, f, storage, isFunctionDefinition,
                     spec && (spec->flags & SF_Inline), isFriend, declScope, flags & 0x8))
            return refuse();
    } else {
        if (flags & 0x8)
            return refuse();
        match = NewFunc(*this, link, f, storage, isVirtual, isFriend, isFunctionDefinition,
                        declScope);
        // Must be set before the checks below, as a refusal there has to leave the type to the new
        // symbol.
        holder = match;
        if (!match || !QualifiersOk(match, type, isFriend, spec.get(), declScope))
            return refuse();
        match->writtenThrough = spec ? spec->writtenThrough : nullptr;
        if (isFunctionDefinition)
            match->kind |= SK_Defined;
        isNew = true;
    }
    if (isFileScope(qualifier))
        if (VarChain* l = FindVar(name, nullptr))
            l->flagByte &= ~0x1;
    // From here the symbol's storage counts, not the written one, so a plain redeclaration keeps
    // an earlier static.
    storage = match->storageToken;
    if (isFriend && IsClassScope(declScope)) {
        declScope->TheClass()->Befriend(match);
        // A block-scope symbol stands for a file-scope function, and both need the friendship.
        if (auto* local = dynamic_cast<LocalGlobalFuncName*>(match); local && local->globalFunc)
            declScope->TheClass()->Befriend(local->globalFunc);
        if (kindFlags & DF_Pure) {
            error(M_InitializerNotAllowed, file, line, Spelling(KWfriend), nullptr, nullptr);
            kindFlags &= ~DF_Pure;
        }
    }
    if (conversionType)
        match->funcFlags1 |= FN_ConversionFunc;
    if (name == OpName(125, nullptr) && IsClassScope(qualifier) && f->args) {
        // Qualifiers and a reference are stripped before the comparison, so A, A& and const A& all
        // lead to A and mark the class as having its assignment operator.
        Type* a = Unqualified(f->args->type);
        if (a && a->IsRefType())
            a = Unqualified(SubTypeOf(a));
        if (a == qualifier->TheClass())
            qualifier->TheClass()->AssertAssignOp((kindFlags & DF_Hidden) || line == 0);
    }
    const char* printed = match->Print(1, declScope);
    if (isFriend && isFunctionDefinition && storage == ST_Extern) {
        error(M_CannotStorageClass, file, line, printed, Spelling(ST_Extern), nullptr);
        storage = 0;
    }
    bool isInline = spec && (spec->flags & SF_Inline);
    if (isFileScope(qualifier)) {
        if (storage == ST_Auto || storage == ST_Register) {
            error(M_CannotStorageClass, file, line, printed, Spelling(storage), nullptr);
            storage = 0;
        }
        // Without storage, inline gives static, a friend defined in its class stays at 0, and
        // everything else becomes extern.
        if (!storage)
            storage = isInline ? ST_Static : (isFriend && isFunctionDefinition ? 0 : ST_Extern);
    } else if (IsClassScope(qualifier)) {
        // Only static is allowed on a member; any other storage is reported and replaced by
        // static.
        if (storage && storage != ST_Static) {
            error(M_CannotStorageClass, file, line, printed, Spelling(storage), nullptr);
            storage = ST_Static;
        }
        if (isNew && IsClassScope(declScope))
            match->SaveMemberInfo(declScope);
    } else {
        // A function declared in a block is extern. A missing storage word is filled in without a
        // message.
        if (storage != ST_Extern) {
            if (storage)
                error(M_CannotSpecifierBlock, file, line, printed, Spelling(storage), nullptr);
            storage = ST_Extern;
        }
        if (isNew && isFriend && isFunctionDefinition && IsClassScope(declScope))
            match->SaveMemberInfo(declScope);
    }
    match->storageToken = storage;
    // Asks the symbol rather than the written keyword, because overriding a base function also
    // makes a member virtual.
    if (match->IsVirtual() && IsClassScope(qualifier)) {
        ClassType* cls = qualifier->TheClass();
        cls->classFlags |= 0x100d000;
        if (kindFlags & DF_Pure) {
            match->kind |= SK_Pure;
            // Marks the class as abstract; FuncDeclarator::Semantic tests this bit when a function
            // returns the class by value.
            cls->flagBytes[0] |= 0x1;
        }
    } else if (kindFlags & DF_Pure) {
        error(M_OnlyVirtualFunctionPure, file, line, printed, nullptr, nullptr);
        kindFlags &= ~DF_Pure;
    }
    // A function defined in a class body is inline without the keyword. A friend defined there is
    // marked apart.
    if (isFunctionDefinition && IsClassScope(declScope)) {
        match->kind |= SK_Inline;
        if (isFriend)
            match->kind |= kFriendDefined;
    } else if (isInline) {
        if (IsBlockScope(declScope)) {
            error(M_CannotSpecifierBlock, file, line, printed, Spelling(KWinline), nullptr);
            spec->flags &= ~SF_Inline;
        } else if (isFunctionDefinition && (kindFlags & DF_Qualified) && !isNew &&
                   !(match->kind & SK_Inline) &&
                   (static_cast<FuncType*>(match->type)->funcFlags & kNoMoreInline)) {
            error(M_CannotMadeInlineAfterUse, file, line, printed, nullptr, nullptr);
            PutLocInfo(M_DeclaredLine_3377, file, line, printed, match);
            spec->flags &= ~SF_Inline;
        } else {
            // An inline function that would be extern gets static storage.
            if (match->storageToken == ST_Extern)
                match->storageToken = ST_Static;
            match->kind |= SK_Inline;
        }
    }
    // The first definition of a function declared earlier: the symbol's position moves from the
    // declaration to the definition.
    if (isFunctionDefinition && !isNew && !(match->kind & SK_Defined)) {
        match->kind |= SK_Defined;
        match->declFile = file;
        match->declLine = line;
        if (match->type != f && match->type && match->type->IsFuncType()) {
            auto* own = static_cast<FuncType*>(match->type);
            // The symbol keeps its own type, so the body has to move there. `f` gives up the block
            // because it is deleted below, and a block left from the earlier declaration is
            // destroyed first.
            if (own->block)
                own->block->Destroy();
            own->block = f->block;
            f->block = nullptr;
        }
    }
    if (isNew && f->linkage <= LK_Cpp)
        match->ResetSignature();
    if (isFileScope(qualifier) && name == globStruct.specialNames[SN_main] &&
        match->storageToken != ST_Extern)
        error(M_MainCannotDeclaredStatic, file, line, printed, nullptr, nullptr);
    match->funcFlags1 &= ~FN_BlockOnly;
    if (exportByte)
        match->kind |= SK_Exported;
    // Inline functions and static functions outside classes can't be exported. The mark is
    // reported and removed.
    if ((match->kind & SK_Exported) &&
        ((match->kind & SK_Inline) || (match->storageToken == ST_Static && !IsClassScope(qualifier)))) {
        error(M_CannotApplied, file, line, Spelling(exportByte ? exportByte : 110), name->text, nullptr);
        match->kind &= ~SK_Exported;
    }
    // Comes after the check above, so inline members of such a class do keep the mark.
    if (IsClassScope(qualifier) && (qualifier->TheClass()->flagBytes[2] & 0x2))
        match->kind |= SK_Exported;
    // The match kept its own type, so the new one has served its purpose. `f` must not be used
    // after this point.
    if (match->type != f) {
        type = match->type;
        delete f;
    }
    // A definition is recorded with the caller's kind, any other declaration as XR_Declaration.
    // Hidden and quietly merged declarations leave no reference.
    if (match->xref && xrefKind && !(kindFlags & (DF_Hidden | kMergeQuiet)))
        match->xref->AddReference(static_cast<uint8_t>(isDefinition ? xrefKind : XR_Declaration),
                                  file, line, column, 0);
    return match;
}
