// Class offsets of object-model classes inside objects whose layout is known
// only at run time.
#include "izubintf.hpp"

namespace izub {

// Finds the offset of an object-model class inside an object from a list of class entries, each
// with a table of types and instance offsets. A type is first reduced to its class or structure
// record, then matched by class index or by class object. The interface functions pick the data
// for the unit's scope and answer 0 when not enabled. The lookups write an offset only on a match,
// so callers have to set it to 0 beforehand.
bool ZUB_Class_Object_Base::is_object_model_type(const _TYPE_INDEX& type, _TYPE_INDEX* k) {
  const _TYPE_ENTRY* rec = nullptr;
  if (!ZUB_Type_Entry::GetClassTypeEntry(type, k, &rec)) return false;
  if (rec->kind == TT_CLASS) return reinterpret_cast<const Type_Class*>(rec)->flags & 8;
  return reinterpret_cast<const Type_Structure*>(rec)->flags & 4;
}

u16 ZUB_Class_Object_Base::GetClassOffset(const _TYPE_INDEX& type, u32* offset) {
  _TYPE_INDEX k;
  if (!is_object_model_type(type, &k)) return 0;
  for (ZUB_ClassObjectEntry* e = head_; e; e = e->next) {
    if (!same_index(e->class_index, k)) continue;
    // own_index selects the class's own record in its table; an index at or past count has no
    // record to read, so the lookup fails.
    if (!e->data || e->data->own_index >= e->data->count) return 0;
    *offset = e->data->records[e->data->own_index].instance_offset;
    return 1;
  }
  return 1;  // an object-model class with no entry yet lies at offset 0
}

// Searches the table that belongs to the given class object, so type may be any class listed
// there. Unlike the form above, a missing entry or record returns 0.
u16 ZUB_Class_Object_Base::GetClassOffset(ZUBAny c, const _TYPE_INDEX& type, u32* offset) {
  _TYPE_INDEX k;
  if (!is_object_model_type(type, &k)) return 0;
  for (ZUB_ClassObjectEntry* e = head_; e; e = e->next) {
    if (e->class_object != c || !e->data) continue;
    for (u32 r = 0; r < e->data->count; ++r)
      if (same_index(e->data->records[r].type, k)) {
        *offset = e->data->records[r].instance_offset;
        return 1;
      }
    return 0;
  }
  return 0;
}

u16 ZUB_Class_Object_Base::GetClassOffset(const _TYPE_INDEX& derived, const _TYPE_INDEX& base, u32* offset) {
  _TYPE_INDEX d, b;
  if (!is_object_model_type(derived, &d) || !is_object_model_type(base, &b)) return 0;
  for (ZUB_ClassObjectEntry* e = head_; e; e = e->next) {
    if (!same_index(e->class_index, d)) continue;
    if (!e->data) return 0;
    for (u32 r = 0; r < e->data->count; ++r)
      if (same_index(e->data->records[r].type, b)) {
        *offset = e->data->records[r].instance_offset;
        break;
      }
    return 1;  // a base outside the ancestry answers offset 0
  }
  // A derived class without an entry is a failure here, while the one-type form answers 1 in that
  // case.
  return 0;
}

unsigned short ZUB_Invoke_Interface::ZubCalcClassOffset(const LCC_Compiled_Unit& unit, const _TYPE_INDEX& type,
                                                        unsigned long& offset) {
  offset = 0;
  if (!enabled()) return 0;
  ZUB_Class_Object_Base* d = data_for(unit.scope());
  // Has to start at 0, since GetClassOffset can return 1 without writing it.
  u32 off = 0;
  u16 r = d ? d->GetClassOffset(type, &off) : 0;
  offset = off;
  return r;
}

unsigned short ZUB_Invoke_Interface::ZubCalcClassOffset(const USL_Thread& thread, unsigned long address,
                                                        const LCC_Compiled_Unit& unit, const _TYPE_INDEX& type,
                                                        unsigned long& offset) {
  thread_ = thread.dsl_thread();
  offset = 0;
  // Enablement is tested before the object model is asked anything.
  if (!enabled() || address == 0 || !zubDbgIsObj(static_cast<ZUBAny>(address))) return 0;
  ZUB_Class_Object_Base* d = data_for(unit.scope());
  if (!d) return 0;
  u32 off = 0;
  // The class is asked for only after the address has passed the tests for 0 and for being an
  // object.
  u16 r = d->GetClassOffset(zubDbgGetClass(static_cast<ZUBAny>(address)), type, &off);
  offset = off;
  return r;
}

unsigned short ZUB_Invoke_Interface::ZubCalcClassOffset(const LCC_Compiled_Unit& unit, const _TYPE_INDEX& derived,
                                                        const _TYPE_INDEX& base, unsigned long& offset) {
  offset = 0;
  if (!enabled()) return 0;
  ZUB_Class_Object_Base* d = data_for(unit.scope());
  u32 off = 0;
  u16 r = d ? d->GetClassOffset(derived, base, &off) : 0;
  offset = off;
  return r;
}

}  // namespace izub
