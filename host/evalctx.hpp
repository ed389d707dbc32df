// What both evaluators' service tables share: the contexts of a compiled unit
// (its file level and its scopes: procedures, member functions and blocks),
// the walk outwards from a scope, and the call-stack frames of the stopped
// debuggee as contexts.
#pragma once

#include <cstdint>
#include <vector>

#include "evalprot.hpp"

class RDR_Object_Module_Reader;
class RDR_Symbol;
class Eval_Target;

class Eval_Contexts {
public:
    // location_type: 1 16-bit code, 2 32-bit code.
    Eval_Contexts(RDR_Object_Module_Reader &unit, Eval_Target &target, std::uint16_t location_type);
    Eval_Contexts(const Eval_Contexts &) = delete;
    Eval_Contexts &operator=(const Eval_Contexts &) = delete;

    // Contexts: the unit's file level, and the innermost scope (procedure,
    // member function or block) that holds a code location; the file level
    // when none does.
    std::uint32_t file_context() const;
    std::uint32_t context_at(const char *section, std::uint32_t offset) const;
    // That innermost scope itself; null for the file level.
    const RDR_Symbol *scope_at(const char *section, std::uint32_t offset) const;
    // The context of a call-stack frame (0 when the target has no such frame).
    std::uint32_t frame_context(std::uint16_t frame) const;
    // The innermost scope that holds a frame's code (null for the file
    // level); false when the target has no such frame.
    bool frame_scope(std::uint16_t frame, const RDR_Symbol *&scope) const;
    // The context of the frame an expression is evaluated in: the call-stack
    // entries the evaluator asks for are counted from that frame on, so that
    // a variable of a recursive function is the selected frame's own.
    std::uint32_t select_frame(std::uint16_t frame);
    // The same for a frame whose scope frame_scope told already.
    std::uint32_t select_frame(std::uint16_t frame, const RDR_Symbol *scope);
    // The number of call-stack entries from the selected frame outwards.
    std::uint16_t frame_count() const;

    // Service bodies: the kind of a context (1 file level, 2 a scope), its
    // enclosing context, whether a symbol belongs to it, a frame's entry.
    std::uint16_t context_kind(std::uint32_t ctx, std::uint16_t *kind) const;
    std::uint16_t containing(std::uint32_t ctx, std::uint32_t *outer, std::uint32_t *is_file) const;
    std::uint16_t within(const std::uint8_t *sym, std::uint32_t ctx) const;
    std::uint16_t stack_entry(std::uint16_t i, DbgCallStackEntry *e) const;

    RDR_Object_Module_Reader &unit() const { return unit_; }
    Eval_Target &target() const { return target_; }
    std::uint16_t location_type() const { return location_type_; }

    // A bound on every walk over symbols, against cyclic or endless chains.
    static constexpr int kMaxSymbols = 1 << 20;

protected:
    bool is_context(std::uint32_t ctx) const;
    // The scope a context stands for; null for the file level and for values
    // that are no context.
    const RDR_Symbol *scope_of(std::uint32_t ctx) const;
    // Whether ctx is a context, and then its scope (null for the file level).
    bool scope_if_context(std::uint32_t ctx, const RDR_Symbol *&scope) const;
    // The first symbol directly in a context (null when it holds none or is no context).
    const RDR_Symbol *first_in(std::uint32_t ctx) const;
    std::uint32_t context_of(const RDR_Symbol *scope) const;

private:
    RDR_Object_Module_Reader &unit_;
    Eval_Target &target_;
    std::uint16_t location_type_;
    // The frame that call-stack entry 0 stands for.
    std::uint16_t selected_ = 0;
    // Scopes handed out as contexts, so that a context value is only ever
    // read back as a symbol when it is one.
    // Few: the scopes of one evaluation's frames and their enclosing blocks,
    // the first of them kept in place without an allocation.
    static constexpr unsigned kFewScopes = 4;
    mutable const RDR_Symbol *few_scopes_[kFewScopes] = {};
    mutable unsigned nfew_scopes_ = 0;
    mutable std::vector<const RDR_Symbol *> scopes_;
    bool handed_out(const RDR_Symbol *scope) const;
};
