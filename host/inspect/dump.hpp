// Prints what the readers see in a module: header kind, sections, entry point,
// exports, compiled units with their symbol trees, types, source files and
// line tables.
#pragma once

#include <ostream>

class RDR_Module;

// Limits that keep a dump of a large or broken module bounded.
struct Dump_Options {
  unsigned max_types = 100000;     // type indexes tried per unit
  unsigned type_gap = 64;          // consecutive missing indexes that end the type list
  unsigned max_symbols = 1000000;  // symbol nodes printed per unit
  bool lines = true;
};

// Dumps the module; answers 0 when it has an executable reader, 1 otherwise.
int dump_module(std::ostream& out, const RDR_Module& module, const Dump_Options& options = {});
