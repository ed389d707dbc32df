// Object module reader base: a compiled unit's symbols, source files, line
// numbers and types, with the line searches shared by every format.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "cullist.hpp"
#include "rdrexe.hpp"
#include "rdrtypes.hpp"

struct _RDR_Source_File {
  IString base_name;
  IString directory;
};

struct _RDR_File_Inclusion {
  const _RDR_Source_File* source_file;
  const _RDR_File_Inclusion* including; // null for the root file
  std::uint32_t level;                  // 0 for the root
};

struct _RDR_Source_File_Location {
  const _RDR_File_Inclusion* inclusion;
  std::uint32_t line;
};

struct _RDR_Source_Relative_Location {
  const _RDR_Section* section;
  std::uint32_t offset;
};

// One entry of a unit's line table: a file location then a relative location.
struct _RDR_Source_Line {
  const _RDR_File_Inclusion* inclusion;
  std::uint32_t line;
  const _RDR_Section* section;
  std::uint32_t offset;

  const _RDR_Source_File_Location* file_location() const {
    return reinterpret_cast<const _RDR_Source_File_Location*>(this);
  }
  const _RDR_Source_Relative_Location* relative_location() const {
    return reinterpret_cast<const _RDR_Source_Relative_Location*>(&section);
  }
};

struct _RDR_Source_Range {
  const _RDR_Section* section;
  std::uint32_t offset;
  std::uint32_t length;
};

struct LINE_INFO {
  const _RDR_Source_Line* line;
  LINE_INFO* next_by_offset;
  LINE_INFO* next_by_line;
};

// A node of a compiled unit's symbol tree.
class RDR_Symbol {
public:
  virtual const RDR_Symbol* first_child() const = 0;
  virtual const RDR_Symbol* get_next_symbol() const = 0;
  virtual const RDR_Symbol* next_sibling() const = 0;
  virtual const RDR_Symbol* parent() const = 0;
  virtual const RDR_Symbol* prev_sibling() const = 0;
  virtual const _SYMBOL_ENTRY* symbol_entry() const = 0;

protected:
  ~RDR_Symbol() = default;
};

class RDR_Object_Module_Reader {
public:
  RDR_Object_Module_Reader();
  RDR_Object_Module_Reader(const RDR_Object_Module_Reader&) = delete;
  RDR_Object_Module_Reader& operator=(const RDR_Object_Module_Reader&) = delete;

  virtual ~RDR_Object_Module_Reader();
  virtual const List<const _RDR_Link_Symbol*>& function_entries(const List<const _RDR_Section*>& sections);
  virtual const RDR_Symbol* first_symbol_entry() = 0;
  virtual const RDR_Symbol* first_child(const RDR_Symbol& node, unsigned position) = 0;
  virtual const RDR_Symbol* next_sibling(const RDR_Symbol& node, unsigned position) = 0;
  virtual const List<const _RDR_Source_File*>& source_files() = 0;
  virtual const _RDR_File_Inclusion* root_file_inclusion();
  virtual const List<const _RDR_File_Inclusion*>& file_inclusions() = 0;
  virtual int has_executable_lines(const _RDR_File_Inclusion& inclusion);
  virtual unsigned last_executable_line(const _RDR_File_Inclusion& inclusion);
  virtual void line_number_info(List<const _RDR_Source_Line*>& out, const _RDR_File_Inclusion& inclusion);
  virtual void line_number_info(List<const _RDR_Source_Line*>& out, const _RDR_Subsection& subsection);
  virtual void source_line_entry_points(List<const _RDR_Source_Relative_Location*>& out,
                                        const _RDR_Source_File_Location& location);
  virtual void source_line_ranges(List<const _RDR_Source_Range*>& out,
                                  const _RDR_Source_File_Location& location);
  virtual void map_relative_loc_to_source_loc(List<const _RDR_Source_File_Location*>& out,
                                              const _RDR_Source_Relative_Location& location);
  virtual RDR_Debug_Type* type_entry(unsigned long index) = 0;
  virtual RDR_Debug_Type_Table* debug_type_table() = 0;
  virtual int has_file_inclusion_relationship() = 0;
  virtual unsigned char language() = 0;
  virtual RDR_Demangler& demangler() = 0;
  virtual const List<const _RDR_Source_Line*>& source_lines() = 0;
  virtual const List<const _RDR_Subsection*>& subsections() = 0;

  // A structure's or an enumeration's record among the unit's own types.
  struct Tagged_Type {
    unsigned long number;
    TYPE_TYPE kind;  // TT_STRUCTURE or TT_ENUM
  };
  // The unit's own type records that are structures or enumerations, by
  // number, told from each record's leading bytes without building any; null
  // when the reader cannot tell, and every record is to be asked.
  virtual const std::vector<Tagged_Type>* tagged_types();

  // What one walk over the unit's symbols tells of its file-level symbols
  // without building them: a hash of each one's name and base name, and
  // whether any is a variable (static or public). A unit whose names do not
  // include a name has no file-level symbol of it, and one without variables
  // none to list; a name found may still be none of its symbols.
  struct File_Level_Names {
    std::vector<std::uint32_t> hashes;  // sorted
    bool variables = false;
    static std::uint32_t hash(const char* text, std::size_t length);
    void add(const char* text, std::size_t length);
    bool may_have(const char* name) const;
  };
  // Null when the reader cannot tell, and the symbols are to be built.
  virtual const File_Level_Names* file_level_names();

  void file_inclusions(List<const _RDR_File_Inclusion*>& out, const _RDR_Source_File& file);
  static const _RDR_Section* find_section(const List<const _RDR_Section*>& sections, const IString& name);
  int is_compiler_generated_name(const IString& name);
  void find_source_lines(List<LINE_INFO*>& out, const _RDR_Section* section, unsigned offset);
  void find_source_lines(List<LINE_INFO*>& out, const _RDR_File_Inclusion* inclusion, unsigned line);
  unsigned find_line_span(const LINE_INFO* entry);

  struct Subsection_Info {
    const _RDR_Subsection* subsection;
    LINE_INFO* head;
    LINE_INFO* tail;
    LINE_INFO* cursor;
    std::vector<LINE_INFO*> sorted;   // the chain's entries, for binary search
    std::vector<std::uint32_t> keys;  // their offsets or line numbers
  };
  struct Inclusion_Info {
    const _RDR_File_Inclusion* inclusion;
    LINE_INFO* head;
    LINE_INFO* tail;
    LINE_INFO* cursor;
    Inclusion_Info* next;
    std::vector<LINE_INFO*> sorted;   // the chain's entries, for binary search
    std::vector<std::uint32_t> keys;  // their offsets or line numbers
  };
  Subsection_Info* find_subsection_info(const _RDR_Section* section, unsigned offset);
  Subsection_Info* find_subsection_info(const _RDR_Subsection* subsection);
  Inclusion_Info* find_file_inclusion_info(const _RDR_File_Inclusion* inclusion);

protected:
  // The run of entries find_source_lines answers, as positions [from, to) of
  // the node's sorted entries; the cursor is set as the search sets it. Null
  // when there is none.
  Subsection_Info* address_run(const _RDR_Section* section, unsigned offset, std::size_t& from, std::size_t& to);
  Inclusion_Info* line_run(const _RDR_File_Inclusion* inclusion, unsigned line, std::size_t& from, std::size_t& to);

  void build_line_table();
  void build_offset_sort_table();
  void build_file_inclusion_sort_table();

  int _line_count;
  LINE_INFO* _line_table;
  int _subsection_count;
  Subsection_Info* _offset_table;
  Inclusion_Info* _inclusion_table;
  bool _inclusions_sorted = false;
  List<const _RDR_Link_Symbol*> _function_entries;
};
