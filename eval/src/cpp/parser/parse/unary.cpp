// Unary and postfix expressions: prefix operators, sizeof, offsetof,
// va_start, throw, new and delete, functional casts, subscripts, calls,
// member access and postfix increment and decrement.
#include "parser.hpp"
#include "../cxxsymb.hpp"
#include "../cxxtype.hpp"
#include "../base/msgtext.hpp"
#include "../base/options.hpp"
#include "../base/hashtab.hpp"
#include "../base/srcfile.hpp"

#include <cstring>

namespace {

// The keyword column: the token's own column plus 1.
long keywordColumn(Token* t) { return t->column + 1; }

template <class T>
void wrapUnary(eExprHandle& result, Token* at, eExprHandle& operand)
{
    T* n = NodeAt<T>(at);
    n->expr = operand;
    result = n;
}

void parseSizeof(eExprHandle& result, Token* keyword)
{
    Cursor.advance();
    if (Cursor.value() == TKlparen) {
        Token* mark2 = Cursor.current();
        Cursor.advance();
        Type* type = nullptr;
        intptr_t printing = ParseTypeName(type, 0, 0, 0, 0, 0, nullptr);
        if (type && Cursor.value() == TKrparen) {
            Cursor.advance();
            eTypeSizeExpr* n = NodeAt<eTypeSizeExpr>(keyword, keywordColumn(keyword));
            n->theType = type;
            n->typeName = reinterpret_cast<TypeName*>(printing);
            result = n;
        } else if (type) {
            SaveError(M_SyntaxErrorExpectedInstead, TokString(TKrparen), nullptr, nullptr);
        }
        if (!result)
            Cursor.setCurrent(mark2);
    }
    if (!result) {
        eExprHandle operand;
        ParseUnaryExpr(operand);
        if (operand) {
            eExprSizeExpr* n = NodeAt<eExprSizeExpr>(keyword, keywordColumn(keyword));
            n->expr = operand;
            result = n;
        }
    }
}

void parseOffsetof(eExprHandle& result, Token* keyword)
{
    Cursor.advance();
    if (Cursor.value() != TKlparen)
        return;
    Cursor.advance();
    Type* type = nullptr;
    intptr_t printing = ParseTypeName(type, 0, 0, 0, 0, 0, nullptr);
    if (!type)
        return;
    if (Cursor.value() != OPcomma) {
        SaveError(M_SyntaxErrorExpectedInstead, TokString(OPcomma), nullptr, nullptr);
        return;
    }
    Cursor.advance();
    if (Cursor.value() != TKid) {
        SaveError(M_SyntaxErrorExpectedInstead, T_Identifier, nullptr, nullptr);
        return;
    }
    eExprHandle node = NodeAt<eOffsetOfExpr>(keyword, keywordColumn(keyword));
    eOffsetOfExpr* n = static_cast<eOffsetOfExpr*>(node.get());
    n->ofType = type;
    n->ofTypeName = reinterpret_cast<TypeName*>(printing);
    // The designator is read as a member chain of the pseudo-member:
    // hidden "offsetof" and "." go in after the ",".
    StepBack();
    Cursor.insertAfter(KWoffsetof, nullptr, 0);
    Cursor.insertAfter(TKdot, nullptr, 0);
    StepBack();
    eExprHandle designator;
    ParsePostfixExpr(designator);
    if (!designator)
        return;
    n->expr = designator;
    if (Cursor.value() == TKrparen) {
        Cursor.advance();
        result = node;
    } else {
        SaveError(M_SyntaxErrorExpectedInstead, TokString(TKrparen), nullptr, nullptr);
    }
}

void parseVaStart(eExprHandle& result, Token* keyword)
{
    Cursor.advance();
    if (Cursor.value() != TKlparen)
        return;
    Cursor.advance();
    eExprHandle operand;
    ParseUnaryExpr(operand);
    eVaStartExpr* n = NodeAt<eVaStartExpr>(keyword);
    n->flags |= EF_IsGenerated;
    if (operand)
        n->expr = operand;
    result = n;
    if (Cursor.value() == TKrparen) {
        Cursor.advance();
    } else {
        SaveError(M_SyntaxErrorExpectedInstead, TokString(TKrparen), nullptr, nullptr);
        result.clear();
    }
}

} // namespace

void ParseUnaryExpr(eExprHandle& result)
{
    DepthGuard guard;
    result.clear();
    if (!guard.ok())
        return;
    Token* mark = Cursor.current();
    eExprHandle operand;
    switch (static_cast<int>(Cursor.value())) {
    case OPincr:
    case OPdecr:
        Cursor.advance();
        ParseUnaryExpr(operand);
        if (operand && mark->value() == OPincr)
            wrapUnary<ePreIncExpr>(result, mark, operand);
        else if (operand)
            wrapUnary<ePreDecExpr>(result, mark, operand);
        break;
    case OPmul:
    case OPand:
    case OPplus:
    case OPminus:
    case OPnot:
    case OPcompl:
        Cursor.advance();
        ParseCastExpr(operand);
        if (!operand)
            break;
        switch (static_cast<int>(mark->value())) {
        case OPmul: wrapUnary<eIndirectExpr>(result, mark, operand); break;
        case OPand: wrapUnary<eAddressExpr>(result, mark, operand); break;
        case OPplus: wrapUnary<eUnaryPlusExpr>(result, mark, operand); break;
        case OPminus: wrapUnary<eUnaryMinusExpr>(result, mark, operand); break;
        case OPnot: wrapUnary<eLogNotExpr>(result, mark, operand); break;
        default: wrapUnary<eOnesCompExpr>(result, mark, operand); break;
        }
        break;
    case KWsizeof:
        parseSizeof(result, mark);
        break;
    case KWoffsetof:
        parseOffsetof(result, mark);
        break;
    case KWva_start:
        parseVaStart(result, mark);
        break;
    case KWthrow: {
        eThrowExpr* t = NodeAt<eThrowExpr>(mark, keywordColumn(mark));
        result = t;
        Cursor.advance();
        ParseAssignExpr(operand);
        if (operand)
            t->expr = operand;
        break;
    }
    case KWnew:
        ParseNewExpr(result, 0);
        break;
    case KWdelete:
        ParseDeleteExpr(result, 0);
        break;
    case TKcoloncolon:
        Cursor.advance();
        if (Cursor.value() == KWnew) {
            ParseNewExpr(result, 1);
        } else if (Cursor.value() == KWdelete) {
            ParseDeleteExpr(result, 1);
        } else {
            StepBack();
            ParsePostfixExpr(result);
        }
        break;
    default:
        ParsePostfixExpr(result);
        break;
    }
    if (!result)
        Cursor.setCurrent(mark);
}

void ParseNewExpr(eExprHandle& result, uint8_t global)
{
    result.clear();
    ExprList placement;
    Token* mark0 = Cursor.current();
    Cursor.advance();
    Token* mark1 = Cursor.current();
    Token* position = mark1;
    if (Cursor.value() == TKlparen && !ParseExprList(placement, TKrparen))
        Cursor.setCurrent(mark1);
    Type* type = nullptr;
    TypeName* found = nullptr;
    for (;;) {
        if (Cursor.value() == TKlparen) {
            Cursor.advance();
            ParseTypeName(type, 2, 0, 0, 0, 0, &found);
            if (!type) {
                SaveError(M_SyntaxErrorExpectedInstead, T_Operator, nullptr, nullptr);
            } else if (Cursor.value() == TKrparen) {
                Cursor.advance();
            } else {
                SaveError(M_SyntaxErrorExpectedInstead, TokString(TKrparen), nullptr, nullptr);
                type = nullptr;
            }
        } else {
            ParseTypeName(type, 2, 1, 0, 1, 1, &found);
            if (!type)
                SaveError(M_SyntaxErrorExpectedInstead, T_Operator, nullptr, nullptr);
        }
        if (type || placement.empty())
            break;
        placement.clear();
        Cursor.setCurrent(mark1);
    }
    if (type) {
        eAllocExpr* n = NodeAt<eAllocExpr>(position);
        n->placement.move(placement);
        n->allocType = type;
        if (found && ClassScope(found->scope)) {
            n->scopeTypeName = found;
            n->scopeClass = ClassScope(found->scope);
        }
        if (global)
            n->flags |= EF_Global;
        result = n;
        if (Cursor.value() == TKlparen && !ParseExprList(n->init, TKrparen))
            result.clear();
    }
    if (!result) {
        Cursor.setCurrent(mark0);
        return;
    }
    if (Options.optDebugHeap) {
        eAllocExpr* n = static_cast<eAllocExpr*>(result.get());
        eInteger* lineNode = new eInteger(globStruct.currentScope, position->file(),
                                          position->line(), 0);
        lineNode->flags |= EF_IsGenerated;
        lineNode->value = position->line();
        lineNode->type = CreateBaseType('i', KWunsigned);
        n->placement.prepend(lineNode);
        eString* fileNode = new eString(globStruct.currentScope, position->file(),
                                        position->line(), 0);
        fileNode->flags |= EF_IsGenerated;
        const char* name = GetShortFileName(position->file());
        if (!name)
            name = "";
        fileNode->literal = literalTable.Find(name, static_cast<int32_t>(std::strlen(name)), 1);
        n->placement.prepend(fileNode);
    }
}

void ParseDeleteExpr(eExprHandle& result, uint8_t global)
{
    result.clear();
    Token* keyword = Cursor.current();
    Cursor.advance();
    bool array = false;
    if (Cursor.value() == TKlbracket) {
        Cursor.advance();
        if (Cursor.value() != TKrbracket && Options.optCompatible) {
            eExprHandle count;
            ParseAssignExpr(count);
        }
        if (Cursor.value() == TKrbracket) {
            Cursor.advance();
            array = true;
        } else {
            SaveError(M_SyntaxErrorExpectedInstead, TokString(TKrbracket), nullptr, nullptr);
            StepBack();
        }
    }
    eExprHandle operand;
    ParseCastExpr(operand);
    if (!operand) {
        Cursor.setCurrent(keyword);
        return;
    }
    eDeallocExpr* n = new eDeallocExpr(globStruct.currentScope, keyword->file(),
                                       keyword->line(), 0);
    if (CurHidden())
        n->flags |= EF_IsGenerated;
    if (array)
        n->flags |= EF_ArrayDelete;
    if (global)
        n->flags |= EF_Global;
    n->expr = operand;
    result = n;
}
