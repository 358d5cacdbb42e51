// Shaped and reordered lines: HarfBuzz's glyphs as hb-shape gives them, the
// bidi algorithm against the Unicode test file, and the run splitting.
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include "tests/gui/gui_fixture_i18n.h"

namespace vrn::osd::test {
namespace {

using ::testing::HasSubstr;

// Collects the command's standard output through a pipe, which the unique_ptr closes on return. If
// popen gives no pipe the loop is skipped, so the caller gets an empty string.
std::string run(const std::string& command) {
  std::string out;
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
  char buffer[4096];
  while (pipe && fgets(buffer, sizeof buffer, pipe.get())) out += buffer;
  return out;
}

std::u32string decode(const std::string& s) { return i18n::utf8_to_u32(s); }

class Shaping : public FontTest {
 protected:
  // The fixture catalogue's language with its fonts and shaping on.
  void language(const char* code) {
    ASSERT_TRUE(setup(code));
    ASSERT_TRUE(compat::shaped_text());
  }
  // The registry's glyphs behind a shaped string.
  std::vector<ShapedGlyph> glyphs_of(const std::string& shaped) {
    // Each shaped code point is an index into the registry: the glyph sits at the code point minus
    // first_shaped_code_point. Characters outside that range, such as plain spaces, are left out,
    // so the result can be shorter than the string.
    std::vector<ShapedGlyph> out;
    for (const char32_t c : decode(shaped)) {
      if (has_shaped_glyph(c)) out.push_back(shaped_glyphs().glyphs[c - first_shaped_code_point]);
    }
    return out;
  }
  // hb-shape's glyphs for the same text, font and direction (ids, advances,
  // offsets in font units).
  std::vector<ShapedGlyph> hb_shape(const std::string& text, const ShapingFont& font, const fs::path& file,
                                    const char* direction, const char* lang) {
    // The path and the text go to the shell in single quotes, so neither may contain one.
    const std::string out = run("hb-shape --no-glyph-names --no-clusters --direction=" + std::string(direction) +
                                " --language=" + lang + " '" + file.string() + "' '" + text + "'");
    std::vector<ShapedGlyph> glyphs;
    // The output is one bracketed list with '|' between glyphs. "[5@10,-3+600|7+550]" gives glyph
    // 5 with offset 10,-3 and advance 600, then glyph 7 with advance 550. With no '[' at all, npos
    // + 1 wraps to 0, so empty output yields no glyphs instead of throwing.
    std::string body = out.substr(out.find('[') + 1);
    body = body.substr(0, body.find(']'));
    std::istringstream items(body);
    for (std::string item; std::getline(items, item, '|');) {
      ShapedGlyph g;
      int x = 0, y = 0, adv = 0;
      // hb-shape prints the "@x,y" part only for a glyph with a nonzero offset; without it x and y
      // keep their 0.
      if (item.find('@') != std::string::npos) std::sscanf(item.c_str(), "%u@%d,%d+%d", &g.glyph, &x, &y, &adv);
      else std::sscanf(item.c_str(), "%u+%d", &g.glyph, &adv);
      g.x_advance = adv;
      g.x_offset = x;
      g.y_offset = y;
      glyphs.push_back(g);
    }
    (void)font;
    return glyphs;
  }
  fs::path font_path(const std::string& name) {
    // The first folder that holds the name wins, and an empty path means that neither does.
    for (const char* sub : {"base", "devanagari"}) {
      const fs::path p = fs::path(VRN_BINARY_DIR) / "tests/gui/fonts" / sub / name;
      if (fs::exists(p)) return p;
    }
    return {};
  }
};

TEST_F(Shaping, glyphs_match_hb_shape) {
  struct Case {
    const char* code;
    const char* text;
    const char* direction;
  } cases[] = {
      {"ar", "\xd8\xa7\xd9\x84\xd8\xa5\xd8\xb9\xd8\xaf\xd8\xa7\xd8\xaf\xd8\xa7\xd8\xaa", "rtl"},  // الإعدادات
      {"he", "\xd7\x94\xd7\x92\xd7\x93\xd7\xa8\xd7\x95\xd7\xaa", "rtl"},                          // הגדרות
      {"hi", "\xe0\xa4\xb8\xe0\xa5\x87\xe0\xa4\x9f\xe0\xa4\xbf\xe0\xa4\x82\xe0\xa4\x97\xe0\xa5\x8d\xe0\xa4\xb8",
       "ltr"},  // सेटिंग्स
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    language(c.code);
    const std::vector<ShapedGlyph> ours = glyphs_of(shape_line(c.text));
    ASSERT_FALSE(ours.empty());
    // hb-shape takes a single font file, so the reference uses the font of the first glyph and
    // each word has to be covered by that one font.
    const ShapingFont& font = shaped_glyphs().fonts[size_t(ours[0].font)];
    const auto reference = hb_shape(c.text, font, font_path(font.name), c.direction, c.code);
    // Both lists are in visual order, also for right-to-left text, so they compare index by index.
    // The fatal size check keeps reference[i] in range.
    ASSERT_EQ(ours.size(), reference.size());
    for (size_t i = 0; i < ours.size(); ++i) {
      EXPECT_EQ(ours[i].glyph, reference[i].glyph) << i;
      EXPECT_EQ(ours[i].x_advance, reference[i].x_advance) << i;
      EXPECT_EQ(ours[i].x_offset, reference[i].x_offset) << i;
      EXPECT_EQ(ours[i].y_offset, reference[i].y_offset) << i;
    }
  }
}

TEST_F(Shaping, runs_of_a_mixed_line) {
  language("ar");
  const std::string word = "\xd9\x85\xd8\xb1\xd8\xad\xd8\xa8\xd8\xa7";  // مرحبا
  // The same word twice reuses its code points.
  const std::u32string twice = decode(shape_line(word + " " + word));
  const size_t space = twice.find(U' ');
  ASSERT_NE(space, std::u32string::npos);
  // Display order swaps the two words, but as they are equal the halves around the space must
  // match code point for code point.
  EXPECT_EQ(twice.substr(0, space), twice.substr(space + 1));
  // Latin and digits stay in logical order, unshaped, the Arabic runs around
  // them in visual order.
  const std::u32string mixed = decode(shape_line(word + " ABC 123 " + word));
  EXPECT_NE(mixed.find(U"ABC"), std::u32string::npos);
  EXPECT_NE(mixed.find(U"123"), std::u32string::npos);
  EXPECT_TRUE(has_shaped_glyph(mixed.front()));
  EXPECT_TRUE(has_shaped_glyph(mixed.back()));
  // Brackets in a right-to-left run are mirrored.
  const std::u32string brackets = decode(shape_line(word + " (1) " + word));
  // Reversing the logical '(', '1', ')' gives ')', '1', '(', and mirroring each bracket makes it
  // read "(1)" again.
  EXPECT_NE(brackets.find(U"(1)"), std::u32string::npos);
  // Logical "( b )" read right to left: on screen the glyph of ')' stands
  // left of the letter, drawn as '(' ... so the screen shows "(b)".
  const std::u32string open = decode(shape_line("\xd8\xa7 (\xd8\xa8) \xd8\xa7"));
  ASSERT_NE(open.find(U')'), std::u32string::npos);
  EXPECT_LT(open.find(U'('), open.find(U')'));
  // A distance of 2 leaves room for exactly one code point, the letter's glyph, between the
  // brackets.
  EXPECT_EQ(open.find(U'(') + 2, open.find(U')'));
  // A mark after an Arabic letter shapes with it; a lone mark at a run's
  // start is not shaped.
  const std::u32string marked = decode(shape_line("\xd8\xa8\xd9\x8e"));  // بَ
  for (const char32_t c : marked) EXPECT_TRUE(has_shaped_glyph(c));
  const std::u32string lone = decode(shape_line("\xcc\x81\xd8\xa8"));  // U+0301 first
  // The mark comes first in the text but last on screen, because the line runs right to left.
  ASSERT_EQ(lone.size(), 2u);
  EXPECT_TRUE(has_shaped_glyph(lone[0]));
  EXPECT_EQ(lone[1], U'\u0301');
  // A paragraph separator ends the line.
  EXPECT_EQ(decode(shape_line("A\xe2\x80\xa9" "B")), U"\u2029A");
  EXPECT_EQ(shape_line(""), "");
}

TEST_F(Shaping, left_to_right_languages_keep_order) {
  language("hi");
  const std::u32string out = decode(shape_line("\xe0\xa4\xad\xe0\xa4\xbe\xe0\xa4\xb7\xe0\xa4\xbe 42"));  // भाषा 42
  // Guards the substr below, whose start would wrap round for fewer than three code points.
  ASSERT_GE(out.size(), 3u);
  EXPECT_TRUE(has_shaped_glyph(out.front()));
  EXPECT_EQ(out.substr(out.size() - 3), U" 42");
  EXPECT_FALSE(i18n::is_rtl());
}

TEST_F(Shaping, the_private_use_range_runs_out) {
  language("ar");
  auto& registry = shaped_glyphs();
  while (registry.glyphs.size() < 6400) {
    // The third field takes the current count, so no two fillers are equal and each gets its own
    // map entry. The code point must be worked out before push_back: with 10 glyphs present, the
    // filler maps to first_shaped_code_point + 10 and then lands at index 10.
    const ShapedGlyph filler{0, 60000, i32(registry.glyphs.size()), 0, 0};
    registry.glyph_map.emplace(filler, first_shaped_code_point + char32_t(registry.glyphs.size()));
    registry.glyphs.push_back(filler);
  }
  const std::string fresh = "\xd8\xb6\xd8\xb8\xd8\xba";  // ضظغ in forms not met yet
  const std::u32string out = decode(shape_line(fresh));
  // With no code point left to hand out, the line falls back to the ordinary letters, still in
  // visual order: 0636 0638 063A comes back as 063A 0638 0636.
  EXPECT_EQ(out, U"\u063a\u0638\u0636");  // plain, reversed
}

TEST_F(Shaping, glyph_pictures) {
  language("ar");
  const std::u32string settings = decode(i18n::tr("Settings"));
  const float baseline = 16;
  for (const char32_t c : settings) {
    GlyphBitmap box;
    // Holds for each code point of the translation, so the whole word must have come out as
    // measurable glyphs.
    ASSERT_TRUE(measure_shaped_glyph(c, 15.0f, baseline, box));
    EXPECT_GE(box.advance, 0.0f);
  }
  // A space-like glyph: an advance and no picture.
  const std::u32string spaced = decode(shape_line("\xd8\xa7 \xd8\xa8"));
  bool found_blank = false;
  for (const char32_t c : spaced) {
    GlyphBitmap box;
    if (has_shaped_glyph(c) && measure_shaped_glyph(c, 15.0f, baseline, box) && box.width == 0) {
      found_blank = box.advance > 0;
    }
  }
  // Either treatment of the space passes: a shaped glyph with no width but a positive advance, or
  // a plain U+0020 left in the line.
  EXPECT_TRUE(found_blank || spaced.find(U' ') != std::u32string::npos);
  GlyphBitmap none;
  EXPECT_FALSE(measure_shaped_glyph(0xF8FF, 15.0f, baseline, none));
}

// The Unicode Bidirectional Algorithm against BidiCharacterTest.txt, for
// the lines whose characters Unicode 10 already had.
TEST(Bidi, unicode_character_test) {
  const char* test_file = "/usr/share/unicode/BidiCharacterTest.txt";
  const char* age_file = "/usr/share/unicode/DerivedAge.txt";
  std::ifstream tests(test_file), ages(age_file);
  if (!tests || !ages) GTEST_SKIP() << "unicode-data is not installed";
  std::vector<std::pair<char32_t, char32_t>> old_enough;
  for (std::string line; std::getline(ages, line);) {
    unsigned first = 0, last = 0;
    char version[16] = {};
    if (line.empty() || line[0] == '#') continue;
    // A range such as "0041..005A ; 1.1" fills all three values. A line for a single code point
    // stops at the missing "..", and the second pattern then reads it as a range of one.
    if (std::sscanf(line.c_str(), "%x..%x ; %15s", &first, &last, version) != 3) {
      if (std::sscanf(line.c_str(), "%x ; %15s", &first, version) != 2) continue;
      last = first;
    }
    if (std::atof(version) <= 10.0) old_enough.emplace_back(first, last);
  }
  const auto known = [&](char32_t c) {
    for (const auto& [a, b] : old_enough) {
      if (c >= a && c <= b) return true;
    }
    return false;
  };
  size_t checked = 0, failed = 0;
  for (std::string line; std::getline(tests, line);) {
    if (line.empty() || line[0] == '#') continue;
    std::vector<std::string> field;
    std::istringstream split(line);
    for (std::string f; std::getline(split, f, ';');) field.push_back(f);
    if (field.size() < 5) continue;
    std::u32string text;
    std::istringstream cps(field[0]);
    bool usable = true;
    for (std::string hex; cps >> hex;) {
      text += char32_t(std::stoul(hex, nullptr, 16));
      usable = usable && known(text.back());
    }
    // One character newer than Unicode 10 drops the whole line, which then counts neither as
    // checked nor as failed.
    if (!usable) continue;
    const int direction = std::stoi(field[1]);
    const BaseDirection base = direction == 0 ? BaseDirection::ltr : direction == 1 ? BaseDirection::rtl
                                                                                    : BaseDirection::auto_ltr;
    const BidiLine bidi = bidi_line(text, base);
    std::vector<int> want_levels;
    std::istringstream levels(field[3]);
    // An "x" marks a character the algorithm removes, which has no level. It is stored as -1 and
    // skipped in the level and order comparisons.
    for (std::string l; levels >> l;) want_levels.push_back(l == "x" ? -1 : std::stoi(l));
    std::vector<size_t> want_order;
    std::istringstream order(field[4]);
    for (std::string o; order >> o;) want_order.push_back(std::stoul(o));
    bool ok = bidi.base_level == std::stoi(field[2]) && bidi.levels.size() == want_levels.size();
    // `ok` is already false when the sizes differ, so the loop never reads past the end of
    // bidi.levels.
    for (size_t i = 0; ok && i < want_levels.size(); ++i) ok = want_levels[i] < 0 || want_levels[i] == bidi.levels[i];
    std::vector<size_t> got_order;
    for (const size_t v : bidi.visual) {
      if (v < want_levels.size() && want_levels[v] >= 0) got_order.push_back(v);
    }
    ok = ok && got_order == want_order;
    // The level runs cover the visual order exactly.
    std::vector<size_t> from_runs;
    for (const LevelRun& run : bidi.runs) {
      // An odd level reads right to left: a run with first 4 and count 3 gives 6, 5, 4, and at an
      // even level 4, 5, 6. Removed characters are included here, since the comparison is with the
      // full visual order.
      for (size_t k = 0; k < run.count; ++k) from_runs.push_back(run.level & 1 ? run.first + run.count - 1 - k : run.first + k);
    }
    ok = ok && from_runs == bidi.visual;
    ++checked;
    // The failure count goes up for each bad line, but only the first five are printed.
    if (!ok && ++failed <= 5) ADD_FAILURE() << "line: " << line;
  }
  // Without a minimum, a filter that skipped nearly every line would still pass with no failures.
  EXPECT_GT(checked, 80000u);
  EXPECT_EQ(failed, 0u) << "of " << checked;
}

}  // namespace
}  // namespace vrn::osd::test
