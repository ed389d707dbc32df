// Internal declarations of the C evaluator runtime: module state, the work
// record hung on each tree node, host-service wrappers and the routines the
// tree walk, casts, formatting and update share.
#pragma once

#include <cstddef>
#include <cstdlib>
#include <cstdint>
#include <cstring>
#include <string>

#include "evalprot.hpp"
#include "exprnode.hpp"
#include "keptblocks.hpp"

namespace cev {

using u8 = std::uint8_t;
using u16 = std::uint16_t;
using u32 = std::uint32_t;
using i32 = std::int32_t;
using i64 = std::int64_t;
using u64 = std::uint64_t;

// Internal outcome codes of the walk.
constexpr u16 RC_OK = 0, RC_UNSUPPORTED = 1, RC_MISSING = 2, RC_BAD_TYPE = 3, RC_DIV_ZERO = 4,
              RC_UNKNOWN_NAME = 5, RC_NOT_ADDRESSABLE = 6, RC_READ = 7, RC_WRITE = 8, RC_SERVICE = 9,
              RC_NOT_LIVE = 10, RC_BAD_VALUE = 11, RC_NULL_STRING = 12, RC_NO_REGISTER = 13,
              RC_NOTHING_READ = 14, RC_NO_OBJECT = 17, RC_OBJECT_BAD = 18, RC_OBJECT_CHANGED = 19,
              RC_INTERNAL = 99;

enum : u8 { LOC_MEMORY = 1, LOC_REGISTER = 2, LOC_VALUE = 3 };
enum : u32 { MODE_EVALUATE = 1, MODE_VALIDATE = 2, MODE_TEST = 3 };
enum : u32 { STRING_LEVELS = 500 };

// Type record kinds read here.
enum : u8 {
    K_AREA = 0, K_ARRAY = 1, K_BITSTRING = 4, K_CHARSTRING = 5, K_CLASS = 6, K_CODELABEL = 9,
    K_PROC = 10, K_ENUM = 11, K_PROC2 = 15, K_GRAPHIC = 16, K_LABEL = 17, K_LIST = 18,
    K_POINTER = 25, K_PROC3 = 26, K_REFERENCE = 27, K_SCALAR = 28, K_SET = 29, K_STACK = 30,
    K_STRUCT = 31, K_SUBRANGE = 33, K_TYPEDEF = 35
};

// A type index as two words; the table word is only compared and passed back.
struct TI {
    u32 table = 0;
    u32 index = 0;
    bool prim() const { return table == 0; }
    bool operator==(const TI &o) const { return table == o.table && index == o.index; }
};
inline TI prim(u32 code) { return TI{0, code}; }
inline TI ti_of(const _TYPE_INDEX &t) { TI r; std::memcpy(static_cast<void *>(&r), &t, 8); return r; }
inline _TYPE_INDEX to_ti(const TI &t) { _TYPE_INDEX r; std::memcpy(static_cast<void *>(&r), static_cast<const void *>(&t), 8); return r; }

// Little-endian field readers over packed records.
inline u32 rd32(const void *p) { u32 v; std::memcpy(&v, p, 4); return v; }
inline u16 rd16(const void *p) { u16 v; std::memcpy(&v, p, 2); return v; }
inline TI rdti(const u8 *p) { TI r; std::memcpy(static_cast<void *>(&r), p, 8); return r; }
inline const u8 *rdptr(const u8 *p) { return reinterpret_cast<const u8 *>(static_cast<std::uintptr_t>(rd32(p))); }
inline const char *rdname(const u8 *p) { return reinterpret_cast<const char *>(rdptr(p)); }
inline void wr32(void *p, u32 v) { std::memcpy(p, &v, 4); }
inline void wr16(void *p, u16 v) { std::memcpy(p, &v, 2); }

// Primitive codes.
inline bool is_ptr_code(u32 c) { return c >= 0x80 && c < 0x200 && (c & 0x60) != 0; }
inline u32 base_code(u32 c) { return c & ~0x60u; }
inline u32 ptr_mode(u32 c) { return c & 0x60u; }

// The evaluator's record of one evaluated node.
struct WorkSlot {
    static constexpr unsigned kShortName = 24;
    char *name = nullptr;   // canonical text (evaluating only, and string literals)
    char short_name[kShortName];   // holds name when it fits, without an allocation
    u32 address = 0;        // kind 1: debuggee address
    u8 *value = nullptr;    // kind 3: the value bytes the evaluator holds
    u32 object = 0;         // object-model object address
    TI type;                // type before the extra pointer levels
    u32 levels = 0;         // extra levels from '&'; 500 marks a string literal
    u8 kind = 0;            // LOC_*
    u32 extra = 0;          // kind 1: storage class; 2: register id; 3: value size
};

// The address a pointer value held by the evaluator (kind 3) stands for: the
// 4-byte value, or for a string literal the address of its characters.
inline u32 held_pointer(const WorkSlot *s) {
    if (s->levels == STRING_LEVELS)
        return static_cast<u32>(reinterpret_cast<std::uintptr_t>(s->value));
    return rd32(s->value);
}

// Result records that every expression takes and gives back.
template <class T>
using Kept_Records = Kept_Blocks<T, 16>;
extern Kept_Records<TypeResultInfo> kept_type_results;
extern Kept_Records<EvalResultInfo> kept_eval_results;
extern Kept_Records<TreeNodeInfo> kept_tree_nodes;

// A text the evaluator answers with and holds until its next answer of the
// same kind: one buffer, grown as needed, instead of an allocation a call.
class Held_Text {
public:
    // Holds the n characters at s and a zero after them; null when memory
    // ran out.
    char *hold(const char *s, std::size_t n) {
        if (n + 1 > cap_) {
            char *b = static_cast<char *>(std::realloc(buf_, n + 1));
            if (!b) return nullptr;
            buf_ = b;
            cap_ = n + 1;
        }
        std::memcpy(buf_, s, n);
        buf_[n] = 0;
        return buf_;
    }

private:
    char *buf_ = nullptr;
    std::size_t cap_ = 0;
};

// Typecast record as the cast engine uses it.
struct CastRec {
    TI type;
    u16 levels = 0;
    u8 ptrtype = 0;         // 1 near, 2 far
};

// ---- module state -----------------------------------------------------------
extern DbgAnyFn service_functions[DBG_SERVICE_SLOTS];
extern DbgAnyFn run_time_functions[DBG_RUNTIME_SLOTS];
extern u32 ProcessMode;
extern u32 pContext_Info;
extern u16 ModuleType;
extern u32 ReverseBytes;
extern u32 Pointer16Only;
extern u16 CRT_TypeDefaults[8];
extern u32 DbcsCp;
extern u16 DBCSTable[256];
extern u8 ExprType;
extern u32 RegisterId;

inline bool evaluating() { return ProcessMode == MODE_EVALUATE; }
inline bool validating() { return ProcessMode == MODE_VALIDATE; }
inline bool ctx16() { return ModuleType == 1; }

// ---- host-service wrappers (services.cpp) -----------------------------------
u8 *reverse(u8 *buf, u32 n);
u16 DbgExprGetTypeEntry(u32 ctx, const u8 **out, TI ti);
u16 DbgExprQueryRegisterId(u32 ctx, const char *name, u32 *id);
u16 DbgExprQueryRegisterInfo(u32 ctx, u32 id, u16 *cls, u16 *bits);
u16 DbgExprGetRegisterValue(u32 ctx, u32 id, u8 *buf);
u16 DbgExprSetRegisterValue(u32 ctx, u32 id, const u8 *buf);
u16 DbgExprMapSection(u32 ctx, const char *section, u32 *base);
u16 DbgExprConvertSegOffToAddr(u32 ctx, u16 sel, u32 off, u32 *flat);
u16 DbgExprConvertAddrToSegOff(u32 ctx, u32 flat, u16 *sel, u16 *off);
u16 DbgExprReadMemory(u32 ctx, u32 addr, u32 len, void *buf, u32 *nread);
u16 DbgExprReadMemory2(u32 ctx, u32 addr, u32 len, void *buf, u32 *nread);
u16 DbgExprWriteMemory(u32 ctx, u32 addr, u32 len, void *buf, u32 *nwritten);
u16 DbgExprWriteMemory2(u32 ctx, u32 addr, u32 len, const void *buf, u32 *nwritten);
u16 DbgExprGetContextLocationType(u32 ctx, u16 *lt);
u16 DbgExprGetContextType(u32 ctx, u16 *kind);
u16 DbgExprGetContainingContextInfo(u32 ctx, u32 *outer, u32 *is_file);
u16 DbgExprGetNumCallStackItems(u32 ctx, u16 *n);
u16 DbgExprGetCallStackEntry(u32 ctx, u16 i, DbgCallStackEntry *e);
u16 DbgExprSearchForSymbolEntry(u32 ctx, const char *name, u32 flags, const u8 **sym);
u16 DbgExprSymbolEntryWithinContext(const u8 *sym, u32 ctx);
u16 DbgExprZubObjectTypeCheck(u32 ctx, u32 addr, TI *cls, TI stype, u32 *flags, u32 *inst);
u16 DbgExprZubCalcClassOffset_v2(u32 ctx, u32 obj, TI *cls, u32 *offset);
u16 DbgExprZubObjectSymbolCheck(u32 ctx, u32 addr, const u8 *sym, TI *cls, u32 *flags, u32 *inst);
// Reads exactly len bytes (reversing); 0, RC_READ (failure) or RC_INTERNAL (short).
u16 read_exact(u32 addr, u32 len, void *buf);

// ---- type utilities (types.cpp) ---------------------------------------------
const u8 *GetTypeNode(TI t, TI *resolved);
const u8 *GetTypeNodeOnly(TI t);
TI GetDataType(TI t);
u32 GetTypeSize(TI t);
u16 get_class_and_size(const WorkSlot *s, char *cls, u32 *size);
u16 GetNearFar(TI t, u16 *nf);
u16 ReadPointerAddr(u32 addr, u16 nf, u32 *flat);
u16 GetTypeName(TI t, char **out);
// The type's name as GetTypeName spells it, into out; false when it has none.
bool TypeNameText(TI t, std::string &out);
int CompareStrings(const char *a, const char *b);
char *dup_text(const char *s);
// Record helpers: the record of a table type (null for primitives/failure).
const u8 *type_record(TI t);
bool is_object_class(const u8 *rec);
// The two lists of a structure record: member types and names with offsets.
u16 struct_lists(const u8 *rec, const u8 **types, const u8 **names);
inline const u8 *list_next3(const u8 *n) { return rdptr(n + 8); }
inline const u8 *list_next1(const u8 *n) { return rdptr(n + 9); }

// ---- walk (walk.cpp) ----------------------------------------------------------
u16 DoSubTree(ExprNode *node);
WorkSlot *CreateWorkSlot();
WorkSlot *SetupWorkSlot(ExprNode *node);
WorkSlot *slot_of(const ExprNode *node);
void FreeWorkSlot(WorkSlot *s);
void FreeWorkSlots(ExprNode *tree);
char *BuildName(int count, ...);
// Gives the slot the text, which it then owns (malloc'd, or null).
void set_name(WorkSlot *s, char *text);
// Gives the slot a copy of text, held in the slot itself when it fits.
void copy_name(WorkSlot *s, const char *text);
// Display form of a byte string into out (cap bytes, at least 16).
void MakeString(const u8 *bytes, u32 len, char *out, u32 cap);
void MakeDBString(const u8 *bytes, u32 len, char *out, u32 cap, int wide);
std::string wide_to_multibyte(const u8 *wide, u32 count);
// Evaluates a child that must exist; stores its slot.
u16 eval_child(ExprNode *child, WorkSlot **out);
u16 eval_children(ExprNode *node, WorkSlot **l, WorkSlot **r);
u16 CheckZubStatus(u32 flags, u32 instance, ExprNode *node, TI cls);

// ---- operators (operators.cpp, access.cpp) -----------------------------------
u16 DoOperatorNode(ExprNode *node);
u16 do_arith_operator(ExprNode *node, u16 op);
u16 do_access_operator(ExprNode *node, u16 op);

// ---- casts (casts.cpp) --------------------------------------------------------
u16 complex_cast(const WorkSlot *src, const CastRec *cast, WorkSlot *dst);
u16 simple_cast(const WorkSlot *src, u32 code, WorkSlot *dst);
u16 DoTypecast(ExprNode *node);
u16 get_bitstring(TI t, const u8 *rec, const u8 *raw, u32 *code, u32 *value);
// Sets a slot's value buffer (freeing the previous one); null on exhaustion.
u8 *alloc_value(WorkSlot *s, u32 size);

// ---- registers (update.cpp) ---------------------------------------------------
u16 value_register(u32 id, u32 *ival, long double *rval, u32 ctx);
u16 size_register(u32 ctx, u32 id, u32 *size);
u16 updateregister(u32 id, const u8 *bytes, u32 size, u32 ctx);
u16 register_type(u32 ctx, u32 id, TI *type);

// ---- results (results.cpp) ----------------------------------------------------
// Address of a tree node's object: result address + offsets, through the
// nearest object-model ancestor; fail_code on a failing class offset.
u16 node_address(const EvalResultInfo *r, const TreeNodeInfo *node, u32 *addr, u16 fail_code);
u16 set_query_context(const void *result);

// ---- Validate/Evaluate without touching the host's result text (entry.cpp) ----
u16 validate_expr(ExprNode *tree, u32 ctx, TypeResultInfo **out);
u16 evaluate_expr(ExprNode *tree, u32 ctx, EvalResultInfo **out, char **text, u32 byte_order, bool keep_text);
u16 forward_build(const char *text, u32 ctx, ExprNode **tree);
void forward_reset(ExprNode *tree);
void forward_free(ExprNode *tree);
void free_eval_result(EvalResultInfo *r);

}  // namespace cev

// Entry points the library exports (the evaluator function table's slots).
extern "C" {
std::uint16_t DbgInitialize(DbgAnyFn *table, DbgAnyFn *services);
std::uint16_t DbgValidateExpr(ExprNode *tree, std::uint32_t ctx, TypeResultInfo **out);
std::uint16_t DbgFreeTypeResultInfo(TypeResultInfo *r);
std::uint16_t DbgTestExpr(ExprNode *tree, std::uint32_t ctx, std::uint32_t byte_order);
std::uint16_t DbgBuildRootNodeInfo(const TypeResultInfo *r, TreeNodeInfo **node);
std::uint16_t DbgFreeTreeNodeInfo(TreeNodeInfo *node);
std::uint16_t DbgQueryResultType(const TypeResultInfo *r, const TreeNodeInfo *node, std::uint16_t *count,
                                 std::uint16_t **kinds, std::uint16_t **reps, std::uint16_t *current,
                                 char **type_name);
std::uint16_t DbgQueryStructInfo(const void *r, TreeNodeInfo *node, std::uint32_t *count);
std::uint16_t DbgQueryArrayInfo(const void *r, const TreeNodeInfo *node, std::uint32_t *count,
                                std::uint32_t *lower);
std::uint16_t DbgQueryStructElementInfo(const void *r, TreeNodeInfo *parent, std::uint32_t n,
                                        TreeNodeInfo **node, char **name);
std::uint16_t DbgQueryArrayElementInfo(const void *r, TreeNodeInfo *parent, std::uint32_t n,
                                       TreeNodeInfo **node);
std::uint16_t DbgEvaluateExpr(ExprNode *tree, std::uint32_t ctx, EvalResultInfo **out, char **text,
                              std::uint32_t byte_order);
std::uint16_t DbgFreeEvalResultInfo(EvalResultInfo *r);
std::uint16_t DbgFormatTreeValue(const TreeNodeInfo *node, std::uint32_t rep, const EvalResultInfo *r,
                                 char **text);
std::uint16_t DbgUpdateTreeValue(std::uint32_t ctx, const EvalResultInfo *r, const TreeNodeInfo *node,
                                 std::uint32_t rep, const char *text);
char *DbgStructElementFullName(std::uint32_t, std::uint32_t, const char *parent, const char *member);
char *DbgArrayElementFullName(std::uint32_t, std::uint32_t, const char *parent, std::uint32_t n);
char *DbgDerefPointerFullName(std::uint32_t, std::uint32_t, const char *text);
char *DbgMakeUnambiguousFullName(const char *text);
std::uint16_t DbgClassBaseClassFullName();
std::uint16_t DbgQueryTypes(std::uint32_t *count, std::uint32_t **list);
std::uint16_t DbgQueryTypeRepresentations(std::uint32_t category, std::uint32_t *count, std::uint32_t **list);
std::uint16_t DbgSetDefaultRep(std::uint32_t category, std::uint32_t rep);
std::uint16_t DbgCalcStackItemAddress(std::uint32_t, const EvalResultInfo *r, const TreeNodeInfo *node,
                                      std::uint32_t *address, _TYPE_INDEX *type);
}
