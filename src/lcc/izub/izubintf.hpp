// The interface object handed out by the plug-in's entry.
#pragma once

#include "izub.hpp"
#include "tarn/izubstate.hpp"

namespace izub {

// Owns the class-object data built for the debuggee and answers the debugger's queries from it.
// One instance is shared by all holders, counted in objdbg_main.
class ZUB_Invoke_Interface : public ZUB_Interface {
 public:
  explicit ZUB_Invoke_Interface(const CUL_File_System& fs);
  ~ZUB_Invoke_Interface() override;

  unsigned short ZubSetEnablement(unsigned short value) override;
  void ZubObjectCheck(const USL_Thread& thread, unsigned long address, const LCC_Compiled_Unit& unit,
                      _TYPE_INDEX& type, ZUB_ObjectStatus& status) override;
  void ZubObjectAddrCheck(const USL_Thread& thread, unsigned long address, unsigned short& status) override;
  unsigned short ZubCalcClassOffset(const LCC_Compiled_Unit& unit, const _TYPE_INDEX& type,
                                    unsigned long& offset) override;
  unsigned short ZubCalcClassOffset(const USL_Thread& thread, unsigned long address, const LCC_Compiled_Unit& unit,
                                    const _TYPE_INDEX& type, unsigned long& offset) override;
  unsigned short ZubCalcClassOffset(const LCC_Compiled_Unit& unit, const _TYPE_INDEX& derived,
                                    const _TYPE_INDEX& base, unsigned long& offset) override;
  unsigned short ZubCalcMethodAddress(const DSL_Thread& thread, char*& address) override;
  void ZubPurgeClassObjectData() override;

  // The memory hook has no thread argument and reads through this thread; while it is null, such
  // reads give 0 bytes.
  DSL_Thread* current_thread() const { return thread_; }
  bool enabled() const { return enablement_ == 1; }

  void ProcessZubObject(DSL_Thread* thread, const LCC_Compiled_Unit& unit, ZUBAny address, u16 local,
                        _TYPE_INDEX& type, ZUB_ObjectStatus& status);

  // Debuggee memory through the thread's address space.
  static u32 ZubReadObjectData(DSL_Thread* thread, ZUBAny address, u32 length, void* buffer);
  static u32 ZubWriteObjectData(DSL_Thread* thread, ZUBAny address, u32 length, const void* data);

 private:
  void check(ZUBAny address, const LCC_Compiled_Unit& unit, _TYPE_INDEX& type, ZUB_ObjectStatus& status, int depth);
  ZUB_Class_Object_Base* data_for(LCC_Scope* scope);
  void destroy_data();

  // Not owned.
  DSL_Thread* thread_ = nullptr;
  // Holds just 0 or 1, and starts enabled.
  u16 enablement_ = 1;
  // Kept by reference, so the file system given at the first acquire has to outlive the interface.
  const CUL_File_System& fs_;
  // Owned; destroy_data deletes the entries, on a purge as well as at destruction.
  std::vector<ZUB_Class_Object_Base*> data_;
};

// Tells whether ZUBIR was set when the interface was made. It stays true if filtering left the
// value empty, since the pointer is kept.
inline bool state_zubir() { return state().zubir != nullptr; }

// The language of a compiled unit: 2 for C when it has no reader.
u8 unit_language(const LCC_Compiled_Unit& unit);

}  // namespace izub
