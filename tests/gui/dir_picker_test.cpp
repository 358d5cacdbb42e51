// The folder browser in-process, opened by the Paths page's "Browse..."
// on temporary folder trees and clicked as a mouse clicks it: what it lists
// for each kind of setting, the roots, what Select, Clear, Cancel and a
// tapped archive write and request, and folders it cannot list.
#include <grp.h>
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "app/log.h"
#include "gui/folders.h"
#include "tests/gui/fixture.h"
#include "tests/gui/folder_fixture.h"

namespace vrn::osd {
namespace {

namespace fs = std::filesystem;
using test::OverlayFixture;
using test::Scratch;

constexpr int paths_page = 3;

// The Paths page row of each target (row 0 is the tab strip), and the
// setting it edits.
struct TargetRow {
  int row;
  std::string Config::*field;
};
const TargetRow target_rows[] = {
    {},
    {1, &Config::model1_rom_dir},     {4, &Config::model2_rom_dir},      {7, &Config::model3_rom_dir},
    {2, &Config::model1_artwork_dir}, {5, &Config::model2_artwork_dir},  {8, &Config::model3_artwork_dir},
    {3, &Config::model1_bezel_dir},   {6, &Config::model2_bezel_dir},    {9, &Config::model3_bezel_dir},
    {10, &Config::nvram_dir},         {11, &Config::screenshot_dir},     {12, &Config::bezel_dir},
    {13, &Config::crosshair_dir},
};

std::string& setting(Config& config, int target) { return config.*target_rows[target].field; }

// "Browse..." on the target's row, with its setting naming `start`; the
// browser is open and laid out afterwards.
void browse(OverlayFixture& f, int target, const std::string& start) {
  setting(f.config, target) = start;
  test::open_on(f, paths_page);
  test::focus_row(f, target_rows[target].row);
  f.key("Space");
  f.frame();
}

const ShownItem* find(const std::vector<ShownItem>& items, const std::string& label) {
  for (const ShownItem& item : items)
    if (item.label == label) return &item;
  return nullptr;
}

bool shown(const OverlayFixture& f, const std::string& label) { return find(f.gui.dir_picker_shown(), label); }

// A click on what the browser drew with this label.
void click(OverlayFixture& f, const std::string& label) {
  const ShownItem* item = find(f.gui.dir_picker_shown(), label);
  ASSERT_NE(item, nullptr) << "no '" << label << "' in the browser";
  f.activate(*item);
}

// The list's rows as drawn, top to bottom.
std::vector<std::string> row_labels(const OverlayFixture& f) {
  std::vector<std::string> rows;
  for (const ShownItem& item : f.gui.dir_picker_shown()) {
    const std::string& l = item.label;
    if (l.rfind("[..]", 0) == 0 || l.rfind("[DIR]", 0) == 0 || l.rfind("[ROM]", 0) == 0 ||
        l.rfind("[IMG]", 0) == 0 || l.rfind("[DRIVE]", 0) == 0)
      rows.push_back(l);
  }
  return rows;
}

bool in_settings_file(const OverlayFixture& f, const std::string& key, const std::string& value) {
  return f.read_settings().find(key + " = " + value + "\n") != std::string::npos;
}

// Folders end in '/', "name>target" is a link to target (relative to the
// tree), everything else is a file.
void make_tree(const Scratch& scratch, const std::string& root, const std::vector<std::string>& items) {
  for (const std::string& item : items) {
    const size_t arrow = item.find('>');
    if (arrow != std::string::npos) {
      fs::create_symlink(scratch.path(root + "/" + item.substr(arrow + 1)), scratch.path(root + "/" + item.substr(0, arrow)));
    } else if (item.back() == '/') {
      scratch.folder(root + "/" + item);
    } else {
      scratch.file(root + "/" + item, "x");
    }
  }
}

TEST(DirPicker, ListsFoldersThenTheFilesOfTheTargetsKind) {
  const struct {
    const char* name;
    int target;
    std::vector<std::string> tree;
    std::vector<std::pair<std::string, bool>> rows;
    std::vector<std::string> labels;
  } cases[] = {
      {"ROM folder: the sub-folder, then the archives ignoring case, no text file",
       dir_model2_roms,
       {"B.ZIP", "a.7z", "notes.txt", "sub/"},
       {{"sub", true}, {"a.7z", false}, {"B.ZIP", false}},
       {"[..]  Parent folder", "[DIR]  sub", "[ROM]  a.7z", "[ROM]  B.ZIP"}},
      {"the saves folder lists folders only", dir_nvram, {"B.ZIP", "a.7z", "notes.txt", "sub/"}, {{"sub", true}},
       {"[..]  Parent folder", "[DIR]  sub"}},
      {"covers: the four kinds of picture, no archive",
       dir_model2_artwork,
       {"a.png", "b.JPEG", "c.bmp", "d.tga", "e.zip", "f.jpg"},
       {{"a.png", false}, {"b.JPEG", false}, {"c.bmp", false}, {"d.tga", false}, {"f.jpg", false}},
       {"[..]  Parent folder", "[IMG]  a.png", "[IMG]  b.JPEG", "[IMG]  c.bmp", "[IMG]  d.tga", "[IMG]  f.jpg"}},
      {"bezels: pictures only", dir_model3_bezels, {"default.png", "a.gif", "notes.txt"}, {{"default.png", false}},
       {"[..]  Parent folder", "[IMG]  default.png"}},
      {"links are followed; a dangling one and a folder named like an archive",
       dir_model1_roms,
       {"real/", "game.bin", "linked>real", "dangling.zip>gone.zip", "folder.zip/", "game.zip>game.bin"},
       {{"folder.zip", true}, {"linked", true}, {"real", true}, {"game.zip", false}},
       {"[..]  Parent folder", "[DIR]  folder.zip", "[DIR]  linked", "[DIR]  real", "[ROM]  game.zip"}},
      {"an empty folder", dir_screenshots, {}, {}, {"[..]  Parent folder"}},
  };
  for (const auto& c : cases) {
    Scratch scratch;
    const std::string root = scratch.folder("tree");
    make_tree(scratch, "tree", c.tree);
    OverlayFixture f;
    browse(f, c.target, root);
    EXPECT_EQ(f.gui.dir_target(), c.target) << c.name;
    EXPECT_EQ(f.gui.dir_path(), root) << c.name;
    EXPECT_FALSE(f.gui.dir_list_failed()) << c.name;
    std::vector<std::pair<std::string, bool>> rows;
    for (const DirRow& row : f.gui.dir_rows()) rows.emplace_back(row.name, row.is_folder);
    EXPECT_EQ(rows, c.rows) << c.name;
    EXPECT_EQ(row_labels(f), c.labels) << c.name;
  }
}

TEST(DirPicker, RootFolderLeadsToTheRootsWhereUpStops) {
  OverlayFixture f;
  browse(f, dir_screenshots, "/");
  ASSERT_EQ(f.gui.dir_path(), "/");
  ASSERT_FALSE(row_labels(f).empty());
  EXPECT_EQ(row_labels(f)[0], "[..]  Drives");
  click(f, "Up");
  EXPECT_EQ(f.gui.dir_path(), "");
  std::vector<std::string> roots;
  for (const DirRow& row : f.gui.dir_rows()) {
    EXPECT_TRUE(row.is_folder) << row.name;
    roots.push_back(row.name);
  }
  EXPECT_EQ(roots, logical_drives());
  ASSERT_FALSE(roots.empty());
  EXPECT_EQ(roots[0], "/");
  EXPECT_EQ(row_labels(f)[0], "[DRIVE]  /") << "no parent row in the roots";
  const ShownItem* up = find(f.gui.dir_picker_shown(), "Up");
  ASSERT_NE(up, nullptr);
  EXPECT_FALSE(up->enabled);
  click(f, "Up");
  EXPECT_EQ(f.gui.dir_path(), "");
  // A root's button and its row open it; the parent row at "/" is the way
  // back to the roots.
  click(f, "[DRIVE]  /");
  EXPECT_EQ(f.gui.dir_path(), "/");
  click(f, "[..]  Drives");
  EXPECT_EQ(f.gui.dir_path(), "");
  click(f, "/");
  EXPECT_EQ(f.gui.dir_path(), "/");
}

// Into a sub-folder, then Select, Clear or Cancel: the setting, the
// picker's rebuild request, the settings file at once, and the log.
TEST(DirPicker, EndingWritesTheSettingAndAsksForARebuildWhereTheListChanges) {
  log::set_level(log::info);
  const struct {
    const char* name;
    int target;
    const char* button;
    bool rebuild;
  } cases[] = {
      {"Select on a bezel folder", dir_model2_bezels, "Select This Folder", false},
      {"Select on a covers folder", dir_model2_artwork, "Select This Folder", true},
      {"Select on a ROM folder", dir_model3_roms, "Select This Folder", true},
      {"Select on the saves folder", dir_nvram, "Select This Folder", false},
      {"Select on the crosshairs folder", dir_crosshairs, "Select This Folder", false},
      {"Clear on a bezel folder", dir_model1_bezels, "Clear", false},
      {"Clear on a covers folder", dir_model1_artwork, "Clear", true},
      {"Cancel", dir_model2_roms, "Cancel", false},
  };
  for (const auto& c : cases) {
    Scratch scratch;
    const std::string root = scratch.folder("tree");
    const std::string sub = scratch.folder("tree/sub");
    OverlayFixture f;
    browse(f, c.target, root);
    f.frames(40);  // the autosave has nothing waiting
    click(f, "[DIR]  sub");
    ASSERT_EQ(f.gui.dir_path(), sub) << c.name;
    EXPECT_EQ(setting(f.config, c.target), root) << c.name << ": browsing changes no setting";
    ::testing::internal::CaptureStderr();
    click(f, c.button);
    const std::string log = ::testing::internal::GetCapturedStderr();
    const std::string key = dir_target_key(c.target);
    const std::string button = c.button;
    const std::string expect = button == "Clear" ? "" : button == "Cancel" ? root : sub;
    EXPECT_EQ(setting(f.config, c.target), expect) << c.name;
    EXPECT_EQ(f.gui.take_rebuild_request(), c.rebuild) << c.name;
    EXPECT_EQ(f.gui.take_launch_request(), std::nullopt) << c.name;
    EXPECT_EQ(f.gui.dir_target(), dir_none) << c.name;
    EXPECT_TRUE(f.gui.dir_picker_shown().empty()) << c.name << ": closed";
    EXPECT_TRUE(f.gui.menu_open()) << c.name;
    const std::string line = button == "Clear"    ? "gui: dir picker clear target=" + key
                             : button == "Cancel" ? "gui: dir picker cancel target=" + key + " path='" + sub + "'"
                                                  : "gui: dir picker select target=" + key + " path='" + sub + "'";
    EXPECT_NE(log.find(line), std::string::npos) << c.name << "\n" << log;
    if (button == "Cancel") {
      EXPECT_EQ(log.find("gui: settings saved"), std::string::npos) << c.name << ": nothing to save\n" << log;
    } else {
      EXPECT_NE(log.find("gui: settings saved"), std::string::npos) << c.name << ": saved at once\n" << log;
      EXPECT_TRUE(in_settings_file(f, key, expect)) << c.name << "\n" << f.read_settings();
    }
  }
}

TEST(DirPicker, ClearOnlyForTheModelFolders) {
  Scratch scratch;
  const std::string root = scratch.folder("tree");
  for (int target = dir_model1_roms; target <= dir_crosshairs; ++target) {
    OverlayFixture f;
    browse(f, target, root);
    ASSERT_TRUE(shown(f, "Cancel")) << dir_target_key(target);
    EXPECT_EQ(shown(f, "Clear"), target <= dir_model3_bezels) << dir_target_key(target);
    const ShownItem* select = find(f.gui.dir_picker_shown(), "Select This Folder");
    ASSERT_NE(select, nullptr);
    EXPECT_TRUE(select->enabled) << dir_target_key(target);
  }
}

// A tapped archive starts its game: the folder becomes the ROM folder,
// saved at once, and the picker's list is scanned again.
TEST(DirPicker, TappedArchiveLaunchesFromTheFolder) {
  log::set_level(log::info);
  Scratch scratch;
  const std::string root = scratch.folder("tree");
  make_tree(scratch, "tree", {"sub/", "sub/Game One.ZIP", "sub/cover.png"});
  const std::string sub = root + "/sub";
  {
    OverlayFixture f;
    browse(f, dir_model2_roms, root);
    f.frames(40);
    click(f, "[DIR]  sub");
    ::testing::internal::CaptureStderr();
    click(f, "[ROM]  Game One.ZIP");
    const std::string log = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(f.gui.take_launch_request(), sub + "/Game One.ZIP");
    EXPECT_TRUE(f.gui.take_rebuild_request());
    EXPECT_EQ(f.config.model2_rom_dir, sub);
    EXPECT_TRUE(in_settings_file(f, "model2_rom_dir", sub)) << f.read_settings();
    EXPECT_EQ(f.gui.dir_target(), dir_none);
    EXPECT_NE(log.find("gui: dir picker launch target=model2_rom_dir dir='" + sub + "' file='Game One.ZIP'"),
              std::string::npos)
        << log;
  }
  // A picture in a covers folder is only shown.
  OverlayFixture f;
  browse(f, dir_model2_artwork, sub);
  click(f, "[IMG]  cover.png");
  EXPECT_EQ(f.gui.dir_target(), dir_model2_artwork);
  EXPECT_EQ(f.gui.take_launch_request(), std::nullopt);
  EXPECT_FALSE(f.gui.take_rebuild_request());
  // Escape while the browser is open leaves the menu open behind it.
  f.gui.back();
  f.frame();
  EXPECT_TRUE(f.gui.menu_open());
  EXPECT_FALSE(f.gui.dir_picker_shown().empty());
}

// The menu closed under the open browser (its key, or a game that
// started): no modal is left to keep the mouse from the game picker,
// nothing is chosen, and the browser does not come back with the menu.
TEST(DirPicker, MenuClosingUnderTheBrowserCancelsIt) {
  Scratch scratch;
  const std::string root = scratch.folder("tree");
  scratch.folder("tree/sub");
  OverlayFixture f;
  browse(f, dir_model1_roms, root);
  click(f, "[DIR]  sub");
  f.gui.toggle_menu();
  f.frames(2);
  EXPECT_EQ(ImGui::GetTopMostPopupModal(), nullptr);
  EXPECT_EQ(f.config.model1_rom_dir, root);
  EXPECT_FALSE(f.gui.take_rebuild_request());
  f.gui.open_menu();
  f.frames(2);
  EXPECT_TRUE(f.gui.dir_picker_shown().empty());
  EXPECT_EQ(f.gui.dir_target(), dir_none);
}

// What refresh_dir_listing makes of the shown folder in a child process
// that has given up root for nobody.
std::string listed_as_nobody(OverlayFixture& f) {
  std::fflush(nullptr);
  const pid_t child = fork();
  if (child == 0) {
    const gid_t none = 65534;
    if (setgroups(0, nullptr) != 0 || setgid(none) != 0 || setuid(none) != 0) _exit(3);
    f.gui.refresh_dir_listing();
    _exit(f.gui.dir_list_failed() ? (f.gui.dir_rows().empty() ? 0 : 1) : 2);
  }
  int status = 0;
  if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status)) return "no child";
  const char* results[] = {"failed, no rows", "failed, rows kept", "listed", "could not become nobody"};
  const int code = WEXITSTATUS(status);
  return code >= 0 && code < 4 ? results[code] : "exit " + std::to_string(code);
}

// A folder that cannot be listed: the red line and an empty list, and the
// way up still works.
TEST(DirPicker, UnlistableFolderShowsWhyAndUpStillWorks) {
  const char* why = "Cannot list this directory (permission denied, or it doesn't exist).";
  const struct {
    const char* name;
    const char* path;  // in the scratch folder
    bool unreadable;
  } cases[] = {
      {"a missing folder", "gone", false},
      {"a file", "file.zip", false},
      {"a folder without read permission", "locked", true},
  };
  for (const auto& c : cases) {
    Scratch scratch;
    const std::string base = scratch.folder("base");
    scratch.file("base/file.zip", "x");
    const std::string path = base + "/" + c.path;
    if (c.unreadable) {
      scratch.folder("base/locked/inner");
      fs::permissions(path, fs::perms::none);
      if (geteuid() == 0) {
        // Root reads every folder: the listing is made again by a child
        // that has become nobody, for whom the way there is open and only
        // the folder itself is closed.
        const fs::perms open = fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                               fs::perms::others_read | fs::perms::others_exec;
        fs::permissions(scratch.path(""), open);
        fs::permissions(base, open);
        test::HomeAs home(path.c_str());
        OverlayFixture f;
        browse(f, dir_model2_roms, path);
        ASSERT_EQ(f.gui.dir_path(), path) << c.name;
        EXPECT_FALSE(f.gui.dir_list_failed()) << c.name << ": root lists it";
        EXPECT_EQ(listed_as_nobody(f), "failed, no rows") << c.name;
        continue;
      }
    }
    // A start that is no folder falls back to HOME; HOME is the path.
    test::HomeAs home(path.c_str());
    OverlayFixture f;
    browse(f, dir_model2_roms, path);
    ASSERT_EQ(f.gui.dir_path(), path) << c.name;
    EXPECT_TRUE(f.gui.dir_list_failed()) << c.name;
    EXPECT_TRUE(f.gui.dir_rows().empty()) << c.name;
    EXPECT_TRUE(shown(f, why)) << c.name;
    EXPECT_EQ(row_labels(f), std::vector<std::string>{"[..]  Parent folder"}) << c.name;
    const ShownItem* select = find(f.gui.dir_picker_shown(), "Select This Folder");
    ASSERT_NE(select, nullptr);
    EXPECT_EQ(select->enabled, c.unreadable) << c.name << ": only a folder can be selected";
    click(f, "Up");
    EXPECT_EQ(f.gui.dir_path(), base) << c.name;
    EXPECT_FALSE(f.gui.dir_list_failed()) << c.name;
    EXPECT_FALSE(shown(f, why)) << c.name;
  }
}

// A typed path (the field is entered with its text selected, so typing
// replaces it): the folder follows each edit, the listing once the field
// is left; a link to a folder can be selected, a path that is no folder
// cannot.
TEST(DirPicker, TypedPathListsWhenTheFieldIsLeft) {
  Scratch scratch;
  const std::string root = scratch.folder("tree");
  make_tree(scratch, "tree", {"roms/", "roms/a.zip", "link>roms"});
  OverlayFixture f;
  browse(f, dir_model3_roms, root);
  click(f, "##dirpath");
  f.type_text(root + "/link");
  EXPECT_EQ(f.gui.dir_path(), root + "/link");
  EXPECT_EQ(row_labels(f)[1], "[DIR]  link") << "the listing waits for the field to be left";
  f.key("Return");
  f.frame();
  EXPECT_EQ(row_labels(f), (std::vector<std::string>{"[..]  Parent folder", "[ROM]  a.zip"}));
  const ShownItem* select = find(f.gui.dir_picker_shown(), "Select This Folder");
  ASSERT_NE(select, nullptr);
  EXPECT_TRUE(select->enabled) << "a link to a folder counts as one";
  click(f, "##dirpath");
  f.type_text(root + "/link/nothing");
  f.key("Return");
  f.frame();
  EXPECT_TRUE(f.gui.dir_list_failed());
  select = find(f.gui.dir_picker_shown(), "Select This Folder");
  ASSERT_NE(select, nullptr);
  EXPECT_FALSE(select->enabled);
  click(f, "Select This Folder");
  EXPECT_EQ(f.gui.dir_target(), dir_model3_roms) << "still open";
  EXPECT_EQ(f.config.model3_rom_dir, root);
}

TEST(DirPicker, LessNocaseComparesLowerCasedBytes) {
  const struct {
    const char* a;
    const char* b;
    bool less;
  } cases[] = {
      {"a.7z", "B.ZIP", true}, {"B.ZIP", "a.7z", false}, {"abc", "ABD", true},   {"ABC", "abc", false},
      {"abc", "ABC", false},   {"ab", "ABC", true},      {"ABC", "ab", false},   {"", "a", true},
      {"", "", false},         {"Z", "[", false},        {"[", "Z", true},       {"\xC3\xA9", "z", false},
      {"a_b", "aB", true},
  };
  for (const auto& c : cases) EXPECT_EQ(less_nocase(c.a, c.b), c.less) << "'" << c.a << "' < '" << c.b << "'";
}

TEST(DirPicker, VolumesAreMountPointsUnderTheRemovableFolders) {
  const std::string table =
      "/dev/sda1 / ext4 rw 0 0\n"
      "proc /proc proc rw 0 0\n"
      "/dev/sdb1 /media/player/USB\\040DISK vfat rw 0 0\n"
      "/dev/sdc1 /mnt/roms ext4 rw 0 0\n"
      "/dev/sdd1 /run/media/player/Arcade ext4 rw 0 0\n"
      "/dev/sde1 /mnt ext4 rw 0 0\n"
      "tmpfs /mnt/deep/down/below tmpfs ro 0 0\n"
      "/dev/sdc1 /mnt/roms ext4 rw 0 0\n"
      "/dev/sdf1 /mntx ext4 rw 0 0\n"
      "/dev/sdg1 /home/player/media ext4 rw 0 0\n"
      "broken\n";
  EXPECT_EQ(volume_mount_points(table),
            (std::vector<std::string>{"/media/player/USB DISK", "/mnt/roms", "/run/media/player/Arcade", "/mnt"}));
  EXPECT_TRUE(volume_mount_points("").empty());
}

}  // namespace
}  // namespace vrn::osd
