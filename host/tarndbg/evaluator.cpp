#include "evaluator.hpp"

#include <dlfcn.h>

#include "ceval.hpp"

extern "C" ExprNode* ParseExpr_C(const char* text);

namespace {

void* library_of(void* symbol) {
  Dl_info info{};
  if (!dladdr(symbol, &info) || !info.dli_fname) return nullptr;
  return dlopen(info.dli_fname, RTLD_NOW | RTLD_NOLOAD);
}

}  // namespace

bool C_Evaluator::initialize(DbgAnyFn* services) {
  if (!_init && !_failed) load();
  return _init && _init(table, services) == 0;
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
