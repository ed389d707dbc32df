// Message texts, operator names and the growable string builder.
#ifndef MSGTEXT_HPP
#define MSGTEXT_HPP

#include "msgno.hpp"
#include <cstddef>
#include <cstdint>
#include <cstring>

struct NameTableEntry;
class Type;
class VarName;
class PgmObject;

constexpr int TX_MAX = 3131;
constexpr int MSG_TEXT_FIRST_ID = 3000;

// The message-file text of Text id 3000..3130, fetched once and cached.
const char* Text(int id);
// Forgets the cached texts (tests switch message files).
void ResetTextCache();

// Interned internal name of an operator function (token 114..165).
NameTableEntry* OpName(int token, Type* type);
// Readable text of an internal name.
const char* OpText(const char* name, VarName* var, PgmObject* scope);
// Copy of base with &1, &2, &3 replaced by a, b, c.
char* TextSubstitute(const char* base, const char* a, const char* b, const char* c);
// Writes value in decimal at p, advances p past it and terminates.
void AppendUnsignedLong(char*& p, unsigned long value);

class BuildString {
public:
    BuildString() : text_(inline_), capacity_(227), length_(0) { inline_[0] = '\0'; }
    ~BuildString();
    BuildString(const BuildString&) = delete;
    BuildString& operator=(const BuildString&) = delete;

    BuildString& Cat(const char* s) { return s ? Cat(s, std::strlen(s)) : *this; }
    // Texts that fit are added here; the rest grow the buffer first.
    BuildString& Cat(const char* s, size_t n)
    {
        if (n >= static_cast<size_t>(capacity_ - length_))
            return catGrowing(s, n);
        std::memcpy(text_ + length_, s, n);
        length_ += static_cast<int32_t>(n);
        text_[length_] = '\0';
        return *this;
    }
    BuildString& Cat(char c);
    BuildString& Replace(const char* s);
    void Truncate(size_t n);
    void SetChar(size_t pos, char c) { if (pos < static_cast<size_t>(length_)) text_[pos] = c; }
    // Removes n characters at pos.
    void Erase(size_t pos, size_t n);
    // Inserts s at position pos.
    void Insert(size_t pos, const char* s);

    const char* Text() const { return text_; }
    int32_t Length() const { return length_; }
    int32_t Capacity() const { return capacity_; }
    char Last() const { return length_ ? text_[length_ - 1] : '\0'; }
    // A copy in the "name" arena.
    char* TakeArena() const;

private:
    void grow(int64_t needed);
    BuildString& catGrowing(const char* s, size_t n);
    char* text_;
    int32_t capacity_;
    int32_t length_;
    char inline_[228];
};

extern uint8_t suppressTypeNames;
void SuppressTypeNames(int flag);

#endif
