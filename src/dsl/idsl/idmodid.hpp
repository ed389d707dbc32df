// What tells one load of a module file from another: the file as its reader
// names it, the file's size and time of last write as the reader reads them,
// and where each of its sections is loaded. Two loads of equal identity hold
// the same code and debug information at the same addresses, in whatever
// process; what is known of one holds for the other. An object's address
// tells nothing: a freed module's may be reused by the next.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

class DSL_Loaded_Module;
class RDR_Module;

struct Module_Identity {
  struct Placed {
    std::string name;
    unsigned long begin = 0, size = 0;
    bool code = false;
    bool operator==(const Placed&) const = default;
  };
  std::string file;
  unsigned long size = 0;
  // Year, month, day, hour, minutes, seconds, sub-seconds; all 0 when the
  // reader gives no time.
  std::array<unsigned, 7> written{};
  std::vector<Placed> sections;
  std::uint64_t digest = 0;
  bool operator==(const Module_Identity&) const = default;

  // The identity of the module as loaded; asks its reader of the file.
  static Module_Identity of(const DSL_Loaded_Module& m);
  // A digest of every byte of the module's file as its reader reads it;
  // never 0.
  static std::uint64_t digest_of(const RDR_Module& file);
};
