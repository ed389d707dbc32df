#include "hfsetup.hpp"

#include "regi386.hpp"

Host_Services::Host_Services(const IString& message_file)
    : type(host_i386::make_processor_type(disassembler)),
      cpu_name("cpu0"),
      processor(new HSL_Processor(*type, cpu_name)),
      product(dispatcher),
      file_system(&product, message_file, IString()),
      reader(IString(), file_system) {}

// The dispatcher's thread ends last, after the objects its events use.
Host_Services::~Host_Services() { dispatcher.flush_queue(); }
