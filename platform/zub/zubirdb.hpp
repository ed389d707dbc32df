// The interface repository's contents: interfaces read from the repository
// files, each with its typedefs and its instance data, as type codes.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "zubtc.hpp"

struct ZubIrInterface {
  std::string id;                      // the qualified class name
  std::vector<ZUBTypeCode> typedefs;   // in the order written
  ZUBTypeCode instance_data = nullptr; // a struct, or null when the interface declares no data
};

struct ZubIrDatabase {
  std::vector<std::unique_ptr<ZubIrInterface>> interfaces;
  std::vector<std::unique_ptr<ZUBTypeCodeRec>> codes;  // every type code made while reading
  std::string errors;                                  // one line per rejected file or entry

  const ZubIrInterface* find(const char* id) const;
  // Reads one repository file; false (with a line in errors) when it cannot be read or parsed.
  bool read_file(const std::string& path);
  bool read_text(const std::string& text, const std::string& origin);
};

// The database of the files named in the ZUBIR setting (";" between names),
// read once per distinct setting and kept for the life of the process.
const ZubIrDatabase& zub_ir_database();
