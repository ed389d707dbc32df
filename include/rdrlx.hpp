// LX, LE and NE executable reader, its debug directory and compiled units.
#pragma once

#include <cstdint>
#include <deque>

#include "rdrexe.hpp"
#include "rdrmod.hpp"

#pragma pack(push, 1)
// The MZ header; only the new-header offset is used.
struct EXEHDR {
  std::uint8_t bytes[60];
  std::uint32_t new_header;
};
// The first 196 bytes of an LX or LE header.
struct TARNHDR32 {
  std::uint8_t bytes[196];
};
// The first 52 bytes of an NE header.
struct TARNHDR16 {
  std::uint8_t bytes[52];
};
#pragma pack(pop)
static_assert(sizeof(EXEHDR) == 64 && sizeof(TARNHDR32) == 196 && sizeof(TARNHDR16) == 52);

enum : std::uint16_t {
  SIG_MZ = 0x5A4D,
  SIG_LX = 0x584C,
  SIG_LE = 0x454C,
  SIG_NE = 0x454E,
  SIG_NB = 0x424E,
  SIG_00 = 0x3030,
  SIG_02 = 0x3230,
  SIG_04 = 0x3430,
  SIG_14 = 0x3431,
};

class LX_Executable_Module_Reader;
class CUL_Relocatable_Location;

class LX_Compiled_Unit : public RDR_Compiled_Unit {
public:
  LX_Compiled_Unit(const RDR_Module& module, LX_Executable_Module_Reader& reader);
  ~LX_Compiled_Unit() override;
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

  unsigned char debug_style() const { return _debug_style; }
  unsigned short debug_version() const { return _debug_version; }
  File_Debug_Section* publics() const { return _publics; }
  File_Debug_Section* symbols() const { return _symbols; }
  File_Debug_Section* types() const { return _types; }
  File_Debug_Section* lines() const { return _lines; }

private:
  friend class LX_Executable_Module_Reader;
  LX_Executable_Module_Reader& _reader;
  mutable RDR_Object_Module_Reader* _object_module_reader;
  IString _name;
  mutable IString _base_name;
  mutable IString _root_name;
  List<const _RDR_Subsection*> _subsections;
  mutable unsigned char _link_state;
  mutable List<const _RDR_Link_Symbol*> _link_symbols;
  // The link symbols themselves, in pieces that go as wholes with the unit.
  mutable std::deque<_RDR_Link_Symbol> _link_store;
  unsigned char _debug_style;
  unsigned short _debug_version;
  File_Debug_Section* _publics;
  File_Debug_Section* _symbols;
  File_Debug_Section* _types;
  File_Debug_Section* _lines;
};

class LX_Executable_Module_Reader : public RDR_Executable_Module_Reader {
public:
  LX_Executable_Module_Reader(const RDR_Module& module, const EXEHDR& mz, unsigned short signature,
                              const TARNHDR32& header);
  LX_Executable_Module_Reader(const RDR_Module& module, const EXEHDR& mz, unsigned short signature,
                              const TARNHDR16& header);
  ~LX_Executable_Module_Reader() override;

  CUL_Relocatable_Location entry_point() const override;
  int is_stripped() const override;
  int is_shared_library() const override;
  const List<const _RDR_Section*>& sections() const override;
  const _RDR_Section* default_data_section() const override;
  const List<const _RDR_Link_Symbol*>& export_symbols() const override;
  const List<IString*>& library_links() const override;
  int library_contains(const IString& name) const override;
  void subsections(List<const _RDR_Subsection*>& out, const RDR_Compiled_Unit& unit) const override;
  void link_symbols(List<const _RDR_Link_Symbol*>& out, const RDR_Compiled_Unit& unit) const override;
  const List<RDR_Compiled_Unit*>& debug_compiled_units() const override;

  int lookup_ordinal(unsigned short ordinal, unsigned short& object, unsigned long& offset,
                     unsigned short& flags) const;
  unsigned short signature() const { return _signature; }
  unsigned short debug_signature() const { return _debug_version; }
  unsigned long debug_base() const { return _debug_base; }
  bool is_16bit() const { return _signature == SIG_NE; }
  // The section with that number (from 1), or null.
  const _RDR_Section* section(unsigned number) const;
  int read_mod() const;

private:
  int read_smod(LX_Compiled_Unit& unit, RDR_Debug_Section& section) const;
  int read_spub(const LX_Compiled_Unit& unit, List<const _RDR_Link_Symbol*>& out) const;
  void build_export_symbols() const;

  void set_entry_point(unsigned section, unsigned offset);
  void read_sections(unsigned long offset, unsigned long count, unsigned auto_data);

  unsigned short _signature;
  CUL_Relocatable_Location* _entry_point = nullptr;
  List<const _RDR_Section*> _sections;
  const _RDR_Section* _default_data_section = nullptr;
  unsigned short _debug_nb = 0;
  unsigned short _debug_version = 0;
  mutable unsigned long _debug_base = 0;
  mutable List<RDR_Compiled_Unit*> _units;
  mutable List<const _RDR_Link_Symbol*> _exports;
  File_Debug_Section* _resident_names = nullptr;
  File_Debug_Section* _entry_table = nullptr;
  std::uint32_t _module_flags = 0;
};

RDR_Executable_Module_Reader* create_lx_executable_module_reader(RDR_Module& module, EXEHDR& mz,
                                                                 unsigned short signature,
                                                                 TARNHDR32& header);
RDR_Executable_Module_Reader* create_lx_executable_module_reader(RDR_Module& module, EXEHDR& mz,
                                                                 unsigned short signature,
                                                                 TARNHDR16& header);

RDR_Object_Module_Reader* create_hll_object_module_reader(const RDR_Module& module, RDR_Compiled_Unit& unit,
                                                          unsigned short version, RDR_Debug_Section* symbols,
                                                          RDR_Debug_Section* types, RDR_Debug_Section* lines,
                                                          RDR_Compiled_Unit* shared_types_unit);
RDR_Object_Module_Reader* create_ms_object_module_reader(const RDR_Module& module, RDR_Compiled_Unit& unit,
                                                         unsigned short bits, unsigned short version,
                                                         RDR_Debug_Section* symbols, RDR_Debug_Section* types,
                                                         RDR_Debug_Section* lines,
                                                         RDR_Compiled_Unit* shared_types_unit);
