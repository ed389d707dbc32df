// The host's file-system and product objects.
#include "hostlib.hpp"

// Builds a module name from the given name and fetches the library path, then lets find_file
// search one along the other. When either comes out empty, no search is made and out is reset, so
// an old value in it cannot pass for a result.
IString& Host_File_System::find_load_module(IString& out, const IString& name) const {
  IString module, lib_path;
  make_name_load_module(module, name);
  get_lib_path(lib_path);
  if (module.empty() || lib_path.empty()) {
    out = IString();
    return out;
  }
  return find_file(out, module, lib_path);
}

IString& Host_Product::name(IString& out) const {
  out = _name;
  return out;
}

IString& Host_Product::version(IString& out) const {
  out = "1.0";
  return out;
}

IString& Host_Product::install_directory(IString& out) const {
  out = IString();
  return out;
}

IString& Host_Product::message_file(IString& out) const {
  out = "HQV4.MSG";
  return out;
}

IString& Host_Product::help_file(IString& out) const {
  out = "HQV4HELP.HLP";
  return out;
}

int Host_Product::option(unsigned) const { return 0; }

// Uses find, not operator[], as a const method cannot insert an entry. An unknown code leaves out
// untouched.
void Host_Product::names(List<IString*>& out, unsigned code) const {
  auto it = _names.find(code);
  if (it == _names.end()) return;
  for (const IString& name : it->second) out.append(new IString(name));
}
