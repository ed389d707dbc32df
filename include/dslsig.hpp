// DSL_Signal: the host's view of one kind of exception a debuggee thread can
// raise, with the masks that say how the debugger reacts to it.
#pragma once

#include "cullist.hpp"
#include <rt/istring.hpp>

class DSL_Signal {
 public:
  // Flag bits of a mask: 1 report, 2 pass to the program, 4 stop.
  using Mask = unsigned char;
  enum : unsigned char { Report = 1, Pass = 2, Stop = 4 };

  virtual Mask default_mask() const = 0;                          // 0
  virtual const IString& name() const = 0;                        // 1
  virtual bool operator==(const DSL_Signal& other) const = 0;      // 2
  virtual bool operator!=(const DSL_Signal& other) const = 0;      // 3
  virtual const List<Mask>& valid_masks() const = 0;              // 4
  virtual ~DSL_Signal() {}                                        // 5
  virtual unsigned id() const = 0;                                // 6
};
