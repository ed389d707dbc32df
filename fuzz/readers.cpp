// An executable file with its debug information, opened through the Tarn
// module reader and walked whole: every unit, symbol, type and line the
// readers find, and the look-ups by name and address.
#include <cstddef>
#include <cstdint>
#include <sstream>

#include "dump.hpp"
#include "fixture.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    tarnfix::Bytes bytes;
    bytes.v.assign(data, data + size);
    rt::Opened o = rt::open_bytes(bytes, "F.EXE");
    if (!o.module) return 0;
    std::ostringstream out;
    Dump_Options options;
    options.max_types = 256;
    options.type_gap = 16;
    options.max_symbols = 8192;
    dump_module(out, *o.module, options);
    if (!o.exe) return 0;
    List<const _RDR_Link_Symbol*> found;
    o.exe->find_link_symbols(found, IString("main"), 0, RDR_ANY);
    for (RDR_Compiled_Unit* u : o.exe->compiled_units()) {
        o.exe->main_link_symbol(*u);
        o.exe->find_compiled_unit(u->name(), 0);
        // The structures and enumerations a reader tells from the records'
        // leading bytes, each built.
        RDR_Object_Module_Reader* omr = u->object_module_reader();
        const std::vector<RDR_Object_Module_Reader::Tagged_Type>* tagged = omr ? omr->tagged_types() : nullptr;
        // The file-level names a reader tells without building its symbols.
        if (const RDR_Object_Module_Reader::File_Level_Names *names = omr ? omr->file_level_names() : nullptr)
            names->may_have("main");
        if (tagged && omr->debug_type_table())
            for (std::size_t i = 0; i < tagged->size() && i < 256; ++i)
                omr->debug_type_table()->get_type((*tagged)[i].number);
    }
    return 0;
}
