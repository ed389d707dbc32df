// Access to the object model's interface repository and type codes, bound
// once per process by the first class-object data made while a repository is
// configured.
#include <cstdlib>

#include "../izub.hpp"
#include "izubstate.hpp"

namespace izub {

u16 ZUB_IR_Base::_LoadAttempt = 0;
u16 ZUB_IR_Base::_Initialized = 0;
ZUBEnvironment* ZUB_IR_Base::_pEnvironment = nullptr;
ZUBObject ZUB_IR_Base::_pRepository = nullptr;

const ZUB_IR_Base::KindName ZUB_IR_Base::_tk_any_enumlist[24] = {
    {"Null     ", 1},   {"Void     ", 2},   {"Short    ", 3},   {"Long     ", 4},   {"Ushort   ", 5},
    {"Ulong    ", 6},   {"Float    ", 7},   {"Double   ", 8},   {"Boolean  ", 9},   {"Char     ", 10},
    {"Octet    ", 11},  {"Any      ", 12},  {"Typecode ", 13},  {"Principal", 14},  {"Objref   ", 15},
    {"Struct   ", 16},  {"Union    ", 17},  {"Enum     ", 18},  {"String   ", 19},  {"Sequence ", 20},
    {"Array    ", 21},  {"Pointer  ", 101}, {"Self     ", 102}, {"Foreign  ", 103}};

namespace {

template <class Fn>
Fn method(ZUBObject object, const ZUBClassData& data) {
  return reinterpret_cast<Fn>(zubResolve(object, data.tokens[0]));
}

ZUBObject new_repository(ZUBEnvironment* env) {
  void* cls = RepositoryClassData.class_object;
  if (!cls) RepositoryNewClass(2, 0);
  cls = RepositoryClassData.class_object;
  if (!cls) cls = RepositoryNewClass(2, 0);
  auto make = reinterpret_cast<ZUBNewFn>(zubResolve(cls, ZUBClassClassData.tokens[0]));
  return make ? make(cls, env) : nullptr;
}

}  // namespace

ZUB_IR_Base::ZUB_IR_Base(LCC_Scope* scope) : ZUB_Class_Names(scope) {
  if (_LoadAttempt || _Initialized) return;
  _LoadAttempt = 1;
  if (!state().zubir) {
    _Initialized = 0;
    return;
  }
  if (!_pEnvironment) _pEnvironment = zubEnvironmentNew();  // one environment for the process
  _pRepository = new_repository(_pEnvironment);
  _Initialized = 1;
}

// The repository is shared by every class-object data and the binding is made
// once, so it stays until the plug-in is unloaded instead of going with the
// first class-object data destroyed.
ZUB_IR_Base::~ZUB_IR_Base() = default;

void ZUB_IR_Base::ResetBindingForTests() {
  if (_pRepository) FreeObjectStatic(_pRepository, _pEnvironment);
  _pRepository = nullptr;
  _LoadAttempt = _Initialized = 0;
}

void ZUB_IR_Base::FreeObjectStatic(ZUBObject object, ZUBEnvironment* env) {
  if (!object) return;
  if (auto free = method<ZUBFreeFn>(object, ZUBObjectClassData)) free(object, env);
}

u32 ZUB_IR_Base::TypeCode_Kind(ZUBTypeCode tc) { return tcKind(tc, _pEnvironment); }
u32 ZUB_IR_Base::TypeCode_Size(ZUBTypeCode tc) { return static_cast<u32>(tcSize(tc, _pEnvironment)); }
u16 ZUB_IR_Base::TypeCode_Alignment(ZUBTypeCode tc) { return tcAlignment(tc, _pEnvironment); }
u32 ZUB_IR_Base::TypeCode_ParmCount(ZUBTypeCode tc) {
  long n = tcParmCount(tc, _pEnvironment);
  return n < 0 ? 0 : static_cast<u32>(n);
}
ZUBAnyValue ZUB_IR_Base::TypeCode_Parameter(ZUBTypeCode tc, u32 index) {
  return tcParameter(tc, static_cast<long>(index), _pEnvironment);
}
ZUBTypeCode ZUB_IR_Base::TypeCode_New(u32 kind, ZUBTypeCode argument) { return tcNew(kind, argument); }
ZUBTypeCode ZUB_IR_Base::TypeCode_Copy(ZUBTypeCode tc) { return tcCopy(tc, _pEnvironment); }
void ZUB_IR_Base::TypeCode_Free(ZUBTypeCode tc) { tcFree(tc, _pEnvironment); }

const char* ZUB_IR_Base::ParameterName(ZUBTypeCode tc, u32 index) {
  ZUBAnyValue v = TypeCode_Parameter(tc, index);
  if (!v.value || tcKind(v.type, _pEnvironment) != ZUB_tk_string) return nullptr;
  return *static_cast<const char* const*>(v.value);
}

ZUBTypeCode ZUB_IR_Base::ParameterType(ZUBTypeCode tc, u32 index) {
  ZUBAnyValue v = TypeCode_Parameter(tc, index);
  if (!v.value || tcKind(v.type, _pEnvironment) != ZUB_tk_TypeCode) return nullptr;
  return *static_cast<const ZUBTypeCode*>(v.value);
}

ZUBObject ZUB_IR_Base::LookupId(const char* id) {
  if (!_pRepository) return nullptr;
  auto fn = method<ZUBLookupIdFn>(_pRepository, RepositoryClassData);
  return fn ? fn(_pRepository, _pEnvironment, id) : nullptr;
}

ZUBSequence ZUB_IR_Base::ContainerContents(ZUBObject container, const char* kind) {
  auto fn = method<ZUBContentsFn>(container, ContainerClassData);
  if (!fn) return ZUBSequence{0, 0, nullptr};
  return fn(container, _pEnvironment, kind, 1);
}

ZUBTypeCode ZUB_IR_Base::TypeDefGetType(ZUBObject type_def) {
  auto fn = method<ZUBTypeDefTypeFn>(type_def, TypeDefClassData);
  return fn ? fn(type_def, _pEnvironment) : nullptr;
}

ZUBTypeCode ZUB_IR_Base::GetInstanceData(ZUBObject interface_def) {
  auto fn = method<ZUBInstanceDataFn>(interface_def, InterfaceDefClassData);
  return fn ? fn(interface_def, _pEnvironment) : nullptr;
}

void ZUB_IR_Base::FreeObject(ZUBObject object) { FreeObjectStatic(object, _pEnvironment); }

void ZUB_IR_Base::GetIR_InstanceDataName(ZUBTypeCode tc, const char* scope, const char* suffix, char** out) {
  static const char* const names[] = {"Null",    "Void",  "Short", "Long", "Ushort",   "Ulong",    "Float",
                                      "Double",  "Boolean", "Char", "Octet", "Any", "Typecode", "Principal"};
  *out = nullptr;
  std::string base;
  char* made = nullptr;
  u32 kind = TypeCode_Kind(tc);
  if (kind >= 1 && kind <= 14) base = names[kind - 1];
  else if (kind >= ZUB_tk_objref && kind <= ZUB_tk_enum) base = ParameterName(tc, 0) ? ParameterName(tc, 0) : "";
  else if (kind == ZUB_tk_string) base = "String";
  else if (kind == ZUB_tk_sequence || kind == ZUB_tk_array) {
    GetIR_InstanceDataName(ParameterType(tc, 0), scope, kind == ZUB_tk_sequence ? "_Sequence" : "_Array", &made);
  } else if (kind == ZUB_tk_pointer) {
    ZUBTypeCode target = ParameterType(tc, 0);
    if (TypeCode_Kind(target) == ZUB_tk_self) base = scope ? scope : "";
    else GetIR_InstanceDataName(target, scope, "_Pointer", &made);
  } else if (kind == ZUB_tk_self) base = ParameterName(tc, 0) ? ParameterName(tc, 0) : "";
  else if (kind == ZUB_tk_foreign) base = ParameterName(tc, 1) ? ParameterName(tc, 1) : "";
  else base = "Unknown";
  if (made) {
    base = made;
    FreeIR_InstanceDataName(&made);
  }
  std::string text = base + (suffix ? suffix : "");
  *out = static_cast<char*>(std::malloc(text.size() + 1));
  if (*out) std::memcpy(*out, text.c_str(), text.size() + 1);
}

void ZUB_IR_Base::FreeIR_InstanceDataName(char** text) {
  std::free(*text);
  *text = nullptr;
}

}  // namespace izub
