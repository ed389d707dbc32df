// The end of an object declaration: storage classes by scope, refused
// specifiers, completeness, what a data member tells its class, unknown
// bounds and the size limit.
#include "iddecl.hpp"

#include "../base/browse.hpp"
#include "../base/diag.hpp"
#include "../base/xref.hpp"
#include "../parse/parser.hpp"

namespace decl {

namespace {

// Finishes an object whose symbol already exists. CompleteObject lets storageByScope settle the
// storage class, then checks specifiers, type and bounds, and records the declaration for
// cross-reference. A non-static data member also changes its class: passMemberProperties and
// storageByScope set class flags that other declarations read later. A refusal nulls result and
// type, but the symbol made earlier stays entered in its scope.
constexpr int kUnknownBoundOk = 0x1;
constexpr int kParameter = 0x4;
constexpr uint8_t kUnion = 74;

Type* elementOf(Type* t)
{
    t = Unqualified(t);
    while (t && t->IsArray())
        t = Unqualified(SubTypeOf(t));
    return t;
}

bool isConst(Type* t) { return t && t->IsQualType() && (t->kind & T_Const); }

// Looks for const at each array level: "int* const p[4]" qualifies through its element, while
// "const int* p[4]" does not, because the pointer itself is not const.
bool constElement(Type* t)
{
    while (t) {
        if (isConst(t))
            return true;
        t = Unqualified(t);
        if (!t->IsArray())
            return false;
        t = SubTypeOf(t);
    }
    return false;
}

// The properties a non-static data member passes to its class.
void passMemberProperties(ClassType* cls, Type* type)
{
    // Arrays count like their element: a member "A a[2]" passes on the same properties as "A a".
    Type* element = elementOf(type);
    if (ClassType* m = element && element->IsClassType() ? static_cast<ClassType*>(element)
                                                         : nullptr) {
        uint32_t f = m->classFlags;
        if (f & 0x10000)
            cls->classFlags |= 0x1000;
        if (f & 0x80000)
            cls->classFlags |= 0x2000;
        if (f & 0x404000)
            cls->classFlags |= 0x4000;
        if (((f & 0x100000) && !(f & 0x200000)) || (f & 0x8000))
            cls->classFlags |= 0x8000;
        // The marks for reference and const members move up from a member's class unless that
        // class has bit 0x400000. With "struct A { int& r; };" and "struct B { A a; };", r sets
        // 0x8000000 on A, and B then inherits it.
        if (!(f & 0x400000))
            cls->classFlags |= f & (0x8000000 | 0x4000000);
    } else if (element && element->IsRefType()) {
        cls->classFlags |= 0x8000000;
    } else if (element && element->IsMemPtrType()) {
        cls->classFlags |= 0x10000000;
    }
    if (constElement(type))
        cls->classFlags |= 0x4000000;
}

// The storage class checks by the kind of scope; false when refused.
bool storageByScope(ObjectDecl& d, VarName* v)
{
    IdDeclarator& id = d.id;
    long file = id.file, line = id.line;
    PgmObject* qualifier = id.scope.get();
    bool exported = id.exportByte != 0;
    const char* exportText = Spelling(110);
    if (!qualifier) {
        // A refused storage class is reset to 0, so the default at the end applies, here static or
        // extern.
        if (d.storage == ST_Auto || d.storage == ST_Register) {
            error(M_SpecifierNotAllowed_3026, file, line, Spelling(d.storage), nullptr, nullptr);
            d.storage = 0;
        }
        if (exported) {
            // The default storage is not chosen yet, so the const case is tested by hand: a
            // file-scope const without storage class will become static, and a static object
            // cannot be exported.
            if (d.storage == ST_Static || (!d.storage && constElement(v->type)))
                error(M_CannotApplied, file, line, exportText, v->Print(0, d.scope), nullptr);
            else
                v->kind |= SK_Exported;
        }
    } else if (IsClassScope(qualifier)) {
        ClassType* cls = qualifier->TheClass();
        if (d.storage && d.storage != ST_Static) {
            error(M_SpecifierNotAllowed_3026, file, line, Spelling(d.storage), nullptr, nullptr);
            d.storage = 0;
        }
        if (d.storage == ST_Static) {
            if (!(id.kindFlags & DF_Qualified) && id.name == cls->name) {
                error(M_CannotNameEnclosingClass, file, line, id.name->text, nullptr, nullptr);
                return false;
            }
            if (cls->key == kUnion) {
                error(M_NotAllowedMemberUnion, file, line, Text(T_StaticMember), v->Print(0, d.scope), nullptr);
                return false;
            }
            if (cls->IsLocal()) {
                error(M_SpecifierNotAllowed_3091, file, line, Text(T_StaticMember), Text(T_SpecifierTarget), nullptr);
                return false;
            }
            if (exported)
                v->kind |= SK_Exported;
            // Only a new member is entered; a later definition outside the class finds the same
            // symbol and must not add it again.
            if (d.made)
                AddVarToGlobClassMem(v);
        } else if (exported) {
            error(M_CannotApplied, file, line, exportText, v->Print(0, d.scope), nullptr);
        }
    } else if (exported) {
        if (d.storage == ST_Extern)
            v->kind |= SK_Exported;
        else
            error(M_CannotApplied, file, line, exportText, v->Print(0, d.scope), nullptr);
    }
    // The default depends on the scope. At file scope "const int n = 1;" becomes static and "int
    // n;" becomes extern. A data member keeps 0 and marks its class as having one, and other
    // objects become auto.
    if (!d.storage) {
        if (!qualifier)
            d.storage = (d.spec && (d.spec->flags & SF_Inline)) || constElement(v->type)
                            ? ST_Static
                            : ST_Extern;
        else if (IsClassScope(qualifier))
            qualifier->TheClass()->classFlags |= 0x20000000;
        else
            d.storage = ST_Auto;
    }
    v->storageToken = d.storage;
    return true;
}

} // namespace

void CompleteObject(ObjectDecl& d, VarName*& result, Type*& type, uint8_t isDefinition)
{
    IdDeclarator& id = d.id;
    long file = id.file, line = id.line;
    PgmObject* qualifier = id.scope.get();
    VarName* v = result;
    FE_ASSERT(v != nullptr);
    if (!(d.flags & kParameter) && d.spec)
        CheckNameAccess(d.spec->typeName, d.spec->qualType, v->scope);
    if (!storageByScope(d, v))
        return Refuse(result, type);
    if (d.spec) {
        // Cleared only after storageByScope, which still reads SF_Inline when choosing the default
        // storage.
        for (auto [flag, token] : {std::pair{SF_Inline, 69}, std::pair{SF_Virtual, 75}})
            if (d.spec->flags & flag) {
                error(M_SpecifierNotAllowed_3026, file, line, Spelling(token), nullptr, nullptr);
                d.spec->flags &= ~flag;
            }
    }
    if (id.kindFlags & DF_Pure) {
        error(M_InitializerNotAllowed, file, line, Text(T_Member), nullptr, nullptr);
        id.kindFlags &= ~DF_Pure;
    }
    bool incomplete = false;
    if (isDefinition) {
        incomplete = v->CheckTypeDefined();
        type = v->type;
    }
    // Tested outside the definition branch, so "extern void x;" is caught too. The remaining
    // checks go on with int, and incomplete makes sure that the symbol is marked as in error.
    if (IsVoid(Unqualified(type))) {
        error(M_CannotUsedType, file, line, id.name->text, Printed(type), nullptr);
        incomplete = true;
        type = globStruct.intType;
    }
    bool member = IsClassScope(qualifier) && d.storage != ST_Static;
    if (member && qualifier->TheClass()->key == kUnion) {
        Type* e = elementOf(type);
        // Union members may not be of a class type with any of these three flags, nor arrays of
        // one.
        if (e && e->IsClassType() &&
            (static_cast<ClassType*>(e)->classFlags & (0x10000 | 0x80000 | 0x400000))) {
            error(M_NotAllowedMemberUnion, file, line, Text(T_Member), id.name->text, nullptr);
            return Refuse(result, type);
        }
    }
    // Runs after CheckTypeDefined, which may have just defined the member's class and so settled
    // the flags read here.
    if (member)
        passMemberProperties(qualifier->TheClass(), type);
    // An unknown bound is accepted with an initialiser, on an extern that does not define, and on
    // a static member in its class. For "int a[];" at file scope the default storage is extern,
    // but allocates is true, so it is reported.
    if (type->IsArray() && static_cast<ArrayType*>(type)->dimension < 0 &&
        !static_cast<ArrayType*>(type)->bound && !(d.flags & kUnknownBoundOk) &&
        !(d.storage == ST_Extern && !d.allocates) &&
        !(d.storage == ST_Static && IsClassScope(d.scope)))
        error(M_ArrayWhoseElementsNoKnown, file, line, Printed(type), nullptr, nullptr);
    if (v->xref && d.xrefKind && !(id.kindFlags & DF_Hidden))
        v->xref->AddReference(static_cast<uint8_t>(d.xrefKind), file, line, id.column,
                              id.sequence);
    if (type->IsClassType() && BrowseHasClassObject(static_cast<ClassType*>(type)))
        BrowseClassSizeRef(static_cast<ClassType*>(type), file, line, id.column);
    // The name now has a declaration in its own scope, so the mark left by a block-scope
    // declaration goes.
    if (d.found)
        d.found->flagByte &= ~0x1;
    // SK_InError keeps MakeSymbol from reporting a mismatch with this symbol, and CF_Reported
    // stops further incompleteness messages about the enclosing class.
    if (incomplete) {
        v->kind |= SK_InError;
        if (IsClassScope(qualifier))
            qualifier->TheClass()->classFlags |= CF_Reported;
    }
    bool limitedName = !qualifier && (id.name->flags & NE_Limited);
    // The size is asked only of complete types. The limit is 65536 bytes: an object of exactly
    // that size passes and one of 65537 is reported.
    if ((limitedName || (d.spec && (d.spec->flags & SF_Kind80000))) && !incomplete) {
        FE_ASSERT(!v->IsFuncName());
        v->kind |= SK_Pure;
        if (type->Size() > 0x10000)
            error(M_ObjectLargerBytes, file, line, id.column, nullptr, nullptr, nullptr);
    }
}

} // namespace decl
