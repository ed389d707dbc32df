// The parse harness: the driver's set-up of one expression, the parse
// alone, and a printer of the trees.
#include "harness.hpp"

#include "base/diag.hpp"
#include "base/driver.hpp"
#include "cxxcurs.hpp"
#include "cxxtype.hpp"
#include "parse/enodes.hpp"

#include <cpppp.hpp>

#include <cstring>

namespace {

// The one set-up shared by the whole fixture: begin fills it through exprBuild, end writes the
// global lists back into it, and the next begin or TearDown hands it to exprFree. Only one text
// can therefore be open at a time.
ExprRecord record;

// The parse that runs after exprBuild has returned works on globStruct, so the heads stored in
// record may be out of date by then. They are copied back before exprFree gets the record, or
// entries added since the build would not be in it.
void keepLists()
{
    GlobalState& g = globStruct;
    record.globalVars = g.globalVars;
    record.globalTypes = g.globalTypes;
    record.globClassMem = g.globClassMem;
    record.discardedTypes = g.discardedTypes;
    record.extraScope = g.extraScope;
}

std::string typeText(Type* t)
{
    return t ? Type::Print(t, nullptr, nullptr) : "?";
}

// Each item brings its own leading blank, so the text joins directly to what precedes it: "(call
// f" and " a b" give "(call f a b)". An empty list gives an empty string.
std::string list(const ExprList& l)
{
    std::string out;
    for (ExprList::Link* k = l.head; k; k = k->next)
        out += " " + PrintTree(k->expr.get());
    return out;
}

// The token alone, without the prefix words some spellings carry.
std::string op(eExpr* e) { return TokString(e->OperatorToken()); }

// The cast is unchecked, so callers must pass a node derived from eExprWith2Operands.
std::string two(eExpr* e)
{
    auto* b = static_cast<eExprWith2Operands*>(e);
    return "(" + op(e) + " " + PrintTree(b->lhs.get()) + " " + PrintTree(b->rhs.get()) + ")";
}

std::string one(const std::string& name, eExpr* operand)
{
    return "(" + name + " " + PrintTree(operand) + ")";
}

std::string identifier(eIdentifier* id)
{
    std::string s;
    // A preset type takes the place of the name, so this test comes first: "int::~int" prints as
    // "type:int".
    if (id->flags & EF_HasPresetType)
        return "type:" + typeText(id->type);
    // Only the innermost class is printed, so "ns::C::s" becomes "C::s". A scope that is no class
    // keeps the bare "::", as in "::x".
    if (id->TestFlag(EF_ExactScopeLookup)) {
        s = "::";
        if (ClassType* c = id->idScope.get() ? id->idScope->TheClass() : nullptr)
            s = std::string(c->NameText()) + "::";
    }
    if (id->flags & EF_IsDestructorName)
        s += "~";
    return s + (id->name ? id->name->text : "?");
}

} // namespace

std::string PrintTree(eExpr* e)
{
    // A missing operand prints as "_", which makes a bare "throw" come out as "(throw _)".
    if (!e)
        return "_";
    switch (e->WhatAmI()) {
    case identifierExpr: return identifier(static_cast<eIdentifier*>(e));
    case integerExpr: return std::to_string(static_cast<eInteger*>(e)->value);
    // std::to_string writes six decimals, so 3.5 is expected as "3.500000" in the trees.
    case realExpr: return std::to_string(static_cast<double>(static_cast<eReal*>(e)->value));
    case stringExpr:
    case wideStringExpr: {
        auto* s = static_cast<eStringExpr*>(e);
        return std::string(e->WhatAmI() == stringExpr ? "\"" : "L\"") +
               (s->literal ? std::string(s->literal->text, s->literal->length) : "") + "\"";
    }
    case thisPtrExpr: return "this";
    case conditionalExpr: {
        auto* c = static_cast<eConditionalExpr*>(e);
        return "(?: " + PrintTree(c->condition.get()) + " " + PrintTree(c->trueExpr.get()) + " " +
               PrintTree(c->falseExpr.get()) + ")";
    }
    case castExpr: {
        auto* c = static_cast<eCastExpr*>(e);
        return "(cast " + typeText(c->cast) + " " + PrintTree(c->expr.get()) + ")";
    }
    case typeCastExpr: {
        auto* c = static_cast<eTypeCastExpr*>(e);
        return "(" + typeText(c->cast) + "()" + list(c->args) + ")";
    }
    case typeSizeExpr: return "(sizeof " + typeText(static_cast<eTypeSizeExpr*>(e)->theType) + ")";
    case exprSizeExpr: return one("sizeof", static_cast<eExprSizeExpr*>(e)->expr.get());
    case offsetOfExpr: {
        auto* o = static_cast<eOffsetOfExpr*>(e);
        return "(offsetof " + typeText(o->ofType) + " " + PrintTree(o->expr.get()) + ")";
    }
    case callExpr: {
        auto* c = static_cast<eCallExpr*>(e);
        return "(call " + PrintTree(c->expr.get()) + list(c->args) + ")";
    }
    case indexExpr: {
        auto* b = static_cast<eExprWith2Operands*>(e);
        return "([] " + PrintTree(b->lhs.get()) + " " + PrintTree(b->rhs.get()) + ")";
    }
    case allocExpr: {
        auto* a = static_cast<eAllocExpr*>(e);
        std::string s = (a->flags & EF_Global) ? "(::new " : "(new ";
        s += typeText(a->allocType);
        // The emptiness test must precede substr(1), which drops the leading blank of list and
        // would throw on an empty string. "::new (p) T(1, 2)" gives "(::new T [p] (1 2))".
        if (!a->placement.empty())
            s += " [" + list(a->placement).substr(1) + "]";
        if (!a->init.empty())
            s += " (" + list(a->init).substr(1) + ")";
        return s + ")";
    }
    case deallocExpr:
        return one((e->flags & EF_ArrayDelete) ? "delete[]" : "delete",
                   static_cast<eDeallocExpr*>(e)->expr.get());
    case throwExpr: return one("throw", static_cast<eThrowExpr*>(e)->expr.get());
    case colonExpr: {
        auto* b = static_cast<eExprWith2Operands*>(e);
        return "(: " + PrintTree(b->lhs.get()) + " " + PrintTree(b->rhs.get()) + ")";
    }
    // The operator follows the operand here, which tells "(x ++)" from the prefix form "(++ x)".
    case postIncExpr:
    case postDecExpr:
        return "(" + PrintTree(static_cast<eExprWith1Operand*>(e)->expr.get()) + " " + op(e) + ")";
    case vaStartExpr: return one("va_start", static_cast<eVaStartExpr*>(e)->expr.get());
    case arrowExpr:
    case dotExpr:
    case commaExpr:
        return two(e);
    default:
        break;
    }
    // Kinds without a case above are printed by their base class; one that fits neither base shows
    // its kind number in angle brackets.
    if (auto* b = dynamic_cast<eExprWith2Operands*>(e))
        return two(b);
    if (auto* u = dynamic_cast<eExprWith1Operand*>(e))
        return one(op(u), u->expr.get());
    return "<" + std::to_string(e->WhatAmI()) + ">";
}

void Parser::SetUp()
{
    StartFrontEnd();
    bridge::reset();
}

void Parser::TearDown()
{
    exprFree(&record);
}

bool Parser::begin(const std::string& text, ScopeRecord* scope)
{
    // The previous record is released before it is zeroed, since the memset would lose what it
    // still refers to.
    exprFree(&record);
    std::memset(&record, 0, sizeof record);
    // A build of a constant sets the expression up: the name table, the
    // scope objects of the debuggee scope and the per-expression lists.
    uint8_t lvalue = 0;
    if (!exprBuild("0", scope ? scope : &bridge::fileScope, &lvalue, &record))
        return false;
    // Messages are cleared only after the build of "0", so that numbers() and SavedErrorNumber()
    // speak of the text alone.
    bridge::reported.clear();
    ResetSavedErrors();
    // Input left from the build is drained before the new text goes in, and the end mark is reset
    // so that the text is read. The semicolon gives the emptied cursor a token to step off;
    // advancing from it lands on the first token of the text.
    DrainPreprocessorInput();
    ppInsertText(text.c_str());
    ppInputEnded = false;
    Cursor.Clear();
    Cursor.insertBefore(TKsemicolon, nullptr, 0);
    Cursor.advance();
    globStruct.currentScope = record.scopeObject;
    return true;
}

void Parser::end()
{
    keepLists();
}

ParseResult Parser::parse(const std::string& text, ScopeRecord* scope)
{
    ParseResult out;
    if (!begin(text, scope)) {
        out.abandoned = true;
        return out;
    }
    try {
        eExprHandle root;
        ParseAssignExpr(root);
        // ParseAssignExpr stops at a top-level comma, so the rest of "a, b = c, d" is read here
        // with the first tree as its left operand.
        if (root && Cursor.value() == OPcomma)
            ParseCommaExpr(root);
        // The number is taken before the saved message is flushed or put out. For "f(a b)" the
        // tree is "f", the rest is "(" and saved is 3263.
        out.saved = SavedErrorNumber();
        if (root) {
            out.tree = PrintTree(root.get());
            FlushSavedError();
        } else {
            PutSavedError();
        }
        out.rest = Cursor.value() == TKeof ? "" : Cursor.current()->TokToString();
    } catch (...) {
        out.abandoned = true;
    }
    // Reached after an exception too, so the lists are kept for exprFree even when the text was
    // abandoned.
    end();
    return out;
}
