// The host's file-system object and product object.
#pragma once

#include <map>
#include <vector>

#include "culdspch.hpp"
#include "tarnfsys.hpp"

// Tarn_File_System that also finds load modules: find_load_module answers the
// full name of a library along the system's LIBPATH, or the empty text.
class Host_File_System : public Tarn_File_System {
 public:
  Host_File_System(CUL_Product* product, const IString& message_file,
                   const IString& executable_path)
      : Tarn_File_System(product, message_file, executable_path) {}

  IString& find_load_module(IString& out, const IString& name) const override;
};

// The host's product: names of libraries by group code.
class Host_Product : public CUL_Product {
 public:
  explicit Host_Product(CUL_Dispatcher& dispatcher, const IString& name = "tarnhost")
      : CUL_Product(dispatcher), _name(name) {}

  void add_name(unsigned code, const IString& name) { _names[code].push_back(name); }

  IString& name(IString& out) const override;
  IString& version(IString& out) const override;
  IString& install_directory(IString& out) const override;
  IString& message_file(IString& out) const override;
  IString& help_file(IString& out) const override;
  int option(unsigned number) const override;
  // Appends a new copy of each name of the code, in the order added.
  void names(List<IString*>& out, unsigned code) const override;

 private:
  IString _name;
  std::map<unsigned, std::vector<IString>> _names;
};
