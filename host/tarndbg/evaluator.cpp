#include "evaluator.hpp"

#include <dlfcn.h>

#include <algorithm>

#include "ceval.hpp"
#include "cppevalprot.hpp"

extern "C" ExprNode* ParseExpr_C(const char* text);

namespace {

void* library_of(void* symbol) {
  Dl_info info{};
  if (!dladdr(symbol, &info) || !info.dli_fname) return nullptr;
  return dlopen(info.dli_fname, RTLD_NOW | RTLD_NOLOAD);
}

}  // namespace

bool C_Evaluator::initialize(DbgAnyFn* services, bool lasting) {
  if (!_init && !_failed) load();
  if (!_init) return false;
  // Every host hands the same services, which answer for the current host:
  // the evaluator is initialised again only for other ones.
  if (_initialized && lasting && services == _lasting) return true;
  if (_initialized && std::equal(services, services + DBG_SERVICE_SLOTS, _services)) {
    _lasting = lasting ? services : nullptr;
    return true;
  }
  _initialized = _init(table, services) == 0;
  if (_initialized) std::copy(services, services + DBG_SERVICE_SLOTS, _services);
  _lasting = _initialized && lasting ? services : nullptr;
  return _initialized;
}

void C_Evaluator::load() {
  _failed = true;
  void* parser = library_of(reinterpret_cast<void*>(&ParseExpr_C));
  void* runtime = library_of(reinterpret_cast<void*>(&DbgInitialize));
  if (!parser || !runtime) return;
  auto parser_main = reinterpret_cast<DbgLibraryMainFn>(dlsym(parser, "main"));
  auto runtime_main = reinterpret_cast<DbgLibraryMainFn>(dlsym(runtime, "main"));
  if (!parser_main || !runtime_main) return;
  parser_main(table);
  _init = reinterpret_cast<DbgInitializeFn>(runtime_main(table));
  _failed = !_init;
}

bool CPP_Evaluator::initialize(DbgAnyFn* services) {
  if (_started || _failed) return _started;
  _failed = true;
  void* library = dlopen("libcppeval.so", RTLD_NOW | RTLD_NOLOAD);
  if (!library) library = dlopen(TARNDBG_CPPEVAL, RTLD_NOW);
  auto library_main = library ? reinterpret_cast<DbgLibraryMainFn>(dlsym(library, "main")) : nullptr;
  if (!library_main) return false;
  auto init = reinterpret_cast<cppeval::InitializeRunTimeFn>(library_main(table));
  messages = reinterpret_cast<cppeval::QueryMessagesFn>(dlsym(library, "DbgQueryMessages"));
  _started = init && init(table, services) == 0;
  _failed = !_started;
  return _started;
}

CPP_Evaluator::~CPP_Evaluator() {
  if (_started && table[31]) reinterpret_cast<cppeval::TerminateRunTimeFn>(table[31])();
}
