// Library entry, initialisation, module state, the three evaluation entry
// points (Validate, Evaluate, Test), the forwarders to the parser's slots and
// the type-name lookup the parser's scanner imports.
#include <cstdlib>

#include "ceval.hpp"
#include "tarn/kernel.h"

namespace cev {

DbgAnyFn service_functions[DBG_SERVICE_SLOTS];
DbgAnyFn run_time_functions[DBG_RUNTIME_SLOTS];
u32 ProcessMode = 0;
u32 pContext_Info = 0;
u16 ModuleType = 2;
u32 ReverseBytes = 0;
u32 Pointer16Only = 0;
u16 CRT_TypeDefaults[8] = {0, 5, 8, 2, 9, 6, 11, 6};
u32 DbcsCp = 0;
u16 DBCSTable[256];
u8 ExprType = 0;
u32 RegisterId = 0;
// The text of an evaluation's result, held for the caller until the next.
Held_Text held_result;
Kept_Records<TypeResultInfo> kept_type_results;
Kept_Records<EvalResultInfo> kept_eval_results;
Kept_Records<TreeNodeInfo> kept_tree_nodes;

namespace {

const char wchar_string[] = "wchar_t";
u32 wchar_len = 0;
u32 dumpdata = 0;

// The node reached from the root through parentheses.
const ExprNode *strip_parens(const ExprNode *n) {
    while (n && n->Type == EXPR_NODE_OPERATOR && n->Operator && n->Operator->Type == EXPR_OP_PAREN && n->Left)
        n = n->Left;
    return n;
}

void mark_16bit_operand(const ExprNode *tree) {
    if (!ctx16()) return;
    Pointer16Only = 0;
    const ExprNode *n = strip_parens(tree);
    if (n && n->Type == EXPR_NODE_OPERAND) Pointer16Only = 1;
}

u16 display_flag(const ExprNode *tree, const WorkSlot *root) {
    u16 flag = Pointer16Only ? 6 : 0;
    const ExprNode *n = strip_parens(tree);
    if (n && n->Type == EXPR_NODE_OPERAND && n->Operand && n->Operand->Type == EXPR_OPERAND_STRING) return 3;
    if (!ctx16()) return 0;
    if (!Pointer16Only) {
        char cls = 0;
        u32 size = 0;
        if (root->kind == LOC_MEMORY && get_class_and_size(root, &cls, &size) == 0 && cls == 'P') {
            Pointer16Only = 1;
            return 6;
        }
        return 0;
    }
    return flag;
}

u16 begin_call(ExprNode *tree, u32 ctx, u32 mode) {
    pContext_Info = ctx;
    ProcessMode = mode;
    if (DbgExprGetContextLocationType(ctx, &ModuleType) != 0) return 1;
    if (mode != MODE_TEST) mark_16bit_operand(tree);
    return 0;
}

// Truth value of a result.
u16 GetBooleanValue(const WorkSlot *s, bool *truth) {
    // A result with pointer levels (an address, a pointer cast, a string
    // literal) is a pointer and has no truth value, as pointer codes have none.
    if (s->levels) return RC_UNSUPPORTED;
    TI rt = GetDataType(s->type);
    if (!rt.prim()) return RC_UNSUPPORTED;
    u8 buf[16] = {};
    u32 code = rt.index;
    if (s->kind == LOC_REGISTER) {
        u32 iv = 0;
        long double rv = 0;
        u16 rc = value_register(s->extra, &iv, &rv, pContext_Info);
        if (rc) return rc;
        if (s->extra >= 128 && s->extra <= 135) {
            *truth = rv != 0.0L;
            return RC_OK;
        }
        *truth = iv != 0;
        return RC_OK;
    }
    if (s->kind == LOC_MEMORY) {
        WorkSlot v;
        u16 rc = simple_cast(s, code, &v);
        if (rc == 0) std::memcpy(buf, v.value, v.extra < 16 ? v.extra : 16);
        std::free(v.value);
        if (rc) return rc;
    } else if (s->kind == LOC_VALUE) {
        if (!s->value) return RC_NOT_LIVE;
        std::memcpy(buf, s->value, s->extra < 16 ? s->extra : 16);
    } else {
        return RC_INTERNAL;
    }
    switch (code) {
    case 0x80: case 0x84: *truth = buf[0] != 0; return RC_OK;
    case 0x81: case 0x85: *truth = rd16(buf) != 0; return RC_OK;
    case 0x82: case 0x86: *truth = rd32(buf) != 0; return RC_OK;
    case 0x88: { float f; std::memcpy(&f, buf, 4); *truth = f != 0.0f; return RC_OK; }
    case 0x89: { double d; std::memcpy(&d, buf, 8); *truth = d != 0.0; return RC_OK; }
    case 0x8A: { long double x = 0; std::memcpy(&x, buf, 10); *truth = x != 0.0L; return RC_OK; }
    default: return RC_UNSUPPORTED;
    }
}

// One search of DbgpQueryTypeIndex: outwards from the context to the file level.
u16 search_outwards(const char *name, u32 ctx, bool file_level, u32 flags, const u8 **sym) {
    for (int depth = 0; depth < 4096; ++depth) {
        if (file_level) return DbgExprSearchForSymbolEntry(ctx, name, flags, sym) == 0 ? 0 : 1;
        if (DbgExprSearchForSymbolEntry(ctx, name, flags, sym) == 0) return 0;
        u32 outer = 0, is_file = 0;
        if (DbgExprGetContainingContextInfo(ctx, &outer, &is_file) != 0 || !outer) return 1;
        ctx = outer;
        file_level = is_file != 0;
    }
    return 1;
}

}  // namespace

u16 forward_build(const char *text, u32 ctx, ExprNode **tree) {
    auto f = reinterpret_cast<DbgBuildExprIntRepFn>(run_time_functions[0]);
    if (!f) return 1;
    return f(text, ctx, tree);
}

void forward_reset(ExprNode *tree) {
    auto f = reinterpret_cast<DbgResetExprIntRepFn>(run_time_functions[1]);
    if (f) f(tree);
}

void forward_free(ExprNode *tree) {
    auto f = reinterpret_cast<DbgFreeExprIntRepFn>(run_time_functions[2]);
    if (f) f(tree);
}

void free_eval_result(EvalResultInfo *r) {
    if (!r) return;
    // The value bytes of a value result belong to the record.
    if (r->kind == LOC_VALUE) std::free(reinterpret_cast<void *>(static_cast<std::uintptr_t>(r->address)));
    kept_eval_results.give(r);
}

u16 validate_expr(ExprNode *tree, u32 ctx, TypeResultInfo **out) {
    if (out) *out = nullptr;
    if (!out) return DBG_VALID_FAILED;
    if (begin_call(tree, ctx, MODE_VALIDATE)) return DBG_VALID_FAILED;
    u16 rc = DoSubTree(tree);
    u16 status;
    if (rc == 0) {
        WorkSlot *root = slot_of(tree);
        TypeResultInfo *r = root ? kept_type_results.take() : nullptr;
        if (!root) {
            status = DBG_VALID_NO_MEMBER;
        } else if (!r) {
            status = DBG_VALID_FAILED;
        } else {
            r->display = display_flag(tree, root);
            r->context = ctx;
            r->type = to_ti(root->type);
            r->kind = root->kind;
            r->levels = static_cast<u16>(root->levels);
            *out = r;
            status = DBG_VALID;
        }
    } else {
        status = rc == 1 ? DBG_VALID_UNSUPPORTED : rc == 3 ? DBG_VALID_BAD_TYPE : rc == 5 ? DBG_VALID_UNKNOWN_NAME
                 : rc == 6 ? DBG_VALID_NO_MEMBER : DBG_VALID_FAILED;
    }
    FreeWorkSlots(tree);
    return status;
}

u16 evaluate_expr(ExprNode *tree, u32 ctx, EvalResultInfo **out, char **text, u32 byte_order, bool keep_text) {
    if (out) *out = nullptr;
    if (text) *text = nullptr;
    if (!out || !text) return DBG_EVAL_FAILED;
    ReverseBytes = byte_order;
    if (begin_call(tree, ctx, MODE_EVALUATE)) return DBG_EVAL_FAILED;
    u16 rc = DoSubTree(tree);
    u16 status = DBG_EVAL_FAILED;
    if (rc == 0) {
        WorkSlot *root = slot_of(tree);
        EvalResultInfo *r = root ? kept_eval_results.take() : nullptr;
        const char *name = root && root->name ? root->name : "";
        char *t = !root ? nullptr : keep_text ? dup_text(name) : held_result.hold(name, std::strlen(name));
        if (r && t && (root->kind == LOC_MEMORY || root->kind == LOC_REGISTER || root->kind == LOC_VALUE)) {
            r->byte_order = byte_order;
            r->display = display_flag(tree, root);
            r->context = ctx;
            r->object = root->object;
            r->type = to_ti(root->type);
            r->kind = root->kind;
            r->levels = static_cast<u16>(root->levels);
            if (root->kind == LOC_MEMORY) {
                r->address = root->address;
                r->extra = root->extra & 0xFFFF;
            } else if (root->kind == LOC_REGISTER) {
                r->extra = root->extra;
            } else {
                r->address = static_cast<u32>(reinterpret_cast<std::uintptr_t>(root->value));
                r->extra = root->extra;
                root->value = nullptr;
            }
            *out = r;
            *text = t;
            status = DBG_EVAL_OK;
        } else {
            kept_eval_results.give(r);
            if (keep_text) std::free(t);
        }
    } else {
        status = rc == 1 ? DBG_EVAL_UNSUPPORTED : rc == 4 ? DBG_EVAL_DIVIDE_BY_ZERO : rc == 10 ? DBG_EVAL_NOT_LIVE
                 : rc == 17 ? DBG_EVAL_NO_OBJECT : rc == 19 ? DBG_EVAL_OBJECT_CHANGED : DBG_EVAL_FAILED;
    }
    FreeWorkSlots(tree);
    return status;
}

}  // namespace cev

using namespace cev;

extern "C" {

__attribute__((visibility("default"))) u16 DbgInitialize(DbgAnyFn *table, DbgAnyFn *services) {
    for (unsigned i = 0; i < DBG_SERVICE_SLOTS; ++i) service_functions[i] = services ? services[i] : nullptr;
    for (unsigned i = 0; i < DBG_RUNTIME_SLOTS; ++i) run_time_functions[i] = table ? table[i] : nullptr;
    static const u16 defaults[8] = {0, 5, 8, 2, 9, 6, 11, 6};
    std::memcpy(CRT_TypeDefaults, defaults, sizeof defaults);
    std::memset(DBCSTable, 0, sizeof DBCSTable);
    DbcsCp = 0;
    unsigned char buf[128] = {};
    TCOUNTRYCODE cc = {0, 0};
    if (DosQueryDBCSEnv(sizeof buf, &cc, reinterpret_cast<char *>(buf)) == 0) {
        DbcsCp = buf[0] || buf[1] ? 1 : 0;
        for (unsigned i = 0; i + 1 < sizeof buf && (buf[i] || buf[i + 1]); i += 2)
            for (unsigned c = buf[i]; c <= buf[i + 1]; ++c) DBCSTable[c] = 1;
    }
    if (std::getenv("DEBUG_CR")) dumpdata = 1;
    if (std::getenv("DEBUGDBCS")) {
        DbcsCp = 1;
        DBCSTable[0x81] = 1;
    }
    wchar_len = sizeof wchar_string - 1;
    return 0;
}

__attribute__((visibility("default"))) u16 DbgValidateExpr(ExprNode *tree, u32 ctx, TypeResultInfo **out) {
    return validate_expr(tree, ctx, out);
}

__attribute__((visibility("default"))) u16 DbgFreeTypeResultInfo(TypeResultInfo *r) {
    kept_type_results.give(r);
    return 0;
}

__attribute__((visibility("default"))) u16 DbgEvaluateExpr(ExprNode *tree, u32 ctx, EvalResultInfo **out,
                                                           char **text, u32 byte_order) {
    return evaluate_expr(tree, ctx, out, text, byte_order, false);
}

__attribute__((visibility("default"))) u16 DbgFreeEvalResultInfo(EvalResultInfo *r) {
    free_eval_result(r);
    return 0;
}

__attribute__((visibility("default"))) u16 DbgTestExpr(ExprNode *tree, u32 ctx, u32 byte_order) {
    ReverseBytes = byte_order;
    if (begin_call(tree, ctx, MODE_TEST)) return DBG_TEST_FAILED;
    u16 rc = DoSubTree(tree);
    u16 status;
    if (rc == 0) {
        WorkSlot *root = slot_of(tree);
        bool truth = false;
        status = root && GetBooleanValue(root, &truth) == 0 ? (truth ? DBG_TEST_TRUE : DBG_TEST_FALSE)
                                                            : DBG_TEST_FAILED;
    } else {
        status = rc == 1 ? DBG_TEST_UNSUPPORTED : rc == 4 ? DBG_TEST_DIVIDE_BY_ZERO : rc == 10 ? DBG_TEST_NO_VALUE
                 : DBG_TEST_FAILED;
    }
    FreeWorkSlots(tree);
    return status;
}

__attribute__((visibility("default"))) u16 DbgpQueryTypeIndex(const char *name, u32 ctx, _TYPE_INDEX *out) {
    u16 kind = 0;
    if (DbgExprGetContextType(ctx, &kind) != 0) return 99;
    if (!ctx || !name) return 1;
    bool file_level = kind == 1;
    const u8 *sym = nullptr;
    if (search_outwards(name, ctx, file_level, DBG_SEARCH_DATA, &sym) == 0) return 0;
    if (search_outwards(name, ctx, file_level, DBG_SEARCH_TYPES, &sym) != 0) return 1;
    if (sym[0] != 9 && sym[0] != 12) return 1;
    if (out) std::memcpy(out, sym + 5, 8);
    return 0;
}

__attribute__((visibility("default"))) u16 DbgpQueryTagIndex(const char *name, u32 ctx, _TYPE_INDEX *out) {
    u16 kind = 0;
    if (DbgExprGetContextType(ctx, &kind) != 0) return 99;
    const u8 *sym = nullptr;
    if (!ctx || !name || search_outwards(name, ctx, kind == 1, DBG_SEARCH_TAGS, &sym) != 0 || sym[0] != 12) return 1;
    if (out) std::memcpy(out, sym + 5, 8);
    return 0;
}

// The library's entry: fills the evaluator's slots of the host's table and
// hands back the initialiser. The library exports it as "main"; that alias is
// weak, so a program that links these units itself keeps its own main and
// reaches the entry as ceval_main.
DbgAnyFn ceval_main(DbgAnyFn *table);
__attribute__((weak, alias("ceval_main"), visibility("default")))
DbgAnyFn ceval_library_main(DbgAnyFn *table) __asm__("main");
DbgAnyFn ceval_main(DbgAnyFn *table) {
    if (!table) return reinterpret_cast<DbgAnyFn>(&DbgInitialize);
    auto put = [&](unsigned slot, auto fn) { table[slot] = reinterpret_cast<DbgAnyFn>(fn); };
    put(3, &DbgValidateExpr);
    put(4, &DbgFreeTypeResultInfo);
    put(5, &DbgTestExpr);
    put(6, &DbgBuildRootNodeInfo);
    put(7, &DbgFreeTreeNodeInfo);
    put(8, &DbgQueryResultType);
    put(9, &DbgQueryStructInfo);
    put(10, &DbgQueryArrayInfo);
    put(12, &DbgQueryStructElementInfo);
    put(13, &DbgQueryArrayElementInfo);
    put(16, &DbgEvaluateExpr);
    put(17, &DbgFreeEvalResultInfo);
    put(18, &DbgFormatTreeValue);
    put(19, &DbgUpdateTreeValue);
    put(20, &DbgStructElementFullName);
    put(23, &DbgArrayElementFullName);
    put(24, &DbgDerefPointerFullName);
    put(26, &DbgQueryTypes);
    put(27, &DbgQueryTypeRepresentations);
    put(28, &DbgSetDefaultRep);
    put(29, &DbgCalcStackItemAddress);
    put(30, &DbgMakeUnambiguousFullName);
    for (unsigned slot : {11u, 14u, 15u, 21u, 22u, 25u}) table[slot] = nullptr;
    return reinterpret_cast<DbgAnyFn>(&DbgInitialize);
}

}  // extern "C"
