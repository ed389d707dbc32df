// Evaluation and test of a validated form: the evaluation loop, which
// rebuilds the expression when an object of the object model turns out to
// have another dynamic class, and the result records.
#include <cstdlib>
#include <string>

#include "cxdriver.hpp"
#include "cxint.hpp"

namespace cppeval {

namespace {

// A host that asks for a rebuild on every pass must not hold the evaluator
// forever.
enum : u32 { PASS_LIMIT = 32 };

// Re-validates the form's text and moves the new type result into the
// form's old one, so that the host's record shows the new type.
bool rebuild(ExprIntRep *form) {
    // The old record is updated in place, never replaced, because the host may hold a pointer to
    // it. A form without a result cannot be rebuilt.
    TypeResultInfo *old = form->result;
    if (!old) return false;
    ClearStack();
    ExprIntRep *fresh = nullptr;
    TypeResultInfo *nr = nullptr;
    u16 st;
    {
        CxSaved keep;
        // The form's text without the blank its build appended.
        std::string text = form->text ? form->text : "";
        // The check for empty text is needed because pop_back on an empty string is undefined. A
        // stored "a+b " is parsed again as "a+b".
        if (!text.empty()) text.pop_back();
        st = DbgBuildExprIntRep(text.c_str(), 0, &fresh);
        // Validation runs only when the build gave 0. It uses the context the old result was
        // validated in, and the current one when that result has no scope.
        if (st == 0) st = DbgValidateExpr(fresh, old->scope ? old->scope->context : cx.pContext_Info, &nr);
    }
    if (st != DBG_VALID || !nr) {
        // The result is detached first, so that it is released once, through nr, and not also
        // through the form.
        if (fresh) fresh->result = nullptr;
        DbgFreeExprIntRep(fresh);
        DbgFreeTypeResultInfo(nr);
        return false;
    }
    // These three blocks belong to the old contents. They must go before the structure assignment
    // below overwrites the pointers to them.
    free_block(old->value);
    free_block(old->mangled);
    Recycled<ScopeRecord>::give(old->scope);
    // The tree hanging on the old result survives the assignment, because its root is first copied
    // into the new one.
    nr->tree_root = old->tree_root;
    *old = *nr;
    // The assignment left two owners for these pointers. Clearing them in nr leaves them to the
    // old record, so releasing nr cannot take them away.
    nr->value = nullptr;
    nr->mangled = nullptr;
    nr->scope = nullptr;
    // The records are swapped, not copied: the form goes on with the new one, and the old one
    // leaves with the temporary form that is freed below.
    u32 *record = form->record;
    form->record = fresh->record;
    fresh->record = record;
    fresh->result = nullptr;
    DbgFreeExprIntRep(fresh);
    FreeStackItem(nr);
    return true;
}

// Returns the type text that exprEval gave, or null. The value stays on the evaluation stack and
// the outcome in cx.rc, so callers must read both before end_evaluation clears the stack.
const char *evaluation_loop(ExprIntRep *form, u32 ctx, u32 byte_order, bool *mismatch) {
    trace("Start EvaluateExpr Loop\n");
    const char *type = nullptr;
    bool rebuilt = false;
    for (u32 pass = 1;; ++pass) {
        trace("EvaluateExpr Loop  \n");
        vtrace("pass %d\n ", static_cast<int>(pass));
        cx.ValidationPhase = 0;
        cx.pContext_Info = ctx;
        vtrace("%s\n", form->text ? form->text : "");
        // The codes of the previous pass must not leak into this one: after a rebuild cx.rc still
        // holds RC_OM_REBUILD, which would loop again.
        cx.rc = 0;
        cx.ParserError = 0;
        ScopeRecord *here = context_scope(ctx);
        if (!here) { cx.rc = RC_INTERNAL; break; }
        // The pass works in the records kept from Validate; this one only
        // checked the context.
        std::free(here);
        if (!form->record) { cx.rc = RC_INTERNAL; break; }
        vtrace("starting scope %8.8lx\n ", static_cast<unsigned long>(form->record[EXPR_SCOPE_START]));
        cx.global_int_rep = form;
        // The record keeps its scope pointers as 32-bit words, hence the casts here and the
        // narrowing when scope_base is written back.
        cx.scope_start = reinterpret_cast<ScopeRecord *>(form->record[EXPR_SCOPE_START]);
        cx.scope_filescope = reinterpret_cast<ScopeRecord *>(form->record[EXPR_SCOPE_FILESCOPE]);
        cx.scope_base = reinterpret_cast<ScopeRecord *>(form->record[EXPR_SCOPE_BASE]);
        cx.scope_filescope_valid = 1;
        cx.ReverseBytes = byte_order;
        std::uint8_t lvalue = 0;
        type = exprEval ? exprEval(&lvalue, fe_record(form->record)) : nullptr;
        // Records the front end made during the pass stay with the form.
        form->record[EXPR_SCOPE_BASE] = static_cast<u32>(reinterpret_cast<std::uintptr_t>(cx.scope_base));
        if (cx.rc == RC_OM_REBUILD) {
            // Passes count from 1, so a request on pass 32 is refused and at most 31 rebuilds take
            // place. A refused or failed rebuild ends the loop with RC_INTERNAL.
            if (pass >= PASS_LIMIT || !rebuild(form)) {
                cx.rc = RC_INTERNAL;
                break;
            }
            rebuilt = true;
            // Set again so that the test at the end of the loop sees a rebuild whatever code the
            // validation left behind.
            cx.rc = RC_OM_REBUILD;
        }
        // Kept apart from cx.rc, because DbgEvaluateExpr may overwrite the code with RC_PARSE
        // before it looks at the mismatch.
        if (cx.rc == RC_OM_MISMATCH) *mismatch = true;
        if (cx.rc != RC_OM_REBUILD) break;
    }
    // After a rebuild the kept tree may hold offsets of the former type. They are brought up to
    // date in the result's own context, and the caller's context is then put back.
    if (rebuilt && form->result) {
        cx.pContext_Info = result_context(form->result);
        UpdateTreeOffsets(form->result->tree_root);
        cx.pContext_Info = ctx;
    }
    trace("---------end EvaluateExpr Loop\n");
    return type;
}

void end_evaluation() {
    ClearStack();
    cx.scope_start = nullptr;
    cx.scope_filescope = nullptr;
    cx.scope_filescope_valid = 0;
    cx.scope_base = nullptr;  // the chain belongs to the form's record now
}

}  // namespace

u16 DbgEvaluateExpr(ExprIntRep *form, u32 ctx, EvalResultInfo **out, char **text, u32 byte_order) {
    trace("DbgEvaluateExpr\n");
    clear_messages();
    forget_member_walks();
    if (out) *out = nullptr;
    if (text) *text = nullptr;
    // The text pointer is optional, but without a place for the result there is nothing to
    // evaluate for.
    if (!form || !out) return DBG_EVAL_FAILED;
    bool mismatch = false;
    const char *type = evaluation_loop(form, ctx, byte_order, &mismatch);
    if (!type || cx.ParserError) {
        cx.rc = RC_PARSE;
        trace("Evaluation failed\n");
    } else {
        trace("Evaluation succeeded : %s\n", type);
        vtrace("rc after parse =%d\n", static_cast<int>(cx.rc));
    }
    // From here on a code of 0 implies an item on the stack, which the presentation below relies
    // on.
    if (!cx.stack_top && cx.rc == 0) cx.rc = RC_INTERNAL;
    if (mismatch) cx.rc = RC_OM_MISMATCH;
    // Noted before present_top works on the item. The flag is used at the end to mark a pointer
    // result that stands for a reference.
    bool was_reference = cx.stack_top && cx.stack_top->mangled && cx.stack_top->mangled[0] == 'R';
    if (cx.rc == 0) {
        was_reference = was_reference || (!cx.stack_top->mangled && ensure_mangled(cx.stack_top, ctx) == 0 &&
                                          cx.stack_top->mangled[0] == 'R');
        present_top(type, false);
    }
    // Comes after the other codes are settled, so a division by zero wins even over a mismatch.
    if (cx.DivideByZeroError) cx.rc = RC_DIV_ZERO;
    StackItem *item = nullptr;
    u32 size = 0;
    bool keep = false;
    if (cx.rc == RC_NO_VALUE) {
        if (!cx.stack_top) {
            // An object without a value still gets a result record. The empty item gives the copy
            // below a top to work from.
            if (StackItem *empty = AllocateStackItem(0)) PushStack(empty);
            else cx.rc = RC_INTERNAL;
        } else {
            cx.rc = RC_INTERNAL;
        }
    }
    if (cx.rc == 0 || cx.rc == RC_STRING || cx.rc == RC_NO_VALUE) {
        StackItem *top = cx.stack_top;
        // For an immediate, size_or_reg is the byte count of the value. For other locations bytes
        // are kept only when SaveEvalResult asks for them, with the size taken from the type.
        if (cx.NotAllocated || !top->value) cx.rc = RC_NO_VALUE;
        else if (top->location == LOC_IMMEDIATE) size = top->size_or_reg, keep = true;
        else if (cx.SaveEvalResult) size = gettypesize(top->levels, item_context(top), item_ti(top)), keep = true;
        item = AllocateStackItem(keep ? static_cast<int>(size) : 0);
        if (item) {
            // The structure copy would replace the new item's buffer by the stack's. The buffer is
            // put back, and the other owned pointers are cleared or made anew, so the result does
            // not share them with the stack.
            u8 *own = item->value;
            *item = *top;
            item->value = own;
            item->mangled = nullptr;
            item->link = nullptr;
            item->tree_root = nullptr;
            item->scope = new_scope(ctx);
        }
        if (!item || !item->scope) {
            FreeStackItem(item);
            item = nullptr;
            cx.rc = RC_INTERNAL;
        }
    }
    u16 status;
    switch (cx.rc) {
    case 0: case RC_STRING:
        // The type cannot be null in this case: a null type has turned the code into RC_PARSE
        // above.
        if (keep && size) std::memcpy(item->value, cx.stack_top->value, size);
        if (cx.rc == 0 && type[0] == 'P' && was_reference) item->reference = 1;
        else if (type[0] == 'O') item->seg16 = 1;
        status = DBG_EVAL_OK;
        break;
    case RC_UNSUPPORTED: status = DBG_EVAL_UNSUPPORTED; break;
    case RC_DIV_ZERO: status = DBG_EVAL_DIVIDE_BY_ZERO; break;
    // Not a failure of the call: the item is still handed out with this status inside, and the
    // function returns DBG_EVAL_OK.
    case RC_NO_VALUE: status = DBG_FORMAT_UNREADABLE; break;
    case RC_OM_FAILED: status = DBG_EVAL_NO_OBJECT; break;
    case RC_OM_MISMATCH: status = DBG_EVAL_OBJECT_CHANGED; break;
    default: status = DBG_EVAL_FAILED; break;
    }
    vtrace("rc =%d\n", status);
    if (item && (status == DBG_EVAL_OK || status == DBG_FORMAT_UNREADABLE)) {
        // The text handed to the host is owned by the session and lives until the next evaluation
        // that gets this far.
        std::free(ses.last_text);
        ses.last_text = form->text ? make_asciiz_string(form->text) : nullptr;
        if (text) *text = ses.last_text;
        item->mangled = type ? make_asciiz_string(type) : nullptr;
        if (!item->mangled) {
            DbgFreeEvalResultInfo(item);
            status = DBG_EVAL_FAILED;
        } else {
            // The record keeps the finer status, which DbgFormatTreeValue checks before it shows a
            // value.
            item->status = status;
            item->byte_order = byte_order;
            *out = item;
            status = DBG_EVAL_OK;
        }
    } else {
        DbgFreeEvalResultInfo(item);
    }
    // Must run while cx.rc still holds the cause, since the message is chosen from it.
    if (status != DBG_EVAL_OK) explain_failure();
    end_evaluation();
    trace("Evaluation Complete\n");
    return status;
}

u16 DbgTestExpr(ExprIntRep *form, u32 ctx, u32 byte_order) {
    trace("DbgTestExpr\n");
    clear_messages();
    forget_member_walks();
    if (!form) return DBG_TEST_FAILED;
    bool mismatch = false;
    const char *type = evaluation_loop(form, ctx, byte_order, &mismatch);
    if (!type || cx.ParserError) {
        // A code the loop has already set is kept, so that the switch below can report it more
        // exactly than as a parse failure.
        if (cx.rc == 0) cx.rc = RC_PARSE;
        trace("Test failed\n");
    } else {
        trace("Test succeeded : %s\n", type);
    }
    if (!cx.stack_top) {
        cx.rc = RC_INTERNAL;
    } else {
        if (cx.DivideByZeroError) cx.rc = RC_DIV_ZERO;
        // A truth value needs bytes to look at, so an item without a buffer is reported as having
        // no value.
        if ((cx.rc == 0 || cx.rc == RC_STRING) && (!cx.stack_top->value || cx.NotAllocated)) cx.rc = RC_NO_VALUE;
    }
    u16 status;
    switch (cx.rc) {
    case 0: case RC_STRING: {
        int truth = 0;
        // A nonzero return means that the value could not be taken as a condition. Only otherwise
        // does truth decide between the two answers.
        status = get_boolean_value(cx.stack_top, &truth) ? DBG_TEST_FAILED : truth ? DBG_TEST_TRUE : DBG_TEST_FALSE;
        break;
    }
    case RC_UNSUPPORTED: status = DBG_TEST_UNSUPPORTED; break;
    case RC_DIV_ZERO: status = DBG_TEST_DIVIDE_BY_ZERO; break;
    case RC_NO_VALUE: status = DBG_TEST_NO_VALUE; break;
    default: status = DBG_TEST_FAILED; break;
    }
    if (status != DBG_TEST_TRUE && status != DBG_TEST_FALSE) explain_failure();
    end_evaluation();
    trace("Test Complete\n");
    return status;
}

}  // namespace cppeval
