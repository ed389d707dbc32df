// The host's service table for the C evaluator: types and symbols from a
// compiled unit's reader, memory, registers and the call stack from the
// stopped debuggee (an Eval_Target the front end supplies).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "evalctx.hpp"
#include "evalprot.hpp"

class DSL_Thread;
class RDR_Object_Module_Reader;
class RDR_Symbol;

// A register named so that no variable of the program takes its place: the
// name after this mark (reserved to the implementation, as a name beginning
// with two underscores is) is a register's alone. The symbol searches find
// nothing for such a name; the register lookup takes the name after the mark.
inline constexpr char kRegisterMark[] = "__tarndbg_register_";
// The register's name after the mark; null when the name has no mark.
inline const char *marked_register(const char *name) {
    for (const char *m = kRegisterMark; *m; ++m, ++name)
        if (*name != *m) return nullptr;
    return name;
}

// What the evaluator's services need of the stopped debuggee.
class Eval_Target {
public:
    virtual ~Eval_Target();
    // Status 0 all read, 6 partly read (*nread valid), anything else failed.
    virtual std::uint16_t read(std::uint32_t addr, std::uint32_t len, void *buf, std::uint32_t *nread) = 0;
    virtual std::uint16_t write(std::uint32_t addr, std::uint32_t len, const void *buf, std::uint32_t *nwritten) = 0;
    // Load address of a section of the unit's module, named "1", "2", ...
    virtual bool section_base(const char *section, std::uint32_t *base) = 0;
    // Frames of the stopped thread, 0 the innermost: where it executes and
    // the base automatic variables are relative to.
    virtual std::uint16_t frame_count() = 0;
    virtual bool frame(std::uint16_t i, std::string *section, std::uint32_t *offset, std::uint32_t *base) = 0;
    // Registers: an id for a name, its class (1 integer, 2 floating point)
    // and width, its value in a 12-byte buffer (status 0, 10 no value now,
    // 12 not available).
    virtual bool register_id(const char *name, std::uint32_t *id) = 0;
    virtual bool register_info(std::uint32_t id, std::uint16_t *cls, std::uint16_t *bits) = 0;
    virtual std::uint16_t get_register(std::uint32_t id, std::uint8_t buf[12]) = 0;
    virtual bool set_register(std::uint32_t id, const std::uint8_t buf[12]) = 0;
    // The compiled units of the module the evaluated unit belongs to (the unit
    // itself among them); a file-level name the unit does not declare is
    // looked for among the others' variables. None by default.
    virtual std::vector<RDR_Object_Module_Reader *> module_units();
    // The compiled units of the other loaded modules (the program's libraries,
    // or the program of a library), each with its module; a file-level name
    // that no unit of the unit's own module declares is looked for among
    // their variables. None by default.
    struct Module_Unit {
        const void *module;
        RDR_Object_Module_Reader *unit;
    };
    virtual std::vector<Module_Unit> other_module_units();
    // Load address of a section of one of those modules; false when that
    // module is not loaded (any more) or has no such section.
    virtual bool module_section_base(const void *module, const char *section, std::uint32_t *base);
    // The stopped thread, for the object-model services; null by default.
    virtual DSL_Thread *dsl_thread();
    // Selector and offset conversions; a flat target maps them one to one.
    virtual bool seg_off_to_flat(std::uint16_t sel, std::uint32_t off, std::uint32_t *flat);
    virtual bool flat_to_seg_off(std::uint32_t flat, std::uint16_t *sel, std::uint16_t *off);

    // Whether a read through the evaluator's services since watch(addr) took
    // in the byte at addr.
    void watch(std::uint32_t addr) { watched_ = addr, watched_read_ = false; }
    bool watched_read() const { return watched_read_; }
    void note_read(std::uint32_t addr, std::uint32_t len) {
        if (watched_ - addr < len) watched_read_ = true;
    }
    // The first address a read through the evaluator's services could not
    // read since forget_unread(): the address a value that is not available
    // is named by.
    void forget_unread() { unread_ = false; }
    bool unread(std::uint32_t *addr) const {
        if (unread_) *addr = unread_at_;
        return unread_;
    }
    void note_unread(std::uint32_t addr) {
        if (!unread_) unread_ = true, unread_at_ = addr;
    }

private:
    std::uint32_t watched_ = 0;
    bool watched_read_ = false;
    std::uint32_t unread_at_ = 0;
    bool unread_ = false;
};

// What the file-level searches learnt of each unit, which depends on the
// debug information of the unit's module alone: a caller keeps it while
// the module's file is the same, across the readers of its loads.
struct C_Unit_Enumerators {
    struct Unit {
        // The enumerator names the unit's enumerations list, once read.
        bool read = false;
        std::unordered_set<std::string> names;
        // The names a file-level search from the unit found in no unit of
        // the module, neither as a symbol nor as an enumerator: not
        // searched for again.
        std::unordered_set<std::string> absent;
        // The same for the C++ host's searches, by the search's flags and name.
        std::unordered_set<std::string> absent_cpp;
    };
    // By reader, for the readers at hand; a caller may set a unit's entry to
    // what it kept of the unit from an earlier load of the same file.
    std::unordered_map<const RDR_Object_Module_Reader *, std::shared_ptr<Unit>> by_unit;
    Unit &of(const RDR_Object_Module_Reader *unit) {
        std::shared_ptr<Unit> &u = by_unit[unit];
        if (!u) u = std::make_shared<Unit>();
        return *u;
    }
};

// The variables of other loaded modules handed to an evaluator: copies of
// their entries whose section text is the copy's own, so that the section's
// load address is taken from the variable's module, not the unit's.
struct Foreign_Globals {
    struct Global {
        std::uint8_t entry[29];  // the static entry, with its section text replaced
        std::string section;     // the section's name in its module
        const void *module;
        RDR_Object_Module_Reader *unit;
    };
    // The copy of the first variable of the name among those modules' units,
    // made once; null when none has one.
    const Global *find(Eval_Target &target, const char *name);
    // The global whose copy holds this section text; null for any other text.
    const Global *of_section(const void *section) const;
    std::vector<std::unique_ptr<Global>> made;
};

// What a C host's symbol searches found: kept by a caller across the hosts of
// one unit at a stop, so that the expressions of the stop do not search
// again. A search's answer depends only on the scope, the flags and the name
// (and, at the file level, on the module's units), none of which changes
// before the program runs again.
struct C_Host_Answers {
    struct Search {
        const RDR_Symbol *scope;  // null: the file level
        std::uint32_t flags;
        const std::uint8_t *found;  // null: nothing
        std::uint32_t hash;         // of the search; 0 for an unused slot
        char name[24];
    };
    // By a hash of the search; a search that finds its slots full, or whose
    // name does not fit, is not kept.
    static constexpr unsigned kSearches = 64, kProbes = 4;
    Search searches[kSearches] = {};
    // The slots the last searches were answered from, looked at first: an
    // expression's name is searched for in the same few scopes again (the
    // parse, the check, the evaluation), each time outwards from its frame.
    static constexpr unsigned kRecent = 2;
    const Search *recent[kRecent] = {};
    unsigned next_recent = 0;
    // Tag records made for enumerations and tags found at the file level,
    // which the kept answers point at.
    std::vector<std::vector<std::uint8_t>> tags;
    // Kept longer than the stop, where the caller has them.
    std::shared_ptr<C_Unit_Enumerators> enumerators;
    Foreign_Globals foreign;
};

// Whether the unit may have a file-level symbol of the name, as its reader
// tells without building its symbols; true where the reader cannot tell.
bool file_level_may_have(RDR_Object_Module_Reader &unit, const char *name);

// The names of the unit's enumerations that list an enumerator of the name.
std::vector<std::string> enumerations_listing(RDR_Object_Module_Reader &unit, const char *enumerator);

class C_Eval_Host : public Eval_Contexts {
public:
    // location_type: 1 16-bit code, 2 32-bit code. answers: what hosts of the
    // unit found before at this stop, kept there for the next; null keeps the
    // host's own.
    C_Eval_Host(RDR_Object_Module_Reader &unit, Eval_Target &target, std::uint16_t location_type = 2,
                C_Host_Answers *answers = nullptr);
    ~C_Eval_Host();

    // The 27-slot table to hand to the evaluator's initialiser. Its services
    // answer for this host; the last host made (or activated) serves them.
    // Every host hands the one table, which stays as it is.
    DbgAnyFn *services() { return table_; }
    static DbgAnyFn *shared_services();
    void activate();

    // Service bodies (called through the table).
    std::uint16_t type_entry(_TYPE_ENTRY **out, _TYPE_INDEX ti);
    // The last search of a name at the file level (DBG_SEARCH_DATA_LAST) also
    // finds the variables of the module's other units, and, for the name of
    // an enumerator, the tag of its enumeration (a kind 12 record the host
    // makes when the debug information has none). DBG_SEARCH_TAGS finds the
    // tags of structures, unions and enumerations.
    std::uint16_t search(std::uint32_t ctx, const char *name, std::uint32_t flags, std::uint8_t **sym) const;
    // The load address of a section of a symbol the searches found: of the
    // variable's own module for one of another module's variables.
    std::uint16_t map_section(const char *section, std::uint32_t *base) const;

    static C_Eval_Host *current;

private:
    // only: the one kind, structure or enumeration, to look at (0 for both).
    const std::uint8_t *tag_of(RDR_Object_Module_Reader &unit,
                               const std::function<bool(const _TYPE_ENTRY *rec, const char *name)> &wanted,
                               TYPE_TYPE only = 0) const;
    const std::uint8_t *enumeration_of(RDR_Object_Module_Reader &unit, const char *name) const;
    const std::uint8_t *tagged_type(RDR_Object_Module_Reader &unit, const char *name) const;
    const std::uint8_t *search_tag(std::uint32_t ctx, const RDR_Symbol *scope, const char *name) const;

    const std::uint8_t *find(std::uint32_t ctx, const char *name, std::uint32_t flags) const;

    // What the host's searches found, and the tag records they made: the
    // kept answers handed to it, else its own, made at its first search.
    C_Host_Answers &answers() const { return answers_ ? *answers_ : own_answers(); }
    C_Host_Answers &own_answers() const;
    mutable C_Host_Answers *answers_;
    mutable std::unique_ptr<C_Host_Answers> own_answers_;
    DbgAnyFn *table_;
};
