// Conversion of repository type codes into synthetic records, shared by the
// class-object data of C units (structures) and of C++ units (classes nested
// through class definitions).
#pragma once

#include "izub.hpp"

namespace izub {

struct IR_Converter {
  ZUB_IR_Base& ir;
  ZUB_Debug_Type_Table& table;
  bool classes;                 // C++ units: class records and class definitions
  _TYPE_INDEX& any_enum;        // the "_type" enumeration, made once
  const _TYPE_INDEX& placeholder;

  // Converts tc placed at offset; answers offset plus the type code's size.
  u32 convert(ZUBTypeCode tc, const char* scope, u32 offset, ZUB_Type_Entry* builder, _TYPE_INDEX* out,
              int depth = 0);
  // The "_type" enumeration (and, for classes, a class definition of it added
  // to the builder).
  void any_enumeration(const char* scope, ZUB_Type_Entry* builder, _TYPE_INDEX* out);
  // The named types an interface declares (any, struct, union, enum,
  // sequence), made under names scoped by the class's full name.
  void interface_typedefs(ZUBObject iface, const char* full, ZUB_Type_Entry* builder);
  // The interface's instance data, member by member, placed by alignment from 0.
  void instance_members(ZUBObject iface, const char* full,
                        const std::function<void(const char* name, const _TYPE_INDEX& type, u32 offset)>& add);

 private:
  u32 aggregate(ZUBTypeCode tc, u32 kind, const char* scope, u32 offset, ZUB_Type_Entry* builder,
                _TYPE_INDEX* out, int depth);
  // Adds a member to the aggregate's pending entries.
  void member(ZUB_Type_Entry& b, const char* name, const _TYPE_INDEX& type, u32 offset);
};

}  // namespace izub
