#pragma once
// Source-text helpers shared by the test assemblers: the parts of reading a
// statement that do not depend on the processor.
#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <stdexcept>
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

// What a statement that cannot be assembled throws; the message names it.
struct Error : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// A whole integer operand in C notation (0x, 0 and decimal).
inline long long number(const std::string& t) {
  const std::string s = trim(t);
  if (s.empty()) throw Error("missing number");
  char* end = nullptr;
  const long long v = std::strtoll(s.c_str(), &end, 0);
  if (*end != '\0') throw Error("bad number '" + s + "'");
  return v;
}

// An integer, or a float (a '.' in it) as its single-precision bits.
inline uint32_t number_or_float(const std::string& t) {
  const std::string s = trim(t);
  if (s.find('.') == std::string::npos) return uint32_t(number(s));
  char* end = nullptr;
  const float f = std::strtof(s.c_str(), &end);
  if (*end != '\0' || !std::isfinite(f)) throw Error("bad float '" + s + "'");
  uint32_t b;
  static_assert(sizeof b == sizeof f);
  std::memcpy(&b, &f, sizeof b);
  return b;
}

// The table's entry for a word, case and surrounding space ignored.
template <typename T>
T named(const std::map<std::string, T>& table, const std::string& word, const char* what) {
  const auto it = table.find(lower(trim(word)));
  if (it == table.end()) throw Error(std::string("unknown ") + what + " '" + word + "'");
  return it->second;
}

}  // namespace vrn::tools::asm_text
