/*
 * Turns the outcome codes left in an expression tree, or the bare text when no tree was built,
 * into one line of wording for the user. For a tree, an entry point picks an outcome code, the
 * tree is walked down to the node where that code arose, and the words are chosen from that node's
 * operator, its name and the kinds the caller's probe gives for its operands. For a text, the
 * characters are scanned left to right and the first obstacle met is told. The statuses must
 * already be in the nodes, since nothing here evaluates or alters a tree. An empty answer means
 * that no reason was found.
 */
#include "crefusal.hpp"

#include <cctype>
#include <cstdint>
#include <cerrno>
#include <cstdlib>

#include "exprnode.hpp"
#include "quoted.hpp"

namespace crefusal {

namespace {

// The evaluator's outcome codes kept in the nodes.
constexpr std::uint16_t kUnsupported = 1, kBadType = 3, kUnknownName = 5, kNotAddressable = 6;
// Deeper trees than any typed expression are not looked through.
constexpr int kMaxDepth = 256;

// Both tests are ranges over operator codes, so they depend on the order of the codes in
// exprnode.hpp: a code inserted within a range joins it silently.
bool changes(std::uint16_t op) {
  return (op >= EXPR_OP_PREINC && op <= EXPR_OP_POSTDEC) || (op >= EXPR_OP_ASSIGN && op <= EXPR_OP_XOR_ASSIGN);
}

// The node that refused with CODE: its outcome is CODE, and no operand's is.
const ExprNode* refusing(const ExprNode* node, std::uint16_t code, int depth = 0) {
  // Every node from the root down to the answer must carry the code. A root with another status
  // ends the search at once, even if a child has the code.
  if (!node || depth > kMaxDepth || node->Status != code) return nullptr;
  // Left is tried before right, so when both operands refused with the code the leftmost, deepest
  // one is told.
  for (const ExprNode* child : {node->Left, node->Right})
    if (const ExprNode* deeper = refusing(child, code, depth + 1)) return deeper;
  return node;
}

// Null for anything but an identifier operand, and also for an identifier without a name, so
// callers test the result before building text from it.
const char* name_of(const ExprNode* n) {
  return n && n->Type == EXPR_NODE_OPERAND && n->Operand && n->Operand->Type == EXPR_OPERAND_IDENTIFIER
             ? n->Operand->Name
             : nullptr;
}

std::uint16_t op_of(const ExprNode& n) { return n.Type == EXPR_NODE_OPERATOR && n.Operator ? n.Operator->Type : 0; }

bool arithmetic(std::uint16_t op) {
  return (op >= EXPR_OP_MUL && op <= EXPR_OP_SHR) || (op >= EXPR_OP_BITAND && op <= EXPR_OP_BITXOR);
}

// Why an operator refused operands of these kinds, as GDB words it; empty
// when their kinds do not tell.
std::string refused_operands(std::uint16_t op, Operand left, Operand right) {
  auto either = [&](Operand k) { return left == k || right == k; };
  // One operand of unknown kind is enough to give up here; the caller then falls back to wording
  // that names the operator only.
  if (either(Operand::Unknown)) return "";
  if (either(Operand::BitField))
    return "the C evaluator takes a bit field into an operation only through a cast to an integer, as (long)s.field";
  // From here on at least one operand is a pointer or of another non-numeric kind. Numbers and
  // reals alone do not explain a refusal.
  if (!either(Operand::Pointer) && !either(Operand::Other)) return "";
  if (arithmetic(op)) return "Argument to arithmetic operation not a number or boolean.";
  if (op == EXPR_OP_NEGATE) return "Argument to negate operation not a number.";
  if (op == EXPR_OP_COMPLEMENT) return "Argument to complement operation not an integer, boolean.";
  // A pointer is ordered against a pointer only: a number is cast to one.
  if (op >= EXPR_OP_LT && op <= EXPR_OP_GE && either(Operand::Pointer) && either(Operand::Number))
    return "the C evaluator orders a pointer only against a pointer; cast the number to one, as (char *)N";
  if (op >= EXPR_OP_LT && op <= EXPR_OP_GE) return "Invalid type combination in ordering comparison.";
  if (op == EXPR_OP_EQ || op == EXPR_OP_NE) return "Invalid type combination in equality test.";
  return "";
}

// Tries the most specific reason first: the operand kinds, then the operator itself, then its
// spelling. The result has no "error: " prefix; told adds it.
std::string why(const ExprNode& n, const Probe& probe, const char* command) {
  if (n.Type == EXPR_NODE_OPERATOR && n.Operator) {
    std::uint16_t op = n.Operator->Type;
    if (probe && (arithmetic(op) || (op >= EXPR_OP_NEGATE && op <= EXPR_OP_COMPLEMENT) ||
                  (op >= EXPR_OP_LT && op <= EXPR_OP_NE))) {
      // A unary operator's operand is either child; the other counts as a number.
      bool unary = op <= EXPR_OP_COMPLEMENT;
      // For the negation of a pointer held in the right child, left becomes Pointer and right
      // Number, which gives the negate wording.
      Operand left = probe(unary && !n.Left ? n.Right : n.Left), right = unary ? Operand::Number : probe(n.Right);
      std::string w = refused_operands(op, left, right);
      if (!w.empty()) return w;
    }
    if (op == EXPR_OP_DOT) return "Attempt to extract a component of a value that is not a structure.";
    if (op == EXPR_OP_ARROW) return "Attempt to extract a component of a value that is not a structure pointer.";
    if (op == EXPR_OP_INDIRECT) return "Attempt to take contents of a non-pointer value.";
    if (changes(op))
      return std::string(command) + " does not change the program: " + expr_op_spelling(op) +
             " is refused (set var changes a variable)";
    if (op == EXPR_OP_CALL) return "the C evaluator does not call functions";
    if (const char* s = expr_op_spelling(op)) return std::string("the C evaluator does not take ") + s + " with these operands";
  }
  if (n.Type == EXPR_NODE_OPERAND && n.Operand && n.Operand->Type == EXPR_OPERAND_IDENTIFIER && n.Operand->Name)
    return std::string(n.Operand->Name) + " has no value: the C evaluator takes variables, not function names";
  if (n.Type == EXPR_NODE_TYPECAST) {
    // A pointer is made only from a number or an address: an array or a
    // structure named by itself is cast by its address.
    const char* source = name_of(n.Left ? n.Left : n.Right);
    // For (char *)s with s refused as it stands, the advice names &s. Without a plain name to
    // quote, the later cases word the refusal.
    if (n.TypeCast && n.TypeCast->LevelIndirect && source)
      return std::string("the C evaluator does not cast ") + source + " to a pointer; cast its address instead (&" +
             source + ")";
    // A structure (or void) converts to nothing.
    if (probe && probe(n.Left ? n.Left : n.Right) == Operand::Other)
      return "the C evaluator does not cast a structure or a void value; take one of its members (or its address)";
    return "the C evaluator does not take this cast";
  }
  return {};
}

bool word_char(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

// Whether the parenthesis at open starts a type name that declares a function
// or an array ("(int (*)(int))", "(char [8])"): a cast names its type by a
// base type and pointer levels only.
bool function_or_array_type(const std::string& t, std::size_t open) {
  static const char* const kTypeWords[] = {"char",   "short",    "int",    "long",  "signed", "unsigned", "float",
                                           "double", "void",     "struct", "union", "enum",   "const",    "volatile"};
  std::size_t b = t.find_first_not_of(" \t", open + 1), e = b;
  while (e < t.size() && word_char(t[e])) ++e;
  // When only blanks follow the parenthesis, b and e are both npos and the loop above has not run;
  // leaving here keeps substr from being given npos as its start.
  if (b == std::string::npos || e == b) return false;
  std::string word = t.substr(b, e - b);
  bool type = false;
  for (const char* w : kTypeWords) type = type || word == w;
  // Within the type name a '(' before a '*' (or another '(') groups; any
  // other '(' declares a function.
  int depth = 0;
  // Starts at depth 0 inside the cast, so its own closing parenthesis brings depth to -1 and ends
  // the scan: the [2] in (char *)p[2] is not taken for an array type. In (int (*)(int)) the first
  // inner parenthesis groups because a star follows, and the second, followed by int, answers
  // true.
  for (std::size_t i = e; type && i < t.size() && depth >= 0; ++i) {
    std::size_t next = t.find_first_not_of(" \t", i + 1);
    bool groups = next != std::string::npos && (t[next] == '*' || t[next] == '(');
    if (t[i] == '[' || (t[i] == '(' && !groups)) return true;
    depth += t[i] == '(' ? 1 : t[i] == ')' ? -1 : 0;
  }
  return false;
}

// "error: " and why the node that refused with CODE did; empty for none.
std::string told(const ExprNode* tree, std::uint16_t code, const Probe& probe, const char* command = "print") {
  const ExprNode* n = refusing(tree, code);
  std::string w = n ? why(*n, probe, command) : std::string();
  // An empty reason stays empty, so callers can test for it instead of receiving a bare prefix.
  return w.empty() ? w : "error: " + w;
}

}  // namespace

std::string unsupported(const ExprNode* tree, const Probe& probe, const char* command) {
  return told(tree, kUnsupported, probe, command);
}

std::string uncomputed(const ExprNode* tree, const Probe& probe) {
  const ExprNode* n = refusing(tree, kBadType);
  std::uint16_t op = n ? op_of(*n) : 0;
  // Validated, a remainder or a shift fails only for a real, and a step of
  // a pointer only for one whose element has no size.
  if ((op == EXPR_OP_MOD || op == EXPR_OP_SHL || op == EXPR_OP_SHR) && probe &&
      (probe(n->Left) == Operand::Real || probe(n->Right) == Operand::Real))
    return "error: Integer-only operation on floating point number.";
  if ((op == EXPR_OP_ADD || op == EXPR_OP_SUB) && probe &&
      (probe(n->Left) == Operand::Pointer || probe(n->Right) == Operand::Pointer))
    return "error: the C evaluator steps no pointer to void or to a function (its element has no size); cast it "
           "to char * to step by bytes";
  return "";
}

// The root's status decides which of the three searches can succeed, as each needs its own code
// there. An unknown name or missing address that finds no wording therefore ends as an empty
// string.
std::string invalid(const ExprNode* tree, const Probe& probe) {
  if (const ExprNode* n = refusing(tree, kUnknownName))
    if (const char* name = name_of(n)) return std::string("error: No symbol \"") + name + "\" in current context.";
  if (const ExprNode* n = refusing(tree, kNotAddressable)) {
    std::uint16_t op = op_of(*n);
    const char* member = name_of(n->Right);
    if ((op == EXPR_OP_DOT || op == EXPR_OP_ARROW) && member)
      return std::string("error: There is no member named ") + member + ".";
    if (op == EXPR_OP_ADDRESS) return "error: Attempt to take address of value not located in memory.";
  }
  return told(tree, kBadType, probe);
}

std::string unread(const char* text) {
  std::string t = text ? text : "";
  int parens = 0, brackets = 0;
  bool typed_apart = false;  // a type name that declares a function or an array
  for (std::size_t i = 0; i < t.size(); ++i) {
    char c = t[i];
    if (opens_literal(c)) {
      std::size_t close = literal_close(t, i);
      if (close == std::string::npos)
        return c == '"' ? "error: a string literal is not ended" : "error: a character constant is not ended";
      // Jumping to the closing quote keeps brackets, question marks and words inside a literal out
      // of the checks below.
      i = close;
    } else if (word_char(c) && (i == 0 || !word_char(t[i - 1]))) {
      // Dots belong to the word, so 1.5 is one word and is left out of the integer check, and
      // s.sizeof is not mistaken for the operator.
      std::size_t j = i;
      while (j < t.size() && (word_char(t[j]) || t[j] == '.')) ++j;
      std::string word = t.substr(i, j - i);
      if (word == "sizeof") return "error: the C evaluator does not take sizeof (ptype shows the type)";
      if (std::isdigit(static_cast<unsigned char>(c)) && word.find_first_of(".eEpP") == std::string::npos) {
        // strtoull sets errno on overflow but does not clear it on success, so an older ERANGE
        // would otherwise be read as this number's.
        errno = 0;
        char* end = nullptr;
        unsigned long long v = std::strtoull(word.c_str(), &end, 0);
        // The number must end the word or be followed by a u or l suffix. So 4294967295u passes,
        // 4294967296 is refused as too large, and 12abc is left to the general syntax message.
        bool plain = end && (*end == '\0' || std::string("uUlL").find(*end) != std::string::npos);
        if (plain && (errno == ERANGE || v > 0xFFFFFFFFull))
          return "error: the number " + word + " does not fit in 32 bits";
      }
      i = j - 1;
    } else if (c == '?') {
      return "error: the C evaluator does not take the conditional operator ?:";
    } else if (c == '(' || c == ')' || c == '[' || c == ']') {
      typed_apart = typed_apart || (c == '(' && function_or_array_type(t, i));
      // The two kinds are counted apart and their nesting is not compared: ([)] balances in both
      // counts and ends at the general message.
      int& depth = c == '(' || c == ')' ? parens : brackets;
      depth += c == '(' || c == '[' ? 1 : -1;
      if (depth < 0) return std::string("error: a ") + c + " has no matching " + (c == ')' ? "(" : "[");
    }
  }
  if (parens > 0) return "error: a ( is not closed";
  if (brackets > 0) return "error: a [ is not closed";
  // Told only after the whole text was scanned, so an unbalanced bracket or an oversized number
  // anywhere takes precedence.
  if (typed_apart)
    return "error: the C evaluator takes no cast to a function or an array type; it casts to a base type with "
           "pointer levels (void * for an address)";
  return "error: the C evaluator cannot read this expression (a syntax error)";
}

std::string cast_name(const char* text) {
  static const char* const kBaseTypes[] = {"char", "short",  "int",   "long",  "signed",
                                           "unsigned", "float", "double", "void", "const", "volatile"};
  std::string t = text ? text : "";
  // Skips blanks, returns the word there and leaves i just past it. At the end of the text it
  // returns an empty word with i at the size, so later searches from i remain valid.
  auto word_at = [&](std::size_t& i) {
    i = t.find_first_not_of(" \t", i);
    std::size_t b = i == std::string::npos ? i = t.size() : i;
    while (i < t.size() && word_char(t[i])) ++i;
    return t.substr(b, i - b);
  };
  for (std::size_t open = t.find('('); open != std::string::npos; open = t.find('(', open + 1)) {
    std::size_t i = open + 1;
    std::string word = word_at(i);
    if (word.empty() || std::isdigit(static_cast<unsigned char>(word[0]))) continue;
    if (word == "struct" || word == "union" || word == "enum") {
      std::string tag = word_at(i);
      // The tag is returned without looking for the closing parenthesis, so (struct foo *)p gives
      // "struct foo".
      if (!tag.empty()) return word + " " + tag;
      continue;
    }
    bool base = false;
    for (const char* b : kBaseTypes) base = base || word == b;
    std::size_t close = t.find_first_not_of(" \t", i);
    if (base || close == std::string::npos || t[close] != ')') continue;
    std::size_t next = t.find_first_not_of(" \t", close + 1);
    // What follows must be able to start an operand. As - * & are also binary operators, (a) - 1
    // gives "a" too: the result is a candidate for the caller to check, not proof of a cast.
    if (next != std::string::npos && (word_char(t[next]) || std::string("(\"'~!-*&").find(t[next]) != std::string::npos))
      return word;
  }
  return "";
}

// Relies on the wording of unread, which stops at the first obstacle: in a ? sizeof(int) : 0 the
// question mark comes first, so the answer is empty.
std::string sizeof_refused(const char* text) {
  std::string why = unread(text);
  return why.find("sizeof") != std::string::npos ? why : "";
}

}  // namespace crefusal
