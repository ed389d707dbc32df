// Library entry, initialisation and termination, the trace, the front end's
// error sink and option queries, and the forms: build, free, validate.
#include <tarn/kernel.h>

#include <algorithm>
#include <cstdlib>

#include "cxdriver.hpp"
#include "cxint.hpp"

namespace cppeval {

namespace {

void setup_dbcs() {
    std::memset(ses.dbcsTable, 0, sizeof ses.dbcsTable);
    ses.DbcsCp = 0;
    char ranges[128] = {};
    TCOUNTRYCODE cc = {0, 0};
    if (DosQueryDBCSEnv(sizeof ranges, &cc, ranges) == TRC_OK) {
        for (unsigned i = 0; i + 1 < sizeof ranges; i += 2) {
            auto first = static_cast<u8>(ranges[i]), last = static_cast<u8>(ranges[i + 1]);
            if (!first && !last) break;
            for (unsigned b = first; b <= last; ++b) ses.dbcsTable[b] = 1;
        }
        ses.DbcsCp = ranges[0] || ranges[1];
    }
    if (std::getenv("DEBUGDBCS")) {
        ses.DbcsCp = 1;
        ses.dbcsTable[0x44] = 1;
    }
}

void setup_trace() {
    const char *opts = std::getenv("DEBUGCX");
    if (!opts) return;
    const char *named = std::getenv("DEBUGCX_FILE");
    if (named) {
        std::snprintf(ses.output_file_name, sizeof ses.output_file_name, "%s", named);
    } else {
        std::snprintf(ses.output_file_name, sizeof ses.output_file_name, "DEBUGCX.DTA");
        if (std::FILE *old = std::fopen(ses.output_file_name, "r")) {
            std::fclose(old);
            ses.output_file_name[std::strlen(ses.output_file_name) - 1]++;
        }
    }
    ses.output_file = std::fopen(ses.output_file_name, "w");
    if (!ses.output_file) return;
    ses.DebugCRT = 1;
    ses.Debugprint = std::strchr(opts, 'P') != nullptr;
    if (std::strstr(opts, "NOBASE")) ses.DebugNoBase = 1;
    if (std::strstr(opts, "NOCLASS")) ses.DebugNoClass = 1;
    if (named) std::setvbuf(ses.output_file, nullptr, _IONBF, 0);
}

// Releases an expression record: its scope records, the front end's objects
// and the record's storage.
void release_record(u32 *record) {
    if (!record) return;
    ScopeRecord *saved = cx.scope_base;
    cx.scope_base = reinterpret_cast<ScopeRecord *>(record[EXPR_SCOPE_BASE]);
    FreeScopeChain();
    cx.scope_base = saved;
    if (auto *start = reinterpret_cast<ScopeRecord *>(record[EXPR_SCOPE_START])) free_scope_record(start);
    if (exprFree) exprFree(fe_record(record));
    std::free(record);
}

// Frees the scope records of a failed build: the chain and the starting
// record, which is not on it.
void drop_scopes() {
    FreeScopeChain();
    if (cx.scope_start) free_scope_record(cx.scope_start);
    cx.scope_start = nullptr;
}

void end_pass() {
    ClearStack();
    cx.scope_start = nullptr;
    cx.scope_filescope = nullptr;
    cx.scope_filescope_valid = 0;
    cx.scope_base = nullptr;  // the chain belongs to the form's record now
}

}  // namespace

u32 &runtimeStatus() { return cx.rc; }

u32 result_context(const EvalResultInfo *r) { return r && r->scope ? r->scope->context : cx.pContext_Info; }

// The record of the evaluation context; null (rc 99) when the host cannot
// classify the context.
ScopeRecord *context_scope(u32 ctx) {
    cx.scope_filescope_valid = 0;
    cx.scope_filescope = nullptr;
    cx.scope_base = nullptr;
    cx.stack_top = nullptr;
    cx.DivideByZeroError = 0;
    cx.NotAllocated = 0;
    ScopeRecord *s = new_scope(ctx);
    if (!s) return nullptr;
    u16 kind = 0;
    if (DbgExprGetContextType(ctx, &kind)) {
        Recycled<ScopeRecord>::give(s);
        cx.rc = RC_INTERNAL;
        return nullptr;
    }
    cx.scope_start = s;
    if (kind == 1) {
        cx.scope_filescope = s;
        cx.scope_filescope_valid = 1;
    } else {
        // Stopped in a member function's own block, that block leads to its
        // class as the block of a member function does from a nested block.
        mark_start_scope(s);
    }
    return s;
}

namespace {

// A type string past its top-level const and volatile qualifiers.
const char *unqualified(const char *type) {
    while (*type == 'C' || *type == 'V') ++type;
    return type;
}

}  // namespace

// The top item presented in the front end's type; rc set on failure.
void present_top(const char *type, bool for_validate) {
    StackItem *top = cx.stack_top;
    if (!top->mangled) ensure_mangled(top, cx.pContext_Info);
    if (cx.rc) return;
    // An array reached through a pointer (a subscript or indirection of a
    // pointer to an array) is left as its address: it is the array stored
    // there, as a variable's array is.
    if (type[0] == 'A' && top->location == LOC_IMMEDIATE && top->value && top->size_or_reg == 4) {
        top->location = LOC_MEMORY;
        top->address = rd32(top->value);
    }
    // A pointer loaded by its type text alone (the virtual-base pointer is
    // loaded as a pointer to int) holds the placeholder pointee: converted
    // to its own type, it takes the pointee the text names; so does a
    // const or volatile pointer ("CPi").
    bool placeholder = unqualified(type)[0] == 'P' && top->levels == 0 && item_ti(top) == prim(P_NEAR | P_USHORT);
    if (!placeholder && std::strcmp(top->mangled, type) == 0) return;
    // A const or volatile form of the item's own type reads the same
    // object: the item takes the qualified type's name and is kept as it is.
    if (!placeholder && std::strcmp(unqualified(top->mangled), unqualified(type)) == 0) {
        char *named = make_asciiz_string(type);
        if (!named) { cx.rc = RC_INTERNAL; return; }
        free_block(top->mangled);
        top->mangled = named;
        return;
    }
    StackItem *n = nullptr;
    u32 st = typecastdata(top, &n, type);
    if (st || !n) {
        FreeStackItem(n);
        cx.rc = st ? st : RC_INTERNAL;
        return;
    }
    if (for_validate) {
        free_block(n->mangled);
        n->mangled = make_asciiz_string(type);
        if (!n->mangled) { FreeStackItem(n); cx.rc = RC_INTERNAL; return; }
    } else if (!n->mangled) {
        n->mangled = make_asciiz_string(type);
    }
    // An array result is its address with the array flag: its tree takes
    // the dimensions from the type text and the innermost element type.
    if (type[0] == 'A') {
        n->array = 1;
        set_item_ti(n, get_type_of_array(type, cx.scope_start));
    }
    PushStack(n);
}

void errHandler(const char *text, int severity, int column) {
    trace("Error   ");
    vtrace("Sev: %d  Col: %d  error text:\n   %s ", severity, column, text ? text : "");
    trace("\n");
    cx.ParserError = 1;
    // Kept for the host, which shows them when the operation fails. A bound
    // keeps a flood of messages from hostile text small.
    constexpr std::size_t kMaxKept = 4096;
    if (!text || ses.messages.size() >= kMaxKept) return;
    std::size_t n = std::strlen(text);
    while (n && (text[n - 1] == '\n' || text[n - 1] == ' ')) --n;
    if (!ses.messages.empty()) ses.messages += '\n';
    ses.messages.append(text, std::min(n, kMaxKept - ses.messages.size()));
}

int optShowGrammar() { return 0; }
int optShowTree() { return 0; }
int optCompat() { return 0; }
int optSignedChar() { return 0; }
int optMbcs() { return 0; }

u16 DbgInitializeRunTime(DbgAnyFn *table, DbgAnyFn *services) {
    if (services) std::memcpy(ses.service_functions, services, sizeof ses.service_functions);
    if (table) std::memcpy(ses.run_time_functions, table, sizeof ses.run_time_functions);
    std::memset(ses.CRT_TypeDefaults, 0, sizeof ses.CRT_TypeDefaults);
    const u16 defaults[][2] = {{1, 5}, {2, 8}, {3, 2}, {4, 9}, {5, 6}, {6, 11}, {7, 6}, {15, 12}};
    for (const auto &d : defaults) ses.CRT_TypeDefaults[d[0]] = d[1];
    // Class display default 12: bases and class-typed members shown, unless
    // the trace options of this start hide them.
    ses.DebugNoBase = ses.DebugNoClass = 0;
    setup_dbcs();
    setup_trace();
    cx = Cx{};
    forget_member_walks();
    return exprInit && exprInit() ? 0 : 1;
}

void DbgTerminateRunTime() {
    release_member_walks();
    if (exprTerm) exprTerm();
    if (ses.output_file) std::fclose(ses.output_file);
    ses.output_file = nullptr;
    ses.DebugCRT = ses.Debugprint = 0;
    std::free(ses.last_text);
    ses.last_text = nullptr;
}

u16 DbgBuildExprIntRep(const char *text, u32, ExprIntRep **out) {
    auto *form = static_cast<ExprIntRep *>(zalloc(sizeof(ExprIntRep)));
    *out = form;
    if (!form || !text) return 1;
    size_t n = std::strlen(text);
    form->text = static_cast<char *>(std::malloc(n + 2));
    if (!form->text) return 1;
    std::memcpy(form->text, text, n);
    form->text[n] = ' ';
    form->text[n + 1] = 0;
    return 0;
}

u16 DbgResetExprIntRep(ExprIntRep *) { return 0; }

u16 DbgFreeExprIntRep(ExprIntRep *form) {
    if (!form) return 0;
    // A form freed while another one's result is still being shown (the
    // host evaluates a reference member's address inside a class's
    // formatting) must not stay the current one.
    if (cx.global_int_rep == form) cx.global_int_rep = nullptr;
    std::free(form->text);
    release_record(form->record);
    std::free(form);
    release_member_walks();
    return 0;
}

u16 DbgValidateExpr(ExprIntRep *form, u32 ctx, TypeResultInfo **out) {
    trace("DbgValidateExpr\n");
    clear_messages();
    forget_member_walks();
    if (out) *out = nullptr;
    if (!form || !form->text || !out) return DBG_VALID_FAILED;
    cx.ValidationPhase = 1;
    cx.rc = 0;
    u16 lt = 0;
    if (u16 st = DbgExprGetContextLocationType(ctx, &lt)) {
        cx.rc = st;
        trace("Context failed\n");
        explain_failure("The scope of the selected frame cannot be found for this expression.");
        return DBG_VALID_FAILED;
    }
    cx.ModuleType = lt;
    vtrace("%s\n", form->text);
    if (!context_scope(ctx)) {
        explain_failure("The scope of the selected frame cannot be found for this expression.");
        return DBG_VALID_FAILED;
    }
    cx.pContext_Info = ctx;
    cx.global_int_rep = form;
    vtrace("starting scope %8.8lx\n ", static_cast<unsigned long>(reinterpret_cast<std::uintptr_t>(cx.scope_start)));
    release_record(form->record);  // validating again replaces the record
    form->record = nullptr;
    form->result = nullptr;
    cx.ParserError = 0;
    auto *record = static_cast<u32 *>(zalloc(EXPR_RECORD_WORDS * sizeof(u32)));
    if (!record) {
        drop_scopes();
        end_pass();
        return DBG_VALID_FAILED;
    }
    std::uint8_t lvalue = 0;
    const char *type = exprBuild ? exprBuild(form->text, fe_scope(cx.scope_start), &lvalue, fe_record(record)) : nullptr;
    bool built = type && !cx.ParserError;
    if (!built) {
        if (exprFree) exprFree(fe_record(record));
        std::free(record);
        record = nullptr;
        cx.rc = RC_PARSE;
        trace("Validation failed\n");
    } else {
        trace("Validation succeeded : %s\n", type);
        vtrace("rc after parse =%d\n", static_cast<int>(cx.rc));
        if (type[0] == 'M') {
            trace("Member pointers aren't supported\n");
            cx.rc = RC_UNSUPPORTED;
            explain_failure("A pointer to member has no value that the debugger can show.");
        } else if (type[0] == 'v') {
            trace("void is not a valid data type\n");
            cx.rc = RC_INTERNAL;
            explain_failure("The expression has type void: it has no value to show.");
        }
    }
    if (!cx.stack_top && cx.rc == 0) cx.rc = RC_INTERNAL;
    if (cx.rc == 0) present_top(type, true);
    // A function's type names no type of the program that a value could have.
    if (cx.rc && built && type[0] == 'F')
        explain_failure("The expression is a function, which has no value: the C++ evaluator takes variables, not functions.");
    u16 status = DBG_VALID_FAILED;
    if (cx.rc == 0 || cx.rc == RC_STRING) {
        StackItem *top = cx.stack_top;
        StackItem *item = AllocateStackItem(0);
        ScopeRecord *rs = item ? new_scope(ctx) : nullptr;
        if (item && rs) {
            if (type[0] == 'O') item->seg16 = 1;
            item->levels = top->levels;
            item->type_table = top->type_table;
            item->type_index = top->type_index;
            item->string_literal = top->string_literal;
            item->array = top->array;
            item->mangled = top->mangled;
            top->mangled = nullptr;
            item->scope = rs;
            record[EXPR_SCOPE_BASE] = static_cast<u32>(reinterpret_cast<std::uintptr_t>(cx.scope_base));
            record[EXPR_SCOPE_START] = static_cast<u32>(reinterpret_cast<std::uintptr_t>(cx.scope_start));
            record[EXPR_SCOPE_FILESCOPE] = static_cast<u32>(reinterpret_cast<std::uintptr_t>(cx.scope_filescope));
            form->record = record;
            form->result = item;
            *out = item;
            status = DBG_VALID;
        } else {
            FreeStackItem(item);
        }
    } else if (cx.rc == RC_UNSUPPORTED) {
        status = DBG_VALID_UNSUPPORTED;
    }
    if (status != DBG_VALID) {
        explain_failure();
        drop_scopes();
        if (record) {
            if (exprFree) exprFree(fe_record(record));
            std::free(record);
        }
    }
    end_pass();
    trace("Validation Complete\n");
    vtrace("rc =%d\n", status);
    return status;
}

void DbgFreeTypeResultInfo(TypeResultInfo *r) {
    trace("DbgFreeTypeResultInfo\n");
    if (!r) return;
    Recycled<ScopeRecord>::give(r->scope);  // the item's own zeroed context record
    FreeStackItem(r);
}

void DbgFreeEvalResultInfo(EvalResultInfo *r) {
    trace("DbgFreeEvalResultInfo\n");
    if (!r) return;
    Recycled<ScopeRecord>::give(r->scope);
    FreeStackItem(r);
}

// The library's only export: fills the evaluator table and hands back the
// initialiser. The shared library exports it as "main" (an alias its link
// defines), so programs that link these units keep their own main.
extern "C" DbgAnyFn cppeval_main(DbgAnyFn *table) {
    if (table) {
        const DbgAnyFn slots[DBG_RUNTIME_SLOTS] = {
            reinterpret_cast<DbgAnyFn>(&DbgBuildExprIntRep), reinterpret_cast<DbgAnyFn>(&DbgResetExprIntRep),
            reinterpret_cast<DbgAnyFn>(&DbgFreeExprIntRep), reinterpret_cast<DbgAnyFn>(&DbgValidateExpr),
            reinterpret_cast<DbgAnyFn>(&DbgFreeTypeResultInfo), reinterpret_cast<DbgAnyFn>(&DbgTestExpr),
            reinterpret_cast<DbgAnyFn>(&DbgBuildRootNodeInfo), reinterpret_cast<DbgAnyFn>(&DbgFreeTreeNodeInfo),
            reinterpret_cast<DbgAnyFn>(&DbgQueryResultType), reinterpret_cast<DbgAnyFn>(&DbgQueryStructInfo),
            reinterpret_cast<DbgAnyFn>(&DbgQueryArrayInfo), reinterpret_cast<DbgAnyFn>(&DbgQueryClassInfo),
            reinterpret_cast<DbgAnyFn>(&DbgQueryStructElementInfo),
            reinterpret_cast<DbgAnyFn>(&DbgQueryArrayElementInfo),
            reinterpret_cast<DbgAnyFn>(&DbgQueryClassDataMemInfo),
            reinterpret_cast<DbgAnyFn>(&DbgQueryClassBaseClassInfo), reinterpret_cast<DbgAnyFn>(&DbgEvaluateExpr),
            reinterpret_cast<DbgAnyFn>(&DbgFreeEvalResultInfo), reinterpret_cast<DbgAnyFn>(&DbgFormatTreeValue),
            reinterpret_cast<DbgAnyFn>(&DbgUpdateTreeValue), reinterpret_cast<DbgAnyFn>(&DbgStructElementFullName),
            reinterpret_cast<DbgAnyFn>(&DbgClassDataMemberFullName),
            reinterpret_cast<DbgAnyFn>(&DbgClassBaseClassFullName),
            reinterpret_cast<DbgAnyFn>(&DbgArrayElementFullName), reinterpret_cast<DbgAnyFn>(&DbgDerefPointerFullName),
            reinterpret_cast<DbgAnyFn>(&DbgBuildTypeFullName), reinterpret_cast<DbgAnyFn>(&DbgQueryTypes),
            reinterpret_cast<DbgAnyFn>(&DbgQueryTypeRepresentations), reinterpret_cast<DbgAnyFn>(&DbgSetDefaultRep),
            reinterpret_cast<DbgAnyFn>(&DbgCalcStackItemAddress),
            reinterpret_cast<DbgAnyFn>(&DbgMakeUnambiguousFullName), reinterpret_cast<DbgAnyFn>(&DbgTerminateRunTime)};
        std::memcpy(table, slots, sizeof slots);
    }
    return reinterpret_cast<DbgAnyFn>(&DbgInitializeRunTime);
}

// Beside the table: the front end's messages of the last validation, test or
// evaluation, one a line as its diagnostics format them; empty when there were
// none. The text stays valid until the next of those operations.
extern "C" const char *DbgQueryMessages() { return ses.messages.c_str(); }

}  // namespace cppeval
