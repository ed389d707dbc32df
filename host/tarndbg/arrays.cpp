// Artificial arrays: LEFT@COUNT is COUNT objects of LEFT's type in memory
// from LEFT's address on, shown as an array.
#include "debugger.hpp"
#include "evalshow.hpp"
#include "quoted.hpp"

namespace {

// The most elements an artificial array shows.
const unsigned long kMaxElements = 1024;

// Where the '@' outside quotes is, npos when there is none.
size_t at_sign(const std::string& expr) {
  for (size_t i = 0; i < expr.size(); ++i) {
    if (opens_literal(expr[i])) i = literal_close(expr, i);
    if (i == std::string::npos || expr[i] == '@') return i;
  }
  return std::string::npos;
}

bool is_error(const std::string& v) { return v.rfind("error: ", 0) == 0; }

}  // namespace

bool Debugger::artificial_parts(const std::string& expr, std::string& left, unsigned long& count,
                                std::string& error) {
  size_t at = expr.find('@') == std::string::npos ? std::string::npos : at_sign(expr);
  if (at == std::string::npos) return false;
  left = trim(expr.substr(0, at));
  std::string right = trim(expr.substr(at + 1));
  if (left.empty() || right.empty()) return error = "error: @ needs a value before it and a count after it.", true;
  unsigned long typed = 0;
  if (is_digits(right) && !parse_number(right, typed))
    return error = "error: The count " + right + " is too large: an artificial array has at most " +
                   std::to_string(kMaxElements) + " elements.", true;
  std::string n = evaluate("d", right, _frame);
  if (is_error(n)) return error = n, true;
  n = n.substr(0, n.find(' '));
  bool negative = !n.empty() && n[0] == '-';
  if (negative || !parse_number(n, count) || count == 0)
    return error = "error: Invalid number " + n + " of repetitions.", true;
  if (count > kMaxElements)
    return error = "error: The count " + n + " is too large: an artificial array has at most " +
                   std::to_string(kMaxElements) + " elements.", true;
  // A value the frame cannot read says why; one it reads that has no
  // address is no place to start from.
  std::string address = evaluate("x", "&(" + left + ")", _frame);
  if (is_error(address)) {
    std::string value = evaluate("x", left, _frame);
    return error = is_error(value) ? value : "error: Only values in memory can be extended with '@'.", true;
  }
  return true;
}

std::string Debugger::artificial_array(const std::string& format, const std::string& expr, std::string* type) {
  // Most expressions have no @ at all.
  if (expr.find('@') == std::string::npos) return {};
  std::string left, error;
  unsigned long count = 0;
  if (!artificial_parts(expr, left, count, error)) return {};
  if (!error.empty()) return error;
  std::string t = type_of(left, _frame);
  if (type) *type = is_error(t) ? "" : t + " [" + std::to_string(count) + "]";
  // Characters read as a string, as a character array does.
  if (format.empty() && (t == "char" || t == "unsigned char" || t == "signed char")) {
    std::string failure;
    std::string text = evalshow::char_array(static_cast<std::uint32_t>(count), [&](std::uint32_t i, long long& v) {
      std::string n = evaluate("d", "(&(" + left + "))[" + std::to_string(i - 1) + "]", _frame);
      if (is_error(n)) return failure = n, false;
      v = std::strtoll(n.c_str(), nullptr, 10);
      return true;
    });
    return failure.empty() ? text : failure;
  }
  evalshow::Element_List out;
  for (unsigned long i = 0; i < count && i < evalshow::kMostElements; ++i) {
    std::string v = evaluate(format, "(&(" + left + "))[" + std::to_string(i) + "]", _frame);
    if (is_error(v)) return v;
    out.add(format.empty() ? with_pointee_name(v) : std::move(v));
  }
  return out.text(count > evalshow::kMostElements);
}
