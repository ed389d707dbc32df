// Source text through the preprocessor: two option bytes, then the text,
// read as a primary file or, with the last option bit, inserted with no
// primary file (and then read both ways, plain reader and character reader,
// which must agree). Headers it includes are the one empty header.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "ppfront.hpp"
#include "ppscan.hpp"
#include "scratch.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    const unsigned bits = data[0] | data[1] << 8;
    fuzz::include_candidate = fuzz::header().tarn;
    if (bits & 0x8000) {
        // Inserted text: read by the plain reader where it applies and by the
        // character reader alone, the two give the same tokens.
        std::string text(reinterpret_cast<const char*>(data + 2), size - 2);
        std::uint64_t seen[2];
        for (bool plain : {false, true}) {
            fuzz::include_candidate = fuzz::header().tarn;
            fuzz::set_options(bits);
            ppPlainLex = plain;
            ppInit(nullptr);
            ppInsertText(text.c_str());
            seen[plain] = fuzz::drain_digest();
            ppTerm();
        }
        ppPlainLex = true;
        if (seen[0] != seen[1]) std::abort();
        return 0;
    }
    fuzz::set_options(bits);
    std::string path = fuzz::scratch_file("t.c", data + 2, size - 2);
    ppInit(path.c_str());
    fuzz::drain();
    ppTerm();
    return 0;
}
