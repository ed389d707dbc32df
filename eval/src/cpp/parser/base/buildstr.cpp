// The growable text builder of printing and mangling.
#include "msgtext.hpp"
#include "festore.hpp"
#include "sysserv.hpp"
#include "textbuf.hpp"

#include <cstring>

BuildString::~BuildString()
{
    if (text_ != inline_)
        feDelete(text_);
}

void BuildString::grow(int64_t needed)
{
    FE_ASSERT(needed < 0x7FFFFF00);
    int64_t cap = 235;
    while (cap <= needed)
        cap += 256;
    char* buf = static_cast<char*>(feNew(static_cast<size_t>(cap + 1)));
    std::memcpy(buf, text_, static_cast<size_t>(length_) + 1);
    if (text_ != inline_)
        feDelete(text_);
    text_ = buf;
    capacity_ = static_cast<int32_t>(cap);
}

BuildString& BuildString::catGrowing(const char* s, size_t n)
{
    if (static_cast<int64_t>(length_) + static_cast<int64_t>(n) >= capacity_)
        grow(static_cast<int64_t>(length_) + static_cast<int64_t>(n));
    std::memcpy(text_ + length_, s, n);
    length_ += static_cast<int32_t>(n);
    text_[length_] = '\0';
    return *this;
}

BuildString& BuildString::Cat(char c)
{
    if (length_ + 1 > capacity_)
        grow(length_ + 1);
    text_[length_++] = c;
    text_[length_] = '\0';
    return *this;
}

BuildString& BuildString::Replace(const char* s)
{
    size_t n = s ? std::strlen(s) : 0;
    if (static_cast<int64_t>(n) > capacity_)
        grow(static_cast<int64_t>(n));
    if (n)
        std::memmove(text_, s, n);
    length_ = static_cast<int32_t>(n);
    text_[length_] = '\0';
    return *this;
}

void BuildString::Truncate(size_t n)
{
    if (static_cast<int64_t>(n) < length_) {
        length_ = static_cast<int32_t>(n);
        text_[length_] = '\0';
    }
}

void BuildString::Insert(size_t pos, const char* s)
{
    size_t n = std::strlen(s);
    if (pos > static_cast<size_t>(length_))
        pos = static_cast<size_t>(length_);
    if (static_cast<int64_t>(length_) + static_cast<int64_t>(n) >= capacity_)
        grow(static_cast<int64_t>(length_) + static_cast<int64_t>(n));
    std::memmove(text_ + pos + n, text_ + pos, static_cast<size_t>(length_) - pos + 1);
    std::memcpy(text_ + pos, s, n);
    length_ += static_cast<int32_t>(n);
}

char* BuildString::TakeArena() const
{
    return nameBuf.Copy(text_, static_cast<size_t>(length_));
}

void BuildString::Erase(size_t pos, size_t n)
{
    if (pos >= static_cast<size_t>(length_))
        return;
    if (n > static_cast<size_t>(length_) - pos)
        n = static_cast<size_t>(length_) - pos;
    std::memmove(text_ + pos, text_ + pos + n, static_cast<size_t>(length_) - pos - n + 1);
    length_ -= static_cast<int32_t>(n);
}
