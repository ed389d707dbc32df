#include "scratch.hpp"
#include "../tests/shared/tempdir.hpp"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <unistd.h>

namespace fuzz {

namespace {
struct Dir {
    std::string path;
    Dir() {
        std::string tmpl = temp_template("tarn_fuzz.");
        const char* d = mkdtemp(tmpl.data());
        if (!d) std::abort();
        path = d;
    }
    ~Dir() {
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
    }
};
}  // namespace

const std::string& scratch_dir() {
    static Dir dir;
    return dir.path;
}

std::string scratch_file(const std::string& name, const std::uint8_t* data, std::size_t size) {
    std::string path = scratch_dir() + "/" + name;
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) std::abort();
    if (size && std::fwrite(data, 1, size, f) != size) std::abort();
    if (std::fclose(f) != 0) std::abort();
    return path;
}

}  // namespace fuzz
