// Tarn module reader and module, and the support classes of the readers:
// time stamp, type holder, symbol node and demangler.
#pragma once

#include <ctime>

#include "cultypes.hpp"
#include "rdrmod.hpp"
#include "rdromr.hpp"
#include "tarn/types.h"

class Tarn_File_System;
class DemangledName;

class Tarn_Module_Reader : public RDR_Module_Reader {
public:
  Tarn_Module_Reader(const IString& search_path, const CUL_File_System& fs);
  explicit Tarn_Module_Reader(const IString& search_path);
  ~Tarn_Module_Reader() override;
  RDR_Module* qualified_module(const IString& name) override;
  RDR_Module* module(const IString& name) override;

private:
  struct Owned_File_System;
  Tarn_Module_Reader(const IString& search_path, Owned_File_System* owned);
  Owned_File_System* _owned_file_system;
};

class Tarn_Time_Date_Stamp;

class Tarn_Module : public RDR_Module {
public:
  Tarn_Module(const IString& name, const IString& search_path, const CUL_File_System& fs);
  ~Tarn_Module() override;
  unsigned long size() const override;
  const CUL_Time_Date_Stamp* time_date_stamp() const override;
  RDR_Executable_Module_Reader* executable_module_reader() const override;
  int read(void* buffer, int offset, int length) const override;
  RDR_Demangler& default_demangler() const override;
  int open() const override;
  void close() const override;

  int open_count() const { return _open_count; }
  bool is_file_open() const { return _handle != 0; }

  static int _total_open_files;
  static const Tarn_Module* _last_open_module;

private:
  int open_file() const;
  void close_file() const;

  mutable Tarn_Time_Date_Stamp* _time_stamp;
  mutable int _open_count;
  mutable THANDLE _handle;
};

// A file's last-write time.
class Tarn_Time_Date_Stamp : public CUL_Time_Date_Stamp {
public:
  explicit Tarn_Time_Date_Stamp(long& seconds);
  Tarn_Time_Date_Stamp(const Tarn_Time_Date_Stamp&) = delete;
  Tarn_Time_Date_Stamp& operator=(const Tarn_Time_Date_Stamp&) = delete;
  unsigned month() const override;
  unsigned day() const override;
  unsigned year() const override;
  unsigned hour() const override;
  unsigned minutes() const override;
  unsigned seconds() const override;
  unsigned sub_seconds() const override;
  bool operator==(const CUL_Time_Date_Stamp& other) const override;
  bool operator!=(const CUL_Time_Date_Stamp& other) const override;
  bool operator<(const CUL_Time_Date_Stamp& other) const override;
  bool operator>(const CUL_Time_Date_Stamp& other) const override;
  bool operator<=(const CUL_Time_Date_Stamp& other) const override;
  bool operator>=(const CUL_Time_Date_Stamp& other) const override;
  ~Tarn_Time_Date_Stamp() override;

private:
  long _seconds;
  std::tm* _local;
};

class OMR_Debug_Type : public RDR_Debug_Type {
public:
  explicit OMR_Debug_Type(unsigned size);
  OMR_Debug_Type(const OMR_Debug_Type&) = delete;
  OMR_Debug_Type& operator=(const OMR_Debug_Type&) = delete;
  const _TYPE_ENTRY* type_entry() const override;
  ~OMR_Debug_Type() override;
  unsigned char* record() { return _record; }

private:
  unsigned char* _record;
};

class OMR_Symbol final : public RDR_Symbol {
public:
  OMR_Symbol(unsigned size, RDR_Object_Module_Reader* reader, unsigned position);
  OMR_Symbol(const OMR_Symbol&) = delete;
  OMR_Symbol& operator=(const OMR_Symbol&) = delete;
  ~OMR_Symbol();

  const RDR_Symbol* first_child() const override;
  const RDR_Symbol* get_next_symbol() const override;
  const RDR_Symbol* next_sibling() const override;
  const RDR_Symbol* parent() const override;
  const RDR_Symbol* prev_sibling() const override;
  const _SYMBOL_ENTRY* symbol_entry() const override;

  void add_first_child(OMR_Symbol& child);
  void add_sibling(OMR_Symbol& sibling);
  void delete_symbol_level();
  void delete_tree();
  // Unlinks and deletes the level below this node and everything under it.
  void delete_children();

  unsigned position() const { return _position; }
  unsigned char* record() { return _record; }
  const OMR_Symbol* linked_first_child() const { return _first_child; }

private:
  OMR_Symbol* _parent;
  mutable OMR_Symbol* _first_child;
  OMR_Symbol* _next_sibling;
  OMR_Symbol* _prev_sibling;
  RDR_Object_Module_Reader* _reader;
  unsigned _position;
  unsigned char* _record;
};

class OMR_Tovik_Demangler : public RDR_Demangler {
public:
  OMR_Tovik_Demangler();
  OMR_Tovik_Demangler(const OMR_Tovik_Demangler&) = delete;
  OMR_Tovik_Demangler& operator=(const OMR_Tovik_Demangler&) = delete;
  ~OMR_Tovik_Demangler() override;
  void demangle_name(const IString& name, IString& demangled) override;
  void demangle_name(const IString& name, IString& demangled, IString& base) override;

  void demangle_name(const char* name);
  const char* demangled_name() const;
  const char* base_name() const;

private:
  DemangledName* _result;
  const char* _name;
};
