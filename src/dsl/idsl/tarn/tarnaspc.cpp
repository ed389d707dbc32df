// Tarn_Address_Space: memory through the debug interface, address
// conversions, memory blocks; Tarn_Watchpoint_Manager: write watches.
#include <cstring>

#include "cultypes.hpp"
#include "tarndsl.hpp"

namespace {

// One memory transfer; true when the call and its notification succeeded.
bool transfer(TULONG pid, TLONG cmd, unsigned address, void* buffer, unsigned size) {
  DEBUG32 d;
  tarn_request(d, pid, 0, cmd);
  d.Addr = address;
  d.Buffer = reinterpret_cast<uintptr_t>(buffer);
  d.Len = size;
  // TRC_OK says only that the call itself went through; whether the memory was transferred is told
  // by Cmd, where the answer replaces the command.
  return tarn_debug(d) == TRC_OK && d.Cmd == TDBG_N_SUCCESS;
}

// Must agree with system_page_size(); the 0xFFF masks in memory_block depend on the same value.
const unsigned page = 4096;

}  // namespace

// The id serves as the process id in the debug requests for this space. Type 2 is also the one
// type that Tarn_Watchpoint_Manager accepts, so the two places must change together.
Tarn_Address_Space::Tarn_Address_Space(Process& process, int id)
    : Address_Space(process, id, Byte_String("\xCC", 1)), _watch(nullptr) {
  add_valid_watchpoint_type(2);
  _watch = new Tarn_Watchpoint_Manager(*this);
}

Tarn_Address_Space::~Tarn_Address_Space() { delete _watch; }

bool Tarn_Address_Space::read_raw(unsigned char* out, unsigned address, unsigned size) const {
  return transfer(static_cast<TULONG>(id()), TDBG_C_READ_MEM, address, out, size);
}

unsigned Tarn_Address_Space::system_read(Byte_String& out, const Absolute_Location& location, unsigned size) {
  // A size with the top bit set, such as 0xFFFFFFFF, counts as negative and reads nothing.
  if (static_cast<int>(size) < 0) {
    out.set_length(0);
    return 0;
  }
  if (out.capacity() < size) out.extend(size);
  out.set_length(size);
  unsigned address = location.value();
  if (size == 0) return 0;
  if (read_raw(out.bytes(), address, size)) return size;
  unsigned done = 0;
  while (done < size) {
    unsigned at = address + done;
    // Pieces end at page boundaries, so the bytes before an unreadable page are still delivered.
    // Reading 0x20 bytes at 0x1FF0 asks for 0x10 bytes up to 0x2000 and then for 0x10 more; if the
    // second piece fails, the result is 16 bytes.
    unsigned piece = page - at % page;
    if (piece > size - done) piece = size - done;
    if (!read_raw(out.bytes() + done, at, piece)) break;
    done += piece;
  }
  out.set_length(done);
  return done;
}

unsigned Tarn_Address_Space::system_write(const Byte_String& data, const Absolute_Location& location, unsigned size,
                                          unsigned char fill) {
  // The data's own bytes go out when they cover the size; a padded copy only
  // when they fall short. The interface only reads the buffer.
  if (size != 0 && data.length() >= size) return write_raw(data.bytes(), location.value(), size);
  // For size 8 and 3 bytes of data, the copy holds those 3 bytes followed by 5 of fill.
  Byte_String padded(size, fill);
  if (unsigned n = data.length() < size ? data.length() : size) std::memcpy(padded.bytes(), data.bytes(), n);
  return write_raw(padded.bytes(), location.value(), size);
}

unsigned Tarn_Address_Space::write_raw(const unsigned char* data, unsigned address, unsigned size) {
  if (!transfer(static_cast<TULONG>(id()), TDBG_C_WRITE_MEM, address, const_cast<unsigned char*>(data), size))
    return 0;
  // Cached stack frames were worked out from memory that this write may have changed.
  tarn_process().invalidate_all_stacks();
  return size;
}

// The selector goes out in Value and the offset in Index; the linear address comes back in Addr.
// The caller gets a new object, or null when the request fails.
DSL_Absolute_Location* Tarn_Address_Space::segmented_to_absolute(const CUL_Segmented_Location& location) {
  DEBUG32 d;
  tarn_request(d, static_cast<TULONG>(id()), 0, TDBG_C_SEL_TO_LIN);
  d.Value = static_cast<unsigned>(location.selector());
  d.Index = static_cast<unsigned>(location.offset());
  if (tarn_debug(d) != TRC_OK || d.Cmd != TDBG_N_SUCCESS) return nullptr;
  return new Absolute_Location(*this, d.Addr);
}

CUL_Segmented_Location* Tarn_Address_Space::absolute_to_segmented(const DSL_Absolute_Location& location) {
  DEBUG32 d;
  tarn_request(d, static_cast<TULONG>(id()), 0, TDBG_C_LIN_TO_SEL);
  d.Addr = static_cast<unsigned>(location.address());
  if (tarn_debug(d) != TRC_OK || d.Cmd != TDBG_N_SUCCESS) return nullptr;
  return new CUL_Segmented_Location(static_cast<unsigned short>(d.Value & 0xFFFF),
                                    static_cast<unsigned short>(d.Index & 0xFFFF));
}

// Finds the run of readable pages around the location within the object the platform reports. For
// an object at 0x10000 of length 0x3000, all readable, and location 0x11234, start moves from
// 0x11000 to 0x10000 and top from 0x12000 to 0x13000, which gives 0x3000 bytes. Were the page at
// 0x12000 unreadable, the block would end there with 0x2000 bytes.
DSL_Absolute_Range* Tarn_Address_Space::memory_block(const DSL_Absolute_Location& location) {
  unsigned address = static_cast<unsigned>(location.address());
  DEBUG32 d;
  tarn_request(d, static_cast<TULONG>(id()), 0, TDBG_C_ADDR_TO_OBJECT);
  d.Addr = address;
  if (tarn_debug(d) != TRC_OK || d.Cmd == TDBG_N_ERROR) return nullptr;
  unsigned long base = d.Buffer, end = base + d.Len;
  unsigned char b;
  // The location itself must be readable, since both searches below take its page as part of the
  // block.
  if (!read_raw(&b, address, 1)) return nullptr;
  // Down from the location's page while pages are readable and inside the
  // object; the block starts at the lowest such page.
  unsigned long start = address & ~0xFFFul;
  while (start >= base + page && read_raw(&b, static_cast<unsigned>(start - page), 1)) start -= page;
  unsigned long top = (address & ~0xFFFul) + page;
  while (top < end && read_raw(&b, static_cast<unsigned>(top), 1)) top += page;
  Absolute_Location begin(*this, static_cast<unsigned>(start));
  return new Absolute_Range(begin, Unsigned_Bits(static_cast<unsigned>(top - start)));
}

// ---- watchpoints -----------------------------------------------------------------

CUL_Status::Code Tarn_Watchpoint_Manager::arm(Tarn_Watchpoint& w) {
  DEBUG32 d;
  tarn_request(d, static_cast<TULONG>(_space->id()), 0, TDBG_C_SET_WATCH);
  d.Addr = static_cast<unsigned>(w.location().address());
  d.Len = w.size();
  d.Index = 0;
  d.Value = TDBG_WATCH_DEFAULT;
  if (tarn_debug(d) != TRC_OK || d.Cmd != TDBG_N_SUCCESS)
    return d.Value == TDBG_E_NO_RESOURCE ? CUL_Status::No_Watchpoint_Resource : CUL_Status::Failed;
  // Set on success only: a failed arm leaves the former index in place, which is why
  // system_find_watchpoints_hit clears it itself.
  w.index = d.Index;
  return CUL_Status::OK;
}

Watchpoint* Tarn_Watchpoint_Manager::system_create_watchpoint(CUL_Status::Code& status,
                                                              const Absolute_Location& location, unsigned size,
                                                              DSL_Watchpoint::Access_Type type,
                                                              unsigned max_triggers, unsigned from, unsigned max,
                                                              unsigned every, DSL_Thread* thread,
                                                              Address_Space& space) {
  Tarn_Watchpoint* w = new Tarn_Watchpoint(location, size, type, max_triggers, from, max, every, thread, space);
  status = arm(*w);
  if (status != CUL_Status::OK) {
    // Nobody keeps a watchpoint that could not be armed.
    delete w;
    return nullptr;
  }
  return w;
}

List<Watchpoint*>& Tarn_Watchpoint_Manager::system_find_watchpoints_hit(Thread&, Reason& reason) {
  _triggered.clear();
  Watchpoint_Reason* r = reason.as_watchpoint_reason();
  if (!r) return _triggered;
  Tarn_Watchpoint* hit = nullptr;
  for (Watchpoint* w : _objects)
    if (static_cast<int>(static_cast<Tarn_Watchpoint*>(w)->index) == r->id()) hit = static_cast<Tarn_Watchpoint*>(w);
  if (!hit) return _triggered;
  // The platform names one watch of those the access hit; every watchpoint
  // of the same bytes was hit with it, and stays armed.
  for (Watchpoint* w : _objects) {
    // The cast holds because the entries of _objects come from system_create_watchpoint, which
    // makes Tarn_Watchpoint objects.
    Tarn_Watchpoint* t = static_cast<Tarn_Watchpoint*>(w);
    // Address and size must both be equal: a hit on 4 bytes at 0x2000 brings in the other 4-byte
    // watches there, but not a 2-byte one at that address.
    if (t != hit && (t->location().address() != hit->location().address() || t->size() != hit->size())) continue;
    _triggered.append(w);
  }
  // The platform disarmed the one it named; a failed re-arm must not leave
  // the old index in place, where a later notification could match it.
  if (arm(*hit) != CUL_Status::OK) hit->index = 0;
  return _triggered;
}

int Tarn_Watchpoint_Manager::valid_byte_boundary(const DSL_Absolute_Location& location, unsigned size) {
  // Zero is refused here because it would be the divisor below.
  if (size == 0) return 0;
  // The address must be a multiple of the size: 4 bytes fit at 0x1004 but not at 0x1006, where the
  // remainder is 2.
  return static_cast<unsigned>(location.address()) % size == 0;
}

void Tarn_Watchpoint_Manager::system_watchpoint_removed_hook(Watchpoint& watchpoint) {
  Tarn_Watchpoint& w = static_cast<Tarn_Watchpoint&>(watchpoint);
  // Index 0 marks a watch that is not armed, as after a failed re-arm, so there is nothing to
  // clear.
  if (w.index == 0) return;
  DEBUG32 d;
  tarn_request(d, static_cast<TULONG>(_space->id()), 0, TDBG_C_CLEAR_WATCH);
  d.Index = static_cast<TULONG>(w.index);
  tarn_debug(d);
}
