// The object-model plug-in loader, with the stand-in plug-in loaded for real
// through the file system's module loading.
#include <unistd.h>
#include "../shared/tempdir.hpp"

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "fixture.hpp"
#include "idzub.hpp"

using namespace sim;

namespace {

namespace fs = std::filesystem;

// A drive C whose config.sys names C:\LIB, where the plug-in lies.
struct ModelLoader : ::testing::Test {
  fs::path root;
  void SetUp() override {
    std::string pattern = temp_template("zubload.");
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    root = pattern;
    fs::create_directories(root / "C" / "LIB");
    std::ofstream(root / "C" / "config.sys") << "LIBPATH=C:\\LIB\n";
    fs::create_symlink(ZUBTEST_PLUGIN, root / "C" / "LIB" / "libzubtest.so");
    setenv("TARN_ROOT", root.c_str(), 1);
    ASSERT_EQ(ZUB_Load_Interface::tried(), 0);
  }
  void TearDown() override {
    unsetenv("TARN_ROOT");
    fs::remove_all(root);
  }
  static void all_present(World& w) {
    w.product.plugins = {"ZUBTEST"};
    w.fs->present = {"ZUBDBG", "ZUB", "ZUBTC", "ZUBIR"};
  }
  // A hook of the plug-in, looked up by name.
  template <class F>
  static F hook(World& w, const char* name) {
    unsigned long module = w.fs->get_vond_module(IString("ZUBTEST"), IString());
    return reinterpret_cast<F>(w.fs->get_procedure_entry(module, IString(name)));
  }
  static void destroy(World& w, Sim_Process& p) {
    w.os->remove_process(&p);
    delete &p;
  }
};

TEST_F(ModelLoader, TwoProcessesShareOneInterfaceReleasedWithTheFirstToGo) {
  World w(true);
  all_present(w);
  Sim_Process& p1 = w.os->new_process(1, 0);
  ASSERT_NE(p1.get_pZUB_Interface(), nullptr);
  auto uses = hook<int (*)()>(w, "zubtest_uses");
  auto alive = hook<int (*)()>(w, "zubtest_alive");
  ASSERT_TRUE(uses && alive);
  Sim_Process& p2 = w.os->new_process(2, 0);
  EXPECT_EQ(uses(), 1);  // acquired once
  EXPECT_EQ(p2.get_pZUB_Interface(), p1.get_pZUB_Interface());
  destroy(w, p1);
  // Released for every process: the survivor has none until a new one is built.
  EXPECT_EQ(p2.get_pZUB_Interface(), nullptr);
  EXPECT_EQ(uses(), 0);
  EXPECT_EQ(alive(), 0);
  EXPECT_EQ(ZUB_Load_Interface::tried(), 0);
  EXPECT_EQ(ZUB_Load_Interface::loaded(), 0);
  Sim_Process& p3 = w.os->new_process(3, 0);
  EXPECT_NE(p3.get_pZUB_Interface(), nullptr);
  EXPECT_EQ(p2.get_pZUB_Interface(), p3.get_pZUB_Interface());
  EXPECT_EQ(uses(), 1);
  destroy(w, p3);
  destroy(w, p2);  // a second release finds nothing held
  EXPECT_EQ(uses(), 0);
}

TEST_F(ModelLoader, AMissingLibraryPreventsLoading) {
  World w(true);
  w.product.plugins = {"ZUBTEST"};
  w.fs->present = {"ZUBDBG", "ZUB", "ZUBIR"};
  Sim_Process& p = w.os->new_process(1, 0);
  EXPECT_EQ(p.get_pZUB_Interface(), nullptr);
  EXPECT_EQ(ZUB_Load_Interface::tried(), 1);
  EXPECT_EQ(ZUB_Load_Interface::loaded(), 0);
}

TEST_F(ModelLoader, AFailedAttemptIsNotRepeatedUntilAProcessGoes) {
  World w(true);
  w.fs->present = {"ZUBDBG", "ZUB", "ZUBTC", "ZUBIR"};  // the product names no plug-in
  Sim_Process& p1 = w.os->new_process(1, 0);
  EXPECT_EQ(w.product.asks, 1);
  w.os->new_process(2, 0);
  EXPECT_EQ(w.product.asks, 1);
  destroy(w, p1);
  w.os->new_process(3, 0);
  EXPECT_EQ(w.product.asks, 2);
}

TEST_F(ModelLoader, WithoutAProductThereIsNoObjectModelSupport) {
  World w(false);
  Sim_Process& p = w.os->new_process(1, 0);
  EXPECT_EQ(p.get_pZUB_Interface(), nullptr);
  ZUB_Load_Interface loader;
  loader.Purge_Class_Object_Data();  // nothing held: nothing to purge
}

TEST_F(ModelLoader, PurgeReachesTheInterface) {
  World w(true);
  all_present(w);
  w.os->new_process(1, 0);
  auto purges = hook<int (*)()>(w, "zubtest_purges");
  ASSERT_NE(purges, nullptr);
  ZUB_Load_Interface loader;
  loader.Purge_Class_Object_Data();
  EXPECT_EQ(purges(), 1);
}

TEST_F(ModelLoader, AStepThroughWithAllExitBitsStopsInTheResolvedMethod) {
  std::vector<std::string> log;
  Recorder recorder(log);
  World w(true);
  all_present(w);
  Sim_Process& p = w.os->new_process(1, 0x1000);
  Sim_Thread& t = p.sim_thread(0);
  p.add_event_handler(static_cast<DSL_Process_Event_Handler&>(recorder));
  // The call goes to a dispatcher that jumps to the method at 0x1400.
  p.memory().put(0x1000, Code(0x1000).call(0x1100).nop().trap().bytes);
  p.memory().put(0x1100, Code(0x1100).nop().nop().jmp(0x1400).bytes);
  p.memory().put(0x1400, Code(0x1400).nop().nop().ret().bytes);
  hook<void (*)(unsigned long)>(w, "zubtest_set_method")(0x1400);
  auto lookups = hook<int (*)()>(w, "zubtest_lookups");
  int before = lookups();
  Absolute_Range line(Absolute_Location(p.space(), 0x1000), Unsigned_Bits(6u));
  List<DSL_Absolute_Range*> ranges(1), none(0);
  ranges.append(&line);
  EXPECT_EQ(t.step_thru(ranges, DSL_Thread::Exit_Criterion(DSL_Thread::Exit_Step_Into), none), 0);
  w.dispatcher.pump();
  EXPECT_EQ(lookups(), before + 1);
  EXPECT_EQ(t.current_address(), 0x1400u);
  EXPECT_EQ(log, (std::vector<std::string>{"process_stopped '' 0"}));
  // Without a method the step ends right after the call.
  hook<void (*)(unsigned long)>(w, "zubtest_set_method")(0);
  t.set_location(Absolute_Location(p.space(), 0x1000));
  t.returns.clear();
  w.dispatcher.pump();
  t.step_thru(ranges, DSL_Thread::Exit_Criterion(DSL_Thread::Exit_Step_Into), none);
  w.dispatcher.pump();
  EXPECT_EQ(t.current_address(), 0x1100u);
}

}  // namespace
