// The stopped debuggee as the C evaluator's host services see it, over the
// debug services: a thread (registers, call stack), its address space
// (memory) and the loaded module whose unit is being evaluated (sections).
// Every call must come from the host's dispatcher thread, as every call into
// the debug services does.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "dslbase.hpp"
#include "evalhost.hpp"

class DSL_Thread;
class DSL_Loaded_Module;
class DSL_Loaded_Section;
class HSL_Processor;
class HSL_Register;

class DSL_Eval_Target : public Eval_Target {
public:
    // The thread's frames as the stack walk gave them (where each executes
    // and its base), kept for the targets made one after another over the
    // same stopped thread while nothing changes its registers or memory.
    struct Frames {
        struct Frame {
            bool found = false;
            std::uint32_t pc = 0, base = 0;
            DSL_Loaded_Section *section = nullptr;   // the section pc lies in
        };
        std::map<std::uint16_t, Frame> walked;
        int count = -1;
        // The location the targets read and write through.
        std::unique_ptr<DSL_Absolute_Location> at;
        // The section of a module whose base was found last (a short name).
        struct Section_Base {
            const DSL_Loaded_Module *module = nullptr;
            char name[16] = {};
            std::uint32_t base = 0;
        } section;
    };

    // frames: null, or the thread's frames known so far, which the target
    // adds to.
    DSL_Eval_Target(DSL_Thread &thread, DSL_Loaded_Module &module, HSL_Processor &processor, Frames *frames = nullptr)
        : thread_(thread), module_(module), processor_(processor), frames_(frames) {}
    ~DSL_Eval_Target() override;

    std::uint16_t read(std::uint32_t addr, std::uint32_t len, void *buf, std::uint32_t *nread) override;
    std::uint16_t write(std::uint32_t addr, std::uint32_t len, const void *buf, std::uint32_t *nwritten) override;
    bool section_base(const char *section, std::uint32_t *base) override;
    std::uint16_t frame_count() override;
    bool frame(std::uint16_t i, std::string *section, std::uint32_t *offset, std::uint32_t *base) override;
    // Register names as the processor model spells them, in any case, also
    // after the register mark (below). The
    // floating-point stack registers St0 to St7 have the evaluator's ids 128
    // to 135; every other register its id in the processor model.
    bool register_id(const char *name, std::uint32_t *id) override;
    // With a mark (one that starts with the register mark), a name names a
    // register only after that mark, or as a register variable's record
    // holds it (the reader's own text): a typed name the program does not
    // declare stays unknown, in whatever case it is spelt. The mark's text
    // is not copied: it must outlive the target.
    void set_register_mark(std::string_view mark) { mark_ = mark; }
    static bool register_named(HSL_Processor &processor, const char *name, std::uint32_t *id);
    bool register_info(std::uint32_t id, std::uint16_t *cls, std::uint16_t *bits) override;
    std::uint16_t get_register(std::uint32_t id, std::uint8_t buf[12]) override;
    bool set_register(std::uint32_t id, const std::uint8_t buf[12]) override;
    std::vector<RDR_Object_Module_Reader *> module_units() override;
    std::vector<Module_Unit> other_module_units() override;
    bool module_section_base(const void *module, const char *section, std::uint32_t *base) override;
    DSL_Thread *dsl_thread() override { return &thread_; }

private:
    HSL_Register *find(std::uint32_t id) const;
    Frames::Frame walked(std::uint16_t i);
    // The location of addr in the thread's address space: one object for the
    // frames' targets (else for this target), moved to each address read or
    // written; null when none is made.
    DSL_Absolute_Location *location(std::uint32_t addr);

    DSL_Thread &thread_;
    DSL_Loaded_Module &module_;
    HSL_Processor &processor_;
    Frames *frames_;
    std::string_view mark_;
    std::unique_ptr<DSL_Absolute_Location> at_;
};
