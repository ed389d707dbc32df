// Postfix expressions: a functional cast, the start of an offsetof
// designator or a primary expression, followed by subscripts, calls,
// member access and postfix increment and decrement.
#include "parser.hpp"
#include "../cxxsymb.hpp"
#include "../cxxtype.hpp"
#include "../base/hashtab.hpp"

namespace {

// The functional cast T(args); empty when the text is not one.
void functionalCast(eExprHandle& result)
{
    Token* mark = Cursor.current();
    SpecifierHandle spec;
    if (!ParseSimpleTypeName(spec, 0))
        return;
    Type* type = spec->type;
    // Without a type in the specifier, one is built from its base, length and sign.
    if (!type)
        type = Specifier::BaseTypeOf(spec->base, spec->length, spec->sign);
    if (Cursor.value() == TKlparen) {
        eTypeCastExpr* n = NodeAt<eTypeCastExpr>(Cursor.current());
        n->cast = type;
        n->typeName = spec->writtenThrough;
        // A type written through a qualifier takes the qualifying class for access; otherwise the
        // class that contains the type name is used, if there is one.
        if (spec->qualType) {
            FE_ASSERT(spec->typeName != nullptr);
            n->accessSymbol = spec->typeName;
            n->accessClass = static_cast<ClassType*>(spec->qualType);
        } else if (spec->typeName && ClassScope(spec->typeName->scope)) {
            n->accessSymbol = spec->typeName;
            n->accessClass = ClassScope(spec->typeName->scope);
        }
        result = n;
        // The cursor is still on the parenthesis, as ParseExprList expects. The node is held by
        // result, so clearing it on failure ends the use of n.
        if (!ParseExprList(n->args, TKrparen))
            result.clear();
    } else {
        LowerSequence();
        SaveError(M_SyntaxErrorExpectedInstead, TokString(TKlparen), nullptr, nullptr);
    }
    // The primary rule must see the same text from its first token.
    if (!result)
        Cursor.setCurrent(mark);
}

NameTableEntry* offsetofName()
{
    // The length passed below is the array size less the terminating zero, here 10.
    static const char text[] = "__offsetof";
    return static_cast<NameTableEntry*>(
        nameTable.Find(text, static_cast<int32_t>(sizeof text - 1), 1));
}

// The member name after "." or "->"; false when none can be read.
bool memberAccess(eExprHandle& result, Token* op)
{
    Cursor.advance();
    bool marked = Cursor.current()->flags2 & 0x08;
    Token* mark2 = Cursor.current();
    NameInfo info;
    ParseName(info, 0);
    if (!info.name && !info.type) {
        // An empty name leaves result untouched, so the object before the operator survives as the
        // expression read so far.
        Cursor.setCurrent(mark2);
        SaveError(M_SyntaxErrorExpectedInstead, T_Identifier, nullptr, nullptr);
        return false;
    }
    info.marked = marked;
    eIdentifier* id = IdentifierFromName(info, false);
    eClassMemExpr* m;
    if (op->value() == TKdot)
        m = NodeAt<eDotQualExpr>(op);
    else
        m = NodeAt<ePtrQualExpr>(op);
    // The left operand must be stored in the node before result is overwritten, since result may
    // hold the only use of it.
    m->lhs = result;
    m->rhs = id;
    result = m;
    return true;
}

} // namespace

void ParsePostfixExpr(eExprHandle& result)
{
    DepthGuard guard;
    result.clear();
    if (!guard.ok())
        return;
    Token* mark = Cursor.current();
    functionalCast(result);
    if (!result && Cursor.value() == KWoffsetof && CurHidden()) {
        // Only the keyword is skipped. The cursor stays on the dot, so the loop below reads the
        // designator as an ordinary member access on this generated identifier.
        Cursor.advance();
        FE_ASSERT(Cursor.value() == TKdot);
        eIdentifier* id = NodeAt<eIdentifier>(Cursor.current());
        id->name = offsetofName();
        id->flags |= EF_IsGenerated | EF_Marked | EF_ExactScopeLookup | EF_IsExplicitlyQualified;
        id->idScope.clear();
        result = id;
    }
    if (!result)
        ParsePrimaryExpr(result);
    for (int links = 1; result; ++links) {
        // The mark moves to each operator in turn. If the index in a.b[ ] cannot be read, result
        // stays a.b and the cursor returns to the bracket. When the primary expression itself
        // failed, the loop does not run and the first mark is used.
        mark = Cursor.current();
        Token* op = mark;
        bool done = false;
        switch (static_cast<int>(Cursor.value())) {
        case TKlbracket:
        case TKlparen:
        case TKdot:
        case OParrow:
        case OPincr:
        case OPdecr:
            // Only tokens that would extend the chain are checked, so a chain that ends exactly at
            // the limit is kept. One that goes on is dropped entirely, unlike a failed operator,
            // which leaves the part before it.
            if (DepthGuard::ChainTooLong(links))
                result.clear();
            break;
        }
        if (!result)
            break;
        switch (static_cast<int>(Cursor.value())) {
        case TKlbracket: {
            Cursor.advance();
            eExprHandle index;
            // The full expression rule is used here, so a comma inside the brackets is an operator
            // and not a separator.
            ParseExpression(index);
            if (!index) {
                done = true;
            } else if (Cursor.value() == TKrbracket) {
                eIndexExpr* n = NodeAt<eIndexExpr>(op);
                n->lhs = result;
                n->rhs = index;
                Cursor.advance();
                result = n;
            } else {
                SaveError(M_SyntaxErrorExpectedInstead, TokString(TKrbracket), nullptr, nullptr);
                done = true;
            }
            break;
        }
        case TKlparen: {
            // Arguments are read into a local list first, and the call node is built only once
            // they are complete. The move hands over the links and leaves the local list empty, so
            // its end does not affect them.
            ExprList args;
            if (!ParseExprList(args, TKrparen)) {
                done = true;
                break;
            }
            eCallExpr* n = NodeAt<eCallExpr>(op);
            n->expr = result;
            n->args.move(args);
            result = n;
            break;
        }
        case TKdot:
        case OParrow:
            // A failed member name ends the loop with the operator unread.
            done = !memberAccess(result, op);
            break;
        case OPincr:
        case OPdecr: {
            eIncDecExpr* n;
            if (op->value() == OPincr)
                n = NodeAt<ePostIncExpr>(op);
            else
                n = NodeAt<ePostDecExpr>(op);
            n->expr = result;
            result = n;
            Cursor.advance();
            break;
        }
        default:
            // Any other token ends the expression normally; the cursor is already on it, so
            // setting it back to mark changes nothing.
            done = true;
            break;
        }
        if (done)
            break;
    }
    // Back to the start of the operator that ended the loop.
    Cursor.setCurrent(mark);
}
