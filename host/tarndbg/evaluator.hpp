// The C evaluator's function table, filled by the entries ("main") of the
// parser's and the runtime's libraries; both are linked in, and their entries
// are found through the libraries that hold their exported functions.
#pragma once

#include "cppevalprot.hpp"
#include "evalprot.hpp"

class C_Evaluator {
 public:
  // Initialises the table for a host's services; false without an evaluator.
  // A table that stays as it is (lasting) is known again by its address.
  bool initialize(DbgAnyFn* services, bool lasting = false);
  DbgAnyFn table[DBG_RUNTIME_SLOTS] = {};

 private:
  void load();
  DbgInitializeFn _init = nullptr;
  bool _failed = false;
  // The services the evaluator was last initialised with.
  bool _initialized = false;
  DbgAnyFn _services[DBG_SERVICE_SLOTS] = {};
  const DbgAnyFn* _lasting = nullptr;
};

// The C++ evaluator's function table, filled by the entry ("main") of its
// library. It is started once, over the service table of the first host,
// whose services answer for whichever host is current.
class CPP_Evaluator {
 public:
  ~CPP_Evaluator();
  // False without an evaluator.
  bool initialize(DbgAnyFn* services);
  DbgAnyFn table[DBG_RUNTIME_SLOTS] = {};
  // The library's export of the front end's messages; null without one.
  cppeval::QueryMessagesFn messages = nullptr;

 private:
  bool _started = false;
  bool _failed = false;
};
