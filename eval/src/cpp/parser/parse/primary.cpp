// Primary expressions: literals, this, parenthesised expressions, names
// and the colon form.
#include "parser.hpp"
#include "../cxxsymb.hpp"
#include "../cxxtype.hpp"

namespace {

// Picks the base type from the kind of token, with KWunsigned as the sign token for the two
// unsigned kinds. TKint has no case of its own and takes the default, a plain 'i'.
Type* integerType(TokenValues v)
{
    switch (static_cast<int>(v)) {
    case TKchar: return CreateBaseType('c', 0);
    case TKwchar: return CreateBaseType('w', 0);
    case TKlong: return CreateBaseType('l', 0);
    case TKuint: return CreateBaseType('i', KWunsigned);
    case TKulong: return CreateBaseType('l', KWunsigned);
    default: return CreateBaseType('i', 0);
    }
}

// The lexer's type tag selects which member of the value holds the number, so reading another
// member would give wrong bits. The signed char case sign-extends: byte 0xFF becomes -1. With
// ppTypeNone the number is taken from the token's own intValue instead.
int32_t integerValue(Token* t)
{
    const ppToken& lt = t->lexToken;
    switch (lt.type) {
    case ppTypeSignedChar: return static_cast<int8_t>(lt.value.c);
    case ppTypeUnsignedChar: return lt.value.c;
    case ppTypeWideChar: return lt.value.w;
    case ppTypeNone: return t->intValue;
    default: return lt.value.i;
    }
}

// A decimal literal without an unsigned suffix, read from its kept spelling.
bool signedDecimal(Token* t)
{
    // A first digit of 1 to 9 rules out octal and hexadecimal spellings and a plain 0, and also
    // character literals, whose spelling does not begin with a digit. A token without a kept
    // spelling gives false.
    const ppName& sp = t->lexToken.spelling;
    if (!sp.text || !sp.length || sp.text[0] < '1' || sp.text[0] > '9')
        return false;
    for (uint32_t i = 0; i < sp.length; ++i)
        if (sp.text[i] == 'u' || sp.text[i] == 'U')
            return false;
    return true;
}

// Floating literals arrive as long double values.
long double realValue(Token* t) { return t->lexToken.value.ld; }

// Reduces a literal's value to the range of its type.
int32_t reduceTo(Type* t, int32_t v)
{
    // The cast relies on the caller passing a type made by integerType. For a char without a sign
    // token the option decides: 200 becomes -56 when optCharSigned is set and stays 200 otherwise.
    // A wide value wraps at 16 bits, so 65537 becomes 1.
    BaseType* b = static_cast<BaseType*>(t);
    if (b->letter == 'c')
        return b->signToken == KWsigned || (b->signToken == 0 && Options.optCharSigned)
                   ? static_cast<int8_t>(v)
                   : static_cast<uint8_t>(v);
    if (b->letter == 'w')
        return static_cast<uint16_t>(v);
    return v;
}

// Reads a possibly ::-qualified name and turns it into an identifier node. On failure result is
// not written, so it stays empty as ParsePrimaryExpr left it, and the cursor is back on the first
// token.
void nameRoad(eExprHandle& result)
{
    Token* mark = Cursor.current();
    ScopeRestorer saved;
    bool global = false;
    if (Cursor.value() == TKcoloncolon) {
        Cursor.advance();
        // A null scope stands for file scope, so the name after a leading :: is looked up there
        // and not in the enclosing scopes.
        globStruct.currentScope = nullptr;
        global = true;
    }
    NameInfo info;
    ParseName(info, 0);
    // The scope is put back before the node is built, so IdentifierFromName runs in the caller's
    // scope; the leading :: reaches it through the global argument.
    saved.restore();
    // A destructor name after a leading :: loses its name here, and without a type it then ends in
    // the syntax error below.
    if (global && info.destructor)
        info.name = nullptr;
    if (!info.name && !info.type) {
        Cursor.setCurrent(mark);
        SaveError(M_SyntaxErrorExpectedInstead, T_Expression, nullptr, nullptr);
        return;
    }
    result = IdentifierFromName(info, global);
}

} // namespace

// An empty result means no expression was read. The function calls itself for the right side of a
// colon and comes back through ParseExpression for parentheses, so the depth guard is checked
// before any token is consumed.
void ParsePrimaryExpr(eExprHandle& result)
{
    DepthGuard guard;
    result.clear();
    if (!guard.ok())
        return;
    Token* at = Cursor.current();
    switch (static_cast<int>(Cursor.value())) {
    case TKstring:
    case KWfunction: {
        eString* s = NodeAt<eString>(at);
        s->literal = Cursor.StringValue();
        result = s;
        Cursor.advance();
        break;
    }
    case TKwstring: {
        eWideString* s = NodeAt<eWideString>(at);
        s->literal = Cursor.StringValue();
        result = s;
        Cursor.advance();
        break;
    }
    case TKchar:
    case TKwchar:
    case TKint:
    case TKlong:
    case TKuint:
    case TKulong: {
        eInteger* n = NodeAt<eInteger>(at);
        // The type has to be set before the value, because reduceTo takes its range from it.
        n->type = integerType(at->value());
        n->value = reduceTo(n->type, integerValue(at));
        n->signedDecimal = signedDecimal(at);
        result = n;
        Cursor.advance();
        break;
    }
    case TKfloat:
    case TKdouble:
    case TKldouble: {
        eReal* n = NodeAt<eReal>(at);
        n->type = at->value() == TKfloat    ? CreateBaseType('f', 0)
                  : at->value() == TKdouble ? CreateBaseType('d', 0)
                                            : CreateBaseType('r', 0);
        // The casts round to the precision of the literal's own type. The conditional's common
        // type is long double, which then carries the rounded value unchanged.
        n->value = at->value() == TKfloat    ? static_cast<float>(realValue(at))
                   : at->value() == TKdouble ? static_cast<double>(realValue(at))
                                             : realValue(at);
        result = n;
        Cursor.advance();
        break;
    }
    case KWthis:
        result = NodeAt<eThis>(at);
        Cursor.advance();
        break;
    // Parentheses make no node: the inner expression itself is the result. If the expression or
    // its closing parenthesis is absent, the cursor goes back to the opening one and the result is
    // empty.
    case TKlparen: {
        Cursor.advance();
        ParseExpression(result);
        if (!result) {
            Cursor.setCurrent(at);
            return;
        }
        if (Cursor.value() == TKrparen) {
            Cursor.advance();
        } else {
            SaveError(M_SyntaxErrorExpectedInstead, TokString(TKrparen), nullptr, nullptr);
            Cursor.setCurrent(at);
            result.clear();
            return;
        }
        break;
    }
    default:
        nameRoad(result);
        break;
    }
    // Inside a conditional the colon separates the two branches, so it must be left for the
    // caller. Elsewhere the recursion groups to the right: a:b:c becomes a:(b:c).
    if (result && Cursor.value() == TKcolon && !globStruct.inConditional) {
        Token* colon = Cursor.current();
        Cursor.advance();
        eExprHandle right;
        ParsePrimaryExpr(right);
        if (!right) {
            // Without a right operand the colon is left unread and the left operand alone stands
            // as the result.
            Cursor.setCurrent(colon);
        } else {
            eColonExpr* c = new eColonExpr(globStruct.currentScope, Cursor.file(),
                                           Cursor.line(), 0);
            c->lhs = result;
            c->rhs = right;
            result = c;
        }
    }
}
