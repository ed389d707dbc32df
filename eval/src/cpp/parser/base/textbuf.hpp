// Arenas of short texts. Most live as long as the front end; one that holds
// the texts of expressions is given back to a mark when they have ended.
#ifndef TEXTBUF_HPP
#define TEXTBUF_HPP

#include <cstddef>
#include <cstdint>
#include <cstring>

class TextBuffer {
public:
    static constexpr int32_t kBlockData = 4056;

    // perExpression: the arena is given back with Release; built with
    // FE_SYSTEM_BLOCKS, each of its texts is then a block of its own, so
    // that a memory checker sees a text used after its release.
    explicit TextBuffer(const char* name, bool perExpression = false)
        : name_(name), perExpression_(perExpression)
    {
    }
    ~TextBuffer() {}

    // n bytes of arena space.
    char* Allocate(size_t n)
    {
#ifdef FE_SYSTEM_BLOCKS
        if (perExpression_)
            return OwnBlock(n);
#endif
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
    char* Copy(const char* text, size_t n)
    {
        char* p = Allocate(n + 1);
        if (n)
            std::memcpy(p, text, n);
        p[n] = '\0';
        return p;
    }

    int32_t BytesLeft() const { return left_; }
    const char* Name() const { return name_; }

private:
    struct Block {
        Block* next;
        int32_t size;
        char* data() { return reinterpret_cast<char*>(this + 1); }
    };

public:
    // The arena's state at one point. Release gives back every text taken
    // since (freeing the blocks taken for them) and goes on from there; not
    // for an arena whose space ReturnSpace gives back.
    struct Mark {
        Block* chain;
        Block* current;
        char* free;
        int32_t left;
    };
    Mark Here() const { return {chain_, current_, free_, left_}; }
    void Release(const Mark& m);
    // Blocks the arena holds (for tests).
    int32_t Blocks() const;

private:
    // A block of its own for n bytes, chained in front.
    char* OwnBlock(size_t n);
    // Whether each text has a block of its own (FE_SYSTEM_BLOCKS).
    bool perExpressionBlocks() const
    {
#ifdef FE_SYSTEM_BLOCKS
        return perExpression_;
#else
        return false;
#endif
    }
    Block* chain_ = nullptr;
    Block* current_ = nullptr;
    char* free_ = nullptr;
    int32_t left_ = 0;
    const char* name_;
    bool perExpression_;
};

extern TextBuffer origText;
extern TextBuffer encodeString;
extern TextBuffer tokenText;
extern TextBuffer nameBuf;
extern TextBuffer sharedTypeText;
extern TextBuffer opTextBuf;

#endif
