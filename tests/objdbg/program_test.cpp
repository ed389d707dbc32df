// The object-model plug-in in a debugging session on the emulated machine:
// the debug services load it (the product names it and the object model's
// four libraries are found along LIBPATH), and a step into a call that the
// object model dispatches ends in the method the dispatch reaches.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "cppevalhost.hpp"
#include "dslaspc.hpp"
#include "engine.hpp"
#include "evaltgt.hpp"
#include "hstep.hpp"
#include "rdrexe.hpp"
#include "rdrmod.hpp"
#include "rdromr.hpp"
#include "zubhost.hpp"
#include "tarn/session.h"

namespace {

namespace fs = std::filesystem;

// A Tarn system whose boot drive D holds config.sys and the libraries in
// D:\LIB, with drive C the host's root for the debuggee programs.
struct Tarn_Root {
  fs::path root = fs::temp_directory_path() / ("zoo-root-" + std::to_string(::getpid()));
  Tarn_Root() {
    fs::create_directories(root / "D" / "LIB");
    fs::create_directory_symlink("/", root / "C");
    std::ofstream(root / "D" / "CONFIG.SYS") << "LIBPATH=D:\\LIB\r\n";
    const char* libs[][2] = {{"ZUBDBG.DLL", "libzubdbg.so"}, {"ZUB.DLL", "libzub.so"},
                             {"ZUBTC.DLL", "libzubtc.so"},   {"ZUBIR.DLL", "libzubir.so"},
                             {"OBJDBG.DLL", "libobjdbg.so"}};
    for (auto& l : libs) fs::create_symlink(fs::path(TARN_LIB_DIR) / l[1], root / "D" / "LIB" / l[0]);
    ::setenv("TARN_ROOT", root.c_str(), 1);
    ::setenv("TARN_BOOT_DRIVE", "D", 1);
  }
  ~Tarn_Root() {
    std::error_code ec;
    fs::remove_all(root, ec);
  }
};
// Made before any path is resolved: the kernel keeps its first current drive.
Tarn_Root g_root;

uint32_t stop_address(const std::string& line) {
  size_t a = line.find("0x");
  return a == std::string::npos ? 0 : static_cast<uint32_t>(std::stoul(line.substr(a), nullptr, 16));
}

struct Zoo : ::testing::Test {
  void start(bool with_plugin) {
    if (with_plugin) e.host.product.add_name(8, "OBJDBG");
    std::string failure;
    e.process = e.Host_Session::load("C:" + debuggee_files::debuggee("zoo.exe"), "",
                                     DSL_Operating_System::Program_Only, failure);
    ASSERT_TRUE(e.process) << failure;
    sym = debuggee_files::symbols("zoo");
  }
  void run_to(uint32_t address) {
    DSL_Trap* t = e.trap_at(address);
    ASSERT_TRUE(t);
    ASSERT_EQ(stop_address(e.run([&] { return e.process->go(); }, "trapped")), address);
    e.on_dispatcher([&] { e.process->address_space().remove_trap(*t); });
  }
  // A step into the line [begin, end) that asks the object model where its
  // calls lead.
  uint32_t step_into_line(uint32_t begin, uint32_t end) {
    std::unique_ptr<DSL_Absolute_Range> line;
    e.on_dispatcher([&] {
      DSL_Address_Space& space = e.process->address_space();
      std::unique_ptr<DSL_Absolute_Location> at(space.make_location(Unsigned_Bits(begin)));
      line.reset(space.make_range(*at, end - begin));
    });
    List<DSL_Absolute_Range*> ranges(1), none(0);
    ranges.append(line.get());
    return stop_address(e.run([&] { return e.thread().step_thru(ranges, static_cast<DSL_Thread::Exit_Criterion>(0x0F), none); }));
  }
  bt::Engine e;
  std::map<std::string, uint32_t> sym;
};

TEST_F(Zoo, StepIntoADispatchedCallEndsInTheMethodItReaches) {
  start(true);
  run_to(sym["main.l16"]);
  EXPECT_EQ(step_into_line(sym["main.l16"], sym["main.l17"]), sym["Dog_speak"]);
  // On through the method's prolog to its first line, as a front end steps.
  EXPECT_EQ(stop_address(e.run([&] { return step_through_prolog(e.thread(), sym["Dog_speak"], sym["Dog_speak.l11"]); })),
            sym["Dog_speak.l11"]);
  EXPECT_EQ(stop_address(e.run([&] { return e.thread().step_return(1); })), sym["main.ret16"]);
  run_to(sym["main.l17"]);
  EXPECT_EQ(step_into_line(sym["main.l17"], sym["main.l18"]), sym["Animal_speak"]);
  EXPECT_EQ(stop_address(e.run([&] { return e.thread().step_return(1); })), sym["main.ret17"]);
  // The program ends by itself with what the two methods computed.
  TPID pid = e.pid();
  e.run([&] { return e.process->go(); }, "thread_removed");
  e.terminate();
  TULONG result = 0;
  EXPECT_EQ(TarnQueryProcessResult(pid, &result), TRC_OK);
  EXPECT_EQ(result, 11u);
}

TEST_F(Zoo, WithoutThePlugInTheStepEndsInTheDispatch) {
  start(false);
  run_to(sym["main.l16"]);
  EXPECT_EQ(step_into_line(sym["main.l16"], sym["main.l17"]), sym["zub_speak"]);
}

// The unit's class record of that name.
_TYPE_INDEX class_named(RDR_Object_Module_Reader& unit, const char* name) {
  RDR_Debug_Type_Table* table = unit.debug_type_table();
  for (std::uint32_t i = 512; table && i < 1024; ++i) {
    RDR_Debug_Type* t = table->get_type(i);
    auto* e = t ? reinterpret_cast<const Type_Class*>(t->type_entry()) : nullptr;
    if (e && e->kind == TT_CLASS && e->name && std::string(e->name) == name) return _TYPE_INDEX{table, i};
  }
  return _TYPE_INDEX{nullptr, 0};
}

TEST_F(Zoo, HostServicesAnswerThroughThePlugIn) {
  start(true);
  run_to(sym["main.l16"]);
  ASSERT_TRUE(Host_Object_Model::acquire(e.host.file_system));
  e.on_dispatcher([&] {
    DSL_Loaded_Module* module = e.process->address_space().loaded_modules()[0];
    RDR_Object_Module_Reader* unit = nullptr;
    for (RDR_Compiled_Unit* u : module->rdr_module()->executable_module_reader()->compiled_units())
      if (u->name() == "zoo.cpp") unit = u->object_module_reader();
    ASSERT_NE(unit, nullptr);
    _TYPE_INDEX dog = class_named(*unit, "Dog"), animal = class_named(*unit, "Animal");
    _TYPE_INDEX pet = class_named(*unit, "Pet");
    ASSERT_NE(dog.table, nullptr);
    Host_Object_Model om(*unit, &e.thread());
    _TYPE_INDEX cls = dog;
    std::uint32_t flags = 0, word = 0;
    // rex, a Dog whose class was compiled as an object-model class.
    ASSERT_EQ(om.type_check(sym["rex"], dog, &cls, &flags, &word), 0);
    EXPECT_EQ(flags, 0x01u | 0x02u | 0x08u);
    EXPECT_EQ(word, sym["Dog_class"]);
    auto* rec = reinterpret_cast<const Type_Class*>(dog.table->get_type(dog.index)->type_entry());
    EXPECT_EQ(rec->flags & 8, 8u);  // completed from the run-time layout
    std::uint32_t off = 99;
    ASSERT_EQ(om.class_offset(sym["rex"], &animal, &off), 0);
    EXPECT_EQ(off, 4u);
    ASSERT_EQ(om.class_offset(sym["rex"], &pet, &off), 0);
    EXPECT_EQ(off, 8u);
    ASSERT_EQ(om.class_offset(sym["rex"], &dog, &off), 0);
    EXPECT_EQ(off, 12u);
    ASSERT_EQ(om.addr_check(sym["rex"], &flags), 0);
    EXPECT_EQ(flags, 0x09u);
    ASSERT_EQ(om.addr_check(sym["total"], &flags), 0);
    EXPECT_EQ(flags, 0u);  // no object there
    // The C++ evaluator's table reaches the same answers.
    DSL_Eval_Target target(e.thread(), *module, *e.host.processor);
    CPP_Eval_Host host(*unit, target);
    auto offset_v2 = reinterpret_cast<cppeval::SvcZubCalcClassOffset_v2>(host.services()[23]);
    off = 0;
    EXPECT_EQ(offset_v2(0, sym["rex"], &pet, &off), 0);
    EXPECT_EQ(off, 8u);
    auto check = reinterpret_cast<cppeval::SvcZubObjectTypeCheck>(host.services()[20]);
    cls = animal;
    EXPECT_EQ(check(0, sym["tom"], animal, &cls, &flags, &word), 0);
    EXPECT_EQ(flags, 0x0Bu);
    EXPECT_EQ(word, sym["Animal_class"]);
    // And the C evaluator's, with its own argument orders.
    C_Eval_Host c_host(*unit, target);
    auto c_check = reinterpret_cast<DbgSvcZubObjectTypeCheck>(c_host.services()[DBG_SVC_ZUB_TYPE_CHECK]);
    flags = word = 0;
    EXPECT_EQ(c_check(0, sym["rex"], &cls, dog, &flags, &word), 0);
    EXPECT_EQ(flags, 0x0Bu);
    EXPECT_EQ(word, sym["Dog_class"]);
    auto c_offset = reinterpret_cast<DbgSvcZubCalcClassOffset_v2>(c_host.services()[DBG_SVC_ZUB_CLASS_OFFSET_V2]);
    EXPECT_EQ(c_offset(0, sym["rex"], &animal, &off), 0);
    EXPECT_EQ(off, 4u);
  });
  Host_Object_Model::release();
}

}  // namespace
