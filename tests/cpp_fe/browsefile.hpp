// A small reader of the browse database the front end writes: header,
// file, range, object and reference records of 20 bytes, string area.
#ifndef CPP_FE_BROWSEFILE_HPP
#define CPP_FE_BROWSEFILE_HPP

#include "fixture.hpp"

#include <cstdint>
#include <string>
#include <vector>

struct BrowseFile {
    std::vector<uint8_t> bytes;
    uint32_t word(size_t at) const
    {
        uint32_t v = 0;
        for (int i = 0; i < 4; ++i)
            v |= uint32_t(bytes.at(at + i)) << (8 * i);
        return v;
    }
    uint16_t half(size_t at) const { return uint16_t(bytes.at(at) | (bytes.at(at + 1) << 8)); }
    uint32_t header(int i) const { return word(4 * static_cast<size_t>(i)); }
    size_t files() const { return 40; }
    size_t rangesAt() const { return files() + 20 * header(5); }
    size_t objectsAt() const { return rangesAt() + 20 * header(6); }
    size_t refsAt() const { return objectsAt() + 20 * header(7); }
    size_t stringsAt() const { return refsAt() + 20 * header(8); }
    std::string string(uint32_t offset) const
    {
        return std::string(reinterpret_cast<const char*>(bytes.data() + stringsAt() + offset));
    }
    const uint8_t* raw(uint32_t offset) const { return bytes.data() + stringsAt() + offset; }
};

inline BrowseFile readBrowse(const std::string& path)
{
    std::string s = Slurp(path);
    return BrowseFile{std::vector<uint8_t>(s.begin(), s.end())};
}

#endif
