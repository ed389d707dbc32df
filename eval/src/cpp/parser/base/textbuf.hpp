// Arenas of short texts that live as long as the front end.
#ifndef TEXTBUF_HPP
#define TEXTBUF_HPP

#include <cstddef>
#include <cstdint>

class TextBuffer {
public:
    static constexpr int32_t kBlockData = 4056;

    explicit TextBuffer(const char* name) : name_(name) {}
    ~TextBuffer() {}

    // n bytes of arena space.
    char* Allocate(size_t n)
    {
        if (static_cast<int64_t>(n) > left_)
            return GetMoreSpace(n);
        char* p = free_;
        free_ += n;
        left_ -= static_cast<int32_t>(n);
        return p;
    }
    char* GetMoreSpace(size_t n);
    // Gives back the space from p on (see the arena rules).
    void ReturnSpace(char* p);
    // A terminated copy of n bytes.
    char* Copy(const char* text, size_t n);

    int32_t BytesLeft() const { return left_; }
    const char* Name() const { return name_; }

private:
    struct Block {
        Block* next;
        int32_t size;
        char* data() { return reinterpret_cast<char*>(this + 1); }
    };
    Block* chain_ = nullptr;
    Block* current_ = nullptr;
    char* free_ = nullptr;
    int32_t left_ = 0;
    const char* name_;
};

extern TextBuffer origText;
extern TextBuffer encodeString;
extern TextBuffer tokenText;
extern TextBuffer nameBuf;
extern TextBuffer opTextBuf;

#endif
