// Executable reader: MZ recognition, sections, entry point, exports, debug
// directory, module subsections and public symbols.
#include <gtest/gtest.h>

#include "cultypes.hpp"
#include "fixture.hpp"

using namespace rt;
using tarnfix::Bytes;

namespace {

IString S(const char* s) { return IString(s); }

// The values come from basic_lx. The section size is the virtual size 0x1000, not the 0x100 bytes
// stored in the file, and the big flag gives 32-bit addresses. A module without debug data counts
// as stripped.
TEST(Executable, LxSectionsEntryPointAndDefaultData) {
  for (auto format : {tarnfix::Format::Lx, tarnfix::Format::Le}) {
    tarnfix::Module m = basic_lx(format);
    Opened o = open_module(m);
    ASSERT_NE(o.exe, nullptr);
    EXPECT_EQ(o.exe->signature(), format == tarnfix::Format::Lx ? SIG_LX : SIG_LE);
    const auto& secs = o.exe->sections();
    ASSERT_EQ(secs.num_items(), 2);
    EXPECT_EQ(secs[0]->number, 1u);
    EXPECT_EQ(secs[0]->name, "1");
    EXPECT_EQ(secs[0]->kind, RDR_CODE);
    EXPECT_EQ(secs[0]->address_size, 0x20u);
    EXPECT_EQ(secs[0]->size, 0x1000u);
    EXPECT_EQ(secs[0]->base_address, 0x10000u);
    EXPECT_EQ(secs[1]->kind, RDR_DATA);
    EXPECT_EQ(o.exe->default_data_section(), secs[1]);
    CUL_Relocatable_Location ep = o.exe->entry_point();
    EXPECT_EQ(ep.section_name(), "1");
    EXPECT_EQ(ep.module_name(), o.module->full_name());
    EXPECT_EQ(ep.offset(), Unsigned_Bits(0x10u));
    EXPECT_EQ(o.exe->is_stripped(), 1);
    EXPECT_EQ(o.exe->is_shared_library(), 0);
  }
}

TEST(Executable, ObjectTenIsNamedTen) {
  // Two objects come from basic_lx and eight copies of the data object bring the count to ten, so
  // the name needs a second digit.
  tarnfix::Module m = basic_lx();
  while (m.objects.size() < 10) m.objects.push_back(m.objects[1]);
  Opened o = open_module(m);
  ASSERT_NE(o.exe, nullptr);
  ASSERT_EQ(o.exe->sections().num_items(), 10);
  EXPECT_EQ(o.exe->sections()[9]->name, "10");
}

TEST(Executable, NotAnExecutable) {
  struct Case {
    const char* what;
    Bytes bytes;
  };
  // MZ plus 62 zeros is 64 bytes, so the new-header offset at byte 60 can be read and is 0.
  Bytes zero_offset;
  zero_offset.text("MZ").zeros(62);
  // MZ plus 58 zeros ends at byte 60, where 64 is stored as the new-header offset; the signature
  // then follows at exactly that place.
  Bytes bad_sig;
  bad_sig.text("MZ").zeros(58).u32(64).text("PE").zeros(200);
  Bytes short_lx;
  short_lx.text("MZ").zeros(58).u32(64).text("LX").zeros(20);
  // Ends before byte 60, so there is no new-header offset to read.
  Bytes tiny;
  tiny.text("MZ").zeros(4);
  for (const Case& c : {Case{"new-header offset 0", zero_offset}, Case{"other signature", bad_sig},
                        Case{"short LX header", short_lx}, Case{"nine bytes", tiny}}) {
    Opened o = open_bytes(c.bytes);
    EXPECT_EQ(o.exe, nullptr) << c.what;
  }
}

TEST(Executable, DllFlagMakesASharedLibrary) {
  for (auto format : {tarnfix::Format::Lx, tarnfix::Format::Ne}) {
    tarnfix::Module m = basic_lx(format);
    m.dll = true;
    Opened o = open_module(m, "L.DLL");
    ASSERT_NE(o.exe, nullptr);
    EXPECT_EQ(o.exe->is_shared_library(), 1);
  }
}

tarnfix::Module with_exports(tarnfix::Format f) {
  tarnfix::Module m = basic_lx(f);
  // The entries differ in object and flags. Beta with flags 1 shows that bit 0 alone marks an
  // entry exported, Delta with flags 0 lacks it, and Gamma has the bit but points into object 2.
  m.exports = {{"Alpha", 1, 1, 0x20, 3, true}, {"Beta", 2, 1, 0x30, 1, true}, {"Gamma", 3, 2, 0x4, 3, true},
               {"Delta", 4, 1, 0x40, 0, true}};
  return m;
}

TEST(Executable, ExportsOfCodeEntriesMarkedExported) {
  for (auto format : {tarnfix::Format::Lx, tarnfix::Format::Ne}) {
    Opened o = open_module(with_exports(format));
    ASSERT_NE(o.exe, nullptr);
    const auto& ex = o.exe->export_symbols();
    // Gamma lies in a data object, Delta's entry is not marked exported.
    ASSERT_EQ(ex.num_items(), 2);
    EXPECT_EQ(ex[0]->name, "Alpha");
    EXPECT_EQ(ex[0]->offset, 0x20u);
    EXPECT_EQ(ex[0]->section, o.exe->sections()[0]);
    EXPECT_EQ(ex[0]->length, 0u);
    EXPECT_EQ(ex[1]->name, "Beta");
    // Searches append to the list. The case-blind search adds Alpha; the exact one for ALPHA adds
    // nothing, so the count stays at 1.
    List<const _RDR_Link_Symbol*> found;
    o.exe->find_export_symbols(found, S("ALPHA"), 0, RDR_CODE);
    ASSERT_EQ(found.num_items(), 1);
    o.exe->find_export_symbols(found, S("ALPHA"), 1, RDR_CODE);
    EXPECT_EQ(found.num_items(), 1);
  }
}

// Entry table bundles of every LX type; ordinals count across all bundles.
TEST(Executable, LookupOrdinalAcrossBundleTypes) {
  tarnfix::Module m = basic_lx();
  Bytes et;
  // Each bundle starts with a count and a type and, except for the unused type 0, a 16-bit word. A
  // skipped bundle must be stepped over by its right entry size, or the later ordinals are
  // misread: ordinal 9 resolves only if the forwarder, call gate and unknown entries were passed
  // by 7, 5 and 3 bytes.
  et.u8(2).u8(0);                                             // ordinals 1-2 unused
  et.u8(1).u8(4).u16(1).u8(1).u16(0).u32(0);                  // 3: forwarder (7 bytes)
  et.u8(1).u8(2).u16(1).u8(3).u16(0x11).u16(0x22);            // 4: call gate (5 bytes)
  et.u8(2).u8(1).u16(1).u8(3).u16(0x1234).u8(1).u16(0x5678);  // 5-6: 16-bit entries
  et.u8(1).u8(3).u16(2).u8(3).u32(0x89ABCDEF);                // 7: 32-bit entry
  et.u8(1).u8(9).u16(1).u8(0).u16(0);                         // 8: unknown type, 3 bytes
  et.u8(1).u8(3).u16(1).u8(1).u32(0x42);                      // 9
  et.u8(0);
  m.entry_table = et;
  Opened o = open_module(m);
  ASSERT_NE(o.exe, nullptr);
  struct Case {
    unsigned ordinal;
    int found;
    unsigned object, flags;
    unsigned long offset;
  };
  // Ordinal 5 is the first of a two-entry bundle and gives object 1, flags 3, offset 0x1234;
  // ordinal 6 takes the second, with its own flags 1 and offset 0x5678. Numbering begins at 1, so
  // ordinal 0 finds nothing, and 10 is past the last entry.
  for (const Case& c : {Case{1, 0, 0, 0, 0}, Case{3, 0, 0, 0, 0}, Case{4, 0, 0, 0, 0}, Case{5, 1, 1, 3, 0x1234},
                        Case{6, 1, 1, 1, 0x5678}, Case{7, 1, 2, 3, 0x89ABCDEF}, Case{8, 0, 0, 0, 0},
                        Case{9, 1, 1, 1, 0x42}, Case{10, 0, 0, 0, 0}, Case{0, 0, 0, 0, 0}}) {
    unsigned short object = 0, flags = 0;
    unsigned long offset = 0;
    EXPECT_EQ(o.exe->lookup_ordinal(static_cast<unsigned short>(c.ordinal), object, offset, flags), c.found)
        << c.ordinal;
    if (c.found) {
      EXPECT_EQ(object, c.object) << c.ordinal;
      EXPECT_EQ(flags, c.flags) << c.ordinal;
      EXPECT_EQ(offset, c.offset) << c.ordinal;
    }
  }
}

TEST(Executable, NeOnlyFixedIndicatorOneResolves) {
  tarnfix::Module m = basic_lx(tarnfix::Format::Ne);
  Bytes et;
  // The byte after the count is the segment indicator. Fixed entries take 3 bytes and movable ones
  // 6, so ordinals 2 and 3 are reached only by stepping over the first bundle at its full size.
  et.u8(1).u8(0xFF).u8(3).u16(0).u8(0).u16(0x10);  // 1: movable (6 bytes)
  et.u8(1).u8(2).u8(3).u16(0x20);                  // 2: fixed, segment 2
  et.u8(1).u8(1).u8(3).u16(0x30);                  // 3: fixed, segment 1
  et.u8(0);
  m.entry_table = et;
  Opened o = open_module(m);
  ASSERT_NE(o.exe, nullptr);
  unsigned short object = 0, flags = 0;
  unsigned long offset = 0;
  EXPECT_EQ(o.exe->lookup_ordinal(1, object, offset, flags), 0);
  EXPECT_EQ(o.exe->lookup_ordinal(2, object, offset, flags), 0);
  ASSERT_EQ(o.exe->lookup_ordinal(3, object, offset, flags), 1);
  EXPECT_EQ(object, 1);
  EXPECT_EQ(offset, 0x30u);
}

TEST(Executable, NeSegmentsAndTrailer) {
  tarnfix::Module m = raw_module({Raw_Unit{}}, "NB02", tarnfix::Format::Ne);
  m.objects[0].vsize = 0x300;
  Opened o = open_module(m);
  ASSERT_NE(o.exe, nullptr);
  const auto& secs = o.exe->sections();
  ASSERT_EQ(secs.num_items(), 2);
  EXPECT_EQ(secs[0]->kind, RDR_CODE);
  // NE segments have 16-bit addresses and base 0, although basic_lx gives the same object the big
  // flag and a base of 0x10000.
  EXPECT_EQ(secs[0]->address_size, 0x10u);
  EXPECT_EQ(secs[0]->base_address, 0u);
  EXPECT_EQ(secs[1]->kind, RDR_DATA);
  EXPECT_EQ(o.exe->default_data_section(), secs[1]);
  EXPECT_EQ(o.exe->entry_point().section_name(), "1");
  EXPECT_EQ(o.exe->is_stripped(), 0);
  ASSERT_EQ(o.exe->debug_compiled_units().num_items(), 1);
  EXPECT_EQ(o.unit(0).debug_style(), 1);
  EXPECT_EQ(o.unit(0).debug_version(), 2);
}

// A trailer whose distance leaves less than the 8-byte signature before the
// end of the file gives no debug information.
TEST(Executable, NeTrailerWithShortDistanceIsStripped) {
  for (std::uint32_t distance : {0u, 4u, 7u}) {
    tarnfix::Module m = basic_lx(tarnfix::Format::Ne);
    // The trailer is 8 bytes, signature and distance. The distance counts back from the end of the
    // file, so with 7 there is no room for another signature and distance at that place.
    Bytes t;
    t.text("NB00").u32(distance);
    m.ne_trailer = t;
    Opened o = open_module(m);
    ASSERT_NE(o.exe, nullptr);
    EXPECT_EQ(o.exe->is_stripped(), 1) << distance;
    EXPECT_EQ(o.exe->debug_compiled_units().num_items(), 0);
  }
}

TEST(Executable, DebugSignaturesAccepted) {
  struct Case {
    const char* sig;
    tarnfix::Format format;
    bool debug;
  };
  // NB02 is refused in LX, though NeSegmentsAndTrailer shows it accepted in NE, so the check
  // depends on the format as well as the digits. A refused signature leaves the executable
  // readable but stripped.
  for (const Case& c : {Case{"NB00", tarnfix::Format::Lx, true}, Case{"NB04", tarnfix::Format::Lx, true},
                        Case{"NB14", tarnfix::Format::Le, true}, Case{"NB02", tarnfix::Format::Lx, false},
                        Case{"NB05", tarnfix::Format::Lx, false}, Case{"NB00", tarnfix::Format::Ne, true},
                        Case{"NB04", tarnfix::Format::Ne, true}}) {
    Opened o = open_module(raw_module({Raw_Unit{}}, c.sig, c.format));
    ASSERT_NE(o.exe, nullptr) << c.sig;
    EXPECT_EQ(o.exe->is_stripped(), c.debug ? 0 : 1) << c.sig;
    EXPECT_EQ(o.exe->debug_compiled_units().num_items(), c.debug ? 1 : 0) << c.sig;
  }
}

TEST(Executable, DebugLengthZeroIsStripped) {
  tarnfix::Written w = tarnfix::write(raw_module({Raw_Unit{}}));
  // The length in the header is overwritten after writing, so the debug data is still in the file
  // and only the zero makes the module stripped.
  w.bytes.put32(w.layout.new_header + 0x9C, 0);
  Opened o = open_bytes(w.bytes);
  ASSERT_NE(o.exe, nullptr);
  EXPECT_EQ(o.exe->is_stripped(), 1);
}

// Module indexes 1, 3 and 7 used by non-empty entries become units 1, 2, 3;
// an index with only empty entries gets none; a later types entry wins.
TEST(DebugDirectory, ModuleNumberingAndLaterEntryWins) {
  for (const char* sig : {"NB04", "NB14"}) {
    tarnfix::Module m = basic_lx();
    tarnfix::DebugInfo info(sig);
    // The entries are added as 7, 1, 3 so that the expected order m1, m3, m7 can only come from
    // the module index and not from the directory order.
    for (std::uint16_t mod : {7, 1, 3}) {
      info.add({tarnfix::SstModule, mod,
                tarnfix::module_subsection(tarnfix::ModuleLayout::Nb04, {{1, mod * 0x10u, 0x10}},
                                           "m" + std::to_string(mod)),
                {}, {}});
    }
    // Module 5 has nothing but this empty entry and so must not appear among the units.
    info.add({tarnfix::SstTypes, 5, Bytes{}.zeros(0), {}, {}});
    // The sizes 7 and 9 tell the two entries apart: 9 in the result means the later one replaced
    // the first, even across the two kinds of types subsection.
    Bytes first, second;
    first.zeros(7);
    second.zeros(9);
    info.add({tarnfix::SstTypes, 3, first, {}, {}});
    info.add({tarnfix::SstTypes4, 3, second, {}, {}});
    m.debug = info;
    Opened o = open_module(m);
    ASSERT_NE(o.exe, nullptr);
    const auto& units = o.exe->debug_compiled_units();
    ASSERT_EQ(units.num_items(), 3) << sig;
    EXPECT_EQ(units[0]->name(), "m1");
    EXPECT_EQ(units[1]->name(), "m3");
    EXPECT_EQ(units[2]->name(), "m7");
    ASSERT_NE(o.unit(1).types(), nullptr);
    EXPECT_EQ(o.unit(1).types()->section_size(), 9u);
  }
}

TEST(DebugDirectory, ModuleSubsectionLayoutsAndStyles) {
  struct Case {
    const char* sig;
    tarnfix::Format format;
    tarnfix::Style style;
    int version;
    int want_style, want_version;
  };
  // In these rows the version stated by the unit counts only for Hll units under NB04: 3 stays 3,
  // while the Cv unit that states 7 reports 4 from the signature. Under NB00 and in NE even a unit
  // written as Hll gets style 2 or 1.
  for (const Case& c : {Case{"NB04", tarnfix::Format::Lx, tarnfix::Style::Hll, 4, 3, 4},
                        Case{"NB04", tarnfix::Format::Lx, tarnfix::Style::Hll, 3, 3, 3},
                        Case{"NB04", tarnfix::Format::Lx, tarnfix::Style::Cv, 7, 2, 4},
                        Case{"NB00", tarnfix::Format::Lx, tarnfix::Style::Hll, 4, 2, 0},
                        Case{"NB00", tarnfix::Format::Ne, tarnfix::Style::Hll, 4, 1, 0},
                        Case{"NB02", tarnfix::Format::Ne, tarnfix::Style::Hll, 4, 1, 2}}) {
    Raw_Unit u;
    u.style = c.style;
    u.version = c.version;
    // With two sections, the entries for sections 0 and 3 are invalid and sit between the valid
    // ones, so a reader that stopped at the first bad one would miss section 2.
    u.contributions = {{1, 0x10, 0x20}, {0, 0, 4}, {3, 0, 4}, {2, 0x4, 0x8}};
    u.name = "src\\prog.c";
    Opened o = open_module(raw_module({u}, c.sig, c.format));
    ASSERT_NE(o.exe, nullptr) << c.sig;
    ASSERT_EQ(o.units().num_items(), 1) << c.sig;
    LX_Compiled_Unit& unit = o.unit(0);
    EXPECT_EQ(unit.name(), "src\\prog.c");
    EXPECT_EQ(unit.debug_style(), c.want_style) << c.sig << " " << c.version;
    EXPECT_EQ(unit.debug_version(), c.want_version) << c.sig << " " << c.version;
    // Contributions in section 0 or beyond the section count take no ordinal.
    const auto& subs = unit.subsections();
    ASSERT_EQ(subs.num_items(), 2);
    EXPECT_EQ(subs[0]->name, "1");
    EXPECT_EQ(subs[0]->offset, 0x10u);
    EXPECT_EQ(subs[0]->size, 0x20u);
    EXPECT_EQ(subs[1]->name, "2");
    EXPECT_EQ(subs[1]->section, o.exe->sections()[1]);
    // The range is half open: 0x10 plus 0x20 is 0x30, so 0x2F is the last offset inside.
    EXPECT_NE(unit.find_subsection(S("1"), 0x2F), nullptr);
    EXPECT_EQ(unit.find_subsection(S("1"), 0x30), nullptr);
  }
}

TEST(DebugDirectory, ContributionCountZeroYieldsFirst) {
  tarnfix::Module m = basic_lx();
  tarnfix::DebugInfo info("NB04");
  Bytes mod = tarnfix::module_subsection(tarnfix::ModuleLayout::Nb04, {{1, 0, 0x40}}, "z.c");
  // The count at byte 14 is set to 0 after the subsection was built with one contribution; that
  // first contribution must still be read.
  mod.put16(14, 0);
  info.add({tarnfix::SstModule, 1, mod, {}, {}});
  m.debug = info;
  Opened o = open_module(m);
  ASSERT_EQ(o.units().num_items(), 1);
  EXPECT_EQ(o.unit(0).subsections().num_items(), 1);
}

TEST(DebugDirectory, UnknownStyleAndHllVersionTwoHaveNoReader) {
  Raw_Unit u;
  // The version is what rules out a reader here, since the symbols subsection is not empty.
  u.version = 2;
  u.symbols.u8(2).u8(0x02).u8(0);
  Opened o = open_module(raw_module({u}));
  ASSERT_EQ(o.units().num_items(), 1);
  EXPECT_EQ(o.unit(0).has_debug_information(), 0);
  EXPECT_EQ(o.unit(0).object_module_reader(), nullptr);

  tarnfix::Written w = tarnfix::write(raw_module({Raw_Unit{}}));
  // Overwrites the style field of the first module subsection with a value that reads as style 0;
  // the unit itself still exists.
  w.bytes.put16(w.layout.subsections[0] + 16, 0x5858);
  Opened bad = open_bytes(w.bytes);
  ASSERT_EQ(bad.units().num_items(), 1);
  EXPECT_EQ(bad.unit(0).debug_style(), 0);
  EXPECT_EQ(bad.unit(0).object_module_reader(), nullptr);
}

TEST(DebugDirectory, OnlyPublicsIsNoDebugInformation) {
  Raw_Unit u;
  u.publics = tarnfix::publics_subsection(false, {{"main", 1, 0x10, 0}});
  Opened o = open_module(raw_module({u}));
  ASSERT_EQ(o.units().num_items(), 1);
  EXPECT_EQ(o.unit(0).has_debug_information(), 0);
  EXPECT_EQ(o.unit(0).link_symbols().num_items(), 1);
}

TEST(DebugDirectory, BrokenDirectoryClearsTheDebugBase) {
  tarnfix::Written w = tarnfix::write(raw_module({Raw_Unit{}}));
  w.bytes.put32(w.layout.directory + 4, 0x10000);  // entry count far past the end
  Opened o = open_bytes(w.bytes);
  ASSERT_NE(o.exe, nullptr);
  // The order matters: the directory is read only when the units are asked for, so is_stripped is
  // 0 before that call and 1 after the reading has failed.
  EXPECT_EQ(o.exe->is_stripped(), 0);
  EXPECT_EQ(o.exe->debug_compiled_units().num_items(), 0);
  EXPECT_EQ(o.exe->is_stripped(), 1);
}

// The masked form of the base class is called on the unit classes themselves,
// the LX unit and the unit of a module without debug information.
TEST(PublicSymbols, MaskedFormOnTheUnitClasses) {
  Raw_Unit u;
  u.publics = tarnfix::publics_subsection(false, {{"_main", 1, 0x10, 0}, {"_data", 2, 0x4, 0}});
  Opened o = open_module(raw_module({u}));
  ASSERT_EQ(o.units().num_items(), 1);
  LX_Compiled_Unit& unit = o.unit(0);
  List<const _RDR_Link_Symbol*> code, both;
  unit.link_symbols(code, RDR_CODE);
  unit.link_symbols(both, RDR_CODE | RDR_DATA);
  ASSERT_EQ(code.num_items(), 1);
  EXPECT_EQ(code[0]->name, "_main");
  EXPECT_EQ(both.num_items(), 2);
  RDR_No_Debug_Compiled_Unit bare(*o.module);
  List<const _RDR_Link_Symbol*> none;
  bare.link_symbols(none, RDR_CODE | RDR_DATA);
  EXPECT_EQ(none.num_items(), 0);
}

// Public symbols: the underscore goes in 16-bit units only; names are
// demangled; section 0 or past the count is skipped.
TEST(PublicSymbols, UnderscoreRuleAndDemangling) {
  Raw_Unit u32;
  // The last two records name sections 9 and 0 of a two-section module, so three of the five
  // remain.
  u32.publics = tarnfix::publics_subsection(false, {{"_main", 1, 0x10, 0},
                                                    {"f__1XFi", 1, 0x20, 0},
                                                    {"_data", 2, 0x4, 0},
                                                    {"bad", 9, 0, 0},
                                                    {"none", 0, 0, 0}});
  Opened o = open_module(raw_module({u32}));
  ASSERT_EQ(o.units().num_items(), 1);
  const auto& pubs = o.unit(0).link_symbols();
  ASSERT_EQ(pubs.num_items(), 3);
  EXPECT_EQ(pubs[0]->name, "_main");
  EXPECT_EQ(pubs[1]->demangled_name, "X::f(int)");
  EXPECT_EQ(pubs[1]->base_name, "f");
  List<const _RDR_Link_Symbol*> found;
  o.unit(0).find_link_symbols(found, S("main"));
  EXPECT_EQ(found.num_items(), 0);
  o.unit(0).find_link_symbols(found, S("f"));
  EXPECT_EQ(found.num_items(), 1);
  // The list is not cleared between calls: _data lies in the data section, so the code mask adds
  // nothing and the data mask brings the count from 1 to 2.
  o.exe->find_link_symbols(found, S("_DATA"), 0, RDR_CODE);
  EXPECT_EQ(found.num_items(), 1);
  o.exe->find_link_symbols(found, S("_DATA"), 0, RDR_DATA);
  EXPECT_EQ(found.num_items(), 2);

  // A unit whose code lies in a 16-bit object strips the underscore.
  tarnfix::Module m = raw_module({u32});
  m.objects[0].flags &= ~tarnfix::ObjBig;
  Opened o16 = open_module(m);
  ASSERT_EQ(o16.units().num_items(), 1);
  EXPECT_EQ(o16.unit(0).link_symbols()[0]->name, "main");
  EXPECT_EQ(o16.exe->main_link_symbol(o16.unit(0)), o16.unit(0).link_symbols()[0]);
}

TEST(PublicSymbols, NeAlwaysStripsAndNeverDemangles) {
  Raw_Unit u;
  u.publics = tarnfix::publics_subsection(true, {{"_main", 1, 0x10, 0}, {"f__1XFi", 1, 0x20, 0}});
  Opened o = open_module(raw_module({u}, "NB00", tarnfix::Format::Ne));
  ASSERT_EQ(o.units().num_items(), 1);
  const auto& pubs = o.unit(0).link_symbols();
  ASSERT_EQ(pubs.num_items(), 2);
  EXPECT_EQ(pubs[0]->name, "main");
  EXPECT_EQ(pubs[0]->offset, 0x10u);
  // This is the name that the 32-bit unit above demangles to X::f(int); here the base and
  // demangled names both stay as stored.
  EXPECT_EQ(pubs[1]->base_name, "f__1XFi");
  EXPECT_EQ(pubs[1]->demangled_name, "f__1XFi");
}

// A record whose name runs past the end of the subsection ends the walk.
TEST(PublicSymbols, RecordPastTheEndIsDropped) {
  Raw_Unit u;
  u.publics = tarnfix::publics_subsection(false, {{"ok", 1, 0x10, 0}});
  // The record claims a name of 40 bytes but only 5 follow. The record before it is complete and
  // must survive.
  u.publics.u32(0x20).u16(1).u16(0).u8(40).text("short");
  Opened o = open_module(raw_module({u}));
  ASSERT_EQ(o.units().num_items(), 1);
  ASSERT_EQ(o.unit(0).link_symbols().num_items(), 1);
  EXPECT_EQ(o.unit(0).link_symbols()[0]->name, "ok");
}

TEST(CompiledUnits, StrippedModuleHasOneUnitPerCodeSection) {
  tarnfix::Module m = basic_lx();
  // The copy of the code object becomes section 3, so the code sections are 1 and 3 with data
  // between them. Units are named after the file without its extension and the section number,
  // which gives PROG:3 for the second unit.
  m.objects.push_back(m.objects[0]);
  Opened o = open_module(m, "PROG.EXE");
  ASSERT_NE(o.exe, nullptr);
  const auto& units = o.exe->compiled_units();
  ASSERT_EQ(units.num_items(), 2);
  EXPECT_EQ(units[0]->name(), "PROG:1");
  EXPECT_EQ(units[1]->name(), "PROG:3");
  EXPECT_EQ(units[0]->has_debug_information(), 0);
  ASSERT_EQ(units[1]->subsections().num_items(), 1);
  EXPECT_EQ(units[1]->subsections()[0]->size, 0x1000u);
  EXPECT_EQ(o.exe->find_compiled_unit(S("3"), 0xFFF), units[1]);
  EXPECT_EQ(o.exe->find_compiled_unit(S("2"), 0), nullptr);
}

// Units found by address: of two units whose contributions overlap, the one
// first in unit order; a gap or an address past every contribution has none.
TEST(CompiledUnits, AddressFindsTheFirstUnitInOrderThatCoversIt) {
  Raw_Unit a, b, c;
  // Unit a covers 0x40 to 0x7F inside b, which covers 0x00 to 0xFF. At 0x40 both match and a wins
  // as unit 0; at 0x80 only b is left. Unit c starts at 0x180, so 0x100 falls in the gap.
  a.contributions = {{1, 0x40, 0x40}};
  b.contributions = {{1, 0x00, 0x100}};
  c.contributions = {{1, 0x180, 0x20}};
  a.name = "a.c", b.name = "b.c", c.name = "c.c";
  Opened o = open_module(raw_module({a, b, c}));
  const auto& units = o.exe->compiled_units();
  ASSERT_EQ(units.num_items(), 3);
  const struct {
    unsigned offset;
    int unit;  // -1: none
  } cases[] = {{0x00, 1}, {0x3F, 1}, {0x40, 0}, {0x7F, 0}, {0x80, 1}, {0xFF, 1},
               {0x100, -1}, {0x180, 2}, {0x19F, 2}, {0x1A0, -1}};
  for (const auto& k : cases)
    EXPECT_EQ(o.exe->find_compiled_unit(S("1"), k.offset), k.unit < 0 ? nullptr : units[k.unit]) << k.offset;
  EXPECT_EQ(o.exe->find_compiled_unit(S("2"), 0x40), nullptr);
}

TEST(CompiledUnits, SharedTypesUnitIsFoundByName) {
  tarnfix::HllTypes t(4);
  t.pointer(0x80, "pc");
  Raw_Unit shared;
  // A unit of this name supplies types to other units of its version. The user unit has symbols
  // but no types, so it has to take its table from here, and both readers must return the same
  // pointer.
  shared.name = "$$HL04";
  shared.types = t.bytes();
  Raw_Unit user;
  user.symbols.u8(1).u8(0x02);
  Opened o = open_module(raw_module({user, shared}));
  ASSERT_EQ(o.units().num_items(), 2);
  RDR_Object_Module_Reader* r = o.omr(0);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->debug_type_table(), o.omr(1)->debug_type_table());
  RDR_Debug_Type* pt = r->type_entry(512);
  ASSERT_NE(pt, nullptr);
  EXPECT_EQ(pt->type_entry()->kind, TT_POINTER);
}

// Searches by base name with case and section masks; function entries of a
// unit without procedure records are its code publics, of length 0.
TEST(CompiledUnits, SearchesByNameMaskAndOffset) {
  Raw_Unit u;
  u.publics = tarnfix::publics_subsection(false, {{"MAIN", 1, 0x10, 0},
                                                  {"main", 1, 0x20, 0},
                                                  {"Main", 2, 0x4, 0},
                                                  {"twin_a", 1, 0x30, 0},
                                                  {"twin_b", 1, 0x30, 0},
                                                  {"main__Fv", 1, 0x40, 0}});
  // Makes the symbols subsection non-empty without a procedure record, so that function_entries
  // falls back to the publics.
  u.symbols.u8(1).u8(0x02);
  Opened o = open_module(raw_module({u}));
  ASSERT_EQ(o.units().num_items(), 1);
  const RDR_Compiled_Unit& unit = o.unit(0);
  List<const _RDR_Link_Symbol*> found;
  o.exe->find_link_symbols(found, S("Main"), 0, RDR_CODE);
  ASSERT_EQ(found.num_items(), 3);  // MAIN, main and the mangled main()
  EXPECT_EQ(found[2]->name, "main__Fv");
  // Cleared because searches append. Main lies in section 2, so the exact search finds nothing
  // under the code mask and one symbol under RDR_ANY.
  found.clear();
  o.exe->find_link_symbols(found, S("Main"), 1, RDR_CODE);
  EXPECT_EQ(found.num_items(), 0);
  o.exe->find_link_symbols(found, S("Main"), 1, RDR_ANY);
  EXPECT_EQ(found.num_items(), 1);
  EXPECT_EQ(o.exe->main_link_symbol(unit)->offset, 0x20u);  // main before MAIN
  const auto& entries = unit.function_entries();
  // Six publics less the one in the data section leave five.
  ASSERT_EQ(entries.num_items(), 5);
  EXPECT_EQ(unit.find_function_entry(S("1"), 0x10), entries[0]);
  EXPECT_EQ(unit.find_function_entry(S("1"), 0x11), nullptr);  // length 0
  // Two publics share 0x30, the nearest offset at or below 0x3F, and the later one is returned.
  // Below 0x10 there is nothing to return.
  EXPECT_EQ(unit.find_previous_function_entry(S("1"), 0x3F)->name, "twin_b");
  EXPECT_EQ(unit.find_previous_function_entry(S("1"), 0x0F), nullptr);
  EXPECT_EQ(unit.find_link_symbol(S("2"), 0x4)->name, "Main");
  const RDR_Symbol* pub = unit.first_public_symbol_entry();
  ASSERT_NE(pub, nullptr);
  // The public symbol is presented as a Symbol_Static record, with its section given as a string
  // rather than a number.
  const auto& rec = *reinterpret_cast<const Symbol_Static*>(pub->symbol_entry());
  EXPECT_EQ(+rec.kind, ST_PUBLIC);
  EXPECT_EQ(str(rec.name), "MAIN");
  EXPECT_EQ(str(rec.section), "1");
  EXPECT_EQ(+rec.offset, 0x10u);
  // Walking forward and back must return the same object, and asking again for the first symbol
  // must not give a different one.
  EXPECT_EQ(pub->next_sibling()->prev_sibling(), pub);
  EXPECT_EQ(unit.first_public_symbol_entry(), pub);
}

// A unit named like the shared-types unit of its version never takes itself.
TEST(CompiledUnits, SharedTypesUnitDoesNotTakeItself) {
  Raw_Unit self;
  self.name = "$$HL04";
  self.symbols.u8(1).u8(0x02);
  // Copied before the rename, so other has the same version and symbols and differs only in its
  // name.
  Raw_Unit other = self;
  other.name = "other.c";
  Opened o = open_module(raw_module({self, other}));
  ASSERT_EQ(o.units().num_items(), 2);
  RDR_Object_Module_Reader* r = o.omr(0);
  ASSERT_NE(r, nullptr);
  ASSERT_NE(r->debug_type_table(), nullptr);
  EXPECT_EQ(r->language(), 2);  // a table of its own
  EXPECT_EQ(o.omr(1)->debug_type_table(), r->debug_type_table());
}

} // namespace
