// DSL_Address_Space: the memory of one debuggee process as the host sees it
// (locations and ranges, reads and writes, traps, watchpoints, monitors, and
// the modules and sections loaded into it).
#pragma once

#include "culbits.hpp"
#include "culexcp.hpp"
#include "cullist.hpp"
#include "dsltrap.hpp"
#include <rt/istring.hpp>

class CUL_Condition;
class CUL_Segmented_Location;
class DSL_Absolute_Location;
class DSL_Absolute_Range;
class DSL_Address_Space;
class DSL_Loaded_Section;
class DSL_Process;
class DSL_Thread;
class RDR_Module;

class DSL_Loaded_Module {
 public:
  virtual DSL_Address_Space& address_space() const = 0;                   // 0
  virtual const List<DSL_Loaded_Section*>& loaded_sections() const = 0;   // 1
  // The name of the module file, as its reader module keeps it.
  virtual IString name() const = 0;                                       // 2
  virtual bool operator==(const DSL_Loaded_Module& other) const = 0;       // 3
  virtual bool operator!=(const DSL_Loaded_Module& other) const = 0;       // 4
  virtual RDR_Module* rdr_module() const = 0;                             // 5
  virtual ~DSL_Loaded_Module() {}                                         // 6
};

class DSL_Loaded_Section {
 public:
  virtual DSL_Address_Space& address_space() const = 0;                   // 0
  virtual const DSL_Absolute_Location& begin() const = 0;                 // 1
  virtual DSL_Loaded_Module* loaded_module() const = 0;                   // 2
  virtual const IString& name() const = 0;                                // 3
  virtual int is_code() const = 0;                                        // 4
  virtual bool operator==(const DSL_Loaded_Section& other) const = 0;      // 5
  virtual bool operator!=(const DSL_Loaded_Section& other) const = 0;      // 6
  virtual const DSL_Absolute_Range& range() const = 0;                    // 7
  virtual const Unsigned_Bits& size() const = 0;                          // 8
  virtual ~DSL_Loaded_Section() {}                                        // 9
};

class DSL_Address_Space {
 public:
  // Each location or range answered by one of these operations is new and
  // owned by the caller.
  virtual CUL_Segmented_Location* absolute_to_segmented(const DSL_Absolute_Location& location) = 0;  // 0
  virtual DSL_Monitor* add_monitor(const DSL_Absolute_Location& location, unsigned size) = 0;        // 1
  virtual DSL_Trap* add_trap(const DSL_Absolute_Location& location, unsigned max_triggers,
                             unsigned from, unsigned max, unsigned every, CUL_Condition* condition,
                             DSL_Thread* thread) = 0;                                                // 2
  virtual DSL_Watchpoint* add_watchpoint(CUL_Status::Code& status, const DSL_Absolute_Location& location,
                                         unsigned size, DSL_Watchpoint::Access_Type type,
                                         unsigned max_triggers, unsigned from, unsigned max,
                                         unsigned every, DSL_Thread* thread) = 0;                    // 3
  virtual const List<DSL_Loaded_Module*>& loaded_modules() const = 0;                               // 4
  virtual const List<DSL_Loaded_Section*>& loaded_sections() const = 0;                             // 5
  // Text in the flat form (digits of the radix, "0x" only with radix 16) or
  // the segmented form "selector:offset"; null when the text fits neither.
  virtual DSL_Absolute_Location* make_location(const IString& text, unsigned radix) = 0;            // 6
  virtual DSL_Absolute_Location* make_location(const Unsigned_Bits& address) = 0;                   // 7
  virtual DSL_Absolute_Range* make_range(const DSL_Absolute_Location& begin, unsigned size) = 0;    // 8
  virtual DSL_Absolute_Range* memory_block(const DSL_Absolute_Location& location) = 0;              // 9
  virtual const List<DSL_Monitor*>& monitors() const = 0;                                           // 10
  virtual bool operator==(const DSL_Address_Space& other) const = 0;                                 // 11
  virtual bool operator!=(const DSL_Address_Space& other) const = 0;                                 // 12
  virtual unsigned page_size() = 0;                                                                 // 13
  virtual DSL_Process& process() const = 0;                                                         // 14
  // The number of bytes read (a prefix of size; 0 when nothing).
  virtual unsigned read(Byte_String& out, const DSL_Absolute_Location& location, unsigned size) = 0;  // 15
  virtual void remove_monitor(DSL_Monitor& monitor) = 0;                                            // 16
  virtual void remove_trap(DSL_Trap& trap) = 0;                                                     // 17
  virtual void remove_watchpoint(DSL_Watchpoint& watchpoint) = 0;                                   // 18
  virtual DSL_Loaded_Section* section_containing(const DSL_Absolute_Location& location) = 0;        // 19
  virtual DSL_Absolute_Location* segmented_to_absolute(const CUL_Segmented_Location& location) = 0;  // 20
  virtual const List<DSL_Trap*>& traps() const = 0;                                                 // 21
  virtual const List<DSL_Watchpoint::Access_Type>& valid_watchpoint_types() const = 0;              // 22
  virtual const List<DSL_Watchpoint*>& watchpoints() const = 0;                                     // 23
  // The number of bytes written, 0 on failure; data shorter than size is
  // padded with fill.
  virtual unsigned write(const Byte_String& data, const DSL_Absolute_Location& location, unsigned size,
                         unsigned char fill) = 0;                                                   // 24
  virtual ~DSL_Address_Space() {}                                                                   // 25
};
