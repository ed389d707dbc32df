// What a failed validation, evaluation or test means, in words, when the
// front end gave no message of its own: the host shows the kept messages.
#include "cxint.hpp"

namespace cppeval {

namespace {

// The returned text is a string constant, so nobody frees it. Codes without a case of their own,
// such as RC_INTERNAL, get the general sentence at the end.
const char *meaning(u32 rc) {
    switch (rc) {
    case RC_UNSUPPORTED: return "The evaluator does not support this kind of expression.";
    case RC_WRONG_TYPE: return "An operand has a type that the operation does not accept.";
    case RC_DIV_ZERO: return "The value is divided by zero.";
    case RC_NOT_FOUND: return "A name of the expression is not in the program's debug information.";
    case RC_READ: return "The program's memory or registers cannot be read for this value.";
    case RC_WRITE: return "The program's memory or registers cannot be written.";
    case RC_SERVICE: return "The debugger cannot give the evaluator what this expression needs.";
    case RC_NO_VALUE: return "The object has no value at this point of the program.";
    case RC_RANGE: return "The value is outside the range of its type.";
    case RC_NULL_STRING: return "The pointer is null.";
    case RC_NO_REGISTER: return "The register that holds the object is not available in this frame.";
    case RC_UNDERFLOW: return "The value is too small for its type.";
    case RC_PARSE: return "The expression is not valid C++ here.";
    case RC_OM_FAILED: return "The object model does not describe this object.";
    // A rebuild request and a mismatch are the same event to the user, so they share one sentence.
    case RC_OM_REBUILD:
    case RC_OM_MISMATCH: return "The object changed since the expression was checked.";
    case RC_STRING_UNREADABLE: return "The string cannot be read from the program's memory.";
    default: return "The result cannot be represented in the type the expression has.";
    }
}

}  // namespace

void explain_failure(const char *why) {
    // Kept messages win: this text is added only when there are none, so a second call changes
    // nothing.
    if (!ses.messages.empty()) return;
    // A reason given by the caller goes before the one derived from cx.rc. Without it, cx.rc must
    // still hold the failure's code when this is called.
    ses.messages = why ? why : meaning(cx.rc);
}

}  // namespace cppeval
