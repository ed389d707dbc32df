// The name rule shared by primary expressions, member names and
// declarator names, and the operator-function-id rule.
#include "parser.hpp"
#include "../cxxsymb.hpp"
#include "../cxxtype.hpp"
#include "../base/msgtext.hpp"

namespace {

bool isBaseKeyword(TokenValues v) { return v >= KWchar && v <= KWvoid; }

void notePosition(NameInfo& info, Token* t)
{
    info.line = t->line();
    info.file = static_cast<int16_t>(t->file());
    // IdentifierFromName adds the one back when it builds the node.
    info.column = static_cast<int16_t>(t->column - 1);
    info.sequence = t->seq;
    info.hidden = t->IsHidden();
}

// Whether the identifier at the cursor is to be read as a type name.
bool identifierIsType(Token* t)
{
    // A name before "::" takes the type path in ParseName, where only the form T::~U succeeds.
    if (PeekValue() == TKcoloncolon)
        return true;
    // Without this mark the name is taken as an ordinary one and no lookup is made.
    if (!(t->flags & TM_FailedTemplateId))
        return false;
    uint8_t isType = 0;
    ScopeChain* link = FindAnyName(t->name(), globStruct.currentScope, isType);
    return link && isType;
}

// Type of the pseudo-destructor T::~U after a type name.
void pseudoDestructor(NameInfo& info)
{
    // Each failure returns here with info.type still null. ParseName then sees neither a name nor
    // a type and goes back to its own start.
    Token* back = Cursor.current();
    if (Cursor.value() != TKcoloncolon)
        return;
    Cursor.advance();
    if (Cursor.value() != OPcompl) {
        Cursor.setCurrent(back);
        return;
    }
    Cursor.advance();
    if (Cursor.value() != TKid) {
        Cursor.setCurrent(back);
        return;
    }
    // The type recorded is the one named after "~"; the name before "::" has only been stepped
    // over. After a qualifier the search uses FindType with the class that ParseName made current.
    TypeChain* link = info.qualified ? FindType(Cursor.current()->name(), globStruct.currentScope)
                                     : FindAnyType(Cursor.current()->name(),
                                                   globStruct.currentScope);
    if (link && link->TName()) {
        info.type = link->TName()->type;
        Cursor.advance();
    } else {
        Cursor.setCurrent(back);
    }
}

} // namespace

void ParseName(NameInfo& info, uint8_t noClassWalk)
{
    (void)noClassWalk;
    info = NameInfo();
    // The current scope is changed freely below to steer the lookups. The restorer puts it back on
    // return, so the scope that was reached must be copied to info before the end.
    ScopeRestorer outer;
    Token* mark = Cursor.current();
    info.marked = (mark->flags2 & 0x08) != 0;
    if (Cursor.value() == TKid || Cursor.value() == TKtypeToken) {
        TypeName* q = ParseClassQualifiers(info.qualifier);
        if (q) {
            ClassType* cls = ClassOf(q);
            FE_ASSERT(cls != nullptr);
            // Set before the switch, so that the destructor and type lookups there start in the
            // class named by the qualifier.
            globStruct.currentScope = cls;
            info.qualified = 1;
        }
    }
    // Fetched after the qualifiers, which may have moved the cursor, so the position noted is that
    // of the name itself.
    Token* t = Cursor.current();
    switch (static_cast<int>(Cursor.value())) {
    case TKid:
        notePosition(info, t);
        if (!identifierIsType(t)) {
            info.name = t->name();
            Cursor.advance();
        } else {
            Cursor.advance();
            pseudoDestructor(info);
        }
        break;
    case OPcompl:
        notePosition(info, t);
        Cursor.advance();
        if (Cursor.value() == TKid) {
            NameTableEntry* id = Cursor.current()->name();
            if (info.qualified) {
                // A qualified destructor is resolved to its class at once. It gets the name OpName
                // returns for TKlparen, and the class found becomes the scope stored in info.
                ClassType* d = ResolveDtorName(id, globStruct.currentScope, 1);
                if (d) {
                    info.name = OpName(TKlparen, nullptr);
                    Cursor.advance();
                    globStruct.currentScope = d;
                } else {
                    SaveError(M_SyntaxErrorExpectedInstead, "__dt", nullptr, nullptr);
                }
            } else {
                // Without a qualifier no class is looked up. The plain identifier is kept, and the
                // flag later becomes EF_IsDestructorName on the node.
                info.destructor = 1;
                info.name = id;
                Cursor.advance();
            }
        } else if (isBaseKeyword(Cursor.value()) && !info.qualified) {
            // This is the form ~int. When neither an identifier nor a base keyword follows, as in
            // ~(x), nothing is recorded and the "~" is unread again at the end.
            info.type = Specifier::BaseTypeOf(static_cast<uint8_t>(Cursor.value()), 0, 0);
            Cursor.advance();
        }
        break;
    case KWoperator:
        notePosition(info, t);
        info.op = ParseOperatorName(info.conversionType, info.conversionName, outer.scope());
        if (info.op)
            info.name = OpName(info.op, info.conversionType);
        break;
    default:
        if (isBaseKeyword(t->value()) && !info.qualified) {
            Token* keyword = t;
            Cursor.advance();
            if (Cursor.value() == TKcoloncolon) {
                Cursor.advance();
                if (Cursor.value() == OPcompl) {
                    Cursor.advance();
                    // The keyword must be the same on both sides: int::~int is accepted, while
                    // int::~char leaves info.type null and the cursor returns to the first
                    // keyword.
                    if (Cursor.value() == keyword->value()) {
                        notePosition(info, keyword);
                        info.type = Specifier::BaseTypeOf(
                            static_cast<uint8_t>(keyword->value()), 0, 0);
                        Cursor.advance();
                    }
                }
            }
            if (!info.type)
                Cursor.setCurrent(keyword);
        }
        break;
    }
    // Success means a name or a type was found. Otherwise the cursor also gives back any
    // qualifiers already read, though info may still hold them.
    if (info.name || info.type)
        info.scope = globStruct.currentScope;
    else
        Cursor.setCurrent(mark);
}

uint8_t ParseOperatorName(Type*& conversionType, intptr_t& conversionName, PgmObject* outerScope)
{
    (void)outerScope;
    // Steps over the operator keyword. A failure below does not move the cursor back; ParseName
    // does that when no name results.
    Cursor.advance();
    conversionType = nullptr;
    conversionName = 0;
    uint8_t code = 0;
    // Set when a message has already been saved, so that the general check at the end does not add
    // a second one.
    bool saved = false;
    TokenValues v = Cursor.value();
    if (v >= OPfirst && v <= OPlast) {
        // A single-token operator uses its token value as its code. The forms below have no such
        // token and get fixed codes: 153 for (), 154 for [], 155 for new, 156 for delete and 165
        // for a conversion.
        code = v;
        Cursor.advance();
    } else if (v == TKlparen || v == TKlbracket) {
        TokenValues closer = v == TKlparen ? TKrparen : TKrbracket;
        Cursor.advance();
        if (Cursor.value() == closer) {
            code = v == TKlparen ? 153 : 154;
            Cursor.advance();
        } else {
            SaveError(M_SyntaxErrorExpectedInstead, TokString(closer), nullptr, nullptr);
            saved = true;
        }
    } else if (v == KWnew || v == KWdelete) {
        code = v == KWnew ? 155 : 156;
        Cursor.advance();
    } else {
        Type* type = nullptr;
        intptr_t name = ParseTypeName(type, 0, 0, 1, 1, 1, nullptr);
        if (type) {
            code = 165;
            conversionType = type;
            conversionName = name;
        }
    }
    // Reached without a code when no type could be read either. The four tokens tested here get a
    // message that names them; others get the general one.
    if (!code && !saved) {
        v = Cursor.value();
        if (v == TKquestion || v == TKdot || v == TKdotstar || v == TKcoloncolon)
            SaveError(M_CannotDeclaredOperator, TokString(v), nullptr, nullptr);
        else
            SaveError(M_SyntaxErrorExpectedInstead, T_Operator, nullptr, nullptr);
    }
    return code;
}

eIdentifier* IdentifierFromName(const NameInfo& info, bool qualified)
{
    // The node belongs to the scope current at the call, which ParseName has already restored. The
    // scope where the name was read goes separately into idScope.
    eIdentifier* id = new eIdentifier(globStruct.currentScope, info.file, info.line,
                                      info.column + 1);
    id->name = info.name;
    id->ambigQualifier = info.qualifier;
    id->idScope = info.scope;
    if (info.type) {
        id->flags |= EF_HasPresetType;
        id->type = info.type;
    }
    // Either source is enough: the caller's argument or a qualifier that ParseName found.
    if (qualified || info.qualified)
        id->flags |= EF_ExactScopeLookup | EF_IsExplicitlyQualified;
    if (info.destructor)
        id->flags |= EF_IsDestructorName;
    if (info.hidden)
        id->flags |= EF_IsGenerated;
    if (info.marked)
        id->flags |= EF_Marked;
    return id;
}
