// The object model's libraries as the debugger sees them: zubdbg (inspection
// of objects in the debuggee through a memory-read hook), zub (run time:
// environments, method resolution, the root and metaclass class data), zubtc
// (type codes) and zubir (the interface repository). All calls are
// synchronous; a debuggee address is a 32-bit value and is never dereferenced
// in the debugger's own memory.
#pragma once

#include <cstdint>

extern "C" {

typedef std::uint32_t ZUBAny;  // a debuggee address

// ---- zubdbg ------------------------------------------------------------------

// Reads length bytes of debuggee memory at address; answers the count read.
typedef long (*ZUBPeekFn)(ZUBAny address, long length, void* buffer);
extern ZUBPeekFn ZUBPeek;

// A sequence in the debugger's own memory. Sequences the inspection functions
// answer are owned by the library and stay valid until the next call for the
// same class.
struct ZUBSequence {
  std::uint32_t maximum;
  std::uint32_t length;
  void* buffer;
};

// One element of an instance-data offset list.
struct ZUBClassOffset {
  ZUBAny class_object;
  std::uint32_t offset;  // where that class's instance data lies inside an instance
};

int zubDbgIsObj(ZUBAny address);
ZUBAny zubDbgGetClass(ZUBAny object);
ZUBAny zubDbgResolveMethod(ZUBAny object, ZUBAny ip);
ZUBAny zubDbgGetName(ZUBAny class_object);
std::uint32_t zubDbgGetInstanceSize(ZUBAny class_object);
void zubDbgGetVersionNumbers(ZUBAny class_object, std::uint16_t* major, std::uint16_t* minor);
std::uint32_t zubDbgProtectedDataOffset(ZUBAny class_object);
const ZUBSequence* zubDbgGetInstanceDataOffsets(ZUBAny class_object);  // of ZUBClassOffset
const ZUBSequence* zubDbgGetParents(ZUBAny class_object);              // of ZUBAny
const ZUBSequence* zubDbgGetAllMethodDescriptors(ZUBAny class_object);  // of ZUBAny
const ZUBSequence* zubDbgGetIntroducedMethodDescriptors(ZUBAny class_object);

// The run-time layout in the debuggee. An object's first word holds its class
// object's address. A class object holds 32-bit words at these offsets; each
// {count, address} pair names an array in debuggee memory.
enum : std::uint32_t {
  ZUB_CLASS_MAGIC = 0x4F425A43,   // "CZBO" at ZUB_CO_MAGIC
  ZUB_CO_METACLASS = 0,
  ZUB_CO_MAGIC = 4,
  ZUB_CO_NAME = 8,                // address of the qualified name, "::" between parts
  ZUB_CO_INSTANCE_SIZE = 12,
  ZUB_CO_VERSION = 16,            // major (16 bits), then minor (16 bits)
  ZUB_CO_PROTECTED_OFFSET = 20,
  ZUB_CO_PARENTS = 24,            // {count, address of class-object addresses}
  ZUB_CO_ANCESTRY = 32,           // {count, address of {class object, offset} pairs}, the class included
  ZUB_CO_METHODS = 40,            // {count, address of {descriptor, code address} pairs}
  ZUB_CO_STUBS = 48,              // {count, address of {stub address, method index} pairs}
  ZUB_CO_SIZE = 56,
  ZUB_LIST_LIMIT = 1024           // longer lists in the debuggee are taken as damaged
};

// ---- zub ---------------------------------------------------------------------

struct ZUBEnvironment;
typedef void* ZUBObject;        // an object in the debugger's own memory
typedef void (*ZUBProc)(void);  // cast to the method's own type before the call
typedef std::uint32_t ZUBToken;

// The class data of a class: its class object (null until the class exists)
// and the tokens of its methods.
struct ZUBClassData {
  void* class_object;
  ZUBToken tokens[4];
};

// Method tokens of the stand-in's classes.
enum : ZUBToken {
  ZUB_TOKEN_FREE = 1, ZUB_TOKEN_NEW, ZUB_TOKEN_LOOKUP_ID, ZUB_TOKEN_CONTENTS, ZUB_TOKEN_TYPEDEF_TYPE,
  ZUB_TOKEN_INSTANCE_DATA, ZUB_TOKEN_LIMIT = 8
};

ZUBEnvironment* zubEnvironmentNew(void);
// The procedure the object's class runs for the method token; null when none.
ZUBProc zubResolve(ZUBObject object, ZUBToken token);

extern ZUBClassData ZUBObjectClassData;  // tokens[0]: free
extern ZUBClassData ZUBClassClassData;   // tokens[0]: new (called on a class object)

typedef void (*ZUBFreeFn)(ZUBObject self, ZUBEnvironment* env);
typedef ZUBObject (*ZUBNewFn)(void* class_object, ZUBEnvironment* env);

// ---- zubtc -------------------------------------------------------------------

// Type-code kinds.
enum : std::uint32_t {
  ZUB_tk_null = 1, ZUB_tk_void, ZUB_tk_short, ZUB_tk_long, ZUB_tk_ushort, ZUB_tk_ulong, ZUB_tk_float,
  ZUB_tk_double, ZUB_tk_boolean, ZUB_tk_char, ZUB_tk_octet, ZUB_tk_any, ZUB_tk_TypeCode,
  ZUB_tk_Principal, ZUB_tk_objref, ZUB_tk_struct, ZUB_tk_union, ZUB_tk_enum, ZUB_tk_string,
  ZUB_tk_sequence, ZUB_tk_array,
  ZUB_tk_pointer = 101, ZUB_tk_self, ZUB_tk_foreign
};

struct ZUBTypeCodeRec;
typedef ZUBTypeCodeRec* ZUBTypeCode;

// A parameter of a type code. value points at a const char* for names, at a
// ZUBTypeCode for types and at a long for numbers.
struct ZUBAnyValue {
  ZUBTypeCode type;
  void* value;
};

extern ZUBTypeCode TC__char;
extern ZUBTypeCode TC__long;
extern ZUBTypeCode TC__TypeCode;

std::uint32_t tcKind(ZUBTypeCode tc, ZUBEnvironment* env);
long tcSize(ZUBTypeCode tc, ZUBEnvironment* env);
std::uint16_t tcAlignment(ZUBTypeCode tc, ZUBEnvironment* env);
long tcParmCount(ZUBTypeCode tc, ZUBEnvironment* env);
ZUBAnyValue tcParameter(ZUBTypeCode tc, long index, ZUBEnvironment* env);
// Kind 101 (pointer) takes the target type code as its one argument.
ZUBTypeCode tcNew(std::uint32_t kind, ...);
ZUBTypeCode tcCopy(ZUBTypeCode tc, ZUBEnvironment* env);
void tcFree(ZUBTypeCode tc, ZUBEnvironment* env);

// ---- zubir -------------------------------------------------------------------

extern ZUBClassData RepositoryClassData;     // tokens[0]: lookup by identifier
extern ZUBClassData ContainerClassData;      // tokens[0]: contents
extern ZUBClassData TypeDefClassData;        // tokens[0]: type
extern ZUBClassData InterfaceDefClassData;   // tokens[0]: instance data

// Makes the Repository class; answers its class object.
void* RepositoryNewClass(std::uint32_t major, std::uint32_t minor);

typedef ZUBObject (*ZUBLookupIdFn)(ZUBObject repository, ZUBEnvironment* env, const char* id);
// The contents' buffer belongs to the container and lives until it is freed;
// the caller frees each object in it.
typedef ZUBSequence (*ZUBContentsFn)(ZUBObject container, ZUBEnvironment* env, const char* kind,
                                     int exclude_inherited);
typedef ZUBTypeCode (*ZUBTypeDefTypeFn)(ZUBObject type_def, ZUBEnvironment* env);
typedef ZUBTypeCode (*ZUBInstanceDataFn)(ZUBObject interface_def, ZUBEnvironment* env);

}  // extern "C"
