// Enumeration specifiers: an elaborated enumeration name, or a definition
// whose tokens are replaced by a hidden enumeration token once it is read,
// so that backtracking over the same text does not define it again.
#include "parser.hpp"
#include "../cxxsymb.hpp"
#include "../cxxtype.hpp"
#include "../base/target.hpp"

namespace {

// Accepts only a name that declares the enumeration itself. A template argument or typedef alias
// that stands for an enumeration is refused, so callers treat it like any other conflicting type.
// A null name or a name without a type gives false.
bool isEnumTypeName(TypeName* tn)
{
    return tn && tn->type && tn->type->IsEnumType() && !(tn->kind & SK_TemplateArg) &&
           !tn->IsTypedefAlias();
}

const char* enumText(NameTableEntry* name, EnumType* e)
{
    return e->unnamed ? "unnamed enum" : name->text;
}

// Reads the enumerators of a new enumeration; the cursor is after "{".
void readEnumerators(EnumType* e, TypeName* tn, TokenValues context, PgmObject* scope)
{
    // Holds the value for an enumerator without an initializer: 0 at first, then the previous
    // value plus one. For { A, B = 5, C } the results are 0, 5 and 6.
    int32_t next = 0;
    bool first = true, sawNegative = false, sawBig = false, rangeReported = false;
    bool overflowNext = false;
    bool requested = Options.optEnum && Options.optEnum->desiredSize != 0;
    for (;;) {
        if (Cursor.value() != TKid) {
            SaveError(M_SyntaxErrorExpectedInstead, T_Identifier, nullptr, nullptr);
            // For an empty list the message stays saved, and the caller issues it only if the
            // cursor is not on "}". After a comma it is issued here, so { A, } is reported
            // although "}" follows.
            if (!first)
                PutSavedError();
            return;
        }
        Token* nameToken = Cursor.current();
        NameTableEntry* name = nameToken->name();
        EnumeratorType* et = new EnumeratorType;
        et->enumeration = e;
        et->name = name;
        et->container = tn;
        EnumeratorNode* node = new EnumeratorNode;
        node->enumerator = et;
        // Walks to the end of the list so that the enumerators stay in source order. A
        // redefinition reuses the old EnumType, so its enumerators are appended after the earlier
        // ones.
        EnumeratorNode** tail = &e->enumerators;
        while (*tail)
            tail = &(*tail)->next;
        *tail = node;
        VarName* v = new VarName;
        v->name = name;
        v->type = et;
        v->scope = scope;
        v->kind = 0x2000 | 0x4080000;
        if (!scope)
            v->storage = 71;
        (void)context;
        Cursor.advance();
        ClassType* cls = ClassScope(scope);
        // Only a name declared directly in this same scope conflicts. An enumerator may hide a
        // name from an outer scope or one inherited from a base class.
        VarChain* other = FindVar(name, scope);
        if ((cls && cls->name == name) ||
            (other && other->declScope == scope && !other->IsInherited())) {
            // A refused enumerator is in no scope; the expression's list of
            // kept symbols frees it (and its enumerator type) at its end.
            v->kind |= 0x8000000;
            AddVarToGlobClassMem(v);
            ParseError(cls && cls->name == name ? M_CannotNameEnclosingClass : M_NameDeclaredTwice,
                       name->text, nullptr, nullptr);
        } else {
            if (cls && IsUsedInClass(name, cls))
                ParseError(M_UsedClassBeforeDeclared, name->text, nullptr, nullptr);
            AddVar(v, scope);
        }
        // Refused enumerators count too, so a zero count means that no enumerator was read at all.
        ++e->enumeratorCount;
        int32_t value = next;
        bool big = false;
        bool failed = false;
        if (Cursor.value() == OPassign) {
            Cursor.advance();
            eExprHandle valueExpr;
            ParseConditionalExpr(valueExpr);
            if (!valueExpr) {
                PutSavedError();
                failed = true;
            } else if (Cursor.value() == OPcomma || Cursor.value() == TKrbrace) {
                // Semantic receives the handle itself and may leave it empty or without a type,
                // hence the second test before anything is read from it. An expression followed by
                // neither a comma nor "}" is not evaluated; the check at the end of the loop then
                // saves the syntax error.
                valueExpr->Semantic(0, valueExpr);
                if (!valueExpr || !valueExpr->type) {
                    failed = true;
                } else if (!valueExpr->TestFlag(EF_IsArithmeticConst) ||
                           valueExpr->TestFlag(EF_NotConstantExpr) ||
                           !(valueExpr->type->kind & 0x60000F00)) {
                    // Uses the position stored in the expression, because the cursor has already
                    // moved beyond it.
                    error(M_ValueEnumeratorMustIntegralConstant, valueExpr->file, valueExpr->line, name->text, nullptr, nullptr);
                    value = 0;
                    failed = true;
                } else {
                    // The value is kept in 32 signed bits, so big records that a negative result
                    // really stands for a large unsigned one. 0x80000000u is stored as -2147483648
                    // with big set, while -1 has big clear.
                    value = static_cast<int32_t>(valueExpr->EvalLong());
                    big = (valueExpr->type->kind & T_Unsigned) && (value & 0x80000000u);
                }
            }
        } else if (overflowNext && !requested) {
            // Reached when the previous enumerator was 0x7FFFFFFF and this one has no initializer,
            // as in { A = 0x7FFFFFFF, B }. B gets 0 in place of the wrapped value.
            ParseError(M_ValueEnumeratorDoesNotFit, name->text, nullptr, nullptr);
            value = 0;
        }
        if (requested) {
            // With a requested size, large unsigned values are accepted until they are mixed with
            // negative ones. { A = -1, B = 0xFFFFFFFFu } is reported at B. The message appears
            // once per enumeration.
            if (((big && sawNegative) || (value < 0 && !big && sawBig)) && !rangeReported) {
                ParseError(M_ValuesDoNotFitRequested, enumText(tn->name, e), nullptr, nullptr);
                rangeReported = true;
                value = 0;
            }
        } else if (big) {
            ParseError(M_ValueEnumeratorDoesNotFit, name->text, nullptr, nullptr);
            value = 0;
            big = false;
        }
        sawNegative = sawNegative || (value < 0 && !big);
        sawBig = sawBig || big;
        // The first enumerator sets both bounds whatever they held before, which matters when a
        // redefinition reuses a type that already has a range.
        if (first || value < e->minimum)
            e->minimum = value;
        if (first || value > e->maximum)
            e->maximum = value;
        first = false;
        et->value = value;
        overflowNext = value == 0x7FFFFFFF;
        // Adds in unsigned arithmetic because signed overflow is undefined in C++. overflowNext
        // remembers that this sum has wrapped.
        next = static_cast<int32_t>(static_cast<uint32_t>(value) + 1);
        // Stops only after the enumerator has been linked and given a value. The caller then skips
        // the rest of the body, so later enumerators are not declared.
        if (failed)
            return;
        if (Cursor.value() == OPcomma) {
            Cursor.advance();
            continue;
        }
        if (Cursor.value() != TKrbrace)
            SaveError(M_SyntaxErrorExpectedBefore, TokString(OPcomma), TokString(TKrbrace), nullptr);
        return;
    }
}

// Replaces the tokens from the "{" to the current token by a hidden
// enumeration token after `before`, and steps past it. The tokens go back
// to the pool unless the pending saved message refers to one of them.
void replaceBody(Token* before, Token* open, TypeName* tn)
{
    Token* close = Cursor.current();
    Token* after = close->next;
    bool referenced = false;
    // Relies on the links from open to close still being intact, so it must run before the tokens
    // are cut out of the stream.
    for (Token* t = open; t; t = t == close ? nullptr : t->next)
        referenced = referenced || t == SavedErrorCursor();
    before->next = after;
    if (after)
        after->prev = before;
    close->next = nullptr;
    open->prev = nullptr;
    // Moves the cursor off the cut tokens before they are released, since it was standing on
    // close.
    Cursor.setCurrent(before);
    if (!referenced)
        Cursor.consumeStream(open);
    Cursor.insertAfter(TKenumToken, tn, 0);
    Cursor.advance();
}

// Finds or creates the type that the body will fill. The result and tn are both non-null on
// return: a redefinition reuses the earlier enumeration, and a clash with another kind of type is
// reported but still yields a new one, so parsing can go on.
EnumType* defineEnum(NameTableEntry* name, Token* nameToken, TokenValues context,
                     TypeName*& tn)
{
    PgmObject* scope = globStruct.currentScope;
    tn = nullptr;
    EnumType* e = nullptr;
    if (name) {
        TypeChain* earlier = FindType(name, scope);
        if (earlier && earlier->usage < 2) {
            TypeName* old = earlier->TName();
            if (isEnumTypeName(old)) {
                e = static_cast<EnumType*>(old->type);
                if (e->flags & EF_EnumDefined)
                    ParseError(M_NameDeclaredTwice, name->text, nullptr, nullptr);
                tn = old;
            } else if (old && old->type && old->type->IsClassType()) {
                ParseError(M_AlreadyDeclared, name->text,
                           TokString(static_cast<ClassType*>(old->type)->key), nullptr);
            } else if (old) {
                ParseError(M_AlreadyDeclared, name->text, Type::Print(old->type, nullptr, scope), nullptr);
            }
        }
    }
    ClassType* cls = ClassScope(scope);
    if (!e && name && cls && IsUsedInClass(name, cls))
        ParseError(M_UsedClassBeforeDeclared, name->text, nullptr, nullptr);
    if (!e) {
        bool unnamed = !name;
        if (unnamed) {
            // An unnamed enumeration gets a generated name so that it can be entered in the scope
            // like a named one.
            name = GenerateName();
            name->flags |= 4;
        }
        e = new EnumType;
        e->name = name;
        e->container = scope;
        tn = new TypeName;
        tn->name = name;
        tn->type = e;
        tn->scope = scope;
        tn->kind = SK_OwnsType;
        // Without a name, nameToken is the "{" token, so the declaration still has a position.
        tn->declLine = nameToken->line();
        tn->declFile = nameToken->file();
        if (unnamed || nameToken->IsHidden())
            tn->kind |= 2;
        if (unnamed) {
            e->unnamed = 1;
            e->flags |= EF_EnumUnnamed;
        }
        AddType(tn, scope);
        if (cls && cls->name == name)
            ParseError(M_CannotNameEnclosingClass, name->text, nullptr, nullptr);
    }
    (void)context;
    return e;
}

} // namespace

// Returns 1 with spec filled in, or 0 with the cursor on the starting token so that the caller can
// try another reading. Errors inside a body still give 1, because the type exists by then.
int ParseEnumSpecifier(SpecifierHandle& spec, TokenValues context, short flags)
{
    Token* start = Cursor.current();
    Token* mark = start;
    if (spec && !TypeChecks(spec.get(), nullptr, TokString(KWenum), mark, 1))
        return 0;
    Cursor.advance();
    bool global = false;
    if (Cursor.value() == TKcoloncolon) {
        global = true;
        Cursor.advance();
    }
    Token* nameToken = Cursor.current();
    NameTableEntry* name = nullptr;
    if (Cursor.value() == TKid) {
        name = nameToken->name();
        Cursor.advance();
    }
    EnumType* e = nullptr;
    TypeName* tn = nullptr;
    bool defined = false;
    if (Cursor.value() == TKlbrace && !global) {
        // Refused before defineEnum runs, so nothing has been declared when the cursor goes back.
        if (flags & 4) {
            SaveError(M_ClassDefinitionNotAllowedExpression, name ? name->text : TokString(KWenum), nullptr, nullptr);
            Cursor.setCurrent(start);
            return 0;
        }
        Token* open = Cursor.current();
        // Taken before the body is parsed; replaceBody later attaches the hidden token here, after
        // the name or, without one, after the keyword.
        Token* before = open->prev;
        e = defineEnum(name, nameToken, context, tn);
        Cursor.advance();
        readEnumerators(e, tn, context, globStruct.currentScope);
        // The bounds are set only while enumerators are read, so an empty body needs its range of
        // 0 to 0 set here.
        if (!e->enumeratorCount)
            e->minimum = e->maximum = 0;
        SetEnumSize(e, e->minimum, e->maximum, nameToken->file(), nameToken->line(),
                    nameToken->column);
        // Set even after errors in the body, so that a second definition of the name is reported
        // as a duplicate.
        e->flags |= EF_EnumDefined;
        if (Cursor.value() != TKrbrace) {
            PutSavedError();
            // Recovery stops at ";" or the end of input as well, in case "}" is missing. The body
            // is replaced only if "}" was found.
            while (Cursor.value() != TKrbrace && Cursor.value() != TKsemicolon &&
                   Cursor.value() != TKeof)
                Cursor.advance();
        }
        if (Cursor.value() == TKrbrace)
            replaceBody(before, open, tn);
        defined = true;
    } else if (Cursor.value() == TKenumToken) {
        // A repeated reading of a definition arrives here: the hidden token carries the TypeName,
        // so the same type is returned and nothing is declared again.
        tn = static_cast<TypeName*>(Cursor.current()->semantic);
        e = static_cast<EnumType*>(tn->type);
        Cursor.advance();
        defined = true;
    } else if (name) {
        ScopeRestorer saved;
        if (global)
            globStruct.currentScope = nullptr;
        // After "::" only the global scope is searched; otherwise the lookup starts from the
        // current scope.
        TypeChain* link = global ? FindType(name, nullptr)
                                 : FindAnyType(name, globStruct.currentScope);
        saved.restore();
        TypeName* found = link ? link->TName() : nullptr;
        if (!found) {
            // Separates "enum X;" from a use such as "enum X v;" when X is unknown.
            SaveError(Cursor.value() == TKsemicolon ? M_EnumerationDeclaredWithoutEnumerators : M_NotDefined, name->text, nullptr, nullptr);
        } else if (isEnumTypeName(found)) {
            tn = found;
            e = static_cast<EnumType*>(found->type);
        } else if (found->type && found->type->IsClassType()) {
            SaveError(M_AlreadyDeclared, name->text, TokString(static_cast<ClassType*>(found->type)->key),
                      nullptr);
        } else {
            SaveError(M_AlreadyDeclared, name->text, Type::Print(found->type, nullptr, nullptr), nullptr);
        }
    } else {
        SaveError(M_SyntaxErrorExpectedInstead, T_Identifier, nullptr, nullptr);
    }
    if (!e) {
        Cursor.setCurrent(start);
        return 0;
    }
    if (!spec)
        spec = new Specifier;
    FE_ASSERT(tn != nullptr);
    spec->type = e;
    spec->typeName = tn;
    // The flags are cleared explicitly because spec may have been passed in with earlier contents.
    if (defined)
        spec->flags |= SF_EnumDefined | SF_Complete;
    else
        spec->flags &= ~(SF_EnumDefined | SF_Complete);
    return 1;
}
