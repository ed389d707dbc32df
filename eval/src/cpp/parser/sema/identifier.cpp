// Identifier resolution: a name becomes a checked variable, constant,
// enumerator, member access through `this`, function address or
// indirection of a reference, or is reported as unknown, ambiguous or
// misplaced.
#include "cxxcurs.hpp"
#include "cxxsymb.hpp"
#include "cxxtype.hpp"
#include "base/diag.hpp"
#include "base/driver.hpp"
#include "base/hashtab.hpp"
#include "base/msgtext.hpp"
#include "check/check.hpp"
#include "parse/enodes.hpp"
#include "sema/identifier.hpp"
#include "sema/operand.hpp"

namespace {


bool isClass(PgmObject* s) { return s && s->IsClassObject(); }

const char* printedClass(ClassType* c, PgmObject* scope) { return Type::Print(c, nullptr, scope); }

// The functions a function name stands for: one variant without templates.
VarName* singleFunction(VarName* v)
{
    VarName* first = v->FirstVariant();
    if (!first || first->NextVariant())
        return nullptr;
    if ((v->kind & SK_FuncName) && static_cast<FuncName*>(v)->FirstMatchingTemplate())
        return nullptr;
    return first;
}

} // namespace

// Message 3111 for a member or qualifier reached through two bases.
void ReportAmbiguous(eExpr* node, ScopeChain* entry, PgmObject* declaring)
{
    // The entry must carry a second base; `declaring` may be null, and the message then gets null
    // in place of the first class's name.
    FE_ASSERT(entry->AmbigBase() != nullptr);
    PgmObject* scope = node->owner.get();
    ClassType* holder = declaring ? declaring->TheClass() : nullptr;
    node->error(M_TypeNameAmbiguousOr, entry->DoPrint(scope), holder ? printedClass(holder, scope) : nullptr,
                printedClass(entry->AmbigBase(), scope));
}

// A member of an unnamed class's object named without the object: the
// object's member access takes the node's place.
void eIdentifier::ObjectMember(long flags, eExprHandle& result)
{
    FE_ASSERT(isClass(var->scope));
    NameTableEntry* object = var->scope->TheClass()->objectName;
    FE_ASSERT(object != nullptr);
    PgmObject* o = owner.get();
    eIdentifier* member = CreateIdentifier(o, file, line, nullptr, name, nullptr);
    eIdentifier* holder = CreateIdentifier(o, file, line, nullptr, object, nullptr);
    // The handle may have held this node, so no member of it is read after this assignment. The
    // new node gets the same handle as its result and may replace itself in turn.
    result = CreateDotQualExpr(o, file, line, holder, member, 0);
    result->Semantic(flags, result);
}

void eIdentifier::Semantic(long flags, eExprHandle& result)
{
    if (!BeginCheck())
        return;
    // The ambiguous qualifier is reported once and forgotten.
    if (ScopeChain* q = ambigQualifier) {
        ambigQualifier = nullptr;
        if (!type || TestFlag(EF_HasPresetType)) {
            FE_ASSERT(q->IsType() && static_cast<TypeChain*>(q)->TName() != nullptr);
            PgmObject* declaring = static_cast<TypeChain*>(q)->TName()->scope;
            FE_ASSERT(isClass(declaring));
            ReportAmbiguous(this, q, declaring);
        }
    }
    // IdMissing and UnqualifiedDtor preset a type for a destructor name that is being called; used
    // in any other way the name is an error.
    if (TestFlag(EF_HasPresetType)) {
        if (!(flags & CX_CalleeName))
            error(M_NotDefined, OpName(152, nullptr)->text);
        return;
    }
    // True means the name is settled, by a preset type or a message. On false it has been
    // rewritten as a member of its class and the lookup below goes on with it.
    if (TestFlag(EF_IsDestructorName) && UnqualifiedDtor(flags))
        return;

    PgmObject* found = nullptr;
    bool presetIsOwnType = false;
    bool reported = false;
    if (var) {
        found = var->scope;
        // A symbol set beforehand whose type is also the node's is one chosen function; it is kept
        // below even when the name has other variants.
        presetIsOwnType = type && type == var->type;
    } else {
        PgmObject* q = idScope.get();
        if (isClass(q) && !q->TheClass()->IsDefined())
            q->TheClass()->DefineClass(owner.get());
        uint8_t isType = 0;
        ScopeChain* entry = TestFlag(EF_ExactScopeLookup) ? FindName(name, q, isType)
                                                          : FindAnyName(name, q, isType);
        // A marked variable without a scope gives way to a type of the same name. If there is
        // none, entry becomes null and IdMissing takes over.
        if (entry && !TestFlag(EF_ExactScopeLookup) && entry->IsVar() &&
            entry->BlockEndMark() && !entry->Scope()) {
            entry = FindType(name, nullptr);
            isType = entry != nullptr;
        }
        // IdMissing may change isType and may return a constructor's entry, so the type test has
        // to follow it.
        if (!entry)
            entry = IdMissing(isType, flags);
        if (!entry)
            return;
        if (isType || entry->IsType()) {
            error(M_TypeNameNotValue, name->text);
            return;
        }
        if (entry->AmbigBase()) {
            ReportAmbiguous(this, entry, entry->Scope());
            return;
        }
        var = static_cast<VarChain*>(entry)->Var();
        FE_ASSERT(var != nullptr);
        // entry->Scope() is where the name was found, var->scope the class that declares it. A
        // non-static member found in a class scope goes on to the ordinary resolution.
        if (entry->UnnamedObjectMark() && (!isClass(entry->Scope()) || var->HasStaticStorage())) {
            ObjectMember(flags, result);
            return;
        }
        found = entry->Scope();
        if (isClass(found) && !found->TheClass()->IsMapped())
            found->TheClass()->DoMap();
        baseOffset = entry->MemberOffset();
        if (entry->usage == V_VIRTUAL_INHERITED)
            SetFlag(EF_ViaVirtualBase);
        if (!TestFlag(EF_ExactScopeLookup) && found != idScope.get()) {
            SetFlag(EF_ExactScopeLookup);
            idScope = found;
        }
        if (isClass(owner.get()) && found != owner.get() && !TestFlag(EF_IsExplicitlyQualified))
            SetUsedInClass(entry, owner.get());
        // Clearing the mark keeps it from being reported again, and `reported` stops the pending
        // report below from giving the same message twice. Resolution goes on after the error.
        if (entry->BlockEndMark()) {
            error(M_NotDefined, name->text);
            entry->ClearBlockEndMark();
            reported = true;
        }
    }

    // Functions: one function decays to its address; several keep the
    // overloaded-function type.
    if (var && var->type && var->type->IsFunc()) {
        VarName* one = presetIsOwnType ? var : singleFunction(var);
        if (!one) {
            type = CreateOverloadedFuncType();
        } else {
            var = one;
            if (var->IsFuncName() && static_cast<FuncName*>(var)->PendingReport()) {
                if (!reported)
                    error(M_NotDefined, name->text);
                static_cast<FuncName*>(var)->SetPendingReport(false);
            }
            bool mainAtFile = name == nameMain.Get() && !var->scope;
            if (!(flags & CX_KeepsFunctionName) && !mainAtFile) {
                // The address node takes this node as operand and may check it again, so the flag
                // must be clear. `var` is set by now, which makes that second pass skip the
                // lookup.
                ClearFlag(EF_HasBeenChecked);
                eAddressExpr* address = CreateAddressExpr(owner.get(), file, line, this, 0);
                address->ClearFlag(EF_IsGenerated);
                result = address;
                result->Semantic(flags, result);
                // The check may have put another node in the handle, and only an address node gets
                // the mark.
                if (result && result->WhatAmI() == addressExpr)
                    result->SetFlag(EF_ImplicitAddress);
                return;
            }
        }
    }
    // The placeholder made by IdMissing has type int, so SK_InError is what stops it here without
    // a second message.
    if (!var || !var->type || (var->kind & SK_InError))
        return;
    ResolveSymbol(flags, result, found);
}
