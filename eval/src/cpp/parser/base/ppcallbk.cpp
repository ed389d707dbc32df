// The preprocessor's callbacks into the front end: its message ids are
// translated into front-end messages; the other events do nothing or
// almost nothing for expressions.
#include "browse.hpp"
#include "diag.hpp"
#include "driver.hpp"
#include "msgtext.hpp"
#include "options.hpp"
#include "sysserv.hpp"
#include "../cxxcurs.hpp"

#include <cpppp.hpp>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

// Argument kinds: 0 none, 1 and 2 counted text, 3 text, 4 "%i", 5 "%lu",
// 6 "%u", 7 one character. Types: 0 normal, 1 special, 2 ignored, 3 not used.
struct PpTran {
    // The front-end message number, -1 where the entry has none.
    int32_t message;
    // How the first and second argument are to be formatted, using the kind codes above.
    uint8_t kind1, kind2;
    // The message insert, counted from 1, that each argument fills; 0 drops the argument. Entry 53
    // has 2 and 1, so its arguments change places.
    int32_t insert1, insert2;
    uint8_t type;
};

// Maps a preprocessor message id, 0 to 86, to its front-end message. The constructor first gives
// every entry type 3 and then fills in the ids in use, so an id without a set line stops at the
// assertion in ppError.
struct TranTable {
    PpTran e[87];
    constexpr TranTable() : e{}
    {
        for (PpTran& t : e)
            t = {-1, 0, 0, 0, 0, 3};
        set(0, M_CharacterConstantEmpty, 0, 0, 0, 0, 0);
        set(1, M_CharacterConstantHoldsMoreOne, 1, 0, 0, 0, 0);
        set(2, M_CharacterConstantHoldsMoreCharacters, 1, 0, 0, 0, 1);
        set(3, M_CharactersAppearInsideCommentComments, 0, 0, 0, 0, 0);
        set(6, M_ConditionDirectiveEvaluated, 1, 1, 1, 0, 0);
        set(9, M_ValueDividedZero, 1, 0, 0, 0, 0);
        set(11, M_NameDeclaredTwice, 1, 1, 1, 0, 0);
        set(12, M_NoMatchingIf, 0, 0, 0, 0, 1);
        set(13, M_NoMatchingIf, 0, 0, 0, 0, 1);
        set(17, M_NoMatchingIf, 0, 0, 0, 0, 1);
        set(14, M_SourceFileEmpty, 0, 0, 0, 0, 0);
        set(18, M_SourceFileDoesNotEnd, 0, 0, 0, 0, 0);
        set(19, M_ConditionalDirectiveNotEnded, 0, 0, 0, 0, 0);
        set(20, M_ExpectedInstead, 1, 1, 0, 2, 1);
        set(21, M_NotMacroName, 1, 1, 0, 1, 0);
        set(22, M_MacroUsedWrongNumberArguments, 1, 0, 1, 0, 0);
        set(23, M_CommentBeginsNotEnded, 6, 0, 0, 0, 1);
        set(25, M_IncludeFileCannotFound, 3, 3, 1, 0, 0);
        set(26, M_FileCannotRead, 1, 3, 1, 0, 0);
        set(27, M_FloatingPointConstantOutRange, 1, 0, 0, 0, 0);
        set(28, M_ProtectedNameCannotDefinedOr, 1, 0, 1, 0, 0);
        set(29, M_ProtectedNameCannotDefinedOr, 1, 0, 1, 0, 0);
        set(31, M_IncludeFileNameNotValid, 1, 0, 0, 0, 0);
        set(32, M_CharacterNotValid, 7, 0, 1, 0, 1);
        set(33, M_OperatorCannotStandStartMacro, 1, 0, 0, 0, 0);
        set(34, M_ConditionIfOrElifDirective, 1, 0, 0, 0, 0);
        set(35, M_CharacterEscapeSequenceNotValid, 1, 0, 0, 0, 0);
        set(38, M_CharacterEscapeSequenceNotValid, 1, 0, 0, 0, 0);
        set(36, M_FloatingPointConstantNotValid, 1, 0, 0, 0, 0);
        set(37, M_NumberNotValid, 1, 0, 0, 0, 0);
        set(39, M_NumberNotValid, 1, 0, 0, 0, 0);
        set(42, M_NumberNotValid, 1, 0, 0, 0, 0);
        set(40, M_ExpectedInstead, 1, 1, 0, 2, 1);
        set(41, M_WideCharacterNotValid, 4, 0, 0, 0, 0);
        set(43, M_CharacterNotValidOctalNumber, 7, 0, 0, 0, 0);
        set(45, M_DirectiveNotValid, 1, 0, 0, 0, 0);
        set(48, M_DirectiveNotValid, 1, 0, 0, 0, 0);
        set(47, M_MacroExpandsTooDeeplyLevels, 3, 6, 1, 2, 0);
        set(49, M_IncludeFileCannotFound, 1, 0, 1, 0, 0);
        set(51, M_CallMacroNotEndedArgument, 1, 1, 1, 2, 0);
        set(52, M_ExpectedInstead, 1, 0, 0, 0, 1);
        set(53, M_InternalError, 3, 6, 2, 1, 0);
        set(54, M_NumberDoesNotFitBits, 1, 0, 0, 0, 0);
        set(57, M_MacroDefinedTwiceDifferentTexts, 1, 0, 1, 0, 0);
        set(59, M_MacroDefinedTwiceDifferentTexts, 1, 0, 1, 0, 0);
        set(58, M_NotMacroName, 1, 0, 1, 0, 0);
        set(60, M_NotMacroName, 1, 0, 1, 0, 0);
        set(61, M_LineNumberLineDirectiveNot, 1, 0, 0, 0, 0);
        set(62, M_LineNumberLineDirectiveNot, 1, 0, 0, 0, 0);
        set(63, M_ExpectedInstead, 1, 1, 0, 2, 1);
        set(69, M_DirectiveNotKnown, 1, 0, 1, 0, 0);
        set(70, M_StorageExhaustedWhileTextPreprocessed, 3, 4, 0, 0, 0);
        set(71, M_PretokenizedFileCannotUsed, 1, 0, 0, 0, 0);
        set(72, M_LengthPrefixedStringLongerCharacters, 6, 0, 0, 0, 0);
        set(73, -1, 0, 0, 0, 0, 0);
        set(74, -1, 0, 0, 0, 0, 0);
        set(75, M_IncludeNestsTooDeeply, 1, 0, 1, 0, 0);
        set(78, M_OperatorMustFollowedMacroParameter, 1, 1, 0, 0, 0);
        set(79, M_MacroUsedWrongNumberArguments, 1, 0, 1, 0, 0);
        set(83, M_PragmaNotKnownIgnored, 1, 0, 1, 0, 0);
        set(85, M_CharacterConstantNotEnded, 0, 0, 0, 0, 0);
        set(86, M_StringLiteralNotEndedLine, 0, 0, 0, 0, 0);
    }
    constexpr void set(int id, int32_t m, uint8_t k1, uint8_t k2, int32_t i1, int32_t i2,
                       uint8_t type)
    {
        e[id] = {m, k1, k2, i1, i2, type};
    }
};

// Being constexpr, the table is built during compilation, and a set call with an id past the array
// would not compile.
constexpr TranTable ppMsgTranTab;

// Set by the first call of ppLine and not cleared in this file, so the messages there come at most
// once.
bool lineSeen;

// The text of one argument, read as the preprocessor hands it over (its
// own insert kind decides the representation) and formatted as the entry asks.
bool argumentText(int ppKind, uint8_t kind, const void* arg, std::string& out)
{
    // The only failure; ppError then reports an internal error in place of the message.
    if (kind > 7)
        return false;
    // An unused or null argument counts as success and leaves out empty, which the special cases
    // in ppError test for.
    if (kind == 0 || !arg)
        return true;
    uint32_t number = 0;
    // ppKind tells what arg points to, so it must come from the same id's row in ppMsgInserts; a
    // wrong kind would read the memory as another type.
    switch (ppKind) {
    case ppInsName: {
        const ppName* n = static_cast<const ppName*>(arg);
        // A name asked for in a numeric format is still given as its text.
        if (kind >= 4 && kind <= 6) {
            out.assign(n->text ? n->text : "", n->text ? n->length : 0);
            return true;
        }
        out.assign(n->text ? n->text : "", n->text ? n->length : 0);
        // One character is wanted, so the name is cut to its first; an empty name stays empty.
        if (kind == 7)
            out = out.substr(0, 1);
        return true;
    }
    case ppInsNumber:
        number = *static_cast<const uint32_t*>(arg);
        break;
    case ppInsChar:
        // Going through unsigned char keeps high characters positive: 0xE4 gives 228.
        number = static_cast<unsigned char>(*static_cast<const char*>(arg));
        // For the numeric kinds 4 to 6 the character's code is printed instead, so 'A' comes out
        // as "65".
        if (kind == 7 || kind <= 3) {
            out.assign(1, static_cast<char>(number));
            return true;
        }
        break;
    default:
        return true;
    }
    char buf[21];
    // Only kind 4 is signed: 0xFFFFFFFF prints as "-1" here and as "4294967295" in the other two
    // formats.
    if (kind == 4)
        std::snprintf(buf, sizeof buf, "%i", static_cast<int>(number));
    else if (kind == 5)
        std::snprintf(buf, sizeof buf, "%lu", static_cast<unsigned long>(number));
    else
        std::snprintf(buf, sizeof buf, "%u", number);
    out = buf;
    return true;
}

// Reports a failure of the translation itself at the preprocessor's current position, since the
// message being translated can't be formed.
void unknown(const char* what)
{
    ppCoords at;
    ppGetCoords(&at);
    error(M_InternalError, at.file, at.line, static_cast<long>(at.column) - 1, "-", "-", what);
}

} // namespace

extern "C" {

// Looks up the entry, formats the two arguments into their inserts, lets special ids add fixed
// words and passes the result to error. Answers 1 when a message was issued and 0 when it was
// dropped or could not be translated.
int ppError(int id, ppCoords* where, const void* a, const void* b)
{
    FE_ASSERT(id >= 0 && id < 87);
    const PpTran& e = ppMsgTranTab.e[id];
    // This comes before the check for type 3, so while input is being drained even an id without
    // an entry is passed over quietly.
    if (e.type == 2 || drainingInput)
        return 0;
    FE_ASSERT(e.type != 3);
    ppCoords at;
    if (where)
        at = *where;
    else
        ppGetCoords(&at);
    // Arguments can reach only the first two inserts; the third is passed on empty.
    std::string ins[3];
    const void* args[2] = {a, b};
    const uint8_t kinds[2] = {e.kind1, e.kind2};
    const int32_t index[2] = {e.insert1, e.insert2};
    for (int i = 0; i < 2; ++i) {
        FE_ASSERT(index[i] >= 0 && index[i] <= 2);
        std::string text;
        // The preprocessor's own table says how to read the argument and the entry's kind says how
        // to write it.
        if (!argumentText(ppMsgInserts[id][i], kinds[i], args[i], text)) {
            unknown("Unknown pp argument type in ppError()");
            return 0;
        }
        // Insert numbers count from 1 and the array from 0.
        if (index[i])
            ins[index[i] - 1] = text;
    }
    // Special entries need words that the preprocessor doesn't supply, or supplies only in part.
    // The assertions check that the table left the insert free before it is filled.
    if (e.type == 1) {
        switch (id) {
        case 2:
            ins[0] = "4";
            break;
        case 12:
        case 13:
        case 17:
            FE_ASSERT(ins[0].empty() && ins[1].empty());
            // Three ids share one message and differ only in the directive named, so 13 gives
            // "else".
            ins[0] = id == 12 ? "elif" : id == 13 ? "else" : "endif";
            break;
        case 20:
            FE_ASSERT(ins[0].empty());
            ins[0] = Text(T_Identifier);
            // The second insert is the text that was met; when that is empty, the spelling of
            // token 2 stands in.
            if (ins[1].empty())
                ins[1] = TokString(2);
            break;
        case 23:
            FE_ASSERT(ins[0].empty() && ins[1].empty());
            ins[0] = "/*";
            break;
        // The message shows the character and also its code: '@' in the first insert puts "0x40"
        // in the second. The cast stops a high character from being sign-extended, which would
        // overflow the short buffer's format.
        case 32: {
            FE_ASSERT(ins[1].empty());
            char buf[8];
            std::snprintf(buf, sizeof buf, "0x%.2x",
                          ins[0].empty() ? 0u : static_cast<unsigned char>(ins[0][0]));
            ins[1] = buf;
            break;
        }
        case 52:
        case 40:
            // Id 52 brings no second argument, so its insert is filled first; after that both ids
            // name the right parenthesis as the expected token.
            if (id == 52) {
                FE_ASSERT(ins[1].empty());
                ins[1] = TokString(2);
            }
            FE_ASSERT(ins[0].empty() && !ins[1].empty());
            ins[0] = TokString(TKrparen);
            break;
        case 63:
            FE_ASSERT(ins[0].empty() && !ins[1].empty());
            ins[0] = Text(T_Identifier);
            break;
        // Reached if an entry is marked special in the table without getting a case here.
        default:
            unknown("Unknown special message in ppError()");
            return 0;
        }
    }
    // The strings belong to this call, so the pointers handed over are good only until it returns.
    error(e.message, at.file, at.line, static_cast<long>(at.column) - 1, ins[0].c_str(),
          ins[1].c_str(), ins[2].c_str());
    return 1;
}

// The exception is a plain int and passes up through the preprocessor's own frames, so the handler
// around an expression has to catch that type.
void ppAbort(int)
{
    // An unrecoverable preprocessor failure while an expression is handled
    // abandons that expression instead of ending the debugger's process.
    if (feEntryActive)
        throw 0;
    std::abort();
}

void ppExp(ppName) {}
void ppList(ppName) {}
void ppPragma(ppCoords*)
{
    Cursor.doPragma();
}
// Answers null whatever the name, as does the system variant below, so the directories in Options
// play no part in these two.
char** ppUserIncludePath(ppName*)
{
    return nullptr;
}
char** ppSystemIncludePath(ppName*)
{
    return nullptr;
}
void ppInclude(ppCoords*, ppCoords*) {}
void ppEndSource(ppCoords*) {}
void ppEndInclude(ppCoords*, ppCoords*) {}

void ppConditional(uint8_t kind, uint32_t, ppCoords* start, ppCoords* end)
{
    if (!Options.optBrowse)
        return;
    // Kind 3 is recorded at its start position, other kinds at their end. A null position records
    // nothing.
    ppCoords* at = kind == 3 ? start : end;
    if (at)
        BrowseEndRange(static_cast<int>(at->file), static_cast<int>(at->line),
                       static_cast<int>(at->line) + 1);
}

int ppLine(ppCoords* where, ppCoords*)
{
    if (lineSeen)
        return 0;
    // Set before the options are looked at, so a first call with both switched off also silences
    // later ones.
    lineSeen = true;
    ppCoords at = {};
    if (where)
        at = *where;
    if (Options.optLineWarning)
        error(M_LineDirectiveMet, at.file, at.line, static_cast<long>(at.column) - 1, nullptr, nullptr, nullptr);
    if (Options.optBrowse)
        error(M_BrowseInformationDoesNotFollow, at.file, at.line, static_cast<long>(at.column) - 1, nullptr, nullptr, nullptr);
    return 0;
}

} // extern "C"
