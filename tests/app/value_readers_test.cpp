/*
 * Checks the small text readers behind settings and options: blanks, booleans, numbers,
 * enumeration words and a decimal prefix. The parse functions share one contract, returning
 * whether the text was accepted and writing the result through a reference that keeps its old
 * value on refusal. The tables test this by giving the output a starting value and expecting it
 * back in the refused rows.
 */
#include "app/value_readers.h"

#include <gtest/gtest.h>

namespace vrn {
namespace {

// Blanks go from both ends while those inside the text stay, and a text of nothing but blanks
// becomes empty.
TEST(ValueReaders, trim_removes_every_kind_of_blank) {
  EXPECT_EQ(trim(" \t\v\f\r\nvalue # kept \n"), "value # kept");
  EXPECT_EQ(trim("   "), "");
  EXPECT_EQ(to_lower("MiXeD 4:3"), "mixed 4:3");
}

TEST(ValueReaders, booleans) {
  struct Case {
    const char* text;
    bool ok;
    bool value;
  } cases[] = {{"true", true, true},   {"YES", true, true},    {"On", true, true},
               {"1", true, true},      {"false", true, false}, {"no", true, false},
               {"OFF", true, false},   {"0", true, false},     {"2", false, true},
               {"", false, true},      {"y", false, true}};
  for (const auto& c : cases) {
    // Refused rows expect this starting value back, so a reader that cleared its output before
    // failing would be caught.
    bool v = true;
    EXPECT_EQ(parse_bool(c.text, v), c.ok) << c.text;
    EXPECT_EQ(v, c.value) << c.text;
  }
}

// Numbers are clamped into the field's range rather than wrapped, so "-1"
// never becomes four thousand million.
TEST(ValueReaders, numbers_use_the_whole_value_and_clamp) {
  // One text goes through both readers, so each row has two results. "-1" clamps to 0 unsigned but
  // stays -1 signed, and 4294967295 fits u32 while the signed reader stops at 2147483647. Out of
  // range still counts as accepted; trailing characters, inner blanks, a lone sign and a
  // hexadecimal prefix do not, and leave both outputs at 5.
  struct Case {
    const char* text;
    bool ok;
    u32 u;
    i32 i;
  } cases[] = {
      {"42", true, 42, 42},
      {"+7", true, 7, 7},
      {"-1", true, 0, -1},
      {"4294967295", true, 4294967295u, 2147483647},
      {"4294967296", true, 4294967295u, 2147483647},
      {"99999999999999999999999", true, 4294967295u, 2147483647},
      {"-99999999999999999999999", true, 0, -2147483647 - 1},
      {"12abc", false, 5, 5},
      {"", false, 5, 5},
      {"-", false, 5, 5},
      {"1 2", false, 5, 5},
      {"0x10", false, 5, 5},
  };
  for (const auto& c : cases) {
    u32 u = 5;
    i32 i = 5;
    EXPECT_EQ(parse_uint(c.text, u), c.ok) << c.text;
    EXPECT_EQ(parse_int(c.text, i), c.ok) << c.text;
    EXPECT_EQ(u, c.u) << c.text;
    EXPECT_EQ(i, c.i) << c.text;
  }
}

// Case is ignored, and several spellings can share a value, such as "sharp_bilinear" and
// "sharp-bilinear" for 2.
TEST(ValueReaders, enumeration_words) {
  using Reader = bool (*)(std::string_view, u32&);
  struct Case {
    Reader read;
    const char* text;
    bool ok;
    u32 value;
  } cases[] = {
      {parse_scaling_method, "Nearest", true, 0},  {parse_scaling_method, "bilinear", true, 1},
      {parse_scaling_method, "sharp_bilinear", true, 2},
      {parse_scaling_method, "sharp-bilinear", true, 2},
      {parse_scaling_method, "integer", true, 3},  {parse_scaling_method, "cubic", false, 9},
      {parse_aspect_mode, "4-3", true, 0},         {parse_aspect_mode, "FourThree", true, 0},
      {parse_aspect_mode, "squarepixel", true, 1}, {parse_aspect_mode, "16:9", true, 2},
      {parse_aspect_mode, "widescreen", true, 2},  {parse_aspect_mode, "fill", true, 3},
      {parse_aspect_mode, "5:4", false, 9},        {parse_texture_filter, "aniso", true, 1},
      {parse_texture_filter, "faithful", true, 0}, {parse_texture_filter, "linear", false, 9},
      {parse_upscale_2d, "scale-fx", true, 2},     {parse_upscale_2d, "XBR", true, 1},
      {parse_upscale_2d, "hq2x", false, 9},        {parse_translucency, "blended", true, 1},
      {parse_translucency, "stipple", true, 0},    {parse_translucency, "alpha", false, 9},
  };
  for (const auto& c : cases) {
    // 9 lies outside the values any accepted word gives (0 to 3), so finding it afterwards proves
    // nothing was written.
    u32 v = 9;
    EXPECT_EQ(c.read(c.text, v), c.ok) << c.text;
    EXPECT_EQ(v, c.value) << c.text;
  }
}

// A result of 0 is ambiguous on its own; a caller tells "no digits" from a real zero by whether
// pos moved. On overflow the value clamps, yet all 11 digits are still consumed, so reading
// resumes after the number and not inside it.
TEST(ValueReaders, decimal_prefix_stops_at_the_first_other_character) {
  struct Case {
    const char* text;
    u32 value;
    size_t end;
  } cases[] = {{"12abc", 12, 2}, {"abc", 0, 0}, {"", 0, 0}, {"99999999999", 4294967295u, 11}};
  for (const auto& c : cases) {
    size_t pos = 0;
    EXPECT_EQ(read_decimal_prefix(c.text, pos), c.value) << c.text;
    EXPECT_EQ(pos, c.end) << c.text;
  }
}

}  // namespace
}  // namespace vrn
