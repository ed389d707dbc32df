// HLL reader: type records found by index and decoded into type records.
#include <cstring>
#include <memory>

#include "rdrbytes.hpp"
#include "rdrfmt.hpp"

namespace {

// Field readers. Each answers false when the field cannot be read; a field
// that starts but does not fit leaves the cursor failed, so the record can
// never end exactly.
struct Fields {
  rdr::Cursor& c;
  bool v3;
  OMR_Format_Reader& reader;

  bool lead(std::uint8_t want) {
    if (c.peek() != want) {
      if (c.peek() >= 0) c.failed = true;
      return false;
    }
    c.u8();
    return true;
  }
  bool index(_TYPE_INDEX& out) {
    if (!lead(0x83)) return c.failed = true, false;
    out = reader.build_type_index(c.u16());
    return !c.failed;
  }
  bool index2(_TYPE_INDEX& out) {
    if (!v3) return index(out);
    out = reader.build_type_index(c.u16());
    return !c.failed;
  }
  // Outputs that are fields of packed records are passed by address.
  bool text(void* out, unsigned n) {
    const std::uint8_t* p = c.bytes(n);
    if (!p) return false;
    rdr::store<const char*>(out, n ? reader.copy_name(reinterpret_cast<const char*>(p), n) : nullptr);
    return true;
  }
  bool name(void* out) {
    if (!lead(0x82)) return c.failed = true, false;
    return text(out, c.u8()) && !c.failed;
  }
  bool name2(void* out) {
    if (!v3) return name(out);
    unsigned n = c.u8();
    if (n & 0x80) n = ((n & 0x7F) << 8) | c.u8();
    return !c.failed && text(out, n);
  }
  // A number: at the limit it fails without moving; an unknown lead byte is
  // passed over and fails the field; an encoding that does not fit fails the
  // record.
  bool number(void* value_out, void* sign_out) {
    std::uint32_t value = 0;
    std::uint8_t sign = 1;
    const bool ok = read_number(value, sign);
    rdr::store(value_out, value);
    rdr::store(sign_out, sign);
    return ok;
  }
  bool read_number(std::uint32_t& value, std::uint8_t& sign) {
    if (c.peek() < 0) return false;
    switch (c.u8()) {
      case 0x85: value = c.u16(); break;
      case 0x86: value = c.u32(); break;
      case 0x88: value = static_cast<std::uint32_t>(static_cast<std::int32_t>(static_cast<std::int8_t>(c.u8()))); sign = (value & 0x80000000u) ? 0 : 1; break;
      case 0x89: value = static_cast<std::uint32_t>(static_cast<std::int32_t>(static_cast<std::int16_t>(c.u16()))); sign = (value & 0x80000000u) ? 0 : 1; break;
      case 0x8A: value = c.u32(); sign = (value & 0x80000000u) ? 0 : 1; break;
      case 0x8B: value = c.u8(); break;
      default: return false;
    }
    if (c.failed) value = 0, sign = 1;
    return !c.failed;
  }
  bool required_number(void* value, void* sign) {
    if (!number(value, sign)) c.failed = true;
    return !c.failed;
  }
  // A number whose absence reads as 0xFFFFFFFF with sign 1.
  void optional_number(void* value, void* sign) {
    if (!number(value, sign)) rdr::store(value, 0xFFFFFFFFu), rdr::store(sign, std::uint8_t(1));
  }
  bool protection(std::uint8_t& out) {
    out = c.u8();
    if (out > 2) c.failed = true;
    return !c.failed;
  }
};

template <class T>
T* rec(const std::unique_ptr<OMR_Debug_Type>& h) {
  return reinterpret_cast<T*>(h->record());
}

} // namespace

OMR_Debug_Type* HLL_Object_Module_Reader::decode_type(unsigned type, unsigned q, rdr::Cursor& c) {
  Fields f{c, _version >= 3, *this};
  // The holder is deleted when a field runs out of memory, as when the record is bad.
  std::unique_ptr<OMR_Debug_Type> h;
  std::uint8_t discard = 0;
  switch (type) {
    case 0x40: {
      h = new_holder(TT_CLASS);
      auto* r = rec<Type_Class>(h);
      r->flags = (q & 1) | ((q & 2) ? 6u : 0u);
      r->size = c.u32();
      r->member_count = c.u16();
      f.index2(r->member_list);
      f.name2(&r->name);
      if (r->name) {
        const char* base = nullptr;
        demangle_name(r->name, &r->demangled_name, &base);
      }
      if (q & 2) {
        c.skip(4);
        f.name2(&r->second_name);
        r->size_copy = r->size;
      }
      break;
    }
    case 0x41: {
      h = new_holder(TT_BASE_CLASS);
      auto* r = rec<Type_Base_Class>(h);
      r->flags = q & 1;
      f.protection(r->protection) && f.index2(r->class_type) && f.required_number(&r->offset, &r->offset_sign);
      break;
    }
    case 0x42: {
      h = new_holder(TT_FRIEND);
      auto* r = rec<Type_Friend>(h);
      r->flags = q & 1;
      if (f.index2(r->friend_type) && f.name2(&r->name) && r->name)
        demangle_name(r->name, &r->demangled_name, &r->demangled_base_name);
      break;
    }
    case 0x43: {
      h = new_holder(TT_CLASS_DEF);
      auto* r = rec<Type_Class_Def>(h);
      f.protection(r->protection) && f.index2(r->defined_type) && f.index2(r->enclosing_class);
      break;
    }
    case 0x45: {
      h = new_holder(TT_MEMBER_FUNCTION);
      auto* r = rec<Type_Member_Function>(h);
      r->flags = q & 0x1F;
      if (!f.protection(r->protection) || !f.protection(r->second) || !f.index2(r->function_type)) break;
      if (q & 0x10) {
        std::uint32_t v = 0;
        std::uint8_t sign = 1;
        if (!f.required_number(&v, &sign)) break;
        r->number = sign ? v : 0;
      }
      if (f.name2(&r->name) && r->name) demangle_name(r->name, &r->demangled_name, &r->demangled_base_name);
      break;
    }
    case 0x46: {
      h = new_holder(TT_CLASS_MEMBER);
      auto* r = rec<Type_Class_Member>(h);
      r->flags = q & 0x3F;
      f.protection(r->protection) && f.index2(r->member_type) && f.required_number(&r->offset, &r->offset_sign) &&
          f.name2(&r->name) && f.name2(&r->second_name);
      break;
    }
    case 0x48:
      h = new_holder(TT_REFERENCE);
      f.index2(rec<Type_Reference>(h)->target);
      break;
    case 0x49: {
      h = new_holder(TT_MEMBER_POINTER);
      auto* r = rec<Type_Member_Pointer>(h);
      r->flags = q & 0xF;
      f.index2(r->types[0]) && f.index2(r->types[1]) && f.index2(r->types[2]);
      break;
    }
    case 0x51: {
      h = new_holder(TT_SCALAR);
      auto* r = rec<Type_Scalar>(h);
      r->flags = q & 0xF;
      if (f.index2(r->base_type)) {
        r->precision0 = c.u8();
        r->precision1 = static_cast<std::int8_t>(c.u8() - 128);
      }
      break;
    }
    case 0x52: {
      h = new_holder(TT_SET);
      auto* r = rec<Type_Set>(h);
      f.index2(r->element_type) && f.name2(&r->name);
      break;
    }
    case 0x53:
    case 0x54:
    case 0x75: {
      h = new_holder(type == 0x53 ? TT_PROC : type == 0x54 ? TT_PROC2 : TT_PROC3);
      auto* r = rec<Type_Procedure>(h);
      r->flags = q & 0xF;
      r->count1 = c.u16();
      r->count2 = c.u16();
      f.index(r->return_type) && f.index(r->parameter_list);
      break;
    }
    case 0x55: {
      if (q != 0 && q != 2) return nullptr;
      h = new_holder(TT_AREA);
      auto* r = rec<Type_Area>(h);
      r->form = static_cast<std::uint8_t>(q);
      if (q == 0) f.required_number(&r->length, &r->length_sign);
      break;
    }
    case 0x56:
      if (q != 1 && q != 2 && q != 4) return nullptr;
      h = new_holder(TT_LOGICAL);
      rec<Type_Logical>(h)->code = q == 1 ? 6 : q == 2 ? 7 : 8;
      break;
    case 0x57: {
      h = new_holder(TT_STACK);
      auto* r = rec<Type_Stack>(h);
      r->number = c.u32();
      f.name2(&r->name);
      break;
    }
    case 0x5C: {
      h = new_holder(TT_BIT_STRING);
      auto* r = rec<Type_Bit_String>(h);
      r->flags = q & 0x1F;
      if (!(q & 0x10)) {
        r->copied = c.u8();
        f.required_number(&r->length, &r->length_sign);
      }
      break;
    }
    case 0x5D: {
      h = new_holder(TT_TYPEDEF);
      auto* r = rec<Type_Typedef>(h);
      f.index(r->type) && f.name(&r->name);
      break;
    }
    case 0x60:
    case 0x62: {
      const bool graphic = type == 0x62;
      if (q > (graphic ? 2u : 4u)) return nullptr;
      h = new_holder(graphic ? TT_GRAPHIC : TT_CHAR_STRING);
      auto* r = rec<Type_Char_String>(h);
      r->form = static_cast<std::uint8_t>(q);
      if (q == 0) f.required_number(&r->length, &r->length_sign);
      else if (q != 2) f.optional_number(&r->length, &r->length_sign);
      break;
    }
    case 0x61: {
      h = new_holder(TT_PICTURE);
      auto* r = rec<Type_Picture>(h);
      const int lead = c.peek();
      std::uint32_t n = 0;
      if (lead != 0x85 && lead != 0x86 && lead != 0x8B) c.failed = true;
      if (!f.required_number(&n, &discard)) break;
      const std::uint8_t* p = c.bytes(n);
      if (!p) break;
      r->length = n;
      r->bytes = reinterpret_cast<const std::uint8_t*>(copy_name(reinterpret_cast<const char*>(p), n));
      break;
    }
    case 0x65:
    case 0x72:
      h = new_holder(type == 0x65 ? TT_CODE_LABEL2 : TT_CODE_LABEL);
      rec<Type_Code_Label>(h)->flags = q & 3;
      break;
    case 0x67:
      h = new_holder(TT_FILE);
      break;
    case 0x6F: {
      h = new_holder(TT_SUBRANGE);
      auto* r = rec<Type_Subrange>(h);
      if (!f.index2(r->base_type) || !f.required_number(&r->low, &r->low_sign)) break;
      f.optional_number(&r->high, &r->high_sign);
      f.name(&r->name);
      break;
    }
    case 0x78: {
      h = new_holder(TT_ARRAY);
      auto* r = rec<Type_Array>(h);
      r->flags = q & 7;
      r->size = c.u32();
      f.index(r->index_type) && f.index(r->element_type) && f.name(&r->name);
      break;
    }
    case 0x79: {
      h = new_holder(TT_STRUCTURE);
      auto* r = rec<Type_Structure>(h);
      r->flags = q & 1;
      r->size = c.u32();
      r->member_count = c.u16();
      f.index(r->type_list) && f.index(r->name_list) && f.name(&r->name);
      break;
    }
    case 0x7A: {
      h = new_holder(TT_POINTER);
      auto* r = rec<Type_Pointer>(h);
      r->flags = q & 3;
      f.index(r->target) && f.name(&r->name);
      break;
    }
    case 0x7B: {
      h = new_holder(TT_ENUM);
      auto* r = rec<Type_Enumeration>(h);
      f.index(r->element_type) && f.index(r->enumerator_list) && f.required_number(&r->low, &r->low_sign) &&
          f.required_number(&r->high, &r->high_sign) && f.name(&r->name);
      break;
    }
    case 0x7F: {
      if (q < 1 || q > 4) return nullptr;
      h = new_holder(TT_LIST);
      auto* r = rec<Type_List>(h);
      r->sub_kind = q == 1 ? TL_TYPES : q == 2 ? TL_NAMES_OFFSETS : q == 3 ? TL_NAMES_VALUES : TL_FLAGGED_TYPES;
      void* link = &r->first;  // a field of a packed record
      while (c.left() > 0 && !c.failed) {
        if (q == 1) {
          auto* node = static_cast<List_Node_Type*>(allocate_name_buffer(sizeof(List_Node_Type)));
          if (!f.index(node->type)) {
            c.failed = true;
            break;
          }
          rdr::store<void*>(link, node);
          link = &node->next;
        } else if (q == 4) {
          auto* node = static_cast<List_Node_Flagged_Type*>(allocate_name_buffer(sizeof(List_Node_Flagged_Type)));
          node->flags = c.u8() & 3;
          if (!f.index(node->type)) break;
          rdr::store<void*>(link, node);
          link = &node->next;
        } else {
          auto* node = static_cast<List_Node_Named*>(allocate_name_buffer(sizeof(List_Node_Named)));
          if (!f.name(&node->name) || !f.required_number(&node->value, &node->sign)) {
            c.failed = true;
            break;
          }
          rdr::store<void*>(link, node);
          link = &node->next;
        }
      }
      break;
    }
    default:
      return nullptr;
  }
  if (h && !c.at_end()) {
    return nullptr;
  }
  return h.release();
}

// Records are numbered from 512 in file order; the walk stops where a length
// header is not there or a body does not fit.
void HLL_Object_Module_Reader::find_type_starts(const std::uint8_t* data, unsigned long size) {
  const unsigned header = _version >= 3 ? 2 : 3;
  std::vector<std::pair<unsigned long, std::uint32_t>> starts;
  const std::uint8_t* end = data + size;
  unsigned long number = TB_FIRST_USER;
  for (const std::uint8_t* p = data; static_cast<unsigned long>(end - p) >= header; ++number) {
    const unsigned length = rdr::get16(p + header - 2);
    if (static_cast<unsigned long>(end - p) - header < length) break;
    starts.emplace_back(number, static_cast<std::uint32_t>(p - data));
    p += header + length;
  }
  _type_starts.take(size, std::move(starts));
}

unsigned HLL_Object_Module_Reader::type_kind_offset() const { return _version >= 3 ? 2 : 3; }

// The record of an index.
RDR_Debug_Type* HLL_Object_Module_Reader::build_type_entry(unsigned long index, int) {
  if (!_types || index < TB_FIRST_USER) return nullptr;
  unsigned long size = 0;
  const std::uint8_t* data = buffer_of(_types, size);
  if (!data) return nullptr;
  const unsigned header = _version >= 3 ? 2 : 3;
  if (!_type_starts.built(size)) find_type_starts(data, size);
  const std::uint32_t* start = _type_starts.of(index);
  if (!start) return nullptr;
  const std::uint8_t* p = data + *start;
  const unsigned length = rdr::get16(p + header - 2);
  if (length < 2) return nullptr;
  const std::uint8_t* body = p + header;
  rdr::Cursor c(body + 2, body + length);
  OMR_Debug_Type* h = decode_type(body[0], body[1], c);
  RDR_Debug_Type* t = enter_type(h, index);
  if (!t) return nullptr;
  auto* e = reinterpret_cast<_TYPE_ENTRY*>(h->record());
  complete_entered(index, [&] {
    if (e->kind == TT_BASE_CLASS) update_HLT_baseclass(reinterpret_cast<Type_Base_Class*>(e));
    else if (e->kind == TT_CLASS_DEF) update_HLT_class_def(reinterpret_cast<Type_Class_Def*>(e));
  });
  return t;
}
