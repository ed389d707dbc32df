#include "zubhost.hpp"

#include <cstring>
#include <map>
#include <memory>
#include <vector>

#include "culfsys.hpp"
#include "lccintf.hpp"
#include "rdromr.hpp"
#include "zubintf.hpp"

namespace {

ZUB_Interface* g_interface = nullptr;
ZUB_Main_Entry g_entry = nullptr;
// Set when a service was asked about an object of the object model while
// there is no plug-in.
bool g_missed = false;

// Whether the plug-in is there to answer; notes it when it is not.
bool present() {
  if (!g_interface) g_missed = true;
  return g_interface != nullptr;
}

// Whether the type, of the unit's own table, is, or points or refers to, a
// class compiled as an object-model class (flag 0x02 of its class record).
// An index of any other table is not followed.
bool object_model_type(RDR_Object_Module_Reader& unit, const _TYPE_INDEX& type) {
  _TYPE_INDEX t = type;
  RDR_Debug_Type_Table* own = unit.debug_type_table();
  for (int depth = 0; depth < 16 && t.table && t.table == own; ++depth) {
    RDR_Debug_Type* d = t.table->get_type(t.index);
    const _TYPE_ENTRY* e = d ? d->type_entry() : nullptr;
    if (!e) return false;
    switch (e->kind) {
      case TT_CLASS: return (reinterpret_cast<const Type_Class*>(e)->flags & 0x02) != 0;
      case TT_CLASS_DEF: t = reinterpret_cast<const Type_Class_Def*>(e)->defined_type; break;
      case TT_POINTER: t = reinterpret_cast<const Type_Pointer*>(e)->target; break;
      case TT_REFERENCE: t = reinterpret_cast<const Type_Reference*>(e)->target; break;
      case TT_TYPEDEF: t = reinterpret_cast<const Type_Typedef*>(e)->type; break;
      default: return false;
    }
  }
  return false;
}

// The scope the plug-in keys its class data by: one per compiled unit, kept
// with the symbols it is given for the rest of the session.
class Unit_Scope : public LCC_Scope {
 public:
  ~Unit_Scope() override {
    for (LCC_Symbol* s : symbols_) delete s;
  }
  void add_symbol(LCC_Symbol* symbol) override { symbols_.push_back(symbol); }
  unsigned find_symbols(const IString& name, LCC_Symbol** out, unsigned max) override {
    unsigned n = 0;
    for (LCC_Symbol* s : symbols_) {
      IString t;
      s->name(t);
      if (std::strcmp(t.c_str(), name.c_str()) != 0) continue;
      if (n < max) out[n] = s;
      ++n;
    }
    return n;
  }
  unsigned long scope_location() const override { return 0; }

 private:
  std::vector<LCC_Symbol*> symbols_;
};

Unit_Scope& scope_of(RDR_Object_Module_Reader& unit) {
  static std::map<RDR_Object_Module_Reader*, std::unique_ptr<Unit_Scope>> scopes;
  auto& s = scopes[&unit];
  if (!s) s = std::make_unique<Unit_Scope>();
  return *s;
}

class Unit : public LCC_Compiled_Unit {
 public:
  explicit Unit(RDR_Object_Module_Reader& unit) : unit_(unit) {}
  LCC_Scope* scope() const override { return &scope_of(unit_); }
  RDR_Object_Module_Reader* object_module_reader() const override { return &unit_; }

 private:
  RDR_Object_Module_Reader& unit_;
};

class Thread : public USL_Thread {
 public:
  explicit Thread(DSL_Thread* t) : t_(t) {}
  DSL_Thread* dsl_thread() const override { return t_; }

 private:
  DSL_Thread* t_;
};

// The type index a symbol record names, by its kind.
bool symbol_type(const std::uint8_t* sym, _TYPE_INDEX* out) {
  std::size_t at;
  switch (sym[0]) {
    case 2: case 18: at = 9; break;
    case 3: case 4: case 19: at = 13; break;
    case 6: at = 5; break;
    default: return false;
  }
  std::memcpy(out, sym + at, sizeof *out);
  return true;
}

}  // namespace

bool Host_Object_Model::acquire(const CUL_File_System& fs, const char* module) {
  if (g_interface) return true;
  unsigned long handle = fs.get_vond_module(IString(module), IString());
  if (!handle) return false;
  g_entry = reinterpret_cast<ZUB_Main_Entry>(fs.get_procedure_entry(handle, IString("main")));
  if (!g_entry || g_entry(0, &fs, &g_interface) == 0) g_interface = nullptr;
  return g_interface != nullptr;
}

void Host_Object_Model::release() {
  if (g_interface && g_entry) g_entry(1, nullptr, &g_interface);
  g_interface = nullptr;
}

ZUB_Interface* Host_Object_Model::interface() { return g_interface; }

std::uint32_t Host_Object_Model::asked_ = 0;

bool Host_Object_Model::missed() {
  bool was = g_missed;
  g_missed = false;
  return was;
}

std::uint32_t Host_Object_Model::service_flags(const ZUB_ObjectStatus& s, bool rebuilds) {
  std::uint32_t f = 0;
  if (s.flags & ZUB_ObjectStatus::RESOLVED) f |= 0x01 | 0x08;
  else if (s.flags & ZUB_ObjectStatus::OBJECT_MODEL_TYPE) f |= 0x01;
  if (s.flags & ZUB_ObjectStatus::KVX_CLASS) f |= 0x02;
  if (!rebuilds) return (f & 0x01) ? f | 0x02 : f;
  if (s.flags & ZUB_ObjectStatus::DYNAMIC_DIFFERS) f |= (s.flags & ZUB_ObjectStatus::NOT_CONSUMED) ? 0x20 : 0x10;
  return f;
}

std::uint16_t Host_Object_Model::type_check(std::uint32_t address, const _TYPE_INDEX& type, _TYPE_INDEX* cls,
                                            std::uint32_t* flags, std::uint32_t* word) {
  if (!flags || !word) return 1;
  *flags = 0;
  *word = 0;
  // No plug-in: nothing is an object of the object model (noted where the
  // type is one of its classes).
  if (!g_interface) {
    g_missed = g_missed || object_model_type(unit_, type);
    return 0;
  }
  Unit unit(unit_);
  Thread thread(thread_);
  _TYPE_INDEX x = type;
  ZUB_ObjectStatus s{0, 0, nullptr};
  ++asked_;
  g_interface->ZubObjectCheck(thread, address, unit, x, s);
  *flags = service_flags(s, rebuilds_);
  *word = static_cast<std::uint32_t>(s.class_object);
  if (cls) *cls = x;
  return 0;
}

std::uint16_t Host_Object_Model::addr_check(std::uint32_t address, std::uint32_t* flags) {
  if (!flags) return 1;
  *flags = 0;
  if (!present()) return 0;
  Thread thread(thread_);
  unsigned short status = 0;
  ++asked_;
  g_interface->ZubObjectAddrCheck(thread, address, status);
  // An object found is an object-model object whose address is known.
  *flags = status == 5 ? 0x01 | 0x08 : 0;
  return 0;
}

std::uint16_t Host_Object_Model::class_offset(const _TYPE_INDEX* cls, std::uint32_t* offset) {
  if (!cls || !offset) return 1;
  *offset = 0;
  // Without the plug-in no class's place in an object is known.
  if (!present()) return 1;
  Unit unit(unit_);
  unsigned long off = 0;
  ++asked_;
  if (!g_interface->ZubCalcClassOffset(unit, *cls, off)) return 1;
  *offset = static_cast<std::uint32_t>(off);
  return 0;
}

std::uint16_t Host_Object_Model::class_offset(std::uint32_t object, const _TYPE_INDEX* cls, std::uint32_t* offset) {
  if (!cls || !offset) return 1;
  *offset = 0;
  // Without the plug-in no class's place in an object is known.
  if (!present()) return 1;
  Unit unit(unit_);
  Thread thread(thread_);
  unsigned long off = 0;
  ++asked_;
  if (!g_interface->ZubCalcClassOffset(thread, object, unit, *cls, off)) return 1;
  *offset = static_cast<std::uint32_t>(off);
  return 0;
}

std::uint16_t Host_Object_Model::class_offset(const _TYPE_INDEX* derived, const _TYPE_INDEX* base,
                                              std::uint32_t* offset) {
  if (!derived || !base || !offset) return 1;
  *offset = 0;
  // Without the plug-in no class's place in an object is known.
  if (!present()) return 1;
  Unit unit(unit_);
  unsigned long off = 0;
  ++asked_;
  if (!g_interface->ZubCalcClassOffset(unit, *derived, *base, off)) return 1;
  *offset = static_cast<std::uint32_t>(off);
  return 0;
}

std::uint16_t Host_Object_Model::symbol_check(std::uint32_t address, const std::uint8_t* symbol, _TYPE_INDEX* cls,
                                              std::uint32_t* flags, std::uint32_t* word) {
  if (!symbol || !cls || !flags || !word) return 1;
  *cls = _TYPE_INDEX{nullptr, 0};
  *flags = 0;
  *word = 0;
  _TYPE_INDEX type{nullptr, 0};
  if (!symbol_type(symbol, &type)) return 0;
  return type_check(address, type, cls, flags, word);
}
