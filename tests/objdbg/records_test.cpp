// Synthetic type records, their table and listing, class names and symbols.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "world.hpp"

namespace objtest {
namespace {

using namespace izub;

// Builds type records, class names and symbols directly, with no debuggee, and compares them with
// fixed expectations. A ZUB_Type_Entry makes records in the ZUB_Debug_Type_Table it was given and
// reports each one's index; later records refer to earlier ones through these indices, so lists
// and classes come before what names them. Entries added to a builder stay pending until a list
// record is built from them. ZUB_Class_Names joins both parts: it turns qualified names into
// chains of class records and settles references made before their class was known.
template <class T>
T field(const _TYPE_ENTRY* e, std::size_t at) {
  T v;
  // Copied rather than read through a typed pointer, because fields sit at odd offsets such as 1,
  // 5 and 23.
  std::memcpy(&v, reinterpret_cast<const u8*>(e) + at, sizeof v);
  return v;
}

TEST(Records, IndicesFallFromTheTopAndFillBlocksOfTwenty) {
  ZUB_Debug_Type_Table table;
  ZUB_Type_Entry b(table);
  std::vector<_TYPE_INDEX> made;
  // One record more than a block holds: the indices run from 0xFFFF down to 0xFFEB, and the last
  // one needs a second block.
  for (int i = 0; i < 21; ++i) {
    _TYPE_INDEX x;
    b.BuildPointerRecord(nullptr, builtin(0x82), &x);
    made.push_back(x);
  }
  EXPECT_EQ(made[0].index, 0xFFFFu);
  EXPECT_EQ(made[0].table, &table);
  EXPECT_EQ(made[20].index, 0xFFFFu - 20);
  EXPECT_NE(table.get_type(0xFFFF - 20), nullptr);
  EXPECT_EQ(table.get_type(0xFFFF - 21), nullptr);  // below the next free index
  EXPECT_EQ(table.get_type(0x10000), nullptr);
  EXPECT_EQ(table.lookup_type(0xFFFF), nullptr);   // the base's storage is never filled
  EXPECT_EQ(table.build_type(0xFFFF), 0);
}

TEST(Records, ListsFromPendingEntries) {
  ZUB_Debug_Type_Table table;
  {
    ZUB_Type_Entry empty(table);
    _TYPE_ENTRY* r = nullptr;
    _TYPE_INDEX x;
    // With nothing pending the result is still a proper list record, only without items.
    empty.BuildNameListRecord(&r, &x);
    EXPECT_EQ(+r->kind, TT_LIST);
    EXPECT_EQ(field<u8>(r, 1), 1);
    EXPECT_TRUE(items(r).empty());
  }
  ZUB_Type_Entry b(table);
  b.AddNameListEntry("first", builtin(0x82), 4);
  b.AddNameListEntry(nullptr, builtin(0x80), 8);  // a missing name counts as empty
  // More characters than one byte can count: a length cut to a byte would come back as 44.
  std::string long_name(300, 'n');
  b.AddNameListEntry(long_name.c_str(), builtin(0x81), 12);
  _TYPE_ENTRY* names = nullptr;
  _TYPE_ENTRY* types = nullptr;
  _TYPE_INDEX ni, ti;
  b.BuildNameListRecord(&names, &ni);
  // The name list did not use up the pending entries, so the type list is made from the same three
  // and the count is still 3 after both.
  b.BuildTypeListRecord(&types, &ti);
  EXPECT_EQ(b.count(), 3u);
  auto n = items(names);
  ASSERT_EQ(n.size(), 3u);
  EXPECT_EQ(n[0].name, "first");
  EXPECT_EQ(n[0].value, 4u);
  EXPECT_EQ(n[0].sign, 1);
  EXPECT_EQ(n[1].name, "");
  EXPECT_EQ(n[2].name, long_name);  // every character is kept
  auto t = items(types);
  ASSERT_EQ(t.size(), 3u);
  EXPECT_EQ(t[0].type.index, 0x82u);
  EXPECT_EQ(t[1].type.index, 0x80u);
  EXPECT_EQ(t[2].type.index, 0x81u);
  table.remove_type(ni.index);  // frees the items (the sanitizers check)
  EXPECT_EQ(table.get_type(ni.index), nullptr);
}

TEST(Records, LayoutsByteByByte) {
  ZUB_Debug_Type_Table table;
  ZUB_Type_Entry b(table);
  _TYPE_ENTRY* r = nullptr;
  // 0x1234 refers to no record in the table; it only has to turn up again at the right byte.
  _TYPE_INDEX x, list{&table, 0x1234};
  b.BuildClassRecord(&r, "Node", 24, 3, list, &x);
  EXPECT_EQ(+r->kind, TT_CLASS);
  EXPECT_EQ(field<u32>(r, 1), 0u);
  // The size is stored twice, at 5 and at 9, and both start out equal.
  EXPECT_EQ(field<u32>(r, 5), 24u);
  EXPECT_EQ(field<u32>(r, 9), 24u);
  EXPECT_EQ(field<u16>(r, 13), 3u);
  // An index takes eight bytes, the table pointer before the number: the list's table is at 15 and
  // its number at 19.
  EXPECT_EQ(field<u32>(r, 19), 0x1234u);
  // Both name pointers lead to one text inside the record itself, behind the fixed part. A record
  // copied elsewhere byte by byte would still point into the old one.
  EXPECT_EQ(field<const char*>(r, 23), reinterpret_cast<const char*>(r) + 35);
  EXPECT_EQ(field<const char*>(r, 27), reinterpret_cast<const char*>(r) + 35);
  EXPECT_STREQ(reinterpret_cast<const char*>(r) + 35, "Node");

  b.BuildClassStaticMemberRecord(&r, "MetaClassObject", "MetaClassObject__1A", builtin(0x86), &x);
  EXPECT_EQ(field<u32>(r, 1), 1u);
  EXPECT_EQ(field<u32>(r, 14), 0u);
  EXPECT_STREQ(field<const char*>(r, 23), "MetaClassObject");
  // The pointer at 23 ends at byte 26. The 15 characters of the short name and its terminator then
  // fill 27 to 42, so the mangled name starts at 43.
  EXPECT_EQ(field<const char*>(r, 19), reinterpret_cast<const char*>(r) + 28 + 15);
  EXPECT_STREQ(field<const char*>(r, 19), "MetaClassObject__1A");

  b.BuildEnumRecord(&r, "Color", 1, 3, list, &x);
  EXPECT_EQ(field<u32>(r, 5), 0x86u);
  // The bounds lie five bytes apart, not four, because each is followed by a byte of its own, at
  // 25 and 30.
  EXPECT_EQ(field<u32>(r, 21), 1u);
  EXPECT_EQ(field<u32>(r, 26), 3u);
  EXPECT_EQ(field<u8>(r, 25), 1);
  EXPECT_EQ(field<u8>(r, 30), 1);
  EXPECT_STREQ(field<const char*>(r, 9), "Color");

  b.BuildStrucRecord(&r, "S", 12, 2, list, list, &x);
  EXPECT_EQ(field<u16>(r, 13), 2u);
  EXPECT_EQ(field<u32>(r, 15), 12u);
  // The size at 15 is followed by two list indices of eight bytes, at 19 and 27, which puts the
  // name pointer at 35.
  EXPECT_STREQ(field<const char*>(r, 35), "S");
  b.BuildClassDefRecord(&r, list, builtin(7), &x);
  EXPECT_EQ(field<u8>(r, 1), 2);
  // The class's index starts at 2 and the enclosing class's at 10, so the number of the latter is
  // at 14.
  EXPECT_EQ(field<u32>(r, 14), 7u);
}

TEST(Records, ClassTypeEntryFollowsDefinitionsAndTypedefs) {
  ZUB_Debug_Type_Table table;
  ZUB_Type_Entry b(table);
  _TYPE_INDEX list, cls, def, td;
  b.BuildClassListRecord(nullptr, &list);
  b.BuildClassRecord(nullptr, "C", 4, 0, list, &cls);
  b.BuildClassDefRecord(nullptr, cls, null_index(), &def);
  b.BuildUserDefRecord(nullptr, "T", def, &td);
  _TYPE_INDEX k;
  const _TYPE_ENTRY* rec = nullptr;
  // The walk goes from the typedef T to the class definition and on to the class record, and
  // reports the index of that last one. A record that leads to no class gives 0 and a null index.
  ASSERT_EQ(ZUB_Type_Entry::GetClassTypeEntry(td, &k, &rec), 1);
  EXPECT_TRUE(same_index(k, cls));
  EXPECT_EQ(rec->kind, TT_CLASS);
  EXPECT_EQ(ZUB_Type_Entry::GetClassTypeEntry(list, &k, &rec), 0);
  EXPECT_TRUE(is_null(k));

  // A typedef that names itself ends the walk instead of looping.
  _TYPE_ENTRY* loop = nullptr;
  _TYPE_INDEX li;
  b.BuildUserDefRecord(&loop, "L", null_index(), &li);
  // The target index starts right after the kind byte. It is patched in afterwards because the
  // record's own index is known only once it has been built.
  std::memcpy(reinterpret_cast<u8*>(loop) + 1, &li, 8);
  EXPECT_EQ(ZUB_Type_Entry::GetClassTypeEntry(li, &k, &rec), 0);
}

TEST(Records, ListingOfATable) {
  auto dir = std::filesystem::temp_directory_path() / ("zublist-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  // The listing goes to the current directory under a fixed name, so the test works in a directory
  // of its own and returns before removing it.
  auto cwd = std::filesystem::current_path();
  std::filesystem::current_path(dir);
  ::setenv("DEBUGZUB", "1", 1);
  {
    // The block ends the table's life before the file is read, so output written as late as its
    // destruction is still compared.
    ZUB_Debug_Type_Table table;
    ZUB_Type_Entry b(table);
    _TYPE_INDEX x;
    // Both lengths are printed whole with the same four spaces behind them, so the longer name
    // pushes its offset one column to the right.
    std::string name41(41, 'm'), name42(42, 'q');
    b.BuildClassMemberRecord(nullptr, name41.c_str(), builtin(0x82), 4, &x);
    b.BuildClassMemberRecord(nullptr, name42.c_str(), builtin(0x82), 8, &x);
    b.AddNameListEntry("red", null_index(), 1);
    b.BuildEnumListRecord(nullptr, &x);
  }
  ::unsetenv("DEBUGZUB");
  std::ifstream in("zub_vond_types.out");
  std::stringstream got;
  got << in.rdbuf();
  std::filesystem::current_path(cwd);
  std::filesystem::remove_all(dir);
  // Rows go by rising index, and since indices fall as records are made, the record built last is
  // listed first.
  std::string expected =
      "Index  Type of Node     Index Element Name                           Offset Size\n" + std::string(80, '-') +
      "\n"
      "65533  LIST:            Type- 2   red \n"
      "65534  CLASSMEMBER:       130 " + std::string(42, 'q') + "    8\n"
      "65535  CLASSMEMBER:       130 " + std::string(41, 'm') + "    4\n\n\n";
  EXPECT_EQ(got.str(), expected);
}

TEST(Names, QualifiedNameOperations) {
  // Names split at the last "::"; a single colon does not separate. The root parent drops the part
  // before the last, so A::B::C::D gives A::B::D, and a name of fewer than three parts has none.
  // Mangling writes each part behind its length, with Q and the number of parts in front when
  // there are several: A::B::C gives Q3_1A1B1C, but Node just 4Node. The empty part after "A::"
  // counts too and becomes 0.
  struct Case {
    const char* name;
    const char* prefix;
    const char* last;
    const char* root_parent;
    const char* idl;
    const char* mangled_static;
  } cases[] = {
      {"A::B::C", "A::B", "C", "A::C", "A_B_C", "M__Q3_1A1B1C"},
      {"A::B", "A", "B", nullptr, "A_B", "M__Q2_1A1B"},
      {"Node", nullptr, "Node", nullptr, "Node", "M__4Node"},
      {"A::B::C::D", "A::B::C", "D", "A::B::D", "A_B_C_D", "M__Q4_1A1B1C1D"},
      {"A::", "A", nullptr, nullptr, "A_", "M__Q2_1A0"},
      {"A:B", nullptr, "A:B", nullptr, "A:B", "M__3A:B"},
  };
  for (const auto& c : cases) {
    char* prefix = nullptr;
    char* last = nullptr;
    ZUB_Class_Utilities::BuildParsedClassNames(c.name, &prefix, &last);
    // Null means that the name has no such part: Node has no prefix, and "A::" has no last name.
    EXPECT_STREQ(prefix ? prefix : "(none)", c.prefix ? c.prefix : "(none)") << c.name;
    EXPECT_STREQ(last ? last : "(none)", c.last ? c.last : "(none)") << c.name;
    ZUB_Class_Utilities::FreeParsedClassNames(&prefix, &last);
    char* out = nullptr;
    ZUB_Class_Utilities::BuildRootParentClassName(c.name, &out);
    EXPECT_STREQ(out ? out : "(none)", c.root_parent ? c.root_parent : "(none)") << c.name;
    // The next builder gets the same pointer, so the text must be given back first.
    ZUB_Class_Utilities::FreeText(&out);
    ZUB_Class_Utilities::BuildIDL_ClassName(c.name, &out);
    EXPECT_STREQ(out, c.idl) << c.name;
    ZUB_Class_Utilities::FreeText(&out);
    char* scoped = nullptr;
    ZUB_Class_Utilities::BuildMangledStaticMemberName(c.name, "M", &out, &scoped);
    EXPECT_STREQ(out, c.mangled_static) << c.name;
    EXPECT_EQ(std::string(scoped), std::string(c.name) + "::M");
    ZUB_Class_Utilities::FreeMangledStaticMemberName(&out, &scoped);
  }
  char* out = nullptr;
  ZUB_Class_Utilities::itoa(0, &out);
  EXPECT_STREQ(out, "0");
  ZUB_Class_Utilities::FreeText(&out);
  // An empty class name gives no text at all, not "::x".
  ZUB_Class_Utilities::BuildScopedClassName("", "x", &out);
  EXPECT_EQ(out, nullptr);
}

TEST(Names, ParentChainUpToTheRootClass) {
  ZUB_Debug_Type_Table table;
  Scope scope;
  ZUB_Class_Names names(&scope);
  ZUB_Type_Entry b(table);
  _TYPE_INDEX m1{&table, 0x11}, m2{&table, 0x22}, b_index, again;
  names.AppendParentItemList(b, "A::B", "x", m1, &b_index);
  // Another builder, yet the class is found again by its name: both calls return one index, and
  // the record of B ends up counting x and y.
  ZUB_Type_Entry b2(table);
  names.AppendParentItemList(b2, "A::B", "y", m2, &again);
  EXPECT_TRUE(same_index(b_index, again));
  const _TYPE_ENTRY* def = record_of(b_index);
  ASSERT_NE(def, nullptr);
  ASSERT_EQ(def->kind, TT_CLASS_DEF);
  _TYPE_INDEX k;
  const _TYPE_ENTRY* cls = nullptr;
  ASSERT_EQ(ZUB_Type_Entry::GetClassTypeEntry(b_index, &k, &cls), 1);
  EXPECT_STREQ(+reinterpret_cast<const Type_Class*>(cls)->name, "B");
  EXPECT_EQ(+reinterpret_cast<const Type_Class*>(cls)->member_count, 2u);
  // B is defined inside A, and A inside the root class, whose symbol the scope got.
  _TYPE_INDEX a_def = reinterpret_cast<const Type_Class_Def*>(def)->enclosing_class;
  const _TYPE_ENTRY* a = record_of(a_def);
  ASSERT_NE(a, nullptr);
  ASSERT_EQ(a->kind, TT_CLASS_DEF);
  // One symbol for the root class alone: neither A, nor B, nor the second append adds another.
  ASSERT_EQ(scope.symbols.size(), 1u);
  IString n;
  scope.symbols[0]->name(n);
  EXPECT_STREQ(n.c_str(), "_zubir_");
  // A lookup of a name never entered falls back to its root parents.
  ZUB_Class_Names::Entry* e = nullptr;
  // Leaving out the X before the last part turns A::X::B into A::B, which was entered above.
  names.FindClassNameEntry("A::X::B", &e);
  ASSERT_NE(e, nullptr);
  EXPECT_STREQ(e->name, "A::B");
  // A forward class-definition reference to a record of another kind stays.
  _TYPE_ENTRY* ptr = nullptr;
  _TYPE_INDEX pi;
  b.BuildPointerRecord(&ptr, null_index(), &pi);
  names.AddFwdRefClassDefEntry(ptr, "A::B");
  names.ResolveFwdRefClassDefEntries();
  EXPECT_TRUE(is_null(reinterpret_cast<Type_Pointer*>(ptr)->target));
  // A forward name reference of a pointer is settled with the class's index.
  names.AddFwdRefNameEntry(ptr, "A::B");
  // The target was still null after the class-definition pass, so the index found now can only
  // come from this one.
  names.ResolveFwdRefNameEntries();
  EXPECT_TRUE(same_index(reinterpret_cast<Type_Pointer*>(ptr)->target, b_index));
}

TEST(Symbols, StaticAndClassSymbols) {
  Scope scope;
  ZUB_Symbol s(&scope);
  s.AddStaticSymbol("MetaClassObject", "MetaClassObject__Q2_1A1B", "A::B::MetaClassObject", nullptr, 0x40, builtin(0x86));
  IString n, e;
  s.name(n);
  s.expression_name(e);
  EXPECT_STREQ(n.c_str(), "MetaClassObject");
  EXPECT_STREQ(e.c_str(), "MetaClassObject__Q2_1A1B");
  auto* r = static_cast<const u8*>(s.symbol_data());
  EXPECT_EQ(r[0], 3);
  const char* qualified;
  std::memcpy(&qualified, r + 21, sizeof qualified);
  EXPECT_STREQ(qualified, "A::B::MetaClassObject");
  // Not the 0x40 passed to AddStaticSymbol: the scope's location is kept apart from the symbol's
  // own offset.
  EXPECT_EQ(s.scope_location(), 0x1234u);
  ZUB_Symbol c(&scope);
  c.AddClassSymbol("_zubir_", builtin(1));
  c.name(n);
  // Given a single name, a class symbol answers with it for both, where the static symbol had a
  // mangled one for expressions.
  c.expression_name(e);
  EXPECT_STREQ(n.c_str(), "_zubir_");
  EXPECT_STREQ(e.c_str(), "_zubir_");
  ZUB_Symbol none(&scope);
  // n still holds "_zubir_", so the empty result shows that a symbol never filled in overwrites
  // the caller's string.
  none.name(n);
  EXPECT_STREQ(n.c_str(), "");
  EXPECT_EQ(none.symbol_data(), nullptr);
}

}  // namespace
}  // namespace objtest
