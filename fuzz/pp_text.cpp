// Source text through the preprocessor: two option bytes, then the text,
// read as a primary file or, with the last option bit, inserted with no
// primary file. Headers it includes are the one empty header.
#include <cstddef>
#include <cstdint>
#include <string>

#include "ppfront.hpp"
#include "scratch.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    const unsigned bits = data[0] | data[1] << 8;
    fuzz::include_candidate = fuzz::header().tarn;
    fuzz::set_options(bits);
    if (bits & 0x8000) {
        std::string text(reinterpret_cast<const char*>(data + 2), size - 2);
        ppInit(nullptr);
        ppInsertText(text.c_str());
    } else {
        std::string path = fuzz::scratch_file("t.c", data + 2, size - 2);
        ppInit(path.c_str());
    }
    fuzz::drain();
    ppTerm();
    return 0;
}
