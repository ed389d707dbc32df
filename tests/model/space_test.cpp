// The address space: modules and sections, reads and writes.

#include "fixture.hpp"

using namespace sim;

namespace {

// Exercises an address space through a simulated process: finding the loaded section at an
// address, removing modules, reading and writing bytes, and resolving exported function names.
// Each test loads numbered modules or maps bytes first, then checks returned values, status codes
// or the text the recorder logged. The fixture's setup registers the recorder for process events
// on p alone, so a test that watches a second process must register it there itself.
struct ModelSpace : Model {
  // Recorder derives from several handler classes; the cast picks the process-event base, so only
  // that kind of event is registered here.
  void SetUp() override { p.add_event_handler(static_cast<DSL_Process_Event_Handler&>(recorder)); }
};

TEST_F(ModelSpace, SectionLookupIsCachedUntilTheModuleGoes) {
  Loaded_Module* m1 = p.load_module(1);
  p.load_module(2);
  // Module 1 covers 0x100010 and module 2 covers 0x200010, while 0x300000 lies in neither.
  Absolute_Location in1(space, 0x100010), in2(space, 0x200010), none(space, 0x300000);
  DSL_Loaded_Section* s1 = space.section_containing(in1);
  ASSERT_NE(s1, nullptr);
  EXPECT_EQ(s1->loaded_module(), m1);
  EXPECT_EQ(in1.loaded_section(), s1);
  EXPECT_EQ(space.section_containing(none), nullptr);
  // Asked again after the miss on none, so a failed lookup must not spoil the answer for an
  // address that has a section.
  EXPECT_EQ(space.section_containing(in1), s1);  // the cache kept its value
  EXPECT_STREQ(s1->name().c_str(), "1");
  EXPECT_TRUE(s1->is_code());
  space.remove_loaded_module(*m1);
  // The same location object found a section before the removal, so a remembered result must not
  // outlive its module.
  EXPECT_EQ(space.section_containing(in1), nullptr);
  ASSERT_NE(space.section_containing(in2), nullptr);
  EXPECT_EQ(space.loaded_modules().num_items(), 1);
  EXPECT_EQ(space.loaded_sections().num_items(), 1);
  EXPECT_EQ(log.back(), "module_removed C:\\APP\\MOD1");
}

TEST_F(ModelSpace, RemovingAForeignModuleIsStatusTen) {
  Sim_Process& other = world.os->new_process(8, 0);
  Loaded_Module* m = other.load_module(3);
  EXPECT_EQ(status_of([&] { space.remove_loaded_module(*m); }), 10);
  // The refused removal must also leave the owning process's module list untouched.
  EXPECT_EQ(other.space().loaded_modules().num_items(), 1);
}

TEST_F(ModelSpace, ReadsAndWritesStayInTheirSpace) {
  p.memory().put(0x1000, {1, 2, 3, 4});
  Sim_Process& other = world.os->new_process(8, 0);
  // Both locations have the number 0x1000, so only the owning space can tell them apart.
  Absolute_Location foreign(other.space(), 0x1000), here(space, 0x1000);
  Byte_String out;
  EXPECT_EQ(status_of([&] { space.read(out, foreign, 4); }), 8);
  EXPECT_EQ(status_of([&] { space.write(Byte_String("\x09", 1), foreign, 1, 0); }), 8);
  EXPECT_EQ(space.read(out, here, 4), 4u);
  EXPECT_EQ(out, Byte_String("\x01\x02\x03\x04", 4));
  // Padding with the fill byte; a read that runs into an unmapped page
  // answers the prefix.
  EXPECT_EQ(space.write(Byte_String("\x07", 1), here, 3, 0xEE), 3u);
  // The page mapped by put ends at 0x10FF, so of the four bytes asked for from 0x10FE only two can
  // be read.
  EXPECT_EQ(space.read(out, Absolute_Location(space, 0x10FE), 4), 2u);
  EXPECT_EQ(space.read(out, here, 4), 4u);
  // One data byte and a size of 3 give 07 EE EE; the fourth byte keeps its earlier 04 because it
  // lies past the written size.
  EXPECT_EQ(out, Byte_String("\x07\xEE\xEE\x04", 4));
  EXPECT_EQ(space.write(Byte_String("\x07", 1), Absolute_Location(space, 0x9000), 1, 0), 0u);
  EXPECT_EQ(space.page_size(), PAGE);
}

TEST_F(ModelSpace, DestructionAnnouncesEveryModuleLastFirst) {
  Sim_Process& other = world.os->new_process(8, 0);
  other.add_event_handler(static_cast<DSL_Process_Event_Handler&>(recorder));
  other.load_module(1);
  other.load_module(2);
  // Drops the notes made while loading, so the exact comparison below sees removals only.
  log.clear();
  world.os->remove_process(&other);
  delete &other;
  EXPECT_EQ(log, (std::vector<std::string>{"module_removed C:\\APP\\MOD2", "module_removed C:\\APP\\MOD1"}));
}

// An executable reader with exports only, in section "1".
struct Export_Reader : RDR_Executable_Module_Reader {
  explicit Export_Reader(const RDR_Module& m) : RDR_Executable_Module_Reader(m), _units(0), _sections(1), _exports(1) {
    _section.number = 1;
    _section.name = "1";
    _section.kind = 1;
    _section.address_size = 0x20;
    _section.size = PAGE;
    _section.reserved = 0;
    _section.base_address = 0;
    // The list and each export hold the address of this member, so a reader must stay where it was
    // built while they are in use.
    _sections.append(&_section);
  }
  ~Export_Reader() override {
    for (const _RDR_Link_Symbol* s : _exports) delete s;
  }
  void add_export(const char* name, unsigned offset) {
    // The symbols are allocated here and owned by the reader, whose destructor deletes them.
    _exports.append(new _RDR_Link_Symbol{IString(name), IString(name), IString(name), offset, &_section, 0});
  }
  CUL_Relocatable_Location entry_point() const override {
    return CUL_Relocatable_Location(IString("1"), IString("m"), Unsigned_Bits(0u));
  }
  int is_stripped() const override { return 0; }
  int is_shared_library() const override { return 1; }
  const List<RDR_Compiled_Unit*>& compiled_units() const override { return _units; }
  const List<const _RDR_Section*>& sections() const override { return _sections; }
  const _RDR_Section* default_data_section() const override { return nullptr; }
  const List<const _RDR_Link_Symbol*>& export_symbols() const override { return _exports; }
  const List<IString*>& library_links() const override { return _links; }
  int library_contains(const IString&) const override { return 0; }
  void subsections(List<const _RDR_Subsection*>&, const RDR_Compiled_Unit&) const override {}
  void link_symbols(List<const _RDR_Link_Symbol*>&, const RDR_Compiled_Unit&) const override {}
  const List<RDR_Compiled_Unit*>& debug_compiled_units() const override { return _units; }

 private:
  _RDR_Section _section;
  List<RDR_Compiled_Unit*> _units;
  List<const _RDR_Section*> _sections;
  List<const _RDR_Link_Symbol*> _exports;
  List<IString*> _links;
};

TEST_F(ModelSpace, FunctionAddressesComeFromTheFirstModuleThatExportsThem) {
  Loaded_Module* m1 = p.load_module(1);
  Loaded_Module* m2 = p.load_module(2);
  Export_Reader r1(*m1->rdr_module()), r2(*m2->rdr_module());
  r1.add_export("_zelk_heap_check", 0x10);
  r2.add_export("_zelk_heap_check", 0x20);
  r2.add_export("other", 0x30);
  // The module does not own its reader, so the test keeps r1 and r2 alive on its stack for the
  // searches.
  static_cast<Sim_Rdr_Module*>(m1->rdr_module())->reader = &r1;
  static_cast<Sim_Rdr_Module*>(m2->rdr_module())->reader = &r2;
  List<DSL_Absolute_Location*> found(1);
  p.find_function_addresses(IString("_zelk_heap_check"), found);
  ASSERT_EQ(found.num_items(), 1);
  // Module 1's section begins at 0x100000 and the export's offset is 0x10, giving 0x100010; module
  // 2's export of the same name adds no second result.
  EXPECT_EQ(static_cast<unsigned>(found[0]->address()), 0x100010u);
  // The caller owns the locations found, so each is deleted before its pointer is dropped from the
  // list.
  delete found[0];
  found.clear();
  p.find_function_addresses(IString("other"), found);
  ASSERT_EQ(found.num_items(), 1);
  // Module 1 lacks this name, so the search goes on to module 2: 0x200000 + 0x30.
  EXPECT_EQ(static_cast<unsigned>(found[0]->address()), 0x200030u);
  delete found[0];
  // Unhooks the readers before they go out of scope, so the modules keep no pointers to dead stack
  // objects.
  static_cast<Sim_Rdr_Module*>(m1->rdr_module())->reader = nullptr;
  static_cast<Sim_Rdr_Module*>(m2->rdr_module())->reader = nullptr;
}

}  // namespace
