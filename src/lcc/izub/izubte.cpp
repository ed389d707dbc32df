// The builder of synthetic type records: each build allocates one zero-filled
// packed record, files it under the table's next index (indices fall from
// 0xFFFF) and hands back the record and its index.
#include <cstdlib>
#include <new>

#include "izub.hpp"

namespace izub {

namespace {

// Writes packed type records field by field at fixed offsets. Names, types and values are first
// gathered with AddNameListEntry; list_record copies them into a list record, whose index can then
// be given to an enum, structure or class record. Every record passes through make, which takes
// the next index and files the still empty record, and the builder fills it in place afterwards.
// The readers of these records rely on the same offsets.
void put8(u8* r, std::size_t at, u8 v) { r[at] = v; }
void put16(u8* r, std::size_t at, u16 v) { std::memcpy(r + at, &v, 2); }
void put32(u8* r, std::size_t at, u32 v) { std::memcpy(r + at, &v, 4); }
void put_index(u8* r, std::size_t at, const _TYPE_INDEX& t) { std::memcpy(r + at, &t, 8); }
void put_ptr(u8* r, std::size_t at, const void* p) { std::memcpy(r + at, &p, sizeof p); }
std::size_t text_length(const char* s) { return s ? std::strlen(s) : 0; }
// Stores the name at offset at with its zero byte and points the field at it.
void put_name(u8* r, std::size_t field, std::size_t at, const char* name) {
  std::size_t n = text_length(name);
  if (n) std::memcpy(r + at, name, n);
  r[at + n] = 0;
  put_ptr(r, field, r + at);
}

}  // namespace

// next_ points at the table's counter instead of holding a copy, so builders on one table draw
// from the same run of indices.
ZUB_Type_Entry::ZUB_Type_Entry(ZUB_Debug_Type_Table& table) : next_(table.Get_NextTypeIndex()) {}

// Only the gathered entries are freed; finished records belong to the ZUB_Debug_Type that wraps
// them.
ZUB_Type_Entry::~ZUB_Type_Entry() {
  Pending* p = head_;
  while (p) {
    Pending* n = p->next;
    std::free(p);
    p = n;
  }
}

// Copies the name into the entry's own block and stores a null name as "". Without memory the
// entry is left out and count_ stays in step with the list.
void ZUB_Type_Entry::AddNameListEntry(const char* name, const _TYPE_INDEX& type, unsigned long value) {
  std::size_t n = text_length(name);
  auto* p = static_cast<Pending*>(std::calloc(1, sizeof(Pending) + n));
  if (!p) return;
  p->value = static_cast<u32>(value);
  p->type = type;
  p->length = static_cast<u8>(n);
  if (n) std::memcpy(p->name, name, n);
  p->name[n] = 0;
  ring_append(head_, p);
  ++count_;
}

void ZUB_Type_Entry::AddTypeEntryRecord(const _TYPE_INDEX& index, _TYPE_ENTRY* record) {
  if (!index.table) return;
  index.table->add_type(new ZUB_Debug_Type(record), index.index);
}

u8* ZUB_Type_Entry::make(std::size_t size, _TYPE_ENTRY** record, _TYPE_INDEX* index) {
  auto* r = static_cast<u8*>(std::calloc(1, size));
  // Thrown before the counter moves, so a failed build uses up no index.
  if (!r) throw std::bad_alloc();  // caught at the interface operation
  if (record) *record = reinterpret_cast<_TYPE_ENTRY*>(r);
  // The current value is handed out and then lowered: a table's first record gets 0xFFFF, the
  // second 0xFFFE.
  _TYPE_INDEX given = *next_;
  --next_->index;
  if (index) *index = given;
  AddTypeEntryRecord(given, reinterpret_cast<_TYPE_ENTRY*>(r));
  return r;
}

// Sub-kind 3 nodes take 12 bytes: a type index, then the next pointer at 8. The others have a
// 13-byte head with the name pointer at 0, the value at 4 and the next pointer at 9, followed by
// the name. remove_type and the listing walk the nodes by these offsets, so all have to change
// together.
void ZUB_Type_Entry::list_record(u8 kind, _TYPE_ENTRY** record, _TYPE_INDEX* index) {
  // Cleared first, so the caller holds a null index if make throws.
  if (index) *index = null_index();
  u8* r = make(6, record, index);
  put8(r, 0, TT_LIST);
  put8(r, 1, kind);
  u8* first = nullptr;
  u8* last = nullptr;
  u32 guard = 0;
  // The entries are read, not used up, so one builder can produce both a type list and a name list
  // from them.
  for (Pending* p = head_; p && guard < count_; p = p->next, ++guard) {
    u8* item;
    if (kind == 3) {
      item = static_cast<u8*>(std::calloc(1, 12));
      // The nodes linked so far still end in null, because calloc zeroed the last next field.
      if (!item) break;
      put_index(item, 0, p->type);
    } else {
      // Measured again because the stored length has only 8 bits.
      std::size_t n = std::strlen(p->name);
      item = static_cast<u8*>(std::calloc(1, n + 14));
      if (!item) break;
      put_name(item, 0, 13, p->name);
      put32(item, 4, p->value);
      put8(item, 8, 1);
    }
    if (last) put_ptr(last, kind == 3 ? 8 : 9, item);
    else first = item;
    last = item;
  }
  put_ptr(r, 2, first);
}

void ZUB_Type_Entry::BuildNameListRecord(_TYPE_ENTRY** record, _TYPE_INDEX* index) { list_record(1, record, index); }
void ZUB_Type_Entry::BuildEnumListRecord(_TYPE_ENTRY** record, _TYPE_INDEX* index) { list_record(2, record, index); }
void ZUB_Type_Entry::BuildTypeListRecord(_TYPE_ENTRY** record, _TYPE_INDEX* index) { list_record(3, record, index); }
// The same sub-kind as a type list; AppendParentItemList checks for that 3 before it adds a node.
void ZUB_Type_Entry::BuildClassListRecord(_TYPE_ENTRY** record, _TYPE_INDEX* index) { list_record(3, record, index); }

void ZUB_Type_Entry::BuildUserDefRecord(_TYPE_ENTRY** record, const char* name, const _TYPE_INDEX& type,
                                        _TYPE_INDEX* index) {
  // 13 bytes of fields, the name and its zero. The other named records are sized the same way,
  // with the text starting where the fields end.
  u8* r = make(text_length(name) + 14, record, index);
  put8(r, 0, 35);
  put_index(r, 1, type);
  put_name(r, 9, 13, name);
}

void ZUB_Type_Entry::BuildStringRecord(_TYPE_ENTRY** record, u32 length, _TYPE_INDEX* index) {
  u8* r = make(7, record, index);
  put8(r, 0, TT_CHAR_STRING);
  put32(r, 1, length);
  put8(r, 5, 1);
}

void ZUB_Type_Entry::BuildEnumRecord(_TYPE_ENTRY** record, const char* name, u32 low, u32 high,
                                     const _TYPE_INDEX& list, _TYPE_INDEX* index) {
  u8* r = make(text_length(name) + 32, record, index);
  put8(r, 0, TT_ENUM);
  put_index(r, 1, builtin(0x86));
  put_name(r, 9, 31, name);
  put_index(r, 13, list);
  put32(r, 21, low);
  put8(r, 25, 1);
  put32(r, 26, high);
  put8(r, 30, 1);
}

// The target at offset 5 may still be unknown at this point; ResolveFwdRefNameEntries writes it
// there later.
void ZUB_Type_Entry::BuildPointerRecord(_TYPE_ENTRY** record, const _TYPE_INDEX& target, _TYPE_INDEX* index) {
  u8* r = make(18, record, index);
  put8(r, 0, TT_POINTER);
  put32(r, 1, 1);
  put_index(r, 5, target);
}

void ZUB_Type_Entry::BuildArrayRecord(_TYPE_ENTRY** record, const char* name, const _TYPE_INDEX& element, u32 size,
                                      _TYPE_INDEX* index) {
  u8* r = make(text_length(name) + 34, record, index);
  put8(r, 0, TT_ARRAY);
  put32(r, 1, 1);
  put32(r, 5, size);
  put_index(r, 21, element);
  put_name(r, 29, 33, name);
}

void ZUB_Type_Entry::BuildStrucRecord(_TYPE_ENTRY** record, const char* name, u32 size, u16 members,
                                      const _TYPE_INDEX& types, const _TYPE_INDEX& names, _TYPE_INDEX* index) {
  u8* r = make(text_length(name) + 40, record, index);
  put8(r, 0, TT_STRUCTURE);
  put16(r, 13, members);
  put32(r, 15, size);
  put_index(r, 19, types);
  put_index(r, 27, names);
  put_name(r, 35, 39, name);
}

// The pointers at 19, 23 and 27 share one copy of the name inside the record.
void ZUB_Type_Entry::BuildClassMethodRecord(_TYPE_ENTRY** record, const char* name, const _TYPE_INDEX& function,
                                            _TYPE_INDEX* index) {
  u8* r = make(text_length(name) + 32, record, index);
  put8(r, 0, TT_MEMBER_FUNCTION);
  put8(r, 5, 2);
  put_index(r, 7, function);
  put_name(r, 19, 31, name);
  put_ptr(r, 23, r + 31);
  put_ptr(r, 27, r + 31);
}

void ZUB_Type_Entry::BuildClassMemberRecord(_TYPE_ENTRY** record, const char* name, const _TYPE_INDEX& type,
                                            u32 offset, _TYPE_INDEX* index) {
  u8* r = make(text_length(name) + 28, record, index);
  put8(r, 0, TT_CLASS_MEMBER);
  put8(r, 5, 2);
  put_index(r, 6, type);
  put32(r, 14, offset);
  put8(r, 18, 1);
  put_name(r, 23, 27, name);
}

// The link name follows the member name and its zero. For "x" and "x__1A" the texts start at 27
// and 29, and the record takes 1 + 5 + 29 = 35 bytes. The offset field at 14 stays 0.
void ZUB_Type_Entry::BuildClassStaticMemberRecord(_TYPE_ENTRY** record, const char* name, const char* link_name,
                                                  const _TYPE_INDEX& type, _TYPE_INDEX* index) {
  std::size_t l1 = text_length(name);
  u8* r = make(l1 + text_length(link_name) + 29, record, index);
  put8(r, 0, TT_CLASS_MEMBER);
  put32(r, 1, 1);
  put8(r, 5, 2);
  put_index(r, 6, type);
  put8(r, 18, 1);
  put_name(r, 23, 27, name);
  put_name(r, 19, 28 + l1, link_name);
}

void ZUB_Type_Entry::BuildBaseClassRecord(_TYPE_ENTRY** record, const _TYPE_INDEX& base, u32 offset,
                                          _TYPE_INDEX* index) {
  u8* r = make(19, record, index);
  put8(r, 0, TT_BASE_CLASS);
  put8(r, 5, 2);
  put_index(r, 6, base);
  put32(r, 14, offset);
  put8(r, 18, 1);
}

// The size fills two fields and one name text serves two pointers. AppendParentItemList later
// raises the count at 13 and extends the list named at 15.
void ZUB_Type_Entry::BuildClassRecord(_TYPE_ENTRY** record, const char* name, u32 size, u16 members,
                                      const _TYPE_INDEX& list, _TYPE_INDEX* index) {
  u8* r = make(text_length(name) + 36, record, index);
  put8(r, 0, TT_CLASS);
  put32(r, 5, size);
  put32(r, 9, size);
  put16(r, 13, members);
  put_index(r, 15, list);
  put_name(r, 23, 35, name);
  put_ptr(r, 27, r + 35);
}

// Either index may be null while its class is unknown. Name resolving later patches the defined
// type at 2 or the enclosing class at 10, and AppendParentItemList also writes the latter.
void ZUB_Type_Entry::BuildClassDefRecord(_TYPE_ENTRY** record, const _TYPE_INDEX& defined,
                                         const _TYPE_INDEX& enclosing, _TYPE_INDEX* index) {
  u8* r = make(22, record, index);
  put8(r, 0, TT_CLASS_DEF);
  put8(r, 1, 2);
  put_index(r, 2, defined);
  put_index(r, 10, enclosing);
}

// Follows class definitions and kind 35 records to the class or structure behind them. From a kind
// 35 record over a class definition the third step reaches the class, and that record's own index
// is handed back, not the one passed in. kChainLimit ends a chain that loops; failure nulls both
// outputs.
u16 ZUB_Type_Entry::GetClassTypeEntry(const _TYPE_INDEX& type, _TYPE_INDEX* index, const _TYPE_ENTRY** record) {
  _TYPE_INDEX t = type;
  for (int step = 0; step < kChainLimit; ++step) {
    const _TYPE_ENTRY* e = record_of(t);
    if (!e) break;
    if (e->kind == TT_CLASS || e->kind == TT_STRUCTURE) {
      if (index) *index = t;
      if (record) *record = e;
      return 1;
    }
    if (e->kind == TT_CLASS_DEF) t = reinterpret_cast<const Type_Class_Def*>(e)->defined_type;
    else if (e->kind == 35) t = reinterpret_cast<const Type_Typedef*>(e)->type;
    else break;
  }
  if (index) *index = null_index();
  if (record) *record = nullptr;
  return 0;
}

}  // namespace izub
