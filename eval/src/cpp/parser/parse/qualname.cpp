// Class qualifiers (A::B::) and qualified type names, with the failure
// marks that stop a rule from being tried twice at one token.
#include "parser.hpp"
#include "../cxxsymb.hpp"
#include "../cxxtype.hpp"

namespace {

// Kind bit of a class template name.
constexpr uint32_t SK_ClassTemplate = 0x8000;

} // namespace

// Returns the last class of a chain such as A::B::, with the cursor just after the last ::
// accepted, or null with the cursor where it started. The caller's scope is restored in both
// cases, so a caller that wants to look inside the class must set the scope itself.
TypeName* ParseClassQualifiers(ScopeChain*& chainOut)
{
    chainOut = nullptr;
    // An earlier attempt at this token found no qualifier, so neither the lookups nor their
    // messages are repeated.
    if (Cursor.current()->flags & TM_NoQualifier)
        return nullptr;
    TypeName* result = nullptr;
    ScopeRestorer saved;
    // The mark moves on only when a name and its :: have both been accepted. Tokens read beyond it
    // are given back at the end.
    Token* mark = Cursor.current();
    bool error = false;
    if (Cursor.value() == TKcoloncolon) {
        Cursor.advance();
        globStruct.currentScope = nullptr;
    }
    for (bool first = true;; first = false) {
        // A qualifier part needs :: or a template argument list after its name, so another
        // following token ends the chain before any lookup.
        TokenValues ahead = PeekValue();
        if (ahead != TKcoloncolon && ahead != OPlt)
            break;
        TypeName* q = nullptr;
        TypeChain* link = nullptr;
        Token* nameToken = Cursor.current();
        if (Cursor.value() == TKid) {
            NameTableEntry* name = nameToken->name();
            // The first part goes through FindAnyType from the current scope; later parts are
            // looked up with FindType in the class accepted just before.
            link = first ? FindAnyType(name, globStruct.currentScope)
                         : FindType(name, globStruct.currentScope);
            q = link ? link->TName() : nullptr;
            Cursor.advance();
            // ParseTemplateClassName must start on the name, hence the step back. It leaves the
            // cursor after the closing > on success and on the name on failure, which is why the
            // failing branch advances again.
            if (!q && first && Cursor.value() == OPlt) {
                StepBack();
                if ((link = ParseTemplateClassName(0)) != nullptr)
                    q = link->TName();
                else
                    Cursor.advance();
            }
        } else if (Cursor.value() == TKtypeToken) {
            // This token already carries its class in semantic, so no lookup is done and link
            // stays null.
            Type* t = static_cast<Type*>(nameToken->semantic);
            FE_ASSERT(t != nullptr && t->IsClassType());
            q = OwnTypeName(static_cast<ClassType*>(t));
            FE_ASSERT(q != nullptr);
            Cursor.advance();
        } else {
            break;
        }
        if (Cursor.value() != TKcoloncolon) {
            if (ClassOf(q))
                SaveError(M_SyntaxErrorExpectedInstead, TokString(TKcoloncolon), nullptr, nullptr);
            break;
        }
        // Goes back to the last token of the part, which the checks below examine and an error
        // message can spell. The two advances after acceptance then pass that token and the ::.
        StepBack();
        if (!q) {
            error = true;
            break;
        }
        if ((q->kind & SK_ClassTemplate) && !Cursor.current()->IsHidden()) {
            Cursor.advance();
            SaveError(M_SyntaxErrorExpectedInstead, TokString(OPlt), nullptr, nullptr);
            LowerSequence();
            break;
        }
        ClassType* cls = ClassOf(q);
        // A later part that names the class just entered ends the chain. In A::A:: where the
        // second A is the class itself, the result stays A, the cursor returns to the second A,
        // and no message is saved because a result exists.
        if (!cls || (!first && static_cast<PgmObject*>(cls) == globStruct.currentScope)) {
            error = true;
            break;
        }
        // The first ambiguous link is the one reported; later ones do not replace it.
        if (link && link->AmbigBase() && !chainOut)
            chainOut = link;
        // The first part alone is recorded, against the scope in force on entry, since later parts
        // are looked up inside an explicitly named class.
        if (first && link)
            NoteTypeUse(link, saved.scope());
        result = q;
        Cursor.advance();
        Cursor.advance();
        mark = Cursor.current();
        globStruct.currentScope = cls;
    }
    if (error && !result) {
        const char* spelling = Cursor.current()->TokToString();
        Cursor.advance();
        SaveError(M_NotClassNameBeforeOr, spelling,
                  Cursor.value() == TKcoloncolon ? TokString(KWclass) : TokString(KWtemplate),
                  nullptr);
    }
    Cursor.setCurrent(mark);
    // With no result the mark has not moved, so the flag lands on the token where the attempt
    // began, which is the one tested on entry.
    if (!result)
        Cursor.current()->flags |= TM_NoQualifier;
    saved.restore();
    return result;
}

// Returns the link of the type named, with the cursor after it, or null with the cursor at the
// start and the token flagged against another try. qualType receives the class of the qualifiers,
// or null without them, but the early return does not write it, so a caller must not rely on it
// there.
TypeChain* ParseQualifiedTypeName(uint8_t typeOnly, ScopeChain*& chainOut, Type*& qualType,
                                  uint8_t xref)
{
    (void)xref;
    Token* start = Cursor.current();
    TokenValues v = Cursor.value();
    if ((start->flags & TM_NoQualifiedType) ||
        (v != TKid && v != TKtypeToken && v != TKcoloncolon)) {
        start->flags |= TM_NoQualifiedType;
        chainOut = nullptr;
        return nullptr;
    }
    TypeChain* result = nullptr;
    ScopeRestorer saved;
    bool global = false;
    if (v == TKcoloncolon) {
        Cursor.advance();
        globStruct.currentScope = nullptr;
        global = true;
    }
    TypeName* qual = ParseClassQualifiers(chainOut);
    qualType = nullptr;
    if (qual) {
        qualType = ClassOf(qual);
        // The final name is then looked up inside the last qualifying class; without qualifiers
        // the scope stays as it was, or null after a leading ::.
        globStruct.currentScope = ClassOf(qual);
    }
    if (Cursor.value() == TKid) {
        NameTableEntry* name = Cursor.current()->name();
        TypeChain* found = nullptr;
        // With typeOnly set the lookup considers types alone. Otherwise the name is looked up
        // among all names, and if what is found is not a type the rule fails, even where a type of
        // that name exists elsewhere.
        if (typeOnly) {
            found = qual ? FindType(name, globStruct.currentScope)
                         : FindAnyType(name, globStruct.currentScope);
        } else if (qual) {
            uint8_t isType = 0;
            ScopeChain* one = FindName(name, globStruct.currentScope, isType);
            found = isType ? static_cast<TypeChain*>(one) : nullptr;
        } else {
            uint8_t isType = 0;
            ScopeChain* any = FindAnyName(name, globStruct.currentScope, isType);
            found = isType ? static_cast<TypeChain*>(any) : nullptr;
        }
        bool viaTemplate = false;
        // An unknown name before < may be a template-id. Success leaves the cursor after the
        // closing >, and viaTemplate keeps the code below from advancing a second time.
        if (!found && !qual && PeekValue() == OPlt) {
            found = ParseTemplateClassName(0);
            viaTemplate = found != nullptr;
        }
        if (!found && !qual && !global && name->typeChain) {
            // A member type of a class around the scope needs its class.
            int count = 0;
            ScopeChain* members[5];
            IsUnqualifiedMember(name->typeChain, globStruct.currentScope, count, members);
            if (count > 0) {
                Cursor.advance();
                SaveError(M_MemberTypeMustQualifiedClass, name->text,
                          Type::Print(members[0]->declScope->TheClass(), nullptr, nullptr),
                          nullptr);
            }
        }
        // A class template's name without arguments is not a type, so it gets a message and the
        // rule fails.
        if (found && found->TName() && (found->TName()->kind & 0x8000)) {
            Cursor.advance();
            SaveError(M_SyntaxErrorExpectedInstead, TokString(OPlt), nullptr, nullptr);
            LowerSequence();
            found = nullptr;
        }
        // The scope is the qualifier's class here, so A::A is refused as a type: in C++ that form
        // names the constructor.
        ClassType* here = ClassScope(globStruct.currentScope);
        if (found && qual && here && here->name == name)
            found = nullptr;
        if (found) {
            result = found;
            if (found->AmbigBase() && !chainOut)
                chainOut = found;
            if (!viaTemplate)
                Cursor.advance();
        }
    }
    if (!result) {
        chainOut = nullptr;
        Cursor.setCurrent(start);
        start->flags |= TM_NoQualifiedType;
    }
    saved.restore();
    return result;
}

// Records in a class that it uses a type declared elsewhere. A type declared in that same class is
// skipped, and a null scope records nothing. The link must not be null.
void NoteTypeUse(ScopeChain* link, PgmObject* scope)
{
    FE_ASSERT(link != nullptr);
    if (scope && scope->IsClassObject()) {
        if (link->declScope != scope)
            SetUsedInClass(link, scope);
    } else if (scope && scope->IsBlockObject() &&
               (static_cast<CompoundStatement*>(scope)->stmtFlags & 0x200)) {
        // For a block with this flag the use counts for the class directly containing the block;
        // other blocks record nothing.
        PgmObject* parent = scope->container;
        if (parent && parent->IsClassObject() && parent != link->declScope)
            SetUsedInClass(link, parent);
    }
}
