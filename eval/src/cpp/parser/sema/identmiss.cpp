// Names that are not found where they are looked up: the constructor and
// destructor names of a class, unknown members, the placeholder that
// keeps one expression from reporting a name twice; destructor names
// without qualifier.
#include "cxxcurs.hpp"
#include "cxxsymb.hpp"
#include "cxxtype.hpp"
#include "base/driver.hpp"
#include "base/hashtab.hpp"
#include "base/msgtext.hpp"
#include "parse/enodes.hpp"
#include "sema/identifier.hpp"

#include <string>

namespace {

bool isClass(PgmObject* s) { return s && s->IsClassObject(); }

const char* printedClass(ClassType* c, PgmObject* scope) { return Type::Print(c, nullptr, scope); }

} // namespace

// Returns an entry to go on with, or null once the name has been reported or given a preset type.
ScopeChain* eIdentifier::IdMissing(uint8_t& isType, long flags)
{
    PgmObject* q = idScope.get();
    ClassType* cls = isClass(q) ? q->TheClass() : nullptr;
    NameTableEntry* ctor = OpName(151, nullptr);
    // A class's own name looked up in it means its constructor. The name stays replaced even when
    // no constructor is found, so the message and the placeholder below use the new one.
    if (cls && name == cls->name) {
        name = ctor;
        ScopeChain* hit = nullptr;
        if (TestFlag(EF_ExactScopeLookup) && cls->ctorEntry && cls->ctorEntry->IsVar())
            hit = cls->ctorEntry;
        else
            hit = FindAnyName(ctor, q, isType);
        if (hit)
            return hit;
    }
    if (cls && TestFlag(EF_ExactScopeLookup)) {
        // Calling a destructor that the class has no entry for is no error: the node gets the
        // class as its type, and neither message nor placeholder follows.
        if (name == OpName(152, nullptr) && (flags & CX_CalleeName)) {
            type = cls;
            SetFlag(EF_HasPresetType);
        } else {
            error(cls->IsDefined() ? M_NotMember_3079 : M_NotMemberWhoseDefinitionNot, name->text, printedClass(cls, owner.get()));
        }
    } else {
        error(M_NotDefined, name->text);
    }
    if (!TestFlag(EF_HasPresetType)) {
        // A placeholder declaration: later uses in this expression find it
        // diagnosed and stay quiet.
        VarName* v = isClass(q) ? new MemberName(name, q) : new VarName(name, q);
        v->type = globStruct.intType;
        v->storage = 'G';
        v->kind |= SK_InError;
        v->declFile = file;
        v->declLine = line;
        v->declColumn = static_cast<int16_t>(column - 1);
        if (isClass(q))
            v->access = AC_Public;
        AddVar(v, q);
        isType = 0;
    }
    return nullptr;
}

bool eIdentifier::UnqualifiedDtor(long flags)
{
    PgmObject* q = idScope.get();
    PgmObject* cls = ResolveDtorName(name, q, 0);
    // Accepts another name for the class in whose scope the node looks, such as a typedef of it,
    // by comparing the types.
    if (!cls && isClass(q)) {
        TypeChain* t = FindAnyType(name, owner.get());
        if (t && t->TName() && t->TName()->type == static_cast<Type*>(q->TheClass()))
            cls = q;
    }
    // A called destructor name may also stand for a type that is no class, such as a typedef of
    // int; there is no member to look up, so only the type is kept.
    if (!cls && (flags & CX_CalleeName)) {
        if (TypeChain* t = FindAnyType(name, q)) {
            type = t->TName()->type;
            SetFlag(EF_HasPresetType);
            return true;
        }
    }
    if (cls) {
        name = OpName(152, nullptr);
        SetFlag(EF_ExactScopeLookup);
        idScope = cls;
        // With the flag cleared a second check treats the node as an ordinary exact lookup and
        // does not come here again.
        ClearFlag(EF_IsDestructorName);
        return false;
    }
    std::string text = std::string("~") + name->text;
    error(M_NotDefined, text.c_str());
    return true;
}
