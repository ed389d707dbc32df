// zubdbg: inspection of object-model objects in the debuggee. Every read goes
// through the ZUBPeek hook the debugger installs; a short read, a class object
// without the magic word or a list longer than ZUB_LIST_LIMIT is taken as "not
// an object" or an empty answer, so damaged memory never faults or hangs.
#include <cstring>
#include <map>
#include <vector>

#include "zub/zubapi.h"

namespace {

bool peek(ZUBAny address, std::uint32_t length, void* buffer) {
  if (!ZUBPeek || address == 0 || length > 0x7FFFFFFF) return false;
  return ZUBPeek(address, static_cast<long>(length), buffer) == static_cast<long>(length);
}

bool word(ZUBAny address, std::uint32_t& out) {
  out = 0;
  return peek(address, 4, &out);
}

bool is_class(ZUBAny c) {
  std::uint32_t magic;
  return c != 0 && word(c + ZUB_CO_MAGIC, magic) && magic == ZUB_CLASS_MAGIC;
}

std::uint32_t field(ZUBAny c, std::uint32_t at) {
  std::uint32_t v = 0;
  if (is_class(c)) word(c + at, v);
  return v;
}

// An array {count, address} of a class object, element by element.
template <class T>
std::vector<T> read_array(ZUBAny c, std::uint32_t at) {
  std::vector<T> out;
  std::uint32_t count = 0, address = 0;
  if (!is_class(c) || !word(c + at, count) || !word(c + at + 4, address)) return out;
  if (count == 0 || count > ZUB_LIST_LIMIT) return out;
  out.resize(count);
  if (!peek(address, count * sizeof(T), out.data())) out.clear();
  return out;
}

// The lists answered for a class, kept until the next request for that class.
struct Cached {
  std::vector<ZUBClassOffset> offsets;
  std::vector<ZUBAny> parents, all_methods, own_methods;
  ZUBSequence seq[4] = {};
};
std::map<ZUBAny, Cached> g_cache;

template <class T>
const ZUBSequence* answer(ZUBSequence& seq, std::vector<T>& items) {
  seq.maximum = seq.length = static_cast<std::uint32_t>(items.size());
  seq.buffer = items.empty() ? nullptr : items.data();
  return &seq;
}

struct MethodEntry {
  ZUBAny descriptor;
  ZUBAny code;
};

std::vector<ZUBAny> descriptors(ZUBAny c) {
  std::vector<ZUBAny> out;
  for (const auto& m : read_array<MethodEntry>(c, ZUB_CO_METHODS)) out.push_back(m.descriptor);
  return out;
}

}  // namespace

extern "C" {

ZUBPeekFn ZUBPeek = nullptr;

int zubDbgIsObj(ZUBAny address) {
  std::uint32_t c;
  return address != 0 && word(address, c) && is_class(c) ? 1 : 0;
}

ZUBAny zubDbgGetClass(ZUBAny object) {
  std::uint32_t c;
  return word(object, c) && is_class(c) ? c : 0;
}

ZUBAny zubDbgResolveMethod(ZUBAny object, ZUBAny ip) {
  struct Stub {
    ZUBAny stub;
    std::uint32_t method;
  };
  ZUBAny c = zubDbgGetClass(object);
  if (!c) return 0;
  auto methods = read_array<MethodEntry>(c, ZUB_CO_METHODS);
  for (const auto& s : read_array<Stub>(c, ZUB_CO_STUBS))
    if (s.stub == ip && s.method < methods.size()) return methods[s.method].code;
  return 0;
}

ZUBAny zubDbgGetName(ZUBAny c) { return field(c, ZUB_CO_NAME); }
std::uint32_t zubDbgGetInstanceSize(ZUBAny c) { return field(c, ZUB_CO_INSTANCE_SIZE); }
std::uint32_t zubDbgProtectedDataOffset(ZUBAny c) { return field(c, ZUB_CO_PROTECTED_OFFSET); }

void zubDbgGetVersionNumbers(ZUBAny c, std::uint16_t* major, std::uint16_t* minor) {
  std::uint32_t v = field(c, ZUB_CO_VERSION);
  if (major) *major = static_cast<std::uint16_t>(v & 0xFFFF);
  if (minor) *minor = static_cast<std::uint16_t>(v >> 16);
}

const ZUBSequence* zubDbgGetInstanceDataOffsets(ZUBAny c) {
  Cached& k = g_cache[c];
  k.offsets = read_array<ZUBClassOffset>(c, ZUB_CO_ANCESTRY);
  return answer(k.seq[0], k.offsets);
}

const ZUBSequence* zubDbgGetParents(ZUBAny c) {
  Cached& k = g_cache[c];
  k.parents = read_array<ZUBAny>(c, ZUB_CO_PARENTS);
  return answer(k.seq[1], k.parents);
}

const ZUBSequence* zubDbgGetAllMethodDescriptors(ZUBAny c) {
  Cached& k = g_cache[c];
  k.all_methods = descriptors(c);
  return answer(k.seq[2], k.all_methods);
}

// The stand-in keeps no record of where a method was introduced: every method
// of the class's table counts as its own.
const ZUBSequence* zubDbgGetIntroducedMethodDescriptors(ZUBAny c) {
  Cached& k = g_cache[c];
  k.own_methods = descriptors(c);
  return answer(k.seq[3], k.own_methods);
}

}  // extern "C"
