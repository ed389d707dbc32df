// A pretokenized file read back: two option bytes, then the file, which
// stands for the header that the inserted text includes (the header's
// source and the file have the same time, so the file is used).
#include <cstddef>
#include <cstdint>
#include <fcntl.h>
#include <sys/stat.h>

#include "ppfront.hpp"
#include "scratch.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    const fuzz::Header& h = fuzz::header();
    fuzz::scratch_file("KLOV2PRE/h.h", data + 2, size - 2);
    struct timespec t[2] = {{1000000000, 0}, {1000000000, 0}};
    utimensat(AT_FDCWD, h.source.c_str(), t, 0);
    utimensat(AT_FDCWD, h.pretok.c_str(), t, 0);
    fuzz::include_candidate = h.tarn;
    fuzz::set_options(data[0] | data[1] << 8);
    ppOptions.usePretokenized = 1;
    ppInit(nullptr);
    ppInsertText(data[1] & 0x80 ? "#define X 1\n#include \"h.h\"\nend X\n" : "#include \"h.h\"\nend\n");
    fuzz::drain();
    ppTerm();
    return 0;
}
