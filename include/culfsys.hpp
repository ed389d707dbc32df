// CUL_File_System: the service through which the engine touches files,
// modules, numbered messages and national-language settings.
#pragma once

#include <culdspch.hpp>
#include <cullist.hpp>
#include <rt/istring.hpp>

// Every operation with an IString out parameter returns out.
class CUL_File_System {
 public:
  explicit CUL_File_System(CUL_Product* product = nullptr) : _product(product) {}

  virtual IString& base_name(IString& out, const IString& name) const = 0;           // slot 0
  virtual IString& convert_file_name(IString& name) const = 0;                       // slot 1
  virtual IString& directory_path(IString& out, const IString& name) const = 0;      // slot 2
  virtual IString& file_extension(IString& out, const IString& name) const = 0;      // slot 3
  virtual IString& root_name(IString& out, const IString& name) const = 0;           // slot 4
  virtual IString& find_file(IString& out, const IString& name,
                             const IString& search_path) const = 0;                  // slot 5
  virtual IString& find_breakpoint_module(IString& out, const IString& name) const = 0;  // slot 6
  virtual IString& find_executable(IString& out, const IString& name) const = 0;     // slot 7
  virtual IString& find_load_module(IString& out, const IString& name) const = 0;    // slot 8
  virtual IString& product_find_file(IString& out, const IString& name,
                                     const IString& search_path) const = 0;          // slot 9
  virtual IString& make_name_load_module(IString& out, const IString& name) const = 0;  // slot 10
  // slot 11: loads a library once; its module handle, 0 on failure.
  virtual unsigned long get_vond_module(const IString& name,
                                        const IString& search_path) const = 0;
  // slot 12: the address of a procedure of a loaded module, null on failure.
  virtual void* get_procedure_entry(unsigned long module, const IString& name) const = 0;
  virtual int is_case_sensitive() const = 0;                                         // slot 13
  // slot 14: reads a whole text file into a new buffer (delete[] by the
  // caller, NUL-terminated); 0 on success, 1 when it cannot be opened.
  virtual int read_source_file(const IString& path, char*& buffer, int& length,
                               int& line_count) const = 0;
  virtual void set_executable_path(const IString& path) = 0;                         // slot 15
  virtual IString& get_message(IString& out, unsigned number) const = 0;             // slot 16
  virtual IString& get_message(IString& out, unsigned number,
                               const List<IString*>& inserts) const = 0;             // slot 17
  virtual CUL_Product* product_object() const { return _product; }                   // slot 18
  virtual IString& get_help_file(IString& out) const = 0;                            // slot 19
  virtual IString& get_tutorial_file(IString& out) const = 0;                        // slot 20

 protected:
  // Not virtual: the owner deletes the object through its own type.
  ~CUL_File_System() = default;
  CUL_File_System(const CUL_File_System&) = default;
  CUL_File_System& operator=(const CUL_File_System&) = default;

 private:
  CUL_Product* _product;
};
