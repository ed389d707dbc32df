// A stream of the intermediate code over a temporary file, put into the
// system layer's stream table for the life of the object, and the records
// read back from it.
#ifndef CPP_FE_ICODE_CAPTURE_HPP
#define CPP_FE_ICODE_CAPTURE_HPP

#include "cxxgen.hpp"
#include "../shared/tempdir.hpp"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>
#include <vector>

using Bytes = std::vector<uint8_t>;

class CapturedStream {
public:
    explicit CapturedStream(int number)
        : number_(number), stream_(new IcodeStream)
    {
        std::string tmpl = temp_template("icode");
        int fd = mkstemp(tmpl.data());
        if (fd >= 0)
            close(fd);
        path_ = tmpl;
        stream_->SetName(number, path_.c_str());
        previous_ = SetStreamForTest(number, stream_);
    }
    ~CapturedStream()
    {
        SetStreamForTest(number_, previous_);
        delete stream_;
        std::remove(path_.c_str());
    }
    CapturedStream(const CapturedStream&) = delete;
    CapturedStream& operator=(const CapturedStream&) = delete;

    IcodeStream& stream() { return *stream_; }
    // Everything written to the file so far.
    Bytes bytes()
    {
        if (stream_->file.stream)
            std::fflush(stream_->file.stream);
        std::ifstream in(path_, std::ios::binary);
        return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

private:
    int number_;
    IcodeStream* stream_;
    IcodeStream* previous_ = nullptr;
    std::string path_;
};

// Records of a byte sequence, split by their 16-bit size fields.
inline std::vector<Bytes> SplitRecords(const Bytes& b)
{
    std::vector<Bytes> out;
    size_t at = 0;
    while (at + 4 <= b.size()) {
        size_t size = static_cast<size_t>(b[at] | b[at + 1] << 8);
        if (size < 4 || at + size > b.size())
            break;
        out.emplace_back(b.begin() + static_cast<long>(at),
                         b.begin() + static_cast<long>(at + size));
        at += size;
    }
    return out;
}

// A 32-bit field's bytes.
inline Bytes Le32(long v)
{
    Bytes b;
    for (int k = 0; k < 4; ++k)
        b.push_back(static_cast<uint8_t>(static_cast<unsigned long>(v) >> (8 * k)));
    return b;
}

// Little-endian fields of a record.
inline long Field32(const Bytes& r, size_t at)
{
    return static_cast<int32_t>(r[at] | r[at + 1] << 8 | r[at + 2] << 16 |
                                static_cast<uint32_t>(r[at + 3]) << 24);
}
inline int Field16(const Bytes& r, size_t at)
{
    return r[at] | r[at + 1] << 8;
}

#endif
