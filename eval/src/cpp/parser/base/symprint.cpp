// Printing of symbols and declaration links.
#include "msgtext.hpp"
#include "hashtab.hpp"
#include "sysserv.hpp"
#include "../cxxsymb.hpp"
#include "../cxxtype.hpp"

namespace {

void qualifyVar(VarName* v, BuildString& b, PgmObject* scope)
{
    if (v->scope == scope || (v->kind & SK_NoQualify))
        return;
    if (!v->scope) {
        NameQualify(v->name, b, nullptr);
        return;
    }
    if (!v->scope->IsClassObject())
        return;
    ClassType* cls = v->scope->TheClass();
    if (v->IsConstructorFunc()) {
        NameQualify(cls->name, b, cls->container);
        return;
    }
    NameQualify(v->name, b, v->scope);
}

} // namespace

const char* VarName::Print(int flag, PgmObject* s)
{
    BuildString b;
    qualifyVar(this, b, s);
    const char* n = name->IsInternal() ? OpText(name->text, this, s) : name->text;
    Type* t = type;
    while (t && t->IsQualType())
        t = static_cast<TypeWithSubType*>(t)->subtype;
    if (flag && t && t->IsFuncType())
        b.Cat(FuncType::PrintArgs(static_cast<FuncType*>(t), n, s));
    else
        b.Cat(n);
    if (bitWidth >= 0) {
        char num[16];
        char* p = num;
        AppendUnsignedLong(p, static_cast<unsigned long>(bitWidth));
        b.Cat(':').Cat(num);
    }
    return b.TakeArena();
}

const char* VarName::PrintType(const char* declarator, PgmObject* s)
{
    FE_ASSERT(type != nullptr);
    return Type::Print(type, declarator, s);
}

const char* TypeName::Print(const char* declarator, PgmObject* s)
{
    if (declarator && !*declarator)
        declarator = nullptr;
    bool cacheable = !declarator && s == scope && !suppressTypeNames;
    if (cacheable && printedText)
        return printedText;
    const char* text;
    bool ownsType = !IsTypedefAlias() || (kind & 0x2);
    bool templateArgClass = type && type->IsClassType() &&
                            static_cast<ClassType*>(type)->isTemplateArg;
    if (!(kind & SK_TemplateArg) && ownsType && type && !templateArgClass) {
        text = Type::Print(type, declarator, s);
    } else {
        BuildString b;
        if (s != scope)
            NameQualify(name, b, scope);
        b.Cat(name->text);
        if (declarator)
            b.Cat(' ').Cat(declarator);
        text = b.TakeArena();
    }
    // A type that outlives the expressions keeps its name's text in the
    // session's arena too.
    if (cacheable && type && type->outlives) {
        BuildString b;
        b.Cat(text);
        text = KeptTypeText(type, b);
    }
    if (cacheable)
        printedText = text;
    return text;
}

const char* VarChain::DoPrint(PgmObject* s)
{
    return var ? var->Print(1, s) : "?";
}

const char* TypeChain::DoPrint(PgmObject* s)
{
    return tname ? tname->Print(nullptr, s) : "?";
}

const char* DummyScopeChain::DoPrint(PgmObject*)
{
    FE_ASSERT(!"DummyScopeChain::DoPrint");
    return "?";
}
