// The front end of the preprocessor's fuzz targets: a fatal message ends
// the input (ppAbort throws), and an include names the one header offered.
#pragma once

#include <cstdint>
#include <string>

#include "cpppp.hpp"

namespace fuzz {

struct Aborted {};

// The Tarn path that the first #include is answered with, or empty for
// none; later ones get no path (a header that includes itself twice would
// otherwise be read an exponential number of times).
extern std::string include_candidate;

// Options from two bytes of the input: the switches that change how the
// text is read and what is reported.
void set_options(unsigned bits);

// The header every #include names, in the scratch folder: its Tarn path,
// its host path and the host path of its pretokenized file.
struct Header {
    std::string tarn, source, pretok;
};
const Header& header();

// Reads tokens to the end of input (at most a bound, so that an input that
// never ends is reported); a fatal message ends the input early.
void drain();
// The same, with a digest of every token (kind, value, spelling, blanks,
// coordinates) and of the position after it, or of the fatal message.
std::uint64_t drain_digest();

}  // namespace fuzz
