// Object checks, completion of compiled object-model classes, structures from
// the interface repository, class offsets, method addresses and damaged data.
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "izubconv.hpp"
#include "world.hpp"
#include "zubirdb.hpp"

namespace objtest {
namespace {

using namespace izub;
using F = ZUB_ObjectStatus;

const Type_Class* as_class(const _TYPE_ENTRY* e) { return reinterpret_cast<const Type_Class*>(e); }

// The members of a class list record, in order.
std::vector<const _TYPE_ENTRY*> members(const _TYPE_INDEX& list) {
  std::vector<const _TYPE_ENTRY*> out;
  for (const Item& i : items(list)) out.push_back(record_of(i.type));
  return out;
}

std::vector<u32> values(const _TYPE_INDEX& list) {
  std::vector<u32> out;
  for (const Item& i : items(list)) out.push_back(i.value);
  return out;
}

struct Checks : Plugin {
  std::filesystem::path repo;
  void TearDown() override {
    Plugin::TearDown();
    ::unsetenv("ZUBIR");
    if (!repo.empty()) std::filesystem::remove(repo);
  }
  // Configures a repository before the interface is made again.
  void use_repository(const std::string& text) {
    repo = std::filesystem::temp_directory_path() / ("repo-" + std::to_string(::getpid()) + ".ir");
    std::ofstream(repo) << text;
    objdbg_main(1, nullptr, &iface);
    izub::ZUB_IR_Base::ResetBindingForTests();
    ::setenv("ZUBIR", repo.c_str(), 1);
    ASSERT_EQ(objdbg_main(0, &files, &iface), 1);
  }
};

TEST_F(Checks, StaticTypesAloneGiveTheirFlags) {
  _TYPE_INDEX kvx = types.klass("A", 8, types.list3({}), 0, "A");
  _TYPE_INDEX x = kvx;
  EXPECT_EQ(check(0, x, cpp_unit).flags, F::OBJECT_MODEL_TYPE | F::KVX_CLASS);
  int reads = p.sim_space().reads;
  _TYPE_INDEX plain = types.klass("P", 8, types.list3({}), 0);
  unsigned c = image.make_class({"P", 8, 0, 1, 0, {}, {{0, 0}}, {}, {}});
  unsigned o = image.object(c);
  x = plain;
  ZUB_ObjectStatus s = check(o, x, cpp_unit);
  EXPECT_EQ(s.flags, 0);
  EXPECT_EQ(s.class_object, 0u);
  EXPECT_EQ(p.sim_space().reads, reads);  // no repository and no compiled class: the object model is not asked
}

TEST_F(Checks, CompiledClassIsCompletedOnceFromItsRunTimeLayout) {
  _TYPE_INDEX a_rec = types.klass("A", 4, types.list3({}), 0, "A");
  _TYPE_INDEX x_member = types.member("x", builtin(0x82), 4, 0);
  _TYPE_INDEX y_member = types.member("y", builtin(0x82), 8, 2);
  _TYPE_INDEX base = types.base_class(a_rec, 0);
  _TYPE_INDEX b_rec = types.klass("B", 12, types.list3({base, x_member, y_member}), 3, "B");
  unsigned a = image.make_class({"A", 4, 0, 1, 0, {}, {{0, 0}}, {}, {}});
  unsigned b = image.make_class({"B", 24, 16, 2, 1, {a}, {{0, 4}, {a, 0}}, {}, {}});
  unsigned o = image.object(b, 24);

  _TYPE_INDEX x = b_rec;
  ZUB_ObjectStatus s = check(o, x, cpp_unit);
  EXPECT_EQ(s.flags, F::OBJECT_MODEL_TYPE | F::KVX_CLASS | F::FIRST_SEEN | F::RESOLVED);
  EXPECT_EQ(s.class_object, b);
  ASSERT_NE(s.entry, nullptr);
  EXPECT_TRUE(same_index(x, b_rec));  // a compiled class keeps its type
  const Type_Class* r = as_class(types.record(b_rec));
  EXPECT_EQ(+r->flags & 0xE, 0xEu);
  EXPECT_EQ(+r->size, 24u);       // the object model's instance size
  EXPECT_EQ(+r->size_copy, 12u);  // the compiler's size, kept as the declared size
  auto* xm = reinterpret_cast<const Type_Class_Member*>(types.record(x_member));
  auto* ym = reinterpret_cast<const Type_Class_Member*>(types.record(y_member));
  EXPECT_EQ(+xm->offset, 20u);  // private: moved by the protected-data offset
  EXPECT_EQ(+ym->offset, 8u);   // public: kept
  // The compiler's base-class record gave way to the object model's parent.
  auto list = members(r->member_list);
  ASSERT_EQ(list.size(), 3u);
  ASSERT_EQ(list[0]->kind, TT_BASE_CLASS);
  auto* br = reinterpret_cast<const Type_Base_Class*>(list[0]);
  EXPECT_TRUE(same_index(br->class_type, a_rec));
  EXPECT_EQ(+br->offset, 0u);
  EXPECT_EQ(+br->flags & 3, 2u);  // not virtual, placed by the object model
  EXPECT_NE(list[1], types.record(base));
  EXPECT_EQ(+as_class(types.record(a_rec))->flags & 8, 8u);  // the parent was completed too

  // Met again: the same entry; purged and met again: nothing adjusted twice.
  _TYPE_INDEX y = b_rec;
  EXPECT_EQ(check(o, y, cpp_unit).entry, s.entry);
  zi().ZubPurgeClassObjectData();
  y = b_rec;
  ZUB_ObjectStatus again = check(o, y, cpp_unit);
  EXPECT_EQ(again.flags & F::RESOLVED, F::RESOLVED);
  EXPECT_EQ(+xm->offset, 20u);
  EXPECT_EQ(+r->size_copy, 12u);
}

const char* kShapes =
    "interface Shape\n"
    "  data long kind;\n"
    "end\n"
    "interface Circle\n"
    "  typedef struct Point { octet tag; long x; short y; };\n"
    "  data Point centre;\n"
    "  data long radius;\n"
    "end\n";

TEST_F(Checks, PointerToAnObjectOfAnotherClassTakesTheDynamicClass) {
  use_repository(kShapes);
  unsigned shape = image.make_class({"Shape", 4, 0, 1, 0, {}, {{0, 0}}, {}, {}});
  unsigned circle = image.make_class({"Circle", 24, 0, 1, 0, {shape}, {{0, 4}, {shape, 0}}, {}, {}});
  unsigned o = image.object(circle, 24);
  unsigned var = image.words({o});
  _TYPE_INDEX shape_struct = types.structure("Shape", 4);
  _TYPE_INDEX ptr = types.pointer(shape_struct);

  _TYPE_INDEX x = ptr;
  ZUB_ObjectStatus s = check(var, x, c_unit);
  EXPECT_EQ(s.flags, F::OBJECT_MODEL_TYPE | F::RESOLVED | F::FIRST_SEEN | F::DYNAMIC_DIFFERS);
  EXPECT_EQ(s.class_object, circle);
  ASSERT_NE(s.entry, nullptr);
  EXPECT_TRUE(same_index(x, s.entry->pointer_type));
  const _TYPE_ENTRY* target = record_of(reinterpret_cast<const Type_Pointer*>(record_of(x))->target);
  ASSERT_NE(target, nullptr);
  ASSERT_EQ(target->kind, TT_STRUCTURE);
  auto* st = reinterpret_cast<const Type_Structure*>(target);
  EXPECT_STREQ(+st->name, "Circle");
  EXPECT_EQ(+st->size, 24u);
  EXPECT_EQ(+st->flags & 6, 6u);
  // Members: the parent, then the instance data placed by alignment.
  std::vector<std::pair<std::string, u32>> names;
  for (const Item& i : items(st->name_list)) names.emplace_back(i.name, i.value);
  std::vector<std::pair<std::string, u32>> expected = {{"Shape", 0}, {"centre", 0}, {"radius", 12}};
  EXPECT_EQ(names, expected);

  // The object addressed directly: the dynamic class replaces the static one.
  x = shape_struct;
  s = check(o, x, c_unit);
  EXPECT_EQ(s.flags & (F::DYNAMIC_DIFFERS | F::NOT_CONSUMED), F::DYNAMIC_DIFFERS | F::NOT_CONSUMED);
  EXPECT_TRUE(same_index(x, s.entry->class_index));

  // Offsets of the classes inside the object.
  unsigned long off = 99;
  _TYPE_INDEX circle_struct = s.entry->class_index;
  const _TYPE_INDEX shape_synthetic = s.entry->data->records[1].type;
  EXPECT_EQ(zi().ZubCalcClassOffset(c_unit, circle_struct, off), 1);
  EXPECT_EQ(off, 4u);
  EXPECT_EQ(zi().ZubCalcClassOffset(host, o, c_unit, shape_synthetic, off), 1);
  EXPECT_EQ(off, 0u);
  EXPECT_EQ(zi().ZubCalcClassOffset(host, o, c_unit, circle_struct, off), 1);
  EXPECT_EQ(off, 4u);
  EXPECT_EQ(zi().ZubCalcClassOffset(c_unit, circle_struct, shape_synthetic, off), 1);
  EXPECT_EQ(off, 0u);
  EXPECT_EQ(zi().ZubCalcClassOffset(host, 0, c_unit, circle_struct, off), 0);
  // A static structure the plug-in did not build is no object-model type.
  EXPECT_EQ(zi().ZubCalcClassOffset(c_unit, shape_struct, off), 0);
}

TEST_F(Checks, MethodAddressFromTheSecondArgumentWhenTheFirstIsNoObject) {
  unsigned c = image.make_class({"M", 8, 0, 1, 0, {}, {{0, 0}}, {{0x100, 0x5000}, {0x104, 0x6000}},
                                 {{0x2000, 1}, {0x2010, 0}}});
  unsigned o = image.object(c);
  unsigned sp = sim::STACK_TOP - 0x80;
  image.put32(sp + 4, 5);
  image.put32(sp + 8, o);
  t.ip = 0x2000;
  char* address = nullptr;
  EXPECT_EQ(zi().ZubCalcMethodAddress(t, address), 1);
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(address), 0x6000u);
  t.ip = 0x3000;  // no dispatch stub here
  EXPECT_EQ(zi().ZubCalcMethodAddress(t, address), 0);
  EXPECT_EQ(address, nullptr);
  image.put32(sp + 4, o);
  t.ip = 0x2010;
  EXPECT_EQ(zi().ZubCalcMethodAddress(t, address), 1);
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(address), 0x5000u);
}

TEST_F(Checks, DamagedObjectModelDataFailsQuietly) {
  use_repository(kShapes);
  // A class pointer into unmapped memory is no object.
  unsigned bad = image.words({0x7F0000});
  _TYPE_INDEX st = types.structure("S", 4);
  _TYPE_INDEX x = st;
  EXPECT_EQ(check(bad, x, c_unit).flags & F::RESOLVED, 0);
  // Ancestries that name each other end without looping.
  unsigned cx = image.alloc(ZUB_CO_SIZE);
  unsigned cy = image.make_class({"Y", 8, 0, 1, 0, {cx}, {{0, 0}, {cx, 4}}, {}, {}});
  Image::Class_Spec xs{"X", 8, 0, 1, 0, {cy}, {{0, 0}, {cy, 4}}, {}, {}};
  unsigned made = image.make_class(xs);
  std::vector<unsigned char> copy(ZUB_CO_SIZE);
  p.memory().read(copy.data(), made, ZUB_CO_SIZE);
  p.memory().put(cx, copy);
  // made's ancestry names itself as 0 -> made; point that element at cx
  u32 anc = 0;
  p.memory().read(reinterpret_cast<unsigned char*>(&anc), cx + ZUB_CO_ANCESTRY + 4, 4);
  image.put32(anc, cx);
  x = st;
  ZUB_ObjectStatus s = check(image.object(cx), x, c_unit);
  EXPECT_EQ(s.flags & F::RESOLVED, F::RESOLVED);
  // A name without an end within 256 bytes is cut at 255 characters.
  unsigned long_named = image.make_class({std::string(300, 'L'), 8, 0, 1, 0, {}, {{0, 0}}, {}, {}});
  x = st;
  s = check(image.object(long_named), x, c_unit);
  ASSERT_NE(s.entry, nullptr);
  EXPECT_EQ(s.entry->name_length, 255u);
}

TEST(Converter, RepositoryTypesBecomeStructures) {
  ZubIrDatabase db;
  ASSERT_TRUE(db.read_text(
      "interface K\n"
      "  typedef struct P { octet a; long b; short c; };\n"
      "  typedef union U switch (long) { case 1: short s; case 2: double d; };\n"
      "  typedef enum E { red, green, blue };\n"
      "  typedef sequence<long>;\n"
      "end\n",
      "test"))
      << db.errors;
  const ZubIrInterface* k = db.find("K");
  ASSERT_NE(k, nullptr);
  ASSERT_EQ(k->typedefs.size(), 4u);
  Files fs;
  ZUB_Interface* zi = nullptr;
  objdbg_main(0, &fs, &zi);
  {
    Scope scope;
    ZUB_Class_Object_Data_Cx data(&scope, *static_cast<ZUB_Invoke_Interface*>(zi));
    auto offsets = [](const _TYPE_INDEX& t) {
      return values(reinterpret_cast<const Type_Structure*>(record_of(t))->name_list);
    };
    _TYPE_INDEX p, again, u, e, q;
    EXPECT_EQ(data.GetIR_InstanceData(k->typedefs[0], "K", 0, nullptr, &p), 12u);
    EXPECT_EQ(offsets(p), (std::vector<u32>{0, 4, 8}));
    data.GetIR_InstanceData(k->typedefs[0], "K", 0, nullptr, &again);
    EXPECT_TRUE(same_index(p, again));  // one record per scoped name
    data.GetIR_InstanceData(k->typedefs[1], "K", 0, nullptr, &u);
    EXPECT_EQ(offsets(u), (std::vector<u32>{0, 8, 8}));  // the arms share the widest alignment
    data.GetIR_InstanceData(k->typedefs[2], "K", 0, nullptr, &e);
    auto* en = reinterpret_cast<const Type_Enumeration*>(record_of(e));
    ASSERT_EQ(en->kind, TT_ENUM);
    EXPECT_EQ(+en->low, 1u);
    EXPECT_EQ(+en->high, 3u);
    EXPECT_EQ(values(en->enumerator_list), (std::vector<u32>{1, 2, 3}));
    data.GetIR_InstanceData(k->typedefs[3], "K", 0, nullptr, &q);
    EXPECT_STREQ(+reinterpret_cast<const Type_Structure*>(record_of(q))->name, "Long_Sequence");
    char* name = nullptr;
    ZUBTypeCode seq2 = tcNew(ZUB_tk_pointer, k->typedefs[3]);
    data.GetIR_InstanceDataName(seq2, "K", "", &name);
    EXPECT_STREQ(name, "Long_Sequence_Pointer");
    ZUB_IR_Base::FreeIR_InstanceDataName(&name);
    tcFree(seq2, nullptr);
  }
  objdbg_main(1, nullptr, &zi);
}

}  // namespace
}  // namespace objtest
