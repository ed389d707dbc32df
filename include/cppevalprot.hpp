// The C++ evaluator's side of the expression-evaluator protocol: its host
// service table (the argument orders it calls each service with), the records
// it hands to the host (stack items as type and evaluation results, result
// tree nodes, the internal form), the scope record and expression record the
// front end sees, and the numbers it adds to the shared protocol.
//
// The type and symbol records the engine reads are those of rdrtypes.hpp
// (packed, 4-byte pointers, i386); the offsets the engine relies on are pinned
// below. Names live in namespace cppeval so that a host can include this
// header beside evalprot.hpp.
#pragma once

#include <cstddef>
#include <cstdint>

#include "evalprot.hpp"
#include "rdrtypes.hpp"

namespace cppeval {

using u8 = std::uint8_t;
using u16 = std::uint16_t;
using u32 = std::uint32_t;

#pragma pack(push, 1)

struct ScopeRecord;
struct TreeNodeInfo;

// A value on the evaluator's stack, and the record of a Validate or Evaluate
// result. Seventeen 32-bit fields; the symbol item the symbol bridge hands to
// the front end is the same record without the last field (see symitem.hpp).
struct StackItem {
    u8 *value;                // owned value bytes, null when there is no value
    char *mangled;            // owned mangled type string, null until built
    u32 type_table;           // type index: table word (0 built-in)
    u32 type_index;           // type index: index word (primitive code for table 0)
    u32 location;             // 0 none, 1 memory, 2 register, 3 immediate
    u32 string_literal;       // 1 when the value is the text of a string literal
    u32 levels;               // pointer levels over the type index
    u32 byte_order;           // result: byte-order flag of the evaluation
    ScopeRecord *scope;       // scope record of the value's context (result: owned)
    u32 size_or_reg;          // immediate: value size; register: register id
    u32 address;              // memory: debuggee address
    u32 status;               // result: evaluator status (32 or 39)
    StackItem *link;          // the item below on the stack
    u32 array;                // result: 1 when the result is an array
    u32 reference;            // result: a pointer made from a reference
    u32 seg16;                // result: the type string begins with "O"
    TreeNodeInfo *tree_root;  // result: root of the result tree
};

typedef StackItem TypeResultInfo;
typedef StackItem EvalResultInfo;

// Scope record: one host context as the front end sees it.
struct ScopeRecord {
    u32 context;              // host context handle
    _TYPE_INDEX CTI;          // class described; table 0 for block and file scopes
    void *classInfo;          // class description, made on first use
    ScopeRecord *contain;     // enclosing record, made on first use
    ScopeRecord *next;        // chain of all records of the expression
    void *vars;               // chain of variable symbol items found here
    void *types;              // chain of type symbol items found here
    std::int32_t memberFunc;  // the block is a member function's procedure block
    std::int32_t Static;      // that member function is static
    char *className;          // kept after the first scopeClassName
};

// Result tree node; allocated zeroed by the evaluator, freed through
// DbgFreeTreeNodeInfo.
struct TreeNodeInfo {
    TreeNodeInfo *parent;     // null for the root and for structure members
    TreeNodeInfo *first_child;
    TreeNodeInfo *last_child;
    TreeNodeInfo *next_sibling;
    TreeNodeInfo *prev_sibling;
    void *base_list;          // class nodes: base-class entries
    void *member_list;        // class nodes: data-member entries
    u32 offset;               // from the parent's object, else from the result's address
    u32 number;               // array element number; virtual base: pointer offset
    _TYPE_INDEX type;
    u8 virtual_base;
    u8 through_reference;
    u8 om_class;              // position comes from the host's class-offset services
    u8 om_base;               // a base class the object model places
    u8 levels;
    u8 kind;                  // 0 array/struct member, 2 base, 3 data member, 4 element, 5 root
    _TYPE_INDEX static_member;
    _TYPE_INDEX member;
    char *array_text;         // owned mangled array text, or null
};

// The internal form the host holds between the protocol calls.
struct ExprIntRep {
    char *text;               // expression text with one blank appended
    u32 *record;              // ExprRecord of the last successful Validate
    TypeResultInfo *result;   // result item of that Validate (host-owned)
    u32 om_flags;             // status flags of the last object-model check
};

// The front end's per-expression record: 13 words. Words 9, 10 and 11
// (indexes 8 to 10) are the evaluator's.
enum : unsigned {
    EXPR_RECORD_WORDS = 13, EXPR_SCOPE_BASE = 8, EXPR_SCOPE_START = 9, EXPR_SCOPE_FILESCOPE = 10
};

// Symbol records the engine accepts besides those the readers make.
struct Symbol_Frame_Relative {  // kind 18
    SYMBOL_TYPE kind;
    const char *name;
    std::int32_t frame_offset;
    _TYPE_INDEX type;
};

struct Symbol_Static2 {         // kind 19
    SYMBOL_TYPE kind;
    const char *name;
    u32 reserved[2];
    _TYPE_INDEX type;
    u32 section;
    u32 offset;
};

#pragma pack(pop)

enum : SYMBOL_TYPE { ST_FRAME_RELATIVE = 18, ST_STATIC2 = 19 };

// Built-in type code the engine adds: a 16-bit character.
enum : u32 { TB_WCHAR = 0x50 };

// Flag words of SearchForSymbolEntry.
enum : u32 {
    SEARCH_VARIABLE = 0x60258,      // variable lookup by the symbol bridge
    SEARCH_RELOCATE = 0x258,        // re-location of a variable at load time
    SEARCH_STATIC_MEMBER = 0x210,   // storage name of a static data member
    SEARCH_OUTERMOST = 0x80000,     // added for data members at the outermost context
    SEARCH_TYPE = 0x9100,           // type names (symbol kinds 9 and 12)
    SEARCH_MODE = 1                 // the constant third argument
};

// Statuses the C++ evaluator returns beside those of evalprot.hpp.
enum : u16 {
    STATUS_CLASS_INFO_OK = 22, STATUS_CLASS_INFO_FAILED = 23,
    STATUS_DATA_MEMBER_OK = 28, STATUS_DATA_MEMBER_FAILED = 29,
    STATUS_BASE_CLASS_OK = 30, STATUS_BASE_CLASS_FAILED = 31,
    STATUS_STACK_ITEM_FAILED = 57
};

// Category of the class display options and its representations; the
// expansion kind of a class node.
enum : u32 {
    CAT_CLASS_OPTIONS = 15,
    REP_SHOW_ALL = 12, REP_HIDE_BASES = 13, REP_HIDE_CLASS_MEMBERS = 14, REP_HIDE_BOTH = 15
};
enum : u16 { SHOW_CLASS = 4 };

// Register classes of QueryRegisterInfo.
enum : u16 { REG_CLASS_INTEGER = 1, REG_CLASS_FLOAT = 2 };

// Statuses of GetRegisterValue with a meaning of their own, and the partial
// read of ReadMemory.
enum : u16 { SVC_NO_VALUE = 10, SVC_REGISTER_UNAVAILABLE = 12, SVC_PARTIAL_READ = 6, SVC_NOT_FOUND = 8 };

// ---- Host service table, by slot, in the argument order the engine calls ----
// Every service returns a 16-bit status, 0 for success; a null slot is never
// called (the engine takes it as status 1).
typedef u16 (*SvcGetTypeEntry)(u32 ctx, _TYPE_INDEX ti, const _TYPE_ENTRY **out);                 // 0
typedef u16 (*SvcQueryRegisterId)(u32 ctx, const char *name, u32 *id);                            // 1
typedef u16 (*SvcQueryRegisterInfo)(u32 ctx, u32 id, u16 *cls, u16 *bits);                        // 2
typedef u16 (*SvcGetRegisterValue)(u32 ctx, u32 id, void *buf16);                                 // 3
typedef u16 (*SvcSetRegisterValue)(u32 ctx, u32 id, const void *value);                           // 4
// 5: the section word is the 32-bit word at +5 of a static symbol (+21 of kind 19).
typedef u16 (*SvcMapSection)(u32 ctx, u32 section, u32 *base);                                    // 5
typedef u16 (*SvcConvertSegOffToAddr)(u32 ctx, u16 sel, u16 off, u32 *flat);                      // 6
typedef u16 (*SvcConvertAddrToSegOff)(u32 ctx, const u32 *flat, u16 *sel, u16 *off);              // 7
typedef u16 (*SvcReadMemory)(u32 ctx, u32 addr, u32 len, void *buf, u32 *nread);                  // 8
typedef u16 (*SvcWriteMemory)(u32 ctx, u32 addr, u32 len, const void *data, u32 *nwritten);       // 9
typedef u16 (*SvcGetContextLocationType)(u32 ctx, u16 *type);                                     // 10
typedef u16 (*SvcGetContextType)(u32 ctx, u16 *type);                                             // 11
typedef u16 (*SvcGetContainingContextInfo)(u32 ctx, u32 *enclosing, u32 *is_file);                // 12
typedef u16 (*SvcGetCUContextInfo)(u32 ctx, void *info);                                          // 13
typedef u16 (*SvcGetNumCallStackItems)(u32 ctx, u16 *n);                                          // 14
// 15: only the first two words of the entry ({frame context, frame base}) are read.
typedef u16 (*SvcGetCallStackEntry)(u32 ctx, u16 frame, DbgCallStackEntry *entry);                // 15
typedef u16 (*SvcSearchForSymbolEntry)(u32 ctx, const char *name, u32 mode, u32 flags,            // 16
                                       const _SYMBOL_ENTRY **out);
typedef u16 (*SvcSearchForClass)(u32 ctx, _TYPE_INDEX cls, u32 *class_ctx);                       // 17
typedef u16 (*SvcGetBlockSymbol)(u32 ctx, const _SYMBOL_ENTRY **out);                             // 18
typedef u16 (*SvcSymbolEntryWithinContext)(const _SYMBOL_ENTRY *sym, u32 ctx);                    // 19
typedef u16 (*SvcZubObjectTypeCheck)(u32 ctx, u32 object, _TYPE_INDEX member_entry,               // 20
                                     _TYPE_INDEX *cls, u32 *flags, u32 *class_word);
// 21: the engine reads the low 16 bits of the flags word.
typedef u16 (*SvcZubObjectAddrCheck)(u32 ctx, u32 addr, u32 *flags);                              // 21
typedef u16 (*SvcZubCalcClassOffset_v1)(u32 ctx, const _TYPE_INDEX *cls, u32 *off);               // 22
typedef u16 (*SvcZubCalcClassOffset_v2)(u32 ctx, u32 object, const _TYPE_INDEX *cls, u32 *off);   // 23
typedef u16 (*SvcZubCalcClassOffset_v3)(u32 ctx, const _TYPE_INDEX *outer,                        // 24
                                        const _TYPE_INDEX *inner, u32 *off);
typedef u16 (*SvcZubObjectSymbolCheck)(u32 ctx, u32 var_addr, const _SYMBOL_ENTRY *sym,           // 26
                                       _TYPE_INDEX *cls, u32 *flags, u32 *class_word);

// ---- Evaluator function table, by slot ------------------------------------
typedef u16 (*BuildExprIntRepFn)(const char *text, u32 ctx, ExprIntRep **out);                    // 0
typedef u16 (*ResetExprIntRepFn)(ExprIntRep *form);                                               // 1
typedef u16 (*FreeExprIntRepFn)(ExprIntRep *form);                                                // 2
typedef u16 (*ValidateExprFn)(ExprIntRep *form, u32 ctx, TypeResultInfo **out);                   // 3
typedef void (*FreeTypeResultInfoFn)(TypeResultInfo *r);                                          // 4
typedef u16 (*TestExprFn)(ExprIntRep *form, u32 ctx, u32 byte_order);                             // 5
typedef u16 (*BuildRootNodeInfoFn)(EvalResultInfo *r, TreeNodeInfo **root);                       // 6
typedef void (*FreeTreeNodeInfoFn)(TreeNodeInfo *node);                                           // 7
typedef u16 (*QueryResultTypeFn)(EvalResultInfo *r, TreeNodeInfo *node, u16 *count,               // 8
                                 u16 **kinds, u16 **reps, u16 *current, char **type_name);
typedef u16 (*QueryStructInfoFn)(EvalResultInfo *r, TreeNodeInfo *node, u32 *count);              // 9
typedef u16 (*QueryArrayInfoFn)(EvalResultInfo *r, TreeNodeInfo *node, u32 *count, u32 *lower);   // 10
typedef u16 (*QueryClassInfoFn)(EvalResultInfo *r, TreeNodeInfo *node, u32 *members,              // 11
                                u32 *bases, u32 *ctx, _TYPE_INDEX *cls);
typedef u16 (*QueryStructElementInfoFn)(EvalResultInfo *r, TreeNodeInfo *node, u32 n,             // 12
                                        TreeNodeInfo **child, char **name);
typedef u16 (*QueryArrayElementInfoFn)(EvalResultInfo *r, TreeNodeInfo *node, u32 n,              // 13
                                       TreeNodeInfo **child);
typedef u16 (*QueryClassDataMemInfoFn)(EvalResultInfo *r, TreeNodeInfo *node, u32 n,              // 14
                                       TreeNodeInfo **child, char **name);
typedef u16 (*QueryClassBaseClassInfoFn)(EvalResultInfo *r, TreeNodeInfo *node, u32 n,           // 15
                                         TreeNodeInfo **child, char **name, u32 *is_virtual);
typedef u16 (*EvaluateExprFn)(ExprIntRep *form, u32 ctx, EvalResultInfo **out, char **text,       // 16
                              u32 byte_order);
typedef void (*FreeEvalResultInfoFn)(EvalResultInfo *r);                                          // 17
typedef u16 (*FormatTreeValueFn)(TreeNodeInfo *node, u32 rep, EvalResultInfo *r, char **text);    // 18
typedef u16 (*UpdateTreeValueFn)(u32 ctx, EvalResultInfo *r, TreeNodeInfo *node, u32 rep,         // 19
                                 const char *text);
typedef char *(*MemberFullNameFn)(u32, u32, const char *parent, const char *member);              // 20-22
typedef char *(*ArrayElementFullNameFn)(u32, u32, const char *parent, u32 n);                     // 23
typedef char *(*DerefPointerFullNameFn)(u32, u32, const char *text);                              // 24
typedef char *(*BuildTypeFullNameFn)(u32 ctx, _TYPE_INDEX ti);                                    // 25
typedef u16 (*QueryTypesFn)(u32 *count, u32 **list);                                              // 26
typedef u16 (*QueryTypeRepresentationsFn)(u32 category, u32 *count, u32 **list);                  // 27
typedef u16 (*SetDefaultRepFn)(u32 category, u32 rep);                                            // 28
typedef u16 (*CalcStackItemAddressFn)(u32 ctx, EvalResultInfo *r, TreeNodeInfo *node, u32 *addr,  // 29
                                      _TYPE_INDEX *ti);
typedef char *(*MakeUnambiguousFullNameFn)(const char *text);                                     // 30
typedef void (*TerminateRunTimeFn)(void);                                                         // 31

// The initialiser `main` returns: (evaluator table, host service table).
typedef u16 (*InitializeRunTimeFn)(DbgAnyFn *table, DbgAnyFn *services);

// The library's export beside the table, "DbgQueryMessages": the front end's
// messages of the last validation, test or evaluation, one a line.
typedef const char *(*QueryMessagesFn)(void);

#define CPPEVAL_CHECK_AT(T, field, at) static_assert(offsetof(T, field) == (at), #T "." #field)
static_assert(sizeof(void *) == 4, "the protocol records are laid out for a 32-bit build");
static_assert(sizeof(StackItem) == 68);
CPPEVAL_CHECK_AT(StackItem, scope, 32);
CPPEVAL_CHECK_AT(StackItem, link, 48);
CPPEVAL_CHECK_AT(StackItem, tree_root, 64);
static_assert(sizeof(ScopeRecord) == 44);
CPPEVAL_CHECK_AT(ScopeRecord, classInfo, 12);
CPPEVAL_CHECK_AT(ScopeRecord, className, 40);
static_assert(sizeof(TreeNodeInfo) == 70);
CPPEVAL_CHECK_AT(TreeNodeInfo, offset, 28);
CPPEVAL_CHECK_AT(TreeNodeInfo, type, 36);
CPPEVAL_CHECK_AT(TreeNodeInfo, kind, 49);
CPPEVAL_CHECK_AT(TreeNodeInfo, array_text, 66);
static_assert(sizeof(ExprIntRep) == 16);
static_assert(sizeof(Symbol_Frame_Relative) == 17);
static_assert(sizeof(Symbol_Static2) == 29);
CPPEVAL_CHECK_AT(Symbol_Static2, type, 13);
CPPEVAL_CHECK_AT(Symbol_Static2, section, 21);
CPPEVAL_CHECK_AT(Symbol_Static2, offset, 25);

// Offsets of the reader records the engine reads (rdrtypes.hpp holds them).
CPPEVAL_CHECK_AT(Type_Class, flags, 1);
CPPEVAL_CHECK_AT(Type_Class, size, 5);
CPPEVAL_CHECK_AT(Type_Class, member_list, 15);
CPPEVAL_CHECK_AT(Type_Class, name, 23);
CPPEVAL_CHECK_AT(Type_Class_Member, member_type, 6);
CPPEVAL_CHECK_AT(Type_Class_Member, offset, 14);
CPPEVAL_CHECK_AT(Type_Class_Member, name, 19);         // storage name of a static member
CPPEVAL_CHECK_AT(Type_Class_Member, second_name, 23);  // the member's name
CPPEVAL_CHECK_AT(Type_Member_Function, function_type, 7);
CPPEVAL_CHECK_AT(Type_Member_Function, demangled_name, 23);       // full name
CPPEVAL_CHECK_AT(Type_Member_Function, demangled_base_name, 27);  // compared with the procedure's name
CPPEVAL_CHECK_AT(Type_Bit_String, copied, 5);          // bit offset in the first byte
CPPEVAL_CHECK_AT(Type_Bit_String, length, 6);
CPPEVAL_CHECK_AT(Type_Enumeration, low_sign, 25);
CPPEVAL_CHECK_AT(Type_Enumeration, high_sign, 30);
CPPEVAL_CHECK_AT(Type_Pointer, target, 5);
CPPEVAL_CHECK_AT(Type_Scalar, base_type, 5);
CPPEVAL_CHECK_AT(Type_Set, name, 9);
CPPEVAL_CHECK_AT(Type_Subrange, name, 19);
CPPEVAL_CHECK_AT(Type_Stack, name, 5);
CPPEVAL_CHECK_AT(Type_Typedef, name, 9);
CPPEVAL_CHECK_AT(Type_Class_Def, defined_type, 2);
CPPEVAL_CHECK_AT(Type_Class_Def, enclosing_class, 10);
CPPEVAL_CHECK_AT(Symbol_Auto, frame_offset, 5);
CPPEVAL_CHECK_AT(Symbol_Auto, type, 9);
CPPEVAL_CHECK_AT(Symbol_Static, section, 5);
CPPEVAL_CHECK_AT(Symbol_Static, offset, 9);
CPPEVAL_CHECK_AT(Symbol_Static, type, 13);
CPPEVAL_CHECK_AT(Symbol_Register, type, 5);
CPPEVAL_CHECK_AT(Symbol_Register, register_name, 13);
CPPEVAL_CHECK_AT(Symbol_Typed_Name, type, 5);
CPPEVAL_CHECK_AT(Symbol_Member_Function, base_name, 1);
CPPEVAL_CHECK_AT(Symbol_Member_Function, class_type, 13);
CPPEVAL_CHECK_AT(Symbol_Member_Function, function_type, 21);
#undef CPPEVAL_CHECK_AT

}  // namespace cppeval
