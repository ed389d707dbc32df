// zubir: the interface repository. The Repository class is made by
// RepositoryNewClass; a repository made from it (through the metaclass's new
// method) answers lookups by identifier over the repository files of the ZUBIR
// setting. Interfaces and typedefs it hands out are freed by the caller with
// the root class's free method; the type codes stay owned by the repository's
// tables, which live as long as the process.
#include <cstring>
#include <memory>
#include <vector>

#include "zubirdb.hpp"
#include "zublocal.hpp"

namespace {

struct Repository : ZubLocalObject {
  const ZubIrDatabase* db = nullptr;
};
struct InterfaceDef : ZubLocalObject {
  const ZubIrInterface* ir = nullptr;
  std::vector<ZUBObject> contents;  // the buffer of the last contents answer
};
struct TypeDef : ZubLocalObject {
  ZUBTypeCode type = nullptr;
};

void free_object(ZUBObject self, ZUBEnvironment*) { delete static_cast<ZubLocalObject*>(self); }

ZUBTypeCode typedef_type(ZUBObject self, ZUBEnvironment*) { return static_cast<TypeDef*>(self)->type; }

ZUBTypeCode instance_data(ZUBObject self, ZUBEnvironment*) {
  return static_cast<InterfaceDef*>(self)->ir->instance_data;
}

const ZubLocalClass& typedef_class() {
  static ZubLocalClass c = [] {
    ZubLocalClass k{};
    k.methods[ZUB_TOKEN_FREE] = zub_proc(&free_object);
    k.methods[ZUB_TOKEN_TYPEDEF_TYPE] = zub_proc(&typedef_type);
    return k;
  }();
  return c;
}

ZUBSequence contents(ZUBObject self, ZUBEnvironment*, const char* kind, int /*exclude_inherited*/) {
  auto* i = static_cast<InterfaceDef*>(self);
  i->contents.clear();
  if (kind && std::strcmp(kind, "TypeDef") == 0) {
    for (ZUBTypeCode t : i->ir->typedefs) {
      auto* d = new TypeDef;
      d->cls = &typedef_class();
      d->type = t;
      i->contents.push_back(d);
    }
  }
  ZUBSequence seq;
  seq.maximum = seq.length = static_cast<std::uint32_t>(i->contents.size());
  seq.buffer = i->contents.empty() ? nullptr : i->contents.data();
  return seq;
}

const ZubLocalClass& interface_class() {
  static ZubLocalClass c = [] {
    ZubLocalClass k{};
    k.methods[ZUB_TOKEN_FREE] = zub_proc(&free_object);
    k.methods[ZUB_TOKEN_CONTENTS] = zub_proc(&contents);
    k.methods[ZUB_TOKEN_INSTANCE_DATA] = zub_proc(&instance_data);
    return k;
  }();
  return c;
}

ZUBObject lookup_id(ZUBObject self, ZUBEnvironment*, const char* id) {
  const ZubIrInterface* ir = static_cast<Repository*>(self)->db->find(id);
  if (!ir) return nullptr;
  auto* i = new InterfaceDef;
  i->cls = &interface_class();
  i->ir = ir;
  return i;
}

const ZubLocalClass& repository_class() {
  static ZubLocalClass c = [] {
    ZubLocalClass k{};
    k.methods[ZUB_TOKEN_FREE] = zub_proc(&free_object);
    k.methods[ZUB_TOKEN_LOOKUP_ID] = zub_proc(&lookup_id);
    return k;
  }();
  return c;
}

ZUBObject new_repository(void*, ZUBEnvironment*) {
  auto* r = new Repository;
  r->cls = &repository_class();
  r->db = &zub_ir_database();
  return r;
}

// The Repository class object, an instance of the metaclass, whose new
// method makes repositories.
struct RepositoryClass : ZubLocalObject {};

const ZubLocalClass& repository_metaclass() {
  static ZubLocalClass c = [] {
    ZubLocalClass k{};
    k.methods[ZUB_TOKEN_NEW] = zub_proc(&new_repository);
    return k;
  }();
  return c;
}

}  // namespace

extern "C" {

ZUBClassData RepositoryClassData = {nullptr, {ZUB_TOKEN_LOOKUP_ID, 0, 0, 0}};
ZUBClassData ContainerClassData = {nullptr, {ZUB_TOKEN_CONTENTS, 0, 0, 0}};
ZUBClassData TypeDefClassData = {nullptr, {ZUB_TOKEN_TYPEDEF_TYPE, 0, 0, 0}};
ZUBClassData InterfaceDefClassData = {nullptr, {ZUB_TOKEN_INSTANCE_DATA, 0, 0, 0}};

void* RepositoryNewClass(std::uint32_t, std::uint32_t) {
  static RepositoryClass* cls = [] {
    auto* c = new RepositoryClass;
    c->cls = &repository_metaclass();
    return c;
  }();
  RepositoryClassData.class_object = cls;
  return cls;
}

}  // extern "C"
