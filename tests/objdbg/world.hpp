// A debuggee for the object-model plug-in: the simulated process of the model
// tests, object-model class objects and objects laid out in its memory, type
// records as the readers make them, and the host's unit and scope objects.
#pragma once

#include <gtest/gtest.h>

#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "fixture.hpp"
#include "izubintf.hpp"
#include "lccintf.hpp"
#include "rdromr.hpp"

namespace objtest {

using izub::u8;
using izub::u16;
using izub::u32;

// One item of a list record, read field by field (the items are packed).
struct Item {
  _TYPE_INDEX type{nullptr, 0};  // first: the packed index stays aligned
  u32 value = 0;
  u8 sign = 0;
  std::string name;
};
std::vector<Item> items(const _TYPE_ENTRY* list);
inline std::vector<Item> items(const _TYPE_INDEX& list) { return items(izub::record_of(list)); }

// Object-model structures written into the debuggee's memory.
class Image {
 public:
  explicit Image(sim::Memory& memory) : mem_(memory) {}
  unsigned alloc(unsigned size);
  unsigned text(const std::string& s);
  unsigned words(const std::vector<u32>& w);
  struct Class_Spec {
    std::string name;
    u32 instance_size = 8;
    u32 protected_offset = 0;
    u16 major = 1, minor = 0;
    std::vector<unsigned> parents;
    std::vector<std::pair<unsigned, u32>> ancestry;  // the class itself: address 0
    std::vector<std::pair<u32, u32>> methods;        // {descriptor, code}
    std::vector<std::pair<u32, u32>> stubs;          // {stub, method index}
  };
  unsigned make_class(const Class_Spec& spec);
  unsigned object(unsigned class_object, unsigned size = 16);
  void put32(unsigned address, u32 value);
  sim::Memory& memory() { return mem_; }

 private:
  sim::Memory& mem_;
  unsigned next_ = 0x30000;
};

// Type records built byte by byte, as the readers lay them out.
class Types : public RDR_Debug_Type_Table {
 public:
  int build_type(unsigned long) override { return 0; }
  _TYPE_INDEX add(std::vector<u8> bytes);
  const char* name(const std::string& s);
  _TYPE_INDEX list3(const std::vector<_TYPE_INDEX>& items);
  _TYPE_INDEX member(const std::string& name, _TYPE_INDEX type, u32 offset, u8 protection);
  _TYPE_INDEX base_class(_TYPE_INDEX type, u32 offset);
  // A class record; with om_name it is a class compiled as an object-model class.
  _TYPE_INDEX klass(const std::string& name, u32 size, _TYPE_INDEX list, u16 count, const char* om_name = nullptr);
  _TYPE_INDEX pointer(_TYPE_INDEX target);
  _TYPE_INDEX reference(_TYPE_INDEX target);
  _TYPE_INDEX typedef_(const std::string& name, _TYPE_INDEX target);
  _TYPE_INDEX array(_TYPE_INDEX element, u32 size);
  _TYPE_INDEX structure(const std::string& name, u32 size);
  _TYPE_ENTRY* record(_TYPE_INDEX t) { return izub::writable(izub::record_of(t)); }

 private:
  struct Held : RDR_Debug_Type {
    std::vector<u8> bytes;
    const _TYPE_ENTRY* type_entry() const override { return reinterpret_cast<const _TYPE_ENTRY*>(bytes.data()); }
  };
  std::deque<std::string> names_;
  std::vector<std::unique_ptr<List_Node_Type>> nodes_;
  unsigned long next_ = 1;
};

class Scope : public LCC_Scope {
 public:
  ~Scope() override;
  void add_symbol(LCC_Symbol* s) override { symbols.push_back(s); }
  unsigned find_symbols(const IString& name, LCC_Symbol** out, unsigned max) override;
  unsigned long scope_location() const override { return 0x1234; }
  std::vector<LCC_Symbol*> symbols;
};

class Reader : public RDR_Object_Module_Reader {
 public:
  explicit Reader(unsigned char language) : language_(language) {}
  const RDR_Symbol* first_symbol_entry() override { return nullptr; }
  const RDR_Symbol* first_child(const RDR_Symbol&, unsigned) override { return nullptr; }
  const RDR_Symbol* next_sibling(const RDR_Symbol&, unsigned) override { return nullptr; }
  const List<const _RDR_Source_File*>& source_files() override { return files_; }
  const List<const _RDR_File_Inclusion*>& file_inclusions() override { return inclusions_; }
  RDR_Debug_Type* type_entry(unsigned long) override { return nullptr; }
  RDR_Debug_Type_Table* debug_type_table() override { return nullptr; }
  int has_file_inclusion_relationship() override { return 0; }
  unsigned char language() override { return language_; }
  RDR_Demangler& demangler() override { return demangler_; }
  const List<const _RDR_Source_Line*>& source_lines() override { return lines_; }
  const List<const _RDR_Subsection*>& subsections() override { return subsections_; }
  unsigned char language_;
  RDR_Demangler demangler_;
  List<const _RDR_Source_Line*> lines_;
  List<const _RDR_Subsection*> subsections_;
  List<const _RDR_Source_File*> files_;
  List<const _RDR_File_Inclusion*> inclusions_;
};

class Unit : public LCC_Compiled_Unit {
 public:
  Unit(LCC_Scope* scope, Reader* reader) : scope_(scope), reader_(reader) {}
  LCC_Scope* scope() const override { return scope_; }
  RDR_Object_Module_Reader* object_module_reader() const override { return reader_; }

 private:
  LCC_Scope* scope_;
  Reader* reader_;
};

class Host_Thread : public USL_Thread {
 public:
  explicit Host_Thread(DSL_Thread* t) : t_(t) {}
  DSL_Thread* dsl_thread() const override { return t_; }

 private:
  DSL_Thread* t_;
};

// A file system whose find_file finds host files that exist.
class Files : public sim::Sim_File_System {
 public:
  Files() : Sim_File_System(nullptr) {}
  IString& find_file(IString& out, const IString& name, const IString& list) const override;
};

// The plug-in over one simulated process: acquired in SetUp, released in TearDown.
struct Plugin : sim::Model {
  void SetUp() override;
  void TearDown() override;
  ZUB_Interface& zi() { return *iface; }
  ZUB_ObjectStatus check(unsigned address, _TYPE_INDEX& type, const LCC_Compiled_Unit& unit);

  Files files;
  Image image{p.memory()};
  Types types;
  Scope scope;
  Reader cpp_reader{3};
  Unit c_unit{&scope, nullptr};
  Unit cpp_unit{&scope, &cpp_reader};
  Host_Thread host{&t};
  ZUB_Interface* iface = nullptr;
};

}  // namespace objtest

extern "C" unsigned short objdbg_main(unsigned char operation, const CUL_File_System* fs, ZUB_Interface** out);
