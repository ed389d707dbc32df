// Template-ids: the arguments are read and encoded into the mangled name
// of the instance class, which is looked up (and imported) at file scope.
#include "parser.hpp"
#include "../cxxsymb.hpp"
#include "../cxxtype.hpp"
#include "../base/hashtab.hpp"
#include "../base/msgtext.hpp"
#include "../base/textbuf.hpp"
#include "../check/check.hpp"

#include <climits>
#include <cstring>

#include <cstdio>
#include <string>

namespace {

Type* unqualified(Type* t)
{
    while (t && t->IsQualType())
        t = static_cast<TypeWithSubType*>(t)->subtype;
    return t;
}

// Qualifiers are stripped first because the test reads the kind bits of the underlying type. A
// null type is not integral.
bool isIntegral(Type* t)
{
    t = unqualified(t);
    return t && (t->kind & 0x60000F00);
}

// Returns false in every case so that the encoders can report and fail in one statement. The
// number is the argument's position counted from 1, and the type is printed as empty when the
// expression has none.
bool refuse(TemplateArg& a, int number)
{
    char n[16];
    std::snprintf(n, sizeof n, "%d", number);
    eExpr* e = a.expr.get();
    ParseError(M_TemplateArgumentTypeCannotEncoded, n, e && e->type ? Type::Print(e->type, nullptr, nullptr) : "", nullptr);
    return false;
}

// The object an address argument names: an identifier, or the operand of
// an address-of node that is one.
VarName* objectOf(eExpr* e)
{
    if (e && e->WhatAmI() == addressExpr)
        e = e->ExprOperand().get();
    if (!e || e->WhatAmI() != identifierExpr)
        return nullptr;
    return static_cast<eIdentifier*>(e)->var;
}

// Appends the constant to the mangled name and leaves its readable form in text. The expression
// must already have a type, since it is read without a check.
bool encodeConstant(std::string& out, std::string& text, eExpr* e)
{
    long v = e->EvalLong();
    char buf[32];
    bool isUnsigned = unqualified(e->type)->kind & T_Unsigned;
    // An unsigned value with bit 31 set is masked to 32 bits, as long may be wider and
    // sign-extended: -1 becomes U4294967295. A smaller unsigned value takes the signed form, so 5u
    // and 5 both give SP5.
    if (isUnsigned && (v & 0x80000000L)) {
        std::snprintf(buf, sizeof buf, "%lu", static_cast<unsigned long>(v) & 0xFFFFFFFFUL);
        out += "U";
        out += buf;
        text = buf;
        return true;
    }
    std::snprintf(buf, sizeof buf, "%ld", v);
    text = buf;
    // The sign is written as a letter: 5 gives SP5, and -7 gives SN7 because buf + 1 skips the
    // minus. The smallest 32-bit value has the form SM without digits.
    if (v >= 0)
        out += std::string("SP") + buf;
    else if (static_cast<int32_t>(v) == INT32_MIN)
        out += "SM";
    else
        out += std::string("SN") + (buf + 1);
    return true;
}

// Encodes the address of a named object or function. Nothing is appended to out until every check
// has passed, so a refusal leaves the name as it was.
bool encodeAddress(std::string& out, std::string& text, TemplateArg& a, int number)
{
    eExprHandle& e = a.expr;
    VarName* v = objectOf(e.get());
    if (!v || !v->type)
        return refuse(a, number);
    // A bare function name is turned into its address so that the constant check below sees an
    // address. Since e refers to a.expr, the argument itself is changed, and it is tested again
    // because Semantic receives the handle and may alter it.
    if (v->type->IsFuncType() && e->WhatAmI() == identifierExpr) {
        e = CreateAddressExpr(e->owner.get(), e->file, e->line, e.get(), 0);
        e->Semantic(0, e);
        if (!e || !e->type)
            return refuse(a, number);
    }
    bool member = v->scope && v->scope->IsClassObject();
    // Class members, extern names and names without a storage word are accepted; another storage
    // word leads to refusal.
    bool linkage = member || v->storageToken == ST_Extern || v->storageToken == 0;
    if (!e->IsAddressConst() || (v->kind & SK_Inline) || !linkage)
        return refuse(a, number);
    const char* sig = v->Signature();
    // The length before the signature shows where it ends, so what follows in the mangled name
    // cannot be taken for part of it.
    out += "A" + std::to_string(std::strlen(sig)) + sig;
    text = "&";
    if (member)
        text += std::string(Type::Print(v->scope->TheClass(), nullptr, nullptr)) + "::";
    text += v->name->IsInternal() ? OpText(v->name->text, v, nullptr) : v->name->text;
    return true;
}

} // namespace

// Checks a value argument and sends it to the constant or the address encoder. On false out has
// gained nothing, which lets the caller append its own placeholder.
bool EncodeNonTypeArg(std::string& out, std::string& text, TemplateArg& a, int number)
{
    eExprHandle& e = a.expr;
    e->Semantic(0, e);
    if (!e || !e->type)
        return refuse(a, number);
    // ParseTemplateClassName tells type arguments from value arguments by whether instanceType is
    // set, so it must make that test before this call fills it in.
    a.instanceType = e->type;
    if (isIntegral(e->type)) {
        if (!e->TestFlag(EF_IsArithmeticConst) || e->TestFlag(EF_NotConstantExpr))
            return refuse(a, number);
        return encodeConstant(out, text, e.get());
    }
    return encodeAddress(out, text, a, number);
}


// Looks ahead for the end of an argument and puts the cursor back. With toListEnd the stopping
// token is returned whatever it is, and commas do not stop the scan. Without it a result is
// returned only for a closing >, which is retagged; an argument ended by a comma gives null.
Token* FindTemplateArgEnd(uint8_t toListEnd)
{
    Token* start = Cursor.current();
    int angle = 0, bracket = 0;
    Token* stop = nullptr;
    for (;;) {
        TokenValues v = Cursor.value();
        if (v == TKeof || v == TKsemicolon || v == TKNONE) {
            stop = Cursor.current();
            break;
        }
        if (v == TKlparen || v == TKlbracket) {
            ++bracket;
        } else if (v == TKrparen || v == TKrbracket) {
            // A closing bracket with no opening one inside the argument belongs to the surrounding
            // text and ends the scan.
            if (bracket == 0) {
                stop = Cursor.current();
                break;
            }
            --bracket;
        } else if (bracket == 0) {
            // Angles count only outside brackets. In "(b > c) > x" the first > is skipped because
            // bracket is 1, and the second one ends the argument.
            if (v == OPlt) {
                ++angle;
            } else if (v == OPgt) {
                if (angle == 0) {
                    stop = Cursor.current();
                    break;
                }
                --angle;
            } else if (v == OPcomma && angle == 0 && !toListEnd) {
                stop = Cursor.current();
                break;
            }
        }
        Cursor.advance();
    }
    Cursor.setCurrent(start);
    if (toListEnd)
        return stop;
    // As TKtemplateGt the token no longer reads as a greater-than operator while the argument
    // expression is parsed. The caller must change it back.
    if (stop && stop->value() == OPgt) {
        Cursor.replaceToken(stop, TKtemplateGt, nullptr, stop->lexToken.spelling.text);
        return stop;
    }
    return nullptr;
}

// Expects the cursor on the name with < next. On success it stands after the closing > and the
// instance's link is returned; on failure it is back on the name.
TypeChain* ParseTemplateClassName(uint8_t starAllowed)
{
    FE_ASSERT(Cursor.value() == TKid);
    Token* nameToken = Cursor.current();
    if (nameToken->flags & TM_FailedTemplateId)
        return nullptr;
    // Running out of depth returns without flagging the token, unlike the failures below, so the
    // same name can be tried again from a shallower level.
    DepthGuard guard;
    if (!guard.ok())
        return nullptr;
    NameTableEntry* name = nameToken->name();
    Cursor.advance();
    FE_ASSERT(Cursor.value() == OPlt);
    // Shared exit for failures after the cursor has moved: it goes back to the name, and the flag
    // makes a later attempt at this token return at once.
    auto fail = [&]() -> TypeChain* {
        Cursor.setCurrent(nameToken);
        nameToken->flags |= TM_FailedTemplateId;
        return nullptr;
    };
    if (FindType(name, nullptr)) {
        Cursor.advance();
        SaveError(M_NotClassNameBeforeOr, name->text, TokString(KWtemplate), TokString(OPlt));
        return fail();
    }
    Cursor.advance();
    TemplateArg args[64];
    int count = 0;
    for (;;) {
        // Tested before the next slot is taken, so 64 arguments fit and a 65th fails instead of
        // running past the array.
        if (count == 64) {
            SaveError(M_SyntaxErrorExpectedInstead, TokString(OPgt), nullptr, nullptr);
            return fail();
        }
        TemplateArg& a = args[count++];
        a.first = Cursor.current();
        // A star leaves both instanceType and expr empty, and the encoding loop recognises it by
        // that and writes T*.
        if (starAllowed && Cursor.value() == OPmul) {
            Cursor.advance();
        } else {
            // An argument is tried as a type first and read as an expression only when no type
            // results.
            ParseTypeName(a.instanceType, 0, 0, 0, 0, 1, nullptr);
            if (a.instanceType) {
                PgmObject* s = a.instanceType->Scope();
                // Climbs out of enclosing classes, so a class nested in a local class also counts
                // as local.
                while (s && s->IsClassObject())
                    s = s->container;
                if (s && s->IsBlockObject()) {
                    Cursor.setCurrent(a.first);
                    SaveError(M_LocalTypeCannotArgument, Type::Print(a.instanceType, nullptr, nullptr), TokString(KWtemplate),
                              nullptr);
                    return fail();
                }
            } else {
                Token* gt = FindTemplateArgEnd(0);
                ParseAssignExpr(a.expr);
                // Restored whether or not an expression was read, because the list loop tests for
                // OPgt to find its end.
                if (gt)
                    Cursor.replaceToken(gt, OPgt, nullptr, gt->lexToken.spelling.text);
                if (!a.expr) {
                    SaveError(M_SyntaxErrorExpectedInstead, T_Operator, nullptr, nullptr);
                    return fail();
                }
            }
        }
        if (Cursor.value() == OPcomma) {
            Cursor.advance();
            continue;
        }
        if (Cursor.value() == OPgt) {
            Cursor.advance();
            break;
        }
        SaveError(M_SyntaxErrorExpectedInstead, TokString(OPgt), nullptr, nullptr);
        return fail();
    }
    // Encoding moves the cursor back to each argument in turn, so the place after the list is kept
    // and set again afterwards.
    Token* after = Cursor.current();
    // The name is built from length, name and X, then the arguments, then an underscore: Box<5,
    // -2> becomes 3BoxXSP5SN2_.
    std::string text = std::to_string(name->length) + name->text + "X";
    bool failed = false;
    for (int i = 0; i < count; ++i) {
        TemplateArg& a = args[i];
        Cursor.setCurrent(a.first);
        Token* first = a.first;
        std::string readable;
        if (a.instanceType) {
            text += "T";
            text += a.instanceType->Mangle();
        } else if (!a.expr) {
            text += "T*";
        } else if (!EncodeNonTypeArg(text, readable, a, i + 1)) {
            // A refused argument is written as E so that the remaining ones are still encoded and
            // checked.
            text += "E";
            failed = true;
            first->flags |= TM_ArgFailed;
        }
        // The records go with this rule: no readable text is kept.
        first->flags |= TM_ArgEncoded;
    }
    text += "_";
    Cursor.setCurrent(after);
    NameTableEntry* instance = static_cast<NameTableEntry*>(
        nameTable.Find(text.c_str(), static_cast<int32_t>(text.size()), 1));
    TypeChain* link = FindType(instance, nullptr);
    // The mangled name must lead to a type at file scope; otherwise the whole template-id fails.
    if (!link) {
        SaveError(M_SyntaxErrorExpectedInstead, TokString(OPgt), nullptr, nullptr);
        return fail();
    }
    // An instance found in spite of a refused argument is still returned, but the token after the
    // list and the class, if there is one, are marked.
    if (failed) {
        Cursor.current()->flags |= TM_ArgFailed;
        if (ClassType* cls = ClassOf(link->TName()))
            cls->classFlags |= 0x20;
    }
    return link;
}
