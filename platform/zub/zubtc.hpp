// The stand-in's type codes: a kind, a size, an alignment and parameters.
// Type codes the repository makes live as long as the repository's tables;
// those made with tcNew or tcCopy are owned by their maker and freed with tcFree.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "zub/zubapi.h"

struct ZubTcParameter {
  enum Kind { NAME, TYPE, NUMBER } kind = NAME;
  std::string name;
  const char* text = nullptr;  // what a NAME parameter's value points at
  ZUBTypeCode type = nullptr;
  long number = 0;
};

struct ZUBTypeCodeRec {
  std::uint32_t kind = 0;
  long size = 0;
  std::uint16_t alignment = 1;
  std::vector<std::unique_ptr<ZubTcParameter>> params;
  bool owned = false;  // made by tcNew or tcCopy

  void add_name(const std::string& n);
  void add_type(ZUBTypeCode t);
  void add_number(long v);
};

// A type code of a kind without parameters (size and alignment by kind).
ZUBTypeCode zub_tc_basic(std::uint32_t kind);
