// The host's service table for the C++ evaluator: the same unit contexts,
// memory, registers and call stack as the C evaluator's table, in the
// argument orders the C++ engine calls them with, with the class services
// (where a class is defined, the symbol of a scope) and the type and symbol
// records of the readers. There is no object model: the object-model services
// answer "not an object". Every call can be logged with its arguments.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "cppevalprot.hpp"
#include "evalctx.hpp"
#include "evalhost.hpp"
#include "zubhost.hpp"

// What a C++ host learnt while answering: kept by a caller across the
// hosts of one unit, so that the expressions of a stop do not ask anew.
struct CPP_Host_Answers {
    // Section-name texts of the static entries handed out.
    std::set<std::uint32_t> section_names;
    // Type tables of the other units whose statics were handed out.
    std::set<RDR_Debug_Type_Table *> other_tables;
    // The entries answered so far, by a hash of their index: an expression
    // asks for the same few entries again and again, and an entry once
    // found stays while the unit's reader lives (its tables only ever add).
    // asked: the object model's count of questions when its tables were learnt.
    struct Entry {
        RDR_Debug_Type_Table *table;
        std::uint32_t index;
        const _TYPE_ENTRY *entry;
        std::uint32_t asked;
    };
    static constexpr std::size_t kEntries = 256;
    Entry entries[kEntries] = {};
    static std::size_t slot(const _TYPE_INDEX &ti) {
        return (ti.index ^ (static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(ti.table)) >> 4)) % kEntries;
    }
    Entry &entry(const _TYPE_INDEX &ti) { return entries[slot(ti)]; }
    const Entry &entry(const _TYPE_INDEX &ti) const { return entries[slot(ti)]; }
    // The symbol searches answered so far (entry null: none found), by the
    // scope searched (null for the file level), the flags and the name, kept
    // by a hash of the three; the symbol records do not change while the
    // unit's reader lives. A name too long for the slot is searched anew.
    struct Searched {
        const void *scope;
        std::uint32_t flags;
        std::uint32_t hash;
        const _SYMBOL_ENTRY *entry;
        char name[28];
    };
    static constexpr std::size_t kSets = 16, kWays = 4;
    Searched searched[kSets * kWays] = {};
    // The way of each set that the next answer of the set replaces.
    std::uint8_t next_way[kSets] = {};
    // Where classes are defined, as the class searches answered (holder null:
    // the file level), by the scope asked from (null: the file level) and the
    // class; the symbol records do not change while the unit's reader lives.
    struct Classed {
        const RDR_Symbol *scope;
        RDR_Debug_Type_Table *table;
        std::uint32_t index;
        const RDR_Symbol *holder;
        bool used;
    };
    static constexpr std::size_t kClassed = 8;
    Classed classed[kClassed] = {};
    std::uint8_t next_classed = 0;
    // What the file-level searches learnt of the module's units, kept longer
    // than the stop where the caller has it.
    std::shared_ptr<C_Unit_Enumerators> units;
    // The variables of other loaded modules handed out.
    Foreign_Globals foreign;
};

class CPP_Eval_Host : public Eval_Contexts {
public:
    using Answers = CPP_Host_Answers;
    // location_type: 1 16-bit code, 2 32-bit code. kept: answers of an earlier
    // host of the same unit to go on with (the unit's type and symbol records
    // outlive both hosts), else the host keeps its own.
    CPP_Eval_Host(RDR_Object_Module_Reader &unit, Eval_Target &target, std::uint16_t location_type = 2,
                  Answers *kept = nullptr);
    ~CPP_Eval_Host();

    // The 27-slot table to hand to the evaluator's initialiser. Its services
    // answer for this host; the last host made (or activated) serves them.
    DbgAnyFn *services() { return table_; }
    void activate();

    // One service call: its slot and its arguments as 32-bit words in order (a
    // type index by value as its two words, pointers as their values), and the
    // name text of the register and symbol searches.
    struct Call {
        unsigned slot;
        std::vector<std::uint32_t> args;
        std::string name;
    };
    void log_calls(bool on);
    bool logging() const { return logging_; }
    const std::vector<Call> &calls() const { return calls_; }
    void clear_calls() { calls_.clear(); }
    // Kept only while logging: a call costs nothing otherwise.
    void log(unsigned slot, std::initializer_list<std::uint32_t> args, const char *name = nullptr) {
        if (logging_) record(slot, args, name);
    }

    // Service bodies (called through the table).
    // An entry answered before and not since completed by the object model
    // comes from the host's table of answers.
    static const _TYPE_ENTRY *answered(const Answers &answers, const _TYPE_INDEX &ti) {
        const Answers::Entry &a = answers.entry(ti);
        return a.table == ti.table && a.index == ti.index && a.entry && a.asked == Host_Object_Model::asked()
                   ? a.entry
                   : nullptr;
    }
    std::uint16_t type_entry(_TYPE_INDEX ti, const _TYPE_ENTRY **out) {
        if (const _TYPE_ENTRY *e = answered(answers_, ti)) {
            *out = e;
            return 0;
        }
        return type_entry_anew(ti, out);
    }
    // A symbol of the context itself (its procedure's parameters and locals, a
    // block's locals, the file level's statics and type names), chosen by the
    // flag word: variables (0x60258, 0x258), the storage of a static data member
    // by its recorded name (0x210), type names (0x9100); 0x80000 may be added.
    // At the file level, variables are also looked for among the statics of
    // the module's other units. Status 8 when there is none.
    std::uint16_t search(std::uint32_t ctx, const char *name, std::uint32_t mode, std::uint32_t flags,
                         const _SYMBOL_ENTRY **out);
    // The context holding the type name of a class or structure: ctx or the
    // first context outwards that names it, else the file level.
    std::uint16_t class_context(std::uint32_t ctx, _TYPE_INDEX cls, std::uint32_t *out);
    std::uint16_t block_symbol(std::uint32_t ctx, const _SYMBOL_ENTRY **out);
    // The load base of a section as a static symbol entry names it: the
    // section-name text of an entry this host handed out, or a section number.
    std::uint16_t map_section(std::uint32_t section, std::uint32_t *base);
    std::uint16_t get_register(std::uint32_t id, void *buf16);
    std::uint16_t set_register(std::uint32_t id, const void *value);

    static CPP_Eval_Host *current;

private:
    std::uint16_t type_entry_anew(_TYPE_INDEX ti, const _TYPE_ENTRY **out);
    // The search behind class_context, from a context the host handed out.
    std::uint32_t holder_context(std::uint32_t ctx, _TYPE_INDEX cls);
    void record(unsigned slot, std::initializer_list<std::uint32_t> args, const char *name);
    bool ours(const _TYPE_INDEX &ti);
    void learn_tables(const std::uint8_t *entry);
    // The symbol a search answers, or null: the context's own, then at the
    // file level a static of another unit.
    const _SYMBOL_ENTRY *find_in(std::uint32_t ctx, const char *name, std::uint32_t flags);
    const _SYMBOL_ENTRY *find_among(const RDR_Symbol *first, const char *name, std::uint32_t flags, bool statics_only);
    // Whether the type, through typedefs, is an enumeration with an enumerator of the name.
    bool has_enumerator(_TYPE_INDEX ti, const char *name);

    DbgAnyFn table_[DBG_SERVICE_SLOTS] = {};
    bool logging_ = false;
    std::vector<Call> calls_;
    // The unit's own type table.
    RDR_Debug_Type_Table *own_table_;

private:
    std::unique_ptr<Answers> own_answers_;
    Answers &answers_;
};
