// Objects of the object model as print shows them: the dynamic class the
// plug-in finds for the object and the instance data of every class in it,
// each class's data where the object model places it inside the object.
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>

#include "debugger.hpp"
#include "dslaspc.hpp"
#include "dslbase.hpp"
#include "dslproc.hpp"
#include "evalcmd.hpp"
#include "evaltgt.hpp"
#include "zubhost.hpp"

namespace {

// Fields sit at byte offsets with no regard for alignment (1, 23 and 35 are used below), so the
// value is copied out with memcpy instead of being read through a cast pointer. The caller must
// pick T and the offset to suit the record's kind; nothing here checks them.
template <class T>
T field(const _TYPE_ENTRY* e, std::size_t at) {
  T v;
  std::memcpy(&v, reinterpret_cast<const unsigned char*>(e) + at, sizeof v);
  return v;
}

// Null stands for an index without a table, as built-in types have, and for one the table does not
// resolve. Callers test for it before reading fields.
const _TYPE_ENTRY* record_of(const _TYPE_INDEX& t) {
  if (!t.table) return nullptr;
  RDR_Debug_Type* d = t.table->get_type(t.index);
  return d ? d->type_entry() : nullptr;
}

// The class or structure record behind class definitions and typedefs.
_TYPE_INDEX aggregate(const _TYPE_INDEX& t) {
  _TYPE_INDEX x = t;
  // The bound ends the walk even if definitions refer back to each other.
  for (int i = 0; i < 64; ++i) {
    const _TYPE_ENTRY* e = record_of(x);
    if (!e) break;
    if (e->kind == TT_CLASS || e->kind == TT_STRUCTURE) return x;
    if (e->kind == TT_CLASS_DEF) x = field<_TYPE_INDEX>(e, 2);
    else if (e->kind == 35) x = field<_TYPE_INDEX>(e, 1);
    else break;
  }
  // A null table tells callers that no class or structure was reached; record_of turns it into a
  // null record.
  return _TYPE_INDEX{nullptr, 0};
}

// Definitions and typedefs are not followed here and give "?", so callers pass the result of
// aggregate.
std::string name_of(const _TYPE_INDEX& t) {
  const _TYPE_ENTRY* e = record_of(t);
  const char* n = !e ? nullptr : e->kind == TT_CLASS ? field<const char*>(e, 23) : e->kind == TT_STRUCTURE ? field<const char*>(e, 35) : nullptr;
  return n ? n : "?";
}

struct Shower {
  // Held by reference: the model must outlive the Shower.
  Host_Object_Model& om;
  std::function<std::vector<unsigned char>(unsigned long, unsigned long)> read;
  std::uint32_t object;

  // A member's value by its type: built-in integers and reals, else its address.
  std::string value(const _TYPE_INDEX& type, std::uint32_t at) {
    // Without a table the index itself is the code of a built-in type. A code not listed leaves
    // size at 0, which leads to the address form at the end.
    if (!type.table) {
      unsigned size = 0;
      bool is_signed = true, real = false;
      switch (type.index) {
        case 0x80: size = 1; break;
        case 0x81: size = 2; break;
        case 0x82: size = 4; break;
        case 0x84: size = 1, is_signed = false; break;
        case 0x85: size = 2, is_signed = false; break;
        case 0x86: size = 4, is_signed = false; break;
        case 0x88: size = 4, real = true; break;
        case 0x89: size = 8, real = true; break;
        default: break;
      }
      std::vector<unsigned char> b = size ? read(at, size) : std::vector<unsigned char>();
      // A short read also falls through to the address form, so a partly read value is never shown
      // as a number.
      if (size && b.size() == size) {
        if (real) {
          double d = 0;
          if (size == 4) {
            float f;
            std::memcpy(&f, b.data(), 4);
            d = f;
          } else {
            std::memcpy(&d, b.data(), 8);
          }
          return std::to_string(d);
        }
        std::uint64_t u = 0;
        // The bytes go into the low end of u, which relies on a little-endian host; the rest stays
        // zero.
        std::memcpy(&u, b.data(), size);
        // Extends the sign: the single byte 0xFE has bit 7 set, so all bits from 8 up are set and
        // it prints as -2. The size test keeps the shift below 64.
        if (is_signed && size < 8 && (u >> (size * 8 - 1)) & 1) u |= ~0ull << (size * 8);
        return is_signed ? std::to_string(static_cast<long long>(u)) : std::to_string(u);
      }
    }
    char text[24];
    std::snprintf(text, sizeof text, "<at 0x%x>", static_cast<unsigned>(at));
    return text;
  }

  // The instance data of one class: its members where its data lies.
  std::string show(const _TYPE_INDEX& type, int depth) {
    _TYPE_INDEX k = aggregate(type);
    const _TYPE_ENTRY* e = record_of(k);
    // The depth limit ends the recursion when types nest too deeply or contain themselves.
    if (!e || depth > 16) return "{...}";
    // The offset is asked for within the whole object, so a base class's data is placed from the
    // object's start and not from the class that led to it. A failed query counts as offset 0.
    std::uint32_t base = 0;
    if (om.class_offset(object, &k, &base) != 0) base = 0;
    std::string out = "{";
    auto add = [&](const std::string& item) { out += (out.size() > 1 ? ", " : "") + item; };
    if (e->kind == TT_CLASS) {
      const _TYPE_ENTRY* list = record_of(field<_TYPE_INDEX>(e, 15));
      const unsigned char* item = list ? field<const unsigned char*>(list, 2) : nullptr;
      // Each list item is an 8-byte type index followed by the pointer to the next item. The guard
      // stops a list that does not end after 4096 items.
      for (int guard = 0; item && guard < 4096; ++guard) {
        _TYPE_INDEX m;
        std::memcpy(&m, item, 8);
        const _TYPE_ENTRY* r = record_of(m);
        if (r && r->kind == TT_BASE_CLASS) {
          _TYPE_INDEX b = field<_TYPE_INDEX>(r, 6);
          add(name_of(aggregate(b)) + ": " + show(b, depth + 1));
        } else if (r && r->kind == TT_CLASS_MEMBER && !(field<std::uint32_t>(r, 1) & 1)) {
          const char* n = field<const char*>(r, 23);
          // With the object at 0x1000, class data at 0x10 and a member offset of 4, the value is
          // read at 0x1014.
          add(std::string(n ? n : "?") + " = " + value(field<_TYPE_INDEX>(r, 6), object + base + field<std::uint32_t>(r, 14)));
        }
        std::memcpy(&item, item + 8, sizeof item);
      }
    } else {
      const _TYPE_ENTRY* types = record_of(field<_TYPE_INDEX>(e, 19));
      const _TYPE_ENTRY* names = record_of(field<_TYPE_INDEX>(e, 27));
      const unsigned char* t = types ? field<const unsigned char*>(types, 2) : nullptr;
      const unsigned char* n = names ? field<const unsigned char*>(names, 2) : nullptr;
      // Types and names are parallel lists advanced together, so the nth name belongs to the nth
      // type; the walk stops when either ends.
      for (int guard = 0; t && n && guard < 4096; ++guard) {
        _TYPE_INDEX m;
        std::memcpy(&m, t, 8);
        const char* name;
        std::uint32_t offset;
        std::memcpy(&name, n, sizeof name);
        // A name item holds a 4-byte name pointer, the member's offset at byte 4 and the next
        // pointer at byte 9. This layout needs 32-bit pointers.
        std::memcpy(&offset, n + 4, 4);
        if (aggregate(m).table) add(std::string(name ? name : "?") + ": " + show(m, depth + 1));
        else add(std::string(name ? name : "?") + " = " + value(m, object + base + offset));
        std::memcpy(&t, t + 8, sizeof t);
        std::memcpy(&n, n + 9, sizeof n);
      }
    }
    return out + "}";
  }
};

}  // namespace

// The description leaves the evaluator callback through the captured out; the callback's own
// return value is always empty. An empty result means that there is nothing to show for the
// expression.
std::string Debugger::describe_object(const std::string& expr) {
  if (!Host_Object_Model::interface()) return {};
  std::string out;
  with_evaluator(
      [&](Eval_Commands& c, std::uint32_t ctx) {
        std::uint32_t address = 0;
        _TYPE_INDEX type{nullptr, 0};
        if (!_unit_choice.unit || !c.object_of(expr.c_str(), ctx, &address, &type)) return std::string();
        Host_Object_Model om(*_unit_choice.unit, _unit_choice.thread);
        _TYPE_INDEX cls = type;
        std::uint32_t flags = 0, word = 0;
        // cls starts as the expression's static type and is passed for type_check to update. Both
        // a zero return and bit 0x08 in flags are needed to go on.
        if (om.type_check(address, type, &cls, &flags, &word) != 0 || !(flags & 0x08)) return std::string();
        // On the dispatcher's thread already: the address space is read directly.
        DSL_Address_Space& space = _session.process->address_space();
        auto read = [&](unsigned long a, unsigned long n) {
          std::unique_ptr<DSL_Absolute_Location> at(space.make_location(Unsigned_Bits(static_cast<unsigned>(a))));
          Byte_String bytes;
          // Gives fewer bytes than asked, or none, when memory cannot be read; value compares the
          // size before using them.
          unsigned got = at ? space.read(bytes, *at, static_cast<unsigned>(n)) : 0;
          return std::vector<unsigned char>(bytes.bytes(), bytes.bytes() + got);
        };
        Shower s{om, read, address};
        char where[16];
        std::snprintf(where, sizeof where, "0x%x", static_cast<unsigned>(address));
        out = "Object at " + std::string(where) + " of class " + name_of(aggregate(cls)) + " " + s.show(cls, 0);
        return std::string();
      },
      nullptr, _frame);
  return out;
}

void Debugger::say_object_model_missing() {
  if (!Host_Object_Model::missed()) return;
  say("The object model's data is not shown: its plug-in OBJDBG and libraries ZUBDBG, ZUB, ZUBTC and ZUBIR "
      "were not found along the LIBPATH of config.sys on the boot drive of TARN_ROOT.");
}
