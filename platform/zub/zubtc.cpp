// zubtc: type codes.
#include "zubtc.hpp"

#include <cstdarg>
#include <map>

// Builds, copies and frees type codes, which are records of a kind, a size, an alignment and a
// list of parameters. Codes of a plain kind come from one shared table that tcFree leaves alone;
// tcNew and tcCopy make owned ones, and the owned flag decides how deep copying and freeing go.
// tcParameter hands out pointers into the record's parameters, which keep their addresses when
// more are added because each is allocated separately.
void ZUBTypeCodeRec::add_name(const std::string& n) {
  auto p = std::make_unique<ZubTcParameter>();
  p->kind = ZubTcParameter::NAME;
  p->name = n;
  p->text = p->name.c_str();
  params.push_back(std::move(p));
}

void ZUBTypeCodeRec::add_type(ZUBTypeCode t) {
  auto p = std::make_unique<ZubTcParameter>();
  p->kind = ZubTcParameter::TYPE;
  p->type = t;
  params.push_back(std::move(p));
}

void ZUBTypeCodeRec::add_number(long v) {
  auto p = std::make_unique<ZubTcParameter>();
  p->kind = ZubTcParameter::NUMBER;
  p->number = v;
  params.push_back(std::move(p));
}

ZUBTypeCode zub_tc_basic(std::uint32_t kind) {
  static std::map<std::uint32_t, ZUBTypeCodeRec> codes;
  // The map never moves its records, so the pointer returned stays valid and is the same for each
  // call with one kind. Kinds without a case below, such as struct and union, get size 0 and
  // alignment 1.
  auto [it, fresh] = codes.try_emplace(kind);
  if (fresh) {
    ZUBTypeCodeRec& t = it->second;
    t.kind = kind;
    switch (kind) {
      case ZUB_tk_short: case ZUB_tk_ushort: t.size = t.alignment = 2; break;
      case ZUB_tk_long: case ZUB_tk_ulong: case ZUB_tk_float: case ZUB_tk_TypeCode:
      case ZUB_tk_Principal: case ZUB_tk_objref: case ZUB_tk_string: case ZUB_tk_pointer:
      case ZUB_tk_self: case ZUB_tk_enum: t.size = t.alignment = 4; break;
      case ZUB_tk_double: t.size = t.alignment = 8; break;
      case ZUB_tk_boolean: case ZUB_tk_char: case ZUB_tk_octet: t.size = t.alignment = 1; break;
      case ZUB_tk_any: t.size = 8; t.alignment = 4; break;
      case ZUB_tk_sequence: t.size = 12; t.alignment = 4; break;
      default: t.size = 0; t.alignment = 1; break;
    }
  }
  return &it->second;
}

namespace {

ZUBTypeCode copy_code(ZUBTypeCode tc) {
  auto* c = new ZUBTypeCodeRec;
  c->kind = tc->kind;
  c->size = tc->size;
  c->alignment = tc->alignment;
  c->owned = true;
  for (const auto& p : tc->params) {
    switch (p->kind) {
      case ZubTcParameter::NAME: c->add_name(p->name); break;
      case ZubTcParameter::NUMBER: c->add_number(p->number); break;
      // An owned parameter type is copied too, since free_code frees it along with its parent;
      // sharing it would free it twice. Codes not marked owned are shared.
      case ZubTcParameter::TYPE: c->add_type(p->type && p->type->owned ? copy_code(p->type) : p->type); break;
    }
  }
  return c;
}

void free_code(ZUBTypeCode tc) {
  if (!tc || !tc->owned) return;
  for (const auto& p : tc->params)
    if (p->kind == ZubTcParameter::TYPE) free_code(p->type);
  delete tc;
}

}  // namespace

extern "C" {

ZUBTypeCode TC__char = zub_tc_basic(ZUB_tk_char);
ZUBTypeCode TC__long = zub_tc_basic(ZUB_tk_long);
ZUBTypeCode TC__TypeCode = zub_tc_basic(ZUB_tk_TypeCode);

std::uint32_t tcKind(ZUBTypeCode tc, ZUBEnvironment*) { return tc ? tc->kind : 0; }
long tcSize(ZUBTypeCode tc, ZUBEnvironment*) { return tc ? tc->size : 0; }
std::uint16_t tcAlignment(ZUBTypeCode tc, ZUBEnvironment*) { return tc ? tc->alignment : 0; }
long tcParmCount(ZUBTypeCode tc, ZUBEnvironment*) { return tc ? static_cast<long>(tc->params.size()) : 0; }

ZUBAnyValue tcParameter(ZUBTypeCode tc, long index, ZUBEnvironment*) {
  ZUBAnyValue v{nullptr, nullptr};
  if (!tc || index < 0 || static_cast<std::size_t>(index) >= tc->params.size()) return v;
  ZubTcParameter& p = *tc->params[static_cast<std::size_t>(index)];
  switch (p.kind) {
    // The value points at the field, not at the text: for a name it is the address of a char
    // pointer. It holds until the type code is freed.
    case ZubTcParameter::NAME: v.type = zub_tc_basic(ZUB_tk_string); v.value = &p.text; break;
    case ZubTcParameter::TYPE: v.type = TC__TypeCode; v.value = &p.type; break;
    case ZubTcParameter::NUMBER: v.type = TC__long; v.value = &p.number; break;
  }
  return v;
}

ZUBTypeCode tcNew(std::uint32_t kind, ...) {
  ZUBTypeCode basic = zub_tc_basic(kind);
  auto* c = new ZUBTypeCodeRec;
  c->kind = kind;
  c->size = basic->size;
  c->alignment = basic->alignment;
  c->owned = true;
  if (kind == ZUB_tk_pointer) {
    va_list ap;
    va_start(ap, kind);
    // No other kind reads an argument. The new code takes over an owned target: tcFree on the
    // pointer frees the target as well.
    c->add_type(va_arg(ap, ZUBTypeCode));
    va_end(ap);
  }
  return c;
}

ZUBTypeCode tcCopy(ZUBTypeCode tc, ZUBEnvironment*) { return tc ? copy_code(tc) : nullptr; }
void tcFree(ZUBTypeCode tc, ZUBEnvironment*) { free_code(tc); }

}  // extern "C"
