// The C evaluator's function table, filled by the entries ("main") of the
// parser's and the runtime's libraries; both are linked in, and their entries
// are found through the libraries that hold their exported functions.
#pragma once

#include "evalprot.hpp"

class C_Evaluator {
 public:
  // Initialises the table for a host's services; false without an evaluator.
  bool initialize(DbgAnyFn* services);
  DbgAnyFn table[DBG_RUNTIME_SLOTS] = {};

 private:
  void load();
  DbgInitializeFn _init = nullptr;
  bool _failed = false;
};
