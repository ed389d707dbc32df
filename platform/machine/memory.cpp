// Memory of an emulated process: regions backed by the machine's own pages,
// which the emulator maps and the machine reads and writes directly, the
// removal of translated code over written bytes, and the trap bytes the
// debugger plants, which are kept beside the program's memory: planting and
// taking them out changes no code, and the program never sees them.
#include "machine.hpp"

#include <sys/mman.h>

#include <algorithm>
#include <cstring>

namespace tmach {

namespace {

constexpr uint8_t kTrapByte = 0xCC;
constexpr uint64_t kDropsPerFlush = 4096;

// Zero-filled pages of the host, released when the last holder lets go.
std::shared_ptr<uint8_t> host_pages(uint32_t size) {
  void* at = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (at == MAP_FAILED) return nullptr;
  return std::shared_ptr<uint8_t>(static_cast<uint8_t*>(at), [size](uint8_t* q) { munmap(q, size); });
}

// Drops the translated code of [addr, addr + len). The bounds are passed as
// the 64-bit values the emulator reads them as. Code dropped this way keeps
// its room in the emulator's translation buffer, and a buffer that fills up
// fails inside the emulator: after a bounded number of drops the whole
// buffer is emptied instead.
void drop_code(Process& p, uint32_t addr, uint32_t len) {
  ++p.code_gen;   // counts of translated blocks are counted anew
  if (++p.code_drops % kDropsPerFlush == 0) {
    uc_ctl_flush_tlb(p.uc);
    return;
  }
  uint64_t begin = addr, end = uint64_t(addr) + len;
  uc_ctl_remove_cache(p.uc, begin, end);
}

constexpr uint32_t kPresent = 1, kWritable = 2;

uint32_t* directory(Process& p) { return reinterpret_cast<uint32_t*>(p.paging.get()); }
uint32_t* table_entry(Process& p, uint32_t addr) {
  return reinterpret_cast<uint32_t*>(p.paging.get() + kPage) + (addr >> 12);
}

// The processor keeps translations it made: after an entry lost rights they
// go (a write of CR3 drops them all).
void drop_translations(Process& p) {
  uint32_t cr3 = kPageDir;
  uc_reg_write(p.uc, UC_X86_REG_CR3, &cr3);
}

// Page-table entries of [base, base + size) for a region with prot, or
// not present. Reads are never refused; writes where prot has no write.
void set_entries(Process& p, uint32_t base, uint32_t size, uint32_t prot, bool present) {
  if (!p.paging) return;
  for (uint64_t a = base; a < uint64_t(base) + size && a < kPageDir; a += kPage)
    *table_entry(p, static_cast<uint32_t>(a)) =
        present ? static_cast<uint32_t>(a) | kPresent | ((prot & UC_PROT_WRITE) ? kWritable : 0) : 0;
}

// True when every byte of [addr, addr + len) lies in a mapped region (len > 0).
bool mapped_range(Process& p, uint32_t addr, uint32_t len) {
  if (uint64_t(addr) + len > 0x100000000ull) return false;
  for (uint64_t a = addr; a < uint64_t(addr) + len;) {
    const Region* r = region_of(p, static_cast<uint32_t>(a));
    if (!r) return false;
    a = uint64_t(r->base) + r->size;
  }
  return true;
}

// Calls fn(region, offset in the region, offset in the buffer, count) for
// each piece of a mapped range.
template <class Fn>
void each_piece(Process& p, uint32_t addr, uint32_t len, Fn fn) {
  uint64_t a = addr, end = uint64_t(addr) + len;
  while (a < end) {
    const Region* r = region_of(p, static_cast<uint32_t>(a));
    uint64_t stop = std::min<uint64_t>(end, uint64_t(r->base) + r->size);
    fn(*r, static_cast<uint32_t>(a - r->base), static_cast<uint32_t>(a - addr), static_cast<uint32_t>(stop - a));
    a = stop;
  }
}

// The region that holds all of [addr, addr + len) (len > 0), or null.
const Region* whole_in_region(Process& p, uint32_t addr, uint32_t len) {
  const Region* r = region_of(p, addr);
  return r && len <= r->size - (addr - r->base) ? r : nullptr;
}

}  // namespace

bool page_present(Process& p, uint32_t addr) {
  if (!p.paging || addr >= kTableCount * (kPage << 10)) return false;
  return *table_entry(p, addr) & kPresent;
}

const Region* find_region(Process& p, uint32_t addr) {
  size_t n = p.regions.size();
  for (size_t i = 0; i < n; ++i) {
    const Region& r = p.regions[i];
    if (addr - r.base < r.size) {
      p.region_hint = i;
      return &r;
    }
  }
  return nullptr;
}

bool read_mem(Process& p, uint32_t addr, void* out, uint32_t len) {
  if (!p.uc) return false;
  if (len == 0) return true;
  if (const Region* r = whole_in_region(p, addr, len)) {
    const uint8_t* from = r->mem.get() + (addr - r->base);
    if (len <= 4) {
      // The debugger's reads of an instruction or a word, without a call.
      auto* o = static_cast<uint8_t*>(out);
      for (uint32_t i = 0; i < len; ++i) o[i] = from[i];
    } else {
      std::memcpy(out, from, len);
    }
    return true;
  }
  if (!mapped_range(p, addr, len)) return false;
  auto* o = static_cast<uint8_t*>(out);
  each_piece(p, addr, len, [&](const Region& r, uint32_t at, uint32_t into, uint32_t n) {
    std::memcpy(o + into, r.mem.get() + at, n);
  });
  return true;
}

bool write_mem(Process& p, uint32_t addr, const void* in, uint32_t len) {
  if (!p.uc) return false;
  if (len == 0) return true;
  if (!mapped_range(p, addr, len)) return false;
  auto* i = static_cast<const uint8_t*>(in);
  each_piece(p, addr, len, [&](const Region& r, uint32_t at, uint32_t from, uint32_t n) {
    std::memcpy(r.mem.get() + at, i + from, n);
    if (r.prot & UC_PROT_EXEC) drop_code(p, r.base + at, n);   // code written over
  });
  return true;
}

bool debug_read(Process& p, uint32_t addr, void* out, uint32_t len) {
  auto* o = static_cast<uint8_t*>(out);
  if (len == 1 && p.uc) {
    // A byte, as a trap's read back is.
    if (const Region* r = region_of(p, addr)) {
      o[0] = p.traps.has(addr) ? kTrapByte : r->mem.get()[addr - r->base];
      return true;
    }
  }
  const Region* r = len - 1 < 4 && p.uc ? whole_in_region(p, addr, len) : nullptr;
  if (r) {
    // An instruction or a word in one region, as a debugger mostly reads:
    // copied here, with a test per byte for traps, none where its page
    // holds no trap.
    const uint8_t* from = r->mem.get() + (addr - r->base);
    for (uint32_t i = 0; i < len; ++i) o[i] = from[i];
    if ((addr >> 12) == ((addr + len - 1) >> 12) && !p.traps.page_has(addr)) return true;
  } else if (!read_mem(p, addr, out, len)) {
    return false;
  }
  p.traps.each_in(addr, len, [&](uint32_t at) { o[at - addr] = kTrapByte; });
  return true;
}

bool debug_write(Process& p, uint32_t addr, const void* in, uint32_t len) {
  if (!p.uc) return false;
  const uint8_t* b = static_cast<const uint8_t*>(in);
  const Region* r = len == 1 ? region_of(p, addr) : nullptr;
  if (len == 1 && !r) return false;
  if (len > 1 && !mapped_range(p, addr, len)) return false;
  if (r && (r->prot & UC_PROT_EXEC)) {
    uint8_t now = r->mem.get()[addr - r->base];
    if (b[0] == kTrapByte) {
      // A program's own trap byte is no trap of the debugger's.
      if (now != kTrapByte) p.traps.insert(addr);
      return true;
    }
    // Taking a trap out leaves the program's byte, which the program may
    // have rewritten since the trap was planted.
    if (p.traps.erase(addr)) return true;
  }
  p.traps.erase_range(addr, uint64_t(addr) + len);
  return write_mem(p, addr, in, len);
}

uint32_t map_region(Process& p, uint32_t base, uint32_t size, uint32_t prot, uint32_t module,
                    uint32_t object, uint32_t vsize) {
  if (!p.uc) return 0;
  size = round_page(size ? size : 1);
  auto overlaps = [&](uint32_t b) {
    for (auto& r : p.regions)
      if (b < r.base + r.size && r.base < b + size) return true;
    return false;
  };
  if (base) {
    base &= ~(kPage - 1);
    if (uint64_t(base) + size > kAllocHigh || base < 0x10000 || overlaps(base)) return 0;
  } else {
    // First fit above kAllocLow with a free guard page before and after.
    uint32_t b = kAllocLow;
    bool found = false;
    while (uint64_t(b) + size + kPage <= kAllocHigh) {
      uint32_t gb = b - kPage, gs = size + 2 * kPage;
      const Region* hit = nullptr;
      for (auto& r : p.regions)
        if (gb < r.base + r.size && r.base < gb + gs) hit = &r;
      if (!hit) {
        found = true;
        break;
      }
      b = hit->base + hit->size + kPage;
    }
    if (!found) return 0;
    base = b;
  }
  auto mem = map_pages(p, base, size, prot);
  if (!mem) return 0;
  p.regions.push_back({base, size, prot, module, object, vsize ? vsize : size, mem});
  return base;
}

// The emulator is left to refuse only execution; the page tables refuse
// writes, and unmapped pages are not present in them. Faults so come as the
// processor's page faults, at the exact instruction, and not by the
// emulator's check of its map, which leaves the registers as the block
// began.
// The emulator takes its slow path for every store of the program, whatever
// the layout (the code's region or one apart, these pages or its own; see
// store_bench): how regions are laid out changes no store's cost.
std::shared_ptr<uint8_t> map_pages(Process& p, uint32_t base, uint32_t size, uint32_t prot) {
  auto mem = host_pages(size);
  if (!mem || uc_mem_map_ptr(p.uc, base, size, prot | UC_PROT_READ | UC_PROT_WRITE, mem.get()) != UC_ERR_OK)
    return nullptr;
  set_entries(p, base, size, prot, true);
  return mem;
}

bool start_paging(Process& p) {
  p.paging = host_pages(kPagingSize);
  if (!p.paging || uc_mem_map_ptr(p.uc, kPageDir, kPagingSize, UC_PROT_READ | UC_PROT_WRITE, p.paging.get()) !=
                       UC_ERR_OK)
    return false;
  for (uint32_t i = 0; i < kTableCount; ++i) directory(p)[i] = (kPageTables + i * kPage) | kPresent | kWritable;
  drop_translations(p);
  uint64_t cr0 = 0;
  uc_reg_read(p.uc, UC_X86_REG_CR0, &cr0);
  cr0 |= 0x80010000;   // paging, and write protection at privilege 0
  return uc_reg_write(p.uc, UC_X86_REG_CR0, &cr0) == UC_ERR_OK;
}

bool map_scratch(Process& p, uint32_t addr) {
  if (!p.paging || p.scratch_at.size() >= 4) return false;   // an access spans two pages at most
  if (!p.scratch) p.scratch = host_pages(kPage);
  uint32_t page = addr & ~(kPage - 1);
  if (!p.scratch || uc_mem_map_ptr(p.uc, page, kPage, UC_PROT_READ | UC_PROT_WRITE, p.scratch.get()) != UC_ERR_OK)
    return false;
  p.scratch_at.push_back(page);
  return true;
}

void unmap_scratch(Process& p) {
  for (uint32_t page : p.scratch_at) uc_mem_unmap(p.uc, page, kPage);
  p.scratch_at.clear();
}

void unmap_region(Process& p, uint32_t base) {
  if (!p.uc) return;
  for (auto it = p.regions.begin(); it != p.regions.end(); ++it) {
    if (it->base == base) {
      // No stale code at a reused address; the range is dropped while it is
      // still mapped.
      if (it->prot & UC_PROT_EXEC) drop_code(p, it->base, it->size);
      uc_mem_unmap(p.uc, it->base, it->size);
      set_entries(p, it->base, it->size, 0, false);
      drop_translations(p);
      p.traps.erase_range(it->base, uint64_t(it->base) + it->size);
      p.regions.erase(it);
      return;
    }
  }
}

uint32_t round_page(uint64_t n) {
  return static_cast<uint32_t>(std::min<uint64_t>((n + kPage - 1) & ~uint64_t(kPage - 1), 0xFFFFF000u));
}

}  // namespace tmach
