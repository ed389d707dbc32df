// Hostile program files: truncated and damaged copies of a real program must
// be refused or loaded, never crash or hang the loader; coprocessor state.
#include "harness.hpp"
#include "../shared/tempdir.hpp"
#include "machine.hpp"

#include <cstdio>
#include <fstream>
#include <iterator>
#include <unistd.h>

using namespace mt;

namespace {

std::vector<uint8_t> slurp(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(f), {}};
}

// Starts the file as a program; answers the start's result code.
TRC try_start(const std::vector<uint8_t>& bytes, const std::string& path) {
  {
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }
  TSTARTDATA sd{};
  char obj[260] = {};
  sd.Length = sizeof sd;
  sd.TraceOpt = 1;
  sd.PgmName = reinterpret_cast<uintptr_t>(path.c_str());
  sd.ObjectBuffer = reinterpret_cast<uintptr_t>(obj);
  sd.ObjectBuffLen = sizeof obj;
  TULONG sid = 0;
  TPID pid = 0;
  TRC rc = DosStartSession(&sd, &sid, &pid);
  if (rc == TRC_OK) {
    EXPECT_EQ(DosKillProcess(TDKP_PROCESS, pid), TRC_OK);
  } else {
    EXPECT_NE(obj[0], 0) << "no failing name";
  }
  return rc;
}

TEST(Hostile, TruncatedProgramsAreRefused) {
  auto good = slurp(debuggee("dllload.exe"));
  ASSERT_GT(good.size(), 0x200u);
  std::string path = temp_root() + "/hostile_trunc_" + std::to_string(getpid()) + ".exe";
  int refused = 0;
  for (size_t n : {size_t(0), size_t(2), size_t(0x40), size_t(0x80), size_t(0x100),
                   good.size() / 4, good.size() / 2, good.size() - 16}) {
    std::vector<uint8_t> cut(good.begin(), good.begin() + static_cast<long>(n));
    refused += try_start(cut, path) != TRC_OK;
  }
  EXPECT_GE(refused, 6);
  std::remove(path.c_str());
}

TEST(Hostile, DamagedHeaderAndTablesNeverCrashTheLoader) {
  auto good = slurp(debuggee("loops.exe"));
  ASSERT_GT(good.size(), 0x200u);
  uint32_t lx = good[0x3C] | good[0x3D] << 8 | good[0x3E] << 16 | uint32_t(good[0x3F]) << 24;
  ASSERT_LT(lx + 0xB0, good.size());
  std::string path = temp_root() + "/hostile_dmg_" + std::to_string(getpid()) + ".exe";
  // Every header word set to huge values, and a walk of byte flips over the tables.
  for (uint32_t off = 0x10; off < 0xB0; off += 4) {
    for (uint32_t v : {0xFFFFFFFFu, 0x7FFFFFF0u, 0x00010000u}) {
      auto bad = good;
      for (int i = 0; i < 4; ++i) bad[lx + off + i] = static_cast<uint8_t>(v >> (8 * i));
      try_start(bad, path);
    }
  }
  uint32_t seed = 12345;
  for (int i = 0; i < 150; ++i) {
    auto bad = good;
    seed = seed * 1103515245 + 12345;
    size_t at = lx + (seed >> 8) % std::min<size_t>(good.size() - lx, 0x400);
    bad[at] ^= static_cast<uint8_t>(1 + (seed & 0x7F));
    try_start(bad, path);
  }
  std::remove(path.c_str());
}

// Libraries whose forwarders point at each other give "no such export"
// instead of a search that never ends.
TEST(Hostile, ForwarderCircleFindsNoExport) {
  auto& mach = tmach::Machine::get();
  auto a = std::make_shared<tmach::Module>(), b = std::make_shared<tmach::Module>();
  a->handle = mach.new_module_handle();
  b->handle = mach.new_module_handle();
  a->imports = {b->handle};
  b->imports = {a->handle};
  // Ordinal 1 of each forwards to ordinal 1 of the other; a's ordinal 2 to
  // b's ordinal 2, which is at offset 0x10 of b's first object.
  a->entries[1] = {4, 0, 1, 1};
  b->entries[1] = {4, 0, 1, 1};
  a->entries[2] = {4, 0, 2, 1};
  b->entries[2] = {3, 1, 0x10, 0};
  b->object_base = {0x400000};
  mach.add_module(a);
  mach.add_module(b);
  tmach::Process p;
  EXPECT_EQ(tmach::export_address(p, *a, 1, {}), 0u);
  EXPECT_EQ(tmach::export_address(p, *a, 2, {}), 0x400010u);
  mach.drop_module(a->handle);
  mach.drop_module(b->handle);
}

TEST(Coprocessor, SaveAreaReadsAndWritesBack) {
  Session s("loops.exe");
  ASSERT_EQ(s.start_rc, TRC_OK);
  s.connect();
  TDBG_FPU_AREA area{};
  ASSERT_EQ(s.fpu(TDBG_C_READ_FPU, 1, area).Cmd, TDBG_N_SUCCESS);
  EXPECT_EQ(area.control & 0xFFFF, 0x037Fu);
  area.control = 0x027F;
  area.st[0][7] = 0x80;   // ST(0) = 1.0: mantissa 8000.., exponent 3FFF
  area.st[0][8] = 0xFF;
  area.st[0][9] = 0x3F;
  ASSERT_EQ(s.fpu(TDBG_C_WRITE_FPU, 1, area).Cmd, TDBG_N_SUCCESS);
  // Through a run of the thread and back.
  ASSERT_EQ(s.step(1).Cmd, TDBG_N_EXCEPTION);
  TDBG_FPU_AREA back{};
  ASSERT_EQ(s.fpu(TDBG_C_READ_FPU, 1, back).Cmd, TDBG_N_SUCCESS);
  EXPECT_EQ(back.control & 0xFFFF, 0x027Fu);
  EXPECT_EQ(back.st[0][7], 0x80);
  EXPECT_EQ(back.st[0][9], 0x3F);
  EXPECT_EQ(s.fpu(TDBG_C_READ_FPU, 1, back, 10).Cmd, TDBG_N_ERROR);   // too small a buffer
}

}  // namespace
