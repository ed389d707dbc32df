// zub: the object model's run time as the debugger uses it: environments,
// method resolution on objects in the debugger's memory, and the class data of
// the root class (free) and of the metaclass (new).
#include "zublocal.hpp"

struct ZUBEnvironment {
  int unused = 0;
};

extern "C" {

ZUBEnvironment* zubEnvironmentNew(void) { return new ZUBEnvironment; }

ZUBProc zubResolve(ZUBObject object, ZUBToken token) {
  if (!object || token >= ZUB_TOKEN_LIMIT) return nullptr;
  const ZubLocalClass* cls = static_cast<ZubLocalObject*>(object)->cls;
  return cls ? cls->methods[token] : nullptr;
}

ZUBClassData ZUBObjectClassData = {nullptr, {ZUB_TOKEN_FREE, 0, 0, 0}};
ZUBClassData ZUBClassClassData = {nullptr, {ZUB_TOKEN_NEW, 0, 0, 0}};

}  // extern "C"
