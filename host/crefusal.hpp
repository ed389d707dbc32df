// Why the C evaluator refused an expression, in words: what its parser does
// not read (found in the text) and what its validation does not take (found
// at the tree node that refused).
#pragma once

#include <string>

struct ExprNode;

namespace crefusal {

// "error: ..." for a text the parser did not build.
std::string unread(const char* text);
// "error: ..." for a built tree that the validation or the evaluation
// refused as unsupported; empty when no node says why.
std::string unsupported(const ExprNode* tree);
// "error: ..." for a built tree that the validation refused for an unknown
// name, a missing member, an operand of the wrong type or an object with no
// address, told at the node that refused; empty when no node says why.
std::string invalid(const ExprNode* tree);
// The name of a text's cast that may name no type: "NAME" of "(NAME)" before
// an operand, or "struct TAG" (union, enum) of "(struct TAG"; empty for none.
std::string cast_name(const char* text);
// The sizeof refusal for a text that names sizeof, which the parser builds
// for a type name but the evaluator takes no operand of; else empty.
std::string sizeof_refused(const char* text);

}  // namespace crefusal
