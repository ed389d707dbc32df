// tarndump FILE: prints what the readers see in a module.
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>

#include "dump.hpp"
#include "rdrtarn.hpp"

int main(int argc, char** argv) {
  if (argc != 2 || !std::strcmp(argv[1], "--help")) {
    std::cerr << "usage: tarndump FILE\n";
    return 2;
  }
  // A file of the host is named by its full path, so that a relative name
  // given on the command line is found.
  std::string path = argv[1];
  if (char* full = realpath(path.c_str(), nullptr)) {
    path = full;
    std::free(full);
  }
  Tarn_Module_Reader reader{IString("")};
  RDR_Module* module = reader.qualified_module(IString(path.c_str()));
  if (!module || module->full_name().empty()) {
    std::cerr << "tarndump: cannot find " << argv[1] << "\n";
    delete module;
    return 1;
  }
  const int rc = dump_module(std::cout, *module);
  delete module;
  return rc;
}
