// The semantic pass of a full declaration: the specifiers checked against
// the kind of declaration, anonymous unions and friend classes, the
// declarator run with the storage and cross-reference decisions of the
// declaration, and the initialiser.
#include "anonunion.hpp"
#include "iddecl.hpp"
#include "sidefx.hpp"

#include "../base/browse.hpp"
#include "../base/diag.hpp"
#include "../base/driver.hpp"
#include "../base/options.hpp"
#include "../base/target.hpp"
#include "../parse/parser.hpp"
#include "../sema/temps.hpp"

using namespace decl;

namespace {

// Runs one declaration from its specifiers to its initialiser. NormalDecl::Semantic resolves the
// specifiers, handles the forms without a declarator (anonymous unions, friend classes), then runs
// the declarator, which fills in var, and last applies the initialiser to var. Before the
// declarator runs it must know whether the declaration defines its object, since that decides both
// the cross-reference kind and the definition flag passed down. An initialiser that the
// declaration may not have is reported and deleted on the way, so later steps do not see it.
constexpr uint32_t kClassBody = 0x1;
constexpr uint32_t kAnonymous = 0x4;
constexpr uint8_t kNotChecked = 0x1;
constexpr uint8_t kInitDone = 0x2;
constexpr uint8_t kWcharTypedef = 0x10;

// Specifiers that a declaration without declarator may not carry.
void refuseLoneSpecifiers(NormalDecl* d, Specifier* s, bool anonymous)
{
    int token = 0;
    // An anonymous union may have a storage class, as in "static union { int a; };", so there only
    // the other specifiers are examined.
    if (!s->storage || anonymous) {
        static const struct {
            uint32_t flag;
            int token;
        } order[] = {{SF_Inline, 69}, {SF_Virtual, 75}, {SF_Const, 65}, {SF_Volatile, 76}};
        // Only the first match is reported: for "inline const struct S;" that is inline. The flags
        // are then cleared together, so the rest pass without a message.
        for (const auto& o : order)
            if (!token && (s->flags & o.flag))
                token = o.token;
    } else {
        token = s->storage;
        s->storage = 0;
    }
    if (!token)
        return;
    error(M_SpecifierNotAllowed_3026, d->file, d->line, Spelling(token), nullptr, nullptr);
    s->flags &= ~(SF_Inline | SF_Virtual | SF_Typedef | SF_Const | SF_Volatile);
}

bool isClassTemplateScope(PgmObject* s) { return IsClassTemplateScope(s); }

// A friend entered in the class scope's declaration-ordered list.
void listFriend(PgmObject* scope, uint8_t kind, Type* cls, VarName* var)
{
    if (!Options.optOrderedMembers)
        return;
    MemberType* m = new MemberType;
    m->kind = kind;
    m->cls = cls;
    m->var = var;
    AddMemberToOrderedList(m, scope);
}

// Qualifiers are stripped at every array level, so "const int a[2][3]" gives int.
Type* withoutArrays(Type* t)
{
    t = Unqualified(t);
    while (t && t->IsArray())
        t = Unqualified(SubTypeOf(t));
    return t;
}

} // namespace

// The declaration owns its initialiser list, which is why the code that drops one also sets the
// pointer to null.
NormalDecl::~NormalDecl() { delete initList; }

void NormalDecl::Destroy()
{
    // Requires that no handle still counts a use, because the object deletes itself here.
    FE_ASSERT(useCount == 0);
    delete this;
}

NormalDeclWithList::~NormalDeclWithList()
{
    for (DeclaredVar* n = declared; n;) {
        DeclaredVar* next = n->next;
        delete n;
        n = next;
    }
}

void NormalDecl::Semantic()
{
    PgmObject* s = scope.get();
    ClassType* cls = IsClassScope(s) ? s->TheClass() : nullptr;
    bool isFriend = false;
    Type* type = nullptr;
    if (spec) {
        Specifier* sp = spec.get();
        bool anonymous = (sp->flags & kClassBody) && (sp->flags & kAnonymous) && !declarator &&
                         !(declFlags & kNotChecked);
        if (!declarator && !(declFlags & (kNotChecked | kWcharTypedef)))
            refuseLoneSpecifiers(this, sp, anonymous);
        if (sp->flags & SF_Friend) {
            // Friend is accepted only in an ordinary class, and not on a class body without
            // declarator, as in "friend class X { };". Access does not apply to friends, so it is
            // reset.
            if (cls && !isClassTemplateScope(s) && !(!declarator && (sp->flags & kClassBody))) {
                access = 0;
                isFriend = true;
            } else {
                error(M_SpecifierNotAllowed_3026, file, line, Spelling(KWfriend), nullptr, nullptr);
                sp->flags &= ~SF_Friend;
            }
        }
        // "friend class X;" is resolved in the scope around the class; otherwise X would be looked
        // up or declared as a member of it.
        if (!(sp->flags & SF_Resolved))
            sp->Semantic(isFriend && !declarator ? s->container : s, file, line);
        // Waits for the specifiers to be resolved, since that is what settles the union's type.
        if (anonymous)
            DeclareAnonymousUnion(this, cls);
        type = sp->type;
    }
    // A typedef of wchar_t only has to agree with the built-in base type. It declares nothing.
    if (declFlags & kWcharTypedef) {
        Type* base = BaseTypeForWcharT();
        if (base != type)
            error(M_AlreadyDeclared, file, line, Spelling(KWwchar_t), Printed(base), nullptr);
        return;
    }
    if (isFriend && !declarator && !(declFlags & kNotChecked) && type && type->IsClassType()) {
        FE_ASSERT(spec->useCount < 1000000);
        cls->Befriend(type, spec->writtenThrough);
        listFriend(s, 0, type, nullptr);
        auto* friendClass = static_cast<ClassType*>(type);
        if (BrowseHasClassObject(cls) && BrowseHasClassObject(friendClass))
            BrowseFriendRef(cls, friendClass, file, line, 0);
    }
    // Mapping waits until a local class is defined and its body has been read, and it is done
    // once.
    if (type && type->IsClassType()) {
        auto* c = static_cast<ClassType*>(type);
        if (c->IsLocal() && c->IsDefined() && !(c->classFlags & CF_BodyBeingRead) &&
            !type->IsMapped())
            type->DoMap();
    }
    bool defines = false;
    if (declarator && !(declFlags & kNotChecked)) {
        uint8_t storage = spec ? spec->storage : 0;
        // The cross-reference kind is 4 for a plain declaration, 1 for a definition and 5 for a
        // definition with initialiser. At file scope "extern int x;" gives 4, "int x;" gives 1,
        // and "int x = 3;" and "extern int x = 3;" give 5.
        int kind = 4;
        if (spec && (spec->flags & SF_Typedef)) {
            if (initList) {
                error(M_InitializerNotAllowed, file, line, Spelling(KWtypedef), nullptr, nullptr);
                delete initList;
                initList = nullptr;
            }
        } else if (cls && !isClassTemplateScope(s)) {
            // A data member is defined along with its class, while a static member is only
            // declared there.
            defines = storage != ST_Static;
            if (defines)
                kind = 1;
            if (initList) {
                error(M_InitializerNotAllowed, file, line, Text(T_Member), nullptr, nullptr);
                delete initList;
                initList = nullptr;
            }
        } else if (storage != ST_Extern) {
            defines = true;
            kind = initList ? 5 : 1;
        } else {
            // In a block, an extern with initialiser loses the initialiser and so remains a mere
            // declaration.
            if (IsBlockScope(s) && initList) {
                error(M_InitializerNotAllowed, file, line, Text(T_ExternDeclarationBlock), nullptr, nullptr);
                delete initList;
                initList = nullptr;
            }
            defines = initList != nullptr;
            if (defines)
                kind = 5;
        }
        // Flag 1 lets CompleteObject accept an unknown bound, as in "int a[] = {1, 2};", where the
        // bound comes from the initialiser afterwards.
        int flags = initList || isClassTemplateScope(s) ? 1 : 0;
        DeclaratorHandle d = declarator;
        d->Semantic(flags, var, type, spec, static_cast<TokenValues>(access), kind, s,
                    defines ? 1 : 0, 0);
        // The declarator has recorded the friendship by now; this adds the friend to the ordered
        // member list.
        if (isFriend && var) {
            FE_ASSERT(FriendshipGranted(cls, nullptr, var));
            listFriend(s, 1, nullptr, var);
        }
    }
    if (var) {
        FE_ASSERT(var->type != nullptr);
        Type* u = withoutArrays(var->type);
        // Unlike u, t keeps the qualifiers of the element. For "const int a[2]" u is int and t is
        // const int, which the const check below needs.
        Type* t = var->type;
        while (Unqualified(t)->IsArray())
            t = SubTypeOf(Unqualified(t));
        if (!defines || cls || u->IsFunc()) {
            if (initList) {
                FE_ASSERT(u->IsFunc());
                error(M_InitializerNotAllowed, file, line, Text(T_Block), nullptr, nullptr);
                delete initList;
                initList = nullptr;
            }
        } else {
            uint8_t first = 0, second = 0;
            if (initText && var->xref)
                BrowseDefInitRef(var->xref, initText, file, line, 0);
            // InitSemantic reports two side results, kept in declFlags as 0x4 and 0x8.
            bool done = initList &&
                        InitSemantic(initList, var, 0, &init, &first, &second, s, file, line);
            if (first)
                declFlags |= 0x4;
            if (second)
                declFlags |= 0x8;
            if (done) {
                // Keeps the separate pass over init at the end from running on an initialiser that
                // is already done.
                declFlags |= kInitDone;
                var->kind |= SK_Set;
                if (u->IsClassType())
                    var->MakeIsUsed();
            } else {
                // Bit 0x20000000 is set by storageByScope when a class gets a non-static data
                // member, so a const object of a class without that bit needs no initialiser.
                bool constObject = t->IsQualType() && (t->kind & T_Const);
                if (constObject && (!u->IsClassType() ||
                                    (static_cast<ClassType*>(u)->classFlags & 0x20000000)))
                    error(M_ConstantMustInitialized, file, line, var->name->text, nullptr, nullptr);
                if (u->IsRefType()) {
                    error(M_ReferenceMustInitialized, file, line, var->name->text, nullptr, nullptr);
                    var->kind |= SK_Set;
                    var->MakeIsUsed();
                }
                // A class with reference or const members must be initialised.
                FE_ASSERT(!u->IsClassType() ||
                          !(static_cast<ClassType*>(u)->classFlags & 0xC000000));
            }
            // A class object counts as set even without an initialiser.
            if (u->IsClassType())
                var->kind |= SK_Set;
        }
        if ((var->kind & SK_Defined) && !u->IsFunc())
            var->SetReallyReferenced(nullptr);
    }
    // Covers an init expression that InitSemantic did not finish. Semantic receives init itself
    // and may leave it null, hence the second test.
    if (!(declFlags & kInitDone) && init) {
        init->Semantic(0, init);
        if (init) {
            init->flags |= EF_ValueDiscarded;
            CompleteSemantic(init);
        }
    }
    spec.clear();
    declarator.clear();
}
