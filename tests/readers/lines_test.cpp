// Line searches of the object module reader base over a fixed line table.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "fixture.hpp"

namespace {

// A reader whose lists are given by the test.
struct Fixed_Reader : RDR_Object_Module_Reader {
  List<const _RDR_Source_File*> files;
  List<const _RDR_File_Inclusion*> inclusions;
  List<const _RDR_Source_Line*> lines;
  List<const _RDR_Subsection*> subs;
  // The symbol and type queries answer null, because the searches under test work from the lists
  // above alone.
  const RDR_Symbol* first_symbol_entry() override { return nullptr; }
  const RDR_Symbol* first_child(const RDR_Symbol&, unsigned) override { return nullptr; }
  const RDR_Symbol* next_sibling(const RDR_Symbol&, unsigned) override { return nullptr; }
  const List<const _RDR_Source_File*>& source_files() override { return files; }
  const List<const _RDR_File_Inclusion*>& file_inclusions() override { return inclusions; }
  RDR_Debug_Type* type_entry(unsigned long) override { return nullptr; }
  RDR_Debug_Type_Table* debug_type_table() override { return nullptr; }
  int has_file_inclusion_relationship() override { return 0; }
  unsigned char language() override { return lang; }
  RDR_Demangler& demangler() override { return dm; }
  const List<const _RDR_Source_Line*>& source_lines() override { return lines; }
  const List<const _RDR_Subsection*>& subsections() override { return subs; }
  RDR_Demangler dm;
  // Tests change this between calls, and language() hands out the current value each time.
  unsigned char lang = 2;
};

// The reader holds pointers to the members declared here, so they must live as long as it does.
// gtest builds a new fixture for each test, so no line table or cursor carries over from one test
// to the next.
struct Lines : ::testing::Test {
  _RDR_Section sec{1, IString("1"), 1, 0x20, 0x1000, 0, 0};
  _RDR_Section other{2, IString("2"), 1, 0x20, 0x1000, 0, 0};
  _RDR_Source_File file{IString("a.c"), IString("")};
  // The second field is the including entry: null marks the root, and inc hangs below it. Both
  // name the same source file, so lines are told apart by their inclusion and not by the file.
  _RDR_File_Inclusion root{&file, nullptr, 0};
  _RDR_File_Inclusion inc{&file, &root, 1};
  // Starts at offset 0 of sec and is 0x40 long, so it covers 0x00 to 0x3F.
  _RDR_Subsection sub{IString("1"), 0, &sec, 0x40};
  std::vector<_RDR_Source_Line> store;
  Fixed_Reader r;

  // Stores the lines in the order given, which need not be sorted by line or offset.
  void lines(std::initializer_list<std::pair<unsigned, unsigned>> line_offsets, const _RDR_File_Inclusion* f) {
    // r.lines keeps addresses of elements in store, so the vector must not grow past its reserved
    // room: a reallocation would leave those pointers dangling. One test may therefore add up to
    // 64 lines through this helper.
    store.reserve(64);
    for (auto [line, offset] : line_offsets) {
      store.push_back({f, line, &sec, offset});
      r.lines.append(&store.back());
    }
  }
  void SetUp() override {
    r.inclusions.append(&root);
    r.inclusions.append(&inc);
    r.subs.append(&sub);
  }
  // Gives the line numbers found for an offset in sec, in the order the reader reports them. All
  // calls go through the same r, so each search meets the cursor left by the one before.
  std::vector<unsigned> at(unsigned offset) {
    List<const _RDR_Source_File_Location*> out;
    r.map_relative_loc_to_source_loc(out, _RDR_Source_Relative_Location{&sec, offset});
    std::vector<unsigned> v;
    for (auto* l : out) v.push_back(l->line);
    return v;
  }
};

TEST_F(Lines, AddressSearchTakesRunsOfEqualOffsets) {
  lines({{5, 0x10}, {6, 0x10}, {7, 0x20}}, &root);
  using V = std::vector<unsigned>;
  EXPECT_EQ(at(0x18), (V{5, 6}));
  EXPECT_EQ(at(0x20), (V{7}));
  EXPECT_EQ(at(0x2F), (V{7}));
  // Nothing starts at or below 0x08, so the answer is empty and not the first line.
  EXPECT_EQ(at(0x08), V{});
  EXPECT_EQ(at(0x40), V{});  // beyond the subsection
  EXPECT_EQ(at(0x10), (V{5, 6}));  // below the cursor: the cursor is ignored
  List<LINE_INFO*> found;
  r.find_source_lines(found, &sec, 0x10);
  ASSERT_EQ(found.num_items(), 2);
  EXPECT_EQ(r.find_line_span(found[0]), 0x10u);
  found.clear();
  r.find_source_lines(found, &sec, 0x20);
  EXPECT_EQ(r.find_line_span(found[0]), 0x20u);  // to the end of the subsection
  EXPECT_EQ(r.find_line_span(nullptr), 0u);
}

// Two contributions overlap in one section; lines take the subsection of the
// line before them only when that line was placed at all.
TEST_F(Lines, LineAfterOneThatFitsNowhereIsPlacedFromTheFirstSubsection) {
  _RDR_Subsection later{IString("2"), 0x20, &sec, 0x40};
  r.subs.append(&later);
  lines({{1, 0x50}, {2, 0x80}, {3, 0x28}}, &root);
  using V = std::vector<unsigned>;
  EXPECT_EQ(at(0x50), (V{1}));
  EXPECT_EQ(at(0x28), (V{3}));
  EXPECT_EQ(at(0x3F), (V{3}));
}

// The cursor must never change a result: the same answers in every order.
TEST_F(Lines, CursorDoesNotChangeResults) {
  lines({{9, 0x30}, {1, 0x00}, {3, 0x08}, {3, 0x08}, {4, 0x0C}, {8, 0x24}}, &root);
  std::vector<unsigned> offsets(0x40);
  for (unsigned i = 0; i < offsets.size(); ++i) offsets[i] = i;
  std::vector<std::vector<unsigned>> expected;
  for (unsigned o : offsets) {
    Fixed_Reader once;  // a reader of its own per search: no cursor
    once.lines = r.lines;
    once.subs = r.subs;
    List<const _RDR_Source_File_Location*> out;
    once.map_relative_loc_to_source_loc(out, _RDR_Source_Relative_Location{&sec, o});
    std::vector<unsigned> v;
    for (auto* l : out) v.push_back(l->line);
    expected.push_back(v);
  }
  EXPECT_EQ(expected[0x0B], (std::vector<unsigned>{3, 3}));
  EXPECT_EQ(expected[0x3F], (std::vector<unsigned>{9}));
  std::vector<unsigned> order = offsets;
  std::reverse(order.begin(), order.end());
  // Going down, each search lies below the one before it; going up, it lies just above. The
  // shuffled pass mixes both, with a fixed seed so that a failure can be repeated.
  for (unsigned o : order) EXPECT_EQ(at(o), expected[o]) << "descending " << o;
  for (unsigned o : offsets) EXPECT_EQ(at(o), expected[o]) << "ascending " << o;
  std::mt19937 rng(7);
  std::shuffle(order.begin(), order.end(), rng);
  for (unsigned o : order) EXPECT_EQ(at(o), expected[o]) << "random " << o;
}

TEST_F(Lines, LineSearchAndRanges) {
  lines({{4, 0x00}, {6, 0x08}, {9, 0x18}, {6, 0x10}}, &inc);
  List<const _RDR_Source_Range*> ranges;
  r.source_line_ranges(ranges, _RDR_Source_File_Location{&inc, 6});
  ASSERT_EQ(ranges.num_items(), 2);
  EXPECT_EQ(ranges[0]->offset, 0x08u);  // table order among equal lines
  EXPECT_EQ(ranges[0]->length, 0x08u);
  EXPECT_EQ(ranges[1]->offset, 0x10u);
  // The ranges handed out belong to the caller.
  for (auto* x : ranges) delete x;
  List<const _RDR_Source_Relative_Location*> entries;
  r.source_line_entry_points(entries, _RDR_Source_File_Location{&inc, 5});
  EXPECT_EQ(entries.num_items(), 0);
  r.source_line_entry_points(entries, _RDR_Source_File_Location{&inc, 9});
  ASSERT_EQ(entries.num_items(), 1);
  EXPECT_EQ(entries[0]->offset, 0x18u);
  r.source_line_entry_points(entries, _RDR_Source_File_Location{&inc, 4});
  EXPECT_EQ(entries.num_items(), 2);  // after a higher line: the cursor is ignored
  EXPECT_EQ(r.last_executable_line(inc), 9u);
  EXPECT_EQ(r.has_executable_lines(inc), 1);
  // The lines belong to inc. They do not count for root, although root includes it.
  EXPECT_EQ(r.last_executable_line(root), 0u);
  EXPECT_EQ(r.has_executable_lines(root), 0);
  List<const _RDR_Source_Line*> by_line;
  r.line_number_info(by_line, inc);
  ASSERT_EQ(by_line.num_items(), 4);
  EXPECT_EQ(by_line[1]->offset, 0x08u);
  EXPECT_EQ(by_line[2]->offset, 0x10u);
  List<const _RDR_Source_Line*> by_offset;
  r.line_number_info(by_offset, sub);
  ASSERT_EQ(by_offset.num_items(), 4);
  EXPECT_EQ(by_offset[2]->line, 6u);
  EXPECT_EQ(by_offset[3]->line, 9u);
}

// Both orders of a shuffled table with many equal keys: ascending, equal keys
// in table order, as a stable sort of the table gives them.
TEST_F(Lines, OrdersOfAnUnsortedTableKeepTableOrderAmongEqualKeys) {
  std::mt19937 rng(11);
  // Makes room for all 200 before the first address is taken, since the reader's list points into
  // store.
  store.reserve(200);
  for (int i = 0; i < 200; ++i) {
    // Lines run from 1 to 12 and offsets from 0x00 to 0x3C in steps of 4, so 200 entries must
    // repeat keys, and each one lies inside sub.
    store.push_back({&inc, 1 + static_cast<unsigned>(rng() % 12), &sec, static_cast<unsigned>(rng() % 16) * 4});
    r.lines.append(&store.back());
  }
  for (bool by_line : {true, false}) {
    std::vector<const _RDR_Source_Line*> want(store.size());
    for (size_t i = 0; i < store.size(); ++i) want[i] = &store[i];
    std::stable_sort(want.begin(), want.end(), [&](const _RDR_Source_Line* a, const _RDR_Source_Line* b) {
      return by_line ? a->line < b->line : a->offset < b->offset;
    });
    List<const _RDR_Source_Line*> got;
    if (by_line) r.line_number_info(got, inc);
    else r.line_number_info(got, sub);
    // Compares pointers and not field values, so two entries with equal keys in swapped places are
    // still caught.
    EXPECT_EQ(std::vector<const _RDR_Source_Line*>(got.begin(), got.end()), want) << (by_line ? "by line" : "by offset");
  }
}

TEST_F(Lines, RootInclusionAndCompilerNames) {
  Fixed_Reader only;
  EXPECT_EQ(only.root_file_inclusion(), nullptr);
  r.inclusions.clear();
  r.inclusions.append(&inc);
  // Root is not in the list any more; it is reached from inc through its including entry.
  EXPECT_EQ(r.root_file_inclusion(), &root);
  r.lang = 3;
  // The answer depends on the language as well as the name: "__vtbl" gives 1 under language 3 and
  // 0 under language 0.
  EXPECT_EQ(r.is_compiler_generated_name(IString("__vtbl")), 1);
  EXPECT_EQ(r.is_compiler_generated_name(IString("_x")), 0);
  r.lang = 0;
  EXPECT_EQ(r.is_compiler_generated_name(IString("__vtbl")), 0);
}

} // namespace
