// Benchmark (not a test): what a store and a load of an emulated program
// cost in the emulator alone, for each way of laying out its memory. A store
// near a load's cost takes the emulator's fast path; one many times dearer
// goes through its slow path for writes. The layouts are those the machine
// could choose between for a program's data and stack beside its code.
//   store_bench
#include <unicorn/unicorn.h>

#include <sys/mman.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

constexpr uint32_t kCode = 0x400000;   // code region
constexpr uint32_t kData = 0x800000;   // data region, where it is apart
constexpr uint32_t kSize = 0x10000;
constexpr uint32_t kRounds = 1000000;

enum class Layout { SamePage, SameRegion, ApartPtr, ApartOwn, ApartOnceCode };

struct Case {
  const char* name;
  Layout layout;
};

uint8_t* host_pages(uint32_t size) {
  void* at = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  return at == MAP_FAILED ? nullptr : static_cast<uint8_t*>(at);
}

// The address the loop stores at or loads from, after mapping the layout.
bool map_layout(uc_engine* uc, Layout layout, uint32_t& data) {
  uint8_t* code = host_pages(kSize);
  if (!code || uc_mem_map_ptr(uc, kCode, kSize, UC_PROT_ALL, code) != UC_ERR_OK) return false;
  switch (layout) {
    case Layout::SamePage: data = kCode + 0x800; return true;
    case Layout::SameRegion: data = kCode + 0x8000; return true;
    case Layout::ApartOwn:
      data = kData + 0x8000;
      return uc_mem_map(uc, kData, kSize, UC_PROT_READ | UC_PROT_WRITE) == UC_ERR_OK;
    case Layout::ApartPtr:
    case Layout::ApartOnceCode: {
      uint8_t* mem = host_pages(kSize);
      uint32_t prot = layout == Layout::ApartPtr ? UC_PROT_READ | UC_PROT_WRITE : UC_PROT_ALL;
      data = kData + 0x8000;
      if (!mem || uc_mem_map_ptr(uc, kData, kSize, prot, mem) != UC_ERR_OK) return false;
      if (layout == Layout::ApartPtr) return true;
      // The data page runs an instruction once, and its translation is
      // dropped again, before the data are written.
      uint32_t page = data - 0x1000;
      uint8_t hlt = 0xF4;
      return uc_mem_write(uc, page, &hlt, 1) == UC_ERR_OK && uc_emu_start(uc, page, page + 1, 0, 0) == UC_ERR_OK &&
             uc_ctl_remove_cache(uc, uint64_t(page), uint64_t(page) + 0x1000) == UC_ERR_OK;
    }
  }
  return false;
}

// Nanoseconds a round of "mov ecx, N; l: ACCESS [ebp-8]; dec ecx; jnz l"
// takes, ACCESS a store (mov [ebp-8], eax) or a load (mov eax, [ebp-8]).
double round_ns(Layout layout, bool store) {
  uc_engine* uc = nullptr;
  if (uc_open(UC_ARCH_X86, UC_MODE_32, &uc) != UC_ERR_OK) return -1;
  uint32_t data = 0;
  double ns = -1;
  if (map_layout(uc, layout, data)) {
    std::vector<uint8_t> code = {0xB9, 0, 0, 0, 0, 0x89, 0x45, 0xF8, 0x49, 0x75, 0xFA, 0xF4};
    std::memcpy(&code[1], &kRounds, 4);
    if (!store) code[5] = 0x8B;
    uint32_t ebp = data + 8;
    uc_mem_write(uc, kCode, code.data(), code.size());
    uc_reg_write(uc, UC_X86_REG_EBP, &ebp);
    auto t0 = std::chrono::steady_clock::now();
    uc_err err = uc_emu_start(uc, kCode, kCode + code.size(), 0, 0);
    auto t1 = std::chrono::steady_clock::now();
    uint32_t ecx = 1;
    uc_reg_read(uc, UC_X86_REG_ECX, &ecx);
    if (err == UC_ERR_OK && ecx == 0) ns = std::chrono::duration<double, std::nano>(t1 - t0).count() / kRounds;
  }
  uc_close(uc);
  return ns;
}

}  // namespace

int main() {
  const Case cases[] = {
      {"data on the code's page", Layout::SamePage},
      {"data in the code's region, own page", Layout::SameRegion},
      {"data region apart (host pages)", Layout::ApartPtr},
      {"data region apart (emulator's memory)", Layout::ApartOwn},
      {"data region apart, once held code", Layout::ApartOnceCode},
  };
  std::printf("%-40s %10s %10s %8s\n", "layout", "store ns", "load ns", "ratio");
  int failed = 0;
  for (const Case& c : cases) {
    double st = round_ns(c.layout, true), ld = round_ns(c.layout, false);
    if (st < 0 || ld <= 0) {
      std::printf("%-40s %10s\n", c.name, "failed");
      ++failed;
      continue;
    }
    std::printf("%-40s %10.1f %10.1f %8.1f\n", c.name, st, ld, st / ld);
  }
  std::printf("ratio: a round with a store against one with a load (near 1: stores take the fast path)\n");
  return failed ? 1 : 0;
}
