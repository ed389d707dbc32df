// Object checks: walks a value's static type, asks the object model whether
// the address holds an object, resolves its dynamic class and reports the
// outcome; class offsets of object-model classes; and the purge.
#include "dslthrd.hpp"
#include "izubintf.hpp"

namespace izub {

namespace {

// Counts this step in the caller's depth and gives up once more than kChainLimit records have been
// followed. Without the limit, a typedef or class definition that leads back to itself would make
// size_of recurse forever.
const _TYPE_ENTRY* follow(const _TYPE_INDEX& type, int& depth) {
  const _TYPE_ENTRY* e = record_of(type);
  ++depth;
  return depth > kChainLimit ? nullptr : e;
}

// Follows class definitions, typedefs and array elements down to a record that carries a size. An
// unresolved type, an unlisted kind or an overlong chain gives 0, so callers must test for 0
// before dividing. With declared set, records marked with flag 8 answer from the values kept
// aside: size_copy for a class, stored count times element size for an array.
u32 size_of(const _TYPE_INDEX& type, bool declared, int depth) {
  const _TYPE_ENTRY* e = follow(type, depth);
  if (!e) return 0;
  switch (e->kind) {
    case TT_ARRAY: {
      auto* a = reinterpret_cast<const Type_Array*>(e);
      if (!declared || !(a->flags & 8)) return a->size;
      if (!record_of(a->element_type)) return 0;
      u32 count = 0;
      // The count sits unaligned at byte 9 of the record, where check stores it, so it is copied
      // out rather than read through a pointer.
      std::memcpy(&count, reinterpret_cast<const u8*>(e) + 9, 4);
      return count * size_of(a->element_type, true, depth);
    }
    case TT_CLASS: {
      auto* c = reinterpret_cast<const Type_Class*>(e);
      return declared && (c->flags & 8) ? c->size_copy : c->size;
    }
    case TT_STRUCTURE: return reinterpret_cast<const Type_Structure*>(e)->size;
    case TT_REFERENCE: return 4;
    case TT_CLASS_DEF: return size_of(reinterpret_cast<const Type_Class_Def*>(e)->defined_type, declared, depth);
    case 35: return size_of(reinterpret_cast<const Type_Typedef*>(e)->type, declared, depth);
    default: return 0;
  }
}

bool kind_in(const _TYPE_ENTRY* e, std::initializer_list<u8> kinds) {
  if (!e) return false;
  for (u8 k : kinds)
    if (e->kind == k) return true;
  return false;
}

}  // namespace

u32 GetTypeSize(const _TYPE_INDEX& type) { return size_of(type, false, 0); }
u32 GetArrayElementSize(const _TYPE_INDEX& type) { return size_of(type, true, 0); }

ZUB_Class_Object_Base* ZUB_Invoke_Interface::data_for(LCC_Scope* scope) {
  for (ZUB_Class_Object_Base* d : data_)
    if (d->scope() == scope) return d;
  return nullptr;
}

// Entry point of the check. The status is cleared first because check only adds flags as it
// descends, and thread_ is set because the pointer and reference cases read debuggee memory
// through it. An allocation failure ends with no flags set instead of reaching the caller.
void ZUB_Invoke_Interface::ZubObjectCheck(const USL_Thread& thread, unsigned long address,
                                          const LCC_Compiled_Unit& unit, _TYPE_INDEX& type, ZUB_ObjectStatus& s) {
  thread_ = thread.dsl_thread();
  s.flags = 0;
  s.class_object = 0;
  s.entry = nullptr;
  try {
    check(static_cast<ZUBAny>(address), unit, type, s, 0);
  } catch (const std::bad_alloc&) {
    s.flags = 0;
  }
}

// Recurses through arrays, pointers, references and typedefs until it meets a class or structure,
// then lets ProcessZubObject resolve the object at a. x is both input and output: it may come back
// naming the dynamic class. In local, bit 1 reflects state_zubir() and bit 2 is added for a class
// record with flag 4.
void ZUB_Invoke_Interface::check(ZUBAny a, const LCC_Compiled_Unit& u, _TYPE_INDEX& x, ZUB_ObjectStatus& s,
                                 int depth) {
  u16 local = state_zubir() ? 1 : 0;
  if (!enabled() || !x.table || depth > kChainLimit) return;
  _TYPE_ENTRY* r = writable(record_of(x));
  if (!r) return;
  switch (r->kind) {
    case TT_ARRAY: {
      auto* arr = reinterpret_cast<Type_Array*>(r);
      _TYPE_INDEX y = arr->element_type;
      if (!kind_in(record_of(y), {TT_ARRAY, TT_CLASS, TT_CLASS_DEF, TT_REFERENCE, TT_STRUCTURE, 35})) return;
      // The element size must be taken before the element is checked, since the check may change
      // the records it is computed from.
      u32 d = arr->size, e = GetArrayElementSize(y);
      check(a, u, arr->element_type, s, depth + 1);
      // Converts the array once its element has been resolved. With a size of 40 and a declared
      // element size of 8 the count is 5; if the element record now gives 12, the array size
      // becomes 60. Flag 8 keeps a second check from dividing the already converted size.
      if (e != 0 && !(arr->flags & 8) && (s.flags & ZUB_ObjectStatus::RESOLVED)) {
        u32 count = d / e;
        std::memcpy(reinterpret_cast<u8*>(r) + 9, &count, 4);
        arr->size = count * GetTypeSize(y);
        arr->flags |= 8;
      }
      return;
    }
    case TT_CLASS_DEF: {
      _TYPE_INDEX k;
      const _TYPE_ENTRY* rec = nullptr;
      // Swaps r for the record behind the definition, which may be a structure or a class, while x
      // keeps naming the definition.
      if (!ZUB_Type_Entry::GetClassTypeEntry(x, &k, &rec)) return;
      r = writable(rec);
      if (r->kind == TT_STRUCTURE) goto structure;
      [[fallthrough]];
    }
    case TT_CLASS: {
      auto* cls = reinterpret_cast<Type_Class*>(r);
      if (cls->flags & 4) local |= 2;
      if (!(local & 3)) return;
      if (cls->flags & 8) s.flags |= ZUB_ObjectStatus::OBJECT_MODEL_TYPE;
      if (local & 2) s.flags |= ZUB_ObjectStatus::OBJECT_MODEL_TYPE | ZUB_ObjectStatus::KVX_CLASS;
      // The type flags above are set before this test, so a null pointer or an address without an
      // object still reports what its static type is.
      if (a == 0 || !zubDbgIsObj(a)) return;
      if (!(cls->flags & 8)) s.flags |= ZUB_ObjectStatus::FIRST_SEEN;
      ProcessZubObject(thread_, u, a, local, x, s);
      return;
    }
    structure:
    case TT_STRUCTURE: {
      auto* st = reinterpret_cast<Type_Structure*>(r);
      if (!(local & 1)) return;
      // Flag 4 of a structure plays the part that flag 8 plays for a class; in a class record flag
      // 4 selects the KVX path instead.
      if (st->flags & 4) s.flags |= ZUB_ObjectStatus::OBJECT_MODEL_TYPE;
      if (a == 0 || !zubDbgIsObj(a)) return;
      if (!(st->flags & 4)) s.flags |= ZUB_ObjectStatus::FIRST_SEEN;
      ProcessZubObject(thread_, u, a, local, x, s);
      return;
    }
    case TT_POINTER: {
      // Works on a copy of the target, so the pointer record itself is left as it was and only the
      // caller's x is redirected.
      _TYPE_INDEX p = reinterpret_cast<Type_Pointer*>(r)->target;
      if (!kind_in(record_of(p), {TT_CLASS, TT_CLASS_DEF, TT_STRUCTURE, 35})) return;
      u32 v = 0;
      ZubReadObjectData(thread_, a, 4, &v);
      check(v, u, p, s, depth + 1);
      if (!(s.flags & ZUB_ObjectStatus::KVX_CLASS) && (s.flags & ZUB_ObjectStatus::DYNAMIC_DIFFERS) &&
          (s.flags & ZUB_ObjectStatus::NOT_CONSUMED)) {
        // Clearing NOT_CONSUMED makes the innermost pointer alone take the entry's pointer type.
        // For a pointer to a typedef of a pointer to a class, the inner pointer is replaced and
        // the outer one finds the flag gone.
        s.flags &= ~ZUB_ObjectStatus::NOT_CONSUMED;
        if (s.entry) x = s.entry->pointer_type;
      }
      return;
    }
    case TT_REFERENCE: {
      u32 v = 0;
      ZubReadObjectData(thread_, a, 4, &v);
      // Unlike the pointer case, the target index inside the record is passed on, so a changed
      // type is written into the reference record itself.
      check(v, u, reinterpret_cast<Type_Reference*>(r)->target, s, depth + 1);
      return;
    }
    case 35: {
      auto* td = reinterpret_cast<Type_Typedef*>(r);
      _TYPE_INDEX y = td->type;
      check(a, u, y, s, depth + 1);
      // When the dynamic class differs, only this value's type moves past the typedef; writing it
      // into the record would change every other user of the typedef.
      if (!(s.flags & ZUB_ObjectStatus::KVX_CLASS) && (s.flags & ZUB_ObjectStatus::DYNAMIC_DIFFERS)) x = y;
      else td->type = y;
      return;
    }
    default: return;
  }
}

// Finds or creates the class data of the unit's scope, has it resolve the object's class, and
// completes the status. A failure at any step clears the flags, including those check has already
// set.
void ZUB_Invoke_Interface::ProcessZubObject(DSL_Thread* thread, const LCC_Compiled_Unit& u, ZUBAny a, u16 local,
                                            _TYPE_INDEX& x, ZUB_ObjectStatus& s) {
  thread_ = thread;
  LCC_Scope* scope = u.scope();
  u8 language = unit_language(u);
  ZUB_Class_Object_Base* data = data_for(scope);
  bool c_unit = language == 2, cpp_unit = language == 3 || language == 6;
  // No new data is created when the type is already marked as an object-model type and is not a
  // KVX class. If the scope has no data then, the check ends with flags 0.
  if (!c_unit && !cpp_unit) data = nullptr;
  else if (!data && !((s.flags & ZUB_ObjectStatus::OBJECT_MODEL_TYPE) && !(s.flags & ZUB_ObjectStatus::KVX_CLASS))) {
    if (c_unit) data = new ZUB_Class_Object_Data_Cx(scope, *this);
    else data = new ZUB_Class_Object_Data_CPP(scope, *this);
    data_.push_back(data);
  }
  ZUBAny c = data ? zubDbgGetClass(a) : 0;
  ZUB_ClassObjectEntry* entry = nullptr;
  if (!data || !c || !data->ProcessZubClassObject(thread, c, local, x, &entry) || !entry) {
    s.flags = 0;
    return;
  }
  s.class_object = c;
  s.flags |= ZUB_ObjectStatus::RESOLVED | ZUB_ObjectStatus::OBJECT_MODEL_TYPE;
  s.entry = entry;
  if (!(local & 2)) {
    _TYPE_INDEX k;
    // The static class has to be compared before x is overwritten below. Classes on the KVX path
    // skip both steps and keep their static type.
    if (ZUB_Type_Entry::GetClassTypeEntry(x, &k, nullptr) && !same_index(k, entry->class_index))
      s.flags |= ZUB_ObjectStatus::DYNAMIC_DIFFERS | ZUB_ObjectStatus::NOT_CONSUMED;
    x = entry->class_index;
  }
}

// Tests just whether the address holds an object, without resolving its class: status is 5 if it
// does and 0 otherwise, including for address 0 or when checking is disabled.
void ZUB_Invoke_Interface::ZubObjectAddrCheck(const USL_Thread& thread, unsigned long address,
                                              unsigned short& status) {
  thread_ = thread.dsl_thread();
  status = 0;
  if (enabled() && address != 0 && zubDbgIsObj(static_cast<ZUBAny>(address))) status = 5;
}

}  // namespace izub
