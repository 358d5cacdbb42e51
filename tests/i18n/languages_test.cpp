// The language folder, the language list and the choice of language, with
// the platform's locales from SDL2 (its SDL_PREFERRED_LOCALES hint and the
// locale variables) or from a stand-in.
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "tests/i18n/i18n_fixture.h"
#include "tests/tools/child_run.h"

namespace vrn::i18n::test {
namespace {

namespace fs = std::filesystem;
using vrn::test::run_in_child;

// An empty name leaves its header line out, which lets a test check the fallback for a missing
// name. The one translation contains the English name, so the text tr returns tells which file was
// loaded.
void write_po(const fs::path& path, const std::string& english, const std::string& own) {
  std::ofstream out(path, std::ios::binary);
  out << "msgid \"\"\nmsgstr \"\"\n";
  if (!own.empty()) out << "\"X-Language-Name: " << own << "\\n\"\n";
  if (!english.empty()) out << "\"X-Language-Name-English: " << english << "\\n\"\n";
  out << "\nmsgid \"Settings\"\nmsgstr \"" << english << " settings\"\n";
}

// Gives a test its own working directory, since the language folder is looked up as the relative
// path data/lang, and replaces the platform's answers with fixed ones.
class Languages : public CatalogTest {
 protected:
  void SetUp() override {
    CatalogTest::SetUp();
    // The process id keeps parallel runs apart, and the counter separates repeated SetUp calls
    // within one process.
    m_root = fs::path(testing::TempDir()) /
             ("i18n_languages_" + std::to_string(::getpid()) + "_" + std::to_string(m_counter++));
    fs::remove_all(m_root);
    fs::create_directories(m_root / "work/data/lang");
    m_old_dir = fs::current_path();
    fs::current_path(m_root / "work");
  }
  void TearDown() override {
    fs::current_path(m_old_dir);
    // Puts in queries that capture nothing. A test may have installed a lambda that holds this,
    // which must not be called once the fixture is gone.
    set_platform_queries({[] { return std::string(); }, [] { return std::vector<Locale>(); }});
    CatalogTest::TearDown();
  }
  // A folder of catalogues named by code, and the locales the platform reports.
  void use(const std::vector<std::string>& codes, std::vector<Locale> locales) {
    for (const auto& code : codes) write_po(m_root / "work/data/lang" / (code + ".po"), "Lang " + code, "");
    // The locales are captured by copy because the query is still called after use() has returned.
    set_platform_queries({[] { return std::string(); }, [locales] { return locales; }});
    ::testing::internal::CaptureStderr();
    // Must come after the files are written and the queries set, as it builds the language list
    // from the folder. Its messages are captured only to keep the test output quiet.
    init();
    ::testing::internal::GetCapturedStderr();
  }
  fs::path m_root, m_old_dir;
  static inline int m_counter = 0;
};

TEST_F(Languages, the_list_is_sorted_by_english_name_and_names_default_to_the_code) {
  // The code that sorts last has the name that sorts first, so a list ordered by code would fail.
  write_po(m_root / "work/data/lang/zz.po", "Aardvark", "Ourown");
  write_po(m_root / "work/data/lang/aa.po", "Zulu", "");
  write_po(m_root / "work/data/lang/bb.po", "", "");
  // The match on the extension is case-sensitive: this file is not among the four languages
  // counted below.
  std::ofstream(m_root / "work/data/lang/README.PO") << "not a catalogue";
  std::ofstream(m_root / "work/data/lang/cc.po");  // empty: still listed
  ::testing::internal::CaptureStderr();
  init();
  EXPECT_THAT(::testing::internal::GetCapturedStderr(), ::testing::HasSubstr("i18n: 4 languages in data/lang"));
  const auto& list = catalog().languages;
  ASSERT_EQ(list.size(), 4u);
  EXPECT_EQ(list[0].code, "zz");
  EXPECT_EQ(list[0].own_name, "Ourown");
  EXPECT_EQ(list[1].code, "aa");  // bytes: capitals before small letters
  // With no own name in the file, the English name is used; bb has neither and falls back to its
  // code.
  EXPECT_EQ(list[1].own_name, "Zulu");
  EXPECT_EQ(list[2].code, "bb");
  EXPECT_EQ(list[2].own_name, "bb");
  EXPECT_EQ(list[3].code, "cc");
}

TEST_F(Languages, folder_candidates_beside_the_executable) {
  // Removes the folder under the working directory, so the search has to go on to the one beside
  // the executable.
  fs::remove_all(m_root / "work/data");
  fs::create_directories(m_root / "bin/../share/tovrin/lang");
  set_platform_queries({[this] { return (m_root / "bin/").string(); }, [] { return std::vector<Locale>(); }});
  fs::create_directories(m_root / "bin");
  ::testing::internal::CaptureStderr();
  init();
  ::testing::internal::GetCapturedStderr();
  // The folder found may still contain "bin/..", so both paths are normalised before they are
  // compared.
  EXPECT_EQ(fs::weakly_canonical(catalog().folder), fs::weakly_canonical(m_root / "share/tovrin/lang"));
  fs::remove_all(m_root / "share");
  ::testing::internal::CaptureStderr();
  // A second init has to clear the folder found by the first, not keep a path that no longer
  // exists.
  init();
  EXPECT_THAT(::testing::internal::GetCapturedStderr(),
              ::testing::HasSubstr("i18n: no lang directory found; the overlay stays in English"));
  EXPECT_TRUE(catalog().folder.empty());
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(set_language("de"), "en");
  EXPECT_THAT(::testing::internal::GetCapturedStderr(), ::testing::HasSubstr("i18n: no catalog for language 'de'"));
}

// An empty result means English. Locales are tried in order: fr_CA has no catalogue of its own but
// matches fr, which beats the later de_DE, and English ends the search before German is reached.
// For Chinese, HK leads to zh_TW and no region to zh_CN. The codes no and iw stand for nb and he.
// The result is spelled as the file is, so de_DE gives "DE".
TEST_F(Languages, locale_matching) {
  struct Case {
    const char* what;
    std::vector<std::string> codes;
    std::vector<Locale> locales;
    const char* chosen;
  } cases[] = {
      {"region not listed, language is", {"de", "fr"}, {{"fr", "CA"}, {"de", "DE"}}, "fr"},
      {"prefix rule", {"fr_FR"}, {{"fr", "CA"}}, "fr_FR"},
      {"English outranks later locales", {"de"}, {{"en", "US"}, {"de", "DE"}}, ""},
      {"zh hk", {"zh_TW", "zh_CN"}, {{"zh", "HK"}}, "zh_TW"},
      {"zh alone", {"zh_TW", "zh_CN"}, {{"zh", ""}}, "zh_CN"},
      {"nb", {"nb"}, {{"nb", "NO"}}, "nb"},
      {"no is nb", {"nb"}, {{"no", ""}}, "nb"},
      {"iw is he", {"he"}, {{"iw", "IL"}}, "he"},
      {"case-insensitive match", {"DE"}, {{"de", "DE"}}, "DE"},
      {"missing languages skipped", {"it"}, {{"", "US"}, {"it", ""}}, "it"},
  };
  for (const auto& c : cases) {
    // Starts the case in a fresh folder; otherwise the catalogues of earlier cases would still be
    // listed and could match.
    SetUp();
    use(c.codes, c.locales);
    EXPECT_EQ(system_language(), c.chosen) << c.what;
    TearDown();
  }
}

// A code given by name must match the listed spelling, while "auto" goes through the locale
// matching, which ignores case. "AUTO" is therefore looked up as an ordinary code and not found.
TEST_F(Languages, set_language_compares_codes_exactly) {
  use({"DE"}, {{"de", "DE"}});
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(set_language("de"), "en");
  EXPECT_EQ(set_language("AUTO"), "en");
  const std::string log = ::testing::internal::GetCapturedStderr();
  EXPECT_THAT(log, ::testing::HasSubstr("i18n: no catalog for language 'de'"));
  EXPECT_THAT(log, ::testing::HasSubstr("i18n: no catalog for language 'AUTO'"));
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(set_language("auto"), "DE");
  // The header entry is not counted: the file holds it and one message.
  EXPECT_THAT(::testing::internal::GetCapturedStderr(), ::testing::HasSubstr("i18n: language DE, 1 strings"));
  EXPECT_STREQ(tr("Settings"), "Lang DE settings");
  // A listed file that vanished: its warning, and English.
  fs::remove(m_root / "work/data/lang/DE.po");
  ::testing::internal::CaptureStderr();
  // DE is still in the list, so this gets past the lookup and fails only when the file is opened.
  EXPECT_EQ(set_language("DE"), "en");
  EXPECT_THAT(::testing::internal::GetCapturedStderr(), ::testing::HasSubstr("i18n: cannot open DE.po"));
  // The German entries from the earlier load must be gone too, or tr would go on returning them
  // while the language is English.
  EXPECT_TRUE(catalog().entries.empty());
  EXPECT_TRUE(catalog().code_points.empty());
}

// Files in the language folder that are no catalogue: a pipe, a link to a
// device node, one 200 MB line. The list leaves each out with one warning
// and the start-up goes on; loading one by name is refused the same way.
// The case runs in a child of its own, so a reader that waited or read
// without end would fail it rather than stall or starve the machine.
TEST_F(Languages, files_that_are_no_catalogue_are_left_out) {
  const fs::path lang = m_root / "work/data/lang";
  write_po(lang / "de.po", "German", "Deutsch");
  // Opening a pipe for reading normally blocks until a writer appears, and none does here.
  ASSERT_EQ(::mkfifo((lang / "pipe.po").c_str(), 0600), 0);
  // The target is relative to the link's own folder, so the file check has to follow the link to
  // see that it leads to a pipe.
  fs::create_symlink("pipe.po", lang / "link.po");
  // Device 1, 5 is the Linux zero device, which yields bytes without end. Creating a node normally
  // needs privileges, so failure is allowed and the case is then left out.
  const bool have_node = ::mknod((m_root / "zero").c_str(), S_IFCHR | 0600, makedev(1, 5)) == 0;
  if (have_node) fs::create_symlink(m_root / "zero", lang / "zero.po");
  {
    std::ofstream out(lang / "huge.po", std::ios::binary);
    out << "msgid \"\"\nmsgstr \"";
  }
  // Extends the file with zero bytes to 200 MiB, far over the 4194304-byte (4 MiB) limit, while
  // the quote opened above stays unclosed.
  fs::resize_file(lang / "huge.po", u64(200) << 20);  // the rest of the line: no disk space
  const fs::path report = m_root / "report.txt";
  const auto run = run_in_child(
      [&] {
        ::testing::internal::CaptureStderr();
        // The child's catalogue and captured messages are not visible to the parent, so both are
        // written to the report file.
        init();
        std::string listed;
        for (const Language& l : catalog().languages) listed += "listed " + l.code + "\n";
        // Named anyway, as a settings file may name them.
        for (const char* code : {"pipe", "huge"}) {
          // Adds the refused file to the list by hand; without an entry, set_language would stop
          // at "no catalog for language" and not try to open it.
          catalog().languages.push_back({code, code, code});
          listed += "set " + set_language(code) + "\n";
        }
        std::ofstream(report) << ::testing::internal::GetCapturedStderr() << listed;
        return 0;
      },
      60, u64(4) << 30);
  // Stops the test here, because without a normal exit the report may be missing or incomplete.
  ASSERT_TRUE(run.exited) << "the reader waited or ran out of memory";
  std::ifstream in(report);
  const std::string text((std::istreambuf_iterator<char>(in)), {});
  EXPECT_THAT(text, ::testing::HasSubstr("i18n: 1 languages in data/lang"));
  EXPECT_THAT(text, ::testing::HasSubstr("listed de\n"));
  std::vector<std::pair<std::string, std::string>> left_out = {
      {"pipe.po", "not a regular file"}, {"link.po", "not a regular file"},
      {"huge.po", "larger than 4194304 bytes"}};
  if (have_node) left_out.push_back({"zero.po", "not a regular file"});
  // "ignoring" comes from building the list and "cannot open" from loading by name, so the two
  // message forms show that both paths make the check.
  for (const auto& [name, reason] : left_out) {
    EXPECT_THAT(text, ::testing::HasSubstr("i18n: ignoring '" + (fs::path("data/lang") / name).string() + "': " +
                                           reason + "\n"));
  }
  EXPECT_THAT(text, ::testing::HasSubstr("i18n: cannot open pipe.po: not a regular file\n"));
  EXPECT_THAT(text, ::testing::HasSubstr("i18n: cannot open huge.po: larger than 4194304 bytes\n"));
  EXPECT_THAT(text, ::testing::HasSubstr("set en\nset en\n"));
  if (!have_node) std::printf("note: no device node could be made here; that case was skipped\n");
}

// Only the part before the underscore counts, compared whole and case-sensitively: fa_IR matches
// as fa, while arz must not match through its first two letters.
TEST_F(Languages, right_to_left_codes) {
  struct Case {
    const char* code;
    bool rtl;
  } cases[] = {{"ar", true}, {"fa_IR", true}, {"ckb", true}, {"he", true}, {"AR", false}, {"arz", false},
               {"en", false}};
  for (const auto& c : cases) {
    catalog().current = c.code;
    EXPECT_EQ(is_rtl(), c.rtl) << c.code;
  }
}

TEST_F(Languages, an_empty_folder_lists_nothing) {
  ::testing::internal::CaptureStderr();
  // SetUp made the folder, so this is a count of zero and not the "no lang directory found"
  // message.
  init();
  EXPECT_THAT(::testing::internal::GetCapturedStderr(), ::testing::HasSubstr("i18n: 0 languages in data/lang"));
}

// SDL2's own answer: its hint first, then the locale variables.
TEST_F(Languages, preferred_locales_from_sdl) {
  for (const char* code : {"de", "fr"}) write_po(m_root / "work/data/lang" / (std::string(code) + ".po"), code, "");
  set_platform_queries({[] { return std::string(); }, nullptr});  // locales from SDL2
  ::testing::internal::CaptureStderr();
  init();
  ::testing::internal::GetCapturedStderr();
  // SDL2 reads its hints from environment variables of the same name. The variables change after
  // init, so system_language has to ask again on each call.
  setenv("SDL_PREFERRED_LOCALES", "fr_CA,de_DE", 1);
  EXPECT_EQ(system_language(), "fr");
  setenv("SDL_PREFERRED_LOCALES", "en_US,de_DE", 1);
  EXPECT_EQ(system_language(), "");
  // The hint outranks the locale variables, so LANG has no effect until it is removed.
  unsetenv("SDL_PREFERRED_LOCALES");
  setenv("LANG", "de_DE.UTF-8", 1);
  // Clears what the surrounding environment may have set, so that of these variables only LANG is
  // left to decide the result.
  unsetenv("LANGUAGE");
  unsetenv("LC_ALL");
  unsetenv("LC_MESSAGES");
  EXPECT_EQ(system_language(), "de");
}

}  // namespace
}  // namespace vrn::i18n::test
