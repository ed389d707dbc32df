// tarndump FILE: prints what the readers see in a module.
#include <cstring>
#include <iostream>

#include "dump.hpp"
#include "rdrtarn.hpp"

int main(int argc, char** argv) {
  if (argc != 2 || !std::strcmp(argv[1], "--help")) {
    std::cerr << "usage: tarndump FILE\n";
    return 2;
  }
  Tarn_Module_Reader reader{IString("")};
  RDR_Module* module = reader.qualified_module(IString(argv[1]));
  if (!module || module->full_name().empty()) {
    std::cerr << "tarndump: cannot find " << argv[1] << "\n";
    delete module;
    return 1;
  }
  const int rc = dump_module(std::cout, *module);
  delete module;
  return rc;
}
