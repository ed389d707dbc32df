// The parse rules of the expression parser and the helpers they share.
#ifndef PARSER_HPP
#define PARSER_HPP

#include "enodes.hpp"
#include "../cxxcurs.hpp"
#include "../cxxdecl1.hpp"
#include "../base/diag.hpp"
#include "../base/driver.hpp"
#include "../cxxsymb.hpp"
#include "../cxxtype.hpp"

#include <string>

class ScopeChain;
class TypeChain;

// Token marks of failed rules (flag byte of a token).
enum : uint8_t {
    TM_NoQualifier = 0x01,
    TM_NoQualifiedType = 0x02,
    TM_NoSimpleType = 0x04,
    TM_FailedTemplateId = 0x08,
    TM_ArgEncoded = 0x10,
    TM_ArgFailed = 0x20,
    TM_Reported = 0x40,
    TM_Hidden = 0x80
};

// More token values read by the parser.
#define PARSER_TOKEN(N, V) constexpr TokenValues N = static_cast<TokenValues>(V)
PARSER_TOKEN(TKenumToken, 5);
PARSER_TOKEN(TKtypeToken, 6);
PARSER_TOKEN(KWthrow, 45);
PARSER_TOKEN(KWdelete, 80);
PARSER_TOKEN(KWnew, 82);
PARSER_TOKEN(KWoffsetof, 94);
PARSER_TOKEN(KWva_start, 95);
PARSER_TOKEN(KWnonbase, 89);
PARSER_TOKEN(KWSeg16, 109);
PARSER_TOKEN(OPassignFirst, 141);
PARSER_TOKEN(OPassignLast, 150);

// Nesting of the recursive rules: deeper text fails with a saved message
// instead of exhausting the machine stack, and the steps of one top-level
// parse are bounded so that backtracking cannot run away.
class DepthGuard {
public:
    DepthGuard();
    ~DepthGuard();
    bool ok() const { return ok_; }
    // A rule that builds a chain of operators in a loop (a + b + ..., p->q->...)
    // makes a tree as deep as the chain is long: its links count toward the
    // nesting, and a chain too long fails the same way.
    static bool ChainTooLong(int links);
    static int depth;

private:
    bool ok_;
};
constexpr int kMaxParseDepth = 1000;

// Puts the current scope object back as it was when the rule began, on
// return and when a failure that abandons the expression unwinds through
// the rule: a scope the rule entered (a class of a qualifier, the
// parameter block of a function declarator) may be gone by then.
class ScopeRestorer {
public:
    ScopeRestorer() : saved_(globStruct.currentScope) {}
    ~ScopeRestorer() { globStruct.currentScope = saved_; }
    ScopeRestorer(const ScopeRestorer&) = delete;
    ScopeRestorer& operator=(const ScopeRestorer&) = delete;
    PgmObject* scope() const { return saved_; }
    void restore() const { globStruct.currentScope = saved_; }

private:
    PgmObject* saved_;
};
constexpr long kMaxParseSteps = 4000000;

// Cursor helpers.
inline bool CurHidden() { return Cursor.current() && Cursor.current()->IsHidden(); }
inline void StepBack() { Cursor.setCurrent(Cursor.current()->prev); }
// The token after the current one, read when needed; the cursor stays.
Token* PeekNext();
// The value of the token after the current one.
inline TokenValues PeekValue()
{
    Token* t = PeekNext();
    return t ? t->value() : TKNONE;
}
// Lowers the current token's sequence number by one when above 0.
void LowerSequence();

// Builds a node at the current token (file, line, column 0), owned by
// the current scope, with flag 0x1000 when the token is hidden.
template <class T>
T* NodeAt(Token* at, long column = 0)
{
    T* n = new T(globStruct.currentScope, at->file(), at->line(), column);
    if (at->IsHidden())
        n->flags |= EF_IsGenerated;
    return n;
}

// Expression grammar.
void ParseConditionalExpr(eExprHandle& result);
void ParseRealCastExpr(eExprHandle& result);
void ParseCastExpr(eExprHandle& result);
void ParseExpression(eExprHandle& result);
int ParseExprList(ExprList& list, TokenValues closer);
// One element of a brace initialiser.
struct InitList {
    FE_CLASS_ALLOC(InitList)
    ~InitList();
    InitList* next = nullptr;
    InitList* sublist = nullptr;
    ExprList exprs;
    LiteralTableEntry* narrow = nullptr;
    LiteralTableEntry* wide = nullptr;
    uint8_t hidden = 0;
};
void ParseInitList(InitList*& list);

// Unary and postfix expressions.
void ParseUnaryExpr(eExprHandle& result);
void ParseNewExpr(eExprHandle& result, uint8_t global);
void ParseDeleteExpr(eExprHandle& result, uint8_t global);
void ParsePostfixExpr(eExprHandle& result);

// Primary expressions and names.
struct NameInfo {
    NameTableEntry* name = nullptr;
    PgmObject* scope = nullptr;
    ScopeChain* qualifier = nullptr;
    Type* type = nullptr;
    Type* conversionType = nullptr;
    intptr_t conversionName = 0;
    uint8_t op = 0;
    int32_t line = 0;
    int16_t file = 0;
    int16_t column = 0;
    int32_t sequence = 0;
    uint8_t qualified = 0;
    uint8_t destructor = 0;
    uint8_t hidden = 0;
    uint8_t marked = 0;
};
void ParsePrimaryExpr(eExprHandle& result);
void ParseName(NameInfo& info, uint8_t noClassWalk);
// The identifier node of a name read by ParseName, at the name's position.
eIdentifier* IdentifierFromName(const NameInfo& info, bool qualified);
uint8_t ParseOperatorName(Type*& conversionType, intptr_t& conversionName, PgmObject* outerScope);
intptr_t ParseTypeName(Type*& type, int flags, uint8_t newTypeId, uint8_t conversion,
                       uint8_t specFlag2, uint8_t noDefinitions, TypeName** nameOut);

// Type specifiers and qualified names.
int ParseTypeSpecifier(TokenValues context, SpecifierHandle& spec, uint8_t linkage, short flags);
int ParseSimpleTypeName(SpecifierHandle& spec, short flags);
TypeChain* ParseQualifiedTypeName(uint8_t typeOnly, ScopeChain*& chainOut, Type*& qualType,
                                  uint8_t xref);
TypeName* ParseClassQualifiers(ScopeChain*& chainOut);
int TypeChecks(Specifier* spec, uint8_t* slot, const char* newText, Token*& mark,
               uint8_t semicolonRecovery);
NameTableEntry* GenerateName();
// Records the use of a type name in a class, which may then not be
// declared there again.
void NoteTypeUse(ScopeChain* link, PgmObject* scope);
Token* AddTemplateQualifier(Type* classType);

// Template class names.
TypeChain* ParseTemplateClassName(uint8_t starAllowed);
Token* FindTemplateArgEnd(uint8_t toListEnd);
// Appends the encoding of a non-type template argument (an integral
// constant, or the address of an object or function with linkage) to
// `out` and its readable form to `text`; false after message 3178.
bool EncodeNonTypeArg(std::string& out, std::string& text, TemplateArg& a, int number);

// Enumeration and class specifiers.
int ParseEnumSpecifier(SpecifierHandle& spec, TokenValues context, short flags);
int ParseClassSpecifier(SpecifierHandle& spec, TokenValues context, ClassType* templateClass,
                        uint8_t linkage, short flags);

// Declarators.
void ParseDeclarator(DeclaratorHandle& result, uint8_t context, DeclaratorHandle* nameOut,
                     uint8_t linkage);
void ParseDName(DeclaratorHandle& result);
// A default argument; its text only when browse records are on.
char* ParseDefaultInitExpr(eExprHandle& result);
void ParseDeclSpecifier(SpecifierHandle& spec, TokenValues context, uint8_t linkage, short flags);
// A member declarator of a class body: a bit-field (name : width, or an
// unnamed one) or a declarator that names what it declares.
void ParseMemberDeclarator(DeclaratorHandle& result, DeclaratorHandle* nameOut, uint8_t linkage);
// A declaration of a block or a class body (with memberFlag): the
// decl-specifiers and a list of declarators up to ";". The declarators
// before the last one are declared; the last one is left to the caller.
// Null, with the cursor back where it was, when none can be read.
Declaration* ParseDeclaration(SpecifierHandle& spec, TokenValues context, uint8_t linkage,
                              uint8_t memberFlag);

// The class type a type name names, or null.
ClassType* ClassOf(TypeName* tn);
// The type name a class is declared under, or null.
TypeName* OwnTypeName(ClassType* cls);
// The class of a class scope object, or null.
ClassType* ClassScope(PgmObject* scope);

#endif
