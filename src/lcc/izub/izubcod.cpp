// Class-object data of one scope: per class object met in the debuggee, the
// run-time layout of its ancestry (virtual class data) and its entry with the
// synthetic records that describe it.
#include <algorithm>
#include <cstdlib>

#include "izubintf.hpp"

namespace izub {

ZUB_Class_Object_Base::ZUB_Class_Object_Base(u8 language, LCC_Scope* scope, ZUB_Invoke_Interface& iface)
    : language_(language), scope_(scope), table_(new ZUB_Debug_Type_Table), iface_(iface) {}

// Each entry owns its virtual class data, while its name lies in the same allocation as the entry
// and goes with it. The next pointer must be saved before the entry is freed.
ZUB_Class_Object_Base::~ZUB_Class_Object_Base() {
  ZUB_ClassObjectEntry* e = head_;
  while (e) {
    ZUB_ClassObjectEntry* n = e->next;
    FreeVirtualClassData(&e->data);
    std::free(e);
    e = n;
  }
  delete table_;
}

u32 ZUB_Class_Object_Base::ZubReadObjectData(DSL_Thread* thread, ZUBAny address, u32 length, void* buffer) {
  return ZUB_Invoke_Interface::ZubReadObjectData(thread, address, length, buffer);
}

// The caller's buffer must hold kNameRead bytes. It is zeroed first so that a read that fills only
// part of it still leaves a terminated string.
void ZUB_Class_Object_Base::read_name(DSL_Thread* thread, ZUBAny class_object, char* name) {
  std::memset(name, 0, kNameRead);
  ZubReadObjectData(thread, zubDbgGetName(class_object), kNameRead, name);
  name[kNameRead - 1] = 0;  // a longer name is cut, never read past the buffer
}

// Appends an entry that takes over data. If type does not lead to a class, the entry is still
// added with null types and the caller's type is set to null, which link_ancestry relies on. If
// allocation fails, *entry is null and nothing is added.
void ZUB_Class_Object_Base::AddClassObjectEntry(ZUB_VirtualClassData* data, ZUBAny class_object, const char* name,
                                                _TYPE_INDEX& type, ZUB_ClassObjectEntry** entry) {
  std::size_t n = name ? std::strlen(name) : 0;
  // The name is stored straight after the structure in exactly n bytes. It has no terminating
  // zero, so readers must use name_length.
  auto* e = static_cast<ZUB_ClassObjectEntry*>(std::calloc(1, sizeof(ZUB_ClassObjectEntry) + n));
  if (entry) *entry = e;
  if (!e) return;
  ring_append(head_, e);
  _TYPE_INDEX k;
  if (ZUB_Type_Entry::GetClassTypeEntry(type, &k, nullptr)) {
    ZUB_Type_Entry b(*table_);
    b.BuildPointerRecord(nullptr, type, &e->pointer_type);
    e->type = type;
    e->class_index = k;
  } else {
    type = null_index();
  }
  e->data = data;
  e->class_object = class_object;
  e->name_length = static_cast<u16>(n);
  e->name = reinterpret_cast<char*>(e + 1);
  if (n) std::memcpy(e->name, name, n);
}

// The outputs and the result are separate answers: data and entry are filled in whenever the class
// object is known, while 0 can still mean that its entry has no type fitting the request.
// process_class_object uses such an entry again instead of building a second one.
u16 ZUB_Class_Object_Base::FindClassObjectEntry(ZUBAny class_object, const _TYPE_INDEX& type,
                                                ZUB_VirtualClassData** data, ZUB_ClassObjectEntry** entry) {
  if (data) *data = nullptr;
  if (entry) *entry = nullptr;
  for (ZUB_ClassObjectEntry* e = head_; e; e = e->next) {
    if (e->class_object != class_object) continue;
    if (data) *data = e->data;
    if (entry) *entry = e;
    // An entry with a type of its own always matches, and a null type asks merely whether the
    // class object is known.
    if (!is_null(e->type) || any_part_zero(type)) return 1;
    _TYPE_INDEX k;
    // An entry without its own type still matches if the requested class is one of its ancestry
    // records, so a result reached through an ancestor is found again next time.
    if (e->data && ZUB_Type_Entry::GetClassTypeEntry(type, &k, nullptr))
      for (u32 r = 0; r < e->data->count; ++r)
        if (same_index(e->data->records[r].type, k)) return 1;
    return 0;
  }
  return 0;
}

// Stores the class of type in record i. The entry's own type is filled in only when i is the
// entry's own class and no class index was set before, so an earlier type is not replaced.
void ZUB_Class_Object_Base::UpdateClassObjectEntry(ZUB_ClassObjectEntry* entry, u16 i, const _TYPE_INDEX& type) {
  if (!entry || !entry->data || i >= entry->data->count) return;
  _TYPE_INDEX k;
  if (!ZUB_Type_Entry::GetClassTypeEntry(type, &k, nullptr)) return;
  entry->data->records[i].type = k;
  if (entry->data->own_flag && i == entry->data->own_index && entry->class_index.table == nullptr) {
    ZUB_Type_Entry b(*table_);
    b.BuildPointerRecord(nullptr, type, &entry->pointer_type);
    entry->type = type;
    entry->class_index = k;
  }
}

// Matches a class record to the ancestry by its second name. Only class records with flag 4
// qualify, and *i is left untouched when the result is 0.
u16 ZUB_Class_Object_Base::FindClassDataIndex(ZUB_VirtualClassData* data, const _TYPE_INDEX& type, u16* i) {
  const _TYPE_ENTRY* rec = nullptr;
  if (!data || !ZUB_Type_Entry::GetClassTypeEntry(type, nullptr, &rec) || rec->kind != TT_CLASS) return 0;
  auto* cls = reinterpret_cast<const Type_Class*>(rec);
  if (!(cls->flags & 4) || !cls->second_name) return 0;
  for (u32 r = 0; r < data->count; ++r)
    if (data->records[r].name && std::strcmp(data->records[r].name, cls->second_name) == 0) {
      *i = static_cast<u16>(r);
      return 1;
    }
  return 0;
}

// Builds one record per class in the offset list, in list order. An empty list, or one longer than
// ZUB_LIST_LIMIT, is refused before the allocation size is computed from it. The caller owns the
// result until an entry takes it over.
u16 ZUB_Class_Object_Base::BuildVirtualClassData(DSL_Thread* thread, const ZUBSequence* offsets, ZUBAny class_object,
                                                 ZUB_VirtualClassData** out) {
  *out = nullptr;
  u32 count = offsets ? offsets->length : 0;
  if (count == 0 || count > ZUB_LIST_LIMIT || !offsets->buffer) return 0;
  std::size_t size = offsetof(ZUB_VirtualClassData, records) + count * sizeof(ZUB_VirtualClassRecord);
  auto* d = static_cast<ZUB_VirtualClassData*>(std::calloc(1, size));
  if (!d) return 0;
  // Starts one past the last record, meaning not found. With three classes it is 3, and becomes 1
  // if the class itself is second in the list; own_flag tells the two cases apart.
  d->own_index = static_cast<u16>(count);
  d->count = count;
  auto* list = static_cast<const ZUBClassOffset*>(offsets->buffer);
  for (u32 i = 0; i < count; ++i) {
    ZUB_VirtualClassRecord& r = d->records[i];
    r.class_object = list[i].class_object;
    r.instance_offset = list[i].offset;
    r.protected_offset = zubDbgProtectedDataOffset(r.class_object);
    char name[kNameRead];
    read_name(thread, r.class_object, name);
    r.name = static_cast<char*>(std::malloc(std::strlen(name) + 1));
    if (!r.name) {
      // Works on a half-filled block because calloc left the names not yet reached null, and
      // freeing null does nothing.
      FreeVirtualClassData(&d);
      return 0;
    }
    std::strcpy(r.name, name);
    if (r.class_object == class_object) {
      d->own_flag = 1;
      d->own_index = static_cast<u16>(i);
      d->instance_size = zubDbgGetInstanceSize(class_object);
      zubDbgGetVersionNumbers(class_object, &d->major, &d->minor);
    }
  }
  *out = d;
  return 1;
}

// Fills in record types that were unknown when the data was built, using entries added since. It
// has to run again after new entries appear, as process_class_object does after adding one.
void ZUB_Class_Object_Base::UpdateVirtualClassData(ZUB_VirtualClassData* data) {
  if (!data) return;
  for (u32 r = 0; r < data->count; ++r) {
    if (!any_part_zero(data->records[r].type)) continue;
    ZUB_ClassObjectEntry* e = nullptr;
    if (FindClassObjectEntry(data->records[r].class_object, null_index(), nullptr, &e) && e)
      data->records[r].type = e->class_index;
  }
}

// Frees the block and its names but not the data its records point to, which belongs to the
// entries of those other classes.
void ZUB_Class_Object_Base::FreeVirtualClassData(ZUB_VirtualClassData** data) {
  if (!*data) return;
  for (u32 r = 0; r < (*data)->count; ++r) std::free((*data)->records[r].name);
  std::free(*data);
  *data = nullptr;
}

void ZUB_Class_Object_Base::GetClassMethodNames(DSL_Thread* thread, ZUBAny class_object) {
  const ZUBSequence* s = zubDbgGetIntroducedMethodDescriptors(class_object);
  char scratch[256];
  for (u32 i = 0; s && s->buffer && i < s->length; ++i)
    ZubReadObjectData(thread, static_cast<const ZUBAny*>(s->buffer)[i], sizeof scratch, scratch);
}

void ZUB_Class_Object_Base::GetClassInheritedMethodNames(DSL_Thread* thread, ZUBAny class_object) {
  const ZUBSequence* s = zubDbgGetAllMethodDescriptors(class_object);
  char scratch[256];
  for (u32 i = 0; s && s->buffer && i < s->length; ++i)
    ZubReadObjectData(thread, static_cast<const ZUBAny*>(s->buffer)[i], sizeof scratch, scratch);
}

// Links record i to the other classes of its ancestry. Each one gets its type and data from an
// existing entry or from one built here through make, and direct parents are then reported through
// parent.
void ZUB_Class_Object_Base::link_ancestry(DSL_Thread* thread, ZUB_VirtualClassData* data, u16 i,
                                          const Make_Records& make, const Add_Parent& parent) {
  ZUB_VirtualClassRecord& rec = data->records[i];
  const ZUBSequence* parents = rec.class_object ? zubDbgGetParents(rec.class_object) : nullptr;
  for (u32 n = 0; n < data->count; ++n) {
    if (n == i) continue;
    ZUB_VirtualClassRecord& other = data->records[n];
    ZUB_VirtualClassData* od = nullptr;
    ZUB_ClassObjectEntry* oe = nullptr;
    _TYPE_INDEX t = null_index();
    if (FindClassObjectEntry(other.class_object, null_index(), &od, &oe) && oe) {
      // Classes on the in_progress_ list are not built again, which stops endless recursion
      // between classes that refer to each other. Their type stays null here and can be filled in
      // later by UpdateVirtualClassData.
      t = oe->type;
    } else if (std::find(in_progress_.begin(), in_progress_.end(), other.class_object) == in_progress_.end()) {
      const ZUBSequence* offs = zubDbgGetInstanceDataOffsets(other.class_object);
      if (offs && offs->length && BuildVirtualClassData(thread, offs, other.class_object, &od)) {
        if (od->own_flag) {
          in_progress_.push_back(other.class_object);
          make(od, other.name, &t);
          in_progress_.pop_back();
          // Must follow make, which supplies t. If t names no class, this call sets it to null,
          // and the class is then not reported as a parent.
          AddClassObjectEntry(od, other.class_object, other.name, t, &oe);
        } else {
          FreeVirtualClassData(&od);
        }
      }
    }
    other.type = oe ? oe->class_index : null_index();
    other.data = oe ? oe->data : nullptr;
    bool direct = false;
    for (u32 q = 0; parents && parents->buffer && q < parents->length; ++q)
      if (static_cast<const ZUBAny*>(parents->buffer)[q] == other.class_object) direct = true;
    // The offset list can also name indirect ancestors. If the records are a root, a base and the
    // class itself, and the parent list holds just the base, then only the base is passed to
    // parent.
    if (!any_part_zero(t) && direct) {
      char* prefix = nullptr;
      char* last = nullptr;
      ZUB_Class_Utilities::BuildParsedClassNames(other.name, &prefix, &last);
      parent(last, t);
      ZUB_Class_Utilities::FreeParsedClassNames(&prefix, &last);
    }
  }
}

// Looks for a finished entry first, then builds records for the class itself, and finally falls
// back to an ancestor that matches the static type. x is not changed here; the resulting type is
// found in the entry.
u16 ZUB_Class_Object_Base::process_class_object(DSL_Thread* thread, ZUBAny c, u16 local, _TYPE_INDEX& x,
                                                ZUB_ClassObjectEntry** entry, bool with_kvx) {
  ZUB_VirtualClassData* data = nullptr;
  ZUB_ClassObjectEntry* found = nullptr;
  *entry = nullptr;
  if (FindClassObjectEntry(c, x, &data, &found)) {
    UpdateVirtualClassData(data);
    *entry = found;
    return 1;
  }
  // A class met again while its own data is being built ends the repetition.
  if (std::find(in_progress_.begin(), in_progress_.end(), c) != in_progress_.end()) return 0;
  const ZUBSequence* offsets = zubDbgGetInstanceDataOffsets(c);
  if (!offsets || offsets->length == 0) return 0;
  char name[kNameRead];
  read_name(thread, c, name);
  // A known entry without a fitting type already supplied its data through the lookup, so new data
  // is built only when there is no entry.
  if (!found && !BuildVirtualClassData(thread, offsets, c, &data)) return 0;
  in_progress_.push_back(c);
  // Takes the class off the in_progress_ list on every way out, including exceptions; a class left
  // on it would be refused in later checks.
  struct Done {
    std::vector<ZUBAny>& v;
    ~Done() { v.pop_back(); }
  } done{in_progress_};

  _TYPE_INDEX y = x;
  u16 ok = 0;
  // Bit 2 of local selects the KVX path where the caller supports it, and bit 1 alone selects the
  // IR path. With bit 2 set but with_kvx false, neither runs and the ancestor fallback below is
  // tried.
  if (data->own_flag) {
    if (with_kvx && (local & 2)) ok = ProcessKVX_ClassData(thread, data, data->own_index, &y);
    else if (!(local & 2) && (local & 1)) ok = ProcessIR_ClassData(thread, data, data->own_index, &y);
  }
  if (ok) {
    if (!found) AddClassObjectEntry(data, c, name, y, entry);
    else UpdateClassObjectEntry(found, data->own_index, y), *entry = found;
    // Runs after the entry is added, so that the record of the class itself can also pick up its
    // new type.
    UpdateVirtualClassData(data);
    if (auto* names = dynamic_cast<ZUB_Class_Names*>(this)) {
      names->ResolveFwdRefNameEntries();
      if (with_kvx) names->ResolveFwdRefClassDefEntries();
    }
    return 1;
  }
  // Goes back to the static type, since the failed attempt above may have changed y.
  y = x;
  u16 i = 0;
  if (FindClassDataIndex(data, y, &i)) {
    ZUB_ClassObjectEntry* other = nullptr;
    // Resolves the ancestor whose name matches the static type. The class itself then gets an
    // entry with a null type, which still counts as success; its ancestry records carry the type
    // that later lookups match.
    if (ProcessZubClassObject(thread, data->records[i].class_object, local, y, &other)) {
      if (!found) {
        _TYPE_INDEX none = null_index();
        AddClassObjectEntry(data, c, name, none, entry);
      } else {
        UpdateClassObjectEntry(found, i, y);
        *entry = found;
      }
      UpdateVirtualClassData(data);
      return 1;
    }
  }
  // Data that came from an existing entry still belongs to that entry, so only data built in this
  // call is freed.
  if (!found) FreeVirtualClassData(&data);
  return 0;
}

}  // namespace izub
