// Writes fixture modules to a private folder and opens them with the readers.
#pragma once

#include <memory>
#include <string>

#include "rdrfmt.hpp"
#include "rdrlx.hpp"
#include "rdrtarn.hpp"
#include "tarnfix.hpp"

namespace rt {

// The file system shared by the tests.
const CUL_File_System& file_system();
// A new file path in the tests' folder.
std::string temp_path(const std::string& name);

// Writes bytes to a file (also an empty one).
bool save_file(const tarnfix::Bytes& bytes, const std::string& path);

// A module file opened through the Tarn module reader.
struct Opened {
  std::unique_ptr<RDR_Module> module;
  LX_Executable_Module_Reader* exe = nullptr;

  const List<RDR_Compiled_Unit*>& units() const { return exe->compiled_units(); }
  LX_Compiled_Unit& unit(int i) const { return static_cast<LX_Compiled_Unit&>(*exe->compiled_units()[i]); }
  RDR_Object_Module_Reader* omr(int i) const { return unit(i).object_module_reader(); }
};

Opened open_bytes(const tarnfix::Bytes& bytes, const std::string& name = "T.EXE");
Opened open_module(const tarnfix::Module& m, const std::string& name = "T.EXE");

// Text of a possibly null C string.
inline std::string str(const char* p) { return p ? p : "<null>"; }

// The record of a symbol or type entry, as the record type T.
template <class T>
const T& as(const RDR_Symbol* s) {
  return *reinterpret_cast<const T*>(s->symbol_entry());
}
template <class T>
const T& as(RDR_Debug_Type* t) {
  return *reinterpret_cast<const T*>(t->type_entry());
}

// One code object (32-bit) and one data object.
tarnfix::Module basic_lx(tarnfix::Format format = tarnfix::Format::Lx);

// A module with one unit given as raw subsections (module subsection written
// for the unit's style and version, then symbols, types and lines as given).
struct Raw_Unit {
  tarnfix::Style style = tarnfix::Style::Hll;
  int version = 4;
  std::vector<tarnfix::Contribution> contributions{{1, 0, 0x100}};
  tarnfix::Bytes symbols, types, lines, publics;
  std::string name = "unit.c";
};
tarnfix::Module raw_module(const std::vector<Raw_Unit>& units, const std::string& sig = "NB04",
                           tarnfix::Format format = tarnfix::Format::Lx);

} // namespace rt

namespace rt {

// A two-unit program described at source level: procedures with parameters,
// locals and a block, globals, a structure, pointer, enumeration and typedef,
// two source files and line numbers, an export.
struct Program_Kind {
  const char* name;
  tarnfix::Format format;
  const char* sig;
  tarnfix::Style style;
  int version;  // HLL 1, 3, 4; CodeView-style 32 or 16
};
const std::vector<Program_Kind>& program_kinds();
tarnfix::Module program_module(const Program_Kind& kind);

} // namespace rt
