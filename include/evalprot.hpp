// The expression-evaluator protocol: the evaluator function table the host
// drives, the host service table the evaluators call, the result records that
// cross between them, and the numbers of categories, representations and
// statuses. All records are packed and little-endian (i386).
#pragma once

#include <cstdint>

#if __has_include("rdrtypes.hpp")
#include "rdrtypes.hpp"
#else
extern "C" {
#pragma pack(push, 1)
// Type index: table 0 means a primitive code in index.
struct _TYPE_INDEX {
    std::uint32_t table;
    std::uint32_t index;
};
#pragma pack(pop)
struct _TYPE_ENTRY;
}
#endif

struct ExprNode;   // the parser's expression tree node (exprnode.hpp)

extern "C" {

static_assert(sizeof(_TYPE_INDEX) == 8, "a type index is 8 bytes");

// Any table slot; callers cast to the slot's own type below.
typedef void (*DbgAnyFn)(void);

enum : unsigned { DBG_RUNTIME_SLOTS = 32, DBG_SERVICE_SLOTS = 27 };

#pragma pack(push, 1)

// Result of DbgValidateExpr (17 bytes).
struct TypeResultInfo {
    std::uint32_t context;
    _TYPE_INDEX   type;
    std::uint8_t  kind;        // 1 memory, 2 register, 3 value
    std::uint16_t levels;      // pointer levels added by '&' (500: string literal)
    std::uint16_t display;     // 3 string literal, 6 16-bit selector:offset, else 0
};

// Result of DbgEvaluateExpr (33 bytes).
struct EvalResultInfo {
    std::uint32_t context;
    std::uint32_t address;     // kind 1: debuggee address; kind 3: pointer to the value bytes
    std::uint32_t object;      // object-model object address, else 0
    std::uint32_t byte_order;  // byte-order flag of the evaluation
    _TYPE_INDEX   type;
    std::uint8_t  kind;
    std::uint16_t levels;
    std::uint16_t display;
    std::uint32_t extra;       // kind 1: storage class; 2: register id; 3: value size
};

// One node of the value tree the host shows (20 bytes).
struct TreeNodeInfo {
    TreeNodeInfo *parent;      // null for the root
    _TYPE_INDEX   type;
    std::uint16_t levels;
    std::uint16_t object_model; // 1 when the node is a structure of an object-model class
    std::uint32_t offset;       // offset of the node's object from the result's address
};

// What GetCallStackEntry fills; the evaluator reads these two words.
struct DbgCallStackEntry {
    std::uint32_t context;     // the frame's context
    std::uint32_t base;        // base address automatic offsets are relative to
    std::uint32_t reserved[2];
};

#pragma pack(pop)

static_assert(sizeof(TypeResultInfo) == 17, "TypeResultInfo layout");
static_assert(sizeof(EvalResultInfo) == 33, "EvalResultInfo layout");
static_assert(sizeof(TreeNodeInfo) == 20, "TreeNodeInfo layout");

// Type categories.
enum DbgCategory : std::uint32_t {
    DBG_CAT_CHARACTER = 1, DBG_CAT_FLOAT = 2, DBG_CAT_INTEGER = 3, DBG_CAT_POINTER = 4,
    DBG_CAT_CHAR_POINTER = 5, DBG_CAT_ARRAY = 6, DBG_CAT_CHAR_ARRAY = 7
};

// Representations.
enum DbgRepresentation : std::uint32_t {
    DBG_REP_HEX = 1, DBG_REP_DECIMAL = 2, DBG_REP_CHARACTER = 5, DBG_REP_STRING = 6,
    DBG_REP_FLOAT = 8, DBG_REP_POINTER_HEX = 9, DBG_REP_POINTER_DECIMAL = 10, DBG_REP_ARRAY = 11
};

// Display kinds beside each representation of DbgQueryResultType.
enum DbgDisplayKind : std::uint16_t {
    DBG_SHOW_VALUE = 0, DBG_SHOW_POINTER = 1, DBG_SHOW_STRUCT = 2, DBG_SHOW_ARRAY = 3
};

// Statuses (DbgStatus), one block per operation.
enum DbgStatus : std::uint16_t {
    DBG_BUILD_OK = 0, DBG_BUILD_FAILED = 1,
    DBG_VALID = 2, DBG_VALID_NO_MEMBER = 3, DBG_VALID_UNSUPPORTED = 4, DBG_VALID_BAD_TYPE = 5,
    DBG_VALID_UNKNOWN_NAME = 6, DBG_VALID_FAILED = 7,
    DBG_TEST_TRUE = 8, DBG_TEST_FALSE = 9, DBG_TEST_UNSUPPORTED = 10, DBG_TEST_FAILED = 11,
    DBG_TEST_DIVIDE_BY_ZERO = 12, DBG_TEST_NO_VALUE = 13,
    DBG_ROOT_OK = 14, DBG_ROOT_FAILED = 15,
    DBG_RESULT_TYPE_OK = 16, DBG_RESULT_TYPE_FAILED = 17,
    DBG_STRUCT_INFO_OK = 18, DBG_STRUCT_INFO_FAILED = 19,
    DBG_ARRAY_INFO_OK = 20, DBG_ARRAY_INFO_FAILED = 21,
    DBG_STRUCT_ELEMENT_OK = 24, DBG_STRUCT_ELEMENT_FAILED = 25,
    DBG_ARRAY_ELEMENT_OK = 26, DBG_ARRAY_ELEMENT_FAILED = 27,
    DBG_EVAL_OK = 32, DBG_EVAL_FAILED = 33, DBG_EVAL_UNSUPPORTED = 34,
    DBG_EVAL_DIVIDE_BY_ZERO = 35, DBG_EVAL_NOT_LIVE = 36,
    DBG_FORMAT_OK = 38, DBG_FORMAT_UNREADABLE = 39, DBG_FORMAT_BAD_REP = 40,
    DBG_FORMAT_FAILED = 41, DBG_FORMAT_NULL_STRING = 42, DBG_FORMAT_NO_REGISTER = 43,
    DBG_FORMAT_NOTHING_READABLE = 44,
    DBG_UPDATE_OK = 46, DBG_UPDATE_BAD_VALUE = 47, DBG_UPDATE_FAILED = 48,
    DBG_UPDATE_NOT_POSSIBLE = 49,
    DBG_TYPES_OK = 50, DBG_REPS_OK = 52, DBG_REPS_FAILED = 53,
    DBG_DEFAULT_REP_OK = 54, DBG_DEFAULT_REP_FAILED = 55,
    DBG_STACK_ITEM_OK = 56,
    DBG_EVAL_NO_OBJECT = 58, DBG_EVAL_OBJECT_CHANGED = 59
};

// ---- Evaluator function table (run_time_functions), by slot -------------
typedef std::uint16_t (*DbgBuildExprIntRepFn)(const char *text, std::uint32_t context, ExprNode **tree);   // 0
typedef ExprNode *(*DbgResetExprIntRepFn)(ExprNode *tree);                                                // 1
typedef void (*DbgFreeExprIntRepFn)(ExprNode *tree);                                                      // 2
typedef std::uint16_t (*DbgValidateExprFn)(ExprNode *tree, std::uint32_t context, TypeResultInfo **out);  // 3
typedef std::uint16_t (*DbgFreeTypeResultInfoFn)(TypeResultInfo *r);                                      // 4
// 5: the byte-order flag of the condition's values is passed with each test.
typedef std::uint16_t (*DbgTestExprFn)(ExprNode *tree, std::uint32_t context, std::uint32_t byte_order);
typedef std::uint16_t (*DbgBuildRootNodeInfoFn)(const TypeResultInfo *r, TreeNodeInfo **node);           // 6
typedef std::uint16_t (*DbgFreeTreeNodeInfoFn)(TreeNodeInfo *node);                                       // 7
typedef std::uint16_t (*DbgQueryResultTypeFn)(const TypeResultInfo *r, const TreeNodeInfo *node,         // 8
                                              std::uint16_t *count, std::uint16_t **kinds,
                                              std::uint16_t **reps, std::uint16_t *current, char **type_name);
// 9, 10, 12, 13: the result argument is either result record; only its context is read.
typedef std::uint16_t (*DbgQueryStructInfoFn)(const void *r, TreeNodeInfo *node, std::uint32_t *count);
typedef std::uint16_t (*DbgQueryArrayInfoFn)(const void *r, const TreeNodeInfo *node, std::uint32_t *count,
                                             std::uint32_t *lower);
typedef std::uint16_t (*DbgQueryStructElementInfoFn)(const void *r, TreeNodeInfo *parent, std::uint32_t n,
                                                     TreeNodeInfo **node, char **name);
typedef std::uint16_t (*DbgQueryArrayElementInfoFn)(const void *r, TreeNodeInfo *parent, std::uint32_t n,
                                                    TreeNodeInfo **node);
typedef std::uint16_t (*DbgEvaluateExprFn)(ExprNode *tree, std::uint32_t context, EvalResultInfo **out,   // 16
                                           char **text, std::uint32_t byte_order);
typedef std::uint16_t (*DbgFreeEvalResultInfoFn)(EvalResultInfo *r);                                      // 17
typedef std::uint16_t (*DbgFormatTreeValueFn)(const TreeNodeInfo *node, std::uint32_t rep,                // 18
                                              const EvalResultInfo *r, char **text);
typedef std::uint16_t (*DbgUpdateTreeValueFn)(std::uint32_t context, const EvalResultInfo *r,             // 19
                                              const TreeNodeInfo *node, std::uint32_t rep, const char *text);
typedef char *(*DbgStructElementFullNameFn)(std::uint32_t, std::uint32_t, const char *parent,             // 20
                                            const char *member);
typedef char *(*DbgArrayElementFullNameFn)(std::uint32_t, std::uint32_t, const char *parent,              // 23
                                           std::uint32_t n);
typedef char *(*DbgDerefPointerFullNameFn)(std::uint32_t, std::uint32_t, const char *text);               // 24
typedef std::uint16_t (*DbgQueryTypesFn)(std::uint32_t *count, std::uint32_t **list);                     // 26
typedef std::uint16_t (*DbgQueryTypeRepresentationsFn)(std::uint32_t category, std::uint32_t *count,      // 27
                                                       std::uint32_t **list);
typedef std::uint16_t (*DbgSetDefaultRepFn)(std::uint32_t category, std::uint32_t rep);                  // 28
typedef std::uint16_t (*DbgCalcStackItemAddressFn)(std::uint32_t, const EvalResultInfo *r,               // 29
                                                   const TreeNodeInfo *node, std::uint32_t *address,
                                                   _TYPE_INDEX *type);
typedef char *(*DbgMakeUnambiguousFullNameFn)(const char *text);                                         // 30

// The library entry `main` (table) of each evaluator half returns its
// initialiser (or null); the C runtime's initialiser has this shape.
typedef std::uint16_t (*DbgInitializeFn)(DbgAnyFn *table, DbgAnyFn *services);
typedef DbgAnyFn (*DbgLibraryMainFn)(DbgAnyFn *table);

// ---- Host service table (service_functions) of the C evaluator, by slot --
typedef std::uint16_t (*DbgSvcGetTypeEntry)(std::uint32_t ctx, _TYPE_ENTRY **out, _TYPE_INDEX ti);         // 0
typedef std::uint16_t (*DbgSvcQueryRegisterId)(std::uint32_t ctx, const char *name, std::uint32_t *id);    // 1
typedef std::uint16_t (*DbgSvcQueryRegisterInfo)(std::uint32_t ctx, std::uint32_t id,                      // 2
                                                 std::uint16_t *cls, std::uint16_t *bits);
typedef std::uint16_t (*DbgSvcGetRegisterValue)(std::uint32_t ctx, std::uint32_t id, std::uint8_t *buf12);  // 3
typedef std::uint16_t (*DbgSvcSetRegisterValue)(std::uint32_t ctx, std::uint32_t id,                       // 4
                                                const std::uint8_t *buf12);
// 5: the section is named by the symbol record's section field, a pointer to
// the section's name text ("1", "2", ...).
typedef std::uint16_t (*DbgSvcMapSection)(std::uint32_t ctx, const char *section, std::uint32_t *base);
typedef std::uint16_t (*DbgSvcConvertSegOffToAddr)(std::uint32_t ctx, std::uint16_t sel, std::uint32_t off, // 6
                                                   std::uint32_t *flat);
typedef std::uint16_t (*DbgSvcConvertAddrToSegOff)(std::uint32_t ctx, std::uint32_t flat,                  // 7
                                                   std::uint16_t *sel, std::uint16_t *off);
typedef std::uint16_t (*DbgSvcReadMemory)(std::uint32_t ctx, std::uint32_t addr, std::uint32_t len,        // 8
                                          void *buf, std::uint32_t *nread);
typedef std::uint16_t (*DbgSvcWriteMemory)(std::uint32_t ctx, std::uint32_t addr, std::uint32_t len,       // 9
                                           const void *buf, std::uint32_t *nwritten);
typedef std::uint16_t (*DbgSvcGetContextLocationType)(std::uint32_t ctx, std::uint16_t *lt);              // 10
typedef std::uint16_t (*DbgSvcGetContextType)(std::uint32_t ctx, std::uint16_t *kind);                    // 11
typedef std::uint16_t (*DbgSvcGetContainingContextInfo)(std::uint32_t ctx, std::uint32_t *outer,          // 12
                                                        std::uint32_t *is_file_level);
typedef std::uint16_t (*DbgSvcGetNumCallStackItems)(std::uint32_t ctx, std::uint16_t *n);                 // 14
typedef std::uint16_t (*DbgSvcGetCallStackEntry)(std::uint32_t ctx, std::uint16_t i,                      // 15
                                                 DbgCallStackEntry *entry);
typedef std::uint16_t (*DbgSvcSearchForSymbolEntry)(std::uint32_t ctx, const char *name, std::uint32_t one, // 16
                                                    std::uint32_t flags, std::uint8_t **sym);
typedef std::uint16_t (*DbgSvcSymbolEntryWithinContext)(const std::uint8_t *sym, std::uint32_t ctx);      // 19
typedef std::uint16_t (*DbgSvcZubObjectTypeCheck)(std::uint32_t ctx, std::uint32_t addr,                  // 20
                                                  _TYPE_INDEX *out_class, _TYPE_INDEX static_type,
                                                  std::uint32_t *flags, std::uint32_t *instance);
typedef std::uint16_t (*DbgSvcZubCalcClassOffset_v2)(std::uint32_t ctx, std::uint32_t object,             // 23
                                                     _TYPE_INDEX *cls, std::uint32_t *offset);
typedef std::uint16_t (*DbgSvcZubObjectSymbolCheck)(std::uint32_t ctx, std::uint32_t var_addr,            // 26
                                                    const std::uint8_t *sym, _TYPE_INDEX *out_class,
                                                    std::uint32_t *flags, std::uint32_t *instance);

enum DbgServiceSlot : unsigned {
    DBG_SVC_GET_TYPE_ENTRY = 0, DBG_SVC_QUERY_REGISTER_ID = 1, DBG_SVC_QUERY_REGISTER_INFO = 2,
    DBG_SVC_GET_REGISTER_VALUE = 3, DBG_SVC_SET_REGISTER_VALUE = 4, DBG_SVC_MAP_SECTION = 5,
    DBG_SVC_SEGOFF_TO_ADDR = 6, DBG_SVC_ADDR_TO_SEGOFF = 7, DBG_SVC_READ_MEMORY = 8,
    DBG_SVC_WRITE_MEMORY = 9, DBG_SVC_CONTEXT_LOCATION_TYPE = 10, DBG_SVC_CONTEXT_TYPE = 11,
    DBG_SVC_CONTAINING_CONTEXT = 12, DBG_SVC_CU_CONTEXT = 13, DBG_SVC_NUM_CALL_STACK_ITEMS = 14,
    DBG_SVC_CALL_STACK_ENTRY = 15, DBG_SVC_SEARCH_SYMBOL = 16, DBG_SVC_SEARCH_CLASS = 17,
    DBG_SVC_BLOCK_SYMBOL = 18, DBG_SVC_SYMBOL_WITHIN_CONTEXT = 19, DBG_SVC_ZUB_TYPE_CHECK = 20,
    DBG_SVC_ZUB_ADDR_CHECK = 21, DBG_SVC_ZUB_CLASS_OFFSET_V1 = 22, DBG_SVC_ZUB_CLASS_OFFSET_V2 = 23,
    DBG_SVC_ZUB_CLASS_OFFSET_V3 = 24, DBG_SVC_ZUB_SYMBOL_CHECK = 26
};

// Symbol-search flag words the C evaluator passes to SearchForSymbolEntry.
enum : std::uint32_t {
    DBG_SEARCH_DATA = 0x258, DBG_SEARCH_DATA_LAST = 0x80250, DBG_SEARCH_TYPES = 0x1100,
    // The tags of structures, unions and enumerations, which live apart from
    // the names of data and typedefs.
    DBG_SEARCH_TAGS = 0x1200
};

// Exported by the C evaluator runtime: whether a name is a type name in the
// context (0 with a nonzero index: a type; 0 and the output untouched: a data
// name; 1 not found; 99 the context could not be queried).
std::uint16_t DbgpQueryTypeIndex(const char *name, std::uint32_t context, _TYPE_INDEX *out);
// Exported by the C evaluator runtime: the type a structure, union or
// enumeration tag names in the context, whatever data or typedef has the name
// (0 with the index in out; 1 not found; 99 the context could not be queried).
std::uint16_t DbgpQueryTagIndex(const char *name, std::uint32_t context, _TYPE_INDEX *out);

}
