// Internals of the object-model plug-in: synthetic type records and their
// table, class names, synthetic symbols, repository access, the per-scope
// class-object data and the interface object.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "lccintf.hpp"
#include "rdrtypes.hpp"
#include "zub/zubapi.h"
#include "zubintf.hpp"

class DSL_Thread;
class CUL_File_System;

namespace izub {

typedef std::uint8_t u8;
typedef std::uint16_t u16;
typedef std::uint32_t u32;

// Chains of class definitions and typedefs in hostile debug information may
// loop; walks give up after this many steps.
constexpr int kChainLimit = 64;
// The class name read from the debuggee: 256 bytes, cut at 255 characters.
constexpr u32 kNameRead = 256;

// Null means that both parts are zero. builtin(5) is not null, but any_part_zero() is true for it
// because built-in types have no table. Choose between the two tests by whether built-in types
// should pass.
inline bool is_null(const _TYPE_INDEX& t) { return t.table == nullptr && t.index == 0; }
inline bool any_part_zero(const _TYPE_INDEX& t) { return t.table == nullptr || t.index == 0; }
inline bool same_index(const _TYPE_INDEX& a, const _TYPE_INDEX& b) { return a.table == b.table && a.index == b.index; }
inline _TYPE_INDEX null_index() { return _TYPE_INDEX{nullptr, 0}; }
// Built-in types are told apart from table entries by their null table pointer. Code 0 would give
// the same value as null_index().
inline _TYPE_INDEX builtin(u32 code) { return _TYPE_INDEX{nullptr, code}; }

// Appends e to a list whose head's previous link names the tail.
template <class T>
void ring_append(T*& head, T* e) {
  // Forward links end in null, so walks along next stop there; only the prev link of the head
  // wraps round to the tail.
  e->next = nullptr;
  if (!head) {
    head = e;
    // A single element is its own tail, which lets the next append find it through head->prev
    // without a special case.
    e->prev = e;
    return;
  }
  // The old tail must be fetched before head->prev is overwritten. Appending c to a, b links b to
  // c, sets c's prev to b, and then makes a's prev point to c. No walk is needed, however long the
  // list is.
  T* last = head->prev;
  last->next = e;
  e->prev = last;
  head->prev = e;
}

// The record behind a type index, or null.
const _TYPE_ENTRY* record_of(const _TYPE_INDEX& t);
// Removes const from the pointer only. Writing through the result is defined only if the record
// itself was not created as a const object.
inline _TYPE_ENTRY* writable(const _TYPE_ENTRY* e) { return const_cast<_TYPE_ENTRY*>(e); }

// ---- synthetic type table ---------------------------------------------------

class ZUB_Debug_Type : public RDR_Debug_Type {
 public:
  // The wrapper stores the pointer it is given and copies nothing, so type_entry() returns the
  // same record that the builder filled in.
  explicit ZUB_Debug_Type(_TYPE_ENTRY* record) : record_(record) {}
  const _TYPE_ENTRY* type_entry() const override { return record_; }
  ~ZUB_Debug_Type() override;

 private:
  _TYPE_ENTRY* record_;
};

class ZUB_Debug_Type_Table : public RDR_Debug_Type_Table {
 public:
  ZUB_Debug_Type_Table();
  ~ZUB_Debug_Type_Table() override;
  int add_type(RDR_Debug_Type* type, unsigned long index) override;
  RDR_Debug_Type* get_type(unsigned long index) override;
  void remove_type(unsigned long index) override;
  int build_type(unsigned long index) override;
  // Hands out the address of the counter, not its value, so a holder can advance it in place and
  // the table sees the change.
  _TYPE_INDEX* Get_NextTypeIndex() { return &next_; }
  void ExamineTypeIndices();

 private:
  static constexpr unsigned kSlots = 20;
  // Slots are kept in linked blocks of 20, not in one array. A further block can be chained on
  // without moving the existing ones, so slot addresses stay valid as the table grows.
  struct Block {
    Block* next;
    RDR_Debug_Type* slots[kSlots];
  };
  // Returns the address of the slot instead of its content, so the same lookup can serve reading,
  // filling and clearing an entry.
  RDR_Debug_Type** slot(unsigned long index, bool make);

  _TYPE_INDEX next_;
  Block* head_ = nullptr;
};

// ---- record builder ---------------------------------------------------------

class ZUB_Type_Entry {
 public:
  explicit ZUB_Type_Entry(ZUB_Debug_Type_Table& table);
  ~ZUB_Type_Entry();
  // Copying is ruled out because two builders would then share one list of raw Pending nodes
  // through head_.
  ZUB_Type_Entry(const ZUB_Type_Entry&) = delete;
  ZUB_Type_Entry& operator=(const ZUB_Type_Entry&) = delete;

  void AddNameListEntry(const char* name, const _TYPE_INDEX& type, unsigned long value);
  // The count is 32 bits wide, while the members arguments of the structure and class builders are
  // u16, so a value passed on to them has to fit in 65535.
  u32 count() const { return count_; }

  // The Build methods report through two out parameters: the record itself, for later changes, and
  // the type index by which other records refer to it. Component types are passed as indices, so
  // they need theirs before the record that uses them is built.
  void BuildNameListRecord(_TYPE_ENTRY** record, _TYPE_INDEX* index);
  void BuildEnumListRecord(_TYPE_ENTRY** record, _TYPE_INDEX* index);
  void BuildTypeListRecord(_TYPE_ENTRY** record, _TYPE_INDEX* index);
  void BuildClassListRecord(_TYPE_ENTRY** record, _TYPE_INDEX* index);
  void BuildUserDefRecord(_TYPE_ENTRY** record, const char* name, const _TYPE_INDEX& type, _TYPE_INDEX* index);
  void BuildStringRecord(_TYPE_ENTRY** record, u32 length, _TYPE_INDEX* index);
  void BuildEnumRecord(_TYPE_ENTRY** record, const char* name, u32 low, u32 high, const _TYPE_INDEX& list,
                       _TYPE_INDEX* index);
  void BuildPointerRecord(_TYPE_ENTRY** record, const _TYPE_INDEX& target, _TYPE_INDEX* index);
  void BuildArrayRecord(_TYPE_ENTRY** record, const char* name, const _TYPE_INDEX& element, u32 size,
                        _TYPE_INDEX* index);
  // Member types and member names travel in two separate lists here, whereas BuildClassRecord
  // takes a single list. The entries of both lists have to be added in the same order to match up.
  void BuildStrucRecord(_TYPE_ENTRY** record, const char* name, u32 size, u16 members, const _TYPE_INDEX& types,
                        const _TYPE_INDEX& names, _TYPE_INDEX* index);
  void BuildClassMethodRecord(_TYPE_ENTRY** record, const char* name, const _TYPE_INDEX& function,
                              _TYPE_INDEX* index);
  void BuildClassMemberRecord(_TYPE_ENTRY** record, const char* name, const _TYPE_INDEX& type, u32 offset,
                              _TYPE_INDEX* index);
  void BuildClassStaticMemberRecord(_TYPE_ENTRY** record, const char* name, const char* link_name,
                                    const _TYPE_INDEX& type, _TYPE_INDEX* index);
  void BuildBaseClassRecord(_TYPE_ENTRY** record, const _TYPE_INDEX& base, u32 offset, _TYPE_INDEX* index);
  void BuildClassRecord(_TYPE_ENTRY** record, const char* name, u32 size, u16 members, const _TYPE_INDEX& list,
                        _TYPE_INDEX* index);
  void BuildClassDefRecord(_TYPE_ENTRY** record, const _TYPE_INDEX& defined, const _TYPE_INDEX& enclosing,
                           _TYPE_INDEX* index);
  void AddTypeEntryRecord(const _TYPE_INDEX& index, _TYPE_ENTRY* record);

  // The class or structure record a type index leads to through class
  // definitions and typedefs: 1 with both outs set, else 0 with null outs.
  static u16 GetClassTypeEntry(const _TYPE_INDEX& type, _TYPE_INDEX* index, const _TYPE_ENTRY** record);

 private:
  // One list item waiting to be written into a record. The name starts in the last field and runs
  // on past the struct, so a node needs more room than sizeof(Pending) for longer names. The u8
  // length limits a name to 255 characters.
  struct Pending {
    Pending* prev;
    Pending* next;
    u32 value;
    _TYPE_INDEX type;
    u8 length;
    char name[1];
  };
  // The record kind is an argument, so list builders with the same two out parameters can share
  // this code.
  void list_record(u8 kind, _TYPE_ENTRY** record, _TYPE_INDEX* index);
  u8* make(std::size_t size, _TYPE_ENTRY** record, _TYPE_INDEX* index);

  u32 count_ = 0;
  Pending* head_ = nullptr;
  // Points to a counter held elsewhere, so the table given to the constructor must outlive the
  // builder.
  _TYPE_INDEX* next_;
};

// ---- names ------------------------------------------------------------------

// Operations on qualified names; every text is a C-heap allocation handed over
// through an out pointer (null when nothing is built) and freed by the match.
struct ZUB_Class_Utilities {
  static u16 FindDelimiter_index(const char* name, u32 limit, u32* position);
  // The two parts are separate allocations. FreeParsedClassNames takes the addresses of both
  // pointers, so they are released as a pair.
  static void BuildParsedClassNames(const char* name, char** prefix, char** last);
  static void FreeParsedClassNames(char** prefix, char** last);
  static void BuildScopedClassName(const char* scope, const char* name, char** out);
  static void BuildIDL_ClassName(const char* name, char** out);
  static void BuildRootParentClassName(const char* name, char** out);
  static void BuildMangledClassName(const char* name, char** out, u32* depth);
  // A u16 needs at most five digits, as in 65535, plus the terminator.
  static void itoa(u16 value, char** out);
  static void BuildMangledStaticMemberName(const char* class_name, const char* member, char** mangled,
                                           char** scoped);
  static void FreeText(char** text);
  // Matches BuildMangledStaticMemberName, which likewise hands over two texts in one call.
  static void FreeMangledStaticMemberName(char** mangled, char** scoped);
};

class ZUB_Class_Names : public ZUB_Class_Utilities {
 public:
  // As in Pending, the text begins in the last field and continues beyond the struct, so entries
  // must be allocated by name length and cannot be copied by plain assignment. The u8 length caps
  // names at 255 characters.
  struct Entry {
    Entry* prev;
    Entry* next;
    _TYPE_ENTRY* record;
    _TYPE_INDEX type;
    u8 length;
    char name[1];
  };
  // Only the head is stored, and the struct has no destructor. Entries therefore live until
  // free_all() is called, and letting a list go out of scope does not release them.
  struct EntryList {
    Entry* head = nullptr;
    void append(Entry* e);
    void push_front(Entry* e);
    void unlink(Entry* e);
    void free_all();
  };

  explicit ZUB_Class_Names(LCC_Scope* scope) : scope_(scope) {}
  ~ZUB_Class_Names();

  void AddClassNameEntry(const char* name, const _TYPE_INDEX& type, u16 front);
  void FindClassNameEntry(const char* name, Entry** out);
  // A record can name a class whose type index is not known yet. It is noted here under that name,
  // and ResolveFwdRefNameEntries() deals with the noted records later, once the classes have had a
  // chance to be added. The record must stay in place until then.
  void AddFwdRefNameEntry(_TYPE_ENTRY* record, const char* name);
  void AddFwdRefClassDefEntry(_TYPE_ENTRY* record, const char* name);
  void ResolveFwdRefNameEntries();
  void ResolveFwdRefClassDefEntries();
  // The three lists are freed independently, so dropping the known names leaves the pending
  // forward references alone.
  void FreeClassNameEntries() { names_.free_all(); }
  void FreeFwdRefNameEntries() { fwd_names_.free_all(); }
  void FreeFwdRefClassDefEntries() { fwd_classdefs_.free_all(); }
  void AppendParentItemList(ZUB_Type_Entry& builder, const char* class_name, const char* member,
                            const _TYPE_INDEX& member_type, _TYPE_INDEX* class_index);

  static const char* const _pRootSymbolName;

 protected:
  LCC_Scope* scope_;
  // Known class names, records waiting for a class name, and class definitions waiting for one.
  // The two waiting lists are separate because each has its own resolve step.
  EntryList names_, fwd_names_, fwd_classdefs_;
};

// ---- synthetic symbols ------------------------------------------------------

class ZUB_Symbol : public LCC_Symbol {
 public:
  // The constructor creates no record. One of the Add methods has to run before the symbol has any
  // data to show.
  explicit ZUB_Symbol(LCC_Scope* scope) : scope_(scope) {}
  ~ZUB_Symbol() override;
  void AddClassSymbol(const char* name, const _TYPE_INDEX& type);
  void AddStaticSymbol(const char* name, const char* link_name, const char* qualified, const char* section,
                       unsigned long offset, const _TYPE_INDEX& type);
  void name(IString& out) const override;
  void expression_name(IString& out) const override;
  LCC_Scope* scope() const override { return scope_; }
  unsigned long scope_location() const override;
  // Null for a new symbol, because record_ starts out null. Otherwise this is the symbol's own
  // buffer and not a copy, so the caller must not keep it longer than the symbol.
  const void* symbol_data() const override { return record_; }

 private:
  LCC_Scope* scope_;
  u8* record_ = nullptr;
};

// ---- repository access ------------------------------------------------------

class ZUB_IR_Base : public ZUB_Class_Names {
 public:
  explicit ZUB_IR_Base(LCC_Scope* scope);
  ~ZUB_IR_Base();

  // Tests for exactly 1, so another non-zero value in this u16 does not count as initialised.
  static bool initialized() { return _Initialized == 1; }
  u32 TypeCode_Kind(ZUBTypeCode tc);
  u32 TypeCode_Size(ZUBTypeCode tc);
  u16 TypeCode_Alignment(ZUBTypeCode tc);
  u32 TypeCode_ParmCount(ZUBTypeCode tc);
  ZUBAnyValue TypeCode_Parameter(ZUBTypeCode tc, u32 index);
  // Type codes are plain handles without automatic cleanup, so one obtained from TypeCode_New or
  // TypeCode_Copy has to be given back through TypeCode_Free.
  ZUBTypeCode TypeCode_New(u32 kind, ZUBTypeCode argument);
  ZUBTypeCode TypeCode_Copy(ZUBTypeCode tc);
  void TypeCode_Free(ZUBTypeCode tc);
  // A parameter read as a name or as a type code (null when it is neither).
  const char* ParameterName(ZUBTypeCode tc, u32 index);
  ZUBTypeCode ParameterType(ZUBTypeCode tc, u32 index);

  ZUBObject LookupId(const char* id);
  ZUBSequence ContainerContents(ZUBObject container, const char* kind);
  ZUBTypeCode TypeDefGetType(ZUBObject type_def);
  ZUBTypeCode GetInstanceData(ZUBObject interface_def);
  void FreeObject(ZUBObject object);
  // The text comes back through an out pointer and is released with FreeIR_InstanceDataName, not
  // with FreeText.
  void GetIR_InstanceDataName(ZUBTypeCode tc, const char* scope, const char* suffix, char** out);
  static void FreeIR_InstanceDataName(char** text);

  struct KindName {
    const char* name;
    u32 value;
  };
  // The bound is part of the declaration. A new kind means raising 24 here as well as in the
  // definition, and if there are fewer initialisers than that, the remaining entries have a null
  // name.
  static const KindName _tk_any_enumlist[24];

  // Forgets the process-wide binding (tests only).
  static void ResetBindingForTests();
  // Takes the environment as an argument and needs no instance, unlike FreeObject.
  static void FreeObjectStatic(ZUBObject object, ZUBEnvironment* env);

 private:
  // These members are static, so the C and C++ class-object data of every scope share one
  // repository binding and one record of whether loading was tried. Changing them affects all
  // instances at once.
  static u16 _LoadAttempt, _Initialized;
  static ZUBEnvironment* _pEnvironment;
  static ZUBObject _pRepository;
};

// ---- class-object data ------------------------------------------------------

struct ZUB_VirtualClassData;

struct ZUB_VirtualClassRecord {
  ZUBAny class_object;
  char* name;
  u32 instance_offset;
  u32 protected_offset;
  _TYPE_INDEX type;
  ZUB_VirtualClassData* data;  // not owned
};

// A variable-length block: records is declared with one element and the rest follow in the same
// allocation. Holding 3 records takes sizeof(ZUB_VirtualClassData) plus 2 more records. sizeof
// alone or a plain struct copy covers just the first one.
struct ZUB_VirtualClassData {
  u16 own_flag;
  u16 own_index;
  u32 count;
  u32 instance_size;
  u16 major, minor;
  ZUB_VirtualClassRecord records[1];
};

}  // namespace izub

// Ties a class object in the debuggee to its virtual class data and to the type indices made for
// it. Unlike the name entries above, the name is a separate pointer, so the struct has a fixed
// size.
struct ZUB_ClassObjectEntry {
  ZUB_ClassObjectEntry* prev;
  ZUB_ClassObjectEntry* next;
  izub::ZUB_VirtualClassData* data;
  ZUBAny class_object;
  _TYPE_INDEX pointer_type;
  _TYPE_INDEX type;
  _TYPE_INDEX class_index;
  izub::u16 name_length;
  char* name;
};

namespace izub {

class ZUB_Invoke_Interface;

// Shared bookkeeping for one scope: the type table and the list of class objects already seen. The
// language-specific classes supply the pure virtual steps, with separate completions for compiled
// classes and for repository data.
class ZUB_Class_Object_Base {
 public:
  ZUB_Class_Object_Base(u8 language, LCC_Scope* scope, ZUB_Invoke_Interface& iface);
  ~ZUB_Class_Object_Base();

  virtual u16 ProcessZubClassObject(DSL_Thread* thread, ZUBAny class_object, u16 local, _TYPE_INDEX& type,
                                    ZUB_ClassObjectEntry** entry) = 0;
  virtual u16 ProcessKVX_ClassData(DSL_Thread* thread, ZUB_VirtualClassData* data, u16 i, _TYPE_INDEX* type) = 0;
  virtual u16 ProcessIR_ClassData(DSL_Thread* thread, ZUB_VirtualClassData* data, u16 i, _TYPE_INDEX* type) = 0;

  u8 language() const { return language_; }
  LCC_Scope* scope() const { return scope_; }
  ZUB_Debug_Type_Table& table() { return *table_; }
  ZUB_ClassObjectEntry* head() const { return head_; }

  void AddClassObjectEntry(ZUB_VirtualClassData* data, ZUBAny class_object, const char* name, _TYPE_INDEX& type,
                           ZUB_ClassObjectEntry** entry);
  // The class is identified by its object address together with a type, and both the data and the
  // entry come back through out parameters.
  u16 FindClassObjectEntry(ZUBAny class_object, const _TYPE_INDEX& type, ZUB_VirtualClassData** data,
                           ZUB_ClassObjectEntry** entry);
  void UpdateClassObjectEntry(ZUB_ClassObjectEntry* entry, u16 i, const _TYPE_INDEX& type);
  // The position is returned as a u16, the width that the Process methods and link_ancestry() take
  // for i, so it can be passed straight on to them.
  u16 FindClassDataIndex(ZUB_VirtualClassData* data, const _TYPE_INDEX& type, u16* i);
  u16 BuildVirtualClassData(DSL_Thread* thread, const ZUBSequence* offsets, ZUBAny class_object,
                            ZUB_VirtualClassData** out);
  void UpdateVirtualClassData(ZUB_VirtualClassData* data);
  // Static, so the data can be released without a class-object instance. The argument is the
  // address of the caller's pointer, as in BuildVirtualClassData.
  static void FreeVirtualClassData(ZUB_VirtualClassData** data);
  u32 ZubReadObjectData(DSL_Thread* thread, ZUBAny address, u32 length, void* buffer);
  void GetClassMethodNames(DSL_Thread* thread, ZUBAny class_object);
  void GetClassInheritedMethodNames(DSL_Thread* thread, ZUBAny class_object);

  // The ancestry of record i: every other record gets the entry of its class,
  // made when missing (make builds the class's records from its virtual
  // class data and gives its type); parent is told the short name and type of
  // each direct parent that has one.
  using Make_Records = std::function<void(ZUB_VirtualClassData* data, const char* name, _TYPE_INDEX* type)>;
  using Add_Parent = std::function<void(const char* short_name, const _TYPE_INDEX& type)>;
  // The callbacks keep this walk free of language details: make creates the records of a missing
  // class, and parent receives the direct parents. The caller can thus add base-class records in
  // C++ and do something else in C.
  void link_ancestry(DSL_Thread* thread, ZUB_VirtualClassData* data, u16 i, const Make_Records& make,
                     const Add_Parent& parent);

  u16 GetClassOffset(const _TYPE_INDEX& type, u32* offset);
  u16 GetClassOffset(ZUBAny class_object, const _TYPE_INDEX& type, u32* offset);
  // Both arguments have the same type, so the compiler does not notice if they are swapped; the
  // derived class comes first.
  u16 GetClassOffset(const _TYPE_INDEX& derived, const _TYPE_INDEX& base, u32* offset);

 protected:
  // The shared algorithm; with_kvx selects the completion of compiled classes.
  u16 process_class_object(DSL_Thread* thread, ZUBAny class_object, u16 local, _TYPE_INDEX& type,
                           ZUB_ClassObjectEntry** entry, bool with_kvx);
  // Reads the class's name into a 256-byte buffer, terminated at 255.
  void read_name(DSL_Thread* thread, ZUBAny class_object, char* name);
  bool is_object_model_type(const _TYPE_INDEX& type, _TYPE_INDEX* k);

  u8 language_;
  LCC_Scope* scope_;
  ZUB_Debug_Type_Table* table_;
  // Head of the ring_append-style chain of entries, linked by prev and next; empty while null.
  ZUB_ClassObjectEntry* head_ = nullptr;
  ZUB_Invoke_Interface& iface_;
  // A class's data can require that of related classes, so a build may be entered again before the
  // first has finished. This list lets the nested call recognise a class object that is already
  // being worked on.
  std::vector<ZUBAny> in_progress_;  // class objects whose data is being built
};

// Both bases carry a protected scope_ member, so the bare name is ambiguous in this class and has
// to be qualified. The scope() accessor comes from ZUB_Class_Object_Base alone and can be used as
// it is.
class ZUB_Class_Object_Data_Cx final : public ZUB_Class_Object_Base, public ZUB_IR_Base {
 public:
  ZUB_Class_Object_Data_Cx(LCC_Scope* scope, ZUB_Invoke_Interface& iface);
  u16 ProcessZubClassObject(DSL_Thread* thread, ZUBAny class_object, u16 local, _TYPE_INDEX& type,
                            ZUB_ClassObjectEntry** entry) override;
  u16 ProcessKVX_ClassData(DSL_Thread* thread, ZUB_VirtualClassData* data, u16 i, _TYPE_INDEX* type) override;
  u16 ProcessIR_ClassData(DSL_Thread* thread, ZUB_VirtualClassData* data, u16 i, _TYPE_INDEX* type) override;
  u32 GetIR_InstanceData(ZUBTypeCode tc, const char* scope, u32 offset, ZUB_Type_Entry* builder, _TYPE_INDEX* out);
  void Build_tk_any_Enumlist(_TYPE_INDEX* out);
  const _TYPE_INDEX& placeholder() const { return null_structure_; }

 private:
  u32 named_aggregate(ZUBTypeCode tc, u32 kind, const char* scope, u32 offset, _TYPE_INDEX* out);
  // Has no initialiser here, unlike any_enum_, so the constructor must set it before placeholder()
  // is read.
  _TYPE_INDEX null_structure_;
  // Starts as the null index, so is_null() can tell whether the enumeration has been built yet.
  _TYPE_INDEX any_enum_ = null_index();
};

// Combines the same two bases as the C variant, so scope_ must be qualified here too. The
// difference lies in the builder that its methods receive, through which nested types can be added
// to the class under construction.
class ZUB_Class_Object_Data_CPP final : public ZUB_Class_Object_Base, public ZUB_IR_Base {
 public:
  ZUB_Class_Object_Data_CPP(LCC_Scope* scope, ZUB_Invoke_Interface& iface);
  u16 ProcessZubClassObject(DSL_Thread* thread, ZUBAny class_object, u16 local, _TYPE_INDEX& type,
                            ZUB_ClassObjectEntry** entry) override;
  u16 ProcessKVX_ClassData(DSL_Thread* thread, ZUB_VirtualClassData* data, u16 i, _TYPE_INDEX* type) override;
  u16 ProcessIR_ClassData(DSL_Thread* thread, ZUB_VirtualClassData* data, u16 i, _TYPE_INDEX* type) override;
  // Outside callers leave depth at 0. The parameter is there for nested calls to pass on how deep
  // the search through the bases has gone.
  u16 FindKVX_ClassIndex(const char* name, const _TYPE_INDEX& type, _TYPE_INDEX* out, int depth = 0);
  u32 GetIR_InstanceData(ZUBTypeCode tc, const char* scope, u32 offset, ZUB_Type_Entry* builder, _TYPE_INDEX* out);
  void Build_tk_any_Enumlist(const char* scope, ZUB_Type_Entry* builder, _TYPE_INDEX* out);
  void GetIR_MetaClassData(const char* class_name, ZUB_Type_Entry& builder);
  void GetKVX_MetaClassData(const char* class_name, ZUB_Type_Entry& builder);
  const _TYPE_INDEX& placeholder() const { return null_class_; }

 private:
  u32 named_aggregate(ZUBTypeCode tc, u32 kind, const char* scope, u32 offset, ZUB_Type_Entry* builder,
                      _TYPE_INDEX* out);
  // Takes the name to look up separately from the class name, so the repository and compiled-class
  // variants above can share the work while using different lookup names.
  void meta_class_data(const char* class_name, const char* lookup_name, const char* scoped_class,
                       ZUB_Type_Entry& builder);
  // The ancestry with base-class records for the direct parents; classes
  // missing an entry are completed from static_class's bases when they are
  // compiled classes, else built from the repository.
  void link_bases(DSL_Thread* thread, ZUB_VirtualClassData* data, u16 i, const _TYPE_INDEX& static_class,
                  ZUB_Type_Entry& builder);
  _TYPE_INDEX null_class_;
  _TYPE_INDEX any_enum_ = null_index();
};

// Type-record helpers of the object checks.
u32 GetTypeSize(const _TYPE_INDEX& type);
// Takes the index of the array type itself, not that of its element.
u32 GetArrayElementSize(const _TYPE_INDEX& type);

// Alignment rule of repository layouts.
inline u32 align_up(u32 offset, u16 alignment) {
  // Rounds up to the next multiple: offset 5 with alignment 4 gives 5 + 4 - 1 = 8, while 8 stays
  // 8. Alignments 0 and 1 return the offset unchanged, and testing them first also keeps the
  // remainder from dividing by zero. No power of two is required: 7 with alignment 6 gives 12.
  return alignment >= 2 && offset % alignment ? offset + alignment - offset % alignment : offset;
}

}  // namespace izub
