// Tarn_File_System: the file-system service over the Tarn kernel.
#pragma once

#include <culfsys.hpp>
#include <cullist.hpp>
#include <rt/istring.hpp>
#include <tarn/kernel.h>

class Tarn_File_System : public CUL_File_System {
 public:
  // No product, no message file; national-language settings are not asked
  // for (no DBCS, country 0).
  Tarn_File_System();
  // The message file is looked up along executable_path when that is not
  // empty (empty when not found), else kept as given.
  Tarn_File_System(CUL_Product* product, const IString& message_file,
                   const IString& executable_path);
  ~Tarn_File_System();
  Tarn_File_System(const Tarn_File_System&) = delete;
  Tarn_File_System& operator=(const Tarn_File_System&) = delete;

  IString& base_name(IString& out, const IString& name) const override;
  IString& convert_file_name(IString& name) const override;
  IString& directory_path(IString& out, const IString& name) const override;
  IString& file_extension(IString& out, const IString& name) const override;
  IString& root_name(IString& out, const IString& name) const override;
  IString& find_file(IString& out, const IString& name,
                     const IString& search_path) const override;
  // The three below leave out as given.
  IString& find_breakpoint_module(IString& out, const IString& name) const override;
  IString& find_executable(IString& out, const IString& name) const override;
  IString& find_load_module(IString& out, const IString& name) const override;
  IString& product_find_file(IString& out, const IString& name,
                             const IString& search_path) const override;
  IString& make_name_load_module(IString& out, const IString& name) const override;
  unsigned long get_vond_module(const IString& name, const IString& search_path) const override;
  void* get_procedure_entry(unsigned long module, const IString& name) const override;
  int is_case_sensitive() const override;
  int read_source_file(const IString& path, char*& buffer, int& length,
                       int& line_count) const override;
  void set_executable_path(const IString& path) override;
  IString& get_message(IString& out, unsigned number) const override;
  IString& get_message(IString& out, unsigned number,
                       const List<IString*>& inserts) const override;
  IString& get_help_file(IString& out) const override;
  IString& get_tutorial_file(IString& out) const override;

  // 1-based position of the last "." in name; 0 when none.
  unsigned extension_index(const IString& name) const;
  // 1-based position of the later of the last "\" and "/", else of the last
  // ":"; 0 when none.
  unsigned directory_path_index(const IString& name) const;
  // 1 for a DBCS lead byte of the current code page, else 0.
  int read_DBCS_table(int byte) const;
  // The LIBPATH value of the boot drive's config.sys; out unchanged when
  // there is none.
  IString& get_lib_path(IString& out) const;

  const IString& message_file() const { return _message_file; }
  const IString& executable_path() const { return _executable_path; }
  int is_DBCS_active() const { return _dbcs_active; }
  unsigned country_code() const { return _country.country; }

 private:
  IString& fetch_message(IString& out, unsigned number, const char* const* table,
                         unsigned count, char* buffer) const;
  IString& country_file(IString& out, const char* default_name, bool tutorial) const;

  IString _message_file;
  IString _executable_path;
  mutable List<unsigned long> _module_handles;
  mutable List<char*> _module_names;
  int _dbcs_active;
  unsigned char* _dbcs_table;
  TCOUNTRYINFO _country;
};
