// The value stack: items linked through their link field, the top in the
// evaluation state.
#include <cstdlib>

#include "cxint.hpp"

namespace cppeval {

// A size of zero or less gives an item without a value block. On failure the result is null with
// RC_INTERNAL in cx.rc, and an item whose value block could not be had goes back to the recycler
// first.
StackItem *AllocateStackItem(int size) {
    trace("Getting Stack Item\n");
    auto *item = Recycled<StackItem>::take();
    if (!item) {
        cx.rc = RC_INTERNAL;
        return nullptr;
    }
    if (size > 0) {
        item->value = static_cast<u8 *>(zalloc(static_cast<size_t>(size)));
        if (!item->value) {
            Recycled<StackItem>::give(item);
            cx.rc = RC_INTERNAL;
            return nullptr;
        }
    }
    trace("Done Getting Stack Item\n");
    return item;
}

void FreeStackItem(StackItem *item) {
    if (!item) return;
    trace("Freeing Stack\n");
    free_block(item->value);
    free_block(item->mangled);
    Recycled<StackItem>::give(item);
    trace("Done Freeing Stack\n");
}

StackItem *PushStack(StackItem *item) {
    item->link = cx.stack_top;
    cx.stack_top = item;
    return item;
}

// The item is unlinked before its bits are unpacked and belongs to the caller from then on. An
// empty stack gives null and RC_UNDERFLOW.
StackItem *PopStack() {
    StackItem *item = cx.stack_top;
    if (!item) {
        cx.rc = RC_UNDERFLOW;
        return nullptr;
    }
    cx.stack_top = item->link;
    unpack_bits(item);
    return item;
}

void ClearStack() {
    trace("Clearing Stack\n");
    while (cx.stack_top) {
        StackItem *item = cx.stack_top;
        // The top moves on before the item is freed, since the link is read from the item itself.
        cx.stack_top = item->link;
        FreeStackItem(item);
    }
    trace("Done Clearing Stack\n");
}

u32 start_context() { return cx.scope_start ? cx.scope_start->context : cx.pContext_Info; }

u32 item_context(const StackItem *item) {
    return item && item->scope ? item->scope->context : start_context();
}

}  // namespace cppeval
