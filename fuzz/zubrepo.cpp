// An interface-repository file of the object model: read by the repository
// reader, then every interface's typedefs and instance data converted into
// type records by the object-model plug-in, as for C units (structures) and
// for C++ units (classes), in a type table of their own for each input.
#include <cstddef>
#include <cstdint>
#include <string>

#include "izubconv.hpp"
#include "zubirdb.hpp"

using namespace izub;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    // The plug-in's names of one input's classes go with it.
    ZUB_IR_Base ir(nullptr);
    ZubIrDatabase db;
    db.read_text(std::string(reinterpret_cast<const char *>(data), size), "fuzz.ir");
    for (const auto &iface : db.interfaces) {
        for (bool classes : {false, true}) {
            ZUB_Debug_Type_Table table;
            _TYPE_INDEX any_enum = null_index(), placeholder = null_index(), out;
            IR_Converter conv{ir, table, classes, any_enum, placeholder};
            ZUB_Type_Entry builder(table);
            for (ZUBTypeCode tc : iface->typedefs) conv.convert(tc, iface->id.c_str(), 0, &builder, &out);
            if (iface->instance_data) conv.convert(iface->instance_data, iface->id.c_str(), 0, nullptr, &out);
        }
    }
    return 0;
}
