// The declarator parser: pointer, reference and member-pointer operators
// with their qualifiers, linkage keywords, names, parenthesised
// declarators, parameter lists and array bounds.
#include "parser.hpp"
#include "../cxxsymb.hpp"
#include "../cxxtype.hpp"

namespace {

// Parses declarators by recursive descent over the shared token Cursor, building a chain of nodes
// linked through their inner handles. ParseDeclarator reads leading operators by calling itself
// for the rest, then a name or a parenthesised declarator, then wraps that in function and array
// suffixes. The root is therefore the part nearest the specifier: `*a[3]` gives pointer, array,
// name. An attempt that fails puts the cursor back, so the same tokens can be read again in
// another way. The current scope in globStruct is switched while a name's suffixes are read and
// restored at the end.
PARSER_TOKEN(KWauto_, 63);
PARSER_TOKEN(KWextern_, 67);
PARSER_TOKEN(KWregister_, 70);
PARSER_TOKEN(KWstatic_, 71);
PARSER_TOKEN(KWtypedef_, 73);
PARSER_TOKEN(KWoverload, 84);
PARSER_TOKEN(KWOptlink, 99);
PARSER_TOKEN(KWSystem, 100);
PARSER_TOKEN(KWBuiltin, 101);
PARSER_TOKEN(KWFar16, 102);
PARSER_TOKEN(KWFar32, 103);
PARSER_TOKEN(KWCdecl, 104);
PARSER_TOKEN(KWPascal, 105);
PARSER_TOKEN(KWFastcall, 108);
PARSER_TOKEN(KWExport, 110);

// KWCdecl and KWFastcall are absent because they count only after KWFar16. KWFar32 is listed
// although parseLinkageKeywords refuses it, which ends the operator loop.
bool isLinkageStart(TokenValues v)
{
    return v == KWOptlink || v == KWSystem || v == KWBuiltin || v == KWFar16 || v == KWFar32 ||
           v == KWPascal || v == KWExport;
}

// Returns a bare pointer, which each caller puts into a handle before parsing further.
template <class D>
D* declaratorAt(Token* t)
{
    D* d = new D(t->file(), t->line(), t->column);
    if (t->IsHidden())
        d->kindFlags |= DF_Hidden;
    return d;
}

void parseDeclQualifiers(Declarator* d, bool allowSeg16)
{
    for (;;) {
        TokenValues v = Cursor.value();
        // Where KWSeg16 is not allowed it yields 0 like any other token, so it ends the run and
        // stays at the cursor.
        uint32_t f = v == KWconst ? DF_Const : v == KWvolatile ? DF_Volatile
                     : (v == KWSeg16 && allowSeg16) ? DF_Seg16 : 0u;
        if (!f)
            return;
        Token* t = Cursor.current();
        // Backtracking can bring the same token here again; the mark on the token keeps a repeated
        // qualifier from being reported twice.
        if ((d->kindFlags & f) && !(t->flags & TM_Reported)) {
            t->flags |= TM_Reported;
            ParseError(M_QualifierGivenMoreOnce, t->TokToString(), nullptr, nullptr);
        }
        d->kindFlags |= f;
        Cursor.advance();
    }
}

// Reads one group of linkage keywords; 1 when it met one it must not take.
int parseLinkageKeywords(uint8_t& cc, uint8_t& exp)
{
    // Tried both before and after the calling convention, so either order is accepted. It also
    // returns 0 when there is no export keyword, so a nonzero result always means a second one.
    auto takeExport = [&]() -> int {
        if (Cursor.value() != KWExport)
            return 0;
        if (exp)
            return 1;
        exp = KWExport;
        Cursor.advance();
        return 0;
    };
    if (takeExport())
        return 1;
    TokenValues v = Cursor.value();
    if (v == KWOptlink || v == KWSystem || v == KWBuiltin || v == KWPascal) {
        // A nonzero byte means a convention was already taken. Testing before the advance leaves
        // the refused keyword at the cursor.
        if (cc)
            return 1;
        cc = v;
        Cursor.advance();
    } else if (v == KWFar16) {
        if (cc)
            return 1;
        Cursor.advance();
        TokenValues n = Cursor.value();
        if (n == KWCdecl || n == KWFastcall) {
            cc = n == KWCdecl ? 104 : 108;
            Cursor.advance();
        } else if (n == KWPascal) {
            // Pascal after KWFar16 is stored as 106, apart from the plain keyword's 105. Cdecl and
            // Fastcall can keep their own token values, since they are not accepted without
            // KWFar16.
            cc = 106;
            Cursor.advance();
        } else {
            cc = 102;
        }
    } else if (v == KWFar32) {
        return 1;
    }
    return takeExport();
}

// The operator at the cursor: the pending export byte moves in, its
// qualifiers are read, then the rest of the chain into its inner handle.
void operatorDeclarator(Declarator* d, uint8_t& exp, bool allowSeg16, uint8_t context,
                        DeclaratorHandle* nameOut, uint8_t linkage)
{
    Cursor.advance();
    // The export byte is cleared once moved, so the caller cannot attach it a second time. A
    // pending calling convention is not passed in; the caller settles it after the recursion.
    d->exportByte = exp;
    exp = 0;
    parseDeclQualifiers(d, allowSeg16);
    ParseDeclarator(*d->Inner(), context, nameOut, linkage);
}

// Whether "(" at the cursor opens a parameter list rather than a nested
// declarator: ( T ) with T a type.
bool parameterListAhead(uint8_t context)
{
    if (context == 0)
        return false;
    Token* here = Cursor.current();
    Token* name = PeekNext();
    if (!name || (name->value() != TKid && name->value() != TKtypeToken))
        return false;
    // PeekValue looks past the cursor, so the cursor steps onto the name for one test and is put
    // back whatever the outcome.
    Cursor.setCurrent(name);
    bool closes = PeekValue() == TKrparen;
    Cursor.setCurrent(here);
    if (!closes)
        return false;
    if (name->value() == TKtypeToken)
        return true;
    // A plain identifier decides by lookup: `(T)` is a parameter list when T names a type, while
    // `(x)` with x a variable is a nested declarator.
    uint8_t isType = 0;
    ScopeChain* link = FindAnyName(name->name(), globStruct.currentScope, isType);
    return link && isType;
}

// Reads up to the closing parenthesis but does not take it; the caller checks for it. False means
// a parameter could not be read, and the caller then drops the whole suffix.
bool parseParameters(FuncDeclarator* f, uint8_t linkage)
{
    bool good = true;
    if (Cursor.value() == TKrparen)
        return true;
    for (int number = 0;;) {
        SpecifierHandle spec;
        ParseDeclSpecifier(spec, TKNONE, linkage, 4);
        if (!spec) {
            // An empty specifier is accepted only in front of an ellipsis, as in `(int a, ...)`. A
            // trailing comma, as in `(int a,)`, fails here.
            if (Cursor.value() != TKellipsis) {
                SaveError(M_SyntaxErrorExpectedInstead, T_Operator, nullptr, nullptr);
                good = false;
            }
            break;
        }
        // `(void)` leaves the list empty, just like `()`. The parenthesis must follow at once, so
        // `(void*)` goes on as an ordinary parameter.
        if (number == 0 && Cursor.value() == TKrparen &&
            ((spec->type && (spec->type->kind & T_Void)) ||
             (!spec->type && spec->base == KWvoid && !spec->sign && !spec->length &&
              !spec->storage)))
            break;
        ArgDeclarator arg;
        arg.spec = spec;
        ParseDeclarator(arg.declarator, 1, nullptr, linkage);
        // Parameters are numbered from 1.
        arg.number = static_cast<int16_t>(++number);
        // The recorded position is that of the token after the declarator, because the cursor has
        // already passed it.
        arg.line = Cursor.line();
        arg.file = static_cast<int16_t>(Cursor.file());
        if (Cursor.value() == OPassign) {
            Cursor.advance();
            arg.defaultText = ParseDefaultInitExpr(arg.defaultArg);
            if (!arg.defaultArg) {
                good = false;
                break;
            }
        }
        // The record goes to f, whose destructor deletes it. A null result adds nothing, though
        // the number has been used.
        if (ArgType* a = arg.Semantic(f->parameterScope.get(), 0))
            f->AppendArg(a);
        if (Cursor.value() != OPcomma)
            break;
        Cursor.advance();
    }
    // Reached both after a comma and directly after a parameter, so `(int a ...)` is accepted too.
    if (good && Cursor.value() == TKellipsis) {
        f->kindFlags |= DF_Ellipsis;
        Cursor.advance();
    }
    return good;
}

// throw ( type-id, ... ) after a parameter list; false when it cannot
// be read.
bool parseExceptionSpec(FuncDeclarator* f)
{
    FE_ASSERT(Cursor.value() == KWthrow);
    Cursor.advance();
    if (Cursor.value() != TKlparen) {
        SaveError(M_SyntaxErrorExpectedInstead, TokString(TKlparen), nullptr, nullptr);
        return false;
    }
    Cursor.advance();
    ExceptionSpecHandle* tail = &f->exceptions;
    // `throw()` leaves one record without a type, which tells it apart from a function with no
    // specification, whose list is empty.
    if (Cursor.value() == TKrparen) {
        *tail = new ExceptionSpec;
        Cursor.advance();
        return true;
    }
    for (;;) {
        // Kept before ParseTypeName moves the cursor, so that the record gets the position where
        // the type starts.
        Token* at = Cursor.current();
        Type* type = nullptr;
        intptr_t name = ParseTypeName(type, 0, 0, 0, 0, 1, nullptr);
        if (!type) {
            SaveError(M_SyntaxErrorExpectedInstead, T_Operator, nullptr, nullptr);
            return false;
        }
        ExceptionSpec* e = new ExceptionSpec;
        e->type = type;
        e->typeName = reinterpret_cast<TypeName*>(name);
        e->line = at->line();
        e->file = static_cast<int16_t>(at->file());
        e->column = at->column;
        *tail = e;
        // Pointing at the last next field keeps the types in source order without walking the
        // list.
        tail = &e->next;
        if (Cursor.value() != OPcomma)
            break;
        Cursor.advance();
    }
    if (Cursor.value() == TKrparen) {
        Cursor.advance();
        return true;
    }
    SaveError(M_SyntaxErrorExpectedInstead, TokString(TKrparen), nullptr, nullptr);
    return false;
}

// The array bound must be an integral constant.
bool boundIsConstant(eExprHandle& bound)
{
    // The check may replace the expression through the handle, so everything below reads bound
    // afresh.
    bound->Semantic(0, bound);
    // With no expression or type left to judge, true keeps the caller from reporting a
    // non-constant bound.
    if (!bound || !bound->type)
        return true;
    Type* t = bound->type;
    if (t->IsQualType())
        t = static_cast<QualType*>(t)->SubType();
    // The kind needs at least one bit of the first mask and must not have the bit of the second.
    bool integral = t && (t->kind & 0x60000F00) && !(t->kind & 0x10000000);
    return bound->TestFlag(EF_IsArithmeticConst) && !bound->TestFlag(EF_NotConstantExpr) && integral;
}

} // namespace

// Context 0 demands a declarator and reports its absence; the others may return an empty one.
// Names are read only in contexts 0 and 1. Context 3 takes no reference, parenthesis or parameter
// list, and context 4 takes no parenthesis or suffix. nameOut receives the name found at whatever
// depth.
void ParseDeclarator(DeclaratorHandle& result, uint8_t context, DeclaratorHandle* nameOut,
                     uint8_t linkage)
{
    DepthGuard guard;
    result.clear();
    if (nameOut)
        nameOut->clear();
    // Each operator and parenthesis recurses, so the guard bounds the nesting. Past it the result
    // is empty and the cursor has not moved.
    if (!guard.ok())
        return;
    Token* entry = Cursor.current();
    ScopeRestorer saved;
    uint8_t cc = 0, exp = 0;
    bool nameParsed = false;
    for (bool again = true; again;) {
        again = false;
        TokenValues v = Cursor.value();
        if (isLinkageStart(v)) {
            // Only a linkage group that was accepted runs the loop again; every operator or name
            // ends it.
            again = parseLinkageKeywords(cc, exp) == 0;
            continue;
        }
        if (v == OPmul) {
            PtrDeclarator* p = declaratorAt<PtrDeclarator>(Cursor.current());
            result = p;
            operatorDeclarator(p, exp, true, context, nameOut, linkage);
            if (!p->inner) {
                // With only a keyword behind the `*`, the inner call fails and puts the cursor
                // back in front of it. The keyword is then read here onto the pointer, as in `*
                // _System`.
                p->callingConvention = cc;
                cc = 0;
                if (context == 0)
                    result.clear();
                else
                    parseLinkageKeywords(p->callingConvention, p->exportByte);
            } else if ((p->inner->kindFlags & DF_Func) || !p->inner->callingConvention) {
                // An inner function keeps its own convention, and one written before the `*`
                // belongs to the pointer.
                if (!p->callingConvention)
                    p->callingConvention = cc;
                cc = 0;
            } else {
                // In `(* _System p)()` the convention 100 is read onto p, moves up to the pointer
                // here, and later to the function suffix. cc stays set, so a second convention
                // before the `*` is reported after the loop.
                p->callingConvention = p->inner->callingConvention;
                p->inner->callingConvention = 0;
            }
        } else if (v == OPand) {
            if (context == 3 || cc)
                break;
            RefDeclarator* r = declaratorAt<RefDeclarator>(Cursor.current());
            result = r;
            operatorDeclarator(r, exp, false, context, nameOut, linkage);
            if (context == 0 && !r->inner)
                result.clear();
        } else if (v == TKid || v == TKtypeToken || v == KWoperator || v == OPcompl ||
                   v == TKcoloncolon) {
            // A name is tried first. If ParseDName finds none it restores the cursor, and the
            // tokens are tried again as the class of a member pointer, as in `C::*p`.
            if (context <= 1 && v != TKcoloncolon) {
                DeclaratorHandle name;
                ParseDName(name);
                if (name) {
                    result = name;
                    IdDeclarator* id = static_cast<IdDeclarator*>(name.get());
                    id->linkage = linkage;
                    id->callingConvention = cc;
                    id->exportByte = exp;
                    cc = exp = 0;
                    if (nameOut)
                        *nameOut = name;
                    // The suffixes are read in the scope the name belongs to, so in `C::f(T)` the
                    // lookup of T starts from C.
                    globStruct.currentScope = id->scope.get();
                    nameParsed = true;
                    break;
                }
            }
            if (v == KWoperator || v == OPcompl || cc)
                break;
            ScopeChain* chain = nullptr;
            TypeName* cls = ParseClassQualifiers(chain);
            if (!cls || Cursor.value() != OPmul) {
                Cursor.setCurrent(entry);
                break;
            }
            MemPtrDeclarator* m = declaratorAt<MemPtrDeclarator>(Cursor.current());
            result = m;
            m->ofClass = cls;
            m->ambigType = chain;
            operatorDeclarator(m, exp, false, context, nameOut, linkage);
            if (context == 0 && !m->inner)
                result.clear();
        } else if (v == TKlparen) {
            if (context == 3 || context == 4 || cc)
                break;
            // For `(T)` the parenthesis stays unread and the result empty; the suffix loop then
            // takes it as the parameter list of an unnamed function.
            if (parameterListAhead(context))
                break;
            Token* paren = Cursor.current();
            Cursor.advance();
            DeclaratorHandle nested;
            ParseDeclarator(nested, context, nameOut, linkage);
            if (nested && Cursor.value() == TKrparen) {
                result = nested;
                Cursor.advance();
                // An export keyword inside the parentheses wins over one written before them.
                if (!result->exportByte)
                    result->exportByte = exp;
                exp = 0;
                nameParsed = true;
            } else {
                if (nested)
                    SaveError(M_SyntaxErrorExpectedInstead, TokString(TKrparen), nullptr, nullptr);
                // An empty `()` also comes here, and can then be read as a parameter list below.
                Cursor.setCurrent(paren);
            }
        }
    }
    // A convention still pending found no declarator to carry it, so the whole declarator fails.
    if (cc) {
        SaveError(M_SyntaxErrorExpectedInstead, T_Identifier, nullptr, nullptr);
        result.clear();
    }
    // Nothing read means nothing consumed. Outside context 0 suffixes are still allowed, because
    // an unnamed declarator may be just `[3]` or `(int)`.
    if (!result) {
        Cursor.setCurrent(entry);
        if (context == 0)
            SaveError(M_SyntaxErrorExpectedInstead, T_Declaration, nullptr, nullptr);
        else
            nameParsed = true;
    }
    if (context == 4)
        nameParsed = false;
    // Suffixes belong to the level that read the name or parentheses. An operator's level skips
    // them, since its inner call has already taken them.
    while (nameParsed && (Cursor.value() == TKlparen || Cursor.value() == TKlbracket)) {
        Token* suffix = Cursor.current();
        bool good = true;
        if (Cursor.value() == TKlparen) {
            if (context == 3)
                break;
            FuncDeclarator* f = declaratorAt<FuncDeclarator>(suffix);
            // Keeps the node alive while it is parsed; result is not touched until the suffix is
            // complete.
            DeclaratorHandle hold = f;
            f->linkage = linkage;
            CompoundStatement* scope = new CompoundStatement(globStruct.currentScope);
            f->parameterScope = scope;
            scope->stmtType = FUNCBLOCKSTMT;
            scope->funcBlock = scope;
            // The mark is set only while the parameters are being read.
            scope->stmtFlags |= STF_ParamBlock;
            Cursor.advance();
            {
                ScopeRestorer outer;
                globStruct.currentScope = scope;
                good = parseParameters(f, linkage);
            }
            scope->stmtFlags &= ~STF_ParamBlock;
            if (good && Cursor.value() == TKrparen) {
                Cursor.advance();
                parseDeclQualifiers(f, false);
                if (Cursor.value() == KWthrow)
                    good = parseExceptionSpec(f);
                if (good) {
                    f->inner = result;
                    // The convention belongs to the function, so it moves off the name or pointer
                    // it was written on.
                    if (result && result->callingConvention) {
                        f->callingConvention = result->callingConvention;
                        result->callingConvention = 0;
                    }
                    result = hold;
                }
            } else if (good) {
                SaveError(M_SyntaxErrorExpectedInstead, TokString(TKrparen), nullptr, nullptr);
                good = false;
            }
        } else {
            ArrayDeclarator* a = declaratorAt<ArrayDeclarator>(suffix);
            DeclaratorHandle hold = a;
            Cursor.advance();
            if (Cursor.value() != TKrbracket) {
                // Context 3 accepts any expression as the bound, including a comma expression, and
                // like context 5 skips the constant check.
                if (context == 3) {
                    ParseAssignExpr(a->bound);
                    if (a->bound && Cursor.value() == OPcomma)
                        ParseCommaExpr(a->bound);
                } else {
                    ParseConditionalExpr(a->bound);
                }
                good = a->bound != 0;
                if (good && context != 3 && context != 5 && Cursor.value() == TKrbracket &&
                    !boundIsConstant(a->bound)) {
                    SaveError(M_BoundArrayMustIntegralConstant, nullptr, nullptr, nullptr);
                    good = false;
                }
            }
            if (good && Cursor.value() == TKrbracket) {
                // Each suffix wraps what came before: `a[2][3]` gives the array of 3, then the
                // array of 2, then a.
                a->inner = result;
                result = hold;
                Cursor.advance();
            } else if (good) {
                SaveError(M_SyntaxErrorExpectedInstead, TokString(TKrbracket), nullptr, nullptr);
                good = false;
            }
        }
        if (!good) {
            // Only the failed suffix is undone. For `x(5)` the result stays x and the cursor
            // returns to the parenthesis, leaving it for the caller.
            Cursor.setCurrent(suffix);
            break;
        }
    }
    saved.restore();
}

// A null return is no sign of failure, because the text is built only with optBrowse set; callers
// must test result instead.
char* ParseDefaultInitExpr(eExprHandle& result)
{
    Token* first = Cursor.current();
    ParseAssignExpr(result);
    if (!result || !Options.optBrowse)
        return nullptr;
    return StreamString(first, Cursor.current(), 0, 0, nullptr);
}

// On failure the result is empty and the cursor is back where it began. Linkage, convention and
// export are left for the caller to fill in.
void ParseDName(DeclaratorHandle& result)
{
    Token* mark = Cursor.current();
    NameInfo info;
    ParseName(info, 1);
    if (info.destructor) {
        ClassType* found = nullptr;
        // `~C` searches outward for the nearest enclosing class named C; without one the name is
        // dropped and the parse fails.
        for (PgmObject* s = globStruct.currentScope; s && !found; s = s->container)
            if (ClassType* c = ClassScope(s); c && c->name == info.name)
                found = c;
        if (found) {
            info.name = globStruct.specialNames[SN_dtor];
            info.scope = found;
            // A destructor of a class other than the current scope is treated as if it had been
            // written qualified.
            if (static_cast<PgmObject*>(found) != globStruct.currentScope)
                info.qualified = 1;
        } else {
            info.name = nullptr;
        }
    }
    if (!info.name) {
        Cursor.setCurrent(mark);
        result.clear();
        return;
    }
    IdDeclarator* id = new IdDeclarator(info.file, info.line, info.column, info.sequence);
    id->name = info.name;
    id->scope = info.scope;
    id->ambigType = info.qualifier;
    id->op = info.op;
    id->conversionType = info.conversionType;
    id->conversionName = info.conversionName;
    if (info.qualified)
        id->kindFlags |= DF_Qualified;
    if (info.hidden)
        id->kindFlags |= DF_Hidden;
    result = id;
}

// The record is made only when a specifier is met, so an empty handle tells the caller that none
// was there. parseParameters relies on this.
void ParseDeclSpecifier(SpecifierHandle& spec, TokenValues context, uint8_t linkage, short flags)
{
    for (;;) {
        for (;;) {
            TokenValues v = Cursor.value();
            Token* t = Cursor.current();
            uint32_t f = v == KWtypedef_ ? SF_Typedef : v == KWfriend ? SF_Friend
                         : v == KWinline ? SF_Inline : v == KWvirtual ? SF_Virtual
                         : v == KWoverload ? SF_Overload : 0u;
            if (v == KWauto_ || v == KWregister_ || v == KWstatic_ || v == KWextern_) {
                if (!spec)
                    spec = new Specifier;
                // The first storage class is kept and the later one only reported.
                if (spec->storage)
                    ParseError(M_TypeCannotFollowType, t->TokToString(), TokString(spec->storage), nullptr);
                else
                    spec->storage = v;
            } else if (f) {
                if (!spec)
                    spec = new Specifier;
                if ((spec->flags & f) && !(t->flags & TM_Reported)) {
                    t->flags |= TM_Reported;
                    ParseError(M_QualifierGivenMoreOnce, t->TokToString(), nullptr, nullptr);
                }
                spec->flags |= f;
            } else {
                break;
            }
            spec->flags &= ~SF_Complete;
            Cursor.advance();
        }
        // Keywords may follow the type, as in `int static x`, so they are looked for again after
        // each type specifier read.
        if (!ParseTypeSpecifier(context, spec, linkage, static_cast<short>(flags | 1)))
            return;
    }
}
