// Libraries: load-time imports reported at start, a library loaded and freed
// at run time (initialisation and termination run), breakpoints in it.
#include "harness.hpp"
#include "../shared/tempdir.hpp"

#include <tarn/except.h>
#include <unistd.h>

#include <cstdlib>

using namespace mt;

namespace {

std::string module_name(uint32_t h) {
  char name[260] = {};
  EXPECT_EQ(DosQueryModuleName(h, sizeof name, name), TRC_OK);
  return name;
}

bool ends_with(const std::string& s, const std::string& end) {
  return s.size() >= end.size() && s.compare(s.size() - end.size(), end.size(), end) == 0;
}

TEST(Dll, StartReportsExecutableThenLoadTimeLibrary) {
  Session s("dllload.exe");
  ASSERT_EQ(s.start_rc, TRC_OK);
  std::vector<uint32_t> mods = s.connect();
  ASSERT_EQ(mods.size(), 2u);
  EXPECT_EQ(module_name(mods[0]), debuggee("dllload.exe"));
  EXPECT_TRUE(ends_with(module_name(mods[1]), "libstat.dll")) << module_name(mods[1]);
  char tiny[4];
  EXPECT_EQ(DosQueryModuleName(mods[0], sizeof tiny, tiny), TRC_BUFFER_OVERFLOW);
  EXPECT_EQ(DosQueryModuleName(0xFFFFFF, sizeof tiny, tiny), TRC_INVALID_HANDLE);
}

// The debugger hears of the load before the library's initialisation runs,
// and of the free after its termination: breakpoints planted at the notice
// stop in both routines (flag 0, then 1) as in the library's other code.
TEST(Dll, LoadedAndFreedWhileRunningWithABreakpointInside) {
  Session s("dllload.exe");
  ASSERT_EQ(s.start_rc, TRC_OK);
  std::vector<uint32_t> mods = s.connect();
  DEBUG32 d = s.go();
  ASSERT_EQ(d.Cmd, TDBG_N_MODULE_LOAD);
  EXPECT_EQ(d.Tid, 1u);
  uint32_t h = d.Value;
  EXPECT_TRUE(ends_with(module_name(h), "mathdll.dll"));
  EXPECT_EQ(s.output(), "");   // its initialisation runs after the notice
  // Its code object and breakpoints on init and Triple.
  DEBUG32 o{};
  o.Pid = s.pid;
  o.Cmd = TDBG_C_NUM_TO_ADDR;
  o.MTE = h;
  o.Value = 1;
  ASSERT_EQ(DosDebug(&o), TRC_OK);
  ASSERT_EQ(o.Cmd, TDBG_N_SUCCESS);
  auto msym = symbols("mathdll");
  uint32_t triple = o.Addr + (msym["Triple"] - 0x400000), init = o.Addr + (msym["init"] - 0x400000);
  DEBUG32 obj{};
  obj.Pid = s.pid;
  obj.Cmd = TDBG_C_ADDR_TO_OBJECT;
  obj.Addr = triple;
  ASSERT_EQ(DosDebug(&obj), TRC_OK);
  EXPECT_EQ(obj.MTE, h);
  EXPECT_EQ(obj.Buffer, o.Addr);
  uint8_t orig, init_orig, cc = 0xCC;
  ASSERT_TRUE(s.read(triple, &orig, 1));
  ASSERT_TRUE(s.read(init, &init_orig, 1));
  ASSERT_TRUE(s.write(triple, &cc, 1));
  // A stop at the routine's breakpoint, with its handle and flag; it goes on
  // over the program's instruction.
  auto stop_in_init = [&](uint32_t flag) {
    ASSERT_TRUE(s.write(init, &cc, 1));
    DEBUG32 at = s.go();
    ASSERT_EQ(at.Cmd, TDBG_N_EXCEPTION);
    EXPECT_EQ(at.Buffer, XCPT_BREAKPOINT);
    EXPECT_EQ(at.EIP, init);
    EXPECT_EQ(s.read32(at.ESP + 4), h);
    EXPECT_EQ(s.read32(at.ESP + 8), flag);
    ASSERT_EQ(s.request(TDBG_C_CONTINUE, 1, TDBG_XCPT_HANDLED).Cmd, TDBG_N_SUCCESS);
    ASSERT_TRUE(s.write(init, &init_orig, 1));
  };
  stop_in_init(0);
  d = s.go();
  ASSERT_EQ(d.Cmd, TDBG_N_EXCEPTION);
  EXPECT_EQ(d.Buffer, XCPT_BREAKPOINT);
  EXPECT_EQ(d.EIP, triple);
  EXPECT_EQ(s.read32(d.ESP + 4), 4u);
  EXPECT_EQ(s.output(), "init\n");
  ASSERT_EQ(s.request(TDBG_C_CONTINUE, 1, TDBG_XCPT_HANDLED).Cmd, TDBG_N_SUCCESS);
  ASSERT_TRUE(s.write(triple, &orig, 1));
  stop_in_init(1);
  EXPECT_EQ(s.output(), "init\n");
  d = s.go();
  ASSERT_EQ(d.Cmd, TDBG_N_MODULE_FREE);
  EXPECT_EQ(d.Value, h);
  EXPECT_EQ(s.output(), "init\nterm\n");   // its termination ran before the notice
  uint8_t b;
  EXPECT_FALSE(s.read(triple, &b, 1));   // unloaded
  d = s.go();
  EXPECT_EQ(d.Cmd, TDBG_N_PROC_TERM);
  EXPECT_EQ(d.Value, 113u);
  EXPECT_EQ(s.output(), "init\nterm\nbase=100\ntriple=13\n");
}

TEST(Dll, ALibraryIsNoProgram) {
  Session s("mathdll.dll");
  EXPECT_NE(s.start_rc, TRC_OK);
  TULONG flags = 0;
  ASSERT_EQ(DosQueryAppType(debuggee("mathdll.dll").c_str(), &flags), TRC_OK);
  EXPECT_NE(flags & TFAPPTYP_DLL, 0u);
}

}  // namespace

namespace {

// A program named by a Tarn path: its libraries are named in the same form.
TEST(Dll, TarnPathsNameTheLibrariesToo) {
  std::string root = temp_root() + "/machtest_root_" + std::to_string(getpid());
  std::string dir = root + "/C/PROGS";
  ASSERT_EQ(std::system(("mkdir -p " + dir + " && cp " + debuggee("dllload.exe") + " " +
                         debuggee("libstat.dll") + " " + debuggee("mathdll.dll") + " " + dir)
                            .c_str()),
            0);
  const char* old = getenv("TARN_ROOT");
  std::string saved = old ? old : "";
  setenv("TARN_ROOT", root.c_str(), 1);
  {
    TSTARTDATA sd{};
    const char* prog = "C:\\PROGS\\DLLLOAD.EXE";
    sd.Length = sizeof sd;
    sd.TraceOpt = 1;
    sd.PgmName = reinterpret_cast<uintptr_t>(prog);
    TULONG sid = 0;
    TPID pid = 0;
    ASSERT_EQ(DosStartSession(&sd, &sid, &pid), TRC_OK);
    Session s("loops.exe");   // a second program, for its request helpers
    s.pid = pid;
    std::vector<uint32_t> mods = s.connect();
    ASSERT_EQ(mods.size(), 2u);
    EXPECT_EQ(module_name(mods[0]), prog);
    EXPECT_EQ(module_name(mods[1]), "C:\\PROGS\\libstat.dll");
    DEBUG32 d = s.go();
    ASSERT_EQ(d.Cmd, TDBG_N_MODULE_LOAD);
    EXPECT_EQ(module_name(d.Value), "C:\\PROGS\\mathdll.dll");
    TULONG flags = 0;
    EXPECT_EQ(DosQueryAppType(prog, &flags), TRC_OK);
  }
  if (old)
    setenv("TARN_ROOT", saved.c_str(), 1);
  else
    unsetenv("TARN_ROOT");
  std::system(("rm -rf " + root).c_str());
}

}  // namespace
