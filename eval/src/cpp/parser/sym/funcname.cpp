// Function symbols and static members: the chain of overload variants of
// one name, matching a new declaration against them, external names, and
// duplicates made for template instances.
#include "overrides.hpp"
#include "../cxxtype.hpp"
#include "../base/diag.hpp"
#include "../base/hashtab.hpp"
#include "../base/mangle.hpp"
#include "../base/sysserv.hpp"
#include "../base/target.hpp"

#include <string>
#include <vector>

TemplateCandidate::TemplateCandidate(const TemplateCandidate& o) : VarName(o)
{
    signature = o.signature == o.name->text ? name->text : nullptr;
    // The argument list belongs to the template-id that named it; the copy
    // refers to the same list.
    if (o.templateInfo) {
        templateInfo = new SymTemplateInfo;
        *templateInfo = *o.templateInfo;
    }
}

TemplateCandidate::~TemplateCandidate()
{
    delete templateInfo;
}

SymTemplateInfo* TemplateCandidate::info()
{
    if (!templateInfo)
        templateInfo = new SymTemplateInfo;
    return templateInfo;
}

const char* TemplateCandidate::Signature() const
{
    return signature ? signature : name->text;
}

const char* StaticMember::Signature() const
{
    if (!signature)
        signature = MangleName(name->text, scope, nullptr, 0, 0, nullptr);
    return signature;
}

TemplateCandidate* TemplateCandidate::DuplicateTemplateVar()
{
    TemplateCandidate* d = NewTemplateCandidate();
    d->type = type;
    d->storageToken = storageToken;
    d->storage = storage;
    d->access = access;
    d->declLine = declLine;
    d->declFile = declFile;
    d->declColumn = declColumn;
    d->xref = xref;
    d->kind = kind;
    d->StayOutOfVtableIfFunction();
    d->kind |= kind & SK_Defined;
    kind &= ~SK_Defined;
    char* uniqueName = GetUniqueTemplateFuncName(name->text);
    d->name = nameTable.Find(uniqueName, -1, 1);
    d->signature = GetUniqueTemplateFuncName(Signature());
    AddVar(d, nullptr, scope, 0, V_LOCAL);
    return d;
}

void TemplateCandidate::StayOutOfVtableIfFunction()
{
    if (IsFuncName())
        static_cast<FuncName*>(this)->StayOutOfVtable(true);
}

TemplateCandidate* StaticMember::NewTemplateCandidate()
{
    return new StaticMember(name, scope);
}

TemplateCandidate* ConstStaticMember::NewTemplateCandidate()
{
    return new ConstStaticMember(name, scope);
}

FuncName::FuncName(const FuncName& o)
    : TemplateCandidate(o), fromTemplate(o.fromTemplate), bufferWord(o.bufferWord),
      nextVariant(o.nextVariant), funcFlags1(o.funcFlags1), funcFlags2(o.funcFlags2)
{
}

FuncName::~FuncName()
{
    // A secondary entry's link names its primary function, not a variant.
    // A variant kept elsewhere (a saved member function) is only detached:
    // its keeper deletes it.
    if (!IsSecondaryEntry())
        while (nextVariant) {
            FuncName* v = nextVariant;
            nextVariant = v->nextVariant;
            v->nextVariant = nullptr;
            if (!v->DoNotDestroy())
                delete v;
        }
    RealReference::Destroy(realReferences);
    TypeReference::Destroy(typeReferences);
}

bool FuncName::HasInternalLinkage() const
{
    if (kind & SK_Inline)
        return true;
    return storageToken == ST_Static && !(scope && scope->IsClassObject());
}

const char* FuncName::Signature() const
{
    if (signature)
        return signature;
    FE_ASSERT(type != nullptr && type->IsFuncType());
    bool inClass = scope && scope->IsClassObject();
    int flag = !(kind & SK_Generated) &&
               ((inClass && !(kind & SK_Inline)) || (!inClass && storageToken == ST_Extern));
    signature = MangleName(name->text, scope, static_cast<FuncType*>(type), 1, flag, nullptr);
    return signature;
}

VarName* FuncName::NextVariant()
{
    return nextVariant && !nextVariant->IsTemplateList() ? nextVariant : nullptr;
}

FuncName* FuncName::FirstMatchingTemplate()
{
    for (FuncName* f = this; f; f = f->nextVariant)
        if (f->IsTemplateList())
            return static_cast<FuncTemplates*>(f)->templates;
    return nullptr;
}

void FuncName::ReplaceMatchingTemplate(FuncName* oldTemplate, FuncName* newTemplate)
{
    for (FuncName* f = this; f; f = f->nextVariant) {
        if (!f->IsTemplateList())
            continue;
        FuncName** p = &static_cast<FuncTemplates*>(f)->templates;
        for (; *p; p = &(*p)->nextVariant)
            if (*p == oldTemplate) {
                newTemplate->nextVariant = oldTemplate->nextVariant;
                *p = newTemplate;
                oldTemplate->nextVariant = nullptr;
                break;
            }
    }
}

void FuncName::AddVariant(ScopeChain* link)
{
    VarChain* chain = static_cast<VarChain*>(link);
    FE_ASSERT(chain->Var() != nullptr);
    FE_ASSERT(chain->Var()->type && chain->Var()->type->IsFunc());
    FE_ASSERT(chain->Var()->IsFuncName());
    FuncName* first = static_cast<FuncName*>(chain->Var());
    if (first->IsTemplateList()) {
        nextVariant = first;
        chain->var = this;
        return;
    }
    FuncName* p = first;
    while (p->nextVariant && !p->nextVariant->IsTemplateList())
        p = p->nextVariant;
    nextVariant = p->nextVariant;
    p->nextVariant = this;
}

Symbol* FuncName::ReplaceVariant(Symbol* old, ScopeChain* link)
{
    VarChain* chain = static_cast<VarChain*>(link);
    FuncName* o = static_cast<FuncName*>(old);
    if (chain->var == old) {
        chain->var = this;
    } else {
        FuncName* p = static_cast<FuncName*>(chain->Var());
        while (p && p->nextVariant != o)
            p = p->nextVariant;
        FE_ASSERT(p != nullptr);
        p->nextVariant = this;
    }
    nextVariant = o->nextVariant;
    o->nextVariant = nullptr;
    return old;
}

void FuncName::AddMatchingTemplate(FuncName* templ)
{
    FuncName* prev = nullptr;
    FuncName* f = this;
    for (; f && !f->IsTemplateList(); f = f->nextVariant)
        prev = f;
    if (!f) {
        FE_ASSERT(prev != nullptr);
        f = new FuncTemplates(name, scope);
        prev->nextVariant = f;
    }
    FuncTemplates* list = static_cast<FuncTemplates*>(f);
    templ->nextVariant = list->templates;
    list->templates = templ;
}

namespace {

bool isDerived(const Type* t)
{
    return t->kind & (T_MemPtrType | T_QualType | T_FuncType | T_RefType | T_PtrType);
}

// Compares a parameter type of an existing variant with the list of the
// new one's levels, innermost first: 0 the same, 1 a difference at the
// top only (qualification, reference), 2 different.
struct ParamCompare {
    std::vector<Type*> levels;
    size_t at = 0;

    explicit ParamCompare(Type* t)
    {
        for (; t && isDerived(t); t = static_cast<TypeWithSubType*>(t)->subtype)
            levels.insert(levels.begin(), t);
        levels.insert(levels.begin(), t);
    }

    Type* current() const { return at < levels.size() ? levels[at] : nullptr; }

    int level(Type* o)
    {
        if (!isDerived(o))
            return o == current() ? 0 : 2;
        if (level(static_cast<TypeWithSubType*>(o)->subtype) != 0)
            return 2;
        ++at;
        Type* c = current();
        if (o->IsMemPtrType())
            return c && c->IsMemPtrType() &&
                           static_cast<MemPtrType*>(c)->ofClass == static_cast<MemPtrType*>(o)->ofClass
                       ? 0
                       : 2;
        if (o->IsQualType()) {
            if (!c || c->IsRefType())
                return 1;
            if (!c->IsQualType())
                return 2;
            return (c->kind & T_QualFlags) == (o->kind & T_QualFlags) ? 0 : 1;
        }
        if (o->IsFuncType())
            return c && c->IsFuncType() && std::string(c->Mangle()) == o->Mangle() ? 0 : 2;
        if (o->IsRefType()) {
            if (!c || c->IsQualType())
                return 1;
            return c->IsRefType() ? 0 : 2;
        }
        if (o->IsArray())
            return c && c->IsArray() &&
                           (static_cast<ArrayType*>(c)->dimension ==
                                static_cast<ArrayType*>(o)->dimension ||
                            static_cast<ArrayType*>(o)->dimension == -1)
                       ? 0
                       : 2;
        if (!c || !c->IsPtr())
            return 2;
        return (c->kind & T_Seg16) != (o->kind & T_Seg16) ? 1 : 0;
    }

    int run(Type* other)
    {
        int r = level(other);
        ++at;
        if (r == 1 && current() && !current()->IsQualType())
            return 2;
        if (r == 0 && current()) {
            if (current()->IsRefType()) {
                r = 1;
                ++at;
            }
            if (current() && current()->IsQualType()) {
                r = 1;
                ++at;
            }
            if (current())
                r = 2;
        }
        return r;
    }
};

int compareParams(Type* existing, Type* fresh)
{
    if (!existing || !fresh)
        return 2;
    ParamCompare c(fresh);
    return c.run(existing);
}

bool cppLinkage(int l)
{
    return l == 0 || l == 1;
}

// A new function of the same class, name and scope made from a template.
template <class F>
F* candidateFrom(F* templ)
{
    F* f = new F(templ->name, templ->scope);
    f->fromTemplate = templ;
    f->funcFlags1 |= templ->funcFlags1 & 0x10;
    return f;
}

} // namespace

int FuncName::MatchOneVariant(FuncType* n, int linkage, PgmObject*, long line, long column,
                              uint8_t checkVirtual, uint8_t typesOnly)
{
    FE_ASSERT(type && type->IsFuncType());
    FuncType* v = static_cast<FuncType*>(type);
    if ((v->funcFlags & (FF_Const | FF_Volatile)) != (n->funcFlags & (FF_Const | FF_Volatile)))
        return MV_Different;
    if ((v->ellipsis != 0) != (n->ellipsis != 0))
        return MV_Different;
    int worst = 0;
    ArgType *a = v->args, *b = n->args;
    for (; a && b && worst < 2; a = a->next, b = b->next) {
        int r = compareParams(a->type, b->type);
        if (r > worst)
            worst = r;
    }
    if ((a || b) && worst < 2)
        worst = 2;
    if (worst == 1)
        return MV_Conflict;
    if (worst == 2)
        return !cppLinkage(linkage) && !cppLinkage(v->linkage) ? MV_LinkageConflict : MV_Different;
    if (typesOnly)
        return MV_Same;
    if (column > 0) {
        bool same;
        if (checkVirtual && IsVirtual()) {
            same = EqualVirtualFunctionType(n, v, 0) == 18;
            ClassType* nc = GetTheClass(n->subtype);
            ClassType* vc = GetTheClass(v->subtype);
            if (same && nc && vc && nc != vc) {
                uint8_t ambiguous = 0;
                FindBaseClass(nc, vc, 0, 0, nullptr, &ambiguous);
                if (ambiguous)
                    error(M_ReturnTypeReachesThroughAmbiguous, 0, line, column, name->text, Type::Print(nc, nullptr, nullptr),
                          Type::Print(vc, nullptr, nullptr));
            }
        } else {
            same = EqualType(n->subtype, v->subtype) == 18;
        }
        if (!same) {
            error(M_ReturnTypeDiffersFromReturn, 0, line, column, Type::Print(n->subtype, nullptr, nullptr),
                  Print(1, nullptr), Type::Print(v->subtype, nullptr, nullptr));
            PutLocInfo(M_DeclaredLine_3377, declFile, declLine, name->text, this);
        }
        if (linkage != 0 && linkage != v->linkage) {
            error(v->linkage == 0 ? M_LinkageDiffersFromEarlierDeclaration_3251 : M_LinkageDiffersFromEarlierDeclaration_3072, 0, line, column, name->text, nullptr, nullptr);
            PutLocInfo(M_DeclaredLine_3377, declFile, declLine, name->text, this);
        }
    }
    return MV_Same;
}

FuncName* FuncName::MatchAllVariants(int& result, FuncType* n, int linkage, PgmObject* scope,
                                     long line, long column, uint8_t checkVirtual,
                                     uint8_t typesOnly)
{
    FuncName* conflicting = nullptr;
    bool linkageConflict = false;
    for (VarName* v = FirstVariant(); v; v = v->NextVariant()) {
        FuncName* f = static_cast<FuncName*>(v);
        int r = f->MatchOneVariant(n, linkage, scope, line, column, checkVirtual, typesOnly);
        if (r == MV_Same) {
            result = MV_Same;
            return f;
        }
        if (r == MV_Conflict && !conflicting)
            conflicting = f;
        if (r == MV_LinkageConflict)
            linkageConflict = true;
    }
    if (conflicting) {
        result = MV_Conflict;
        return conflicting;
    }
    result = linkageConflict ? MV_LinkageConflict : MV_Different;
    return nullptr;
}

TemplateCandidate* NonVirtualFuncName::NewTemplateCandidate()
{
    return candidateFrom(this);
}

TemplateCandidate* LocalGlobalFuncName::NewTemplateCandidate()
{
    return candidateFrom(this);
}

TemplateCandidate* CtorFuncName::NewTemplateCandidate()
{
    return candidateFrom(this);
}

VirtualFuncName::VirtualFuncName(NameTableEntry* n, PgmObject* s)
    : FuncName(n, s), overrides(new FuncNameClassTypePtrPtrSet), finalOverriders(new AppOverrideSet)
{
    kind |= SK_Virtual;
}

VirtualFuncName::VirtualFuncName(const NonVirtualFuncName& f)
    : FuncName(f), overrides(new FuncNameClassTypePtrPtrSet), finalOverriders(new AppOverrideSet)
{
    kind |= SK_Virtual;
}

VirtualFuncName::~VirtualFuncName()
{
    delete overrides;
    delete finalOverriders;
}

FuncName* VirtualFuncName::Owner() const
{
    FE_ASSERT(IsSecondaryEntry());
    return nextVariant;
}

TemplateCandidate* VirtualFuncName::NewTemplateCandidate()
{
    VirtualFuncName* f = candidateFrom(this);
    *f->finalOverriders = *finalOverriders;
    return f;
}

FuncTemplates::FuncTemplates(NameTableEntry* n, PgmObject* s) : FuncName(n, s)
{
    type = TheOverloadedFuncType();
    funcFlags1 |= 0x80;
}

FuncTemplates::~FuncTemplates()
{
    delete templates;
    templates = nullptr;
}

TemplateCandidate* FuncTemplates::NewTemplateCandidate()
{
    return new FuncTemplates(name, scope);
}
