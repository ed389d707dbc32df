// CUL_Exception: what the debug services throw, with the thrower's source
// file, line and a status code.
#pragma once

#include <cstdint>
#include <rt/istring.hpp>

class CUL_Status {
 public:
  enum Code : std::uint16_t {
    OK = 0,
    Failed = 1,                     // a load failed, a watchpoint was not installed
    Invalid_Access_Type = 4,        // watchpoint access type not valid
    Other_Address_Space = 8,        // location of another address space
    Module_Not_In_Address_Space = 10,
    No_Watchpoint_Resource = 12,
    Watchpoint_Not_Aligned = 13,    // address not a multiple of the size
    Invalid_Request = 999           // request not valid in the current state
  };
};

class CUL_Exception {
 public:
  CUL_Exception(IString file, unsigned line, CUL_Status::Code code)
      : _file(file), _line(line), _code(code) {}

  const IString& file_name() const { return _file; }
  unsigned line_number() const { return _line; }
  CUL_Status::Code status_code() const { return _code; }

 private:
  IString _file;
  std::uint32_t _line;
  CUL_Status::Code _code;
};
