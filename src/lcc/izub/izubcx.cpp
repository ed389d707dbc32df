// Class-object data of C units: structures built from the interface
// repository for object-model classes used through their C bindings.
#include "izubconv.hpp"
#include "izubintf.hpp"

namespace izub {

// Builds the empty structure, size 0 and no members, that object references point to when their
// class has no entry. It needs both a type list and a name list, where the C++ counterpart needs
// one class list.
ZUB_Class_Object_Data_Cx::ZUB_Class_Object_Data_Cx(LCC_Scope* scope, ZUB_Invoke_Interface& iface)
    : ZUB_Class_Object_Base(2, scope, iface), ZUB_IR_Base(scope) {
  ZUB_Type_Entry b(table());
  _TYPE_INDEX types, names;
  b.BuildTypeListRecord(nullptr, &types);
  b.BuildNameListRecord(nullptr, &names);
  b.BuildStrucRecord(nullptr, "Null_Structure", 0, 0, types, names, &null_structure_);
}

u16 ZUB_Class_Object_Data_Cx::ProcessZubClassObject(DSL_Thread* thread, ZUBAny c, u16 local, _TYPE_INDEX& type,
                                                    ZUB_ClassObjectEntry** entry) {
  return process_class_object(thread, c, local, type, entry, false);
}

// Completing in place applies to C++ class records; here the type is cleared and 0 returned,
// whatever the arguments.
u16 ZUB_Class_Object_Data_Cx::ProcessKVX_ClassData(DSL_Thread*, ZUB_VirtualClassData*, u16, _TYPE_INDEX* type) {
  if (type) *type = null_index();
  return 0;
}

u32 ZUB_Class_Object_Data_Cx::GetIR_InstanceData(ZUBTypeCode tc, const char* scope, u32 offset,
                                                 ZUB_Type_Entry* builder, _TYPE_INDEX* out) {
  IR_Converter conv{*this, table(), false, any_enum_, null_structure_};
  return conv.convert(tc, scope, offset, builder, out);
}

void ZUB_Class_Object_Data_Cx::Build_tk_any_Enumlist(_TYPE_INDEX* out) {
  IR_Converter conv{*this, table(), false, any_enum_, null_structure_};
  // Null scope and builder are fine because any_enumeration returns before using either when
  // classes is false.
  conv.any_enumeration(nullptr, nullptr, out);
}

// Builds the structure of one class, with its ancestors through recursion. There is no class
// definition layer, so *out and rec.type get the same index. Bad data or index gives a null index
// and 0.
u16 ZUB_Class_Object_Data_Cx::ProcessIR_ClassData(DSL_Thread* thread, ZUB_VirtualClassData* data, u16 i,
                                                  _TYPE_INDEX* out) {
  *out = null_index();
  if (!data || i >= data->count) return 0;
  ZUB_VirtualClassRecord& rec = data->records[i];
  char* prefix = nullptr;
  char* last = nullptr;
  BuildParsedClassNames(rec.name, &prefix, &last);
  const char* full = rec.name;
  IR_Converter conv{*this, table(), false, any_enum_, null_structure_};
  ZUBObject iface = LookupId(full);
  // Structures are not nested, so no builder is passed; the types are reachable only by their
  // registered names.
  conv.interface_typedefs(iface, full, nullptr);
  ZUB_Type_Entry b(table());
  if (rec.class_object) {
    // Ancestors are entered before the class's own members, each as a plain entry of its structure
    // type at offset 0, with no base class record around it.
    link_ancestry(
        thread, data, i,
        [&](ZUB_VirtualClassData* od, const char*, _TYPE_INDEX* t) { ProcessIR_ClassData(thread, od, od->own_index, t); },
        [&](const char* name, const _TYPE_INDEX& t) { b.AddNameListEntry(name, t, 0); });
    conv.instance_members(iface, full, [&](const char* name, const _TYPE_INDEX& t, u32 at) {
      b.AddNameListEntry(name, t, at);
    });
  }
  _TYPE_INDEX types, names, st;
  _TYPE_ENTRY* srec = nullptr;
  b.BuildTypeListRecord(nullptr, &types);
  b.BuildNameListRecord(nullptr, &names);
  b.BuildStrucRecord(&srec, last, data->instance_size, static_cast<u16>(b.count()), types, names, &st);
  reinterpret_cast<Type_Structure*>(srec)->flags |= 4 | 2;
  // Registered before ResolveFwdRefNameEntries runs, so that pointers queued under this class's
  // name can find it.
  AddClassNameEntry(full, st, 1);
  rec.type = st;
  *out = st;
  if (iface) FreeObject(iface);
  FreeParsedClassNames(&prefix, &last);
  ResolveFwdRefNameEntries();
  return 1;
}

}  // namespace izub
