// Type equality with ranks, the common type of two operands, and the class
// behind an operand type.
#include "../cxxtype.hpp"
#include "../cxxexpr.hpp"
#include "../parse/enodes.hpp"
#include "../cxxsymb.hpp"
#include "../cxxcurs.hpp"
#include "../base/diag.hpp"
#include "../base/options.hpp"
#include "../base/sysserv.hpp"
#include "../base/target.hpp"

namespace {

constexpr int kExact = 18;
constexpr int kSameRepresentation = 16;

constexpr uint32_t kCategory = 0xFFF00000;

TypeWithSubType* sub(Type* t)
{
    return static_cast<TypeWithSubType*>(t);
}

int equalFunctions(FuncType* a, FuncType* b, uint8_t loose)
{
    ArgType *x = a->args, *y = b->args;
    for (; x && y; x = x->next, y = y->next)
        if (EqualType(x->type, y->type, loose, x->typeName, y->typeName) != kExact)
            return 0;
    if (x || y)
        return 0;
    if (a->ellipsis != b->ellipsis || (a->funcFlags & 0x18) != (b->funcFlags & 0x18))
        return 0;
    if (!Options.optCompatible && a->linkage != b->linkage)
        return 0;
    return EqualType(a->subtype, b->subtype, loose, a->typeName, b->typeName);
}

// Letter and sign token of an arithmetic operand; enumerations count as int.
void letterOf(Type* t, char& letter, uint8_t& token)
{
    if (t->IsEnumType() || t->IsEnumeratorType()) {
        letter = 'i';
        token = 0;
        return;
    }
    BaseType* b = static_cast<BaseType*>(t);
    letter = b->letter;
    token = b->signToken;
}

// A node that only carries a type, for asking conversions about it.
class TypeProbe : public eExpr {
public:
    TypeProbe() : eExpr(nullptr, 0, 0, 0) { flags = 0x18C0; }
    void Semantic(long, eExprHandle&) override { FE_ASSERT(false); }
    void Generate(GenKind, long, long) override { FE_ASSERT(false); }
    // It stands where a temporary of that type would.
    int WhatAmI() override { return tempExpr; }
};

} // namespace

namespace {

bool isTypeParameter(TypeName* tn)
{
    return tn && (tn->kind & SK_TemplateArg);
}

// A template type parameter on one side: an unbound one is bound to the
// other side's type (which must no longer name unbound parameters), a
// bound one stands for its type. False when the two cannot be equal.
bool bindParameter(TypeName* tn, Type*& own, Type* other, TypeName* otherName, int& exact)
{
    if (!isTypeParameter(tn))
        return true;
    if (!(tn->kind & SK_ParamPending)) {
        own = tn->type;
        return true;
    }
    if (isTypeParameter(otherName) && (otherName->kind & SK_ParamPending)) {
        exact = static_cast<TemplateTypeArg*>(tn)->binding ==
                        static_cast<TemplateTypeArg*>(otherName)->binding
                    ? kExact
                    : 0;
        return false;
    }
    if (!CheckTypeResolved(nullptr, other, otherName)) {
        exact = 0;
        return false;
    }
    tn->type = other;
    tn->kind &= ~SK_ParamPending;
    own = other;
    return true;
}

bool inTemplate(Type* t)
{
    PgmObject* s = t ? t->Scope() : nullptr;
    return s && s->IsClassObject() && (s->TheClass()->classFlags & CF_TemplateMember);
}

// Members of class templates stand for the instance's matching type.
void resolveMember(Type*& t, Type* other)
{
    if (!inTemplate(t))
        return;
    if (TypeName* r = ResolveTemplateMemberType(t, other))
        if (r->type)
            t = r->type;
}

// A qualified type's qualifiers and subtype; a subtype written through a
// bound template parameter whose type is qualified adds that qualification.
struct QualParts {
    explicit QualParts(Type* t)
        : qualifiers(t->kind & T_QualFlags), subtype(sub(t)->subtype), typeName(sub(t)->typeName)
    {
        if (isTypeParameter(typeName) && !(typeName->kind & SK_ParamPending) && typeName->type &&
            typeName->type->IsQualType()) {
            Type* inner = typeName->type;
            qualifiers |= inner->kind & T_QualFlags;
            subtype = sub(inner)->subtype;
            typeName = sub(inner)->typeName;
        }
    }
    uint32_t qualifiers;
    Type* subtype;
    TypeName* typeName;
};

// An array bound that names a template non-type parameter still to be
// bound.
ConstVarName* boundParameter(ArrayType* t)
{
    eExpr* e = t->bound;
    if (!e || e->WhatAmI() != identifierExpr)
        return nullptr;
    VarName* v = static_cast<eIdentifier*>(e)->var;
    if (!v || !(v->kind & SK_ConstVar) ||
        (v->kind & (SK_NonTypeParam | SK_ParamPending)) != (SK_NonTypeParam | SK_ParamPending))
        return nullptr;
    return static_cast<ConstVarName*>(v);
}

// Equal dimensions; a parameter bound is bound to the other array's
// dimension when that one was not written as an expression.
bool equalBounds(ArrayType* x, ArrayType* y)
{
    ConstVarName* px = boundParameter(x);
    ConstVarName* py = boundParameter(y);
    if (px && py)
        return px->binding == py->binding;
    if (px || py) {
        ConstVarName* p = px ? px : py;
        ArrayType* other = px ? y : x;
        if (other->bound)
            return false;
        p->kind = (p->kind & ~SK_ParamPending) | SK_IntegralConst;
        p->value.integral = other->dimension;
        return true;
    }
    return x->dimension == y->dimension;
}

} // namespace

int EqualType(Type* a, Type* b, uint8_t loose, TypeName* tn1, TypeName* tn2)
{
    int answer = 0;
    if (!bindParameter(tn1, a, b, tn2, answer) || !bindParameter(tn2, b, a, tn1, answer))
        return answer;
    if (!a || !b)
        return 0;
    if (a == b)
        return kExact;
    resolveMember(a, b);
    resolveMember(b, a);
    if (IsParameterPlaceholder(a))
        BindPlaceholderClass(a, b, tn2);
    else if (IsParameterPlaceholder(b))
        BindPlaceholderClass(b, a, tn1);
    if (a == b)
        return kExact;
    uint32_t ca = a->kind & kCategory, cb = b->kind & kCategory;
    if (ca != cb) {
        if (loose && ((a->IsBaseType() && b->IsEnumType()) || (a->IsEnumType() && b->IsBaseType())) &&
            a->Format() == b->Format() && a->IsSignedIntegral() == b->IsSignedIntegral())
            return kSameRepresentation;
        return 0;
    }
    switch (ca) {
    case T_PtrType:
        if ((a->kind & T_Seg16) != (b->kind & T_Seg16))
            return 0;
        return EqualType(sub(a)->subtype, sub(b)->subtype, loose, sub(a)->typeName,
                         sub(b)->typeName);
    case T_PtrType | T_Array:
        if (!equalBounds(static_cast<ArrayType*>(a), static_cast<ArrayType*>(b)))
            return 0;
        return EqualType(sub(a)->subtype, sub(b)->subtype, loose, sub(a)->typeName,
                         sub(b)->typeName);
    case T_RefType:
        return EqualType(sub(a)->subtype, sub(b)->subtype, loose, sub(a)->typeName,
                         sub(b)->typeName);
    case T_MemPtrType: {
        MemPtrType* x = static_cast<MemPtrType*>(a);
        MemPtrType* y = static_cast<MemPtrType*>(b);
        int c = EqualType(x->ofClass, y->ofClass, loose, x->classTypeName, y->classTypeName);
        if (!c)
            return 0;
        int m = EqualType(x->subtype, y->subtype, loose, x->typeName, y->typeName);
        return m < c ? m : c;
    }
    case T_FuncType:
        return equalFunctions(static_cast<FuncType*>(a), static_cast<FuncType*>(b), loose);
    case T_Enumerator: {
        EnumeratorType* x = static_cast<EnumeratorType*>(a);
        EnumeratorType* y = static_cast<EnumeratorType*>(b);
        Type* ex = x->container ? x->container->type : x->enumeration;
        Type* ey = y->container ? y->container->type : y->enumeration;
        return EqualType(ex, ey);
    }
    case T_EnumType:
        return 0;
    case T_Void:
        return kExact;
    case T_Arith: {
        BaseType* x = static_cast<BaseType*>(a);
        BaseType* y = static_cast<BaseType*>(b);
        if (x->letter != y->letter)
            return x->letter == 'A' && y->IsScalar() ? kSameRepresentation : 0;
        if (x->signToken == y->signToken)
            return kExact;
        return x->IsSignedIntegral() == y->IsSignedIntegral() ? kSameRepresentation : 0;
    }
    case T_QualType: {
        QualParts x(a), y(b);
        if (x.qualifiers != y.qualifiers)
            return 0;
        return EqualType(x.subtype, y.subtype, loose, x.typeName, y.typeName);
    }
    case T_ClassType: {
        // Only instances of one class template can be equal as different
        // objects; an imported instance is a plain class named by its
        // whole instance name.
        ClassType* x = static_cast<ClassType*>(a);
        ClassType* y = static_cast<ClassType*>(b);
        if (!x->TemplateArgs() || !y->TemplateArgs() || x->Scope() != y->Scope())
            return 0;
        return MatchTemplateArgList(x->TemplateArgs(), y->TemplateArgs()) ? kExact : 0;
    }
    default:
        return 0;
    }
}

int EqualVirtualFunctionType(FuncType* over, FuncType* base, uint8_t compareParams)
{
    if (compareParams) {
        ArgType *x = over->args, *y = base->args;
        for (; x && y; x = x->next, y = y->next)
            if (EqualType(x->type, y->type) != kExact)
                return 0;
        if (x || y)
            return 0;
    }
    if (over->ellipsis != base->ellipsis || (over->funcFlags & 0x18) != (base->funcFlags & 0x18))
        return 0;
    Type* r1 = over->subtype;
    Type* r2 = base->subtype;
    if (r1->IsQualType() && r2->IsQualType() &&
        (r1->kind & T_QualFlags) == (r2->kind & T_QualFlags)) {
        r1 = sub(r1)->subtype;
        r2 = sub(r2)->subtype;
    }
    bool ptrs = r1->IsPtr() && r2->IsPtr();
    bool refs = r1->IsRefType() && r2->IsRefType();
    if (!ptrs && !refs)
        return EqualType(r1, r2, 0, over->typeName, base->typeName);
    r1 = sub(r1)->subtype;
    r2 = sub(r2)->subtype;
    while (r1->IsQualType() && r2->IsQualType()) {
        if ((r1->kind & T_QualFlags) != (r2->kind & T_QualFlags))
            return 0;
        r1 = sub(r1)->subtype;
        r2 = sub(r2)->subtype;
    }
    if (r1->IsClassType() && r2->IsClassType()) {
        if (EqualType(r1, r2) ||
            FindBaseClass(r1, r2, 0, 0, nullptr, nullptr))
            return kExact;
        return 0;
    }
    return EqualType(r1, r2);
}

Type* ConvertToCommonType(Type* a, Type* b, long file, long line)
{
    FE_ASSERT(a != nullptr);
    FE_ASSERT(b != nullptr);
    eExprHandle probe(new TypeProbe);
    int r1 = 0, r2 = 0;
    FuncName* fn = nullptr;
    probe->type = b;
    int toA = a->ConvertTo(4096, probe, nullptr, 0, r1, fn);
    probe->type = a;
    int toB = b->ConvertTo(4096, probe, nullptr, 0, r2, fn);
    if (toA < toB)
        return b;
    if (toB < toA)
        return a;
    if (toA > 0) {
        if (line > 0)
            error(M_ConversionAmbiguousEquallyGood, file, line, 0, Type::Print(a, nullptr, nullptr),
                  Type::Print(b, nullptr, nullptr), nullptr);
        return a;
    }
    return nullptr;
}

Type* CommonType(Type* a, Type* b, long file, long line)
{
    if (!a || !b)
        return nullptr;
    if (a->IsWcharT() && a->IsBaseType())
        a = BaseTypeForWcharT();
    if (b->IsWcharT() && b->IsBaseType())
        b = BaseTypeForWcharT();
    uint32_t quals = 0;
    if (a->IsQualType()) {
        quals |= a->kind & T_QualFlags;
        a = sub(a)->subtype;
    }
    if (b->IsQualType()) {
        quals |= b->kind & T_QualFlags;
        b = sub(b)->subtype;
    }
    if (a->IsArray())
        a = CreatePtrType(sub(a)->subtype, sub(a)->typeName);
    if (b->IsArray())
        b = CreatePtrType(sub(b)->subtype, sub(b)->typeName);
    Type* result = nullptr;
    if (a == b || EqualType(a, b) == kExact) {
        result = a;
    } else if (a->IsClassType() && b->IsClassType()) {
        return nullptr;
    } else if (a->IsArithmetic() && b->IsArithmetic()) {
        char la, lb;
        uint8_t ta, tb;
        letterOf(a, la, ta);
        letterOf(b, lb, tb);
        char letter;
        uint8_t token = 0;
        if (la == 'r' || lb == 'r') {
            letter = 'r';
        } else if (la == 'd' || lb == 'd') {
            letter = 'd';
        } else if (la == 'f' || lb == 'f') {
            letter = 'f';
        } else {
            auto promote = [](char& l, uint8_t& t) {
                if (l == 'c' || l == 's' || l == 't') {
                    l = 'i';
                    t = 0;
                }
            };
            promote(la, ta);
            promote(lb, tb);
            letter = (la == 'l' || lb == 'l') ? 'l' : la;
            token = ta;
            if (ta == KWunsigned || tb == KWunsigned)
                token = KWunsigned;
        }
        result = CreateBaseType(letter, token);
    } else if (!(a->kind & T_Void) && !(b->kind & T_Void)) {
        result = ConvertToCommonType(a, b, file, line);
    }
    if (result && quals)
        result = CreateQualType(result, quals);
    return result;
}

ClassType* GetClassType(Type* t)
{
    if (!t)
        return nullptr;
    t = t->Unqualify();
    if (t->IsRefType())
        t = sub(t)->subtype->Unqualify();
    return t->IsClassType() ? static_cast<ClassType*>(t) : nullptr;
}

ClassType* GetTheClass(Type* t)
{
    if (!t)
        return nullptr;
    t = t->Unqualify();
    if (t->IsRefType() || t->IsPtrType())
        t = sub(t)->subtype->Unqualify();
    return t->IsClassType() ? static_cast<ClassType*>(t) : nullptr;
}
