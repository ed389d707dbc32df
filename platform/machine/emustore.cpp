// The emulator's path for the program's writes to memory.
//
// The emulator takes every write of the program through its slow path,
// which gathers the translated code of the written page into a set of page
// locks before it drops code the write may have changed. The set is a tree
// built on the heap and freed again at each write, which makes a write cost
// about a microsecond. The emulator runs each instance on one thread and its
// page locks do nothing, so the set serves no one: these definitions take
// the place of the emulator's (its calls go through the dynamic symbol
// table, where this library comes first) and leave the dropping of changed
// code as it is. An emulator build without these entry points never calls
// them.
#include <cstdint>

namespace {

// What the set's users are handed: they pass it back to release it.
char no_set;

}  // namespace

extern "C" {

__attribute__((visibility("default"))) void* page_collection_lock_x86_64(void*, uint64_t, uint64_t) {
  return &no_set;
}

__attribute__((visibility("default"))) void page_collection_unlock_x86_64(void*) {}

}  // extern "C"
