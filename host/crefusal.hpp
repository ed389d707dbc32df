// Why the C evaluator refused an expression, in words: what its parser does
// not read (found in the text) and what its validation does not take (found
// at the tree node that refused).
#pragma once

#include <functional>
#include <string>

struct ExprNode;

namespace crefusal {

// What an operand of a refused operator is, as a validation of it alone
// tells: its kind decides the words of the refusal.
enum class Operand { Unknown, Number, Real, Pointer, BitField, Other };
using Probe = std::function<Operand(const ExprNode*)>;

// "error: ..." for a text the parser did not build.
std::string unread(const char* text);
// "error: ..." for a built tree that the validation or the evaluation
// refused as unsupported; empty when no node says why. A refused change is
// told of the command the expression was typed to.
std::string unsupported(const ExprNode* tree, const Probe& probe = {}, const char* command = "print");
// "error: ..." for a built tree whose evaluation failed at a node that
// found no rule for its operands' types (a remainder or shift of a real, a
// step of a pointer to void); empty when no node says why.
std::string uncomputed(const ExprNode* tree, const Probe& probe);
// "error: ..." for a built tree that the validation refused for an unknown
// name, a missing member, an operand of the wrong type or an object with no
// address, told at the node that refused; empty when no node says why.
std::string invalid(const ExprNode* tree, const Probe& probe = {});
// The name of a text's cast that may name no type: "NAME" of "(NAME)" before
// an operand, or "struct TAG" (union, enum) of "(struct TAG"; empty for none.
std::string cast_name(const char* text);
// The sizeof refusal for a text that names sizeof, which the parser builds
// for a type name but the evaluator takes no operand of; else empty.
std::string sizeof_refused(const char* text);

}  // namespace crefusal
