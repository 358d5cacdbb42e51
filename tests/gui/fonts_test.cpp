// The font set-up: which fonts join the overlay font for a language, the
// fontconfig stand-in for the system's font fallback, and the atlas that
// grows as new characters and glyphs are met.
#include <cstdio>
#include <memory>
#include <sstream>

#include "tests/gui/gui_fixture_i18n.h"

namespace vrn::osd::test {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// Drives font set-up for a language through the fixture and checks three results: the log it
// writes, the fonts ImGui's atlas ends up with, and the shaping state. Cases that need other fonts
// or catalogues install them first, because set-up reads the fontconfig configuration and language
// list current at that moment. Later cases follow the atlas from frame to frame. The last one
// compares the system font choice with what fontconfig's own command-line tools report, and this
// helper returns their output, or an empty string when no pipe opens.
std::string run(const std::string& command) {
  std::string out;
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
  if (!pipe) return out;
  char buffer[4096];
  while (size_t n = fread(buffer, 1, sizeof buffer, pipe.get())) out.append(buffer, n);
  return out;
}

using Fonts = FontTest;

// The codes run one after another in one fixture, so the counts of 1 also show that a new set-up
// replaces the previous font instead of adding to it.
TEST_F(Fonts, english_and_latin_or_cyrillic_languages_need_only_the_embedded_font) {
  for (const char* code : {"en", "ru", "qps"}) {
    std::string log;
    EXPECT_TRUE(setup(code, &log)) << code;
    EXPECT_THAT(log, Not(HasSubstr("gui: font"))) << code;
    EXPECT_FALSE(compat::shaped_text()) << code;
    EXPECT_EQ(i18n::catalog().display_hook, nullptr) << code;
    ImFontAtlas* atlas = ImGui::GetIO().Fonts;
    EXPECT_EQ(atlas->Fonts.Size, 1) << code;
    EXPECT_EQ(atlas->ConfigData.Size, 1) << code;
    EXPECT_EQ(ImGui::GetIO().FontDefault, compat::font());
    EXPECT_FLOAT_EQ(compat::font()->FontSize, 15.0f);
  }
  // Every Cyrillic letter of the Russian catalogue is in the atlas.
  setup("ru");
  // The lookup without fallback returns null for a missing glyph; the ordinary lookup would return
  // the fallback glyph and hide the gap.
  for (const char32_t c : i18n::catalog().code_points) {
    EXPECT_NE(compat::font()->FindGlyphNoFallback(ImWchar(c)), nullptr) << std::hex << unsigned(c);
  }
}

TEST_F(Fonts, arabic_merges_a_system_font_and_turns_shaping_on) {
  std::string log;
  ASSERT_TRUE(setup("ar", &log));
  EXPECT_THAT(log, HasSubstr("i18n: language ar, 15 strings"));
  EXPECT_THAT(log, HasSubstr("(face 0)"));
  EXPECT_TRUE(compat::shaped_text());
  EXPECT_EQ(i18n::catalog().display_hook, &shape_line);
  // This has to be an ASSERT, since the next line indexes the first font.
  ASSERT_FALSE(shaped_glyphs().fonts.empty());
  EXPECT_NE(shaped_glyphs().fonts[0].hb_font, nullptr);
  EXPECT_GT(shaped_glyphs().glyphs.size(), 20u);  // every form was shaped at set-up
  // The translation comes back as glyphs the atlas already holds.
  const std::u32string settings = i18n::utf8_to_u32(i18n::tr("Settings"));
  ASSERT_FALSE(settings.empty());
  // With shaping on, the translated string holds code points that stand for shaped glyphs rather
  // than Arabic letters, so each must be known to the shaper and present in the atlas too.
  for (const char32_t c : settings) {
    EXPECT_TRUE(has_shaped_glyph(c));
    EXPECT_NE(compat::font()->FindGlyphNoFallback(ImWchar(c)), nullptr);
  }
  EXPECT_FALSE(compat::build_if_needed(1.0f));  // nothing new since the build
}

TEST_F(Fonts, a_language_no_font_draws_falls_back) {
  // Hindi over fonts without Devanagari.
  use_font_conf(vrn::test::test_font_conf(false));
  std::string log;
  EXPECT_FALSE(setup("hi", &log));
  EXPECT_THAT(log, HasSubstr("gui: no system font draws "));
  EXPECT_THAT(log, HasSubstr(" characters of language hi"));
  EXPECT_FALSE(compat::shaped_text());
  EXPECT_EQ(ImGui::GetIO().Fonts->ConfigData.Size, 1);
  // The overlay's call: English instead, said so.
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(apply_language("hi", false), "en");
  EXPECT_THAT(::testing::internal::GetCapturedStderr(), HasSubstr("gui: showing the overlay in English instead of hi"));
  // English here means an empty catalogue, so nothing of the refused language may remain loaded.
  EXPECT_TRUE(i18n::catalog().entries.empty());
  // With Devanagari installed, Hindi is shaped left to right.
  use_font_conf(vrn::test::test_font_conf(true));
  ASSERT_TRUE(setup("hi", &log));
  EXPECT_THAT(log, HasSubstr("gui: font NotoSansDevanagari-Regular.ttf (face 0)"));
  EXPECT_TRUE(compat::shaped_text());
}

TEST_F(Fonts, the_overlay_call_selects_loads_and_logs) {
  fs::create_directories(m_folder / "cwd/data");
  // The log names data/lang relative to the working directory, so the link makes the fixture's
  // folder appear there. It points back at its own ancestor, which is harmless: the catalogue scan
  // does not recurse, and remove_all deletes a link without following it.
  fs::create_directory_symlink(m_folder, m_folder / "cwd/data/lang");
  const fs::path old = fs::current_path();
  fs::current_path(m_folder / "cwd");
  ::testing::internal::CaptureStderr();
  const std::string code = apply_language("ar", true);
  const std::string log = ::testing::internal::GetCapturedStderr();
  // The old directory is restored before TearDown deletes the tree that holds the temporary one.
  fs::current_path(old);
  EXPECT_EQ(code, "ar");
  // The five are the catalogues SetUp copied: ar, he, hi, ru and qps.
  EXPECT_THAT(log, HasSubstr("i18n: 5 languages in data/lang"));
  EXPECT_THAT(log, HasSubstr("i18n: language ar, 15 strings"));
  EXPECT_THAT(log, HasSubstr("gui: font "));
  EXPECT_THAT(log, HasSubstr(" (face 0)"));
  EXPECT_TRUE(i18n::is_rtl());
}

TEST_F(Fonts, symbols_without_a_glyph_do_not_block_a_language) {
  std::ofstream(m_folder / "sym.po") << "msgid \"Next\"\nmsgstr \"\xe2\x94\xbc \xe2\x98\x83 Next\"\n";
  // SetUp listed the folder before this catalogue existed, so the list is read again.
  select_folder();
  // A precondition: if the embedded font had this symbol, the case would pass without testing a
  // missing glyph.
  ASSERT_FALSE(embedded_font_has_glyph(0x253C));
  use_font_conf(vrn::test::test_font_conf(false));
  EXPECT_TRUE(setup("sym"));
}

TEST_F(Fonts, bundled_fonts_are_merged_by_coverage) {
  // No system font at all: an empty font folder.
  const fs::path empty = m_folder / "nofonts";
  fs::create_directories(empty);
  const fs::path conf = m_folder / "empty.conf";
  std::ofstream(conf) << "<?xml version=\"1.0\"?>\n<fontconfig><dir>" << empty.string() << "</dir><cachedir>"
                      << (m_folder / "cache").string() << "</cachedir></fontconfig>\n";
  // This configuration stays current to the end of the case, so the later success with the mixed
  // catalogue can come only from the bundled fonts.
  use_font_conf(conf.string());
  std::string log;
  EXPECT_FALSE(setup("ar", &log));
  EXPECT_THAT(log, HasSubstr("gui: no system font draws"));
  EXPECT_FALSE(compat::shaped_text());

  // Hebrew and Thai letters; the Thai font covers more of them.
  std::ofstream(m_folder / "mix.po") << "msgid \"a\"\nmsgstr \"\xd7\xa9\xd7\x9c\xd7\x95\xd7\x9d\"\n"
                                     << "msgid \"b\"\nmsgstr \"\xe0\xb8\xaa\xe0\xb8\xa7\xe0\xb8\xb1\xe0\xb8\xaa"
                                        "\xe0\xb8\x94\xe0\xb8\xb5\xe0\xb8\x84\xe0\xb8\xa3\xe0\xb8\xb1\xe0\xb8\x9a\"\n";
  select_folder();
  fs::create_directories(m_folder / "fonts");
  const fs::path base = fs::path(VRN_BINARY_DIR) / "tests/gui/fonts/base";
  fs::copy_file(base / "NotoSansHebrew-Regular.ttf", m_folder / "fonts/a.ttf");
  fs::copy_file(base / "NotoSansThai-Regular.ttf", m_folder / "fonts/b.ttf");
  fs::copy_file(base / "NotoSansThai-Regular.ttf", m_folder / "fonts/c.TTF");  // never considered
  fs::copy_file(base / "DejaVuSans.ttf", m_folder / "fonts/d.otf");
  // The helper overwrites the log, so the searches below see this set-up alone and not the failed
  // Arabic one.
  ASSERT_TRUE(setup("mix", &log));
  const size_t thai = log.find("gui: font b.ttf (bundled)");
  const size_t hebrew = log.find("gui: font a.ttf (bundled)");
  ASSERT_NE(thai, std::string::npos) << log;
  // Both names must be found before their positions are compared: npos is the largest size_t, so a
  // missing Hebrew line would otherwise count as coming after the Thai one.
  ASSERT_NE(hebrew, std::string::npos) << log;
  // By file name a.ttf would come first; b.ttf leading shows that coverage decides the order.
  EXPECT_LT(thai, hebrew);
  EXPECT_THAT(log, Not(HasSubstr("c.TTF")));
  EXPECT_THAT(log, Not(HasSubstr("d.otf")));
  // The embedded font plus b.ttf and a.ttf.
  EXPECT_EQ(ImGui::GetIO().Fonts->ConfigData.Size, 3);
}

TEST_F(Fonts, font_files_that_cannot_be_used_are_refused) {
  const fs::path base = fs::path(VRN_BINARY_DIR) / "tests/gui/fonts/base";
  ShapingFont font;
  ASSERT_TRUE(load_font_file({base / "NotoSansArabic-Regular.ttf", 0}, font));
  EXPECT_EQ(font.name, "NotoSansArabic-Regular.ttf");
  EXPECT_FLOAT_EQ(font.em_scale, 0.95f / 1000.0f);
  // More than one means at least two of the three characters are drawn.
  EXPECT_GT(count_covered(U"\u0627\u0628x", font), 1u);
  free_font(font);
  // Only face 0 loaded above; an index past the faces in the file must fail rather than fall back
  // to that one.
  EXPECT_FALSE(load_font_file({base / "NotoSansArabic-Regular.ttf", 1}, font));
  EXPECT_FALSE(load_font_file({base / "NotoSansArabic-Regular.ttf", 130}, font));
  EXPECT_FALSE(load_font_file({m_folder / "missing.ttf", 0}, font));
  std::ofstream(m_folder / "empty.ttf");
  EXPECT_FALSE(load_font_file({m_folder / "empty.ttf", 0}, font));
  std::ofstream(m_folder / "junk.ttf") << std::string(4096, 'x');
  EXPECT_FALSE(load_font_file({m_folder / "junk.ttf", 0}, font));
  {
    std::ofstream(m_folder / "huge.ttf");
    // One byte more than 1 GiB, 1073741825 bytes, with next to no disk space used.
    fs::resize_file(m_folder / "huge.ttf", (std::uintmax_t(1) << 30) + 1);  // sparse
  }
  EXPECT_FALSE(load_font_file({m_folder / "huge.ttf", 0}, font));
}

TEST_F(Fonts, setting_up_twice_leaves_one_overlay_font) {
  ASSERT_TRUE(setup("ar"));
  // The count is recorded, not fixed, because it depends on how many fonts are merged; the second
  // set-up must arrive at the same number.
  const int configs = ImGui::GetIO().Fonts->ConfigData.Size;
  ASSERT_TRUE(setup("ar"));
  EXPECT_EQ(ImGui::GetIO().Fonts->Fonts.Size, 1);
  EXPECT_EQ(ImGui::GetIO().Fonts->ConfigData.Size, configs);
  m_imgui->frame([] { ImGui::TextUnformatted(i18n::tr("Settings")); });
}

TEST_F(Fonts, the_atlas_grows_between_frames) {
  ASSERT_TRUE(setup("ar"));
  const u64 before = compat::generation();
  // A text with characters the atlas lacks: a rebuild at the next frame.
  ASSERT_EQ(compat::font()->FindGlyphNoFallback(0x0141), nullptr);
  // The literal is split before the d because a hex escape takes in every hex digit that follows,
  // and \xb3d would be read as a single escape.
  compat::want_text("\xc5\x81\xc3\xb3" "d\xc5\xba");  // Łódź
  // A line no catalogue form had: new shaped glyphs.
  i18n::display_text("\xd8\xb7\xd8\xb8\xd8\xba\xd9\x81\xd9\x82 \xd8\xb6\xd8\xb5");
  m_imgui->frame([] {
    // Inside a frame the atlas is locked: nothing happens.
    EXPECT_FALSE(compat::build_if_needed(1.0f));
  });
  EXPECT_TRUE(fonts_begin_frame(1.0f));
  // The plain characters and the new shaped glyphs were both waiting, and one rebuild serves both.
  EXPECT_EQ(compat::generation(), before + 1);
  EXPECT_NE(compat::font()->FindGlyphNoFallback(0x0141), nullptr);
  // Shaped glyphs take consecutive code points, glyph i at first_shaped_code_point + i, so the
  // loop covers the older glyphs as well as those just added.
  for (size_t i = 0; i < shaped_glyphs().glyphs.size(); ++i) {
    EXPECT_NE(compat::font()->FindGlyphNoFallback(ImWchar(first_shaped_code_point + i)), nullptr);
  }
  // Same scale and nothing waiting, so no second rebuild.
  EXPECT_FALSE(fonts_begin_frame(1.0f));
  // A new UI scale: the atlas at 15 px times the scale.
  EXPECT_TRUE(fonts_begin_frame(2.0f));
  EXPECT_FLOAT_EQ(compat::font()->FontSize, 30.0f);
  m_imgui->frame([] { ImGui::TextUnformatted(i18n::tr("Settings")); });
}

// The fontconfig stand-in against fc-match -s under the same configuration.
TEST_F(Fonts, system_font_files_follow_fontconfig) {
  const std::string conf = vrn::test::test_font_conf();
  const auto fc = [&](const std::string& pattern, const char* format) {
    return run("FONTCONFIG_FILE='" + conf + "' fc-match -s -f '" + format + "' '" + pattern + "' 2>/dev/null");
  };
  struct Case {
    const char* locale;
    std::u32string needed;
  } cases[] = {
      {"ar", U"\u0627\u0628\u062a"},
      {"hi", U"\u0915\u0916\u093e"},
      {"he", U"\u05d0\u05d1\u0e01\u0e02\u0915"},  // Hebrew, Thai and Devanagari: a font per stretch
      {"en", U""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.locale);
    const auto files = system_font_files(c.locale, c.needed);
    ASSERT_FALSE(files.empty());
    // First: the locale's sans-serif, as fc-match names it (its parser reads
    // an unescaped "-" as the start of a size).
    const std::string first = run("FONTCONFIG_FILE='" + conf + "' fc-match -f '%{file}' 'sans\\-serif:lang=" +
                                  std::string(c.locale) + "'");
    EXPECT_EQ(files[0].path.string(), first);
    // Then, run by run, the first font of fc-match -s's order that draws it.
    std::string charset;
    char buffer[16];
    for (const char32_t ch : c.needed) {
      // Builds a space-separated hex list; the ar case gives "627 628 62a".
      std::snprintf(buffer, sizeof buffer, "%s%x", charset.empty() ? "" : " ", unsigned(ch));
      charset += buffer;
    }
    std::vector<std::string> expected{first};
    // With no characters needed, as for en, the locale's sans-serif is the whole expected list.
    if (!c.needed.empty()) {
      // The doubled backslash leaves \n for fc-match to expand, which puts one path on each line
      // for getline.
      std::istringstream sorted(fc("sans\\-serif:lang=" + std::string(c.locale) + ":charset=" + charset, "%{file}\\n"));
      std::vector<std::string> order;
      for (std::string line; std::getline(sorted, line);) order.push_back(line);
      size_t position = 0;
      while (position < c.needed.size()) {
        std::string chosen;
        // The order comes from fc-match, but whether a file really draws the character is asked of
        // fc-list, and the first match wins.
        for (const auto& file : order) {
          char hex[16];
          std::snprintf(hex, sizeof hex, "%x", unsigned(c.needed[position]));
          if (run("FONTCONFIG_FILE='" + conf + "' fc-list ':charset=" + hex + "' file").find(file) !=
                  std::string::npos) {
            chosen = file;
            break;
          }
        }
        // Starts at 1 so that a character no font draws is stepped over and the outer loop still
        // ends.
        size_t mapped = 1;
        if (!chosen.empty()) {
          // Extends the run while the chosen font draws the next character. In the he case, a font
          // with both Hebrew letters but no Thai gives mapped 2, and the search resumes at
          // position 2.
          while (position + mapped < c.needed.size()) {
            char hex[16];
            std::snprintf(hex, sizeof hex, "%x", unsigned(c.needed[position + mapped]));
            if (run("FONTCONFIG_FILE='" + conf + "' fc-list ':charset=" + hex + "' file").find(chosen) ==
                std::string::npos) {
              break;
            }
            ++mapped;
          }
          // A font chosen for several runs, or already first as the locale's sans-serif, is listed
          // once.
          if (std::find(expected.begin(), expected.end(), chosen) == expected.end()) expected.push_back(chosen);
        }
        position += mapped;
      }
    }
    std::vector<std::string> got;
    for (const auto& f : files) {
      got.push_back(f.path.string());
      EXPECT_EQ(f.face, 0);
    }
    EXPECT_EQ(got, expected);
    EXPECT_LE(files.size(), max_system_fonts);
  }
}

}  // namespace
}  // namespace vrn::osd::test
