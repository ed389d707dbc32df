// Libraries: load-time imports reported at start and initialised as the
// program first runs, a library loaded and freed at run time (initialisation
// and termination run), breakpoints in them.
#include "harness.hpp"
#include "../shared/tempdir.hpp"

#include <tarn/except.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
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

// The initialisation of a library the program imports runs as the program
// first runs, on its first thread before the entry point and after the
// start has reported the loads: a breakpoint planted at the start stops in
// it, with the library's handle and flag 0; then the program runs from its
// entry point as it stood.
TEST(Dll, ImportedLibraryInitialisesAsTheProgramRunsAndTerminatesAsItEnds) {
  Session s("dllinit.exe");
  ASSERT_EQ(s.start_rc, TRC_OK);
  std::vector<uint32_t> mods = s.connect();
  ASSERT_EQ(mods.size(), 2u);
  EXPECT_TRUE(ends_with(module_name(mods[1]), "mathdll.dll"));
  EXPECT_EQ(s.output(), "");
  DEBUG32 entry = s.regs(1);
  EXPECT_EQ(entry.EIP, symbols("dllinit")["drt_start"]);
  DEBUG32 o{};
  o.Pid = s.pid;
  o.Cmd = TDBG_C_NUM_TO_ADDR;
  o.MTE = mods[1];
  o.Value = 1;
  ASSERT_EQ(DosDebug(&o), TRC_OK);
  uint32_t init = o.Addr + (symbols("mathdll")["init"] - 0x400000);
  uint8_t orig, cc = 0xCC;
  ASSERT_TRUE(s.read(init, &orig, 1));
  ASSERT_TRUE(s.write(init, &cc, 1));
  DEBUG32 at = s.go();
  ASSERT_EQ(at.Cmd, TDBG_N_EXCEPTION);
  EXPECT_EQ(at.Buffer, XCPT_BREAKPOINT);
  EXPECT_EQ(at.EIP, init);
  EXPECT_EQ(s.read32(at.ESP + 4), mods[1]);
  EXPECT_EQ(s.read32(at.ESP + 8), 0u);
  EXPECT_EQ(s.output(), "");
  ASSERT_EQ(s.request(TDBG_C_CONTINUE, 1, TDBG_XCPT_HANDLED).Cmd, TDBG_N_SUCCESS);
  // It goes on over the instruction under the breakpoint, which stays.
  ASSERT_TRUE(s.write(init, &orig, 1));
  ASSERT_EQ(s.step(1).Buffer, XCPT_SINGLE_STEP);
  ASSERT_EQ(s.request(TDBG_C_CONTINUE, 1, TDBG_XCPT_HANDLED).Cmd, TDBG_N_SUCCESS);
  ASSERT_TRUE(s.write(init, &cc, 1));
  // At the program's end its termination runs on the same thread, with flag
  // 1 where the entry point returned; the debugger hears of the free after
  // it, and then of the end.
  DEBUG32 d = s.go();
  ASSERT_EQ(d.Cmd, TDBG_N_EXCEPTION);
  EXPECT_EQ(d.EIP, init);
  EXPECT_EQ(d.Tid, 1u);
  EXPECT_EQ(s.read32(d.ESP + 4), mods[1]);
  EXPECT_EQ(s.read32(d.ESP + 8), 1u);
  EXPECT_EQ(s.output(), "init\ntriple=13\n");
  ASSERT_EQ(s.request(TDBG_C_CONTINUE, 1, TDBG_XCPT_HANDLED).Cmd, TDBG_N_SUCCESS);
  ASSERT_TRUE(s.write(init, &orig, 1));
  d = s.go();
  ASSERT_EQ(d.Cmd, TDBG_N_MODULE_FREE);
  EXPECT_EQ(d.Value, mods[1]);
  EXPECT_EQ(s.output(), "init\ntriple=13\nterm\n");
  d = s.go();
  EXPECT_EQ(d.Cmd, TDBG_N_PROC_TERM);
  EXPECT_EQ(d.Value, 13u);   // Triple saw the bias the initialisation set
}

// A program that ends through DosExit while another thread lives: that
// thread ends first, then the termination routines of the libraries still
// loaded run on the exiting thread, the last initialised first (the one it
// loaded at run time, then its import), each heard of as freed after it
// ran; the end comes last, with DosExit's result.
TEST(Dll, LibrariesTerminateInReverseOrderAsTheProgramExits) {
  Session s("dllkeep.exe");
  ASSERT_EQ(s.start_rc, TRC_OK);
  std::vector<uint32_t> mods = s.connect();
  ASSERT_EQ(mods.size(), 2u);
  uint32_t math = mods[1], tiny = 0;
  std::vector<std::pair<int32_t, uint32_t>> seen;
  std::string output_at_math_free;
  for (int i = 0; i < 20; ++i) {
    DEBUG32 d = s.go();
    if (d.Cmd == TDBG_N_MODULE_LOAD) tiny = d.Value;
    if (d.Cmd == TDBG_N_MODULE_FREE) {
      EXPECT_EQ(d.Tid, 1u);
      if (d.Value == math) output_at_math_free = s.output();
    }
    bool module = d.Cmd == TDBG_N_MODULE_LOAD || d.Cmd == TDBG_N_MODULE_FREE;
    uint32_t v = module || d.Cmd == TDBG_N_PROC_TERM ? d.Value : d.Tid;
    seen.push_back({d.Cmd, v});
    if (d.Cmd == TDBG_N_PROC_TERM) break;
  }
  ASSERT_NE(tiny, 0u);
  std::vector<std::pair<int32_t, uint32_t>> want = {
      {TDBG_N_MODULE_LOAD, tiny}, {TDBG_N_THREAD_CREATE, 2}, {TDBG_N_THREAD_TERM, 2},
      {TDBG_N_MODULE_FREE, tiny}, {TDBG_N_MODULE_FREE, math}, {TDBG_N_PROC_TERM, 13}};
  EXPECT_EQ(seen, want);
  EXPECT_EQ(output_at_math_free, "init\nterm\n");
}

// An imported library whose initialisation fails ends the program with the
// failure before its entry point runs.
TEST(Dll, FailedImportedInitialisationEndsTheProgram) {
  Temp_Dir dir("dllinit");
  ASSERT_FALSE(dir.path().empty());
  std::string prog = dir.path() + "/dllinit.exe";
  ASSERT_EQ(std::system(("cp " + debuggee("dllinit.exe") + " " + debuggee("mathdll.dll") + " " + dir.path()).c_str()),
            0);
  // init's "mov eax, 1" before it stores the bias becomes "mov eax, 0".
  std::string lib = dir.path() + "/mathdll.dll";
  std::FILE* f = std::fopen(lib.c_str(), "r+b");
  ASSERT_NE(f, nullptr);
  std::vector<uint8_t> bytes(1 << 16);
  bytes.resize(std::fread(bytes.data(), 1, bytes.size(), f));
  const uint8_t one[] = {0xB8, 1, 0, 0, 0, 0xA3};
  auto hit = std::search(bytes.begin(), bytes.end(), std::begin(one), std::end(one));
  ASSERT_NE(hit, bytes.end());
  hit[1] = 0;
  std::fseek(f, static_cast<long>(hit - bytes.begin()) + 1, SEEK_SET);
  std::fputc(0, f);
  std::fclose(f);
  TSTARTDATA sd{};
  sd.Length = sizeof sd;
  sd.TraceOpt = 1;
  sd.PgmName = reinterpret_cast<uintptr_t>(prog.c_str());
  TULONG sid = 0;
  TPID pid = 0;
  ASSERT_EQ(DosStartSession(&sd, &sid, &pid), TRC_OK);
  Session s("none");   // for its request helpers
  s.pid = pid;
  EXPECT_EQ(s.connect().size(), 2u);
  DEBUG32 d = s.go();
  EXPECT_EQ(d.Cmd, TDBG_N_PROC_TERM);
  EXPECT_EQ(d.Value, static_cast<uint32_t>(TRC_INVALID_FUNCTION));
  EXPECT_EQ(s.output(), "init\n");   // main never ran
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
