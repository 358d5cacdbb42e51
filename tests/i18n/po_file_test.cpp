// The .po reader and the catalogue loader: the format's corners, and
// catalogues written to break the reader.
#include <unistd.h>

#include <cstdio>
#include <filesystem>

#include "tests/i18n/i18n_fixture.h"

namespace vrn::i18n::test {
namespace {

// Exercises the .po reader at two levels: entries taken straight from the parser, and catalogues
// loaded and then queried through lookups and formatting. This helper parses a string and copies
// each entry out of the callback, so the entries can be examined after the reader is done. The
// fixture's catalogue is loaded again within a test, and each load is expected to replace the
// previous rule and code points.
std::vector<PoEntry> read_all(const std::string& text) {
  std::vector<PoEntry> entries;
  std::istringstream in(text);
  read_po(in, [&](PoEntry& entry) {
    entries.push_back(entry);
    return true;
  });
  return entries;
}

using PoReader = CatalogTest;

TEST_F(PoReader, entries_separated_by_comments_alone_are_all_read) {
  const auto entries = read_all(
      "msgid \"a\"\nmsgstr \"A\"\n# note\nmsgid \"b\"\nmsgstr \"B\"\n#: file.cpp:1\nmsgid \"c\"\nmsgstr \"C\"\n");
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries[2].msgid, "c");
  EXPECT_EQ(entries[2].msgstr[0], "C");
}

TEST_F(PoReader, first_entry_of_a_key_wins_and_contexts_make_their_own_keys) {
  load_text(
      "msgid \"Open\"\nmsgstr \"first\"\n\nmsgid \"Open\"\nmsgstr \"second\"\n\n"
      "msgctxt \"menu\"\nmsgid \"Open\"\nmsgstr \"context\"\n");
  // The second plain Open is dropped, leaving one plain key and one with a context.
  EXPECT_EQ(catalog().entries.size(), 2u);
  EXPECT_STREQ(tr("Open"), "first");
  // The key is the context, byte 4 and the msgid. The hex escape ends at O because that is no hex
  // digit; a msgid starting with A to F would be swallowed by it.
  ASSERT_NE(find_entry("menu\x04Open"), nullptr);
  EXPECT_EQ((*find_entry("menu\x04Open"))[0], "context");
}

TEST_F(PoReader, indexed_forms_fill_in_order_and_index_sixteen_is_ignored) {
  auto entries = read_all("msgid \"x\"\nmsgid_plural \"xs\"\nmsgstr[2] \"two\"\nmsgstr[0] \"zero\"\n");
  ASSERT_EQ(entries.size(), 1u);
  ASSERT_EQ(entries[0].msgstr.size(), 3u);
  // Form 1 was not given, so the gap before form 2 is filled with an empty string.
  EXPECT_EQ(entries[0].msgstr[1], "");
  EXPECT_EQ(entries[0].msgid_plural, "xs");
  // Index 15 is the highest accepted, which caps the list at 16 forms. The continuation line joins
  // the form accepted last.
  entries = read_all("msgid \"x\"\nmsgstr[16] \"no\"\nmsgstr[15] \"yes\"\n\"+more\"\n");
  ASSERT_EQ(entries[0].msgstr.size(), 16u);
  EXPECT_EQ(entries[0].msgstr[15], "yes+more");
  // An index too long for an integer is ignored, and the plain msgstr still becomes form 0.
  entries = read_all("msgid \"x\"\nmsgstr[99999999999999999999999] \"no\"\nmsgstr \"plain\"\n");
  ASSERT_EQ(entries[0].msgstr.size(), 1u);
  EXPECT_EQ(entries[0].msgstr[0], "plain");
}

TEST_F(PoReader, escapes) {
  // An escape the reader does not know loses its backslash and keeps its letter, as \f and \v do
  // below.
  EXPECT_EQ(unescape_po(R"(a\bc)"), "abc");
  EXPECT_EQ(unescape_po(R"(\\n)"), "\\n");
  EXPECT_EQ(unescape_po(R"(\n\t\r\a\"\f\v)"), "\n\t\r\a\"fv");
  EXPECT_EQ(unescape_po("end\\"), "end\\");
  std::string out;
  EXPECT_FALSE(quoted_string("msgid \"", out));
  // The text runs from the first quote to the last one on the line, so inner quotes stay in it.
  EXPECT_TRUE(quoted_string("msgid \"a\" \"b\"", out));
  EXPECT_EQ(out, "a\" \"b");
}

TEST_F(PoReader, fuzzy_entries_and_the_entry_glued_to_one_are_skipped) {
  load_text(
      "#, fuzzy\nmsgid \"a\"\nmsgstr \"A\"\nmsgid \"b\"\nmsgstr \"B\"\n\nmsgid \"c\"\nmsgstr \"C\"\n");
  EXPECT_EQ(find_entry("a"), nullptr);
  // No blank line separates b from the fuzzy entry, so it is skipped with it; the blank line
  // before c ends the skipping.
  EXPECT_EQ(find_entry("b"), nullptr);
  ASSERT_NE(find_entry("c"), nullptr);
}

TEST_F(PoReader, header_fields_and_plural_rules_from_the_header) {
  EXPECT_EQ(header_field("A: 1\nPlural-Forms:  nplurals=1; plural=0;\n", "Plural-Forms"), "nplurals=1; plural=0;");
  // The name must be followed directly by a colon, so neither the bare name nor the longer one
  // matches.
  EXPECT_EQ(header_field("Plural-Forms\nPlural-FormsX: 2\n", "Plural-Forms"), "");
  load_text(header("nplurals=1; plural=0;") + "msgid \"a\"\nmsgstr \"A\"\n");
  ASSERT_TRUE(catalog().rule);
  EXPECT_EQ(eval_plural(*catalog().rule, 5), 0u);
  load_text(header("nplurals=2; plural=n != 1"));
  ASSERT_TRUE(catalog().rule);
  EXPECT_EQ(eval_plural(*catalog().rule, 2), 1u);
  ::testing::internal::CaptureStderr();
  load_text(header("nplurals=2; plural=(n != 1;"));
  EXPECT_THAT(::testing::internal::GetCapturedStderr(),
              ::testing::HasSubstr("i18n: xx.po: cannot parse plural rule '(n != 1'"));
  EXPECT_FALSE(catalog().rule);
  load_text("msgid \"\"\nmsgstr \"Language: de\\n\"\n");
  EXPECT_FALSE(catalog().rule);
  // A signature before the first msgid hides the header.
  load_text("\xef\xbb\xbf" + header("nplurals=1; plural=0;"));
  EXPECT_FALSE(catalog().rule);
}

TEST_F(PoReader, code_points_and_the_shaping_flag_come_from_the_forms_only) {
  load_text("msgid \"\xd8\xa7 key\"\nmsgstr \"ba\"\n");
  // The forms' characters come out sorted, so "ba" gives ab, and the Arabic letter in the msgid
  // adds nothing.
  EXPECT_EQ(catalog().code_points, U"ab");
  EXPECT_FALSE(catalog().needs_shaping);
  load_text("msgid \"k\"\nmsgstr \"\xd8\xa7\xd8\xa8 a\"\n");
  EXPECT_EQ(catalog().code_points, U" a\u0627\u0628");
  EXPECT_TRUE(catalog().needs_shaping);
}

// Catalogues no translator would write: each loads without harm and leaves
// lookups working.
TEST_F(PoReader, hostile_catalogues_load_and_stay_harmless) {
  // The process id keeps test runs going on at the same time out of each other's files.
  const std::filesystem::path folder = std::filesystem::path(testing::TempDir()) / ("i18n_hostile_" + std::to_string(::getpid()));
  std::filesystem::create_directories(folder);
  catalog().folder = folder;
  const std::string long_text(1 << 20, 'x');
  struct Case {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"long", "msgid \"Settings\"\nmsgstr \"" + long_text + "\"\nmsgid \"" + long_text + "\"\nmsgstr \"y\"\n"},
      {"nul", std::string("msgid \"Settings\"\nmsgstr \"Ein\0stellungen\"\n\0\0msgid \"a\0b\"\nmsgstr \"c\"\n", 60)},
      {"utf8", "msgid \"Settings\"\nmsgstr \"\xff\xfe\xd8\xe2\x82\xc3\"\n#, c-format\nmsgid \"%s\"\nmsgstr \"\xd8%s\"\n"},
      {"cr", "msgid \"\"\rmsgstr \"Plural-Forms: nplurals=2; plural=n;\\n\"\r\rmsgid \"Settings\"\rmsgstr \"E\"\r"},
      {"deep", header("nplurals=2; plural=" + std::string(10000, '(') + "n" + std::string(10000, ')') + ";") +
                   "msgid \"Settings\"\nmsgstr \"E\"\n"},
      {"format", "#, c-format\nmsgid \"%d of %s\"\nmsgstr \"%s of %d %n\"\n"
                 "#, c-format\nmsgid \"Wide %d\"\nmsgstr \"Wide %2147483647d\"\n"},
  };
  const auto shaper = [](std::string_view line) { return std::string(line.rbegin(), line.rend()); };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The temporary stream closes at the end of the statement, so the bytes are on disk before the
    // load. Binary mode keeps the carriage returns and zero bytes as written.
    std::ofstream(folder / (std::string(c.name) + ".po"), std::ios::binary) << c.bytes;
    ::testing::internal::CaptureStderr();
    ASSERT_TRUE(load_catalog(c.name));
    ::testing::internal::GetCapturedStderr();
    // The unary plus turns the lambda, which captures nothing, into a plain function pointer.
    catalog().display_hook = +shaper;
    tr("Settings");
    tr_id("Settings");
    display_text(long_text.substr(0, 100) + "\n\xd8\xa7\xff\n");
    // The "format" catalogue translates this with the argument types swapped and a %n, so the
    // msgid itself must be used. The huge width below is turned down in the same way.
    EXPECT_EQ(format("%d of %s", 3, "x"), "3 of x");
    EXPECT_EQ(format("Wide %d", 3), "Wide 3");
    format_plural("%s", "%s", 2, "y");
    catalog().display_hook = nullptr;
  }
}

}  // namespace
}  // namespace vrn::i18n::test
