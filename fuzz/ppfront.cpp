#include "ppfront.hpp"

#include <cstdlib>
#include <cstring>
#include <sys/stat.h>

#include "scratch.hpp"

namespace fuzz {

std::string include_candidate;

void set_options(unsigned bits) {
    std::memset(&ppOptions, 0, sizeof ppOptions);
    ppOptions.includeDepth = 256;
    ppOptions.highestLine = 32767;
    ppOptions.altWords = bits & 1;
    ppOptions.expansion = (bits >> 1) & 1;
    ppOptions.listing = (bits >> 2) & 1;
    ppOptions.lineDirectives = (bits >> 3) & 1;
    ppOptions.substInLiterals = (bits >> 4) & 1;
    ppOptions.keepComments = (bits >> 5) & 1;
    ppOptions.directiveSwitch = (bits >> 6) & 1;
    for (int i = 0; i <= 5; ++i) ppOptions.msg[i] = (bits >> 7) & 1;
    ppOptions.oldStylePaste = (bits >> 8) & 1;
    ppOptions.noTrigraphs = (bits >> 9) & 1;
    ppOptions.extendedLevel = (bits >> 10) & 1;
    ppOptions.crBlank = (bits >> 11) & 1;
    ppOptions.lengthPrefixed = (bits >> 12) & 1;
    ppOptions.removedCommentBlank = (bits >> 13) & 1;
}

const Header& header() {
    static const Header h = [] {
        Header x;
        x.source = scratch_file("h.h", nullptr, 0);
        x.tarn = scratch_dir() + "\\h.h";
        x.pretok = scratch_dir() + "/KLOV2PRE/h.h";
        mkdir((scratch_dir() + "/KLOV2PRE").c_str(), 0755);
        return x;
    }();
    return h;
}

namespace {

// FNV-1a over bytes.
void mix(std::uint64_t& h, const void* p, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) {
        h ^= static_cast<const unsigned char*>(p)[i];
        h *= 1099511628211ull;
    }
}

}  // namespace

std::uint64_t drain_digest() {
    std::uint64_t h = 14695981039346656037ull;
    try {
        // Far more tokens than any input of the fuzzer's size can give.
        for (long i = 0; i < 10000000; ++i) {
            ppToken t;
            std::memset(&t, 0, sizeof t);
            ppGetToken(&t);
            mix(h, &t.token, 1);
            mix(h, &t.type, 1);
            mix(h, &t.blanks, sizeof t.blanks);
            mix(h, &t.coords, sizeof t.coords);
            mix(h, &t.spelling.length, sizeof t.spelling.length);
            if (t.spelling.text) mix(h, t.spelling.text, t.spelling.length);
            // The value as its type has it (the rest of the area is undefined).
            if (t.type == ppTypeString || t.type == ppTypeWideString) {
                mix(h, &t.value.string.length, sizeof t.value.string.length);
                if (t.value.string.text) mix(h, t.value.string.text, t.value.string.length);
            } else if (t.type) {
                mix(h, t.value.raw, t.type == ppTypeDouble ? 8 : t.type == ppTypeLongDouble ? 10 : 4);
            }
            ppCoords after;
            ppGetCoords(&after);
            mix(h, &after, sizeof after);
            if (t.token == 1) return h;
        }
        std::abort();   // the input never ends
    } catch (const Aborted&) {
        mix(h, "aborted", 7);
    }
    return h;
}

void drain() { (void)drain_digest(); }

}  // namespace fuzz

extern "C" {

// A request of more than 128 MB fails instead of ending the run: macros
// whose text doubles at every level of nesting exhaust any heap, and the
// preprocessor's answer to that (message 70, then ppAbort) is what is tested.
const char* __asan_default_options() { return "allocator_may_return_null=1:max_allocation_size_mb=128"; }

void ppAbort(int) { throw fuzz::Aborted{}; }

char** ppUserIncludePath(ppName*) {
    static std::string answered;
    static char* list[2];
    if (fuzz::include_candidate.empty()) return nullptr;
    answered.swap(fuzz::include_candidate);
    fuzz::include_candidate.clear();
    list[0] = answered.data();
    list[1] = nullptr;
    return list;
}

char** ppSystemIncludePath(ppName* name) { return ppUserIncludePath(name); }
}
