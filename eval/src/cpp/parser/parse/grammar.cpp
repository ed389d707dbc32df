// The binary and ternary layer of the expression parser: comma,
// assignment, conditional and binary operators by a pending-operator
// array, the cast rule, and the argument and initialiser list parsers.
#include "parser.hpp"
#include "../base/msgtext.hpp"

namespace {

constexpr int kLevels = 11;

// The precedence level of a binary operator token, or -1.
int levelOf(TokenValues t)
{
    switch (static_cast<int>(t)) {
    case OPoror: return 0;
    case OPandand: return 1;
    case OPor: return 2;
    case OPxor: return 3;
    case OPand: return 4;
    case OPeq: case OPne: return 5;
    case OPlt: case OPle: case OPgt: case OPge: return 6;
    case OPshl: case OPshr: return 7;
    case OPplus: case OPminus: return 8;
    case OPmul: case OPdiv: case OPmod: return 9;
    case OParrowstar: case TKdotstar: return 10;
    default: return -1;
    }
}

eExpr* binaryNode(TokenValues t, Token* at)
{
    switch (static_cast<int>(t)) {
    case OPoror: return NodeAt<eLogicalOrExpr>(at);
    case OPandand: return NodeAt<eLogicalAndExpr>(at);
    case OPor: return NodeAt<eBitwiseOrExpr>(at);
    case OPxor: return NodeAt<eBitwiseXorExpr>(at);
    case OPand: return NodeAt<eBitwiseAndExpr>(at);
    case OPeq: return NodeAt<eEQEqualityExpr>(at);
    case OPne: return NodeAt<eNEEqualityExpr>(at);
    case OPlt: return NodeAt<eLTRelationalExpr>(at);
    case OPle: return NodeAt<eLERelationalExpr>(at);
    case OPgt: return NodeAt<eGTRelationalExpr>(at);
    case OPge: return NodeAt<eGERelationalExpr>(at);
    case OPshl: return NodeAt<eLShiftExpr>(at);
    case OPshr: return NodeAt<eRShiftExpr>(at);
    case OPplus: return NodeAt<eAddExpr>(at);
    case OPminus: return NodeAt<eSubExpr>(at);
    case OPmul: return NodeAt<eMultExpr>(at);
    case OPdiv: return NodeAt<eDivExpr>(at);
    case OPmod: return NodeAt<eModExpr>(at);
    case OParrowstar: return NodeAt<eMemPtrExpr>(at);
    // TKdotstar ends up here. Callers pass only tokens to which levelOf gives a level, so no other
    // token arrives.
    default: return NodeAt<eMemRefExpr>(at);
    }
}

bool isAssignOp(TokenValues t)
{
    return t == OPassign || (t >= OPassignFirst && t <= OPassignLast);
}

eExpr* assignNode(TokenValues t, Token* at)
{
    switch (static_cast<int>(t)) {
    case OPassign: return NodeAt<eAssignExpr>(at);
    case 141: return NodeAt<eAssignMultExpr>(at);
    case 142: return NodeAt<eAssignDivExpr>(at);
    case 143: return NodeAt<eAssignModExpr>(at);
    case 144: return NodeAt<eAssignAddExpr>(at);
    case 145: return NodeAt<eAssignSubExpr>(at);
    case 146: return NodeAt<eAssignLSExpr>(at);
    case 147: return NodeAt<eAssignRSExpr>(at);
    case 148: return NodeAt<eAssignAndExpr>(at);
    case 149: return NodeAt<eAssignXorExpr>(at);
    case 150: return NodeAt<eAssignOrExpr>(at);
    default: feAssertFail("unknown assignment operator", __FILE__, __LINE__);
    }
}

// Each pending node from level 10 down to `down` takes the operand as its
// right operand and becomes the operand.
void reduce(eExprHandle (&pending)[kLevels], eExprHandle& operand, int down)
{
    // With a + b * c == d, the operator == has level 5 and finds + pending at 8 and * at 9, with c
    // as operand. The loop gives c to *, then b * c to +, and leaves a + b * c as the operand that
    // == takes on its left.
    for (int l = kLevels - 1; l >= down; --l) {
        if (!pending[l])
            continue;
        static_cast<eExprWith2Operands*>(pending[l].get())->rhs = operand;
        operand = pending[l];
        // An emptied slot can take the next operator of its level; a node left here would be given
        // a second right operand by a later call.
        pending[l].clear();
    }
}

} // namespace

void ParseConditionalExpr(eExprHandle& result)
{
    DepthGuard guard;
    result.clear();
    if (!guard.ok())
        return;
    Token* mark = Cursor.current();
    // One slot per level is enough: before a node is stored, reduce empties its level and all
    // higher ones. What stays pending binds less tightly and still waits for its right operand.
    eExprHandle pending[kLevels];
    eExprHandle operand;
    for (int links = 1;; ++links) {
        ParseCastExpr(operand);
        if (!operand)
            break;
        // ParseAssignExpr accepts only a marked left side. The mark goes on single operands, on
        // level 10 nodes and on conditionals, but not on other binary nodes, so the assignment in
        // a + b = c is not taken with a + b as its left side.
        operand->SetFlag(EF_ParserMark);
        int level = levelOf(Cursor.value());
        if (level < 0)
            break;
        // The loop adds no nesting of its own, but a chain of one level grows a tree as deep as it
        // is long. The operators read so far are therefore counted on top of the current depth.
        if (DepthGuard::ChainTooLong(links)) {
            operand.clear();
            break;
        }
        eExprHandle node = binaryNode(Cursor.value(), Cursor.current());
        // The operator's own level is included, which makes equal levels group to the left: in a -
        // b - c the first minus receives b here and becomes the left operand of the second.
        reduce(pending, operand, level);
        static_cast<eExprWith2Operands*>(node.get())->lhs = operand;
        if (level == kLevels - 1)
            node->SetFlag(EF_ParserMark);
        pending[level] = node;
        operand.clear();
        Cursor.advance();
    }
    // This must be noted before the reduction. After "a +" with nothing readable behind it, reduce
    // would still return the + node, with an empty right side, and the failure could no longer be
    // seen in the result.
    bool lastFailed = !operand;
    result = operand;
    reduce(pending, result, 0);
    if (lastFailed)
        result.clear();
    if (result && Cursor.value() == TKquestion) {
        // The raw pointer c stays usable only as long as result holds the node, so each path that
        // clears result makes no further use of c.
        eConditionalExpr* c = NodeAt<eConditionalExpr>(Cursor.current());
        c->condition = result;
        c->SetFlag(EF_ParserMark);
        result = c;
        Cursor.advance();
        // A conditional nested in the middle operand gives back the state
        // of the one around it, so the outer ":" stays unread by the colon
        // form of the primary rule.
        eExprHandle middle;
        uint8_t outer = globStruct.inConditional;
        globStruct.inConditional = 1;
        ParseExpression(middle);
        globStruct.inConditional = outer;
        if (!middle) {
            result.clear();
        } else if (Cursor.value() != TKcolon) {
            SaveError(M_SyntaxErrorExpectedInstead, TokString(TKcolon), nullptr, nullptr);
            result.clear();
        } else {
            c->trueExpr = middle;
            Cursor.advance();
            eExprHandle third;
            // Calling the same rule again groups to the right: a ? b : c ? d : e becomes a ? b :
            // (c ? d : e). An assignment is not read here, so in a ? b : c = d the whole
            // conditional becomes the left side.
            ParseConditionalExpr(third);
            if (third)
                c->falseExpr = third;
            else
                result.clear();
        }
    }
    // Failure is all or nothing: an empty result goes with a cursor back at the first token, so a
    // caller can try another rule on the same text.
    if (!result)
        Cursor.setCurrent(mark);
}

void ParseAssignExpr(eExprHandle& result)
{
    DepthGuard guard;
    if (!guard.ok()) {
        result.clear();
        return;
    }
    ParseConditionalExpr(result);
    if (!result || !result->TestFlag(EF_ParserMark) || !isAssignOp(Cursor.value()))
        return;
    Token* op = Cursor.current();
    Cursor.advance();
    eExprHandle right;
    // Recursion makes assignment group to the right, a = b = c as a = (b = c), and each further
    // assignment costs one level of the depth guard.
    ParseAssignExpr(right);
    if (!right) {
        // The left side stays in result and the operator is unread again. A caller therefore gets
        // a valid expression followed by an assignment token, not an empty result.
        Cursor.setCurrent(op);
        return;
    }
    eExprHandle node = assignNode(op->value(), op);
    eExprWith2Operands* a = static_cast<eExprWith2Operands*>(node.get());
    a->lhs = result;
    a->rhs = right;
    result = node;
}

void ParseCommaExpr(eExprHandle& result)
{
    FE_ASSERT(result != 0 && Cursor.value() == OPcomma);
    while (Cursor.value() == OPcomma) {
        Token* comma = Cursor.current();
        // The new node is held in a handle, so dropping it releases its
        // use of the left operand properly.
        eExprHandle node = NodeAt<eCommaExpr>(comma);
        static_cast<eCommaExpr*>(node.get())->lhs = result;
        Cursor.advance();
        eExprHandle right;
        ParseAssignExpr(right);
        if (!right) {
            // What was joined so far is kept. If the third operand of a, b, c cannot be read,
            // result is (a, b) and the cursor stands on the second comma.
            Cursor.setCurrent(comma);
            return;
        }
        static_cast<eCommaExpr*>(node.get())->rhs = right;
        result = node;
    }
}

void ParseRealCastExpr(eExprHandle& result)
{
    DepthGuard guard;
    result.clear();
    if (!guard.ok())
        return;
    Token* mark = Cursor.current();
    if (Cursor.value() == TKlparen) {
        Token* paren = Cursor.current();
        Cursor.advance();
        Type* type = nullptr;
        TypeName* found = nullptr;
        // Whether a type was read is told by type, not by the returned value, which is only kept
        // for the node's typeName.
        intptr_t printing = ParseTypeName(type, 0, 0, 0, 0, 1, &found);
        if (type) {
            if (Cursor.value() == TKrparen) {
                Cursor.advance();
                eExprHandle operand;
                // A type in parentheses makes a cast only when an operand follows. Without one,
                // result stays empty and the text is read again from the parenthesis as a unary
                // expression.
                ParseCastExpr(operand);
                if (operand) {
                    eCastExpr* cast = NodeAt<eCastExpr>(paren);
                    cast->cast = type;
                    cast->typeName = reinterpret_cast<TypeName*>(printing);
                    cast->expr = operand;
                    // The access fields are filled only for a type name whose scope is a class;
                    // for other scopes ClassScope gives null.
                    if (found && ClassScope(found->scope)) {
                        cast->accessSymbol = found;
                        cast->accessClass = ClassScope(found->scope);
                    }
                    result = cast;
                }
            } else {
                SaveError(M_SyntaxErrorExpectedInstead, TokString(TKrparen), nullptr, nullptr);
            }
        }
        // ParseUnaryExpr below must start at the opening parenthesis, whichever step of the cast
        // failed.
        if (!result)
            Cursor.setCurrent(mark);
    }
    if (!result)
        ParseUnaryExpr(result);
}

void ParseCastExpr(eExprHandle& result)
{
    if (Cursor.value() == TKlparen)
        ParseRealCastExpr(result);
    else
        ParseUnaryExpr(result);
}

void ParseExpression(eExprHandle& result)
{
    ParseAssignExpr(result);
    if (result && Cursor.value() == OPcomma)
        ParseCommaExpr(result);
}

int ParseExprList(ExprList& list, TokenValues closer)
{
    int ok = 1;
    Token* open = Cursor.current();
    list.clear();
    // The cursor must be on the opening token at entry; it is stepped over without a test.
    Cursor.advance();
    bool lastFailed = false;
    if (Cursor.value() != closer) {
        for (;;) {
            eExprHandle e;
            // ParseAssignExpr and not ParseExpression, because the latter would take the
            // separating commas as comma operators and return one element.
            ParseAssignExpr(e);
            if (!e) {
                ok = 0;
                lastFailed = true;
                break;
            }
            list.append(e.get());
            if (Cursor.value() != OPcomma)
                break;
            Cursor.advance();
        }
    }
    // The closer is stepped over even after a failed element. For (a, ) the list holds a, the
    // second element fails and the closer matches, but ok stays 0, so the list is still rejected
    // and no message is saved here.
    if (Cursor.value() == closer) {
        Cursor.advance();
    } else {
        ok = 0;
        // The message depends on how far the list got: no element read, an element missing after a
        // comma, or a complete element followed by neither comma nor closer.
        if (list.empty())
            SaveError(M_SyntaxErrorExpectedBefore, Text(T_Expression), TokString(closer), nullptr);
        else if (lastFailed)
            SaveError(M_SyntaxErrorExpectedInstead, T_Expression, nullptr, nullptr);
        else
            SaveError(M_SyntaxErrorExpectedBefore, TokString(OPcomma), TokString(closer), nullptr);
    }
    // A caller that gets 0 finds an empty list and the cursor on the opening token again.
    if (!ok) {
        list.clear();
        Cursor.setCurrent(open);
    }
    return ok;
}
