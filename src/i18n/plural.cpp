// Plural-Forms expressions: C's operators over the count n. The text comes
// from a catalogue file, so the parser bounds how deep it nests (a long run
// of "(" or of "+n" would otherwise exhaust the stack when it is parsed,
// evaluated or freed) and the evaluator works in 64 bits with wrap-around,
// where no operand can make it trap.
#include <algorithm>
#include <cctype>
#include <limits>

#include "i18n/i18n.h"

namespace vrn::i18n {
namespace {

// Every node below the root is at most max_depth levels deep, so this
// recursion is bounded too.
int depth_of(const PluralNode& node) {
  // A leaf counts as 1, so "n % 10 == 1" is 3 deep: the comparison, the remainder, then its
  // operands. Unused child slots are null.
  int deepest = 0;
  for (const auto& child : node.child) {
    if (child) deepest = std::max(deepest, depth_of(*child));
  }
  return deepest + 1;
}

using Value = i64;

// Two's-complement wrap-around, as the hardware adds; never undefined.
Value wrap(u64 bits) { return Value(bits); }

// Works as C does, with comparisons and logic giving 0 or 1. The first switch handles leaves and
// the operators that may skip an operand; what is left needs both operands. Children are
// dereferenced unchecked, which relies on the parser never building a node with a missing operand.
Value evaluate(const PluralNode& node, Value n) {
  const auto operand = [&](int i) { return evaluate(*node.child[i], n); };
  switch (node.kind) {
    case PluralNode::variable: return n;
    case PluralNode::constant: return node.value;
    case PluralNode::logical_not: return operand(0) == 0;
    case PluralNode::logical_and: return operand(0) != 0 && operand(1) != 0;
    case PluralNode::logical_or: return operand(0) != 0 || operand(1) != 0;
    case PluralNode::conditional: return operand(0) != 0 ? operand(1) : operand(2);
    default: break;
  }
  const Value a = operand(0);
  const Value b = operand(1);
  switch (node.kind) {
    case PluralNode::multiply: return wrap(u64(a) * u64(b));
    case PluralNode::divide:
      // Division by zero would trap, so it counts as 0, as does the remainder below.
      if (b == 0) return 0;
      if (b == -1) return wrap(0 - u64(a));  // the one quotient that overflows
      return a / b;
    case PluralNode::modulo:
      // The remainder by -1 is 0 for every value, and computing it for the smallest 64-bit value
      // could trap like the quotient.
      if (b == 0 || b == -1) return 0;
      return a % b;
    case PluralNode::add: return wrap(u64(a) + u64(b));
    case PluralNode::subtract: return wrap(u64(a) - u64(b));
    case PluralNode::less: return a < b;
    case PluralNode::less_equal: return a <= b;
    case PluralNode::greater: return a > b;
    case PluralNode::greater_equal: return a >= b;
    case PluralNode::equal: return a == b;
    case PluralNode::not_equal: return a != b;
    default: return 0;
  }
}

}  // namespace

// Null for anything but one complete expression: "n != 1 n" parses up to the second n, and the
// leftover text refuses it.
std::unique_ptr<PluralNode> PluralParser::parse(std::string_view text) {
  PluralParser parser(text);
  auto root = parser.expression();
  if (!root) return nullptr;
  parser.skip_space();
  if (parser.m_pos != text.size()) return nullptr;
  return root;
}

// isspace is undefined for negative values, which a plain char can hold for bytes above 127, hence
// the cast.
void PluralParser::skip_space() {
  while (m_pos < m_text.size() && std::isspace(static_cast<unsigned char>(m_text[m_pos]))) ++m_pos;
}

// Matches a prefix and knows no token boundaries, so callers must try "<=" before "<". On failure
// only white space has been consumed.
bool PluralParser::take(std::string_view token) {
  skip_space();
  if (m_text.substr(m_pos, token.size()) != token) return false;
  m_pos += token.size();
  return true;
}

// Accepts null operands so the callers' loops can pass on a failed parse: null comes back, the
// loop ends, and both operands are freed.
std::unique_ptr<PluralNode> PluralParser::binary(i32 kind, std::unique_ptr<PluralNode> left,
                                                 std::unique_ptr<PluralNode> right) {
  if (!left || !right) return nullptr;
  auto node = std::make_unique<PluralNode>();
  node->kind = kind;
  node->child[0] = std::move(left);
  node->child[1] = std::move(right);
  // A chain such as "n+n+n" is parsed by a loop, which m_nesting does not count, yet each operator
  // adds a level to the tree. This check bounds that growth.
  if (depth_of(*node) > max_depth) return nullptr;
  return node;
}

// The lowest precedence level, and the one brackets come back to. Both branches are full
// expressions, so conditionals group to the right: in "n==1 ? 0 : n==2 ? 1 : 2" the second
// conditional becomes the else branch, and n = 2 gives 1.
std::unique_ptr<PluralNode> PluralParser::expression() {
  // Counts open brackets and conditional branches together with the "!" operators in unary, since
  // all of them recurse.
  if (++m_nesting > max_depth) return nullptr;
  auto condition = or_expression();
  if (condition && take("?")) {
    auto then_branch = expression();
    if (!then_branch || !take(":")) {
      condition = nullptr;
    } else {
      auto else_branch = expression();
      if (!else_branch) {
        condition = nullptr;
      } else {
        auto node = std::make_unique<PluralNode>();
        node->kind = PluralNode::conditional;
        node->child[0] = std::move(condition);
        node->child[1] = std::move(then_branch);
        node->child[2] = std::move(else_branch);
        condition = depth_of(*node) > max_depth ? nullptr : std::move(node);
      }
    }
  }
  --m_nesting;
  return condition;
}

// From here each level calls the next tighter one, down to unary, which gives C's precedence:
// "n%10==1 && n%100!=11" needs no brackets.
std::unique_ptr<PluralNode> PluralParser::or_expression() {
  auto left = and_expression();
  while (left && take("||")) left = binary(PluralNode::logical_or, std::move(left), and_expression());
  return left;
}

std::unique_ptr<PluralNode> PluralParser::and_expression() {
  auto left = equality();
  while (left && take("&&")) left = binary(PluralNode::logical_and, std::move(left), equality());
  return left;
}

std::unique_ptr<PluralNode> PluralParser::equality() {
  auto left = relational();
  while (left) {
    if (take("==")) left = binary(PluralNode::equal, std::move(left), relational());
    else if (take("!=")) left = binary(PluralNode::not_equal, std::move(left), relational());
    else break;
  }
  return left;
}

std::unique_ptr<PluralNode> PluralParser::relational() {
  auto left = additive();
  while (left) {
    // The longer tokens come first: taking "<" from "n<=1" would leave "=1", which unary refuses.
    if (take("<=")) left = binary(PluralNode::less_equal, std::move(left), additive());
    else if (take(">=")) left = binary(PluralNode::greater_equal, std::move(left), additive());
    else if (take("<")) left = binary(PluralNode::less, std::move(left), additive());
    else if (take(">")) left = binary(PluralNode::greater, std::move(left), additive());
    else break;
  }
  return left;
}

// The loop groups to the left, so "n-1-1" is (n-1)-1 and gives 3 for n = 5, not 5.
std::unique_ptr<PluralNode> PluralParser::additive() {
  auto left = multiplicative();
  while (left) {
    if (take("+")) left = binary(PluralNode::add, std::move(left), multiplicative());
    else if (take("-")) left = binary(PluralNode::subtract, std::move(left), multiplicative());
    else break;
  }
  return left;
}

std::unique_ptr<PluralNode> PluralParser::multiplicative() {
  auto left = unary();
  while (left) {
    if (take("*")) left = binary(PluralNode::multiply, std::move(left), unary());
    else if (take("/")) left = binary(PluralNode::divide, std::move(left), unary());
    else if (take("%")) left = binary(PluralNode::modulo, std::move(left), unary());
    else break;
  }
  return left;
}

std::unique_ptr<PluralNode> PluralParser::unary() {
  skip_space();
  if (m_pos >= m_text.size()) return nullptr;
  const char c = m_text[m_pos];
  // "!=" is not a negation; where an operand is expected it matches nothing below and fails the
  // parse.
  if (c == '!' && m_text.substr(m_pos, 2) != "!=") {
    ++m_pos;
    if (++m_nesting > max_depth) return nullptr;
    auto operand = unary();
    --m_nesting;
    if (!operand) return nullptr;
    auto node = std::make_unique<PluralNode>();
    node->kind = PluralNode::logical_not;
    node->child[0] = std::move(operand);
    if (depth_of(*node) > max_depth) return nullptr;
    return node;
  }
  if (c == '(') {
    ++m_pos;
    auto inner = expression();
    if (!inner || !take(")")) return nullptr;
    return inner;
  }
  if (c == 'n') {
    ++m_pos;
    auto node = std::make_unique<PluralNode>();
    node->kind = PluralNode::variable;
    return node;
  }
  if (c >= '0' && c <= '9') {
    i64 value = 0;
    while (m_pos < m_text.size() && m_text[m_pos] >= '0' && m_text[m_pos] <= '9') {
      value = value * 10 + (m_text[m_pos] - '0');
      // Checked after each digit, so value never gets far enough past the 32-bit limit to overflow
      // 64 bits, however long the digit run.
      if (value > std::numeric_limits<i32>::max()) return nullptr;  // constants are C ints
      ++m_pos;
    }
    auto node = std::make_unique<PluralNode>();
    node->kind = PluralNode::constant;
    node->value = i32(value);
    return node;
  }
  return nullptr;
}

// A result that is no valid index becomes the largest u32: "n-2" for n = 1 gives -1 and returns
// 4294967295. Callers must check the result against the forms they hold.
u32 eval_plural(const PluralNode& rule, int n) {
  const Value value = evaluate(rule, n);
  if (value < 0 || value > Value(std::numeric_limits<u32>::max())) return std::numeric_limits<u32>::max();
  return u32(value);
}

}  // namespace vrn::i18n
