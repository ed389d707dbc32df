// Identifier declarators: the name at the end of a declarator chain is
// declared in its scope. Destructors, access declarations, typedefs and
// functions go to their own branches; objects (parameters, variables,
// data members and static data members) are declared here.
#include "declhelp.hpp"
#include "iddecl.hpp"

#include "../base/diag.hpp"
#include "../base/driver.hpp"
#include "../base/xref.hpp"
#include "../parse/parser.hpp"

using namespace decl;

namespace {

// Turns the name at the end of a declarator into a symbol. Semantic first settles the scope the
// name belongs to, then tries the special forms in a fixed order: destructor, access declaration,
// typedef, function. What is left goes to DeclareObject, which looks the name up, calls MakeSymbol
// when no usable symbol was found, runs Redeclare on a symbol that is not new, and ends with
// CompleteObject. An ObjectDecl carries the storage class and the made and allocates marks between
// these steps, while result and type return to the caller by reference; a refused object leaves
// both null.
constexpr int kParameter = 0x4;
// Type names that an object may not hide: typedefs, imported typedefs and
// template type arguments.
constexpr uint32_t kTypedefKinds = 0x1C000;

// A function type copied with its argument entries, for a linkage keyword
// written on a declaration of function type.
FuncType* copyFuncType(FuncType* f)
{
    FuncType* c = CreateFuncType(f->ReturnType(), f->typeName);
    c->kind = f->kind;
    c->funcFlags = f->funcFlags;
    c->linkage = f->linkage;
    c->hiddenCount = f->hiddenCount;
    c->scope = f->scope;
    c->ellipsis = f->ellipsis;
    for (ArgType* a = f->args; a; a = a->next) {
        ArgType* n = a->HasDefault() ? new ArgTypeWithInit(*a) : new ArgType(*a);
        if (a->HasDefault()) {
            auto* from = static_cast<ArgTypeWithInit*>(a);
            auto* to = static_cast<ArgTypeWithInit*>(n);
            // The initialiser expression is shared with the original entry, but the copy starts
            // without a token list.
            to->init = from->init.get();
            to->tokens = nullptr;
            to->parseScope = from->parseScope;
            to->parseScopeScope = from->parseScopeScope;
            to->text = from->text;
        }
        // The copied entry can still carry the original's next link, so it is cut before AddArg
        // chains the entry into the new list. The number follows AddArg so that the original
        // numbering stands.
        n->next = nullptr;
        c->AddArg(n);
        n->number = a->number;
    }
    // Set after the loop so that the original's counts stand whatever AddArg does to them.
    c->argCount = f->argCount;
    c->requiredCount = f->requiredCount;
    c->maxCount = f->maxCount;
    return c;
}

} // namespace

void IdDeclarator::Semantic(int flags, VarName*& result, Type*& type, SpecifierHandle& spec,
                            TokenValues accessToken, int xrefKind, PgmObject* declScope,
                            uint8_t isDefinition, uint8_t isFunctionDefinition)
{
    access = static_cast<uint8_t>(accessToken);
    if (type && !type->IsFuncType() && callingConvention)
        error(M_CannotApplied, file, line, Spelling(callingConvention), Printed(type), nullptr);
    if (IsClassTemplateScope(declScope))
        kindFlags &= ~DF_Qualified;
    bool isFriend = spec && (spec->flags & SF_Friend);
    // An unqualified name belongs to the scope it is written in. A friend is not a member, so its
    // scope is the nearest enclosing one that is not a class, however deeply the classes are
    // nested.
    if (!(kindFlags & DF_Qualified)) {
        PgmObject* q = declScope;
        if (isFriend) {
            FE_ASSERT(IsClassScope(q));
            while (IsClassScope(q))
                q = q->container;
        }
        scope = q;
    }
    PgmObject* qualifier = scope.get();
    result = nullptr;
    if (ambigType)
        ReportAmbiguousType(ambigType, file, line, declScope);
    NameTableEntry* dtorName = globStruct.specialNames[SN_dtor];
    // A destructor name qualified with some other scope, neither friend nor function definition,
    // is kept out of this branch so that it can reach the access declaration test below.
    if (name == dtorName &&
        !((kindFlags & DF_Qualified) && qualifier != declScope && declScope && !isFriend &&
          !isFunctionDefinition)) {
        result = DtorSemantic(flags, type, spec, xrefKind, declScope, isDefinition,
                              isFunctionDefinition, isFriend);
        if (isFriend)
            RecordFriend(result, declScope, *this);
        return;
    }
    // With neither specifiers nor a type, a name qualified by another scope inside a class is an
    // access declaration, such as "Base::x;". This must come before the missing type check, which
    // would report it.
    if (!spec && !type && IsClassScope(declScope) && (kindFlags & DF_Qualified) && qualifier &&
        qualifier != declScope) {
        AccessSpecSemantic(flags, result, type, spec, xrefKind, declScope, isDefinition,
                           isFunctionDefinition);
        return;
    }
    if (!type) {
        if (spec && (spec->flags & SF_Overload))
            return;
        error(M_DeclaratorNoTypeApply, file, line, nullptr, nullptr, nullptr);
        type = globStruct.intType;
    }
    if (spec && (spec->flags & SF_Typedef)) {
        TypedefSemantic(flags, result, type, spec, xrefKind, declScope, isDefinition,
                        isFunctionDefinition);
        // TypedefSemantic can clear SF_Typedef; the declaration then goes on below as an ordinary
        // one.
        if (spec->flags & SF_Typedef) {
            type = nullptr;
            return;
        }
    }
    if (type->IsFuncType()) {
        if (callingConvention) {
            auto* f = static_cast<FuncType*>(type);
            uint8_t k = LinkageOfKeyword(callingConvention);
            if (f->linkage && f->linkage != k) {
                error(M_LinkageDiffersFromEarlierDeclaration_3072, file, line, name->text, nullptr, nullptr);
            } else {
                type = copyFuncType(f);
                callingConvention = 0;
            }
        }
        // A parameter of function type becomes a pointer to that function, so "int f(int g(char))"
        // declares g as "int (*)(char)". It then goes on as an object, which is why the assertion
        // below holds.
        if (flags & kParameter) {
            type = CreatePtrType(type, nullptr, false);
        } else {
            result = FunctionSemantic(flags, type, spec, xrefKind, declScope, isDefinition,
                                      isFunctionDefinition, isFriend);
            if (isFriend)
                RecordFriend(result, declScope, *this);
            return;
        }
    }
    FE_ASSERT(!type->IsFuncType());
    ObjectDecl d{*this, flags, spec, xrefKind, declScope};
    DeclareObject(d, result, type, isDefinition, isFriend);
}

namespace decl {

void DeclareObject(ObjectDecl& d, VarName*& result, Type*& type, uint8_t isDefinition,
                   bool isFriend)
{
    IdDeclarator& id = d.id;
    NameTableEntry* name = id.name;
    long file = id.file, line = id.line;
    PgmObject* declScope = d.scope;
    PgmObject* qualifier = id.scope.get();
    uint8_t hiding = 0;
    uint8_t isType = 0;
    ScopeChain* found = FindDeclared(name, qualifier, isType);
    if (found) {
        Symbol* s = found->Sym();
        // A link with usage up to 1 names something declared in this very scope. An object found
        // there is declared again, a typedef-like type is a conflict, and another type name, such
        // as a class, may share its name with the object.
        if (found->usage <= 1) {
            if (!isType) {
                result = static_cast<VarName*>(s);
            } else if (s->kind & kTypedefKinds) {
                error(M_AlreadyDeclared, file, line, name->text, Text(T_Operator), nullptr);
                PutLocInfo(M_DeclaredLine_3377, file, line, name->text, s);
                type = nullptr;
                return;
            } else {
                found = nullptr;
            }
        } else if (!found->IsInherited()) {
            error(M_InheritedCannotDeclaredAgain, file, line, name->text, nullptr, nullptr);
            type = nullptr;
            return;
        } else {
            // The new name goes in beside the inherited one. MakeSymbol hands the hiding mark to
            // AddVar, and it is set only when the inherited name is not a type.
            hiding = !isType;
            found = nullptr;
        }
    }
    if (!id.QualifiersOk(result, type, isFriend, d.spec.get(), declScope))
        return Refuse(result, type);
    // Read only after QualifiersOk, which drops a storage class written on a name qualified with
    // another scope.
    d.storage = d.spec ? d.spec->storage : 0;
    // A local variable is its own definition, whatever the caller said. "extern" and "static"
    // locals rely on isDefinition alone.
    d.allocates = isDefinition || (IsBlockScope(declScope) && d.storage != ST_Extern &&
                                   d.storage != ST_Static);
    if (id.op) {
        error(M_OperatorFunctionCannotDeclaredObject, file, line, nullptr, nullptr, nullptr);
        return Refuse(result, type);
    }
    if (!result) {
        d.made = MakeSymbol(d, result, type, hiding);
        if (result && globStruct.crossReference && (id.kindFlags & DF_Xref) && !result->xref)
            result->xref = new XrefInfo(result, nullptr, nullptr);
    }
    if (isFriend) {
        error(M_SpecifierNotAllowed_3026, file, line, Spelling(KWfriend), nullptr, nullptr);
        // isFriend was taken from the specifiers, so d.spec is not null here.
        d.spec->flags &= ~SF_Friend;
        return Refuse(result, type);
    }
    // made stays false for an object found by lookup and also for a block-scope extern that
    // MakeSymbol tied to a file-scope variable, so both are checked as redeclarations.
    if (!d.made && !Redeclare(d, result, type))
        return Refuse(result, type);
    d.found = found;
    CompleteObject(d, result, type, isDefinition);
}

// Returns false when result was tied to a file-scope variable through a block-scope extern, and
// true when a symbol was created in the name's own scope. In both cases the name has been entered
// in that scope.
bool MakeSymbol(ObjectDecl& d, VarName*& result, Type* type, uint8_t hiding)
{
    IdDeclarator& id = d.id;
    NameTableEntry* name = id.name;
    long file = id.file, line = id.line;
    PgmObject* declScope = d.scope;
    SpecifierHandle& spec = d.spec;
    PgmObject* qualifier = id.scope.get();
    // The name already stands for a type that the class has used, so declaring it as a member now
    // would change its meaning halfway through the body. The error does not stop the declaration.
    if (IsClassScope(declScope) && name->typeChain && qualifier == declScope &&
        IsUsedInClass(name, declScope->TheClass()))
        error(M_UsedClassBeforeDeclared, file, line, name->text, nullptr, nullptr);
    if (IsBlockScope(declScope) && d.storage == ST_Extern) {
        if (VarChain* v = FindVar(name, nullptr)) {
            VarName* old = v->Var();
            // Bounds are shared before the comparison, so "extern int a[];" in a block matches a
            // file-scope "int a[10]" and takes its bound of 10.
            ShareBounds(type, old->type);
            if (EqualType(type, old->type) == 18) {
                result = old;
            } else if (!(old->kind & SK_InError)) {
                // After a mismatch result stays null, and the code below makes a separate symbol
                // for the block. An earlier symbol already in error is not complained about again.
                error(M_AlreadyDeclared, file, line, name->text, old->PrintType(nullptr, nullptr), nullptr);
                PutLocInfo(M_DeclaredLine_3377, file, line, name->text, old);
            }
        } else {
            // No file-scope variable exists yet, so one is made with this declaration's position.
            // Bit 0x1 on its link marks it as known only through a block; CompleteObject clears
            // the bit when a later declaration finds the link.
            VarName* g = new VarName(name, nullptr);
            g->type = type;
            g->writtenThrough = spec ? spec->writtenThrough : nullptr;
            g->storageToken = ST_Extern;
            g->declFile = file;
            g->declLine = line;
            g->declColumn = id.column;
            AddVar(g, nullptr, nullptr, 0, V_LOCAL)->flagByte |= 0x1;
            result = g;
        }
        if (result) {
            // The same symbol is linked into the block too, so lookup there and at file scope
            // reaches one variable.
            AddVar(result, nullptr, qualifier, hiding, V_LOCAL);
            return false;
        }
    }
    VarName* v = nullptr;
    // Only a const at the outermost level counts: "const int n" qualifies, "const int* p" does
    // not, since its outer type is a pointer.
    bool typeIsConst = type->IsQualType() && (type->kind & T_Const);
    // The class of the symbol follows from its scope. Outside classes it is a parameter, a
    // constant or a plain variable, and inside a class the storage class separates static members
    // from data members.
    if (!IsClassScope(qualifier) || IsClassTemplateScope(qualifier)) {
        if (id.kindFlags & DF_Parameter)
            v = new ParameterName(name, qualifier);
        else if (IsClassTemplateScope(declScope) || (!IsClassScope(declScope) && typeIsConst))
            v = new ConstVarName(name, qualifier);
        else
            v = new VarName(name, qualifier);
    } else if (d.storage == ST_Static) {
        auto* m = typeIsConst ? new ConstStaticMember(name, qualifier)
                              : new StaticMember(name, qualifier);
        m->ResetSignature();
        v = m;
    } else {
        v = new MemberName(name, qualifier);
    }
    v->access = id.access;
    v->declFile = file;
    v->declLine = line;
    v->declColumn = id.column;
    if ((id.kindFlags & DF_Hidden) || line == 0)
        v->kind |= SK_Generated;
    v->type = type;
    v->writtenThrough = spec ? spec->writtenThrough : nullptr;
    // A static member declared in its class arrives with allocates false and therefore is not
    // marked as defined here.
    if (d.allocates)
        v->kind |= SK_Defined;
    AddVar(v, nullptr, qualifier, hiding, V_LOCAL);
    result = v;
    return true;
}

} // namespace decl
