// Everything the host builds before it starts the debug services: the
// dispatcher, the disassembler and i386 processor model, the product and
// file-system objects with the debug services' message file, and the module
// reader over them.
#pragma once

#include <memory>

#include "disasm.hpp"
#include "dispatch.hpp"
#include "hostlib.hpp"
#include "hslproc.hpp"
#include "rdrtarn.hpp"

struct Host_Services {
  // message_file: the path of the debug services' message file.
  explicit Host_Services(const IString& message_file);
  ~Host_Services();
  Host_Services(const Host_Services&) = delete;
  Host_Services& operator=(const Host_Services&) = delete;

  Host_Dispatcher dispatcher;
  Host_Disassembler disassembler;
  std::unique_ptr<HSL_Processor_Type> type;
  IString cpu_name;
  std::unique_ptr<HSL_Processor> processor;
  Host_Product product;
  Host_File_System file_system;
  Tarn_Module_Reader reader;
};
