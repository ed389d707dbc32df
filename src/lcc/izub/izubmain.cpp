// The plug-in's entry, its use-counted interface, the filter of the ZUBIR
// setting, the debuggee-memory hook and the interface's own small operations.
#include <cstdlib>
#include <new>

#include "culbits.hpp"
#include "culfsys.hpp"
#include "dslaspc.hpp"
#include "dslbase.hpp"
#include "dslproc.hpp"
#include "dslthrd.hpp"
#include "izubfile.hpp"
#include "izubintf.hpp"
#include "rdromr.hpp"
#include "tarn/izubstate.hpp"

namespace izub {

// A local static is constructed on first use, so the state is ready even for a caller that runs
// during static initialization.
Plugin_State& state() {
  static Plugin_State s;
  return s;
}

namespace {

// Hostile lengths from the object model are refused rather than allocated.
constexpr long kReadLimit = 1 << 20;

long peek_method(ZUBAny address, long length, void* buffer) {
  ZUB_Invoke_Interface* i = state().iface;
  if (!i || length <= 0 || length > kReadLimit || !buffer) return 0;
  return static_cast<long>(ZUB_Invoke_Interface::ZubReadObjectData(i->current_thread(), address,
                                                                    static_cast<u32>(length), buffer));
}

// Keeps the entries of ZUBIR that name an existing file, rewritten in place.
void verify_zubir_names(const CUL_File_System& fs) {
  // getenv answers a pointer into the environment, so the rewriting below changes ZUBIR itself and
  // later readers see the filtered value.
  state().zubir = std::getenv("ZUBIR");
  char* v = state().zubir;
  if (!v || !*v) return;
  char* w = v;
  char* r = v;
  bool first = true;
  while (*r) {
    char* e = r;
    while (*e && *e != ';') ++e;
    std::size_t n = static_cast<std::size_t>(e - r);
    bool at_end = *e == 0;
    if (n > 0) {
      IString found;
      fs.find_file(found, IString(r, static_cast<unsigned>(n)), IString(""));
      if (!found.empty()) {
        if (!first) *w++ = ';';
        // The write position never passes the read position, so nothing unread is overwritten, but
        // the ranges can overlap, hence memmove. If b is missing, "a;b;c" becomes "a;c"; empty
        // entries vanish too.
        std::memmove(w, r, n);
        w += n;
        first = false;
      }
    }
    r = at_end ? e : e + 1;
  }
  *w = 0;
}

}  // namespace

ZUB_Invoke_Interface::ZUB_Invoke_Interface(const CUL_File_System& fs) : fs_(fs) {
  verify_zubir_names(fs);
  // The hook is global and reaches the interface through state(), so it answers 0 until
  // objdbg_main has stored the new object there.
  ZUBPeek = &peek_method;
}

ZUB_Invoke_Interface::~ZUB_Invoke_Interface() {
  if (!data_.empty() && std::getenv("DEBUGZUB")) empty_types_file();
  destroy_data();
}

void ZUB_Invoke_Interface::destroy_data() {
  for (ZUB_Class_Object_Base* d : data_) {
    // Deletes through the derived type, chosen by the same numbers, 2 and 3, that the two
    // constructors pass to their base.
    if (d->language() == 2) delete static_cast<ZUB_Class_Object_Data_Cx*>(d);
    else if (d->language() == 3) delete static_cast<ZUB_Class_Object_Data_CPP*>(d);
  }
  data_.clear();
}

unsigned short ZUB_Invoke_Interface::ZubSetEnablement(unsigned short value) {
  // A value other than 1 disables, so 2 is stored and returned as 0.
  enablement_ = value == 1 ? 1 : 0;
  return enablement_;
}

void ZUB_Invoke_Interface::ZubPurgeClassObjectData() {
  // With no data the listing is left alone as well. A purge drops the data objects but not the
  // interface, so holders keep their pointer.
  if (data_.empty()) return;
  if (std::getenv("DEBUGZUB")) empty_types_file();
  destroy_data();
}

// Answers the number of bytes read. Arguments refused here, or a location that cannot be made,
// give 0 and leave the buffer untouched.
u32 ZUB_Invoke_Interface::ZubReadObjectData(DSL_Thread* thread, ZUBAny address, u32 length, void* buffer) {
  if (address == 0 || !thread || !buffer || length == 0 || length > static_cast<u32>(kReadLimit)) return 0;
  DSL_Address_Space& space = thread->process().address_space();
  DSL_Absolute_Location* loc = space.make_location(IString(static_cast<unsigned long>(address)), 10);
  if (!loc) return 0;
  Byte_String bytes(length, 0);
  u32 got = space.read(bytes, *loc, length);
  // Clamped before the copy so a larger count cannot overrun the buffer. If 10 of 16 bytes were
  // read, the last 6 become zero.
  if (got > length) got = length;
  std::memcpy(buffer, bytes.data(), got);
  // What was not read reads as zero bytes, never as stale buffer contents.
  std::memset(static_cast<u8*>(buffer) + got, 0, length - got);
  delete loc;
  return got;
}

u32 ZUB_Invoke_Interface::ZubWriteObjectData(DSL_Thread* thread, ZUBAny address, u32 length, const void* data) {
  if (!thread || !data) return 0;
  DSL_Address_Space& space = thread->process().address_space();
  DSL_Absolute_Location* loc = space.make_location(IString(static_cast<unsigned long>(address)), 10);
  if (!loc) return 0;
  Byte_String bytes(static_cast<const char*>(data), length);
  u32 r = space.write(bytes, *loc, length, 0);
  delete loc;
  return r;
}

u8 unit_language(const LCC_Compiled_Unit& unit) {
  RDR_Object_Module_Reader* r = unit.object_module_reader();
  return r ? static_cast<u8>(r->language()) : 2;
}

}  // namespace izub

using izub::state;

// The plug-in's entry: operation 0 acquires the interface, 1 releases it.
extern "C" unsigned short objdbg_main(unsigned char operation, const CUL_File_System* fs, ZUB_Interface** out);
// Exports the entry under the symbol name "main" too. Being weak, the alias gives way to a
// program's own main when both are linked together.
extern "C" __attribute__((weak, alias("objdbg_main"), visibility("default"))) unsigned short objdbg_library_main(
    unsigned char operation, const CUL_File_System* fs, ZUB_Interface** out) __asm__("main");

extern "C" unsigned short objdbg_main(unsigned char operation, const CUL_File_System* fs, ZUB_Interface** out) {
  if (operation == 0) {
    // Only the first acquire builds the interface; later ones share it and their fs is ignored.
    if (!state().iface && fs) {
      try {
        state().iface = new izub::ZUB_Invoke_Interface(*fs);
      } catch (...) {
        state().iface = nullptr;
      }
    }
    if (out) *out = state().iface;
    // A failed acquire is not counted, so the count stays that of the holders.
    if (state().iface) ++state().uses;
    return 1;
  }
  if (operation == 1) {
    // The test keeps an extra release from wrapping the count. After two acquires, the first
    // release leaves 1 and the second deletes the interface.
    if (state().uses != 0) --state().uses;
    if (state().iface && state().uses == 0) {
      delete state().iface;
      state().iface = nullptr;
    }
    if (out) *out = nullptr;
    return 1;
  }
  // An unknown operation changes nothing, *out included.
  return 0;
}
