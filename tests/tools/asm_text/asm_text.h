#pragma once
// Source-text helpers shared by the test assemblers: the parts of reading a
// statement that do not depend on the processor.
#include <cctype>
#include <string>
#include <vector>

namespace vrn::tools::asm_text {

inline std::string trim(const std::string& s) {
  size_t b = 0, e = s.size();
  while (b < e && std::isspace(static_cast<unsigned char>(s[b]))) ++b;
  while (e > b && std::isspace(static_cast<unsigned char>(s[e - 1]))) --e;
  return s.substr(b, e - b);
}

inline std::string lower(std::string s) {
  for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// Splits an operand list at the commas outside brackets and parentheses, so
// "8(r5)[r6*4], r4" and "d2[d1[r1]], r0" are two operands each. Each operand
// is trimmed; an empty list gives no operands, but "a," gives two.
inline std::vector<std::string> split_operands(const std::string& s) {
  std::vector<std::string> out;
  int depth = 0;
  std::string cur;
  for (char c : s) {
    if (c == '(' || c == '[') ++depth;
    if (c == ')' || c == ']') --depth;
    if (c == ',' && depth == 0) {
      out.push_back(trim(cur));
      cur.clear();
    } else {
      cur += c;
    }
  }
  if (!trim(cur).empty() || !out.empty()) out.push_back(trim(cur));
  return out;
}

}  // namespace vrn::tools::asm_text
