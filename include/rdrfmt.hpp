// Object module readers of the two debug formats: HLL (versions 1, 3, 4) and
// CodeView-style (16- and 32-bit records), over a shared support base that
// holds the name pool, section names, type tables, symbol tree and the
// source-file, inclusion and line lists.
#pragma once

#include <deque>

#include <cstdint>
#include <functional>
#include <memory>
#include <new>
#include <utility>
#include <vector>

#include "cullist.hpp"
#include "rdrmod.hpp"
#include "rdromr.hpp"
#include "rdrtarn.hpp"

namespace rdr {
struct Cursor;
}

// Where the type records of a types section start, by record number: found
// in one walk over the section, so that asking for every record in turn
// stays linear. Kept for the size of section it was found for.
class Type_Record_Starts {
public:
  bool built(unsigned long size) const { return _built && _size == size; }
  // The starts found, (number, offset) in file order: the first record of a
  // number is the one that has it.
  void take(unsigned long size, std::vector<std::pair<unsigned long, std::uint32_t>> starts);
  // The offset of the record of a number, or null.
  const std::uint32_t* of(unsigned long number) const;
  // Every (number, offset), by number.
  const std::vector<std::pair<unsigned long, std::uint32_t>>& all() const { return _starts; }

private:
  std::vector<std::pair<unsigned long, std::uint32_t>> _starts;  // by number
  unsigned long _size = 0;
  bool _built = false;
};

// A reader's name pool: zero-filled heap blocks, every one freed with the
// pool. The list of blocks grows by 16 entries at a time, each step a piece
// of its own, so that no entry is copied as the pool grows.
class Name_Pool {
public:
  Name_Pool() = default;
  Name_Pool(const Name_Pool&) = delete;
  Name_Pool& operator=(const Name_Pool&) = delete;
  ~Name_Pool();
  // A block of size bytes (at least one); throws bad_alloc when none can be had.
  void* allocate(int size);

private:
  static constexpr int kStep = 16;
  struct Piece {
    void* blocks[kStep];
    Piece* previous;
  };
  Piece* _last = nullptr;
  int _used = kStep;  // entries of the last piece in use
};

class OMR_Format_Reader : public RDR_Object_Module_Reader {
public:
  OMR_Format_Reader(const RDR_Module& module, RDR_Compiled_Unit& unit, RDR_Debug_Section* symbols,
                    RDR_Debug_Section* types, RDR_Debug_Section* lines, RDR_Compiled_Unit* shared_types_unit);
  ~OMR_Format_Reader() override;
  // Whether name is one of the texts register_name gives (the text itself,
  // not a copy of it): a register variable's register, as its record holds it.
  static bool is_register_name(const char* name);
  static const char* register_name(unsigned code);

  const RDR_Symbol* first_symbol_entry() override;
  const RDR_Symbol* first_child(const RDR_Symbol& node, unsigned position) override;
  const RDR_Symbol* next_sibling(const RDR_Symbol& node, unsigned position) override;
  const List<const _RDR_Source_File*>& source_files() override;
  const List<const _RDR_File_Inclusion*>& file_inclusions() override;
  using RDR_Object_Module_Reader::file_inclusions;
  RDR_Debug_Type* type_entry(unsigned long index) override;
  RDR_Debug_Type_Table* debug_type_table() override;
  int has_file_inclusion_relationship() override;
  const List<const _RDR_Source_Line*>& source_lines() override;
  const List<const _RDR_Subsection*>& subsections() override;
  const std::vector<Tagged_Type>* tagged_types() override;
  const File_Level_Names* file_level_names() override;

  // A zero-filled block of the name pool, freed with the reader.
  void* allocate_name_buffer(int size);
  // A NUL-terminated copy of length bytes in the name pool.
  const char* copy_name(const char* text, unsigned length);
  // The name of section number segment (from 1), or null.
  const char* get_section_name(unsigned short segment);
  virtual _TYPE_INDEX build_type_index(unsigned short number);

protected:
  // One level of the symbol tree below parent (null: the top level).
  virtual OMR_Symbol* build_symbol_info(OMR_Symbol* parent, unsigned position) = 0;
  // Decodes a type record into a holder, or null; list_kind is for lists.
  virtual RDR_Debug_Type* build_type_entry(unsigned long index, int list_kind) = 0;
  // Finds where the records of the types section start (_type_starts).
  virtual void find_type_starts(const std::uint8_t* data, unsigned long size) = 0;
  // Where a type record's kind byte lies from its start.
  virtual unsigned type_kind_offset() const = 0;
  virtual void read_source_files(int mode) = 0;
  // The names of the top level of the symbol tree, from a walk that builds
  // no symbol.
  virtual void find_file_level_names(File_Level_Names& names) = 0;
  virtual void build_source_line_info() = 0;

  // Runs build, which adds to the source files, inclusions and lines (and
  // to the function entries); one that fails partway takes back what it
  // added, so that no half table is kept, and the failure goes on.
  void build_whole(const std::function<void()>& build);
  // A level of the symbol tree as build_symbol_info builds it; one that
  // fails partway is dropped whole, and the failure goes on.
  OMR_Symbol* build_level(OMR_Symbol* parent, unsigned position);
  // Links a new node after previous, or under parent when it is the first.
  void link_node(OMR_Symbol* parent, OMR_Symbol*& first, OMR_Symbol*& previous, OMR_Symbol* node);
  // Adds a source file for a name as stored.
  void add_source_file(const char* name, unsigned length);
  void convert_source_file_names();
  void build_file_inclusion_table();
  // The unit's first code contribution, or null.
  const _RDR_Subsection* first_contribution();
  // Section name of the unit's first contribution (a pool text), or null.
  const char* first_contribution_section_name();
  // The unit's contribution in section number segment; count receives how many there are.
  const _RDR_Subsection* contribution_in(unsigned segment, int& count);
  _RDR_Source_Line* allocate_lines(unsigned count);
  void add_line(_RDR_Source_Line* block, unsigned& used, const _RDR_File_Inclusion* inclusion, unsigned line,
                const _RDR_Section* section, std::uint32_t offset);
  // The section buffer of s, or null; length receives its size.
  static const std::uint8_t* buffer_of(RDR_Debug_Section* s, unsigned long& length);
  // The symbols subsection: data its start, end its end, p the place position in it;
  // false when there is none or position lies past its end.
  bool symbols_at(unsigned position, const std::uint8_t*& data, const std::uint8_t*& p, const std::uint8_t*& end);
  // A zero-filled holder of the record size of kind.
  static std::unique_ptr<OMR_Debug_Type> new_holder(TYPE_TYPE kind);
  // Enters holder into the own table; null (and holder deleted) when refused.
  // The holder is deleted as well when the entry cannot be had for memory.
  RDR_Debug_Type* enter_type(OMR_Debug_Type* holder, unsigned long index);
  // Runs complete on the record entered at index; one that runs out of memory
  // takes the record back, so that it is built whole when next asked for.
  template <class Complete>
  void complete_entered(unsigned long index, const Complete& complete) {
    try {
      complete();
    } catch (const std::bad_alloc&) {
      _own_table->unbuild(index);
      throw;
    }
  }
  // The type record of an index, or null.
  const _TYPE_ENTRY* record_of(const _TYPE_INDEX& index);
  // The name by which a type is known in qualified names, or null.
  const char* get_name_for_class(const _TYPE_INDEX& index, int depth = 0);
  void update_HLT_baseclass(Type_Base_Class* record);
  void update_HLT_class_def(Type_Class_Def* record, int depth = 0);
  // The section of a block, procedure or member-function node; null for others.
  static const char* section_of(const OMR_Symbol& node);

  const RDR_Module& _module;
  RDR_Compiled_Unit& _unit;
  RDR_Debug_Section* _symbols;
  RDR_Debug_Section* _types;
  RDR_Debug_Section* _lines;
  RDR_Compiled_Unit* _shared_types_unit;
  Name_Pool _name_pool;
  List<const char*> _section_names;
  bool _section_names_read;
  Debug_Type_Table* _own_table;
  RDR_Debug_Type_Table* _shared_table;
  OMR_Symbol* _root_symbol;
  OMR_Symbol* _top_level = nullptr;  // the top level being built
  bool _root_built;
  unsigned char _state;
  List<const _RDR_Source_File*> _source_files;
  const _RDR_Source_File* _primary_source_file;
  List<const _RDR_File_Inclusion*> _file_inclusions;
  List<const _RDR_Source_Line*> _source_lines;
  List<_RDR_Source_Line*> _line_blocks;
  int _building = 0;  // nesting of record_of
  Type_Record_Starts _type_starts;
  std::vector<Tagged_Type> _tagged_types;
  bool _tagged_types_found = false;
  File_Level_Names _file_level_names;
  bool _file_level_names_found = false;
};

class HLL_Object_Module_Reader : public OMR_Format_Reader {
public:
  HLL_Object_Module_Reader(const RDR_Module& module, RDR_Compiled_Unit& unit, unsigned short version,
                           RDR_Debug_Section* symbols, RDR_Debug_Section* types, RDR_Debug_Section* lines,
                           RDR_Compiled_Unit* shared_types_unit);
  ~HLL_Object_Module_Reader() override;

  const List<const _RDR_Link_Symbol*>& function_entries(const List<const _RDR_Section*>& sections) override;
  const _RDR_File_Inclusion* root_file_inclusion() override;
  unsigned char language() override;
  RDR_Demangler& demangler() override;

  // Demangles name into pool copies of its full and base names ("" when none),
  // stored at demangled and base (fields of packed records).
  void demangle_name(const char* name, void* demangled, void* base);
  int find_base_offset(unsigned long address, unsigned short segment, unsigned long& offset);
  unsigned short version() const { return _version; }

protected:
  OMR_Symbol* build_symbol_info(OMR_Symbol* parent, unsigned position) override;
  RDR_Debug_Type* build_type_entry(unsigned long index, int list_kind) override;
  void find_type_starts(const std::uint8_t* data, unsigned long size) override;
  unsigned type_kind_offset() const override;
  void read_source_files(int mode) override;
  void build_source_line_info() override;
  void find_file_level_names(File_Level_Names& names) override;

private:
  void build_language_info();
  // Calls visit(type, cursor, section, position) for each record of the
  // level below parent (the top level when null) that stands for a symbol
  // of it; the records that set the section or the language, and those of
  // deeper levels, are taken in on the way.
  template <class Visit>
  void walk_level(OMR_Symbol* parent, unsigned position, const Visit& visit);
  // Reads the length header at p; false when it does not fit.
  bool record_length(const std::uint8_t* p, const std::uint8_t* end, unsigned& header, unsigned& length) const;
  OMR_Symbol* build_node(unsigned type, rdr::Cursor& c, const char* section, unsigned position);
  void scan_function_entries(const List<const _RDR_Section*>& sections);
  OMR_Debug_Type* decode_type(unsigned type, unsigned qualifier, rdr::Cursor& c);
  // The start of the file-name table in the lines subsection, or null.
  const std::uint8_t* file_name_table(const std::uint8_t* data, const std::uint8_t* end);
  void read_names(int mode, const std::uint8_t* table, const std::uint8_t* end);
  void decode_lines(rdr::Cursor& c, unsigned count, unsigned segment, bool have_base, std::uint32_t base);

  unsigned short _version;
  unsigned char _language;
  OMR_Tovik_Demangler _demangler;
  // The procedures a walk of the symbols found, in pieces that go as wholes
  // with the reader; the list of function entries holds them when stored.
  std::deque<_RDR_Link_Symbol> _entry_store;
  bool _entries_stored = false;
};

class MS_Object_Module_Reader : public OMR_Format_Reader {
public:
  MS_Object_Module_Reader(const RDR_Module& module, RDR_Compiled_Unit& unit, unsigned short bits,
                          unsigned short version, RDR_Debug_Section* symbols, RDR_Debug_Section* types,
                          RDR_Debug_Section* lines, RDR_Compiled_Unit* shared_types_unit);
  ~MS_Object_Module_Reader() override;

  unsigned char language() override;
  RDR_Demangler& demangler() override;
  _TYPE_INDEX build_type_index(unsigned short number) override;

protected:
  OMR_Symbol* build_symbol_info(OMR_Symbol* parent, unsigned position) override;
  RDR_Debug_Type* build_type_entry(unsigned long index, int list_kind) override;
  void find_type_starts(const std::uint8_t* data, unsigned long size) override;
  unsigned type_kind_offset() const override;
  void read_source_files(int mode) override;
  void build_source_line_info() override;
  void find_file_level_names(File_Level_Names& names) override;

private:
  OMR_Symbol* build_node(unsigned type, rdr::Cursor& c, const char*& section, unsigned position);
  // As the HLL reader's walk_level; the section is the walk's own, which a
  // visit may change.
  template <class Visit>
  void walk_level(OMR_Symbol* parent, unsigned position, const Visit& visit);
  OMR_Debug_Type* decode_type(unsigned leaf, rdr::Cursor& c, int list_kind, bool& refused);
  void* decode_list(rdr::Cursor& c, int list_kind, bool& ok);
  bool has_format() const { return _bits == 32 || _version == 0 || _version == 2; }
  unsigned symbol_kind(unsigned type) const;
  // A list asked for by its own number: built through the records that
  // refer to it, each structure and enumeration once.
  RDR_Debug_Type* list_through_referrers(unsigned long index, const std::uint8_t* data,
                                         const std::uint8_t* end);

  unsigned short _bits;
  unsigned short _version;
  bool _referrers_built = false;
};
