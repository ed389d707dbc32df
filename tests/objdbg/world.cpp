/*
 * Builds a simulated debuggee by hand and runs the plug-in over it. Image takes addresses from a
 * rising counter and writes class objects, their tables and objects there, linked by address.
 * Types packs type records into byte vectors at fixed, often unaligned offsets that leave four
 * bytes for a pointer, and registers them with the table it derives from; items() reads list
 * records back by the same kind of offsets. Plugin acquires the interface before each test and
 * gives it back afterwards, and check() works only between the two.
 */
#include "world.hpp"

#include <sys/stat.h>

#include <cstring>

namespace objtest {

std::vector<Item> items(const _TYPE_ENTRY* list) {
  std::vector<Item> out;
  if (!list || list->kind != TT_LIST) return out;
  const u8* r = reinterpret_cast<const u8*>(list);
  u8 kind = r[1];
  const u8* item;
  // The pointer to the first item sits at offset 2, unaligned, so it is copied out and not
  // dereferenced in place.
  std::memcpy(&item, r + 2, sizeof item);
  // The guard ends the walk after 100000 items, so a list linked into a ring cannot hang a test.
  for (int guard = 0; item && guard < 100000; ++guard) {
    Item it;
    const u8* next;
    // Kind 3 items are an 8-byte type index followed by the next pointer; the other layout is name
    // at 0, value at 4, sign at 8 and next at 9.
    if (kind == 3) {
      std::memcpy(&it.type, item, 8);
      std::memcpy(&next, item + 8, sizeof next);
    } else {
      const char* name;
      std::memcpy(&name, item, sizeof name);
      it.name = name ? name : "";
      std::memcpy(&it.value, item + 4, 4);
      it.sign = item[8];
      std::memcpy(&next, item + 9, sizeof next);
    }
    out.push_back(it);
    item = next;
  }
  return out;
}

unsigned Image::alloc(unsigned size) {
  unsigned a = next_;
  // Sizes round up to 16, so blocks stay aligned: from 0x30000, a request for 20 bytes moves the
  // counter to 0x30020.
  next_ += (size + 15) & ~15u;
  mem_.put(a, std::vector<unsigned char>(size ? size : 1, 0));
  return a;
}

void Image::put32(unsigned address, u32 value) {
  unsigned char b[4];
  std::memcpy(b, &value, 4);
  mem_.put(address, std::vector<unsigned char>(b, b + 4));
}

unsigned Image::text(const std::string& s) {
  // The extra byte is the terminator; it comes from the zeros alloc() writes, since only the
  // characters are copied in.
  unsigned a = alloc(static_cast<unsigned>(s.size()) + 1);
  mem_.put(a, std::vector<unsigned char>(s.begin(), s.end()));
  return a;
}

unsigned Image::words(const std::vector<u32>& w) {
  unsigned a = alloc(static_cast<unsigned>(w.size() * 4));
  for (std::size_t i = 0; i < w.size(); ++i) put32(a + static_cast<unsigned>(i * 4), w[i]);
  return a;
}

unsigned Image::make_class(const Class_Spec& s) {
  // The class object is allocated first because its own address may have to go into the ancestry
  // table below.
  unsigned c = alloc(ZUB_CO_SIZE);
  put32(c + ZUB_CO_MAGIC, ZUB_CLASS_MAGIC);
  put32(c + ZUB_CO_NAME, text(s.name));
  put32(c + ZUB_CO_INSTANCE_SIZE, s.instance_size);
  // Major goes in the low half and minor in the high half: 1 and 2 give 0x00020001.
  put32(c + ZUB_CO_VERSION, s.major | (u32(s.minor) << 16));
  put32(c + ZUB_CO_PROTECTED_OFFSET, s.protected_offset);
  // Writes a count at the given offset and the table's address in the next word, or 0 for an empty
  // table. Two pairs become four consecutive words with a count of 2.
  auto pairs = [&](unsigned at, const std::vector<std::pair<u32, u32>>& v) {
    std::vector<u32> w;
    for (auto& [a, b] : v) w.push_back(a), w.push_back(b);
    put32(c + at, static_cast<u32>(v.size()));
    put32(c + at + 4, v.empty() ? 0 : words(w));
  };
  std::vector<u32> parents(s.parents.begin(), s.parents.end());
  put32(c + ZUB_CO_PARENTS, static_cast<u32>(parents.size()));
  put32(c + ZUB_CO_PARENTS + 4, parents.empty() ? 0 : words(parents));
  std::vector<std::pair<u32, u32>> ancestry;
  // Address 0 stands for the class being built, which the caller cannot know yet.
  for (auto& [cls, off] : s.ancestry) ancestry.emplace_back(cls ? cls : c, off);
  pairs(ZUB_CO_ANCESTRY, ancestry);
  pairs(ZUB_CO_METHODS, s.methods);
  pairs(ZUB_CO_STUBS, s.stubs);
  return c;
}

unsigned Image::object(unsigned class_object, unsigned size) {
  unsigned o = alloc(size);
  put32(o, class_object);
  return o;
}

_TYPE_INDEX Types::add(std::vector<u8> bytes) {
  auto* h = new Held;
  h->bytes = std::move(bytes);
  unsigned long i = next_++;
  add_type(h, i);
  return _TYPE_INDEX{this, static_cast<std::uint32_t>(i)};
}

const char* Types::name(const std::string& s) {
  // A deque does not move its elements when it grows at the end, so pointers already stored in
  // records stay valid.
  names_.push_back(s);
  return names_.back().c_str();
}

namespace {
template <class T>
void put(std::vector<u8>& b, std::size_t at, const T& v) {
  if (b.size() < at + sizeof v) b.resize(at + sizeof v);
  std::memcpy(b.data() + at, &v, sizeof v);
}
}  // namespace

_TYPE_INDEX Types::list3(const std::vector<_TYPE_INDEX>& items) {
  List_Node_Type* first = nullptr;
  // Walking backwards lets each new node point at the one made before it, so the list keeps the
  // order of items; an empty vector gives a null head.
  for (auto it = items.rbegin(); it != items.rend(); ++it) {
    nodes_.push_back(std::make_unique<List_Node_Type>());
    nodes_.back()->type = *it;
    nodes_.back()->next = first;
    first = nodes_.back().get();
  }
  std::vector<u8> b(6, 0);
  b[0] = TT_LIST;
  b[1] = 3;
  put(b, 2, first);
  return add(b);
}

_TYPE_INDEX Types::member(const std::string& n, _TYPE_INDEX type, u32 offset, u8 protection) {
  std::vector<u8> b(27, 0);
  b[0] = TT_CLASS_MEMBER;
  b[5] = protection;
  put(b, 6, type);
  put(b, 14, offset);
  b[18] = 1;
  put(b, 23, name(n));
  return add(b);
}

_TYPE_INDEX Types::base_class(_TYPE_INDEX type, u32 offset) {
  std::vector<u8> b(19, 0);
  b[0] = TT_BASE_CLASS;
  b[5] = 2;
  put(b, 6, type);
  put(b, 14, offset);
  return add(b);
}

// The count is stored as given and not checked against the list, so the caller must keep them in
// step. With om_name the flags become 6, the size is repeated at offset 9 and the second name is
// set; otherwise all three stay zero.
_TYPE_INDEX Types::klass(const std::string& n, u32 size, _TYPE_INDEX list, u16 count, const char* om_name) {
  std::vector<u8> b(35, 0);
  b[0] = TT_CLASS;
  u32 flags = om_name ? 6 : 0;
  put(b, 1, flags);
  put(b, 5, size);
  put(b, 9, om_name ? size : 0u);
  put(b, 13, count);
  put(b, 15, list);
  put(b, 23, name(n));
  put(b, 31, om_name ? name(om_name) : static_cast<const char*>(nullptr));
  return add(b);
}

_TYPE_INDEX Types::pointer(_TYPE_INDEX target) {
  std::vector<u8> b(17, 0);
  b[0] = TT_POINTER;
  put(b, 1, u32(1));
  put(b, 5, target);
  return add(b);
}

_TYPE_INDEX Types::reference(_TYPE_INDEX target) {
  std::vector<u8> b(9, 0);
  b[0] = TT_REFERENCE;
  put(b, 1, target);
  return add(b);
}

_TYPE_INDEX Types::typedef_(const std::string& n, _TYPE_INDEX target) {
  std::vector<u8> b(13, 0);
  b[0] = 35;
  put(b, 1, target);
  put(b, 9, name(n));
  return add(b);
}

_TYPE_INDEX Types::array(_TYPE_INDEX element, u32 size) {
  std::vector<u8> b(33, 0);
  b[0] = TT_ARRAY;
  put(b, 5, size);
  put(b, 21, element);
  return add(b);
}

_TYPE_INDEX Types::structure(const std::string& n, u32 size) {
  std::vector<u8> b(39, 0);
  b[0] = TT_STRUCTURE;
  put(b, 15, size);
  put(b, 35, name(n));
  return add(b);
}

Scope::~Scope() {
  // The scope owns its symbols: each must come from new and be added only once.
  for (LCC_Symbol* s : symbols) delete s;
}

unsigned Scope::find_symbols(const IString& name, LCC_Symbol** out, unsigned max) {
  unsigned n = 0;
  for (LCC_Symbol* s : symbols) {
    IString t;
    s->name(t);
    if (std::strcmp(t.c_str(), name.c_str()) == 0) {
      // Matches beyond max are counted but not stored: three matches with max 2 fill two slots and
      // return 3.
      if (n < max) out[n] = s;
      ++n;
    }
  }
  return n;
}

IString& Files::find_file(IString& out, const IString& name, const IString&) const {
  struct stat st;
  // Only a regular file counts, so a folder gives the empty string just as a missing name does.
  out = ::stat(name.c_str(), &st) == 0 && S_ISREG(st.st_mode) ? name : IString("");
  return out;
}

void Plugin::SetUp() {
  ASSERT_EQ(objdbg_main(0, &files, &iface), 1);
  ASSERT_NE(iface, nullptr);
}

void Plugin::TearDown() {
  objdbg_main(1, nullptr, &iface);
  izub::ZUB_IR_Base::ResetBindingForTests();
}

ZUB_ObjectStatus Plugin::check(unsigned address, _TYPE_INDEX& type, const LCC_Compiled_Unit& unit) {
  // The odd starting values make a field that the call leaves untouched visible in a test.
  ZUB_ObjectStatus s{0xFFFF, 0xDEAD, nullptr};
  zi().ZubObjectCheck(host, address, unit, type, s);
  return s;
}

}  // namespace objtest
