/*
 * Turns interface repository type codes into debug type records, as structures or, when classes is
 * set, as classes nested through class definitions. Work enters at convert, which answers simple
 * kinds with builtin indices and hands any, struct, union, enum and sequence to aggregate;
 * aggregate calls convert again for its members, so the two recurse under a depth count. Both take
 * a position and answer it plus the type's size, which callers use as a running cursor. Finished
 * aggregates are registered by scoped name and reused from then on, so the order in which types
 * are first met decides where they are made.
 */
#include "izubconv.hpp"

#include <string>

namespace izub {

namespace {

// Depth starts at 0 and convert gives up once it exceeds this, so a chain 33 levels long still
// converts and anything deeper becomes builtin 0x86. The limit also ends a type that contains
// itself, because aggregate registers a name only after its members are done.
constexpr int kDepthLimit = 32;  // nesting of repository types

}  // namespace

// Runs convert for its side effect: aggregate registers the type under its scoped name and, for
// classes, enters it in builder, so the index is dropped. A null interface declares nothing.
void IR_Converter::interface_typedefs(ZUBObject iface, const char* full, ZUB_Type_Entry* builder) {
  if (!iface) return;
  ZUBSequence seq = ir.ContainerContents(iface, "TypeDef");
  for (u32 k = 0; k < seq.length && seq.buffer; ++k) {
    ZUBObject td = static_cast<ZUBObject*>(seq.buffer)[k];
    ZUBTypeCode tc = ir.TypeDefGetType(td);
    u32 kind = ir.TypeCode_Kind(tc);
    // These are the kinds that reach aggregate and get a name; a typedef of a long would yield
    // just a builtin index and leave nothing behind.
    if (kind == ZUB_tk_any || kind == ZUB_tk_struct || kind == ZUB_tk_union || kind == ZUB_tk_enum ||
        kind == ZUB_tk_sequence) {
      _TYPE_INDEX ignored;
      convert(tc, full, 0, builder, &ignored);
    }
    ir.FreeObject(td);
  }
}

void IR_Converter::instance_members(ZUBObject iface, const char* full,
                                    const std::function<void(const char*, const _TYPE_INDEX&, u32)>& add) {
  ZUBTypeCode data = iface ? ir.GetInstanceData(iface) : nullptr;
  if (!data || ir.TypeCode_Kind(data) != ZUB_tk_struct) return;
  // Member names and types sit in pairs at 2k+1 and 2k+2 after parameter 0, so a count of 5 gives
  // two members. Testing count > 0 first keeps the unsigned count - 1 from wrapping.
  u32 count = ir.TypeCode_ParmCount(data), run = 0;
  for (u32 k = 0; count > 0 && k < (count - 1) / 2; ++k) {
    ZUBTypeCode mt = ir.ParameterType(data, 2 * k + 2);
    run = align_up(run, ir.TypeCode_Alignment(mt));
    _TYPE_INDEX t;
    u32 at = run;
    // A member of size 1 followed by one of size and alignment 4 land at 0 and 4, with run going
    // 0, 1, 4, 8. With a null builder, a type first met here is registered but not nested in the
    // class.
    run = convert(mt, full, run, nullptr, &t);
    add(ir.ParameterName(data, 2 * k + 1), t, at);
  }
}

// Entries of a class list refer to member records, so the type is wrapped in one first; a
// structure's entry carries the type index itself.
void IR_Converter::member(ZUB_Type_Entry& b, const char* name, const _TYPE_INDEX& type, u32 offset) {
  if (!classes) {
    b.AddNameListEntry(name, type, offset);
    return;
  }
  ZUB_Type_Entry m(table);
  _TYPE_INDEX rec;
  m.BuildClassMemberRecord(nullptr, name, type, offset, &rec);
  b.AddNameListEntry(name, rec, offset);
}

void IR_Converter::any_enumeration(const char* scope, ZUB_Type_Entry* builder, _TYPE_INDEX* out) {
  // The enumeration is shared through any_enum, but for classes each call wraps it in a new class
  // definition, since a definition is tied to one scope name. Structures get the bare enumeration
  // and leave scope and builder unused.
  if (is_null(any_enum)) {
    ZUB_Type_Entry b(table);
    for (const auto& k : ZUB_IR_Base::_tk_any_enumlist) b.AddNameListEntry(k.name, null_index(), k.value);
    _TYPE_INDEX list;
    b.BuildEnumListRecord(nullptr, &list);
    b.BuildEnumRecord(nullptr, "_type", 1, 103, list, &any_enum);
  }
  *out = any_enum;
  if (!classes) return;
  ZUB_Type_Entry b(table);
  _TYPE_ENTRY* def = nullptr;
  b.BuildClassDefRecord(&def, any_enum, null_index(), out);
  ir.AddFwdRefNameEntry(def, scope);
  if (builder) builder->AddNameListEntry("_type", *out, 0);
}

u32 IR_Converter::convert(ZUBTypeCode tc, const char* scope, u32 offset, ZUB_Type_Entry* builder, _TYPE_INDEX* out,
                          int depth) {
  u32 kind = ir.TypeCode_Kind(tc);
  u32 size = ir.TypeCode_Size(tc);
  *out = builtin(0x86);
  // *out already holds builtin 0x86, so a type nested too deep, or a kind without a case, still
  // gives the caller an index and the right next offset.
  if (depth > kDepthLimit) return offset + size;
  ZUB_Type_Entry b(table);
  switch (kind) {
    case ZUB_tk_null: *out = builtin(0x7A); break;
    case ZUB_tk_void: *out = builtin(0x97); break;
    case ZUB_tk_short: *out = builtin(0x81); break;
    case ZUB_tk_long: *out = builtin(0x82); break;
    case ZUB_tk_ushort: *out = builtin(0x85); break;
    case ZUB_tk_ulong: *out = builtin(0x86); break;
    case ZUB_tk_float: *out = builtin(0x88); break;
    case ZUB_tk_double: *out = builtin(0x89); break;
    case ZUB_tk_boolean: case ZUB_tk_char: *out = builtin(0x80); break;
    case ZUB_tk_octet: *out = builtin(0x84); break;
    case ZUB_tk_TypeCode: *out = builtin(0x86); break;
    case ZUB_tk_Principal: case ZUB_tk_self: *out = null_index(); break;
    case ZUB_tk_objref: {
      const char* n = ir.ParameterName(tc, 0);
      // A leading "::" is dropped, so "::Foo" is looked up as "Foo". A class with no entry yet is
      // pointed at the placeholder.
      if (n && n[0] == ':' && n[1] == ':') n += 2;
      ZUB_Class_Names::Entry* e = nullptr;
      ir.FindClassNameEntry(n, &e);
      b.BuildPointerRecord(nullptr, e ? e->type : placeholder, out);
      break;
    }
    case ZUB_tk_string: b.BuildPointerRecord(nullptr, builtin(0x80), out); break;
    case ZUB_tk_array: {
      _TYPE_INDEX element;
      convert(ir.ParameterType(tc, 0), scope, offset, nullptr, &element, depth + 1);
      b.BuildArrayRecord(nullptr, nullptr, element, size, out);
      break;
    }
    case ZUB_tk_pointer: {
      ZUBTypeCode target = ir.ParameterType(tc, 0);
      // The enclosing type is registered only when complete, so a pointer to self has no index to
      // use yet. It is made with a null target and queued under scope, the enclosing type's name.
      if (ir.TypeCode_Kind(target) == ZUB_tk_self) {
        _TYPE_ENTRY* p = nullptr;
        b.BuildPointerRecord(&p, null_index(), out);
        ir.AddFwdRefNameEntry(p, scope);
      } else {
        _TYPE_INDEX t;
        convert(target, scope, offset, nullptr, &t, depth + 1);
        b.BuildPointerRecord(nullptr, t, out);
      }
      break;
    }
    case ZUB_tk_foreign: b.BuildArrayRecord(nullptr, ir.ParameterName(tc, 1), builtin(0x80), size, out); break;
    case ZUB_tk_any: case ZUB_tk_struct: case ZUB_tk_union: case ZUB_tk_enum: case ZUB_tk_sequence:
      return aggregate(tc, kind, scope, offset, builder, out, depth);
    default: break;
  }
  return offset + size;
}

// Works out the scoped name, returns a record already known by it, or else collects members in b,
// turns them into one record and registers that. Member offsets are relative to offset: in a
// struct placed at 8, a member reached at 12 is recorded at 4.
u32 IR_Converter::aggregate(ZUBTypeCode tc, u32 kind, const char* scope, u32 offset, ZUB_Type_Entry* builder,
                            _TYPE_INDEX* out, int depth) {
  u32 size = ir.TypeCode_Size(tc);
  char* made = nullptr;
  std::string name;
  if (kind == ZUB_tk_any) name = "Any";
  else if (kind == ZUB_tk_sequence) {
    ir.GetIR_InstanceDataName(ir.ParameterType(tc, 0), scope, "_Sequence", &made);
    name = made ? made : "";
  } else {
    const char* n = ir.ParameterName(tc, 0);
    name = n ? n : "";
  }
  char* scoped = nullptr;
  ZUB_Class_Utilities::BuildScopedClassName(scope, name.c_str(), &scoped);
  std::string scoped_name = scoped ? scoped : name;
  ZUB_Class_Utilities::FreeText(&scoped);
  ZUB_IR_Base::FreeIR_InstanceDataName(&made);

  ZUB_Class_Names::Entry* known = nullptr;
  ir.FindClassNameEntry(scoped_name.c_str(), &known);
  // The entry found counts only when its name matches exactly. A reused type is not entered in
  // builder again, so it stays nested where it was first made.
  if (known && std::strcmp(known->name, scoped_name.c_str()) == 0) {
    *out = known->type;
    return offset + size;
  }
  u32 start = align_up(offset, ir.TypeCode_Alignment(tc));
  ZUB_Type_Entry b(table);
  _TYPE_INDEX t;
  _TYPE_INDEX result;
  switch (kind) {
    case ZUB_tk_any: {
      _TYPE_INDEX e;
      // For classes any_enumeration enters "_type" in b itself; calling member as well would list
      // it twice, hence the test on the next line.
      any_enumeration(scoped_name.c_str(), classes ? &b : nullptr, &e);
      if (!classes) member(b, "_type", e, start - offset);
      ZUBTypeCode ptr = ir.TypeCode_New(ZUB_tk_pointer, TC__char);
      u32 next = start + 4;  // the enumeration is a 32-bit value
      convert(ptr, scoped_name.c_str(), next, nullptr, &t, depth + 1);
      member(b, "_value", t, next - offset);
      ir.TypeCode_Free(ptr);
      break;
    }
    case ZUB_tk_struct: {
      u32 run = start;
      u32 count = ir.TypeCode_ParmCount(tc);
      for (u32 k = 0; count > 0 && k < (count - 1) / 2; ++k) {
        ZUBTypeCode mt = ir.ParameterType(tc, 2 * k + 2);
        run = align_up(run, ir.TypeCode_Alignment(mt));
        u32 at = run;
        run = convert(mt, scoped_name.c_str(), run, classes ? &b : nullptr, &t, depth + 1);
        member(b, ir.ParameterName(tc, 2 * k + 1), t, at - offset);
      }
      break;
    }
    case ZUB_tk_union: {
      // Parameter 1 is the discriminator and each member takes three parameters from 2 on, with
      // its name at 3k+3 and type at 3k+4. A count of 8 gives two members, read from 3, 4 and 6,
      // 7.
      u32 count = ir.TypeCode_ParmCount(tc);
      ZUBTypeCode disc = ir.ParameterType(tc, 1);
      u32 run = convert(disc, scoped_name.c_str(), start, nullptr, &t, depth + 1);
      const char* dn = ir.ParameterName(disc, 0);
      std::string dname = std::string("_d ") + (dn ? dn : "");
      member(b, dname.c_str(), t, start - offset);
      u16 widest = 1;
      for (u32 k = 0; count >= 2 && k < (count - 2) / 3; ++k)
        widest = std::max(widest, ir.TypeCode_Alignment(ir.ParameterType(tc, 3 * k + 4)));
      // Union members share one offset, so it must suit the strictest of them: after a
      // discriminator of size 1 at 0, a widest alignment of 8 moves them all to 8.
      run = align_up(run, widest);
      for (u32 k = 0; count >= 2 && k < (count - 2) / 3; ++k) {
        convert(ir.ParameterType(tc, 3 * k + 4), scoped_name.c_str(), run, classes ? &b : nullptr, &t, depth + 1);
        member(b, ir.ParameterName(tc, 3 * k + 3), t, run - offset);
      }
      break;
    }
    case ZUB_tk_enum: {
      u32 count = ir.TypeCode_ParmCount(tc);
      // Parameter 0 is the enum's name, so values start at 1: a count of 4 gives 1, 2 and 3, and a
      // member count of 3.
      for (u32 k = 1; k < count; ++k) b.AddNameListEntry(ir.ParameterName(tc, k), null_index(), k);
      _TYPE_INDEX list;
      b.BuildEnumListRecord(nullptr, &list);
      b.BuildEnumRecord(nullptr, name.c_str(), 1, count > 0 ? count - 1 : 0, list, &result);
      break;
    }
    case ZUB_tk_sequence: {
      member(b, "_maximum", builtin(0x82), start - offset);
      member(b, "_length", builtin(0x82), start + 4 - offset);
      // The temporary pointer type code is built over a copy of the element type, not over tc's
      // own parameter, and is freed once converted.
      ZUBTypeCode ptr = ir.TypeCode_New(ZUB_tk_pointer, ir.TypeCode_Copy(ir.ParameterType(tc, 0)));
      convert(ptr, scoped_name.c_str(), start + 8, nullptr, &t, depth + 1);
      member(b, "_buffer", t, start + 8 - offset);
      ir.TypeCode_Free(ptr);
      break;
    }
  }
  if (kind != ZUB_tk_enum) {
    _TYPE_INDEX types, names;
    if (classes) {
      b.BuildClassListRecord(nullptr, &types);
      b.BuildClassRecord(nullptr, name.c_str(), size, static_cast<u16>(b.count()), types, &result);
    } else {
      b.BuildTypeListRecord(nullptr, &types);
      b.BuildNameListRecord(nullptr, &names);
      b.BuildStrucRecord(nullptr, name.c_str(), size, static_cast<u16>(b.count()), types, names, &result);
    }
  }
  if (classes) {
    _TYPE_ENTRY* def = nullptr;
    _TYPE_INDEX def_index;
    // The definition is what outer types refer to, so its index, not the class record's, is
    // registered, nested in builder and returned. Structures have no such layer and never touch
    // builder.
    b.BuildClassDefRecord(&def, result, null_index(), &def_index);
    ir.AddFwdRefNameEntry(def, scope);
    ir.AddClassNameEntry(scoped_name.c_str(), def_index, 0);
    if (builder) builder->AddNameListEntry(name.c_str(), def_index, 0);
    *out = def_index;
  } else {
    ir.AddClassNameEntry(scoped_name.c_str(), result, 0);
    *out = result;
  }
  return offset + size;
}

}  // namespace izub
