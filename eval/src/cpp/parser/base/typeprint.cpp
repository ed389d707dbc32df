// Printing of types in C++ source syntax: every type prints into a left
// and a right part, between which a declarator goes.
#include "msgtext.hpp"
#include "hashtab.hpp"
#include "sysserv.hpp"
#include "target.hpp"
#include "../cxxcurs.hpp"
#include "../cxxsymb.hpp"
#include "../cxxtype.hpp"

#include <cstring>

namespace {

// A subtype or element, through its typedef name when it has one.
void printSub(Type* sub, TypeName* tn, BuildString& l, BuildString& r, PgmObject* scope)
{
    if (tn && !suppressTypeNames)
        l.Cat(tn->Print(nullptr, scope));
    else
        sub->DoPrint(l, r, scope);
}

// The pointer rule: a placeholder in the right part becomes a parenthesis
// when the pointee wrote to the right (arrays, functions).
void printPointee(TypeWithSubType* t, BuildString& l, BuildString& r, PgmObject* scope)
{
    size_t mark = static_cast<size_t>(r.Length());
    r.Cat(' ');
    printSub(t->subtype, t->typeName, l, r, scope);
    if (static_cast<size_t>(r.Length()) > mark + 1) {
        l.Cat('(');
        r.SetChar(mark, ')');
    } else {
        r.Erase(mark, 1);
    }
}

void printQualifiers(uint32_t kind, BuildString& b)
{
    if (kind & T_Const)
        b.Cat("const");
    if (kind & T_Volatile) {
        if (kind & T_Const)
            b.Cat(' ');
        b.Cat("volatile");
    }
}

void qualifyClassChain(BuildString& b, PgmObject* scope);

void printClassName(ClassType* c, BuildString& b, PgmObject* scope)
{
    if (c->isTemplateArg) {
        b.Cat(c->NameText());
        return;
    }
    if (c->key == KWtemplate) {
        b.Cat("template");
        return;
    }
    if (!c->name || c->name->length == 0) {
        b.Cat(TokString(c->key)).Cat(" {...}");
        return;
    }
    if (c->container != scope)
        NameQualify(c->name, b, c->container);
    b.Cat(c->name->IsInternal() ? OpText(c->name->text, nullptr, nullptr) : c->name->text);
}

void qualifyClassChain(BuildString& b, PgmObject* scope)
{
    ClassType* chain[64];
    int n = 0;
    for (PgmObject* s = scope; s && s->IsClassObject() && n < 64; s = s->container) {
        ClassType* c = s->TheClass();
        if (c->isTemplateArg)
            break;
        chain[n++] = c;
    }
    while (n--) {
        ClassType* c = chain[n];
        if (c->key == KWtemplate || !c->name || c->name->length == 0)
            continue;
        b.Cat(c->name->text).Cat("::");
    }
}

} // namespace

void NameQualify(NameTableEntry* name, BuildString& b, PgmObject* scope)
{
    if (!scope) {
        int links = 0;
        for (ScopeChain* l = name->typeChain; l && links < 2; l = l->nameNext)
            ++links;
        for (ScopeChain* l = name->varChain; l && links < 2; l = l->nameNext)
            ++links;
        if (links > 1)
            b.Cat("::");
        return;
    }
    if (scope->IsClassObject())
        qualifyClassChain(b, scope);
}

void Type::Print(BuildString& out, Type* type, const char* declarator, PgmObject* scope)
{
    BuildString l, r;
    type->DoPrint(l, r, scope);
    out.Cat(l.Text());
    if (declarator && *declarator)
        out.Cat(' ').Cat(declarator);
    out.Cat(r.Text());
}

const char* Type::Print(Type* type, const char* declarator, PgmObject* scope)
{
    FE_ASSERT(type != nullptr);
    // An empty declarator is none: the type alone, without a trailing blank.
    if (declarator && !*declarator)
        declarator = nullptr;
    bool cacheable = !declarator && scope == type->Scope() && !suppressTypeNames;
    if (cacheable && type->printedText)
        return type->printedText;
    BuildString out;
    Print(out, type, declarator, scope);
    char* text = cacheable ? KeptTypeText(type, out) : out.TakeArena();
    if (cacheable)
        type->printedText = text;
    return text;
}

const char* Type::Print(Type* type, TypeName* typeName, const char* declarator, PgmObject* scope)
{
    if (typeName && !suppressTypeNames)
        return typeName->Print(declarator, scope);
    return Print(type, declarator, scope);
}

void BaseType::DoPrint(BuildString& l, BuildString&, PgmObject*)
{
    if (signToken == KWsigned)
        l.Cat("signed ");
    else if (signToken == KWunsigned)
        l.Cat("unsigned ");
    switch (letter) {
    case 'c': l.Cat("char"); break;
    case 'd': l.Cat("double"); break;
    case 'f': l.Cat("float"); break;
    case 'i': l.Cat("int"); break;
    case 'l': l.Cat("long"); break;
    case 'r': l.Cat("long double"); break;
    case 's': l.Cat("short"); break;
    case 't': l.Cat("__int32"); break;
    case 'v': l.Cat("void"); break;
    case 'w': l.Cat("wchar_t"); break;
    case 'A': l.Cat(Text(T_ScalarType)); break;
    default: break;
    }
}

void QualType::DoPrint(BuildString& l, BuildString& r, PgmObject* scope)
{
    bool viaName = typeName && !suppressTypeNames;
    if (viaName || subtype->IsBaseType() || subtype->IsClassType() || subtype->IsEnumType() ||
        subtype->IsEnumeratorType()) {
        printQualifiers(kind, l);
        l.Cat(' ');
        printSub(subtype, typeName, l, r, scope);
    } else if (subtype->IsPtrType() && !subtype->IsArray()) {
        printSub(subtype, typeName, l, r, scope);
        printQualifiers(kind, l);
    } else if (subtype->IsRefType() || subtype->IsMemPtrType()) {
        printSub(subtype, typeName, l, r, scope);
        printQualifiers(kind, l);
    } else {
        printSub(subtype, typeName, l, r, scope);
        printQualifiers(kind, r);
    }
}

void PtrType::DoPrint(BuildString& l, BuildString& r, PgmObject* scope)
{
    printPointee(this, l, r, scope);
    l.Cat('*');
    if (kind & T_Seg16)
        l.Cat("_Seg16");
}

void ArrayType::DoPrint(BuildString& l, BuildString& r, PgmObject* scope)
{
    r.Cat('[');
    if (dimension >= 0) {
        char num[16];
        char* p = num;
        AppendUnsignedLong(p, static_cast<unsigned long>(dimension));
        r.Cat(num);
    }
    r.Cat(']');
    printSub(subtype, typeName, l, r, scope);
}

void RefType::DoPrintSubType(BuildString& l, BuildString& r, PgmObject* scope)
{
    printPointee(this, l, r, scope);
}

void RefType::DoPrint(BuildString& l, BuildString& r, PgmObject* scope)
{
    DoPrintSubType(l, r, scope);
    l.Cat('&');
}

void MemPtrType::DoPrint(BuildString& l, BuildString& r, PgmObject* scope)
{
    printPointee(this, l, r, scope);
    if (l.Length() && l.Last() != '(')
        l.Cat(' ');
    if (classTypeName && !suppressTypeNames)
        l.Cat(classTypeName->Print(nullptr, scope));
    else
        ofClass->DoPrint(l, r, scope);
    l.Cat("::*");
}

void FuncType::DoPrint(BuildString& l, BuildString& r, PgmObject* scope)
{
    FE_ASSERT(SubType() != nullptr);
    if (linkage != 0 && linkage != 1) {
        l.Cat("extern").Cat(' ').Cat('"').Cat(LinkageText(linkage)).Cat('"').Cat(' ');
    }
    r.Cat(PrintArgs(this, "", scope));
    printSub(subtype, typeName, l, r, scope);
}

const char* FuncType::PrintArgs(FuncType* f, const char* prefix, PgmObject* scope)
{
    BuildString b;
    b.Cat(prefix).Cat('(');
    for (ArgType* a = f->args; a; a = a->next) {
        if (a != f->args)
            b.Cat(',');
        b.Cat(Type::Print(a->type, a->typeName, nullptr, scope));
    }
    if (f->ellipsis) {
        if (f->args)
            b.Cat(',');
        b.Cat("...");
    }
    b.Cat(')');
    if (f->funcFlags & 0x8)
        b.Cat(" const");
    if (f->funcFlags & 0x10)
        b.Cat(" volatile");
    return b.TakeArena();
}

void OverloadedFuncType::DoPrint(BuildString& l, BuildString&, PgmObject*)
{
    l.Cat(Text(T_OverloadedFunction));
}

void ClassType::DoPrint(BuildString& l, BuildString&, PgmObject* scope)
{
    printClassName(this, l, scope);
}

void EnumType::DoPrint(BuildString& l, BuildString&, PgmObject* scope)
{
    if (!name || name->length == 0 || unnamed) {
        l.Cat("enum").Cat(" {...}");
        return;
    }
    if (container != scope)
        NameQualify(name, l, container);
    l.Cat(name->text);
}

void EnumeratorType::DoPrint(BuildString& l, BuildString& r, PgmObject* scope)
{
    FE_ASSERT(enumeration != nullptr);
    enumeration->DoPrint(l, r, scope);
}
