// Text arenas: blocks of 4056 data bytes; larger requests get a block of
// their own that is chained in front but never becomes the current block.
#include "textbuf.hpp"
#include "festore.hpp"
#include "sysserv.hpp"

#include <cstdlib>
#include <cstring>

TextBuffer origText("origText");
// The texts of names and literals, which belong to the expressions that
// interned them.
TextBuffer encodeString("encodeString", true);
TextBuffer tokenText("tokenText");
// Printed and mangled texts of the expressions; the texts of the types that
// outlive them are the session's.
TextBuffer nameBuf("name", true);
TextBuffer sharedTypeText("sharedTypeText");
TextBuffer opTextBuf("OpText");

char* TextBuffer::OwnBlock(size_t n)
{
    if (n > 0x7FFFFFF0u)
        OutOfMemory(0, 0, __FILE__, __LINE__);
    Block* b = static_cast<Block*>(std::malloc(n + sizeof(Block)));
    if (!b)
        OutOfMemory(0, 0, __FILE__, __LINE__);
    b->next = chain_;
    b->size = static_cast<int32_t>(n);
    chain_ = b;
    return b->data();
}

char* TextBuffer::GetMoreSpace(size_t n)
{
    FE_ASSERT(static_cast<int64_t>(n) > left_);
    if (n > static_cast<size_t>(kBlockData))
        return OwnBlock(n);
    Block* b = static_cast<Block*>(std::malloc(kBlockData + sizeof(Block)));
    if (!b)
        OutOfMemory(0, 0, __FILE__, __LINE__);
    b->next = chain_;
    b->size = kBlockData;
    chain_ = b;
    current_ = b;
    free_ = b->data() + n;
    left_ = kBlockData - static_cast<int32_t>(n);
    return b->data();
}

void TextBuffer::ReturnSpace(char* p)
{
    if (!p)
        return;
    if (current_ && p >= current_->data() && p <= free_) {
        left_ += static_cast<int32_t>(free_ - p);
        free_ = p;
        return;
    }
    if (chain_ && chain_ != current_ && chain_->size > kBlockData && p == chain_->data()) {
        Block* b = chain_;
        chain_ = b->next;
        std::free(b);
    }
}

void TextBuffer::Release(const Mark& m)
{
    // The blocks taken since the mark are the ones in front of its chain;
    // the first of them of the usual size stays, empty and current, so that
    // the next texts do not take a block again.
    Block* kept = nullptr;
    while (chain_ && chain_ != m.chain) {
        Block* b = chain_;
        chain_ = b->next;
        if (b->size == kBlockData && !perExpressionBlocks()) {
            std::free(kept);
            kept = b;
        } else {
            std::free(b);
        }
    }
    if (kept) {
        kept->next = chain_;
        chain_ = kept;
        current_ = kept;
        free_ = kept->data();
        left_ = kBlockData;
        return;
    }
    current_ = m.current;
    free_ = m.free;
    left_ = m.left;
}

int32_t TextBuffer::Blocks() const
{
    int32_t n = 0;
    for (Block* b = chain_; b; b = b->next)
        ++n;
    return n;
}

