// Reader framework: module reader, module file, debug sections, debug type
// table over an object module reader, and the base demangler.
#pragma once

#include "cullist.hpp"
#include "rdrtypes.hpp"
#include "rt/istring.hpp"

class CUL_File_System;
struct RT_FILE;
class CUL_Time_Date_Stamp;
class RDR_Executable_Module_Reader;
class RDR_Object_Module_Reader;

class RDR_Demangler {
public:
  virtual ~RDR_Demangler();
  virtual void demangle_name(const IString& name, IString& out);
  virtual void demangle_name(const IString& name, IString& first, IString& second);
};

class RDR_Module;

// Makes modules from names; the host hands it to the debug services.
class RDR_Module_Reader {
public:
  RDR_Module_Reader(const IString& search_path, const CUL_File_System& fs);
  virtual ~RDR_Module_Reader();
  // A new module for a name taken as a path; the caller owns it.
  virtual RDR_Module* qualified_module(const IString& name) = 0;
  // A new module for the name found along the search path, or null.
  virtual RDR_Module* module(const IString& name) = 0;

  const IString& search_path() const { return _search_path; }
  const CUL_File_System& file_system() const { return *_file_system; }

protected:
  IString _search_path;
  const CUL_File_System* _file_system;
};

// One executable or shared library file. At most one file that no one uses
// stays open across all modules.
class RDR_Module {
public:
  RDR_Module(const IString& name, const IString& search_path, const CUL_File_System& fs);
  RDR_Module(const RDR_Module&) = delete;
  RDR_Module& operator=(const RDR_Module&) = delete;

  virtual ~RDR_Module();
  virtual const IString& base_name() const;
  virtual IString& base_name(IString& out) const;
  virtual const IString& full_name() const;
  virtual IString& name(IString& out) const;
  virtual const IString& root_name() const;
  virtual IString& root_name(IString& out) const;
  virtual unsigned long size() const;
  virtual const CUL_Time_Date_Stamp* time_date_stamp() const = 0;
  // A buffer of size bytes read from offset; count is the number actually read.
  virtual char* create_buffer(int offset, int size, int& count) const;
  virtual int delete_buffer(const char* buffer) const;
  virtual RDR_Executable_Module_Reader* executable_module_reader() const = 0;
  virtual int read(void* buffer, int offset, int length) const;
  virtual void* load(const IString& library, const IString& procedure) const;
  virtual const CUL_File_System& file_system() const;
  virtual const IString& search_path() const;
  virtual RDR_Demangler& default_demangler() const = 0;
  virtual const IString& given_name() const;
  virtual int open() const;
  virtual void close() const;

  int reference_count() const { return _reference_count; }
  bool is_open() const { return _file != nullptr; }

  static int _total_open_files;
  static const RDR_Module* _last_open_module;

protected:
  int open_file() const;
  void close_file() const;

  mutable IString _base_name;
  IString _given_name;
  mutable IString _root_name;
  mutable List<char*> _buffers;
  mutable RDR_Executable_Module_Reader* _executable_module_reader;
  mutable RT_FILE* _file;  // the runtime's stream on the Tarn path
  IString _full_name;
  IString _search_path;
  const CUL_File_System* _file_system;
  mutable int _reference_count;
};

// A stretch of a debug information in some storage.
class RDR_Debug_Section {
public:
  virtual const unsigned char* get_section_buffer(unsigned long& length) = 0;
  virtual void free_section_buffer() = 0;
  virtual unsigned long read(unsigned position, unsigned long length, void* destination) = 0;
  virtual unsigned long section_size() const = 0;

protected:
  ~RDR_Debug_Section() = default;
};

// A stretch of a module file, read on first request and held.
class File_Debug_Section final : public RDR_Debug_Section {
public:
  File_Debug_Section(const RDR_Module& module, unsigned long offset, unsigned long size);
  File_Debug_Section(const File_Debug_Section&) = delete;
  File_Debug_Section& operator=(const File_Debug_Section&) = delete;
  ~File_Debug_Section();

  const unsigned char* get_section_buffer(unsigned long& length) override;
  void free_section_buffer() override;
  unsigned long read(unsigned position, unsigned long length, void* destination) override;
  unsigned long section_size() const override { return _size; }
  unsigned long section_offset() const { return _offset; }

private:
  const RDR_Module* _module;
  unsigned long _offset;
  unsigned long _size;
  char* _buffer;
  unsigned long _buffer_length;
};

// Type table whose types an object module reader builds on request.
class Debug_Type_Table : public RDR_Debug_Type_Table {
public:
  explicit Debug_Type_Table(RDR_Object_Module_Reader& reader);
  int build_type(unsigned long index) override;

private:
  RDR_Object_Module_Reader& _reader;
};
