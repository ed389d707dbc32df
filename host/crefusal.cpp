#include "crefusal.hpp"

#include <cctype>
#include <cstdint>
#include <cerrno>
#include <cstdlib>

#include "exprnode.hpp"

namespace crefusal {

namespace {

constexpr std::uint16_t kUnsupported = 1;
// Deeper trees than any typed expression are not looked through.
constexpr int kMaxDepth = 256;

bool changes(std::uint16_t op) {
  return (op >= EXPR_OP_PREINC && op <= EXPR_OP_POSTDEC) || (op >= EXPR_OP_ASSIGN && op <= EXPR_OP_XOR_ASSIGN);
}

// The node that refused: unsupported itself, and no operand of it was.
const ExprNode* refusing(const ExprNode* node, int depth) {
  if (!node || depth > kMaxDepth || node->Status != kUnsupported) return nullptr;
  for (const ExprNode* child : {node->Left, node->Right})
    if (const ExprNode* deeper = refusing(child, depth + 1)) return deeper;
  return node;
}

std::string why(const ExprNode& n) {
  if (n.Type == EXPR_NODE_OPERATOR && n.Operator) {
    std::uint16_t op = n.Operator->Type;
    if (changes(op))
      return std::string("print does not change the program: ") + expr_op_spelling(op) + " is refused (set var changes a variable)";
    if (op == EXPR_OP_CALL) return "the C evaluator does not call functions";
    if (const char* s = expr_op_spelling(op)) return std::string("the C evaluator does not take ") + s + " with these operands";
  }
  if (n.Type == EXPR_NODE_OPERAND && n.Operand && n.Operand->Type == EXPR_OPERAND_IDENTIFIER && n.Operand->Name)
    return std::string(n.Operand->Name) + " has no value: the C evaluator takes variables, not function names";
  if (n.Type == EXPR_NODE_TYPECAST) return "the C evaluator does not take this cast";
  return {};
}

bool word_char(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

}  // namespace

std::string unsupported(const ExprNode* tree) {
  const ExprNode* n = refusing(tree, 0);
  std::string w = n ? why(*n) : std::string();
  return w.empty() ? w : "error: " + w;
}

std::string unread(const char* text) {
  std::string t = text ? text : "";
  int parens = 0, brackets = 0;
  for (std::size_t i = 0; i < t.size(); ++i) {
    char c = t[i];
    if (c == '"' || c == '\'') {
      std::size_t j = i + 1;
      while (j < t.size() && t[j] != c) j += t[j] == '\\' ? 2 : 1;
      if (j >= t.size())
        return c == '"' ? "error: a string literal is not ended" : "error: a character constant is not ended";
      i = j;
    } else if (word_char(c) && (i == 0 || !word_char(t[i - 1]))) {
      std::size_t j = i;
      while (j < t.size() && (word_char(t[j]) || t[j] == '.')) ++j;
      std::string word = t.substr(i, j - i);
      if (word == "sizeof") return "error: the C evaluator does not take sizeof (ptype shows the type)";
      if (std::isdigit(static_cast<unsigned char>(c)) && word.find_first_of(".eEpP") == std::string::npos) {
        errno = 0;
        char* end = nullptr;
        unsigned long long v = std::strtoull(word.c_str(), &end, 0);
        bool plain = end && (*end == '\0' || std::string("uUlL").find(*end) != std::string::npos);
        if (plain && (errno == ERANGE || v > 0xFFFFFFFFull))
          return "error: the number " + word + " does not fit in 32 bits";
      }
      i = j - 1;
    } else if (c == '?') {
      return "error: the C evaluator does not take the conditional operator ?:";
    } else if (c == '(' || c == ')' || c == '[' || c == ']') {
      int& depth = c == '(' || c == ')' ? parens : brackets;
      depth += c == '(' || c == '[' ? 1 : -1;
      if (depth < 0) return std::string("error: a ") + c + " has no matching " + (c == ')' ? "(" : "[");
    }
  }
  if (parens > 0) return "error: a ( is not closed";
  if (brackets > 0) return "error: a [ is not closed";
  return "error: the C evaluator cannot read this expression (a syntax error)";
}

std::string sizeof_refused(const char* text) {
  std::string why = unread(text);
  return why.find("sizeof") != std::string::npos ? why : "";
}

}  // namespace crefusal
