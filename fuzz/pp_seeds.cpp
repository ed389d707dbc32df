// pp_seeds OUTDIR FILE...: writes the pretokenized file of each source file
// into OUTDIR, with the two option bytes that fuzz_pp_pretok reads first;
// a file that gives no pretokenized file is left out.
#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

#include "ppfront.hpp"
#include "scratch.hpp"

namespace {

std::string slurp(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), {}};
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: pp_seeds OUTDIR FILE...\n");
        return 2;
    }
    const fuzz::Header& h = fuzz::header();
    int written = 0;
    for (int i = 2; i < argc; ++i) {
        std::string text = slurp(argv[i]);
        std::remove(h.pretok.c_str());
        fuzz::scratch_file("h.h", reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
        fuzz::include_candidate = h.tarn;
        fuzz::set_options(0);
        ppOptions.writePretokenized = 1;
        ppInit(nullptr);
        ppInsertText("#include \"h.h\"\nend\n");
        fuzz::drain();
        ppTerm();
        std::string out = slurp(h.pretok);
        if (out.empty()) continue;
        std::ofstream(std::string(argv[1]) + "/pretok-" + std::to_string(i), std::ios::binary)
            << std::string(2, '\0') << out;
        ++written;
    }
    std::printf("%d pretokenized files\n", written);
    return 0;
}
