// Mangled texts of types and names in the length-prefixed scheme.
#include "mangle.hpp"
#include "diag.hpp"
#include "hashtab.hpp"
#include "msgtext.hpp"
#include "sysserv.hpp"
#include "textbuf.hpp"
#include "../cxxcurs.hpp"
#include "../cxxtype.hpp"

#include <cstdio>
#include <cstring>

namespace {

// Turns types and names into compact texts for mangled names. Each type's Mangle builds its text
// from the texts of its parts and stores it in the type, so later calls return at once; a second,
// non-local text marks classes local to a block. MangleName joins a name, its class and its
// arguments, and mangleArgs shortens repeated argument types. During a checked call this flag is
// 1, and mangleDerived clears it on meeting a class that cannot be named, which MangleName then
// reports as an error.
uint8_t checkingFlag;

void catNumber(BuildString& b, unsigned long v)
{
    // Most numbers are a name's length, of one or two digits.
    if (v < 100) {
        if (v >= 10)
            b.Cat(static_cast<char>('0' + v / 10));
        b.Cat(static_cast<char>('0' + v % 10));
        return;
    }
    // Large enough for the 20 digits of a 64-bit value; p is left after the last digit, which
    // gives the length.
    char num[24];
    char* p = num;
    AppendUnsignedLong(p, v);
    b.Cat(num, static_cast<size_t>(p - num));
}

// Length and name; an encoded template instance name (leading digit) is
// written as it stands.
void catName(BuildString& b, const NameTableEntry* n)
{
    // No name gives the same "0" as an empty one; a name such as "Foo" gives "3Foo".
    if (!n) {
        b.Cat('0');
        return;
    }
    FE_ASSERT(n->length >= 0);
    size_t length = static_cast<size_t>(n->length);
    if (!(length && n->text[0] >= '0' && n->text[0] <= '9'))
        catNumber(b, length);
    b.Cat(n->text, length);
}

void keep(Type* t, const BuildString& m, const BuildString& nl)
{
    // A non-null mangledText is the sign that a type is done, so both texts are set together here.
    t->mangledText = KeptTypeText(t, m);
    // The texts stay as long as the arena: equal texts share one copy.
    bool same = m.Length() == nl.Length() && std::memcmp(m.Text(), nl.Text(), static_cast<size_t>(m.Length())) == 0;
    t->nonLocalMangledText = same ? t->mangledText : KeptTypeText(t, nl);
}

// Derived forms: prefix + the subtype's texts. Pointers and references
// also tell a checked name that they lead to a class that cannot be named.
const char* mangleDerived(TypeWithSubType* t, const char* prefix, bool pointerLike = true)
{
    if (t->mangledText)
        return t->mangledText;
    if (checkingFlag && pointerLike) {
        ClassType* c = GetTheClass(t);
        if (c && c->name && c->name->IsInternal() && (c->classFlags & CF_Unnameable))
            checkingFlag = 0;
    }
    // The subtype must be mangled first, since both of its texts are read below. Prefix "P" and
    // "3Foo" give "P3Foo".
    t->subtype->Mangle();
    BuildString m, nl;
    m.Cat(prefix).Cat(t->subtype->mangledText);
    nl.Cat(prefix).Cat(t->subtype->nonLocalMangledText);
    keep(t, m, nl);
    return t->mangledText;
}

// The classes enclosing scope, outermost first.
int enclosingClasses(PgmObject* scope, ClassType** out, int max)
{
    int n = 0;
    // Walks outwards from scope and stops at the first one that is not a class. For A::B::C this
    // collects C, B, A, and the swap loop below turns it into A, B, C.
    for (PgmObject* s = scope; s && s->IsClassObject() && n < max; s = s->container)
        out[n++] = s->TheClass();
    for (int i = 0; i < n / 2; ++i) {
        ClassType* x = out[i];
        out[i] = out[n - 1 - i];
        out[n - 1 - i] = x;
    }
    return n;
}

bool localToBlock(PgmObject* scope)
{
    return scope && scope->IsBlockObject();
}

void mangleArgs(BuildString& b, FuncType* f)
{
    ArgType* args[1024];
    int n = 0;
    for (ArgType* a = f->args; a && n < 1024; a = a->next)
        args[n++] = a;
    for (int i = 0; i < n;) {
        // Counts how many arguments in a row have the same type, so that the run is written as one
        // unit. A result of 18 from EqualType is taken as the same type.
        int count = 1;
        while (i + count < n && EqualType(args[i]->type, args[i + count]->type) == 18)
            ++count;
        int ref = -1;
        // Looks for the first earlier argument of this type; positions count from 1. For types X,
        // Y, X the third refers to 1, giving the text of X, that of Y and "T1".
        for (int j = 0; j < i; ++j)
            if (EqualType(args[j]->type, args[i]->type) == 18) {
                ref = j + 1;
                break;
            }
        int remaining = count;
        // A type not seen before is written in full once, and only the rest of its run refers back
        // to it.
        if (ref < 0) {
            b.Cat(args[i]->type->Mangle());
            ref = i + 1;
            --remaining;
        }
        // The repeat count has one digit, so long runs are split. Twelve arguments of type X give
        // the text of X, then "N91" for nine repeats and "N21" for the last two.
        while (remaining > 9) {
            b.Cat("N9");
            catNumber(b, static_cast<unsigned long>(ref));
            if (ref > 9)
                b.Cat('_');
            remaining -= 9;
        }
        if (remaining == 1) {
            b.Cat('T');
            catNumber(b, static_cast<unsigned long>(ref));
        } else if (remaining >= 2) {
            b.Cat('N');
            catNumber(b, static_cast<unsigned long>(remaining));
            catNumber(b, static_cast<unsigned long>(ref));
        }
        // A position of two or more digits is closed with "_", as in "T12_", so that its digits do
        // not run into what follows.
        if (remaining >= 1 && ref >= 10)
            b.Cat('_');
        i += count;
    }
}

} // namespace

void AddBlockQualifier(BuildString& b, ClassType* cls)
{
    // The object's address serves as its identity, so two local classes of the same name get
    // different texts while both exist.
    char buf[32];
    std::snprintf(buf, sizeof buf, "L%lx_",
                  static_cast<unsigned long>(reinterpret_cast<uintptr_t>(cls)));
    b.Cat(buf);
}

const char* MangleName(const char* name, PgmObject* scope, FuncType* type, int global,
                       int checked, Type* resultType)
{
    if (checked) {
        FE_ASSERT(type != nullptr);
        checkingFlag = 1;
    }
    FE_ASSERT(name != nullptr);
    BuildString b;
    // For f in class Foo with function flag 0x8 and no arguments the result is "f__3FooCFv".
    // Without a type the text ends after the class, as in "x__3Foo".
    b.Cat(name).Cat("__");
    if (scope && scope->IsClassObject()) {
        ClassType* cls = scope->TheClass();
        if (cls->IsLocal())
            AddBlockQualifier(b, cls);
        // The name of a template instance is used as it stands, without a length or enclosing
        // classes.
        if (cls->hasTemplateArgs)
            b.Cat(cls->NameText());
        else
            b.Cat(cls->Mangle());
    }
    if (type) {
        FE_ASSERT(global);
        if (type->funcFlags & 0x8)
            b.Cat('C');
        if (type->funcFlags & 0x10)
            b.Cat('V');
        b.Cat('F');
        if (resultType)
            b.Cat("__r").Cat(resultType->Mangle());
        if (type->args) {
            mangleArgs(b, type);
            // Can only be tested after mangleArgs, because the flag is cleared while the argument
            // types are being mangled.
            if (checked && !checkingFlag) {
                const char* printed = FuncType::PrintArgs(type, name, scope);
                error(M_FunctionUsesClassNoName, Cursor.file(), Cursor.line(), Cursor.column(), printed, nullptr,
                      nullptr);
            }
            if (type->ellipsis)
                b.Cat('e');
        } else {
            b.Cat(type->ellipsis ? 'e' : 'v');
        }
    }
    // Only a checked call resets the flag. FuncType::Mangle comes back here unchecked for nested
    // function types and must not disturb the outer check.
    if (checked)
        checkingFlag = 0;
    return b.TakeArena();
}

const char* BaseType::Mangle()
{
    if (mangledText)
        return mangledText;
    BuildString m;
    if (signToken == KWsigned)
        m.Cat('S');
    else if (signToken == KWunsigned)
        m.Cat('U');
    m.Cat(letter);
    mangledText = nonLocalMangledText = KeptTypeText(this, m);
    return mangledText;
}

const char* QualType::Mangle()
{
    // Room for both letters and the terminator; const comes before volatile, so both give "CV".
    char prefix[3] = {};
    int k = 0;
    if (kind & T_Const)
        prefix[k++] = 'C';
    if (kind & T_Volatile)
        prefix[k++] = 'V';
    return mangleDerived(this, prefix, false);
}

const char* PtrType::Mangle()
{
    return mangleDerived(this, (kind & T_Seg16) ? "OP" : "P");
}

const char* ArrayType::Mangle()
{
    if (mangledText)
        return mangledText;
    BuildString prefix;
    prefix.Cat('A');
    // A dimension of 10 gives "A10_" before the element type; a negative one leaves out the number
    // and gives "A_".
    if (dimension >= 0)
        catNumber(prefix, static_cast<unsigned long>(dimension));
    prefix.Cat('_');
    return mangleDerived(this, prefix.Text(), false);
}

const char* RefType::Mangle()
{
    return mangleDerived(this, "R");
}

const char* MemPtrType::Mangle()
{
    if (mangledText)
        return mangledText;
    BuildString prefix;
    prefix.Cat('M');
    // Only the class's own name goes in, without its enclosing classes: "M3Foo" and then the type
    // of the member.
    if (ofClass->hasTemplateArgs)
        prefix.Cat(ofClass->NameText());
    else
        catName(prefix, ofClass->name);
    return mangleDerived(this, prefix.Text(), false);
}

const char* FuncType::Mangle()
{
    if (mangledText)
        return mangledText;
    // An empty name makes the result start with "__", which the +2 below skips. A function without
    // arguments then gives "Fv_" and its return type.
    const char* args = MangleName("", nullptr, this, 1, 0, nullptr);
    subtype->Mangle();
    BuildString m, nl;
    m.Cat(args + 2).Cat('_').Cat(subtype->mangledText);
    nl.Cat(args + 2).Cat('_').Cat(subtype->nonLocalMangledText);
    keep(this, m, nl);
    return mangledText;
}

const char* OverloadedFuncType::Mangle()
{
    FE_ASSERT(!"Mangle of the overloaded-function type");
    return "";
}

const char* EnumeratorType::Mangle()
{
    FE_ASSERT(!"Mangle of an enumerator type");
    return "";
}

const char* ClassType::Mangle()
{
    if (mangledText)
        return mangledText;
    ClassType* chain[64];
    int n = enclosingClasses(this, chain, 64);
    BuildString m;
    if (n > 1) {
        m.Cat('Q');
        catNumber(m, static_cast<unsigned long>(n));
        m.Cat('_');
    }
    // Remembers where the names begin, after any "Q2_" part, for the insertion further down.
    size_t names = static_cast<size_t>(m.Length());
    for (int i = 0; i < n; ++i)
        catName(m, chain[i]->name);
    // Kept before the insertion below changes the buffer. A class B in A gives "Q2_1A1B", and if A
    // is local to a block the second text is "Q2_L1A1B".
    mangledText = KeptTypeText(this, m);
    // The non-local text differs only for a class local to a block: an "L"
    // before the names.
    if (n > 0 && (chain[0]->IsLocal() || localToBlock(chain[0]->container))) {
        m.Insert(names, "L");
        nonLocalMangledText = KeptTypeText(this, m);
    } else {
        nonLocalMangledText = mangledText;
    }
    return mangledText;
}

const char* EnumType::Mangle()
{
    if (mangledText)
        return mangledText;
    ClassType* chain[64];
    int n = enclosingClasses(container, chain, 64);
    BuildString m, nl;
    if (n > 0) {
        m.Cat('Q');
        // The enum counts as one more level than its classes, so E in class A gives "Q2_1A1E".
        catNumber(m, static_cast<unsigned long>(n + 1));
        m.Cat('_');
        nl.Cat(m.Text());
    }
    for (int i = 0; i < n; ++i) {
        catName(m, chain[i]->name);
        if (i == 0 && (chain[0]->IsLocal() || localToBlock(chain[0]->container)))
            nl.Cat('L');
        catName(nl, chain[i]->name);
    }
    catName(m, name);
    if (localToBlock(container))
        nl.Cat('L');
    // The second text marks the enum's own name with "E", as in "Q2_1AE1E", so the two texts of an
    // enum differ even outside a block.
    nl.Cat('E');
    catName(nl, name);
    keep(this, m, nl);
    return mangledText;
}
