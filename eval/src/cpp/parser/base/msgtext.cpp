// Fixed texts from the message file, operator names and text helpers.
#include "msgtext.hpp"
#include "festore.hpp"
#include "hashtab.hpp"
#include "sysserv.hpp"
#include "textbuf.hpp"
#include "../cxxcurs.hpp"
#include "../cxxsymb.hpp"
#include "../cxxtype.hpp"

#include <cstdlib>
#include <cstring>

// Turns message ids, operator tokens and internal names into readable text. Text fetches a message
// once and keeps the pointer, while OpName and OpText work from one table indexed by token minus
// 114, the first giving the interned internal name and the second the wording for a reader.
// Wording that has to be put together goes through BuildString and is then copied, either to
// opTextBuf for the table or to the arena for the caller. OpText also reads suppressTypeNames, so
// that flag has to be set before the call it should affect.
uint8_t suppressTypeNames;

void SuppressTypeNames(int flag)
{
    suppressTypeNames = flag ? 1 : 0;
}

namespace {

// One slot per id, so 3000 uses slot 0 and 3130 uses slot 130. A null slot means not fetched yet.
const char* textCache[TX_MAX - MSG_TEXT_FIRST_ID];

struct OpEntry {
    const char* name;
    NameTableEntry* interned;
    const char* text;
};

// The position is the token minus 114, so the order must not change: "__ml" at index 1 is token
// 115 and "__op" at index 51 is token 165. A null text is built on first use, whereas an empty one
// counts as final.
OpEntry opTable[52] = {
    {"", nullptr, ""},         {"__ml", nullptr, nullptr},  {"__dv", nullptr, nullptr},
    {"__md", nullptr, nullptr}, {"__pl", nullptr, nullptr}, {"__mi", nullptr, nullptr},
    {"__ls", nullptr, nullptr}, {"__rs", nullptr, nullptr}, {"__ad", nullptr, nullptr},
    {"__er", nullptr, nullptr}, {"__or", nullptr, nullptr}, {"__as", nullptr, nullptr},
    {"__co", nullptr, nullptr}, {"__lt", nullptr, nullptr}, {"__gt", nullptr, nullptr},
    {"__cm", nullptr, nullptr}, {"__rf", nullptr, nullptr}, {"__pp", nullptr, nullptr},
    {"__mm", nullptr, nullptr}, {"__rm", nullptr, nullptr}, {"__le", nullptr, nullptr},
    {"__ge", nullptr, nullptr}, {"__eq", nullptr, nullptr}, {"__ne", nullptr, nullptr},
    {"__aa", nullptr, nullptr}, {"__oo", nullptr, nullptr}, {"__nt", nullptr, nullptr},
    {"__amu", nullptr, nullptr}, {"__adv", nullptr, nullptr}, {"__amd", nullptr, nullptr},
    {"__apl", nullptr, nullptr}, {"__ami", nullptr, nullptr}, {"__als", nullptr, nullptr},
    {"__ars", nullptr, nullptr}, {"__aad", nullptr, nullptr}, {"__aer", nullptr, nullptr},
    {"__aor", nullptr, nullptr}, {"__ct", nullptr, "constructor"},
    {"__dt", nullptr, "destructor"}, {"__cl", nullptr, "operator()"},
    {"__vc", nullptr, nullptr}, {"__nw", nullptr, "operator new"},
    {"__dl", nullptr, "operator delete"}, {"__pm", nullptr, "member pointer"},
    {"__pmf", nullptr, "member pointer"}, {"__sinit", nullptr, ""},
    {"__sterm", nullptr, ""}, {"__", nullptr, ""}, {"__vfp", nullptr, ""},
    {"__vtt", nullptr, ""}, {"__vftyp", nullptr, ""},
    {"__op", nullptr, "conversion function"}};

constexpr int kOpFirst = 114;
// The name table each cached operator name was interned in.
uint32_t opTableOf[52];
constexpr int kConversion = 165;

// Gives the fixed text if there is one, otherwise joins "operator" and the token's spelling and
// stores the result in the table, so the work is done once per token.
const char* builtText(int token)
{
    OpEntry& e = opTable[token - kOpFirst];
    if (e.text)
        return e.text;
    BuildString b;
    b.Cat("operator");
    // Token 154 needs two spellings, the left and the right bracket.
    if (token == 154) {
        b.Cat(TokString(TKlbracket)).Cat(TokString(TKrbracket));
    } else {
        const char* sp = TokString(token);
        // A spelling that starts like a word needs a blank, or it would run into "operator"; a
        // symbol is joined directly.
        if ((sp[0] >= 'a' && sp[0] <= 'z') || (sp[0] >= 'A' && sp[0] <= 'Z') || sp[0] == '_')
            b.Cat(' ');
        b.Cat(sp);
    }
    // The table keeps this pointer after b is gone, so it needs a copy and not b's own buffer.
    e.text = opTextBuf.Copy(b.Text(), static_cast<size_t>(b.Length()));
    return e.text;
}

} // namespace

const char* Text(int id)
{
    FE_ASSERT(id < TX_MAX);
    FE_ASSERT(id >= MSG_TEXT_FIRST_ID);
    // The reference lets the fetch below fill the cache in place. If the fetch gives null, the
    // slot stays empty and the next call tries again.
    const char*& slot = textCache[id - MSG_TEXT_FIRST_ID];
    if (!slot)
        slot = RetrieveMessage(MSG_TEXT, id, nullptr, nullptr, nullptr);
    return slot;
}

void ResetTextCache()
{
    // Only the pointers are dropped; the texts themselves are not freed here.
    for (const char*& s : textCache)
        s = nullptr;
}

NameTableEntry* OpName(int token, Type* type)
{
    FE_ASSERT(token >= kOpFirst && token <= kConversion);
    OpEntry& e = opTable[token - kOpFirst];
    // A conversion's name depends on its target type, so it is encoded afresh on each call and the
    // cached entry is not reused. Without a type the encoded part is empty.
    if (token == kConversion) {
        e.interned = EncodeName(e.name, type ? type->Mangle() : "");
        return e.interned;
    }
    // The name table belongs to one expression: an entry cached from
    // another table is looked up again.
    uint32_t& table = opTableOf[token - kOpFirst];
    if (!e.interned || table != nameTable.Generation()) {
        e.interned = nameTable.Find(e.name, -1, 1);
        table = nameTable.Generation();
    }
    return e.interned;
}

// Tries a "__tf" prefix first, then exact names, then names that merely begin with a table entry.
// A name that matches nothing is returned as the same pointer.
const char* OpText(const char* name, VarName* var, PgmObject* scope)
{
    FE_ASSERT(name != nullptr);
    // The digits give the length of a part to skip: in "__tf3abc__ml", n is 3, "abc" is passed
    // over and "__ml" is looked up. A length beyond the end of the string returns the name
    // unchanged.
    if (std::strncmp(name, "__tf", 4) == 0) {
        const char* p = name + 4;
        unsigned long n = 0;
        while (*p >= '0' && *p <= '9')
            n = n * 10 + static_cast<unsigned long>(*p++ - '0');
        if (n > std::strlen(p))
            return name;
        return OpText(p + n, var, nullptr);
    }
    int token = -1;
    bool prefix = false;
    // Tokens up to 158 must match in full, which keeps "__pm" and "__pmf" apart.
    for (int t = kOpFirst; t <= 158; ++t)
        if (std::strcmp(opTable[t - kOpFirst].name, name) == 0) {
            token = t;
            break;
        }
    if (token < 0) {
        for (int t = 159; t <= kConversion; ++t) {
            // Entry 161 is just "__" and would match nearly any internal name as a prefix.
            if (t == 161)
                continue;
            const char* en = opTable[t - kOpFirst].name;
            if (std::strncmp(en, name, std::strlen(en)) == 0) {
                token = t;
                prefix = true;
                break;
            }
        }
    }
    if (token < 0)
        return name;
    if (prefix) {
        // With a function type at hand the text names the target type, taken from the function's
        // return type; otherwise the table's general wording is used.
        if (token == kConversion && var && var->type && var->type->IsFuncType()) {
            BuildString b;
            b.Cat("operator").Cat(' ');
            FuncType* f = static_cast<FuncType*>(var->type);
            b.Cat(Type::Print(f->subtype, suppressTypeNames ? nullptr : f->typeName, nullptr,
                              scope));
            return b.TakeArena();
        }
        return opTable[token - kOpFirst].text;
    }
    if ((token == 151 || token == 152) && var) {
        if (!var->scope || !var->scope->IsClassObject())
            return name;
        ClassType* cls = var->scope->TheClass();
        BuildString b;
        if (token == 151) {
            // The class qualifier is added only when the reader's scope is another one, giving
            // C::C instead of C.
            if (scope != var->scope)
                b.Cat(Type::Print(cls, nullptr, scope)).Cat("::");
            b.Cat(cls->NameText());
        } else {
            b.Cat('~').Cat(cls->NameText());
        }
        return b.TakeArena();
    }
    return builtText(token);
}

char* TextSubstitute(const char* base, const char* a, const char* b, const char* c)
{
    FE_ASSERT(base != nullptr);
    BuildString out;
    const char* args[3] = {a, b, c};
    for (const char* p = base; *p; ++p) {
        // A null argument leaves its marker in the text: "&1 or &2" with a = "x" and b = null
        // gives "x or &2". Inserted text is not scanned again, so markers inside an argument stay
        // as they are.
        if (p[0] == '&' && p[1] >= '1' && p[1] <= '3' && args[p[1] - '1']) {
            out.Cat(args[p[1] - '1']);
            ++p;
        } else {
            out.Cat(*p);
        }
    }
    return out.TakeArena();
}

void AppendUnsignedLong(char*& p, unsigned long value)
{
    char digits[24];
    int n = 0;
    // Digits come out lowest first, so 305 is stored as 5, 0, 3 and copied backwards. Testing
    // after the first pass makes 0 print as "0".
    do {
        digits[n++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value);
    while (n)
        *p++ = digits[--n];
    *p = '\0';
}
