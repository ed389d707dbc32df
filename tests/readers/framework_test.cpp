// Reader framework: type table, module open policy, debug sections, symbol
// nodes, time stamps and the demangler.
#include <gtest/gtest.h>

#include <vector>

#include <cstdio>
#include <cstring>
#include <string>

#include <sys/stat.h>

#include "fixture.hpp"
#include "tarn/kernel.h"

using namespace rt;

namespace {

struct Counted : RDR_Debug_Type {
  explicit Counted(int* live) : live(live) { ++*live; }
  ~Counted() override { --*live; }
  const _TYPE_ENTRY* type_entry() const override { return &entry; }
  int* live;
  _TYPE_ENTRY entry{TT_FILE};
};

// Builds odd indexes and fails even ones, counting the builds.
struct Table : RDR_Debug_Type_Table {
  int builds = 0;
  int live = 0;
  int build_type(unsigned long index) override {
    ++builds;
    if (index % 2 == 0) return 0;
    return add_type(new Counted(&live), index);
  }
};

TEST(TypeTable, BuildsOnceAndRemembersFailures) {
  Table t;
  EXPECT_EQ(t.lookup_type(513), nullptr);
  RDR_Debug_Type* a = t.get_type(513);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(t.get_type(513), a);
  EXPECT_EQ(t.lookup_type(513), a);
  EXPECT_EQ(t.builds, 1);
  EXPECT_EQ(t.get_type(514), nullptr);
  EXPECT_EQ(t.get_type(514), nullptr);
  EXPECT_EQ(t.builds, 2);
  int live = 0;
  auto* extra = new Counted(&live);
  EXPECT_EQ(t.add_type(extra, 514), 0);  // failed for good
  EXPECT_EQ(t.add_type(extra, 513), 0);  // holds a type
  t.remove_type(513);
  EXPECT_EQ(t.live, 0);
  EXPECT_EQ(t.lookup_type(513), nullptr);
  EXPECT_EQ(t.get_type(513), nullptr);  // removed, not rebuilt
  EXPECT_EQ(t.add_type(extra, 513), 1);
  EXPECT_EQ(t.get_type(513), extra);
}

TEST(TypeTable, BlocksOf250InArraysOf50) {
  Table t;
  RDR_Debug_Type** e749 = t.type_table_entry(749);
  RDR_Debug_Type** e700 = t.type_table_entry(700);
  RDR_Debug_Type** e500 = t.type_table_entry(500);
  EXPECT_EQ(e749 - e700, 49);
  EXPECT_NE(e500, nullptr);
  EXPECT_EQ(*e749, nullptr);
  EXPECT_EQ(t.type_table_entry(749), e749);
  // Many sparse blocks, freed by the destructor (checked under the sanitizer).
  for (unsigned long i = 1; i < 100000; i += 998) EXPECT_NE(t.get_type(i), nullptr);
  // Each index keeps its own entry whatever blocks were made after it, at
  // the edges of blocks too.
  const unsigned long edges[] = {0, 249, 250, 499, 99999, 100000, 0xFFFFFFFFul};
  std::vector<RDR_Debug_Type**> first;
  for (unsigned long i : edges) first.push_back(t.type_table_entry(i));
  for (size_t k = 0; k < first.size(); ++k) {
    EXPECT_EQ(t.type_table_entry(edges[k]), first[k]) << edges[k];
    for (size_t j = 0; j < k; ++j) EXPECT_NE(first[j], first[k]) << edges[j] << " " << edges[k];
  }
}

struct Files : ::testing::Test {
  void SetUp() override {
    for (const char* n : {"A.BIN", "B.BIN"}) {
      tarnfix::Bytes b;
      for (int i = 0; i < 64; ++i) b.u8(static_cast<std::uint32_t>(i));
      save_file(b, temp_path(n));
    }
    Tarn_Module_Reader reader(IString(""), file_system());
    a.reset(static_cast<Tarn_Module*>(reader.qualified_module(IString(temp_path("A.BIN").c_str()))));
    b.reset(static_cast<Tarn_Module*>(reader.qualified_module(IString(temp_path("B.BIN").c_str()))));
  }
  std::unique_ptr<Tarn_Module> a, b;
};

TEST_F(Files, OneIdleFileStaysOpen) {
  const int before = Tarn_Module::_total_open_files;
  ASSERT_EQ(a->open(), 1);
  a->close();
  EXPECT_TRUE(a->is_file_open());  // the only open file stays open
  ASSERT_EQ(b->open(), 1);         // A is idle and last opened: closed first
  EXPECT_FALSE(a->is_file_open());
  ASSERT_EQ(a->open(), 1);  // B is in use: stays open
  EXPECT_TRUE(b->is_file_open());
  EXPECT_EQ(Tarn_Module::_total_open_files, before + 2);
  b->close();  // one of two open files: closed
  EXPECT_FALSE(b->is_file_open());
  a->close();
  EXPECT_TRUE(a->is_file_open());
}

// A close without a matching open must not leave the count below zero, or
// the file could be closed under a later user.
TEST_F(Files, UnbalancedCloseKeepsCountAtZero) {
  ASSERT_EQ(a->open(), 1);
  a->close();
  a->close();
  EXPECT_EQ(a->open_count(), 0);
  ASSERT_EQ(a->open(), 1);
  EXPECT_EQ(a->open_count(), 1);
  ASSERT_EQ(b->open(), 1);
  EXPECT_TRUE(a->is_file_open());
  b->close();
  a->close();
}

TEST_F(Files, ReadSizeAndBuffers) {
  char buf[16] = {};
  EXPECT_EQ(a->read(buf, 0, 0), 0);
  EXPECT_EQ(a->read(buf, 60, 16), 4);
  EXPECT_EQ(buf[0], 60);
  EXPECT_EQ(a->size(), 64u);
  int count = -1;
  char* p = a->create_buffer(10, 100, count);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(count, 54);
  EXPECT_EQ(p[0], 10);
  char other = 0;
  EXPECT_EQ(a->delete_buffer(&other), 0);
  EXPECT_EQ(a->delete_buffer(p), 1);
  EXPECT_EQ(a->create_buffer(0, 0, count), nullptr);
  EXPECT_EQ(count, 0);
  EXPECT_NE(a->time_date_stamp(), nullptr);
}

TEST_F(Files, DebugSectionBounds) {
  File_Debug_Section s(*a, 8, 16);
  char buf[32] = {};
  EXPECT_EQ(s.read(16, 4, buf), 0u);
  EXPECT_EQ(s.read(17, 4, buf), 0u);
  EXPECT_EQ(s.read(12, 10, buf), 4u);
  EXPECT_EQ(buf[0], 20);
  EXPECT_EQ(s.read(0, 4, nullptr), 0u);
  unsigned long length = 0;
  const unsigned char* p = s.get_section_buffer(length);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(length, 16u);
  EXPECT_EQ(p[0], 8);
  EXPECT_EQ(s.get_section_buffer(length), p);
  s.free_section_buffer();
  File_Debug_Section past(*a, 60, 16);
  p = past.get_section_buffer(length);
  EXPECT_EQ(length, 4u);
}

TEST(Module, MissingFileOpensNothing) {
  Tarn_Module_Reader reader(IString(temp_path("").c_str()), file_system());
  EXPECT_EQ(reader.module(IString("NOSUCH.EXE")), nullptr);
  std::unique_ptr<RDR_Module> m(reader.qualified_module(IString(temp_path("NOSUCH.EXE").c_str())));
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->open(), 0);
  EXPECT_EQ(m->size(), 0u);
  EXPECT_EQ(m->executable_module_reader(), nullptr);
  EXPECT_EQ(m->time_date_stamp(), nullptr);
}

TEST(Module, FoundAlongTheSearchPathWithNames) {
  save_file(tarnfix::Bytes{1, 2, 3}, temp_path("PROG.EXE"));
  Tarn_Module_Reader reader(IString(temp_path("").c_str()), file_system());
  std::unique_ptr<RDR_Module> m(reader.module(IString("prog.exe")));
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->base_name(), "PROG.EXE");
  EXPECT_EQ(m->root_name(), "PROG");
  EXPECT_EQ(m->size(), 3u);
}

// The base module reads through the C runtime.
struct Stdio_Module : RDR_Module {
  using RDR_Module::RDR_Module;
  const CUL_Time_Date_Stamp* time_date_stamp() const override { return nullptr; }
  RDR_Executable_Module_Reader* executable_module_reader() const override { return nullptr; }
  RDR_Demangler& default_demangler() const override { return demangler; }
  mutable RDR_Demangler demangler;
};

// The file found along the search path is read, never a same-named file in
// the current directory.
TEST(Module, BaseModuleOpensTheFileFoundAlongThePath) {
  save_file(tarnfix::Bytes{'F', 'U', 'L', 'L'}, temp_path("R2SAME.BIN"));
  const std::string cwd = temp_path("cwd");
  mkdir(cwd.c_str(), 0700);
  save_file(tarnfix::Bytes{'C', 'W', 'D', '!'}, cwd + "/R2SAME.BIN");
  char before[300] = {};
  ASSERT_EQ(DosQueryCurrentDir(before, sizeof before), 0u);
  ASSERT_EQ(DosSetCurrentDir(cwd.c_str()), 0u);
  Stdio_Module m(IString("R2SAME.BIN"), IString(temp_path("").c_str()), file_system());
  ASSERT_FALSE(m.full_name().empty());
  char buf[4] = {};
  EXPECT_EQ(m.read(buf, 0, 4), 4);
  EXPECT_EQ(std::string(buf, 4), "FULL");
  EXPECT_EQ(m.size(), 4u);
  m.close();  // unmatched: the count stays at 0
  EXPECT_EQ(m.reference_count(), 0);
  DosSetCurrentDir(before);
}

TEST(TimeStamp, FieldsAndOrder) {
  long t1 = 820497600;  // 1996-01-01 12:00 UTC
  long t2 = t1 + 1;
  Tarn_Time_Date_Stamp a(t1), b(t2), c(t1);
  EXPECT_EQ(a.year(), 1996u);
  EXPECT_EQ(a.month(), 1u);
  EXPECT_EQ(a.sub_seconds(), 0u);
  EXPECT_TRUE(a < b);
  EXPECT_FALSE(b < a);
  EXPECT_TRUE(a == c);
  EXPECT_FALSE(a < c);
  EXPECT_TRUE(a <= c && a >= c && b > a && a != b);
}

TEST(SymbolNodes, LinksWalkAndDelete) {
  auto* root = new OMR_Symbol(1, nullptr, 0);
  auto* next = new OMR_Symbol(1, nullptr, 0);
  auto* child = new OMR_Symbol(1, nullptr, 0);
  auto* grandchild = new OMR_Symbol(1, nullptr, 0);
  auto* late = new OMR_Symbol(1, nullptr, 0);
  root->add_sibling(*next);
  root->add_first_child(*child);
  child->add_first_child(*grandchild);
  EXPECT_EQ(root->get_next_symbol(), child);
  EXPECT_EQ(child->get_next_symbol(), grandchild);
  EXPECT_EQ(grandchild->get_next_symbol(), next);  // climbs to the ancestor's sibling
  EXPECT_EQ(next->get_next_symbol(), nullptr);
  EXPECT_EQ(next->prev_sibling(), root);
  EXPECT_EQ(grandchild->parent(), child);
  next->add_sibling(*grandchild);  // grandchild has a parent: nothing happens
  EXPECT_EQ(next->next_sibling(), nullptr);
  root->add_first_child(*late);  // root has a first child: nothing happens
  EXPECT_EQ(late->parent(), nullptr);
  grandchild->add_sibling(*late);
  EXPECT_EQ(late->parent(), child);
  EXPECT_EQ(late->get_next_symbol(), next);
  child->delete_tree();  // not a root: nothing
  EXPECT_EQ(child->first_child(), grandchild);
  root->delete_tree();  // the whole tree (the sanitizer checks nothing leaks)
}

// A deeply nested tree is freed without exhausting the stack.
TEST(SymbolNodes, DeepTreeIsDeleted) {
  auto* root = new OMR_Symbol(1, nullptr, 0);
  OMR_Symbol* at = root;
  for (int i = 0; i < 1000000; ++i) {
    auto* child = new OMR_Symbol(1, nullptr, 0);
    at->add_first_child(*child);
    if (i % 2) child->add_sibling(*new OMR_Symbol(1, nullptr, 0));
    at = child;
  }
  root->delete_tree();
}

// The name pool hands out zero-filled blocks of their own, however many
// steps of its list it takes; a block asked of no size has a byte. Each
// block is written whole, so that a sanitized build tells an overlap or a
// block freed early.
TEST(NamePool, BlocksOfTheirOwnOverManySteps) {
  Name_Pool pool;
  std::vector<std::pair<unsigned char*, int>> blocks;
  for (int i = 0; i < 100; ++i) {
    const int size = i % 7 * 5;
    auto* b = static_cast<unsigned char*>(pool.allocate(size));
    ASSERT_NE(b, nullptr);
    for (int k = 0; k < (size ? size : 1); ++k) EXPECT_EQ(b[k], 0) << i;
    std::memset(b, i, size ? static_cast<size_t>(size) : 1);
    blocks.emplace_back(b, size ? size : 1);
  }
  for (int i = 0; i < 100; ++i)
    for (int k = 0; k < blocks[i].second; ++k) ASSERT_EQ(blocks[i].first[k], i) << i;
}

TEST(Demangler, FullAndBaseNames) {
  OMR_Tovik_Demangler d;
  IString full, base;
  d.demangle_name(IString("f__1XFi"), full, base);
  EXPECT_EQ(full, "X::f(int)");
  EXPECT_EQ(base, "f");
  d.demangle_name(IString("plain_c"), full, base);
  EXPECT_EQ(full, "plain_c");
  EXPECT_EQ(base, "plain_c");
  RDR_Demangler plain;
  plain.demangle_name(IString("f__1XFi"), full, base);
  EXPECT_EQ(full, "f__1XFi");
  EXPECT_EQ(base, "f__1XFi");
}

} // namespace
