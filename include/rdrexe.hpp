// Executable module reader base, its records and compiled units.
#pragma once

#include <cstdint>

#include "cullist.hpp"
#include "rdrmod.hpp"
#include "rt/istring.hpp"

class CUL_Relocatable_Location;
class RDR_Compiled_Unit;
class RDR_Symbol;

// One object or segment of an executable.
struct _RDR_Section {
  std::uint32_t number;        // from 1
  IString name;                // the number in decimal
  std::uint8_t kind;           // 1 code, 2 data
  std::uint32_t address_size;  // 0x20 or 0x10
  std::uint32_t size;
  std::uint32_t reserved;
  std::uint32_t base_address;
};

// Section mask bits tested against _RDR_Section::kind.
enum : unsigned { RDR_CODE = 1, RDR_DATA = 2, RDR_ANY = 3 };

// A public symbol, an exported function or a function entry.
struct _RDR_Link_Symbol {
  IString name;                // as stored
  IString demangled_name;
  IString base_name;           // every search by name compares this
  std::uint32_t offset;
  const _RDR_Section* section; // may be null
  std::uint32_t length;        // function length; 0 for publics and exports
};

// One code contribution of a compiled unit.
struct _RDR_Subsection {
  IString name;
  std::uint32_t offset;
  const _RDR_Section* section; // may be null
  std::uint32_t size;
};

// The first subsection of the list in that section that covers offset.
const _RDR_Subsection* rdr_find_subsection(const List<const _RDR_Subsection*>& list, const IString& section_name,
                                           unsigned offset);
// Appends every subsection of the list with that name.
void rdr_find_subsections(List<const _RDR_Subsection*>& out, const List<const _RDR_Subsection*>& list,
                          const IString& name);

class RDR_Executable_Module_Reader {
public:
  explicit RDR_Executable_Module_Reader(const RDR_Module& module);
  RDR_Executable_Module_Reader(const RDR_Executable_Module_Reader&) = delete;
  RDR_Executable_Module_Reader& operator=(const RDR_Executable_Module_Reader&) = delete;

  virtual ~RDR_Executable_Module_Reader();
  virtual CUL_Relocatable_Location entry_point() const = 0;
  virtual const _RDR_Link_Symbol* main_link_symbol(const RDR_Compiled_Unit& unit) const;
  virtual int is_stripped() const = 0;
  virtual int is_shared_library() const = 0;
  virtual const List<RDR_Compiled_Unit*>& compiled_units() const;
  virtual const List<const _RDR_Section*>& sections() const = 0;
  virtual const _RDR_Section* default_data_section() const = 0;
  virtual unsigned long section_starting_address(const _RDR_Section& section) const;
  virtual const List<const _RDR_Link_Symbol*>& export_symbols() const;
  virtual const List<IString*>& library_links() const = 0;
  virtual int library_contains(const IString& name) const = 0;
  virtual void subsections(List<const _RDR_Subsection*>& out, const RDR_Compiled_Unit& unit) const = 0;
  virtual void link_symbols(List<const _RDR_Link_Symbol*>& out, const RDR_Compiled_Unit& unit) const = 0;
  virtual const List<RDR_Compiled_Unit*>& debug_compiled_units() const = 0;

  void find_link_symbols(List<const _RDR_Link_Symbol*>& out, const IString& name,
                         unsigned case_sensitive, unsigned section_mask) const;
  void find_export_symbols(List<const _RDR_Link_Symbol*>& out, const IString& name,
                           unsigned case_sensitive, unsigned section_mask) const;
  RDR_Compiled_Unit* find_compiled_unit(const IString& section_name, unsigned offset) const;

  const RDR_Module& module() const { return _module; }

protected:
  const RDR_Module& _module;
  mutable List<RDR_Compiled_Unit*> _no_debug_units;

private:
  // Link symbols by base name (exact and lower case), in search order; made on
  // the first search by name.
  struct Name_Index;
  mutable Name_Index* _name_index = nullptr;
  // Subsections by section and start, for finding a unit by address; made on
  // the first search and again when the unit list has grown.
  struct Unit_Index;
  mutable Unit_Index* _unit_index = nullptr;
};

class RDR_Compiled_Unit {
public:
  explicit RDR_Compiled_Unit(const RDR_Module& module);
  RDR_Compiled_Unit(const RDR_Compiled_Unit&) = delete;
  RDR_Compiled_Unit& operator=(const RDR_Compiled_Unit&) = delete;

  virtual ~RDR_Compiled_Unit();
  virtual IString& base_name(IString& out) const = 0;
  virtual const IString& base_name() const = 0;
  virtual IString& name(IString& out) const = 0;
  virtual const IString& name() const = 0;
  virtual IString& root_name(IString& out) const = 0;
  virtual const IString& root_name() const = 0;
  virtual int has_debug_information() const = 0;
  virtual RDR_Object_Module_Reader* object_module_reader() const = 0;
  virtual const List<const _RDR_Link_Symbol*>& function_entries() const;
  virtual const List<const _RDR_Link_Symbol*>& link_symbols() const = 0;
  virtual void find_link_symbols(List<const _RDR_Link_Symbol*>& out, const IString& name) const = 0;
  virtual const RDR_Symbol* first_public_symbol_entry() const;
  virtual const List<const _RDR_Subsection*>& subsections() const = 0;
  virtual const _RDR_Subsection* find_subsection(const IString& section_name, int offset) const = 0;

  void link_symbols(List<const _RDR_Link_Symbol*>& out, unsigned section_mask) const;
  const _RDR_Link_Symbol* find_link_symbol(const IString& section_name, unsigned offset) const;
  const _RDR_Link_Symbol* find_function_entry(const IString& section_name, unsigned offset) const;
  const _RDR_Link_Symbol* find_previous_function_entry(const IString& section_name,
                                                       unsigned offset) const;

  const RDR_Module& module() const { return _module; }

protected:
  const RDR_Module& _module;
  mutable List<const _RDR_Link_Symbol*> _function_entries;
  mutable RDR_Symbol* _public_symbols;
};

// A unit of a module without debug information: one code section.
class RDR_No_Debug_Compiled_Unit : public RDR_Compiled_Unit {
public:
  explicit RDR_No_Debug_Compiled_Unit(const RDR_Module& module);
  ~RDR_No_Debug_Compiled_Unit() override;
  IString& base_name(IString& out) const override;
  const IString& base_name() const override;
  IString& name(IString& out) const override;
  const IString& name() const override;
  IString& root_name(IString& out) const override;
  const IString& root_name() const override;
  int has_debug_information() const override;
  RDR_Object_Module_Reader* object_module_reader() const override;
  const List<const _RDR_Link_Symbol*>& link_symbols() const override;
  void find_link_symbols(List<const _RDR_Link_Symbol*>& out, const IString& name) const override;
  const List<const _RDR_Subsection*>& subsections() const override;
  const _RDR_Subsection* find_subsection(const IString& section_name, int offset) const override;
  using RDR_Compiled_Unit::link_symbols;

  void find_subsections(List<const _RDR_Subsection*>& out, const IString& name) const;
  void set_name(const IString& name) { _name = name; }
  void add_subsection(_RDR_Subsection* s) { _subsections.append(s); }

private:
  IString _name;
  List<const _RDR_Subsection*> _subsections;
};
