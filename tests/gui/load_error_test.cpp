// The load-error popup in-process: what it shows of an error, the list of
// missing files and its clipboard copy, a second error while one shows, a
// language switch under it, and the ways it is dismissed.
#include <SDL.h>
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/log.h"
#include "i18n/i18n.h"
#include "tests/gui/fixture.h"
#include "tests/gui/folder_fixture.h"

namespace vrn::osd {
namespace {

namespace fs = std::filesystem;
using test::OverlayFixture;

// Compares whole labels, so a text that was cut, expanded or translated on its way to the screen
// is not found. The pointer leads into the popup's own item list; use it before another frame is
// run.
const ShownItem* find(const OverlayFixture& f, const std::string& label) {
  for (const ShownItem& item : f.gui.load_error_shown())
    if (item.label == label) return &item;
  return nullptr;
}

// A missing label ends only this helper, not the test that called it: ASSERT_NE returns from the
// function it stands in. The failure is recorded, the null is not dereferenced, and the caller
// goes on without the click.
void click(OverlayFixture& f, const std::string& label) {
  const ShownItem* item = find(f, label);
  ASSERT_NE(item, nullptr) << "no '" << label << "' in the popup";
  f.activate(*item);
}

// Numbered names, the same for the same count, so a test can call this again to build what it
// expects. files(3) gives epr-20000.ic0, epr-20001.ic1 and epr-20002.ic2; files(0) gives an empty
// list.
std::vector<std::string> files(int count) {
  std::vector<std::string> names;
  for (int i = 0; i < count; ++i) names.push_back("epr-" + std::to_string(20000 + i) + ".ic" + std::to_string(i));
  return names;
}

// The ImGui window whose name holds `part`, or null.
ImGuiWindow* window_named(const char* part) {
  // ImGui keeps windows in this list after they stop being drawn, hence the Active check. The name
  // is matched in part because a child window's full name also holds its parent's name and an id.
  for (ImGuiWindow* window : ImGui::GetCurrentContext()->Windows)
    if (std::strstr(window->Name, part) && window->Active) return window;
  return nullptr;
}

// At most ten lines of the missing files show; the rest scroll; the copy
// holds every name, each on a line of its own.
TEST(LoadError, MissingFilesShowTenLinesAndCopyAll) {
  log::set_level(log::debug);
  // One count below the limit of ten lines, one on it and one above it.
  for (const int count : {3, 10, 12}) {
    OverlayFixture f;
    f.gui.show_load_error("Daytona USA", "12 required ROM files are missing or do not match.", files(count));
    // ImGui works out a window's scroll range from the contents of the frame before, so sizes are
    // read only after a few frames.
    f.frames(3);
    ASSERT_TRUE(f.gui.load_error_open());
    const ImGuiWindow* list = window_named("##missing");
    ASSERT_NE(list, nullptr) << count;
    const ImGuiStyle& style = ImGui::GetStyle();
    const int lines = std::min(count, 10);
    // Each line takes the font size plus the item spacing, and the padding counts at top and
    // bottom. With a font of 13, spacing of 4 and padding of 8, three files would need 17 * 3 + 16
    // = 67 pixels, and ten or twelve files the same 186.
    const float height = (ImGui::GetFontSize() + style.ItemSpacing.y) * float(lines) + 2 * style.WindowPadding.y;
    // The pixel of tolerance leaves room for window sizes being cut to whole pixels.
    EXPECT_NEAR(list->Size.y, height, 1.0f) << count;
    EXPECT_EQ(list->ScrollMax.y > 0, count > 10) << count;
    // Overwritten in each round, so text left by an earlier copy cannot pass for this one.
    SDL_SetClipboardText("");
    ::testing::internal::CaptureStderr();
    click(f, "Copy list");
    // From here to the end of the round, `log` is the captured text and hides the log namespace.
    const std::string log = ::testing::internal::GetCapturedStderr();
    char* copied = SDL_GetClipboardText();
    std::string expect;
    // The last name ends in a newline too, so the copy has as many newlines as files.
    for (const std::string& name : files(count)) expect += name + "\n";
    EXPECT_EQ(copied ? std::string(copied) : std::string(), expect) << count;
    // SDL allocates the returned text and the caller has to release it with SDL_free.
    SDL_free(copied);
    EXPECT_NE(log.find("gui: load error list copied (" + std::to_string(count) + " file(s))"), std::string::npos)
        << log;
    EXPECT_TRUE(f.gui.load_error_open()) << count << ": copying does not close it";
  }
}

// Only what the error has is shown; every text is drawn as it stands.
TEST(LoadError, ShowsTheTitleMessageAndListItHas) {
  // The last case would be expanded by a printf-style call and cut at the ## by ImGui's label
  // rule. Its title and message must come back character for character.
  const struct {
    const char* name;
    const char* title;
    const char* message;
    int missing;
  } cases[] = {
      {"everything", "Scud Race", "3 required ROM files are missing or do not match.", 3},
      {"no title", "", "notes.txt: Drop a .zip or .7z ROM archive to play it.", 0},
      {"no list", "Virtua Fighter 2", "The board could not be built.", 0},
      {"texts that look like formats and ids", "100% ##x ###y", "%s%n%99999999d ###other %%", 1},
  };
  for (const auto& c : cases) {
    OverlayFixture f;
    f.gui.show_load_error(c.title, c.message, files(c.missing));
    f.frames(3);
    ASSERT_TRUE(f.gui.load_error_open()) << c.name;
    EXPECT_EQ(find(f, c.title) != nullptr, *c.title != 0) << c.name;
    EXPECT_NE(find(f, c.message), nullptr) << c.name;
    // The button and the list stand or fall together: both need at least one missing file.
    EXPECT_EQ(find(f, "Copy list") != nullptr, c.missing > 0) << c.name;
    EXPECT_EQ(find(f, "##missing") != nullptr, c.missing > 0) << c.name;
    EXPECT_NE(find(f, "OK"), nullptr) << c.name;
    // ImGui builds the window's id only from ### onwards, so the words before it can change
    // without making another window.
    EXPECT_NE(window_named("Could not start the game###load_error"), nullptr) << c.name << ": the popup's own id";
  }
}

// The first error has twelve files and the second has one, so leftovers of the first would show in
// the labels, in the stored list and in the scroll range.
TEST(LoadError, SecondErrorReplacesTheFirstInTheSamePopup) {
  OverlayFixture f;
  f.gui.open_menu();
  f.gui.show_load_error("Daytona USA", "first", files(12));
  f.frames(3);
  // Sent while the first popup is still open; nothing dismisses it in between.
  f.gui.show_load_error("Sega Rally", "second", {"mpr-1.ic1"});
  f.frames(3);
  ASSERT_TRUE(f.gui.load_error_open());
  EXPECT_NE(find(f, "Sega Rally"), nullptr);
  EXPECT_NE(find(f, "second"), nullptr);
  EXPECT_EQ(find(f, "Daytona USA"), nullptr);
  EXPECT_EQ(find(f, "first"), nullptr);
  // Stops the test on an empty optional, which the next line would otherwise dereference.
  ASSERT_NE(f.gui.load_error(), std::nullopt);
  EXPECT_EQ(f.gui.load_error()->missing, std::vector<std::string>{"mpr-1.ic1"});
  const ImGuiWindow* list = window_named("##missing");
  ASSERT_NE(list, nullptr);
  // Twelve names would overflow the ten lines and give a range above zero; one name fits.
  EXPECT_EQ(list->ScrollMax.y, 0.0f) << "the list is the second error's";
  EXPECT_TRUE(f.gui.menu_open());
}

TEST(LoadError, LanguageSwitchKeepsItOpen) {
  // The process id keeps test runs that go on at the same time out of each other's folder.
  const fs::path folder = fs::path(::testing::TempDir()) / ("loaderror_lang_" + std::to_string(::getpid()));
  fs::create_directories(folder);
  // The temporary stream is destroyed at the end of this statement, which flushes and closes the
  // file before the catalog reads it.
  std::ofstream(folder / "de.po") << "msgid \"\"\nmsgstr \"Plural-Forms: nplurals=2; plural=n != 1;\\n\"\n\n"
                                     "msgid \"Could not start the game\"\nmsgstr \"Spiel startet nicht\"\n\n"
                                     "msgid \"OK\"\nmsgstr \"Gut\"\n";
  {
    // The inner block destroys the overlay before the catalog is reset and the folder removed.
    OverlayFixture f;
    // After the overlay's start, which looks for the language folders.
    i18n::catalog().folder = folder;
    i18n::catalog().languages = {{"de", "Deutsch", "German"}};
    f.gui.show_load_error("Daytona USA", "missing", files(2));
    f.frames(3);
    // Only the setting changes here; the overlay has to notice it while drawing the next frames.
    f.config.language = "de";
    f.frames(4);
    EXPECT_STREQ(i18n::tr("Could not start the game"), "Spiel startet nicht") << "the language changed";
    EXPECT_TRUE(f.gui.load_error_open());
    EXPECT_NE(window_named("###load_error"), nullptr) << "the same popup, shown";
    // The item is found by its English text although the catalog translates it as "Gut": the shown
    // items keep the source text as their label.
    EXPECT_NE(find(f, "OK"), nullptr);
  }
  // The catalog outlives this test, so English is put back for the tests that run after it in the
  // same process.
  i18n::set_language("en");
  i18n::catalog().folder.clear();
  i18n::catalog().languages.clear();
  fs::remove_all(folder);
}

// OK, Escape and the pad's A each close the popup and only it: the menu
// behind stays open.
TEST(LoadError, OkEscapeAndPadADismissOnlyThePopup) {
  log::set_level(log::debug);
  for (const char* how : {"OK", "Escape", "pad A"}) {
    OverlayFixture f;
    // The pad is attached only in its own round. Without one the loop goes on, as GTEST_SKIP would
    // leave the whole test and mark it skipped.
    if (std::string(how) == "pad A" && !f.attach_pad()) {
      std::printf("pad A: skipped, SDL made no virtual gamepad\n");
      continue;
    }
    f.gui.open_menu();
    f.gui.show_load_error("Daytona USA", "missing", files(12));
    f.frames(3);
    ASSERT_TRUE(f.gui.load_error_open()) << how;
    ::testing::internal::CaptureStderr();
    // `how` is a plain char pointer; without the std::string the comparison would be between
    // addresses.
    if (std::string(how) == "OK") click(f, "OK");
    if (std::string(how) == "Escape") f.key("Escape");
    if (std::string(how) == "pad A") f.pad_tap(SDL_CONTROLLER_BUTTON_A);
    const std::string log = ::testing::internal::GetCapturedStderr();
    // Checked with no further frame: the popup has to count as closed by the time the click, key
    // or tap returns. The window itself is looked for only after two more frames.
    EXPECT_FALSE(f.gui.load_error_open()) << how;
    EXPECT_NE(log.find("gui: load error closed"), std::string::npos) << how << "\n" << log;
    f.frames(2);
    EXPECT_EQ(window_named("###load_error"), nullptr) << how;
    EXPECT_TRUE(f.gui.menu_open()) << how;
  }
}

// An error while the folder browser is open takes its place: nothing is
// chosen, and the error shows.
TEST(LoadError, ErrorOverTheFolderBrowserClosesTheBrowser) {
  // Declared before the overlay, so it is destroyed after it.
  test::Scratch scratch;
  OverlayFixture f;
  f.config.screenshot_dir = scratch.folder("shots");
  test::open_on(f, 3);
  // The row is reached by number, so a row added above it on this page changes what Space opens.
  // The assertion on dir_target() below catches that.
  test::focus_row(f, 11);
  f.key("Space");
  f.frame();
  ASSERT_EQ(f.gui.dir_target(), dir_screenshots);
  f.gui.show_load_error("notes.txt", "Drop a .zip or .7z ROM archive to play it.", {});
  f.frames(3);
  EXPECT_TRUE(f.gui.load_error_open());
  EXPECT_EQ(f.gui.dir_target(), dir_none);
  EXPECT_TRUE(f.gui.dir_picker_shown().empty());
  // The setting still holds the folder given at the start.
  EXPECT_EQ(f.config.screenshot_dir, scratch.path("shots"));
}

}  // namespace
}  // namespace vrn::osd
