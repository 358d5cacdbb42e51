/*
 * Turns settings text into numbers, flags and mode values. Numbers are read by parse_wide into 64
 * bits and then clamped to the width of the field; words are looked up by parse_word in a small
 * table beside each reader. The field is written only after the whole text has been accepted, so a
 * caller can put a default there beforehand. The readers do not trim: " 1" is refused unless the
 * caller strips it first.
 */
#include "app/value_readers.h"

#include <limits>

namespace vrn {
namespace {

// Spelled out instead of using isspace, so the result does not depend on the locale and a negative
// char is no problem.
bool is_blank(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// A whole-value signed decimal number, saturated to the i64 range.
bool parse_wide(std::string_view text, i64& out) {
  size_t pos = 0;
  bool negative = false;
  if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) {
    negative = text[pos] == '-';
    ++pos;
  }
  // Refuses the empty text as well as a lone "+" or "-".
  if (pos == text.size()) return false;
  constexpr u64 limit = u64(std::numeric_limits<i64>::max());
  u64 value = 0;
  for (; pos < text.size(); ++pos) {
    if (!is_digit(text[pos])) return false;
    if (value <= limit) value = value * 10 + u64(text[pos] - '0');
    if (value > limit) value = limit + 1;  // saturated; stays there
  }
  // The sign is applied last, to an unsigned magnitude. The negation runs only for values up to
  // the i64 maximum, so it cannot overflow.
  if (negative) {
    out = value > limit ? std::numeric_limits<i64>::min() : -i64(value);
  } else {
    out = value > limit ? std::numeric_limits<i64>::max() : i64(value);
  }
  return true;
}

struct Word {
  const char* text;
  u32 value;
};

// Only the input is lower-cased, so table words must be written in lower case or they can never
// match. N is deduced, so a table can grow without a count to update.
template <size_t N>
bool parse_word(std::string_view text, const Word (&words)[N], u32& out) {
  const std::string lower = to_lower(text);
  for (const Word& w : words) {
    if (lower == w.text) {
      out = w.value;
      return true;
    }
  }
  return false;
}

}  // namespace

// Both loops stop where the ends meet, so a text of blanks alone gives an empty string.
std::string trim(std::string_view text) {
  size_t begin = 0, end = text.size();
  while (begin < end && is_blank(text[begin])) ++begin;
  while (end > begin && is_blank(text[end - 1])) --end;
  return std::string(text.substr(begin, end - begin));
}

std::string to_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  }
  return out;
}

bool parse_bool(std::string_view text, bool& out) {
  static const Word words[] = {{"true", 1}, {"yes", 1}, {"on", 1},  {"1", 1},
                               {"false", 0}, {"no", 0}, {"off", 0}, {"0", 0}};
  // parse_word writes a u32, so the flag goes through a local and is turned into a bool only on a
  // match.
  u32 value = 0;
  if (!parse_word(text, words, value)) return false;
  out = value != 0;
  return true;
}

bool parse_uint(std::string_view text, u32& out) {
  i64 value = 0;
  if (!parse_wide(text, value)) return false;
  // Clamped before the cast, which would wrap: "4294967296" gives 4294967295 here, where a bare
  // cast would give 0.
  if (value < 0) value = 0;
  if (value > i64(std::numeric_limits<u32>::max())) value = std::numeric_limits<u32>::max();
  out = u32(value);
  return true;
}

bool parse_int(std::string_view text, i32& out) {
  i64 value = 0;
  if (!parse_wide(text, value)) return false;
  // "3000000000" becomes 2147483647 and "-3000000000" becomes -2147483648.
  if (value < std::numeric_limits<i32>::min()) value = std::numeric_limits<i32>::min();
  if (value > std::numeric_limits<i32>::max()) value = std::numeric_limits<i32>::max();
  out = i32(value);
  return true;
}

bool parse_scaling_method(std::string_view text, u32& out) {
  // Several spellings may share a value. The value itself is not a spelling: "2" is refused,
  // unlike the "1" and "0" of parse_bool.
  static const Word words[] = {{"nearest", 0},        {"bilinear", 1},       {"sharp", 2},
                               {"sharp-bilinear", 2}, {"sharp_bilinear", 2}, {"integer", 3}};
  return parse_word(text, words, out);
}

bool parse_aspect_mode(std::string_view text, u32& out) {
  static const Word words[] = {{"4:3", 0},          {"4-3", 0},          {"fourthree", 0},
                               {"square", 1},       {"square-pixel", 1}, {"squarepixel", 1},
                               {"16:9", 2},         {"16-9", 2},         {"widescreen", 2},
                               {"stretch", 3},      {"fill", 3}};
  return parse_word(text, words, out);
}

bool parse_texture_filter(std::string_view text, u32& out) {
  static const Word words[] = {{"faithful", 0}, {"anisotropic", 1}, {"aniso", 1}};
  return parse_word(text, words, out);
}

bool parse_upscale_2d(std::string_view text, u32& out) {
  static const Word words[] = {{"faithful", 0}, {"xbr", 1}, {"scalefx", 2}, {"scale-fx", 2}};
  return parse_word(text, words, out);
}

bool parse_translucency(std::string_view text, u32& out) {
  static const Word words[] = {{"stipple", 0}, {"blended", 1}};
  return parse_word(text, words, out);
}

// Reads "12abc" from position 0 as 12 and leaves pos at 2, so a caller can tell from pos whether
// there were digits at all.
u32 read_decimal_prefix(std::string_view text, size_t& pos) {
  u64 value = 0;
  while (pos < text.size() && is_digit(text[pos])) {
    value = value * 10 + u64(text[pos] - '0');
    // Clamping at every digit keeps the next multiplication far inside 64 bits, while pos still
    // moves past the whole run however long it is.
    if (value > std::numeric_limits<u32>::max()) value = std::numeric_limits<u32>::max();
    ++pos;
  }
  return u32(value);
}

}  // namespace vrn
