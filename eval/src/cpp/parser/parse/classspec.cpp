// Elaborated class specifiers: class, struct or union followed by a
// name, found or declared as a new incomplete class; class bodies and
// base clauses are refused.
#include "parser.hpp"
#include "../cxxsymb.hpp"
#include "../cxxtype.hpp"

namespace {

// Reads one elaborated class specifier at the cursor and stores the outcome in the caller's
// specifier. Control runs through the keyword, an optional `::`, the name with its template
// arguments or qualifiers, a refusal when a body or base clause follows, and then lookup or
// creation of the class. A result of 1 leaves the cursor after what was read; 0 puts it back on
// the first token. Along the way a null name marks a failure already reported, while a name
// without a class is still a usable result.
PARSER_TOKEN(kBodyToken, 4);

bool keysAgree(uint8_t a, uint8_t b)
{
    // class and struct count as the same key, so `struct A` may name a class A, but `union A` may
    // not.
    auto norm = [](uint8_t k) { return k == KWstruct ? static_cast<uint8_t>(KWclass) : k; };
    return norm(a) == norm(b);
}

// The scope a class first named here is declared in.
PgmObject* declaringScope(PgmObject* scope)
{
    PgmObject* s = scope;
    // Only a block with flag 0x200 is replaced: the search starts at its container and climbs past
    // enclosing classes. With such a block inside class C of namespace N, the class is declared in
    // N. Other scopes, null included, come back unchanged.
    if (s && s->IsBlockObject() && (static_cast<CompoundStatement*>(s)->stmtFlags & 0x200)) {
        s = s->container;
        while (s && s->IsClassObject())
            s = s->container;
    }
    return s;
}

} // namespace

int ParseClassSpecifier(SpecifierHandle& spec, TokenValues context, ClassType* templateClass,
                        uint8_t, short flags)
{
    // Callers must pass no template class; the parameter is there only to be checked.
    FE_ASSERT(templateClass == nullptr);
    Token* start = Cursor.current();
    bool nonbase = false;
    if (Cursor.value() == KWnonbase) {
        nonbase = true;
        Cursor.advance();
        if (Cursor.value() != KWclass && Cursor.value() != KWstruct && Cursor.value() != KWunion) {
            SaveError(M_SyntaxErrorExpectedInstead, TokString(KWclass), nullptr, nullptr);
            Cursor.setCurrent(start);
            return 0;
        }
    }
    uint8_t key = Cursor.value();
    Token* mark = Cursor.current();
    if (spec && !TypeChecks(spec.get(), nullptr, TokString(key), mark, 1)) {
        Cursor.setCurrent(start);
        return 0;
    }
    Cursor.advance();
    bool global = false;
    if (Cursor.value() == TKcoloncolon) {
        global = true;
        Cursor.advance();
    }
    Token* nameToken = Cursor.current();
    NameTableEntry* name = nullptr;
    TypeName* tn = nullptr;
    bool instance = false;
    if (Cursor.value() == TKid) {
        name = nameToken->name();
        Cursor.advance();
        if (Cursor.value() == OPlt) {
            // ParseTemplateClassName has to start on the name itself, so the cursor returns to it.
            // If that reading fails, the advance below moves past the name again, and the `<`
            // remains for what follows.
            StepBack();
            if (TypeChain* inst = ParseTemplateClassName(0)) {
                tn = inst->TName();
                instance = true;
            } else {
                Cursor.advance();
            }
        }
    }
    PgmObject* entry = globStruct.currentScope;
    PgmObject* declScope = declaringScope(entry);
    ClassType* result = nullptr;
    ClassType* qualClass = nullptr;
    ScopeChain* chain = nullptr;
    if (name && !instance && Cursor.value() == TKcoloncolon) {
        // A qualified name: A::B names B in the class A.
        StepBack();
        PushSavedError();
        TypeName* q = ParseClassQualifiers(chain);
        PopSavedError();
        if (q) {
            qualClass = ClassOf(q);
            // A qualifier that was read must denote a class; its last part is then read here as
            // the name proper. Without an identifier there, name becomes null and the missing-name
            // message follows.
            FE_ASSERT(qualClass != nullptr);
            nameToken = Cursor.current();
            name = nullptr;
            if (Cursor.value() == TKid) {
                name = nameToken->name();
                Cursor.advance();
            }
        } else {
            Cursor.advance();
        }
    }
    TokenValues closing = Cursor.value();
    if (closing == TKcolon || closing == TKlbrace || closing == kBodyToken) {
        // For `class {` there is no name, so the message shows the keyword and is placed at the
        // brace.
        const char* text = name ? name->text : TokString(key);
        // Flag 4 has the message saved rather than issued at once.
        if (flags & 4)
            SaveError(M_ClassDefinitionNotAllowedExpression, text, nullptr, nullptr);
        else
            error(M_ClassDefinitionNotAllowedExpression, nameToken->file(), nameToken->line(), nameToken->column + 1, text,
                  nullptr, nullptr);
        Cursor.setCurrent(start);
        return 0;
    }
    if (!name) {
        SaveError(M_SyntaxErrorExpectedInstead, T_Identifier, nullptr, nullptr);
    } else if (nonbase) {
        SaveError(M_SyntaxErrorExpectedInstead, TokString(TKlbrace), nullptr, nullptr);
        name = nullptr;
    } else if (!instance) {
        // A::B is looked up in A only and ::B in the null scope; a plain B is searched for
        // starting from the current scope.
        TypeChain* link = qualClass ? FindType(name, qualClass)
                          : global  ? FindType(name, nullptr)
                                    : FindAnyType(name, entry);
        tn = link ? link->TName() : nullptr;
    }
    if (tn) {
        ClassType* cls = ClassOf(tn);
        // A template argument or a typedef may stand for a class, but cannot follow a class
        // keyword, so both are rejected even though ClassOf may give a class.
        if (cls && !(tn->kind & SK_TemplateArg) && !tn->IsTypedefAlias()) {
            if (keysAgree(cls->key, key)) {
                result = cls;
            } else {
                SaveError(M_AlreadyDeclared, name ? name->text : tn->name->text, TokString(cls->key), nullptr);
                name = nullptr;
            }
        } else {
            SaveError(M_AlreadyDeclared, name ? name->text : tn->name->text,
                      cls ? TokString(KWtypedef) : Type::Print(tn->type, nullptr, entry), nullptr);
            name = nullptr;
        }
    } else if (name && ((flags & 2) || global || qualClass)) {
        SaveError(M_ClassNotDeclared, name->text, nullptr, nullptr);
        name = nullptr;
    } else if (name && !ClassScope(entry)) {
        ClassType* cls = new ClassType;
        cls->name = name;
        cls->key = key;
        cls->container = declScope;
        cls->classFlags |= 1;
        tn = new TypeName;
        tn->name = name;
        tn->type = cls;
        cls->typeName = tn;
        tn->scope = declScope;
        // This assigns kind outright, so the bit for hidden tokens has to be added afterwards.
        tn->kind = SK_OwnsType;
        tn->declLine = nameToken->line();
        tn->declFile = nameToken->file();
        if (nameToken->IsHidden() || nameToken->line() == 0) {
            tn->kind |= 2;
            cls->classFlags |= 0x100;
        }
        AddType(tn, declScope);
        result = cls;
    }
    // A name without a class passes on purpose: the specifier then has a null type and the name in
    // pendingClassName, from which ParseDeclaration can word its message.
    if (!result && !name) {
        Cursor.setCurrent(start);
        return 0;
    }
    if (!spec)
        spec = new Specifier;
    spec->type = result;
    spec->typeName = tn;
    spec->pendingClassName = name;
    spec->line = nameToken->line();
    spec->file = static_cast<int16_t>(nameToken->file());
    spec->column = nameToken->column;
    spec->classKey = key;
    spec->ambigType = chain;
    spec->context = context;
    // The caller may pass in a specifier that already exists, so the flag is cleared as well as
    // set.
    if (result && (result->classFlags & CF_Unnameable))
        spec->flags |= SF_ClassFlag200;
    else
        spec->flags &= ~SF_ClassFlag200;
    // Bit 1 would say the class was defined here. With it clear, ParseDeclaration may try a second
    // reading that takes the name as the declarator.
    spec->flags &= ~(1u | SF_Complete);
    return 1;
}
