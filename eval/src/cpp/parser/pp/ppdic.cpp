// The name dictionary: 4231 hashed buckets of entries that are never removed.
#include "ppint.hpp"

ppDicEntry* ppBuckets[PP_BUCKETS];
ppDicEntry* ppDicFree = nullptr;

uint32_t ppHash(ppName name)
{
    uint32_t h = 0;
    for (uint32_t i = 0; i < name.length; ++i)
        h = h * 33 + static_cast<uint8_t>(name.text[i]);
    return h;
}

ppDicEntry* ppFindName(ppName name, uint32_t hash)
{
    for (ppDicEntry* e = ppBuckets[hash % PP_BUCKETS]; e; e = e->next)
        if (e->name.length == name.length &&
            (name.length == 0 || std::memcmp(e->name.text, name.text, name.length) == 0))
            return e;
    return nullptr;
}

int ppEnterName(ppName name, uint32_t hash, ppDicEntry** out)
{
    ppDicEntry* e = ppFindName(name, hash);
    if (e) {
        *out = e;
        return 1;
    }
    e = ppTakeFree(ppDicFree, 500);
    uint32_t b = hash % PP_BUCKETS;
    e->next = ppBuckets[b];
    ppBuckets[b] = e;
    e->name.text = ppCopyText(name.text, name.length);
    e->name.length = name.length;
    *out = e;
    return 0;
}

static ppDicEntry* ppEnterZ(const char* name)
{
    ppName n = {static_cast<uint32_t>(std::strlen(name)), name};
    ppDicEntry* e;
    ppEnterName(n, ppHash(n), &e);
    return e;
}

ppDicEntry* ppEnterDirective(const char* name, uint8_t code)
{
    ppDicEntry* e = ppEnterZ(name);
    e->flags |= DF_DIRECTIVE;
    e->specialCode = code;
    return e;
}

ppDicEntry* ppEnterVariableMacro(const char* name)
{
    ppDicEntry* e = ppEnterZ(name);
    e->flags |= DF_MACRO | DF_VARIABLE;
    e->protect = 1;
    e->replacement = nullptr;
    e->parameters = nullptr;
    return e;
}

ppDicEntry* ppEnterDigraph(const char* name, uint8_t value)
{
    ppDicEntry* e = ppEnterZ(name);
    e->flags |= DF_ALTWORD;
    e->specialCode = value;
    e->protect = 1;
    if (e->flags & DF_MACRO) {
        ppMsg(28, nullptr, &e->name);
        e->flags &= static_cast<uint8_t>(~DF_MACRO);
    }
    return e;
}

ppDicEntry* ppDummyDr()
{
    ppDicEntry* e = ppTakeFree(ppDicFree, 500);
    e->name.text = "$$dummy$$";
    e->name.length = 9;
    return e;
}

// The preprocessor kind of the operator an alternative word spells.
uint8_t ppAltWordKind(uint8_t fe)
{
    for (uint8_t k = K_ARROW; k <= K_SEMI; ++k)
        if (ppTokenTab[k].feValue == fe)
            return k;
    return K_OTHER;
}

ppDicEntry* ppEnterKeyword(const char* name, uint8_t value)
{
    ppDicEntry* e = ppEnterZ(name);
    e->flags |= DF_KEYWORD;
    e->keywordValue = value;
    return e;
}

ppDicEntry* ppRemoveKeyword(const char* name)
{
    ppName n = {static_cast<uint32_t>(std::strlen(name)), name};
    ppDicEntry* e = ppFindName(n, ppHash(n));
    if (e)
        e->flags &= static_cast<uint8_t>(~DF_KEYWORD);
    return e;
}

ppDicEntry* ppProtectName(const char* name, uint8_t mark)
{
    ppDicEntry* e = ppEnterZ(name);
    e->protect = mark;
    return e;
}

uint8_t* ppGetMacroUserInfo(ppName name)
{
    ppDicEntry* e = ppFindName(name, ppHash(name));
    return e && (e->flags & DF_MACRO) ? &e->userInfo : nullptr;
}

void ppInitppdicStatic()
{
    ppDicFree = nullptr;
    std::memset(ppBuckets, 0, sizeof ppBuckets);
}
