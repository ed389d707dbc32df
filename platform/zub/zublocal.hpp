// Objects of the stand-in object model that live in the debugger's own memory
// (class objects, the repository and its contents): each begins with its
// class's method table, indexed by method token.
#pragma once

#include "zub/zubapi.h"

struct ZubLocalClass {
  ZUBProc methods[ZUB_TOKEN_LIMIT];
};

struct ZubLocalObject {
  const ZubLocalClass* cls;
  virtual ~ZubLocalObject() = default;
};

template <class Fn>
inline ZUBProc zub_proc(Fn fn) {
  return reinterpret_cast<ZUBProc>(fn);
}
