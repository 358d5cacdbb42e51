// Lookups: tr, tr_id, format and format_plural over a loaded catalogue, the
// display hook and its cache, and the UTF-8 and printf helpers.
#include "tests/i18n/i18n_fixture.h"

namespace vrn::i18n::test {
namespace {

// There is no header entry here, so loading this text alone leaves catalog().rule unset; a test
// that needs a plural rule puts header() in front.
const char* const two_forms = R"(
#, c-format
msgid "%zu texture loaded"
msgid_plural "%zu textures loaded"
msgstr[0] "%zu Textur geladen"
msgstr[1] "%zu Texturen geladen"

msgid "Settings"
msgstr "Einstellungen"

#, c-format
msgid "P%d: %s"
msgstr "%s: S%d"

#, c-format
msgid "%s   %.1f Hz"
msgstr "%s   %.2f Hz"

#, c-format
msgid "Slot %s"
msgstr "Platz %s mit %d"

#, c-format
msgid "Quick %d"
msgstr "Schnell"

#, c-format
msgid "Wide %s"
msgstr "%999999999s"

#, c-format
msgid "%zu wide"
msgid_plural "%zu wides"
msgstr[0] "%zu breit"
msgstr[1] "%2000zu breit"
)";

using CatalogLookup = CatalogTest;

// The fixture has set the language to "en" and nothing is loaded, so the lookups have no entry to
// find. EXPECT_EQ on two const char* compares addresses, which is how the first check shows that
// tr hands back its own argument and not a copy.
TEST_F(CatalogLookup, english_returns_the_very_pointers_and_formats_the_english_text) {
  const char* msgid = "Settings";
  EXPECT_EQ(tr(msgid), msgid);
  EXPECT_EQ(format("Linked: cabinet %u of %u.", 1u, 2u), "Linked: cabinet 1 of 2.");
  // The msgid follows the ### marker, so that part stays the same when the visible label changes
  // with the language, as in "Einstellungen###Settings".
  EXPECT_STREQ(tr_id("OK"), "OK###OK");
  EXPECT_EQ(find_entry("Settings"), nullptr);
  // The count is passed twice: the third argument picks the form, and the one after it is what %d
  // prints.
  EXPECT_EQ(format_plural("%d gamepad connected.", "%d gamepads connected.", 3, 3), "3 gamepads connected.");
}

TEST_F(CatalogLookup, tr_caches_and_keeps_pointers_until_the_caches_are_emptied) {
  load_text(two_forms);
  const char* first = tr("Settings");
  EXPECT_STREQ(first, "Einstellungen");
  // Compares addresses again: a second lookup has to give the same stored string, and the same
  // holds below for a msgid with no translation.
  EXPECT_EQ(tr("Settings"), first);
  const char* untranslated = tr("Nothing here");
  EXPECT_STREQ(untranslated, "Nothing here");
  EXPECT_EQ(tr("Nothing here"), untranslated);
  EXPECT_STREQ(tr_id("Settings"), "Einstellungen###Settings");
  clear_caches();
  EXPECT_TRUE(catalog().tr_cache.empty());
  EXPECT_TRUE(catalog().tr_id_cache.empty());
}

// The calls run while the table is being initialised, so the catalogue must be loaded first. Order
// matters because the arguments stay in the English order: with "%s: S%d" the int 2 would be read
// as a string pointer. "%.2f" takes the same double as "%.1f", so that translation is used. The
// two wide cases have the right conversions and are refused for their width alone.
TEST_F(CatalogLookup, translated_formats_are_used_only_with_the_english_conversions) {
  load_text(two_forms);
  struct Case {
    const char* what;
    std::string got, want;
  } cases[] = {
      {"reordered conversions are refused", format("P%d: %s", 2, "Start"), "P2: Start"},
      {"another precision is kept", format("%s   %.1f Hz", "Model", 57.5), "Model   57.50 Hz"},
      {"an added conversion is refused", format("Slot %s", "quick"), "Slot quick"},
      {"a dropped conversion is refused by format", format("Quick %d", 1), "Quick 1"},
      {"a field wider than any label is refused", format("Wide %s", "x"), "Wide x"},
      {"a plural form wider than any label is refused",
       format_plural("%zu wide", "%zu wides", 2, size_t(2)), "2 wides"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.got, c.want) << c.what;
}

TEST_F(CatalogLookup, format_plural_picks_by_the_rule_or_the_english_rule) {
  // The value of the plural expression is the index of the form: n = 1 gives 0 and "Textur", n = 0
  // gives 1 and "Texturen".
  load_text(header("nplurals=2; plural=n != 1;") + two_forms);
  ASSERT_TRUE(catalog().rule);
  EXPECT_EQ(format_plural("%zu texture loaded", "%zu textures loaded", 1, size_t(1)), "1 Textur geladen");
  EXPECT_EQ(format_plural("%zu texture loaded", "%zu textures loaded", 0, size_t(0)), "0 Texturen geladen");
  // Without a rule: form 1 for every n other than 1.
  load_text(two_forms);
  // The second load replaced the first catalogue together with its rule; were the old rule kept,
  // the checks below would not reach the English fallback.
  ASSERT_FALSE(catalog().rule);
  EXPECT_EQ(format_plural("%zu texture loaded", "%zu textures loaded", 7, size_t(7)), "7 Texturen geladen");
  EXPECT_EQ(format_plural("%zu texture loaded", "%zu textures loaded", 1, size_t(1)), "1 Textur geladen");
}

TEST_F(CatalogLookup, format_plural_accepts_a_form_without_conversions_and_falls_back_past_the_forms) {
  // By this rule 1 gives form 0, 4 gives form 1, 0 gives the empty form 2, and -3 gives 7, past
  // the three forms.
  load_text(header("nplurals=3; plural=n==0 ? 2 : n==1 ? 0 : n < 0 ? 7 : 1;") + R"(
#, c-format
msgid "%d gamepad connected."
msgid_plural "%d gamepads connected."
msgstr[0] "Ein Gamepad verbunden."
msgstr[1] "%d Gamepads verbunden."
msgstr[2] ""
)");
  // The int is still passed, and printf ignores surplus arguments. A plural form may therefore
  // spell out its number, whereas format refuses "Schnell" for "Quick %d".
  EXPECT_EQ(format_plural("%d gamepad connected.", "%d gamepads connected.", 1, 1), "Ein Gamepad verbunden.");
  EXPECT_EQ(format_plural("%d gamepad connected.", "%d gamepads connected.", 4, 4), "4 Gamepads verbunden.");
  // An empty form, an index beyond the forms, and a negative index: English.
  EXPECT_EQ(format_plural("%d gamepad connected.", "%d gamepads connected.", 0, 0), "0 gamepads connected.");
  EXPECT_EQ(format_plural("%d gamepad connected.", "%d gamepads connected.", -3, -3), "-3 gamepads connected.");
}

// The brackets show exactly which piece of text the hook received, and that the newline was not
// part of it.
std::string bracket_hook(std::string_view line) { return "<" + std::string(line) + ">"; }

TEST_F(CatalogLookup, display_text_hands_only_complex_lines_to_the_hook_and_keeps_newlines) {
  EXPECT_EQ(display_text("plain\n"), "plain\n");  // no hook: unchanged, not cached
  EXPECT_TRUE(catalog().display_cache.empty());
  catalog().display_hook = &bracket_hook;
  EXPECT_EQ(display_text(""), "");
  // The first line is two Arabic letters. Only that line gets brackets, and both newlines are put
  // back outside them.
  EXPECT_EQ(display_text("\xd9\x85\xd8\xb1\nLatin\n"), "<\xd9\x85\xd8\xb1>\nLatin\n");
  EXPECT_EQ(display_text("\xd0\x96 Cyrillic"), "\xd0\x96 Cyrillic");
}

TEST_F(CatalogLookup, the_display_cache_empties_itself_at_its_limit) {
  catalog().display_hook = &bracket_hook;
  // These texts are plain Latin, so the hook is not called for them, yet they still take up cache
  // entries once a hook is set.
  for (size_t i = 0; i < display_cache_limit; ++i) display_text("t" + std::to_string(i));
  EXPECT_EQ(catalog().display_cache.size(), display_cache_limit);
  display_text("one more");
  // The whole cache is dropped when a new text arrives at the limit, not just one old entry,
  // leaving only "one more".
  EXPECT_EQ(catalog().display_cache.size(), 1u);
}

// A cut-off three-byte sequence counts as one error. After the lead byte c3, the byte 41 is no
// continuation, so it is kept and read as "A". Neither f8 nor ff can start a sequence, which makes
// two errors.
TEST(CatalogText, utf8_decoding_replaces_each_broken_sequence_once) {
  struct Case {
    std::string in;
    std::u32string out;
  } cases[] = {
      {"\xe2\x82", U"\uFFFD"},
      {"\xc3\x41", U"\uFFFDA"},
      {"\x80", U"\uFFFD"},
      {"\xf8\xff", U"\uFFFD\uFFFD"},
      {"a\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80", U"a\u00e9\u20ac\U0001F600"},
  };
  for (const auto& c : cases) EXPECT_EQ(utf8_to_u32(c.in), c.out) << c.in;
  std::string out;
  // The loop runs over the literal's array, including its closing zero, so append_utf8 also writes
  // one zero byte. The expected string is 1 + 2 + 3 + 4 = 10 bytes plus that zero.
  for (const char32_t c : U"a\u00e9\u20ac\U0001F600") append_utf8(out, c);
  EXPECT_EQ(out, std::string("a\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80", 10) + '\0');
}

// The last and first code point of each sequence length, encoded and read
// back.
TEST(CatalogText, utf8_round_trips_at_each_length_boundary) {
  // Two bytes carry 11 bits, so U+07FF fills them as df bf and U+0800 is the first to need three.
  struct Case {
    char32_t c;
    std::string bytes;
  } cases[] = {
      {U'\u007F', "\x7f"},
      {U'\u0080', "\xc2\x80"},
      {U'\u07FF', "\xdf\xbf"},
      {U'\u0800', "\xe0\xa0\x80"},
      {U'\uFFFF', "\xef\xbf\xbf"},
      {U'\U00010000', "\xf0\x90\x80\x80"},
      {U'\U0010FFFF', "\xf4\x8f\xbf\xbf"},
  };
  for (const auto& c : cases) {
    std::string out;
    append_utf8(out, c.c);
    EXPECT_EQ(out, c.bytes) << std::hex << unsigned(c.c);
    EXPECT_EQ(utf8_to_u32(out), std::u32string(1, c.c)) << std::hex << unsigned(c.c);
  }
}

// A signature holds the length modifier and letter of a conversion, then a space; flags, widths
// and precisions are dropped. A * stays because it takes an int argument of its own. "%%" takes no
// argument and leaves nothing, while an unfinished conversion leaves a lone space and so differs
// from a format with no conversions.
TEST(CatalogText, printf_signatures) {
  struct Case {
    const char* format;
    const char* signature;
  } cases[] = {
      {"P%d: %s", "d s "},
      {"%s   %.1f Hz", "s f "},
      {"%zu of %zu   \xc2\xb7   %d s, then the next   \xc2\xb7   Escape stops", "zu zu d "},
      {"%-*.*lf", "**lf "},
      {"%%", ""},
      {"50%", " "},
      {"%5", " "},
  };
  for (const auto& c : cases) EXPECT_EQ(printf_signature(c.format), c.signature) << c.format;
}

TEST(CatalogText, vformat_grows_past_the_first_buffer) {
  const std::string long_text(1000, 'x');
  // vformat takes a va_list, which only a variadic function can create, hence this wrapper.
  auto call = [](const char* f, ...) {
    va_list args;
    va_start(args, f);
    std::string s = vformat(f, args);
    va_end(args);
    return s;
  };
  // The result is 1002 characters long, so output cut at a smaller buffer would not compare equal.
  EXPECT_EQ(call("[%s]", long_text.c_str()), "[" + long_text + "]");
  EXPECT_EQ(call("%d", 42), "42");
}

TEST(CatalogText, complex_script_ranges) {
  // U+0590 here and U+058F below fix where the first range starts. U+10800 and U+1EFFF are complex
  // but U+12000 between them is not, so they belong to separate ranges.
  for (const char32_t c : {U'\u0590', U'\u0627', U'\u0915', U'\u0E01', U'\uFB1D', U'\U00010800', U'\U0001EFFF'}) {
    EXPECT_TRUE(is_complex_script(c)) << std::hex << unsigned(c);
  }
  for (const char32_t c : {U'A', U'\u00e9', U'\u0416', U'\u058F', U'\uA830', U'\U00012000'}) {
    EXPECT_FALSE(is_complex_script(c)) << std::hex << unsigned(c);
  }
}

}  // namespace
}  // namespace vrn::i18n::test
