/*
 * Turns code locations and call-stack frames into 32-bit context values and back. A context is the
 * address of the unit for the file level, or of a scope's symbol; context_of records the scopes it
 * gives out, and the reading side checks a value against that record before following it. Frame
 * queries get a section and offset from the target, which scope_at resolves to a scope.
 * select_frame moves the origin that frame_count and stack_entry count from.
 */
#include "evalctx.hpp"

#include <algorithm>
#include <cstring>
#include <string>

#include "evalhost.hpp"
#include "evalbytes.hpp"
#include "rdromr.hpp"
#include "rdrtypes.hpp"

namespace {

using evalbytes::rd32;

using u8 = std::uint8_t;
using u16 = std::uint16_t;
using u32 = std::uint32_t;

const u8 *entry_of(const RDR_Symbol *s) { return s ? reinterpret_cast<const u8 *>(s->symbol_entry()) : nullptr; }

// Kinds that open a scope: block, procedure, second procedure form, member function.
bool is_scope(const u8 *e) { return e && (e[0] == 0 || e[0] == 1 || e[0] == 8 || e[0] == 17); }

// Section name, start and length of a scope's code.
bool scope_range(const u8 *e, const char **section, u32 *start, u32 *length) {
    // The length's offset depends on the kind: 13 for a block, 29 for kind 17, 21 for kinds 1 and
    // 8.
    if (!is_scope(e)) return false;
    *section = evalbytes::text_at(e + 5);
    *start = rd32(e + 9);
    *length = rd32(e + (e[0] == 0 ? 13 : e[0] == 17 ? 29 : 21));
    return *section != nullptr;
}

}  // namespace

Eval_Contexts::Eval_Contexts(RDR_Object_Module_Reader &unit, Eval_Target &target, u16 location_type)
    : unit_(unit), target_(target), location_type_(location_type) {}

// The unit's own: the file levels of two units are two contexts, and one
// unit's is the same context for every host of it, as its scopes are.
u32 Eval_Contexts::file_context() const {
    return static_cast<u32>(reinterpret_cast<std::uintptr_t>(&unit_));
}

// Compares pointers without following them, so an unverified value may be passed.
bool Eval_Contexts::handed_out(const RDR_Symbol *scope) const {
    for (unsigned i = nfew_scopes_; i-- > 0;)
        if (few_scopes_[i] == scope) return true;
    return std::find(scopes_.rbegin(), scopes_.rend(), scope) != scopes_.rend();
}

u32 Eval_Contexts::context_of(const RDR_Symbol *scope) const {
    if (!scope) return file_context();
    // Each scope is recorded once; from the fifth distinct one on they go to the vector.
    if (!handed_out(scope)) {
        if (nfew_scopes_ < kFewScopes) few_scopes_[nfew_scopes_++] = scope;
        else scopes_.push_back(scope);
    }
    return static_cast<u32>(reinterpret_cast<std::uintptr_t>(scope));
}

bool Eval_Contexts::is_context(u32 ctx) const {
    auto *scope = reinterpret_cast<const RDR_Symbol *>(static_cast<std::uintptr_t>(ctx));
    return ctx == file_context() || handed_out(scope);
}

const RDR_Symbol *Eval_Contexts::scope_of(u32 ctx) const {
    if (ctx == file_context() || !is_context(ctx)) return nullptr;
    return reinterpret_cast<const RDR_Symbol *>(static_cast<std::uintptr_t>(ctx));
}

bool Eval_Contexts::scope_if_context(u32 ctx, const RDR_Symbol *&scope) const {
    if (ctx == file_context()) {
        scope = nullptr;
        return true;
    }
    scope = reinterpret_cast<const RDR_Symbol *>(static_cast<std::uintptr_t>(ctx));
    // On false, scope holds an unverified pointer that must not be followed.
    return handed_out(scope);
}

const RDR_Symbol *Eval_Contexts::first_in(u32 ctx) const {
    // scope_of gives null for an unknown value too; without this test such a value would list the
    // file level's symbols.
    if (!is_context(ctx)) return nullptr;
    const RDR_Symbol *scope = scope_of(ctx);
    return scope ? scope->first_child() : unit_.first_symbol_entry();
}

u32 Eval_Contexts::context_at(const char *section, u32 offset) const {
    return context_of(scope_at(section, offset));
}

// Walks siblings and goes down into the first scope that holds the offset, keeping the last match.
// With a procedure at 0x100 of length 0x40 and a block in it at 0x110 of length 0x10, offset 0x118
// gives the block and 0x130 the procedure.
const RDR_Symbol *Eval_Contexts::scope_at(const char *section, u32 offset) const {
    if (!section) return nullptr;
    const RDR_Symbol *found = nullptr;
    const RDR_Symbol *s = unit_.first_symbol_entry();
    for (int n = 0; s && n < kMaxSymbols; ++n) {
        const char *sec;
        u32 start, length;
        // Subtracting after the start test avoids start + length, which could wrap past 32 bits.
        if (scope_range(entry_of(s), &sec, &start, &length) && std::strcmp(sec, section) == 0 &&
            offset >= start && offset - start < length) {
            found = s;
            s = s->first_child();   // look for a nested block
            continue;
        }
        s = s->next_sibling();
    }
    return found;
}

bool Eval_Contexts::frame_scope(u16 frame, const RDR_Symbol *&scope) const {
    std::string section;
    u32 offset = 0, base = 0;
    if (!target_.frame(frame, &section, &offset, &base)) return false;
    scope = scope_at(section.c_str(), offset);
    return true;
}

u32 Eval_Contexts::frame_context(u16 frame) const {
    const RDR_Symbol *scope = nullptr;
    return frame_scope(frame, scope) ? context_of(scope) : 0;
}

u32 Eval_Contexts::select_frame(u16 frame) {
    const RDR_Symbol *scope = nullptr;
    if (frame_scope(frame, scope)) return select_frame(frame, scope);
    // A missing frame drops the earlier selection, so entries count from frame 0 again.
    selected_ = 0;
    return 0;
}

u32 Eval_Contexts::select_frame(u16 frame, const RDR_Symbol *scope) {
    selected_ = frame;
    return context_of(scope);
}

u16 Eval_Contexts::frame_count() const {
    u16 n = target_.frame_count();
    // With 5 frames and frame 2 selected, 3 remain; a selection past the end gives 0 instead of
    // wrapping.
    return n > selected_ ? static_cast<u16>(n - selected_) : 0;
}

u16 Eval_Contexts::context_kind(u32 ctx, u16 *kind) const {
    if (!is_context(ctx)) return 1;
    *kind = ctx == file_context() ? 1 : 2;
    return 0;
}

// Parents that open no scope are skipped. The outer scope is recorded by context_of, so the caller
// can pass it back in.
u16 Eval_Contexts::containing(u32 ctx, u32 *outer, u32 *is_file) const {
    const RDR_Symbol *s = scope_of(ctx);
    if (!s) return 1;   // the file level has no outer context
    int n = 0;
    for (const RDR_Symbol *p = s->parent(); p && n < kMaxSymbols; p = p->parent(), ++n) {
        if (is_scope(entry_of(p))) {
            *outer = context_of(p);
            *is_file = 0;
            return 0;
        }
    }
    *outer = file_context();
    *is_file = 1;
    return 0;
}

// Matches the record's address among direct members only, so neither a nested scope's symbol nor a
// copy of a record counts.
u16 Eval_Contexts::within(const u8 *sym, u32 ctx) const {
    if (!sym) return 1;
    const RDR_Symbol *s = first_in(ctx);
    for (int n = 0; s && n < kMaxSymbols; s = s->next_sibling(), ++n)
        if (entry_of(s) == sym) return 0;
    return 1;
}

u16 Eval_Contexts::stack_entry(u16 i, DbgCallStackEntry *e) const {
    std::string section;
    u32 offset = 0, base = 0;
    // Testing i first keeps selected_ + i below the target's frame count, so the cast cannot wrap.
    if (i >= frame_count() || !target_.frame(static_cast<u16>(selected_ + i), &section, &offset, &base)) return 9;
    e->context = context_at(section.c_str(), offset);
    e->base = base;
    return 0;
}
