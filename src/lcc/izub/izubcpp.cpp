// Class-object data of C++ units: classes compiled as object-model classes
// are completed in place from their run-time layout; other object-model
// classes get class records, nested through class definitions, from the
// interface repository.
#include "izubconv.hpp"
#include "izubintf.hpp"

namespace izub {

// Builds the empty class that stands in wherever a class is not known. The definition is made with
// a null parent because the parent item needs the definition's own index; that item's index is
// then copied over the 8 bytes at offset 10 of the record.
ZUB_Class_Object_Data_CPP::ZUB_Class_Object_Data_CPP(LCC_Scope* scope, ZUB_Invoke_Interface& iface)
    : ZUB_Class_Object_Base(3, scope, iface), ZUB_IR_Base(scope) {
  ZUB_Type_Entry b(table());
  _TYPE_INDEX list, cls;
  b.BuildClassListRecord(nullptr, &list);
  b.BuildClassRecord(nullptr, "Null_Class", 0, 0, list, &cls);
  _TYPE_ENTRY* def = nullptr;
  b.BuildClassDefRecord(&def, cls, null_index(), &null_class_);
  _TYPE_INDEX parent;
  ZUB_Type_Entry pb(table());
  AppendParentItemList(pb, nullptr, "Null_Class", null_class_, &parent);
  std::memcpy(reinterpret_cast<u8*>(def) + 10, &parent, 8);
}

u16 ZUB_Class_Object_Data_CPP::ProcessZubClassObject(DSL_Thread* thread, ZUBAny c, u16 local, _TYPE_INDEX& type,
                                                     ZUB_ClassObjectEntry** entry) {
  return process_class_object(thread, c, local, type, entry, true);
}

// The converter is a short-lived bundle of references. Because any_enum_ is passed by reference,
// the enumeration made in one call is found by the next.
u32 ZUB_Class_Object_Data_CPP::GetIR_InstanceData(ZUBTypeCode tc, const char* scope, u32 offset,
                                                  ZUB_Type_Entry* builder, _TYPE_INDEX* out) {
  IR_Converter conv{*this, table(), true, any_enum_, null_class_};
  return conv.convert(tc, scope, offset, builder, out);
}

void ZUB_Class_Object_Data_CPP::Build_tk_any_Enumlist(const char* scope, ZUB_Type_Entry* builder, _TYPE_INDEX* out) {
  IR_Converter conv{*this, table(), true, any_enum_, null_class_};
  conv.any_enumeration(scope, builder, out);
}

// Searches type and then its base classes, depth first, for the class record whose second_name
// equals name, and answers 1 with its index. A class without flag 4 ends its branch, bases
// included. Looking for "A" from C, derived from B, derived from A, succeeds at depth 2.
u16 ZUB_Class_Object_Data_CPP::FindKVX_ClassIndex(const char* name, const _TYPE_INDEX& type, _TYPE_INDEX* out,
                                                   int depth) {
  *out = null_index();
  _TYPE_INDEX k;
  const _TYPE_ENTRY* rec = nullptr;
  if (depth > kChainLimit || !ZUB_Type_Entry::GetClassTypeEntry(type, &k, &rec) || rec->kind != TT_CLASS) return 0;
  auto* cls = reinterpret_cast<const Type_Class*>(rec);
  if (!(cls->flags & 4)) return 0;
  if (cls->second_name && name && std::strcmp(cls->second_name, name) == 0) {
    *out = k;
    return 1;
  }
  const _TYPE_ENTRY* list = record_of(cls->member_list);
  if (!list || list->kind != TT_LIST || reinterpret_cast<const Type_List*>(list)->sub_kind != 3) return 0;
  // The guard ends the walk after 0x10000 nodes, so a list that loops back on itself cannot hang
  // the search; kChainLimit does the same for looping base classes.
  int guard = 0;
  for (auto* n = static_cast<const List_Node_Type*>(reinterpret_cast<const Type_List*>(list)->first);
       n && guard < 0x10000; n = n->next, ++guard) {
    const _TYPE_ENTRY* m = record_of(n->type);
    if (m && m->kind == TT_BASE_CLASS &&
        FindKVX_ClassIndex(name, reinterpret_cast<const Type_Base_Class*>(m)->class_type, out, depth + 1))
      return 1;
  }
  *out = null_index();
  return 0;
}

void ZUB_Class_Object_Data_CPP::link_bases(DSL_Thread* thread, ZUB_VirtualClassData* data, u16 i,
                                           const _TYPE_INDEX& static_class, ZUB_Type_Entry& builder) {
  // The first callback gets an ancestor's type, the second enters it in builder as a base class at
  // offset 0. Both ways of getting the type link that ancestor's own bases in turn, so the whole
  // ancestry is built from one call.
  link_ancestry(
      thread, data, i,
      [&](ZUB_VirtualClassData* od, const char* name, _TYPE_INDEX* p) {
        // An ancestor found among the static class's bases is completed in place;
        // FindKVX_ClassIndex leaves its index in *p, which ProcessKVX_ClassData then takes as
        // input. Otherwise the ancestor is built from the repository.
        if (!is_null(static_class) && FindKVX_ClassIndex(name, static_class, p))
          ProcessKVX_ClassData(thread, od, od->own_index, p);
        else
          ProcessIR_ClassData(thread, od, od->own_index, p);
      },
      [&](const char* name, const _TYPE_INDEX& p) {
        ZUB_Type_Entry bb(table());
        _TYPE_ENTRY* base = nullptr;
        _TYPE_INDEX base_index;
        bb.BuildBaseClassRecord(&base, p, 0, &base_index);
        auto* br = reinterpret_cast<Type_Base_Class*>(base);
        br->flags = (br->flags & ~1u) | 2u;  // not virtual; placed by the object model
        builder.AddNameListEntry(name, base_index, 0);
      });
}

// Completes an existing class record from its run-time layout. On entry *x names the static type;
// on failure it becomes null and the answer is 0, while on success it is left as it was and the
// resolved index goes to rec.type.
u16 ZUB_Class_Object_Data_CPP::ProcessKVX_ClassData(DSL_Thread* thread, ZUB_VirtualClassData* data, u16 i,
                                                    _TYPE_INDEX* x) {
  if (!data || i >= data->count) {
    if (x) *x = null_index();
    return 0;
  }
  ZUB_VirtualClassRecord& rec = data->records[i];
  _TYPE_INDEX t = x ? *x : null_index();
  const _TYPE_ENTRY* found = nullptr;
  if (!ZUB_Type_Entry::GetClassTypeEntry(t, &t, &found) || found->kind != TT_CLASS) {
    if (x) *x = null_index();
    return 0;
  }
  auto* r = reinterpret_cast<Type_Class*>(writable(found));
  // A static type that lacks flag 4 or carries another class's name is refused, so a record is
  // never given the layout of a different class.
  if (!(r->flags & 4) || !r->second_name || std::strcmp(r->second_name, rec.name) != 0) {
    if (x) *x = null_index();
    return 0;
  }
  // A record completed before (and purged since) keeps its adjusted offsets
  // and declared size: completing it again would add the offsets twice.
  if (r->flags & 8) {
    rec.type = t;
    return 1;
  }
  ZUB_Type_Entry b(table());
  // Must run while r still has its old member list, because the search for ancestors walks the
  // base class entries in it. It also puts the bases ahead of the class's own members in b.
  link_bases(thread, data, i, t, b);
  const _TYPE_ENTRY* list = record_of(r->member_list);
  if (list && list->kind == TT_LIST && reinterpret_cast<const Type_List*>(list)->sub_kind == 3) {
    int guard = 0;
    for (auto* n = static_cast<const List_Node_Type*>(reinterpret_cast<const Type_List*>(list)->first);
         n && guard < 0x10000; n = n->next, ++guard) {
      _TYPE_ENTRY* m = writable(record_of(n->type));
      if (!m) continue;
      // Old base class entries are not carried over, since link_bases has just entered new ones.
      if (m->kind == TT_CLASS || m->kind == TT_CLASS_DEF || m->kind == TT_MEMBER_FUNCTION ||
          m->kind == TT_MEMBER_POINTER) {
        b.AddNameListEntry(nullptr, n->type, 0);
      } else if (m->kind == TT_CLASS_MEMBER) {
        auto* cm = reinterpret_cast<Type_Class_Member*>(m);
        // The shift is written into the member record itself: with protected_offset 16, a member
        // at 4 moves to 20 unless its protection is 2. A second pass would move it to 36, which
        // flag 8 prevents.
        if (cm->protection != 2) cm->offset += rec.protected_offset;
        b.AddNameListEntry(cm->name, n->type, cm->offset);
      }
    }
  }
  _TYPE_INDEX new_list;
  b.BuildClassListRecord(nullptr, &new_list);
  // The declared size is kept in size_copy before the run-time instance size replaces it.
  r->size_copy = r->size;
  r->size = data->instance_size;
  r->member_count = static_cast<u16>(b.count());
  r->member_list = new_list;
  r->flags |= 2 | 4 | 8;
  rec.type = t;
  return 1;
}

// Builds a new class from the repository. Without an interface the typedefs and members are simply
// missing; without a class object the bases and members are left out and only the typedefs are
// entered. The result is the class definition, while rec.type gets the class record beneath it.
u16 ZUB_Class_Object_Data_CPP::ProcessIR_ClassData(DSL_Thread* thread, ZUB_VirtualClassData* data, u16 i,
                                                   _TYPE_INDEX* out) {
  *out = null_index();
  if (!data || i >= data->count) return 0;
  ZUB_VirtualClassRecord& rec = data->records[i];
  char* prefix = nullptr;
  char* last = nullptr;
  BuildParsedClassNames(rec.name, &prefix, &last);
  const char* full = rec.name;
  ZUB_Type_Entry b(table());
  IR_Converter conv{*this, table(), true, any_enum_, null_class_};
  ZUBObject iface = LookupId(full);
  // Comes before the members so that the interface's own types are nested in this class; the
  // members then find them by name.
  conv.interface_typedefs(iface, full, &b);
  if (rec.class_object) {
    link_bases(thread, data, i, null_index(), b);
    conv.instance_members(iface, full, [&](const char* name, const _TYPE_INDEX& t, u32 at) {
      ZUB_Type_Entry mb(table());
      _TYPE_INDEX m;
      mb.BuildClassMemberRecord(nullptr, name, t, at, &m);
      b.AddNameListEntry(name, m, at);
    });
  }
  _TYPE_INDEX list, cls, def_index;
  _TYPE_ENTRY* crec = nullptr;
  _TYPE_ENTRY* def = nullptr;
  b.BuildClassListRecord(nullptr, &list);
  b.BuildClassRecord(&crec, last, data->instance_size, static_cast<u16>(b.count()), list, &cls);
  auto* cr = reinterpret_cast<Type_Class*>(crec);
  // With flag 4 cleared, FindKVX_ClassIndex and ProcessKVX_ClassData pass this record by, so a
  // repository class is not completed a second time as a static one.
  cr->flags = (cr->flags & ~4u) | 8u | 2u;
  b.BuildClassDefRecord(&def, cls, null_class_, &def_index);
  // The name has to be registered before the pending references are resolved below, as pointers to
  // self and nested definitions were queued under it.
  AddClassNameEntry(full, def_index, 1);
  _TYPE_INDEX parent;
  ZUB_Type_Entry pb(table());
  AppendParentItemList(pb, prefix, last, def_index, &parent);
  std::memcpy(reinterpret_cast<u8*>(def) + 10, &parent, 8);
  rec.type = cls;
  *out = def_index;
  if (iface) FreeObject(iface);
  FreeParsedClassNames(&prefix, &last);
  ResolveFwdRefNameEntries();
  ResolveFwdRefClassDefEntries();
  return 1;
}

void ZUB_Class_Object_Data_CPP::meta_class_data(const char* class_name, const char* lookup_name,
                                                const char* scoped_class, ZUB_Type_Entry& builder) {
  if (!lookup_name || !scope()) return;
  std::string name = std::string(lookup_name) + "ClassData";
  LCC_Symbol* found[2] = {nullptr, nullptr};
  // Room for two results lets an ambiguous name be told from a unique one: for class Foo, exactly
  // one symbol "FooClassData" must exist, or no static member is made.
  if (scope()->find_symbols(IString(name.c_str()), found, 2) != 1 || !found[0]) return;
  auto* data = static_cast<const u8*>(found[0]->symbol_data());
  u32 address = 0;
  // The symbol data must start with 3 and hold a nonzero address in the four bytes at offset 9,
  // which are copied out because they are not aligned.
  if (!data || data[0] != 3) return;
  std::memcpy(&address, data + 9, 4);
  if (!address) return;
  char* mangled = nullptr;
  char* scoped = nullptr;
  BuildMangledStaticMemberName(scoped_class, "MetaClassObject", &mangled, &scoped);
  _TYPE_INDEX ptr, member;
  ZUB_Type_Entry pb(table());
  // The member is typed as a pointer to the null class, and the same mangled name goes to the
  // symbol and the member record so the two can be matched.
  pb.BuildPointerRecord(nullptr, null_class_, &ptr);
  auto* sym = new ZUB_Symbol(scope());
  sym->AddStaticSymbol("MetaClassObject", mangled, scoped, nullptr, address, ptr);
  scope()->add_symbol(sym);
  builder.BuildClassStaticMemberRecord(nullptr, "MetaClassObject", mangled, ptr, &member);
  builder.AddNameListEntry("MetaClassObject", member, 0);
  FreeMangledStaticMemberName(&mangled, &scoped);
  (void)class_name;
}

// The symbol is searched under the IDL form of the name, but the member is scoped under
// "_zubir_::", so Foo becomes "_zubir_::Foo". A null IDL name makes meta_class_data return at
// once.
void ZUB_Class_Object_Data_CPP::GetIR_MetaClassData(const char* class_name, ZUB_Type_Entry& builder) {
  char* idl = nullptr;
  BuildIDL_ClassName(class_name, &idl);
  std::string scoped = std::string("_zubir_::") + (class_name ? class_name : "");
  meta_class_data(class_name, idl, scoped.c_str(), builder);
  FreeText(&idl);
}

void ZUB_Class_Object_Data_CPP::GetKVX_MetaClassData(const char* class_name, ZUB_Type_Entry& builder) {
  meta_class_data(class_name, class_name, class_name, builder);
}

}  // namespace izub
