/*
 * Answers the evaluator's questions about a stopped thread by turning them into calls on the debug
 * services. Memory goes through one location object that is moved from address to address,
 * registers through ids that find maps to the processor model, and sections through the loaded
 * modules. When a Frames object is given, the stack walk, the frame count, the location and the
 * last section base are kept in it for later targets; without one, only the location is kept, in
 * the target itself. Nothing here clears a Frames, so its owner must drop it once registers or
 * memory change.
 */
#include "evaltgt.hpp"

#include <cctype>
#include <cstring>
#include <memory>

#include "culbits.hpp"
#include "dslaspc.hpp"
#include "dslbase.hpp"
#include "dslproc.hpp"
#include "dslthrd.hpp"
#include "hslproc.hpp"
#include "rdrexe.hpp"
#include "rdrfmt.hpp"
#include "rdrmod.hpp"

namespace {

using u8 = std::uint8_t;
using u16 = std::uint16_t;
using u32 = std::uint32_t;

constexpr u32 kFloatBase = 128;   // the evaluator's ids of St0 to St7
// The highest processor model id tried, itself included; the ids from 79 to 127 belong to no
// register.
constexpr int kLastRegisterId = 78;

// The loop ends at the shorter name's end, so the last comparison is true only when both ended
// together: "EAX" matches "eax", but "ea" does not.
bool same_name(const char *a, const char *b) {
    for (; *a && *b; ++a, ++b)
        if (std::tolower(static_cast<unsigned char>(*a)) != std::tolower(static_cast<unsigned char>(*b))) return false;
    return *a == *b;
}

bool is_float_value(const HSL_Register *r) { return r->type() == HSL_Register::Floating_Point_Value; }

}  // namespace

DSL_Eval_Target::~DSL_Eval_Target() = default;

DSL_Absolute_Location *DSL_Eval_Target::location(u32 addr) {
    std::unique_ptr<DSL_Absolute_Location> &at = frames_ ? frames_->at : at_;
    DSL_Address_Space &space = thread_.process().address_space();
    // A kept location serves one address space only, so it is made anew when the thread's process
    // has another.
    if (!at || &at->address_space() != &space) {
        at.reset(space.make_location(Unsigned_Bits(addr)));
    } else {
        u32 now = static_cast<unsigned>(at->address());
        // Going from 0x1000 down to 0x0FF0 adds 0xFFFFFFF0, which lands on 0x0FF0.
        if (now != addr) *at += Unsigned_Bits(addr - now);   // wraps modulo 2^32 to addr
    }
    return at.get();
}

// Status 0 means all len bytes came, 6 that only some did, with their number in nread, and 1 that
// none did. A length of 0 gives 0 if a location could be had.
u16 DSL_Eval_Target::read(u32 addr, u32 len, void *buf, u32 *nread) {
    *nread = 0;
    DSL_Address_Space &space = thread_.process().address_space();
    DSL_Absolute_Location *at = location(addr);
    if (!at) return 1;
    // A short read's bytes fit in the string's own room, which it starts with.
    Byte_String out = len <= 8 ? Byte_String(len, 0) : Byte_String();
    u32 n = space.read(out, *at, len);
    // The count is held to what the string contains and to len, so the copy neither reads past the
    // one nor writes past the caller's buffer.
    if (n > out.length()) n = out.length();
    if (n > len) n = len;
    std::memcpy(buf, out.bytes(), n);
    *nread = n;
    return n == len ? 0 : n ? 6 : 1;
}

// Unlike read, a partial write has no status of its own: it gives 1, and only nwritten tells how
// much was written.
u16 DSL_Eval_Target::write(u32 addr, u32 len, const void *buf, u32 *nwritten) {
    *nwritten = 0;
    DSL_Address_Space &space = thread_.process().address_space();
    DSL_Absolute_Location *at = location(addr);
    if (!at) return 1;
    Byte_String data(static_cast<const char *>(buf), len);
    u32 n = space.write(data, *at, len, 0);
    *nwritten = n < len ? n : len;
    return *nwritten == len ? 0 : 1;
}

bool DSL_Eval_Target::section_base(const char *section, u32 *base) {
    Frames::Section_Base *known = frames_ ? &frames_->section : nullptr;
    if (known && known->module == &module_) {
        // The kept name ends within its room: the two are compared to its end.
        const char *k = known->name, *n = section;
        while (*k && *k == *n) ++k, ++n;
        // The loop stopped at a difference or at an end; equal characters here mean both names
        // ended, so a mere prefix does not match.
        if (*k == *n) {
            *base = known->base;
            return true;
        }
    }
    for (DSL_Loaded_Section *s : module_.loaded_sections()) {
        if (std::strcmp(s->name().c_str(), section) == 0) {
            *base = static_cast<unsigned>(s->begin().address());
            std::size_t n = std::strlen(section);
            // Names of up to 15 characters fit with their zero; a longer one is still found, but
            // searched for at each call.
            if (known && n < sizeof known->name) {
                known->module = &module_;
                std::memcpy(known->name, section, n + 1);
                known->base = *base;
            }
            return true;
        }
    }
    return false;
}

// A kept count below 0 means not known, so a failed count is asked for again next time, while the
// caller gets 0.
u16 DSL_Eval_Target::frame_count() {
    int n = frames_ && frames_->count >= 0 ? frames_->count : thread_.num_stack_frames();
    if (frames_) frames_->count = n;
    return static_cast<u16>(n < 0 ? 0 : n > 0xFFFF ? 0xFFFF : n);
}

// A frame that could not be walked is kept too, with found false, so the walk is not tried again
// for it.
DSL_Eval_Target::Frames::Frame DSL_Eval_Target::walked(u16 i) {
    if (frames_) {
        auto known = frames_->walked.find(i);
        if (known != frames_->walked.end()) return known->second;
    }
    Frames::Frame w;
    DSL_Stack_Frame f;
    if (thread_.stack_frame(f, i) == 0 && f.current_location()) {
        w.found = true;
        w.pc = static_cast<unsigned>(f.current_location()->address());
        w.base = f.base_location() ? static_cast<unsigned>(f.base_location()->address()) : 0;
        w.section = thread_.process().address_space().section_containing(*f.current_location());
    }
    if (frames_) frames_->walked[i] = w;
    return w;
}

// For code outside this module the call still succeeds and gives the base, but with an empty
// section and offset 0.
bool DSL_Eval_Target::frame(u16 i, std::string *section, u32 *offset, u32 *base) {
    Frames::Frame w = walked(i);
    if (!w.found) return false;
    section->clear();
    *offset = 0;
    // Code of another module lies in no scope of this unit.
    DSL_Loaded_Section *s = w.section;
    if (s && s->loaded_module() && *s->loaded_module() == module_) {
        *section = s->name().c_str();
        *offset = w.pc - static_cast<unsigned>(s->begin().address());
    }
    *base = w.base;
    return true;
}

// Id 130 becomes the name "St2" and is looked up by name; an id up to 78 goes to the model as it
// is.
HSL_Register *DSL_Eval_Target::find(u32 id) const {
    if (id >= kFloatBase && id < kFloatBase + 8) {
        char name[4] = {'S', 't', static_cast<char>('0' + (id - kFloatBase)), 0};
        HSL_Register *r = processor_.find_register(IString(name));
        return r && is_float_value(r) ? r : nullptr;
    }
    if (id > static_cast<u32>(kLastRegisterId)) return nullptr;
    HSL_Register *r = processor_.find_register(static_cast<int>(id));
    // A floating-point register met under its model number is refused, so it can be reached only
    // by its id from 128 up.
    return r && !is_float_value(r) ? r : nullptr;
}

bool DSL_Eval_Target::register_id(const char *name, u32 *id) {
    if (!mark_.empty()) {
        if (std::strncmp(name, mark_.data(), mark_.size()) == 0)
            return register_named(processor_, name + mark_.size(), id);
        // Else only a register variable's record names a register: its
        // text is the reader's own, which no typed name is.
        if (!OMR_Format_Reader::is_register_name(name)) return false;
    }
    return register_named(processor_, name, id);
}

bool DSL_Eval_Target::register_named(HSL_Processor &processor, const char *name, u32 *id) {
    if (const char *marked = marked_register(name)) name = marked;
    for (int i = 0; i <= kLastRegisterId; ++i) {
        HSL_Register *r = processor.find_register(i);
        if (!r || !same_name(r->name().c_str(), name)) continue;
        if (is_float_value(r)) {
            const char *n = r->name().c_str();
            size_t len = std::strlen(n);
            // The last digit of the name makes the id: "St3" gives 128 + 3 = 131.
            if (len == 0 || !std::isdigit(static_cast<unsigned char>(n[len - 1]))) return false;
            *id = kFloatBase + static_cast<u32>(n[len - 1] - '0');
        } else {
            *id = static_cast<u32>(i);
        }
        return true;
    }
    return false;
}

bool DSL_Eval_Target::register_info(u32 id, u16 *cls, u16 *bits) {
    HSL_Register *r = find(id);
    if (!r) return false;
    *cls = is_float_value(r) ? 2 : 1;
    *bits = static_cast<u16>(r->size());
    return true;
}

// Returns 0 or, on failure, 12 with buf left as it was. Bytes beyond the register's own are zero.
u16 DSL_Eval_Target::get_register(u32 id, u8 buf[12]) {
    HSL_Register *r = find(id);
    if (!r) return 12;
    Bit_Pattern v;
    HSL_Register::Value_Attribute attr;
    if (thread_.read(v, *r, attr) != 0) return 12;
    std::memset(buf, 0, 12);
    u32 n = v.byte_count();
    std::memcpy(buf, v.data_ptr(), n < 12 ? n : 12);
    return 0;
}

bool DSL_Eval_Target::set_register(u32 id, const u8 buf[12]) {
    HSL_Register *r = find(id);
    // The buffer's 12 bytes hold 96 bits, so a wider register cannot be filled from it.
    if (!r || r->size() == 0 || r->size() > 96) return false;
    // The evaluator hands a register of 1 to 7 bits its value in the top bits
    // of the first byte; the register takes it from there.
    u8 b[12];
    std::memcpy(b, buf, 12);
    // For a 1-bit register 0x80 is shifted by 7 to 1.
    if (r->size() < 8) b[0] = static_cast<u8>(b[0] >> (8 - r->size()));
    return thread_.write(Bit_Pattern(b, r->size()), *r) == 0;
}

namespace {

// The compiled units of a loaded module that have debug information.
std::vector<RDR_Object_Module_Reader *> units_of(DSL_Loaded_Module &module) {
    std::vector<RDR_Object_Module_Reader *> units;
    RDR_Module *m = module.rdr_module();
    RDR_Executable_Module_Reader *exe = m ? m->executable_module_reader() : nullptr;
    // A module without an executable reader counts as one without units.
    if (!exe) return units;
    for (RDR_Compiled_Unit *u : exe->compiled_units())
        if (RDR_Object_Module_Reader *r = u ? u->object_module_reader() : nullptr) units.push_back(r);
    return units;
}

}  // namespace

std::vector<RDR_Object_Module_Reader *> DSL_Eval_Target::module_units() { return units_of(module_); }

// Each unit comes with its module's address, which module_section_base takes to find the sections.
std::vector<Eval_Target::Module_Unit> DSL_Eval_Target::other_module_units() {
    std::vector<Module_Unit> units;
    for (DSL_Loaded_Module *m : thread_.process().address_space().loaded_modules())
        if (m && m != &module_)
            for (RDR_Object_Module_Reader *u : units_of(*m)) units.push_back({m, u});
    return units;
}

// The module pointer is only compared with those now loaded, never followed, so one that matches
// none gives false.
bool DSL_Eval_Target::module_section_base(const void *module, const char *section, u32 *base) {
    for (DSL_Loaded_Module *m : thread_.process().address_space().loaded_modules())
        if (m == module)
            for (DSL_Loaded_Section *s : m->loaded_sections())
                if (std::strcmp(s->name().c_str(), section) == 0) {
                    *base = static_cast<unsigned>(s->begin().address());
                    return true;
                }
    return false;
}
