// Declarations of blocks and class bodies: the member declarator with its
// bit-field form, and a whole declaration of decl-specifiers and a list of
// declarators.
#include "parser.hpp"
#include "../base/msgtext.hpp"
#include "../base/options.hpp"
#include "../cxxsymb.hpp"
#include "../cxxtype.hpp"

namespace {

// Declaration flags.
constexpr uint8_t kMessagePending = 0x1;
// Set only while a declarator followed by a comma goes through Semantic. In `int a, b;` a is
// checked with it, and b is returned without it.
constexpr uint8_t kOfAList = 0x2;
// Marks a typedef whose new name is the keyword wchar_t, which leaves the declaration without a
// declarator.
constexpr uint8_t kWcharTypedef = 0x10;

// The enumeration was defined here: the counterpart for classes is bit 1.
constexpr uint32_t kClassOrEnumDefined = 1 | SF_EnumDefined;

// The expression must already have a type, since it is used before the null test;
// ParseMemberDeclarator makes sure of that. One layer of qualification is removed, so a const int
// constant counts as int.
bool integralConstant(eExpr* e)
{
    if (!e->TestFlag(EF_IsArithmeticConst) || e->TestFlag(EF_NotConstantExpr))
        return false;
    Type* t = e->type;
    if (t->IsQualType())
        t = static_cast<QualType*>(t)->SubType();
    return t && (t->kind & 0x60000F00) && !(t->kind & 0x10000000);
}

bool isIdentifier(Token* t) { return t && t->value() == TKid; }

// Compares positions, not token pointers; the token must not be null.
bool samePosition(Token* t, long file, long line, long column)
{
    return t->file() == file && t->line() == line && t->column == column;
}

// The class or enumeration a specifier names without defining it, or a
// typedef name: a second reading may take that name as the declarator.
bool mayBeTheDeclaredName(Specifier* s)
{
    if (s->writtenThrough)
        return true;
    return s->type && (s->type->IsClassType() || s->type->IsEnumType()) &&
           !(s->flags & kClassOrEnumDefined);
}

// A declarator flagged DF_Id is not enough to justify replacing the first reading in
// ParseDeclaration.
bool bareName(const DeclaratorHandle& d) { return d && (d->kindFlags & DF_Id); }

// A declaration without a declarator that stands by itself.
NormalDecl* loneDeclaration(SpecifierHandle& spec, TokenValues context, long file, long line)
{
    NormalDecl* d = new NormalDecl(globStruct.currentScope, file, line);
    d->contextToken = static_cast<uint8_t>(context);
    d->spec = spec;
    return d;
}

} // namespace

// Looks past an optional name for a colon: `x : 3` and the unnamed `: 3` are bit-fields, and
// everything else is reread from the start by ParseDeclarator. The bit-field path does not write
// nameOut. An empty result means that no declarator could be read.
void ParseMemberDeclarator(DeclaratorHandle& result, DeclaratorHandle* nameOut, uint8_t linkage)
{
    result.clear();
    Token* mark = Cursor.current();
    NameTableEntry* name = nullptr;
    if (Cursor.value() == TKid) {
        name = mark->name();
        Cursor.advance();
    }
    if (Cursor.value() != TKcolon) {
        Cursor.setCurrent(mark);
        ParseDeclarator(result, 0, nameOut, linkage);
        return;
    }
    Cursor.advance();
    eExprHandle width;
    ParseConditionalExpr(width);
    if (width)
        width->Semantic(0, width);
    else
        SaveThisError(M_BitFieldNeedsWidth, nullptr, nullptr, nullptr);
    // Semantic can leave the expression without a type, and integralConstant needs one. The
    // result, cleared on entry, stays empty.
    if (!width || !width->type) {
        Cursor.setCurrent(mark);
        return;
    }
    // The position is that of the name, or of the colon when the bit-field is unnamed.
    BitFieldDeclarator* b =
        new BitFieldDeclarator(mark->file(), mark->line(), mark->column, mark->seq);
    result = b;
    b->name = name;
    if (mark->IsHidden())
        b->kindFlags |= DF_Hidden;
    // A width that is not an integral constant is reported, yet the declarator is still returned.
    if (integralConstant(width.get()))
        b->width = static_cast<int32_t>(width->EvalLong());
    else
        width->error(M_WidthBitFieldMustIntegral, nullptr, nullptr, nullptr);
}

// With memberFlag zero this reads specifiers and a comma list. With it set, the specifiers come
// from the caller, only an `inline` may be added, and just one function declarator is accepted. On
// success the cursor rests on the semicolon, not after it, and the last declarator has not yet
// been through Semantic. A null result comes with a saved message in most cases, not in all.
Declaration* ParseDeclaration(SpecifierHandle& spec, TokenValues context, uint8_t linkage,
                              uint8_t memberFlag)
{
    Token* start = Cursor.current();
    long file = start->file(), line = start->line(), column = start->column;
    if (!memberFlag) {
        ParseDeclSpecifier(spec, context, linkage, 0);
        if (!spec && globStruct.currentScope && globStruct.currentScope->IsBlockObject()) {
            Token* next = PeekNext();
            // Two identifiers in a row, as in `Foo x`, suggest that the first was meant as a type.
            if (isIdentifier(start) && isIdentifier(next))
                SaveError(M_NotTypeName, start->name()->text, nullptr, nullptr);
            else
                SaveError(M_SyntaxErrorExpectedInstead, T_Operator, nullptr, nullptr);
            return nullptr;
        }
    } else if (Cursor.value() == KWinline) {
        if (!spec)
            spec = new Specifier;
        spec->flags |= SF_Inline;
        Cursor.advance();
    }
    FE_ASSERT(context == 0);
    DeclaratorHandle declarator, name;
    ParseDeclarator(declarator, 0, &name, linkage);
    if (!declarator && spec && Cursor.value() != TKsemicolon && mayBeTheDeclaredName(spec.get())) {
        // Read again, leaving the type name to the declarator.
        Token* firstEnd = Cursor.current();
        Cursor.setCurrent(start);
        // A separate handle keeps the first specifiers intact until the second reading is
        // accepted.
        SpecifierHandle again;
        ParseDeclSpecifier(again, context, linkage, 8);
        DeclaratorHandle second, secondName;
        ParseDeclarator(second, 0, &secondName, linkage);
        // The second reading wins only if it yields more than a bare name. Otherwise the cursor
        // returns to where the first one ended, so the tests below see the token that stopped it.
        if (second && !bareName(second)) {
            spec = again;
            declarator = second;
            name = secondName;
        } else {
            Cursor.setCurrent(firstEnd);
        }
    }
    // In member mode a declarator that is not a function is dropped and handled as if none had
    // been found.
    if (memberFlag && declarator && !(declarator->kindFlags & DF_Func))
        declarator.clear();
    // Function bodies and anything introduced by a colon are refused here, so `f() {` ends with
    // the cursor back at the start.
    if (declarator && (Cursor.value() == TKcolon || Cursor.value() == TKlbrace)) {
        SaveError(M_SyntaxErrorExpectedInstead, TokString(TKsemicolon), nullptr, nullptr);
        Cursor.setCurrent(start);
        return nullptr;
    }
    if (!declarator) {
        // `struct S;` is complete without a declarator, as is an enumeration defined here.
        if (Cursor.value() == TKsemicolon && spec && (spec->flags & (SF_ClassSpec | SF_EnumDefined)))
            return loneDeclaration(spec, context, file, line);
        // In `typedef unsigned short wchar_t;` the last word is a keyword, so ParseDeclarator
        // finds no name in it. The advance leaves the cursor on the semicolon, as for other
        // declarations.
        if (spec && (spec->flags & SF_Typedef) && Cursor.value() == KWwchar_t &&
            PeekValue() == TKsemicolon) {
            Cursor.advance();
            NormalDecl* d = loneDeclaration(spec, context, file, line);
            d->declFlags |= kWcharTypedef;
            return d;
        }
        if (Cursor.value() == TKsemicolon)
            SaveError(M_SyntaxErrorExpectedInstead, T_Declaration, nullptr, nullptr);
        else if (spec && spec->pendingClassName)
            SaveError(M_SyntaxErrorExpectedBefore, Text(T_Declaration), TokString(TKsemicolon), nullptr);
        Cursor.setCurrent(start);
        return nullptr;
    }
    NormalDeclWithList* listed =
        Options.optOrderedMembers ? new NormalDeclWithList(globStruct.currentScope, file, line) : nullptr;
    NormalDecl* d = listed ? listed : new NormalDecl(globStruct.currentScope, file, line);
    d->contextToken = static_cast<uint8_t>(context);
    d->spec = spec;
    d->declarator = declarator;
    bool declaredOne = false;
    bool missingAfterComma = false;
    // Each declarator followed by a comma is declared at once: for `int a, b, c;` the loop checks
    // a and b and leaves c to the caller.
    while (!memberFlag && Cursor.value() == OPcomma) {
        // The declaration's check releases the specifiers; every declarator
        // of the list is declared with them.
        d->spec = spec;
        d->declFlags |= kOfAList;
        d->Semantic();
        if (listed && d->var)
            listed->declared = new DeclaredVar{listed->declared, d->var};
        declaredOne = true;
        // One declaration object serves the whole list, so what belonged to the previous
        // declarator is cleared before the next is read.
        d->declarator.clear();
        d->initList = nullptr;
        d->declFlags &= ~kOfAList;
        Cursor.advance();
        ParseDeclarator(d->declarator, 0, nullptr, linkage);
        if (!d->declarator) {
            missingAfterComma = true;
            break;
        }
    }
    // The last Semantic call in the loop released the specifiers, and the returned declaration
    // needs them.
    d->spec = spec;
    if (Cursor.value() == TKsemicolon && d->declarator) {
        FlushSavedError();
        return d;
    }
    Token* here = Cursor.current();
    if (missingAfterComma) {
        SaveError(M_SyntaxErrorExpectedInstead, T_Declaration, nullptr, nullptr);
    } else if (isIdentifier(here) && !declaredOne && isIdentifier(here->prev) &&
               samePosition(here->prev, file, line, column)) {
        SaveError(M_NotTypeName, here->prev->name()->text, nullptr, nullptr);
    } else {
        // A function could have gone on with a body, other declarators with a comma, and the
        // message names the matching token.
        bool function = d->declarator && (d->declarator->kindFlags & DF_Func);
        SaveError(M_SyntaxErrorExpectedBefore, TokString(TKsemicolon), TokString(function ? TKlbrace : OPcomma), nullptr);
    }
    d->declFlags |= kMessagePending;
    d->declarator.clear();
    // Earlier declarators of the list are already declared, so going back would let them be
    // declared twice. The message is put out now, and the declaration is returned without a
    // declarator, the cursor staying at the error. With nothing declared, the object is destroyed
    // and the text can be read another way.
    if (declaredOne) {
        PutSavedError();
        return d;
    }
    d->Destroy();
    Cursor.setCurrent(start);
    return nullptr;
}
