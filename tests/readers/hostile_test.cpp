// Hostile input: every reader over each fixture truncated at many lengths and
// with bytes flipped. Nothing may crash, hang or read out of bounds (the test
// is run under the sanitizers too); a broken file answers less, never more.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <sstream>

#include "dump.hpp"
#include "fixture.hpp"

using namespace rt;

namespace {

// Runs every reader over the file by dumping all it holds.
void exercise(const tarnfix::Bytes& bytes) {
  Opened o = open_bytes(bytes, "H.EXE");
  ASSERT_NE(o.module, nullptr);
  std::ostringstream out;
  Dump_Options options;
  options.max_types = 64;
  options.type_gap = 8;
  options.max_symbols = 4096;
  dump_module(out, *o.module, options);
  if (o.exe) {
    List<const _RDR_Link_Symbol*> found;
    o.exe->find_link_symbols(found, IString("main"), 0, RDR_ANY);
    o.exe->find_compiled_unit(IString("1"), 0x20);
    for (RDR_Compiled_Unit* u : o.exe->compiled_units()) {
      o.exe->main_link_symbol(*u);
      for (const RDR_Symbol* s = u->first_public_symbol_entry(); s; s = s->next_sibling()) s->symbol_entry();
      // The file-level names told without building the symbols hold every
      // name the built symbols have (the text after each record's kind).
      RDR_Object_Module_Reader* r = u->object_module_reader();
      const RDR_Object_Module_Reader::File_Level_Names* names = r ? r->file_level_names() : nullptr;
      if (!names) continue;
      int n = 0;
      for (const RDR_Symbol* s = r->first_symbol_entry(); s && n < 4096; s = s->next_sibling(), ++n) {
        const char* name = nullptr;
        if (const _SYMBOL_ENTRY* e = s->symbol_entry())
          std::memcpy(&name, reinterpret_cast<const unsigned char*>(e) + 1, sizeof name);
        if (name && *name) {
          EXPECT_TRUE(names->may_have(name)) << name;
        }
      }
    }
  }
}

// One program kind a case, so the kinds run side by side.
class HostileKind : public ::testing::TestWithParam<std::size_t> {
 protected:
  tarnfix::Bytes fixture() const { return tarnfix::write(program_module(program_kinds()[GetParam()])).bytes; }
};

TEST_P(HostileKind, TruncatedAtManyLengths) {
  {
    const tarnfix::Bytes f = fixture();
    const std::size_t n = f.size();
    std::vector<std::size_t> lengths;
    for (std::size_t i = 0; i < 300 && i < n; ++i) lengths.push_back(i);  // every header length
    for (std::size_t i = 300; i < n; i += 1 + n / 300) lengths.push_back(i);
    for (std::size_t i = n > 64 ? n - 64 : 0; i < n; ++i) lengths.push_back(i);  // the debug trailer end
    for (std::size_t len : lengths) {
      SCOPED_TRACE(len);
      tarnfix::Bytes cut;
      cut.v.assign(f.v.begin(), f.v.begin() + static_cast<std::ptrdiff_t>(len));
      exercise(cut);
    }
  }
}

TEST_P(HostileKind, BytesFlipped) {
  std::mt19937 rng(12345 + static_cast<unsigned>(GetParam()));
  {
    const tarnfix::Bytes f = fixture();
    for (int round = 0; round < 250; ++round) {
      tarnfix::Bytes b = f;
      const int flips = 1 + round % 8;
      for (int i = 0; i < flips; ++i) {
        // Mostly in the debug information and headers, where the lengths are.
        const std::size_t at = round % 2 ? rng() % b.size() : b.size() - 1 - rng() % std::min<std::size_t>(b.size(), 1024);
        const std::uint8_t values[] = {0x00, 0xFF, 0x7F, 0x80, 0x83, 0x82, 0x02};
        b.v[at] = round % 3 ? static_cast<std::uint8_t>(b.v[at] ^ (1u << (rng() % 8))) : values[rng() % 7];
      }
      SCOPED_TRACE(round);
      exercise(b);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(HostileInput, HostileKind, ::testing::Range<std::size_t>(0, program_kinds().size()));

// Lengths and counts set to huge values in the places that hold them.
TEST(HostileInput, LengthsPastTheEnd) {
  for (const Program_Kind& k : program_kinds()) {
    SCOPED_TRACE(k.name);
    tarnfix::Written w = tarnfix::write(program_module(k));
    const auto& l = w.layout;
    std::vector<std::pair<std::size_t, std::uint32_t>> pokes = {
        {l.new_header + 0x44, 0xFFFFFFFF}, {l.new_header + 0x40, 0x7FFFFFF0}, {l.new_header + 0x98, 0xFFFFFFF0},
        {l.new_header + 0x5C, 0xFFFFFFF0}, {l.new_header + 0x60, 0xFFFFFFFF}, {l.directory + 4, 0xFFFF},
        {l.directory, 0xFFFF},             {l.debug_base + 4, 0xFFFFFFF0}};
    for (std::size_t s : l.subsections) pokes.push_back({s, 0xFFFFFFFF});
    for (std::size_t s : l.subsections) pokes.push_back({s + 14, 0xFFFF});
    for (auto [at, value] : pokes) {
      if (at + 4 > w.bytes.size()) continue;
      tarnfix::Bytes b = w.bytes;
      b.put32(at, value);
      SCOPED_TRACE(at);
      exercise(b);
    }
  }
}

} // namespace
