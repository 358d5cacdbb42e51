// The game picker's list: folders, include and exclude lists, families,
// cover images and the order; and the effective aspect mode.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "app/picker.h"

namespace vrn {
namespace {

namespace fs = std::filesystem;
using rom::BoardKind;

// Checks the picker against real folders and files made under the temporary directory. A test
// places archives, set lists or images, points the Config at their folders and has the list built
// from the fixture's games. The entries are then mostly compared as "set/system" strings, so one
// comparison covers content, order and system. The fixture gives each test its own tree and
// removes it afterwards. The family name and aspect tests at the end need no files.
rom::GameSpec game(const char* name, const char* title, BoardKind board, const char* parent = "") {
  rom::GameSpec g;
  g.name = name;
  g.title = title;
  g.board = board;
  g.parent = parent;
  return g;
}

class Picker : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and the test name keep parallel runs out of each other's folders. The tree is
    // removed before use as well, since a run that was cut short leaves its files behind.
    root = fs::temp_directory_path() /
           ("vrn_picker_" + std::to_string(::getpid()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(root);
    // The archives sit one level below root, so root can serve as the folder above them, where an
    // include list is also looked for.
    roms = root / "R";
    fs::create_directories(roms);
    // Two sets are special: "clone" names a parent that is not in the list, and "odd" has a board
    // value outside the supported ones. The 2b and 2c boards must still be listed as Model 2.
    games = {game("daytona", "Daytona USA", BoardKind::model2),
             game("vr", "Virtua Racing", BoardKind::model1),
             game("scud", "Scud Race", BoardKind::model3),
             game("vf2", "Virtua Fighter 2", BoardKind::model2b),
             game("vf2a", "Virtua Fighter 2 (Rev A)", BoardKind::model2b, "vf2"),
             game("clone", "Only The Clone", BoardKind::model2c, "parentless"),
             game("odd", "Unsupported", BoardKind(9))};
  }
  void TearDown() override { fs::remove_all(root); }

  // Parent folders are made on demand. The default text is the start of a zip file, but it also
  // fills the .7z files and images, so these tests rest on file names and not on contents.
  void file(const fs::path& path, const std::string& text = "PK\x03\x04") {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
  }

  std::vector<osd::PickerEntry> list(const Config& c, const PickerFilters& f = {}) {
    // Cleared first, so that its size afterwards counts this build alone.
    work.clear();
    return build_picker_list(c, f, games, work);
  }

  static std::vector<std::string> names(const std::vector<osd::PickerEntry>& entries) {
    std::vector<std::string> out;
    for (const auto& e : entries) out.push_back(e.set + "/" + e.system);
    return out;
  }

  fs::path root;
  fs::path roms;
  std::vector<rom::GameSpec> games;
  std::vector<std::string> work;
};

TEST_F(Picker, OneFolderListsEveryFamilyOnceSortedByTitle) {
  // Only four of these files' sets may appear. The two daytona archives differ in case and
  // extension but make one entry, and the archive named after the absent parent is listed with its
  // clone's title. The unknown set, the unsupported board and the text file are left out.
  for (const char* f : {"DAYTONA.ZIP", "daytona.7z", "vr.zip", "scud.7z", "unknown.zip",
                        "odd.zip", "notes.txt", "parentless.zip"})
    file(roms / f);
  fs::create_directories(roms / "vf2.zip");  // a folder is not an archive
  Config c;
  c.model2_rom_dir = roms.string();
  const auto entries = list(c);
  // The order follows the titles and not the set names, which is why parentless comes second, as
  // "Only The Clone".
  EXPECT_EQ(names(entries), (std::vector<std::string>{"daytona/Model 2", "parentless/Model 2",
                                                      "scud/Model 3", "vr/Model 1"}));
  EXPECT_EQ(entries[1].title, "Only The Clone");
  EXPECT_EQ(work.size(), 4u);
}

TEST_F(Picker, ArchivesOfAnotherFamilyAreLeftToTheirPass) {
  const fs::path m1 = root / "M1";
  // The set is known but belongs to Model 3, so finding it in the Model 1 folder must not list it
  // there.
  file(m1 / "scud.zip");
  file(m1 / "vr.zip");
  Config c;
  c.model1_rom_dir = m1.string();
  EXPECT_EQ(names(list(c)), std::vector<std::string>{"vr/Model 1"});
}

TEST_F(Picker, IncludeListAboveTheFolderWinsOverExcludes) {
  for (const char* f : {"daytona.zip", "vf2.zip", "scud.zip"}) file(roms / f);
  // Spaces, case and the extension are ignored, so the first line names daytona. That set is also
  // excluded by a file and by the filters, yet it must be listed. The second line is a comment, so
  // vf2 stays out.
  file(root / "include.txt", "  Daytona.zip\n   # vf2\n");
  file(roms / "exclude.txt", "daytona\n");
  PickerFilters filters;
  filters.model2_excludes.insert("daytona");
  Config c;
  c.model2_rom_dir = roms.string();
  c.model3_rom_dir = (root / "none").string();
  EXPECT_EQ(names(list(c, filters)), std::vector<std::string>{"daytona/Model 2"});
}

TEST_F(Picker, ExcludeListsAndTheirComments) {
  for (const char* f : {"daytona.zip", "vf2.zip", "scud.zip", "vr.zip"}) file(roms / f);
  // A # starts a comment only at the beginning of a line, after optional spaces. Later in a line
  // it belongs to the name, so the second line matches no set and vf2 stays listed. The third
  // loses its carriage return, extension and capitals and excludes scud.
  file(roms / "exclude.txt", "   # daytona\nvf2 # trailing text\nSCUD.7Z\r\n\n");
  PickerFilters filters;
  filters.model1_excludes.insert("vr");
  Config c;
  c.model2_rom_dir = roms.string();
  EXPECT_EQ(names(list(c, filters)),
            (std::vector<std::string>{"daytona/Model 2", "vf2/Model 2"}));
  EXPECT_EQ(read_set_list(roms.string(), "exclude.txt"),
            (std::set<std::string>{"vf2 # trailing text", "scud"}));
  EXPECT_EQ(read_set_list((root / "nowhere").string(), "exclude.txt"), std::set<std::string>{});
}

TEST_F(Picker, BestCoverImageOfEachSet) {
  file(roms / "daytona.zip");
  file(roms / "vf2.zip");
  // Each set gets a single image although two files match: png is taken before jpg, and tga before
  // gif. The capitals in one name do not matter, but the path returned keeps the file's own
  // spelling.
  const fs::path art = root / "art";
  file(art / "DAYTONA.jpg");
  file(art / "daytona.png");
  file(art / "vf2.gif");
  file(art / "vf2.tga");
  fs::create_directories(art / "scud.png");
  Config c;
  c.model2_rom_dir = roms.string();
  c.model2_artwork_dir = art.string();
  const auto entries = list(c);
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].image_paths, std::vector<std::string>{(art / "daytona.png").string()});
  EXPECT_EQ(entries[1].image_paths, std::vector<std::string>{(art / "vf2.tga").string()});
}

TEST_F(Picker, MissingFoldersGiveAnEmptyList) {
  // Folders that are not set and a folder that does not exist must both give an empty list, not an
  // exception.
  Config c;
  EXPECT_TRUE(list(c).empty());
  c.model2_rom_dir = (root / "absent").string();
  EXPECT_TRUE(list(c).empty());
}

TEST_F(Picker, RebuildHandsTheListToTheOverlay) {
  file(roms / "daytona.zip");
  file(roms / "vf2.zip");
  Config c;
  c.model2_rom_dir = roms.string();
  osd::Scraper scraper;
  osd::Gui gui;
  // The last launched set has to be known before the rebuild, which uses it to place the
  // selection. "Virtua Fighter 2" sorts after "Daytona USA", so the expected index is 1.
  gui.set_last_launched("vf2");
  // No filter file was written at this path, so the rebuild must also work without one.
  rebuild_picker((root / "filters.ini").string(), games, c, scraper, gui, nullptr);
  ASSERT_EQ(gui.picker_entries().size(), 2u);
  EXPECT_TRUE(gui.picker_mode());
  EXPECT_EQ(gui.picker_selected(), 1);
  EXPECT_EQ(scraper.sets().size(), 2u);
}

TEST(PickerFamilies, BoardsAndNames) {
  // Families are numbered from 0, so 0, 1 and 2 mean Model 1, 2 and 3. An index out of range, such
  // as 7 below, is named "Model 2".
  EXPECT_TRUE(board_in_family(BoardKind::model1, 0));
  EXPECT_TRUE(board_in_family(BoardKind::model2c, 1));
  EXPECT_FALSE(board_in_family(BoardKind::model2, 2));
  EXPECT_TRUE(board_in_family(BoardKind::model3, 2));
  EXPECT_STREQ(family_name(0), "Model 1");
  EXPECT_STREQ(family_name(7), "Model 2");
  EXPECT_STREQ(family_name(2), "Model 3");
}

TEST(PickerAspect, WidescreenFallsBackWhereItCannotShow) {
  Config c;
  // 16:9 drops to 4:3 when the second argument is true without the third, or when the last is
  // false. Stretch is kept even where both of those conditions hold.
  c.aspect_mode = aspect_16_9;
  EXPECT_EQ(effective_aspect_mode(c, false, false, true), int(aspect_16_9));
  EXPECT_EQ(effective_aspect_mode(c, true, false, true), int(aspect_4_3));
  EXPECT_EQ(effective_aspect_mode(c, true, true, true), int(aspect_16_9));
  EXPECT_EQ(effective_aspect_mode(c, false, false, false), int(aspect_4_3));
  c.aspect_mode = aspect_stretch;
  EXPECT_EQ(effective_aspect_mode(c, true, false, false), int(aspect_stretch));
}

}  // namespace
}  // namespace vrn
