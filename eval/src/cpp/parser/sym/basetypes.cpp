// Base types, one shared object per letter and signedness for the life of
// the front end, and the constant conversions of base and enumeration
// types.
#include "../cxxtype.hpp"
#include "../cxxcurs.hpp"
#include "../base/sysserv.hpp"
#include "../base/target.hpp"

#include "../base/msgtext.hpp"
#include "../base/textbuf.hpp"

#include <cfenv>
#include <cmath>

namespace {

constexpr int kBaseTypes = 29;
BaseType* baseTable[kBaseTypes + 1];

uint32_t letterBits(char letter)
{
    switch (letter) {
    case 'c': return 0x100;
    case 's':
    case 't': return 0x400;
    case 'i': return 0x200;
    case 'l': return 0x800;
    case 'w': return 0x500;
    case 'f': return 0x1000;
    case 'd': return 0x2000;
    case 'r': return 0x4000;
    case 'A': return 0x20000;
    default: return 0;
    }
}

long narrow(long value, char letter, bool isSigned)
{
    switch (letter) {
    case 'c': return isSigned ? static_cast<long>(static_cast<int8_t>(value)) : (value & 0xFF);
    case 's': return isSigned ? static_cast<long>(static_cast<int16_t>(value)) : (value & 0xFFFF);
    default: return value;
    }
}

// Truncated toward zero with floating exceptions left clear, then reduced
// to the letter's width.
long double truncateTo(long double value, char letter, bool isSigned)
{
    long double whole = std::trunc(value);
    std::feclearexcept(FE_ALL_EXCEPT);
    long double r;
    if (!std::isfinite(whole)) {
        r = 0;
    } else {
        long double m = std::fmod(whole, 4294967296.0L);
        if (m < 0)
            m += 4294967296.0L;
        uint32_t low = static_cast<uint32_t>(m);
        switch (letter) {
        case 'c': r = isSigned ? static_cast<int8_t>(low) : static_cast<uint8_t>(low); break;
        case 's': r = isSigned ? static_cast<int16_t>(low) : static_cast<uint16_t>(low); break;
        default: r = isSigned ? static_cast<int32_t>(low) : static_cast<long double>(low); break;
        }
    }
    std::feclearexcept(FE_ALL_EXCEPT);
    return r;
}

} // namespace

BaseType* CreateBaseType(char letter, uint8_t signToken)
{
    if (signToken == KWsigned && (letter == 'i' || letter == 's' || letter == 't' || letter == 'l'))
        signToken = 0;
    for (int i = 0; i < kBaseTypes; ++i) {
        BaseType* b = baseTable[i];
        if (!b) {
            b = new BaseType;
            b->outlives = 1;
            b->letter = letter;
            b->signToken = signToken;
            if (letter == 'v') {
                b->kind = T_Void;
            } else {
                b->kind = T_Arith | letterBits(letter);
                if (signToken == KWsigned)
                    b->kind |= T_Signed;
                else if (signToken == KWunsigned)
                    b->kind |= T_Unsigned;
            }
            baseTable[i] = b;
            baseTable[i + 1] = nullptr;
            return b;
        }
        if (b->letter == letter && b->signToken == signToken)
            return b;
    }
    return nullptr;
}

BaseType* CreateBaseType(uint8_t base, uint8_t modifier, uint8_t sign)
{
    char letter = 'i';
    switch (base) {
    case 0:
    case KWint:
        letter = modifier == KWlong ? 'l' : modifier == KWshort ? 's' : modifier == KWint32 ? 't' : 'i';
        break;
    case KWchar: letter = 'c'; break;
    case KWdouble: letter = modifier == KWlong ? 'r' : 'd'; break;
    case KWfloat: letter = 'f'; break;
    case KWwchar_t: letter = 'w'; break;
    case KWvoid: letter = 'v'; break;
    default: FE_ASSERT(false);
    }
    return CreateBaseType(letter, sign);
}

BaseType* CreateBaseTypeForToken(uint8_t token)
{
    if (token == KWlong || token == KWshort)
        return CreateBaseType(0, token, 0);
    if (token == KWsigned || token == KWunsigned)
        return CreateBaseType(0, 0, token);
    return CreateBaseType(token, 0, 0);
}

char* KeptTypeText(const Type* t, const BuildString& b)
{
    if (!t || !t->outlives)
        return b.TakeArena();
    return sharedTypeText.Copy(b.Text(), static_cast<size_t>(b.Length()));
}

void DestroyBaseTypes()
{
    ForgetMemberStructures();
    for (int i = 0; i <= kBaseTypes; ++i) {
        delete baseTable[i];
        baseTable[i] = nullptr;
    }
}

long BaseType::ConvertLong(long value) const
{
    if (letter == 'w')
        return BaseTypeForWcharT()->ConvertLong(value);
    if (letter == 'i' || letter == 'l' || letter == 't')
        return value;
    return narrow(value, letter, IsSignedIntegral());
}

long double BaseType::ConvertLongDouble(long double value) const
{
    if (kind & 0x7000) {
        if (letter == 'f')
            return static_cast<float>(value);
        if (letter == 'd')
            return static_cast<double>(value);
        FE_ASSERT(IsLongDouble());
        return value;
    }
    if (letter == 'v' || letter == 'A')
        return value;
    if (letter == 'w')
        return BaseTypeForWcharT()->ConvertLongDouble(value);
    return truncateTo(value, letter, IsSignedIntegral());
}

long EnumType::ConvertLong(long value) const
{
    FE_ASSERT(letter == 'c' || letter == 's' || letter == 'i' || letter == 't');
    return narrow(value, letter, kind & T_Signed);
}

long double EnumType::ConvertLongDouble(long double value) const
{
    FE_ASSERT(letter == 'c' || letter == 's' || letter == 'i' || letter == 't');
    return truncateTo(value, letter, kind & T_Signed);
}

EnumType::~EnumType()
{
    while (enumerators) {
        EnumeratorNode* n = enumerators;
        enumerators = n->next;
        delete n;
    }
    container = nullptr;
}
