// Stand-in reader of mangled type texts.
#include "standin_demangle.hpp"
#include "../cxxcurs.hpp"
#include "../cxxsymb.hpp"
#include "../cxxtype.hpp"
#include "../base/hashtab.hpp"

#include <cstring>

namespace {

// Parses a mangled type text by recursive descent and builds the front-end type through the Create
// functions. type() gathers leading qualifiers, then chooses by the next letter, calling itself
// for an inner type and classNamed(name(), ...) for classes. The methods share the cursor p, which
// moves forward through the text, and a null result at one level makes the levels above it null
// too.
struct Reader {
    const char* p;
    PgmObject* scope;
    int depth;

    bool number(long& n)
    {
        if (*p < '0' || *p > '9')
            return false;
        n = 0;
        while (*p >= '0' && *p <= '9') {
            n = n * 10 + (*p++ - '0');
            if (n > 100000)
                return false;
        }
        return true;
    }

    NameTableEntry* name()
    {
        long n;
        // Checked against the rest of the text, so a length of 9 before three remaining characters
        // cannot carry p past the terminator.
        if (!number(n) || n <= 0 || static_cast<long>(std::strlen(p)) < n)
            return nullptr;
        NameTableEntry* e = nameTable.Find(p, static_cast<int32_t>(n), 1);
        p += n;
        return e;
    }

    ClassType* classNamed(NameTableEntry* n, PgmObject* in)
    {
        if (!n)
            return nullptr;
        TypeChain* link = FindType(n, in);
        if (!link || !link->TName() || !link->TName()->type ||
            !link->TName()->type->IsClassType())
            return nullptr;
        return static_cast<ClassType*>(link->TName()->type);
    }

    Type* type()
    {
        // Not decremented on return, so it counts the type() calls for the whole text: 200 pass
        // and the next fails.
        if (++depth > 200)
            return nullptr;
        uint8_t sign = 0;
        uint32_t quals = 0;
        for (;;) {
            if (*p == 'C')
                quals |= T_Const;
            else if (*p == 'V')
                quals |= T_Volatile;
            else if (*p == 'S')
                sign = KWsigned;
            else if (*p == 'U')
                sign = KWunsigned;
            else
                break;
            ++p;
        }
        Type* t = nullptr;
        char c = *p;
        // strchr also matches the terminator, so the test on c keeps the end of the text from
        // counting as a letter.
        if (std::strchr("cdfilrsvwt", c) && c) {
            ++p;
            t = CreateBaseType(c, sign);
        } else if (c == 'P' || c == 'R') {
            ++p;
            Type* sub = type();
            if (sub)
                t = c == 'P' ? static_cast<Type*>(CreatePtrType(sub))
                             : static_cast<Type*>(CreateRefType(sub));
        } else if (c == 'A') {
            ++p;
            // An omitted dimension stays -1: A_i gives -1, A10_i gives 10.
            long n = -1;
            if (*p != '_' && !number(n))
                return nullptr;
            if (*p++ != '_')
                return nullptr;
            Type* e = type();
            if (e)
                t = CreateArrayType(e, static_cast<int32_t>(n));
        } else if (c == 'M') {
            ++p;
            ClassType* cls = classNamed(name(), nullptr);
            Type* m = cls ? type() : nullptr;
            if (m)
                t = CreateMemPtrType(m, cls);
        } else if (c == 'Q') {
            ++p;
            if (*p < '1' || *p > '9')
                return nullptr;
            int levels = *p++ - '0';
            if (*p == '_')
                ++p;
            // Each name is looked up in the class before it: Q23Foo3Bar has two levels, Foo at
            // file scope and then Bar inside Foo.
            PgmObject* in = nullptr;
            ClassType* cls = nullptr;
            for (int i = 0; i < levels; ++i) {
                cls = classNamed(name(), in);
                if (!cls)
                    return nullptr;
                in = cls;
            }
            t = cls;
        } else if (c >= '1' && c <= '9') {
            t = classNamed(name(), nullptr);
        }
        // Qualifiers apply to the type that follows them: PCc is a pointer to const c, CPc a const
        // pointer to c.
        if (t && quals)
            t = CreateQualType(t, quals);
        return t;
    }
};

} // namespace

Type* StandInDemangleType(const char* text, PgmObject* scope)
{
    if (!text)
        return nullptr;
    Reader r{text, scope, 0};
    Type* t = r.type();
    // Leftover characters reject the text: ii reads one type and stops before the second i.
    return t && *r.p == '\0' ? t : nullptr;
}
