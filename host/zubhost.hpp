// The object-model plug-in as the evaluators' host services reach it. The
// host holds the plug-in's interface beside the debug services (the interface
// is use-counted and shared) and answers the object-model services of both
// evaluators with its operations, over the stopped thread and the evaluated
// compiled unit.
//
// Flags the services return, from the plug-in's object status:
//   0x01  an object-model type: the object was found (with 0x08), or the
//         value has an object-model type but holds no object (without 0x08)
//   0x02  a class compiled as an object-model class: its type is not replaced
//   0x08  the object was found; its class object is the instance word
//   0x10  the object's dynamic class differs and the class answered is the
//         dynamic one, reached through a pointer (the expression is built again)
//   0x20  the object's dynamic class differs where no pointer leads to it
// An evaluator that cannot build an expression again (the C evaluator) gets
// neither 0x10 nor 0x20, and 0x02 with every object: it goes on with the
// static type, which a differing dynamic class does not make a mismatch.
#pragma once

#include <cstdint>

#include "evalprot.hpp"
#include "rdrtypes.hpp"

class CUL_File_System;
class DSL_Thread;
class RDR_Object_Module_Reader;
class ZUB_Interface;
struct ZUB_ObjectStatus;

class Host_Object_Model {
 public:
  // Acquires the plug-in's interface through its entry, loading the module
  // by its name (as the debug services do); false when it is not there.
  static bool acquire(const CUL_File_System& fs, const char* module = "OBJDBG");
  static void release();
  static ZUB_Interface* interface();
  // Whether a service was asked about an object of the object model, without
  // the plug-in to answer, since the last call.
  static bool missed();
  // How many times the plug-in was asked anything. It completes type records
  // in place only while asked, so a record read since the count last moved
  // is as it was.
  static std::uint32_t asked() { return asked_; }

  // rebuilds: the evaluator builds the expression again when told the
  // dynamic class differs.
  Host_Object_Model(RDR_Object_Module_Reader& unit, DSL_Thread* thread, bool rebuilds = true)
      : unit_(unit), thread_(thread), rebuilds_(rebuilds) {}

  // The services (slots 20 to 24 and 26); each answers 0, or 1 when an out
  // pointer is missing. Without the plug-in nothing is an object (the checks
  // answer 0 with no flags) and no class offset is known (those answer 1).
  std::uint16_t type_check(std::uint32_t address, const _TYPE_INDEX& type, _TYPE_INDEX* cls, std::uint32_t* flags,
                           std::uint32_t* word);
  std::uint16_t addr_check(std::uint32_t address, std::uint32_t* flags);
  std::uint16_t class_offset(const _TYPE_INDEX* cls, std::uint32_t* offset);
  std::uint16_t class_offset(std::uint32_t object, const _TYPE_INDEX* cls, std::uint32_t* offset);
  std::uint16_t class_offset(const _TYPE_INDEX* derived, const _TYPE_INDEX* base, std::uint32_t* offset);
  std::uint16_t symbol_check(std::uint32_t address, const std::uint8_t* symbol, _TYPE_INDEX* cls,
                             std::uint32_t* flags, std::uint32_t* word);

  static std::uint32_t service_flags(const ZUB_ObjectStatus& status, bool rebuilds = true);

 private:
  static std::uint32_t asked_;
  RDR_Object_Module_Reader& unit_;
  DSL_Thread* thread_;
  bool rebuilds_;
};
