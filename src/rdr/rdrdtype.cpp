// Debug type table: types of a compiled unit by index.
#include "rdrtypes.hpp"

#include <new>

namespace {

// Marks an entry whose type was removed or failed to build.
class Marker_Type : public RDR_Debug_Type {
public:
  const _TYPE_ENTRY* type_entry() const override { return nullptr; }
};

constexpr unsigned long block_span = 250;
constexpr unsigned long array_span = 50;

} // namespace

RDR_Debug_Type::~RDR_Debug_Type() = default;

RDR_Debug_Type_Table::RDR_Debug_Type_Table()
    : blocks_(nullptr), removed_(new Marker_Type), failed_(new Marker_Type) {}

RDR_Debug_Type_Table::~RDR_Debug_Type_Table() {
  for (Block* b = blocks_; b;) {
    for (RDR_Debug_Type** a : b->arrays) {
      if (!a) continue;
      for (unsigned long i = 0; i < array_span; ++i)
        if (a[i] && !is_marker(a[i])) delete a[i];
      delete[] a;
    }
    Block* next = b->next;
    delete b;
    b = next;
  }
  delete removed_;
  delete failed_;
}

RDR_Debug_Type** RDR_Debug_Type_Table::type_table_entry(unsigned long index) {
  // Each block covers its own 250 indexes, so the one the chain holds for an
  // index is found by its number.
  std::uint32_t number = static_cast<std::uint32_t>(index / block_span);
  Block* b = last_ && last_->first / block_span == number ? last_ : nullptr;
  if (!b) {
    auto known = by_number_.find(number);
    b = known != by_number_.end() ? known->second : nullptr;
  }
  if (!b) {
    b = new (std::nothrow) Block{static_cast<std::uint32_t>(index - index % block_span), blocks_, {}};
    if (!b) return nullptr;
    try {
      by_number_.emplace(number, b);
    } catch (const std::bad_alloc&) {
      delete b;
      return nullptr;
    }
    blocks_ = b;
  }
  last_ = b;
  unsigned long rel = index - b->first;
  RDR_Debug_Type**& a = b->arrays[rel / array_span];
  if (!a) {
    a = new (std::nothrow) RDR_Debug_Type*[array_span]();
    if (!a) return nullptr;
  }
  return &a[rel % array_span];
}

int RDR_Debug_Type_Table::add_type(RDR_Debug_Type* type, unsigned long index) {
  RDR_Debug_Type** e = type_table_entry(index);
  if (!e) throw std::bad_alloc();
  if (*e && *e != removed_) return 0;
  *e = type;
  return 1;
}

namespace {
// Types being built on this thread, in whichever table: builds nest when a
// record is completed from the records it refers to.
thread_local int types_being_built = 0;
}  // namespace

RDR_Debug_Type* RDR_Debug_Type_Table::get_type(unsigned long index) {
  RDR_Debug_Type** e = type_table_entry(index);
  if (!e) return nullptr;
  if (*e) return is_marker(*e) ? nullptr : *e;
  {
    RDR_Nesting nesting(types_being_built);
    try {
      if (!build_type(index)) {
        // build_type may have reached the table again; look the entry up anew.
        e = type_table_entry(index);
        if (e && !*e) *e = failed_;
      }
    } catch (const std::bad_alloc&) {
      // The builders keep nothing they did not build whole. A build this one
      // is part of fails with it; the outermost answers that there is no
      // type now.
      if (nesting.count > 1) throw;
      return nullptr;
    }
  }
  e = type_table_entry(index);
  return e && *e && !is_marker(*e) ? *e : nullptr;
}

void RDR_Debug_Type_Table::unbuild(unsigned long index) {
  RDR_Debug_Type** e = type_table_entry(index);
  if (!e || !*e || *e == removed_) return;
  if (*e != failed_) delete *e;
  *e = nullptr;
}

void RDR_Debug_Type_Table::remove_type(unsigned long index) {
  RDR_Debug_Type** e = type_table_entry(index);
  if (!e) return;
  if (*e && !is_marker(*e)) delete *e;
  *e = removed_;
}

RDR_Debug_Type* RDR_Debug_Type_Table::lookup_type(unsigned long index) {
  RDR_Debug_Type** e = type_table_entry(index);
  return e && *e && !is_marker(*e) ? *e : nullptr;
}
