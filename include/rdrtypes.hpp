// Type records, type indexes and symbol records handed out by the readers.
//
// These layouts cross library boundaries (readers, evaluators, object-model
// plug-in): every record is packed, little-endian, pointers are 4 bytes (the
// build is i386) and each byte offset is fixed. The static_asserts below pin
// the sizes and the offsets that consumers rely on.
#pragma once

#include <cstddef>
#include <cstdint>
#include <unordered_map>

class RDR_Debug_Type_Table;

// Kind byte of a type record.
typedef std::uint8_t TYPE_TYPE;
// Kind byte of a symbol record.
typedef std::uint8_t SYMBOL_TYPE;
// Sign byte next to a 32-bit number: 1 when unsigned or not negative.
typedef std::uint8_t SIGN_TYPE;

enum : TYPE_TYPE {
  TT_AREA = 0,
  TT_ARRAY = 1,
  TT_BASE_CLASS = 2,
  TT_BIT_STRING = 4,
  TT_CHAR_STRING = 5,
  TT_CLASS = 6,
  TT_CLASS_DEF = 7,
  TT_CLASS_MEMBER = 8,
  TT_CODE_LABEL = 9,   // from record type 0x72
  TT_PROC = 10,        // from record type 0x53
  TT_ENUM = 11,
  TT_FILE = 12,
  TT_CODE_LABEL2 = 13, // from record type 0x65
  TT_FRIEND = 14,
  TT_PROC2 = 15,       // from record type 0x54
  TT_GRAPHIC = 16,
  TT_LIST = 18,
  TT_LOGICAL = 19,
  TT_MEMBER_FUNCTION = 21,
  TT_MEMBER_POINTER = 22,
  TT_PICTURE = 24,
  TT_POINTER = 25,
  TT_PROC3 = 26,       // from record type 0x75
  TT_REFERENCE = 27,
  TT_SCALAR = 28,
  TT_SET = 29,
  TT_STACK = 30,
  TT_STRUCTURE = 31,
  TT_SUBRANGE = 33,
  TT_TYPEDEF = 35,
};

// Sub-kinds of a list record (kind 18).
enum : std::uint8_t {
  TL_NAMES_OFFSETS = 1, // member names of a structure
  TL_NAMES_VALUES = 2,  // enumerators
  TL_TYPES = 3,         // type lists
  TL_FLAGGED_TYPES = 4, // type lists with two flag bits per entry
};

enum : SYMBOL_TYPE {
  ST_BLOCK = 0,
  ST_PROC = 1,
  ST_AUTO = 2,
  ST_STATIC = 3,
  ST_PUBLIC = 4,
  ST_LABEL = 5,
  ST_REGISTER = 6,
  ST_PROC2 = 8,
  ST_TYPEDEF = 9,
  ST_TAG = 12,
  ST_MEMBER_FUNCTION = 17,
};

// Built-in type codes (table null, index below 512).
enum : std::uint32_t {
  TB_CHAR = 0x80,
  TB_SHORT = 0x81,
  TB_LONG = 0x82,
  TB_UCHAR = 0x84,
  TB_USHORT = 0x85,
  TB_ULONG = 0x86,
  TB_FLOAT = 0x88,
  TB_DOUBLE = 0x89,
  TB_LDOUBLE = 0x8A,
  TB_VOID = 0x97,
  TB_POINTER_MODE_MASK = 0x60,
  TB_NEAR32 = 0x20,
  TB_FAR16 = 0x40,
  TB_FIRST_USER = 512,
};

#pragma pack(push, 1)

struct _TYPE_INDEX {
  RDR_Debug_Type_Table* table; // null for a built-in type
  std::uint32_t index;
};

// Any type record: the kind byte, then a kind-dependent body.
struct _TYPE_ENTRY {
  TYPE_TYPE kind;
};

struct Type_Area {            // kind 0
  TYPE_TYPE kind;
  std::uint32_t length;
  SIGN_TYPE length_sign;
  std::uint8_t form;          // 0 length given, 2 no length
};

struct Type_Array {           // kind 1
  TYPE_TYPE kind;
  std::uint32_t flags;
  std::uint32_t size;
  std::uint32_t reserved;
  _TYPE_INDEX index_type;
  _TYPE_INDEX element_type;
  const char* name;
};

struct Type_Base_Class {      // kind 2
  TYPE_TYPE kind;
  std::uint32_t flags;
  std::uint8_t protection;
  _TYPE_INDEX class_type;
  std::uint32_t offset;
  SIGN_TYPE offset_sign;
};

struct Type_Bit_String {      // kind 4
  TYPE_TYPE kind;
  std::uint32_t flags;
  std::uint8_t copied;
  std::uint32_t length;
  SIGN_TYPE length_sign;
};

struct Type_Char_String {     // kinds 5 and 16
  TYPE_TYPE kind;
  std::uint32_t length;
  SIGN_TYPE length_sign;
  std::uint8_t form;
};

struct Type_Class {           // kind 6
  TYPE_TYPE kind;
  std::uint32_t flags;
  std::uint32_t size;
  std::uint32_t size_copy;    // only with flag bit 1
  std::uint16_t member_count;
  _TYPE_INDEX member_list;
  const char* name;
  const char* demangled_name;
  const char* second_name;    // only with flag bit 1
};

struct Type_Class_Def {       // kind 7
  TYPE_TYPE kind;
  std::uint8_t protection;
  _TYPE_INDEX defined_type;
  _TYPE_INDEX enclosing_class;
  const char* qualified_name;
};

struct Type_Class_Member {    // kind 8
  TYPE_TYPE kind;
  std::uint32_t flags;
  std::uint8_t protection;
  _TYPE_INDEX member_type;
  std::uint32_t offset;
  SIGN_TYPE offset_sign;
  const char* name;
  const char* second_name;
};

struct Type_Code_Label {      // kinds 9 and 13
  TYPE_TYPE kind;
  std::uint32_t flags;
};

struct Type_Procedure {       // kinds 10, 15 and 26
  TYPE_TYPE kind;
  std::uint32_t flags;
  std::uint16_t count1;
  std::uint16_t count2;
  _TYPE_INDEX return_type;
  _TYPE_INDEX parameter_list;
};

struct Type_Enumeration {     // kind 11
  TYPE_TYPE kind;
  _TYPE_INDEX element_type;
  const char* name;
  _TYPE_INDEX enumerator_list;
  std::uint32_t low;
  SIGN_TYPE low_sign;
  std::uint32_t high;
  SIGN_TYPE high_sign;
};

struct Type_Friend {          // kind 14
  TYPE_TYPE kind;
  std::uint32_t flags;
  _TYPE_INDEX friend_type;
  const char* demangled_base_name;
  const char* demangled_name;
  const char* name;
};

struct Type_List {            // kind 18
  TYPE_TYPE kind;
  std::uint8_t sub_kind;
  void* first;                // first node, null when empty
};

struct Type_Logical {         // kind 19
  TYPE_TYPE kind;
  std::uint8_t code;
};

struct Type_Member_Function { // kind 21
  TYPE_TYPE kind;
  std::uint32_t flags;
  std::uint8_t protection;
  std::uint8_t second;
  _TYPE_INDEX function_type;
  std::uint32_t number;       // only with flag bit 4
  const char* name;
  const char* demangled_name;
  const char* demangled_base_name;
};

struct Type_Member_Pointer {  // kind 22
  TYPE_TYPE kind;
  std::uint32_t flags;
  _TYPE_INDEX types[3];
};

struct Type_Picture {         // kind 24
  TYPE_TYPE kind;
  std::uint32_t length;
  const std::uint8_t* bytes;
};

struct Type_Pointer {         // kind 25
  TYPE_TYPE kind;
  std::uint32_t flags;        // bit 1: 16:16 segmented pointer
  _TYPE_INDEX target;
  const char* name;
};

struct Type_Reference {       // kind 27
  TYPE_TYPE kind;
  _TYPE_INDEX target;
};

struct Type_Scalar {          // kind 28
  TYPE_TYPE kind;
  std::uint32_t flags;
  _TYPE_INDEX base_type;
  std::uint8_t precision0;
  std::int8_t precision1;
};

struct Type_Set {             // kind 29
  TYPE_TYPE kind;
  _TYPE_INDEX element_type;
  const char* name;
};

struct Type_Stack {           // kind 30
  TYPE_TYPE kind;
  std::uint32_t number;
  const char* name;
};

struct Type_Structure {       // kind 31
  TYPE_TYPE kind;
  std::uint32_t flags;        // bit 0: packed
  std::uint8_t reserved[8];
  std::uint16_t member_count;
  std::uint32_t size;
  _TYPE_INDEX type_list;      // sub-kind 3
  _TYPE_INDEX name_list;      // sub-kind 1
  const char* name;
};

struct Type_Subrange {        // kind 33
  TYPE_TYPE kind;
  _TYPE_INDEX base_type;
  std::uint32_t low;
  SIGN_TYPE low_sign;
  std::uint32_t high;
  SIGN_TYPE high_sign;
  const char* name;
};

struct Type_Typedef {         // kind 35
  TYPE_TYPE kind;
  _TYPE_INDEX type;
  const char* name;
};

// List nodes (13, 12 and 16 bytes).
struct List_Node_Named {      // sub-kinds 1 and 2
  const char* name;
  std::uint32_t value;
  SIGN_TYPE sign;
  List_Node_Named* next;
};

struct List_Node_Type {       // sub-kind 3
  _TYPE_INDEX type;
  List_Node_Type* next;
};

struct List_Node_Flagged_Type { // sub-kind 4
  std::uint32_t flags;
  _TYPE_INDEX type;
  List_Node_Flagged_Type* next;
};

// Symbol records.
struct _SYMBOL_ENTRY {
  SYMBOL_TYPE kind;
};

struct Symbol_Block {         // kind 0
  SYMBOL_TYPE kind;
  const char* name;
  const char* section;
  std::uint32_t offset;
  std::uint32_t length;
};

struct Symbol_Procedure {     // kinds 1 and 8
  SYMBOL_TYPE kind;
  const char* base_name;
  const char* section;
  std::uint32_t offset;
  _TYPE_INDEX type;
  std::uint32_t length;
  std::uint16_t word;
  std::uint32_t dword;
  std::uint8_t byte;
  std::uint8_t flag;
  const char* demangled_name;
  const char* name;
};

struct Symbol_Auto {          // kind 2
  SYMBOL_TYPE kind;
  const char* name;
  std::int32_t frame_offset;
  _TYPE_INDEX type;
};

struct Symbol_Static {        // kinds 3 and 4
  SYMBOL_TYPE kind;
  const char* base_name;
  const char* section;
  std::uint32_t offset;
  _TYPE_INDEX type;
  const char* demangled_name;
  const char* name;
};

struct Symbol_Label {         // kind 5
  SYMBOL_TYPE kind;
  const char* name;
  const char* section;
  std::uint32_t offset;
  std::uint8_t flag;
};

struct Symbol_Register {      // kind 6
  SYMBOL_TYPE kind;
  const char* name;
  _TYPE_INDEX type;
  const char* register_name;
};

struct Symbol_Typed_Name {    // kinds 9 and 12
  SYMBOL_TYPE kind;
  const char* name;
  _TYPE_INDEX type;
};

struct Symbol_Member_Function { // kind 17
  SYMBOL_TYPE kind;
  const char* base_name;
  const char* section;
  std::uint32_t offset;
  _TYPE_INDEX class_type;
  _TYPE_INDEX function_type;
  std::uint32_t length;
  std::uint16_t word;
  std::uint32_t dword;
  std::uint8_t zero;
  std::uint8_t flag;
  const char* demangled_name;
  const char* name;
};

#pragma pack(pop)

// Size of the record of a type kind; 0 for kinds the readers do not produce.
constexpr unsigned type_entry_size(unsigned kind) {
  switch (kind) {
    case TT_AREA: case TT_CHAR_STRING: case TT_GRAPHIC: return 7;
    case TT_ARRAY: return 33;
    case TT_BASE_CLASS: return 19;
    case TT_BIT_STRING: return 11;
    case TT_CLASS: return 35;
    case TT_CLASS_DEF: return 22;
    case TT_CLASS_MEMBER: return 27;
    case TT_CODE_LABEL: case TT_CODE_LABEL2: return 5;
    case TT_PROC: case TT_PROC2: case TT_PROC3: case TT_FRIEND: return 25;
    case TT_ENUM: case TT_MEMBER_FUNCTION: return 31;
    case TT_FILE: return 1;
    case TT_LIST: return 6;
    case TT_LOGICAL: return 2;
    case TT_MEMBER_POINTER: return 29;
    case TT_PICTURE: case TT_REFERENCE: case TT_STACK: return 9;
    case TT_POINTER: return 17;
    case TT_SCALAR: return 15;
    case TT_SET: case TT_TYPEDEF: return 13;
    case TT_STRUCTURE: return 39;
    case TT_SUBRANGE: return 23;
    default: return 0;
  }
}

// Size of the record of a symbol kind; 0 for kinds the readers do not produce.
constexpr unsigned symbol_entry_size(unsigned kind) {
  switch (kind) {
    case ST_BLOCK: case ST_AUTO: case ST_REGISTER: return 17;
    case ST_PROC: case ST_PROC2: return 41;
    case ST_STATIC: case ST_PUBLIC: return 29;
    case ST_LABEL: return 14;
    case ST_TYPEDEF: case ST_TAG: return 13;
    case ST_MEMBER_FUNCTION: return 49;
    default: return 0;
  }
}

// Counts one level of nesting while it lives, also when the level is left by
// an exception.
struct RDR_Nesting {
  explicit RDR_Nesting(int& n) : count(++n) {}
  RDR_Nesting(const RDR_Nesting&) = delete;
  RDR_Nesting& operator=(const RDR_Nesting&) = delete;
  ~RDR_Nesting() { --count; }
  int& count;
};

// A debug type: the holder of one type record.
class RDR_Debug_Type {
public:
  virtual const _TYPE_ENTRY* type_entry() const = 0;
  virtual ~RDR_Debug_Type();
};

// Types of a compiled unit by index, in blocks of 250 indexes of five
// lazily allocated arrays of 50 entries.
class RDR_Debug_Type_Table {
public:
  RDR_Debug_Type_Table();
  RDR_Debug_Type_Table(const RDR_Debug_Type_Table&) = delete;
  RDR_Debug_Type_Table& operator=(const RDR_Debug_Type_Table&) = delete;

  // 1 when stored; 0 when the entry holds a type or failed to build;
  // std::bad_alloc when the entry cannot be had.
  virtual int add_type(RDR_Debug_Type* type, unsigned long index);
  // The type, built on first request; null when it cannot be built. A type
  // whose records are bad is not built again; one whose build ran out of
  // memory is left unbuilt, to be built when next asked for.
  virtual RDR_Debug_Type* get_type(unsigned long index);
  virtual void remove_type(unsigned long index);
  // The type when it is built; never builds.
  virtual RDR_Debug_Type* lookup_type(unsigned long index);
  // Builds the type and enters it with add_type; 0 when its records are bad,
  // std::bad_alloc when memory runs out.
  virtual int build_type(unsigned long index) = 0;
  // Takes back what the entry holds (deleting a type), so that the type is
  // built when next asked for; a removed entry stays removed.
  void unbuild(unsigned long index);
  virtual ~RDR_Debug_Type_Table();

  RDR_Debug_Type** type_table_entry(unsigned long index);

private:
  struct Block {
    std::uint32_t first;
    Block* next;
    RDR_Debug_Type** arrays[5];
  };
  bool is_marker(const RDR_Debug_Type* t) const { return t == removed_ || t == failed_; }

  Block* blocks_;
  // The chain's blocks by index / 250: the block the walk of the chain finds.
  std::unordered_map<std::uint32_t, Block*> by_number_;
  Block* last_ = nullptr;   // the block of the last entry asked for
  RDR_Debug_Type* removed_;
  RDR_Debug_Type* failed_;
};

#define RDR_CHECK_AT(T, field, at) static_assert(offsetof(T, field) == (at), #T "." #field)
static_assert(sizeof(_TYPE_INDEX) == 8);
static_assert(sizeof(Type_Area) == 7);
static_assert(sizeof(Type_Array) == 33);
RDR_CHECK_AT(Type_Array, index_type, 13);
RDR_CHECK_AT(Type_Array, element_type, 21);
RDR_CHECK_AT(Type_Array, name, 29);
static_assert(sizeof(Type_Base_Class) == 19);
RDR_CHECK_AT(Type_Base_Class, class_type, 6);
RDR_CHECK_AT(Type_Base_Class, offset_sign, 18);
static_assert(sizeof(Type_Bit_String) == 11);
static_assert(sizeof(Type_Char_String) == 7);
static_assert(sizeof(Type_Class) == 35);
RDR_CHECK_AT(Type_Class, member_count, 13);
RDR_CHECK_AT(Type_Class, member_list, 15);
RDR_CHECK_AT(Type_Class, name, 23);
RDR_CHECK_AT(Type_Class, second_name, 31);
static_assert(sizeof(Type_Class_Def) == 22);
RDR_CHECK_AT(Type_Class_Def, qualified_name, 18);
static_assert(sizeof(Type_Class_Member) == 27);
RDR_CHECK_AT(Type_Class_Member, offset, 14);
RDR_CHECK_AT(Type_Class_Member, name, 19);
static_assert(sizeof(Type_Code_Label) == 5);
static_assert(sizeof(Type_Procedure) == 25);
RDR_CHECK_AT(Type_Procedure, return_type, 9);
static_assert(sizeof(Type_Enumeration) == 31);
RDR_CHECK_AT(Type_Enumeration, enumerator_list, 13);
RDR_CHECK_AT(Type_Enumeration, high, 26);
static_assert(sizeof(Type_Friend) == 25);
static_assert(sizeof(Type_List) == 6);
static_assert(sizeof(Type_Logical) == 2);
static_assert(sizeof(Type_Member_Function) == 31);
RDR_CHECK_AT(Type_Member_Function, function_type, 7);
RDR_CHECK_AT(Type_Member_Function, number, 15);
RDR_CHECK_AT(Type_Member_Function, demangled_base_name, 27);
static_assert(sizeof(Type_Member_Pointer) == 29);
static_assert(sizeof(Type_Picture) == 9);
static_assert(sizeof(Type_Pointer) == 17);
RDR_CHECK_AT(Type_Pointer, name, 13);
static_assert(sizeof(Type_Reference) == 9);
static_assert(sizeof(Type_Scalar) == 15);
static_assert(sizeof(Type_Set) == 13);
static_assert(sizeof(Type_Stack) == 9);
static_assert(sizeof(Type_Structure) == 39);
RDR_CHECK_AT(Type_Structure, member_count, 13);
RDR_CHECK_AT(Type_Structure, size, 15);
RDR_CHECK_AT(Type_Structure, type_list, 19);
RDR_CHECK_AT(Type_Structure, name_list, 27);
RDR_CHECK_AT(Type_Structure, name, 35);
static_assert(sizeof(Type_Subrange) == 23);
RDR_CHECK_AT(Type_Subrange, high, 14);
static_assert(sizeof(Type_Typedef) == 13);
static_assert(sizeof(List_Node_Named) == 13);
static_assert(sizeof(List_Node_Type) == 12);
static_assert(sizeof(List_Node_Flagged_Type) == 16);
static_assert(sizeof(Symbol_Block) == 17);
static_assert(sizeof(Symbol_Procedure) == 41);
RDR_CHECK_AT(Symbol_Procedure, length, 21);
RDR_CHECK_AT(Symbol_Procedure, dword, 27);
RDR_CHECK_AT(Symbol_Procedure, demangled_name, 33);
static_assert(sizeof(Symbol_Auto) == 17);
static_assert(sizeof(Symbol_Static) == 29);
RDR_CHECK_AT(Symbol_Static, demangled_name, 21);
static_assert(sizeof(Symbol_Label) == 14);
static_assert(sizeof(Symbol_Register) == 17);
static_assert(sizeof(Symbol_Typed_Name) == 13);
static_assert(sizeof(Symbol_Member_Function) == 49);
RDR_CHECK_AT(Symbol_Member_Function, length, 29);
RDR_CHECK_AT(Symbol_Member_Function, zero, 39);
RDR_CHECK_AT(Symbol_Member_Function, demangled_name, 41);
#undef RDR_CHECK_AT
