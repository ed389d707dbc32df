// The readers over the C++ test program: classes with bases (one virtual, with
// its pointer member), nested types, static members, bit fields, references,
// enumerations and member functions with their frames.
#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "dump.hpp"
#include "fixture.hpp"

using namespace rt;

namespace {

// Move-only, because module owns what the reader produced. unit is a plain pointer reached through
// that module, so a Program has to outlive the use of unit and of the entries read from it.
struct Program {
  std::unique_ptr<RDR_Module> module;
  RDR_Object_Module_Reader* unit = nullptr;
};

// Failure shows as null pointers, not as an error, so a caller asserts on unit or module before
// using them. With TARN_DEBUGGEES unset the default file is looked for at "./cppprog.exe".
Program open_program(const char* file = "cppprog.exe") {
  const char* dir = std::getenv("TARN_DEBUGGEES");
  Program p;
  Tarn_Module_Reader reader(IString(""), file_system());
  p.module.reset(reader.qualified_module(IString((std::string(dir ? dir : ".") + "/" + file).c_str())));
  RDR_Executable_Module_Reader* exe = p.module ? p.module->executable_module_reader() : nullptr;
  // Exactly one compiled unit is required. With none or several, unit stays null and the caller's
  // assertion stops the test, instead of it reading whichever unit came first.
  if (exe && exe->compiled_units().num_items() == 1) p.unit = exe->compiled_units()[0]->object_module_reader();
  return p;
}

// Null means either an index without a table, which is how the primitive types checked below
// appear, or a number the table has no type for. Callers therefore test the result before looking
// at its kind.
const _TYPE_ENTRY* entry(const _TYPE_INDEX& ti) {
  RDR_Debug_Type* t = ti.table ? ti.table->get_type(ti.index) : nullptr;
  return t ? t->type_entry() : nullptr;
}

// The cast is unchecked: the caller must already know that e is not null and that its kind matches
// T, or the fields are read with the wrong layout.
template <class T>
const T& rec(const _TYPE_ENTRY* e) {
  return *reinterpret_cast<const T*>(e);
}

// The file-level symbol of a kind and name.
const _SYMBOL_ENTRY* top_symbol(RDR_Object_Module_Reader* u, SYMBOL_TYPE kind, const std::string& name) {
  // Only the siblings at file level are walked, not their children, so a null result also proves
  // that a name is absent from that level. The first match wins.
  for (const RDR_Symbol* s = u->first_symbol_entry(); s; s = s->next_sibling()) {
    const _SYMBOL_ENTRY* e = s->symbol_entry();
    if (e->kind != kind) continue;
    // Where the name lies depends on the record's layout, so the kind is compared before this cast
    // is chosen.
    const char* n = kind == ST_TAG || kind == ST_TYPEDEF ? reinterpret_cast<const Symbol_Typed_Name*>(e)->name
                                   : reinterpret_cast<const Symbol_Member_Function*>(e)->name;
    if (n && name == n) return e;
  }
  return nullptr;
}

// A primitive, an unresolved index or a type that is no class gives "?", so a comparison with a
// real name fails with a readable value instead of dereferencing null.
std::string class_name(const _TYPE_INDEX& ti) {
  const _TYPE_ENTRY* e = entry(ti);
  return e && e->kind == TT_CLASS ? str(rec<Type_Class>(e).name) : "?";
}

std::vector<const _TYPE_ENTRY*> members(const Type_Class& c) {
  std::vector<const _TYPE_ENTRY*> out;
  const _TYPE_ENTRY* l = entry(c.member_list);
  // A class without a member list, or with a list of another sub kind, yields an empty vector. The
  // sub kind must be checked because it decides the node type used in the walk.
  if (!l || l->kind != TT_LIST || rec<Type_List>(l).sub_kind != TL_TYPES) return out;
  // The limit of 100 ends the walk even if the nodes form a loop. A member whose type can't be
  // resolved is kept as null, so the positions of later members don't shift.
  for (auto* n = static_cast<const List_Node_Type*>(rec<Type_List>(l).first); n && out.size() < 100; n = n->next)
    out.push_back(entry(n->type));
  return out;
}

TEST(CppProgram, ClassesReadAsWritten) {
  Program p = open_program();
  ASSERT_NE(p.unit, nullptr);
  EXPECT_EQ(p.unit->language(), 3);
  auto* tag = reinterpret_cast<const Symbol_Typed_Name*>(top_symbol(p.unit, ST_TAG, "Shape"));
  ASSERT_NE(tag, nullptr);
  const _TYPE_ENTRY* ce = entry(tag->type);
  ASSERT_TRUE(ce && ce->kind == TT_CLASS);
  const auto& shape = rec<Type_Class>(ce);
  // The unary plus passes a promoted copy. EXPECT_EQ takes its arguments by reference, and here
  // that would otherwise be a reference to the field inside the record.
  EXPECT_EQ(+shape.size, 44u);
  EXPECT_EQ(+shape.flags, 0u);  // not an object-model class
  EXPECT_STREQ(shape.demangled_name, "Shape");
  // Nested types are found through the class only; the others at file level.
  for (const char* name : {"Color", "Base", "Mixin", "Shared"}) EXPECT_NE(top_symbol(p.unit, ST_TAG, name), nullptr) << name;
  for (const char* name : {"Kind", "Extent"}) EXPECT_EQ(top_symbol(p.unit, ST_TAG, name), nullptr) << name;

  const auto list = members(shape);
  // The rest of the test indexes this list by position: 0-2 are bases, 3-4 nested definitions,
  // 5-13 data members and 14-16 member functions, 3 + 2 + 9 + 3 = 17. A member added to Shape
  // moves the indices after it.
  ASSERT_EQ(list.size(), 17u);
  ASSERT_EQ(+shape.member_count, 17u);
  struct Base_Case { const char* name; std::uint32_t offset, flags; };
  // Flag 1 marks the virtual base. Its offset 8 is also the offset of the member __vbp6Shared, so
  // it gives the place of the pointer, not of Shared's own data.
  const Base_Case bases[] = {{"Base", 0, 0}, {"Mixin", 4, 0}, {"Shared", 8, 1}};
  for (int i = 0; i < 3; ++i) {
    // An ASSERT leaves the test at once, so the cast on the next line is reached only with a
    // record of the right kind.
    ASSERT_EQ(list[i]->kind, TT_BASE_CLASS) << i;
    const auto& b = rec<Type_Base_Class>(list[i]);
    EXPECT_EQ(class_name(b.class_type), bases[i].name);
    EXPECT_EQ(+b.offset, bases[i].offset);
    EXPECT_EQ(+b.flags, bases[i].flags) << bases[i].name;
  }
  // Class definitions of the nested enumeration and structure, enclosed by Shape.
  const char* nested[] = {"Kind", "Extent"};
  for (int i = 0; i < 2; ++i) {
    ASSERT_EQ(list[3 + i]->kind, TT_CLASS_DEF);
    const auto& d = rec<Type_Class_Def>(list[3 + i]);
    // Pointers are compared, not contents: looking up the same type again must give the very entry
    // found through the tag.
    EXPECT_EQ(entry(d.enclosing_class), ce);
    const _TYPE_ENTRY* def = entry(d.defined_type);
    ASSERT_NE(def, nullptr);
    // Kind is an enumeration and Extent a class, and each record type has its own name field, so
    // the kind selects the cast.
    EXPECT_EQ(str(def->kind == TT_ENUM ? rec<Type_Enumeration>(def).name : rec<Type_Class>(def).name), nested[i]);
  }
  EXPECT_STREQ(rec<Type_Class_Def>(list[4]).qualified_name, "Shape::Extent");

  // Protection 2 is public, 1 protected.
  struct Member_Case { const char* name; const char* storage; std::uint32_t offset, flags; TYPE_TYPE type_kind; int protection; };
  // A type_kind of 0 stands for a primitive long. The members kind and extent lead to the class
  // definition records of their nested types, while color leads straight to its enumeration. The
  // static count has flag 1, offset 0 and a mangled storage name, with the plain name in
  // second_name.
  const Member_Case data[] = {
      {"__vbp6Shared", "__vbp6Shared", 8, 0x04, TT_POINTER, 2}, {"value", "value", 12, 0, 0, 2},
      {"color", "color", 16, 0, TT_ENUM, 2},          {"kind", "kind", 20, 0, TT_CLASS_DEF, 2},
      {"flags", "flags", 24, 0, TT_BIT_STRING, 2},     {"level", "level", 24, 0, TT_BIT_STRING, 2},
      {"extent", "extent", 28, 0, TT_CLASS_DEF, 2},    {"ref", "ref", 36, 0, TT_REFERENCE, 1},
      {"count", "count__5Shape", 0, 0x01, 0, 2},
  };
  for (int i = 0; i < 9; ++i) {
    const _TYPE_ENTRY* m = list[5 + i];
    ASSERT_EQ(m->kind, TT_CLASS_MEMBER) << data[i].name;
    const auto& r = rec<Type_Class_Member>(m);
    EXPECT_EQ(str(r.second_name), data[i].name);
    EXPECT_EQ(str(r.name), data[i].storage);
    EXPECT_EQ(+r.offset, data[i].offset) << data[i].name;
    EXPECT_EQ(+r.flags, data[i].flags) << data[i].name;
    EXPECT_EQ(+r.protection, data[i].protection) << data[i].name;
    const _TYPE_ENTRY* t = entry(r.member_type);
    // A primitive has no entry to inspect: t is null, so its null table and its index are checked
    // instead.
    if (data[i].type_kind) {
      ASSERT_NE(t, nullptr) << data[i].name;
      EXPECT_EQ(t->kind, data[i].type_kind) << data[i].name;
    } else {
      EXPECT_EQ(+r.member_type.table, nullptr);
      EXPECT_EQ(+r.member_type.index, TB_LONG);
    }
  }
  // The virtual base's pointer points to the base; the bit fields share a byte.
  EXPECT_EQ(class_name(rec<Type_Pointer>(entry(rec<Type_Class_Member>(list[5]).member_type)).target), "Shared");
  // at is the position in the member list: 9 is flags, 10 is level. Bits 0 to 2 and then 3 to 7
  // add up to 3 + 5 = 8, the whole byte at offset 24.
  struct Bits_Case { int at; unsigned bit, length; };
  for (const Bits_Case& b : {Bits_Case{9, 0, 3}, Bits_Case{10, 3, 5}}) {
    const auto& bits = rec<Type_Bit_String>(entry(rec<Type_Class_Member>(list[b.at]).member_type));
    // The field named copied holds the number of the first bit.
    EXPECT_EQ(+bits.copied, b.bit);
    EXPECT_EQ(+bits.length, b.length);
    EXPECT_EQ(bits.flags & 0x08, 8u);  // unsigned
  }
  const auto& ref = rec<Type_Reference>(entry(rec<Type_Class_Member>(list[12]).member_type));
  EXPECT_EQ(+ref.target.table, nullptr);
  EXPECT_EQ(+ref.target.index, TB_LONG);

  // Member functions: names mangled, a static one flagged.
  struct Method_Case { const char* name; const char* base; std::uint32_t flags; };
  // Flag 1 on total is the static mark, the same value that marks the static data member count.
  const Method_Case methods[] = {{"Shape::add(int)", "add", 0}, {"Shape::total()", "total", 1}, {"Shape::get() const", "get", 0}};
  for (int i = 0; i < 3; ++i) {
    ASSERT_EQ(list[14 + i]->kind, TT_MEMBER_FUNCTION);
    const auto& f = rec<Type_Member_Function>(list[14 + i]);
    EXPECT_STREQ(f.demangled_name, methods[i].name);
    EXPECT_STREQ(f.demangled_base_name, methods[i].base);
    EXPECT_EQ(+f.flags, methods[i].flags) << methods[i].name;
    const _TYPE_ENTRY* ft = entry(f.function_type);
    ASSERT_NE(ft, nullptr);
    EXPECT_EQ(ft->kind, TT_PROC2);
  }
  // Base's static member and the enumeration's values.
  const auto base_members = members(rec<Type_Class>(entry(rec<Type_Base_Class>(list[0]).class_type)));
  // The size is asserted first because the next line indexes element 1.
  ASSERT_EQ(base_members.size(), 2u);
  EXPECT_STREQ(rec<Type_Class_Member>(base_members[1]).name, "made__4Base");
  // Position 7 is the first data position, 5, plus color's place in the data table, 2.
  const auto& color = rec<Type_Enumeration>(entry(rec<Type_Class_Member>(list[7]).member_type));
  EXPECT_STREQ(color.name, "Color");
  EXPECT_EQ(+color.high, 6u);
}

// Types the program declares beside its classes: classes without member lists
// (an empty one of size 1, an undefined one of size 0) and pointer modes.
TEST(CppProgram, EmptyAndUndefinedClassesAndPointerModes) {
  Program p = open_program();
  ASSERT_NE(p.unit, nullptr);
  struct Class_Case { const char* name; std::uint32_t size; };
  for (const Class_Case& c : {Class_Case{"Empty", 1}, Class_Case{"Opaque", 0}}) {
    auto* tag = reinterpret_cast<const Symbol_Typed_Name*>(top_symbol(p.unit, ST_TAG, c.name));
    ASSERT_NE(tag, nullptr) << c.name;
    const _TYPE_ENTRY* e = entry(tag->type);
    ASSERT_TRUE(e && e->kind == TT_CLASS) << c.name;
    EXPECT_EQ(+rec<Type_Class>(e).size, c.size);
    // A null table together with index 0 means there is no list at all, and members() would return
    // an empty vector for it.
    EXPECT_EQ(+rec<Type_Class>(e).member_list.table, nullptr) << c.name;
    EXPECT_EQ(+rec<Type_Class>(e).member_list.index, 0u) << c.name;
  }
  // The pointers in file order: to Shared, to Shape, to Opaque, 16:16, near,
  // to char.
  std::vector<std::uint32_t> flags;
  RDR_Debug_Type_Table* table = p.unit->debug_type_table();
  // Type numbers are asked for in turn from the first user type, and the first gap ends the walk.
  // A missing table leaves flags empty, so the comparison below fails rather than crashes.
  for (unsigned long i = TB_FIRST_USER; table && i < TB_FIRST_USER + 200; ++i) {
    RDR_Debug_Type* t = table->get_type(i);
    if (!t) break;
    if (t->type_entry()->kind == TT_POINTER) flags.push_back(+rec<Type_Pointer>(t->type_entry()).flags);
  }
  // Matched with the order above, 2 is the 16:16 pointer, 0 the near one and 1 the others. A
  // pointer type added to the program changes this sequence.
  EXPECT_EQ(flags, (std::vector<std::uint32_t>{1, 1, 1, 2, 0, 1}));
}

TEST(CppProgram, MemberFunctionFramesAndTheirThis) {
  Program p = open_program();
  ASSERT_NE(p.unit, nullptr);
  struct Case { const char* name; const char* base; TYPE_TYPE type_kind; bool has_this; };
  // Unlike the member list, where all three functions have type kind TT_PROC2, the symbols of
  // total and add refer to a TT_MEMBER_FUNCTION record and only get refers to a TT_PROC2.
  for (const Case& c : {Case{"total__5ShapeFv", "total", TT_MEMBER_FUNCTION, false},
                        Case{"add__5ShapeFi", "add", TT_MEMBER_FUNCTION, true},
                        Case{"get__5ShapeCFv", "get", TT_PROC2, true}}) {
    SCOPED_TRACE(c.name);
    const RDR_Symbol* s = p.unit->first_symbol_entry();
    // The kind is tested first, and short-circuiting keeps the name from being read through the
    // wrong layout. s ends as null when no symbol matches.
    while (s && !(s->symbol_entry()->kind == ST_MEMBER_FUNCTION &&
                  str(reinterpret_cast<const Symbol_Member_Function*>(s->symbol_entry())->name) == c.name))
      s = s->next_sibling();
    ASSERT_NE(s, nullptr);
    const auto& f = *reinterpret_cast<const Symbol_Member_Function*>(s->symbol_entry());
    EXPECT_STREQ(f.base_name, c.base);
    EXPECT_EQ(class_name(f.class_type), "Shape");
    const _TYPE_ENTRY* ft = entry(f.function_type);
    ASSERT_NE(ft, nullptr);
    EXPECT_EQ(ft->kind, c.type_kind);
    const RDR_Symbol* first = s->first_child();
    // total is static: its frame has no this, and no other child either, so there is nothing
    // further to examine.
    if (!c.has_this) {
      EXPECT_EQ(first, nullptr);
      continue;
    }
    ASSERT_NE(first, nullptr);
    const auto& self = *reinterpret_cast<const Symbol_Auto*>(first->symbol_entry());
    ASSERT_EQ(self.kind, ST_AUTO);
    EXPECT_STREQ(self.name, "this");
    // In a 32-bit EBP frame the saved EBP and the return address take 4 bytes each, which puts the
    // first argument at +8.
    EXPECT_EQ(+self.frame_offset, 8);
    const _TYPE_ENTRY* pt = entry(self.type);
    ASSERT_TRUE(pt && pt->kind == TT_POINTER);
    EXPECT_EQ(class_name(rec<Type_Pointer>(pt).target), "Shape");
  }
}

// CodeView-style records: the class as the structure of what its objects hold.
TEST(CppProgram, CodeViewStyleRecordsHoldTheObjectsData) {
  Program p = open_program("cppprog-cv32.exe");
  ASSERT_NE(p.unit, nullptr);
  // Kind and Extent appear at file level here, as typedefs, whereas the class records show them
  // only inside Shape.
  for (const char* name : {"Color", "Shared", "Kind", "Extent", "Shape"})
    EXPECT_NE(top_symbol(p.unit, ST_TYPEDEF, name), nullptr) << name;
  auto* shape_name = reinterpret_cast<const Symbol_Typed_Name*>(top_symbol(p.unit, ST_TYPEDEF, "Shape"));
  ASSERT_NE(shape_name, nullptr);
  const _TYPE_ENTRY* se = entry(shape_name->type);
  ASSERT_TRUE(se && se->kind == TT_STRUCTURE);
  const auto& shape = rec<Type_Structure>(se);
  EXPECT_EQ(+shape.size, 44u);
  // Of the nine data members in the class records, the static count and the bit fields flags and
  // level drop out, leaving 6. The bases' data id, tag and shared come in, giving 9 again.
  ASSERT_EQ(+shape.member_count, 9u);
  const _TYPE_ENTRY* names = entry(shape.name_list);
  const _TYPE_ENTRY* types = entry(shape.type_list);
  ASSERT_TRUE(names && names->kind == TT_LIST && types && types->kind == TT_LIST);
  struct Case { const char* name; std::uint32_t offset; TYPE_TYPE kind; };
  // Base at 0 and Mixin at 4 supply id and tag, and shared follows ref at 40, ending at the size
  // of 44. Offset 24 is skipped, where the bit fields lie. ref is a plain pointer in these
  // records, not a reference.
  const Case want[] = {{"id", 0, 0}, {"tag", 4, 0}, {"__vbp6Shared", 8, TT_POINTER}, {"value", 12, 0},
                       {"color", 16, TT_ENUM}, {"kind", 20, TT_ENUM}, {"extent", 28, TT_STRUCTURE},
                       {"ref", 36, TT_POINTER}, {"shared", 40, 0}};
  // Names with offsets and types are two separate lists that correspond only by position, so both
  // nodes must advance together.
  auto* n = static_cast<const List_Node_Named*>(rec<Type_List>(names).first);
  auto* t = static_cast<const List_Node_Type*>(rec<Type_List>(types).first);
  for (const Case& c : want) {
    ASSERT_TRUE(n && t) << c.name;
    EXPECT_EQ(str(n->name), c.name);
    EXPECT_EQ(+n->value, c.offset) << c.name;
    const _TYPE_ENTRY* te = entry(t->type);
    // A primitive resolves to null and counts as kind 0, matching the zeros in the table.
    EXPECT_EQ(te ? te->kind : 0, c.kind) << c.name;
    n = n->next;
    t = t->next;
  }
  // The member functions are procedures whose first parameter is this.
  const RDR_Symbol* add = p.unit->first_symbol_entry();
  while (add && str(reinterpret_cast<const Symbol_Procedure*>(add->symbol_entry())->name) != "add__5ShapeFi")
    add = add->next_sibling();
  ASSERT_NE(add, nullptr);
  EXPECT_EQ(add->symbol_entry()->kind, ST_PROC);
  ASSERT_NE(add->first_child(), nullptr);
  const auto& self = *reinterpret_cast<const Symbol_Auto*>(add->first_child()->symbol_entry());
  EXPECT_STREQ(self.name, "this");
  const _TYPE_ENTRY* pt = entry(self.type);
  ASSERT_TRUE(pt && pt->kind == TT_POINTER);
  // The target must be the same entry that the typedef led to, not merely another structure named
  // Shape.
  EXPECT_EQ(entry(rec<Type_Pointer>(pt).target), se);
}

TEST(CppProgram, InspectorShowsTheClassRecords) {
  Program p = open_program();
  ASSERT_NE(p.module, nullptr);
  std::ostringstream out;
  EXPECT_EQ(dump_module(out, *p.module), 0);
  const std::string d = out.str();
  // Each text is searched for on its own anywhere in the dump, so order isn't checked. Texts that
  // stop at "#" leave the type number open, so renumbered types don't break them.
  for (const char* want : {"symbol tag \"Shape\" type #", "kind 6 class \"Shape\" size 44 members 17",
                           "kind 2 base #", " flags 0x1", "kind 7 class def #", "name \"Shape::Extent\"",
                           "kind 8 member \"__vbp6Shared\" at 8 type #", "flags 0x4 name \"__vbp6Shared\"",
                           "kind 8 member \"count__5Shape\" at 0 type prim 0x82 flags 0x1 name \"count\"",
                           "kind 4 bits 5 from bit 3 flags 0x8", "kind 27 reference to prim 0x82",
                           "kind 21 member function \"add__5ShapeFi\" type #",
                           "demangled \"Shape::total()\" base \"total\"",
                           "symbol member function \"add__5ShapeFi\" \"1\":0xA len 0x24 class #"})
    EXPECT_NE(d.find(want), std::string::npos) << want << "\n" << d;
}

} // namespace

namespace {

// widget.exe: a class nested in a nested class names its enclosing class by
// that class's definition, so its qualified name runs all the way out; an
// enumeration with a negative value has a signed element type.
TEST(CppProgram, NestedTwoLevelsAndSignedEnumerations) {
  Program p = open_program("widget.exe");
  ASSERT_NE(p.unit, nullptr);
  auto* outer_tag = reinterpret_cast<const Symbol_Typed_Name*>(top_symbol(p.unit, ST_TAG, "Outer"));
  ASSERT_NE(outer_tag, nullptr);
  // Neither nested class may surface at file level; the test has to reach them through the member
  // lists, Outer to Mid to Inner.
  for (const char* name : {"Mid", "Inner"}) EXPECT_EQ(top_symbol(p.unit, ST_TAG, name), nullptr) << name;
  const _TYPE_ENTRY* oe = entry(outer_tag->type);
  ASSERT_TRUE(oe && oe->kind == TT_CLASS);
  const auto outer = members(rec<Type_Class>(oe));
  ASSERT_EQ(outer.size(), 2u);
  ASSERT_EQ(outer[1]->kind, TT_CLASS_DEF);
  const auto& mid_def = rec<Type_Class_Def>(outer[1]);
  // Mid is nested directly in a file-level class, so its enclosing type is the class record
  // itself.
  EXPECT_EQ(entry(mid_def.enclosing_class), oe);
  EXPECT_STREQ(mid_def.qualified_name, "Outer::Mid");
  const _TYPE_ENTRY* me = entry(mid_def.defined_type);
  ASSERT_TRUE(me && me->kind == TT_CLASS);
  const auto mid = members(rec<Type_Class>(me));
  ASSERT_EQ(mid.size(), 2u);
  ASSERT_EQ(mid[1]->kind, TT_CLASS_DEF);
  const auto& inner_def = rec<Type_Class_Def>(mid[1]);
  // One level deeper the enclosing type is Mid's definition record, outer[1], and not the class
  // record me. Following such links outwards passes through definitions until a class is reached.
  EXPECT_EQ(entry(inner_def.enclosing_class), outer[1]);
  EXPECT_STREQ(inner_def.qualified_name, "Outer::Mid::Inner");

  auto* color = reinterpret_cast<const Symbol_Typed_Name*>(top_symbol(p.unit, ST_TAG, "Color"));
  ASSERT_NE(color, nullptr);
  const _TYPE_ENTRY* ce = entry(color->type);
  ASSERT_TRUE(ce && ce->kind == TT_ENUM);
  // 0x82 is the index the dump of the other program prints for its primitive long members.
  EXPECT_EQ(+rec<Type_Enumeration>(ce).element_type.index, 0x82u);
}

}  // namespace
