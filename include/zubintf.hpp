// ZUB_Interface: the interface the object-model plug-in hands out through its
// exported entry "main". The debug services call slots 6 and 7 only; the other
// slots take the host's own thread, unit and type objects.
#pragma once

struct _TYPE_INDEX;
class CUL_File_System;
class DSL_Thread;
class LCC_Compiled_Unit;
class USL_Thread;
struct ZUB_ClassObjectEntry;

// The answer of an object check.
struct ZUB_ObjectStatus {
  enum : unsigned short {
    OBJECT_MODEL_TYPE = 0x01,   // the static type is an object-model type
    KVX_CLASS = 0x02,           // the static type is a class compiled as an object-model class
    RESOLVED = 0x04,            // class_object and entry are valid
    FIRST_SEEN = 0x08,          // an object met whose type record was not completed before
    DYNAMIC_DIFFERS = 0x10,     // the type index was replaced by the dynamic class's
    NOT_CONSUMED = 0x20,        // set with 0x10 until a pointer check consumes it
  };
  unsigned short flags;
  unsigned long class_object;   // debuggee address of the dynamic class object
  ZUB_ClassObjectEntry* entry;
};

class ZUB_Interface {
 public:
  virtual unsigned short ZubSetEnablement(unsigned short value) = 0;                          // 0
  virtual void ZubObjectCheck(const USL_Thread& thread, unsigned long address,
                              const LCC_Compiled_Unit& unit, _TYPE_INDEX& type,
                              ZUB_ObjectStatus& status) = 0;                                 // 1
  virtual void ZubObjectAddrCheck(const USL_Thread& thread, unsigned long address,
                                  unsigned short& status) = 0;                               // 2
  virtual unsigned short ZubCalcClassOffset(const LCC_Compiled_Unit& unit, const _TYPE_INDEX& type,
                                            unsigned long& offset) = 0;                      // 3
  virtual unsigned short ZubCalcClassOffset(const USL_Thread& thread, unsigned long address,
                                            const LCC_Compiled_Unit& unit, const _TYPE_INDEX& type,
                                            unsigned long& offset) = 0;                      // 4
  virtual unsigned short ZubCalcClassOffset(const LCC_Compiled_Unit& unit, const _TYPE_INDEX& derived,
                                            const _TYPE_INDEX& base, unsigned long& offset) = 0;  // 5
  // 1 with address set to the code address of the method an object-model
  // dispatch at the thread's position reaches; else 0 with address null.
  virtual unsigned short ZubCalcMethodAddress(const DSL_Thread& thread, char*& address) = 0;  // 6
  virtual void ZubPurgeClassObjectData() = 0;                                                 // 7
  virtual ~ZUB_Interface() {}
};

// The plug-in's exported entry, resolved by the name "main": operation 0
// acquires the interface, 1 releases it; answers 1 for those, 0 otherwise.
typedef unsigned short (*ZUB_Main_Entry)(unsigned char operation, const CUL_File_System* file_system,
                                         ZUB_Interface** out);
