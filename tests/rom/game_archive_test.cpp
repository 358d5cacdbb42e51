/*
 * Checks how a game name is turned into the path of its archive. The database gives the board,
 * which selects one of three folders; that folder is searched for the set's own zip or 7z, and a
 * clone may fall back to its parent's archive. The tests build such folders by copying fixture
 * archives under chosen names, so a file's name and its contents can be made to disagree.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "rom/game_archive.h"
#include "rom/game_db.h"
#include "rom_test_support.h"

namespace vrn::rom {
namespace {
namespace fs = std::filesystem;
using test::fixtures;
using test::ScratchDir;

// Uses EXPECT because gtest's ASSERT macros return without a value and so do not compile in a
// function that returns one.
std::vector<GameSpec> database() {
  std::vector<GameSpec> g;
  EXPECT_TRUE(load_games(g, fixtures() + "/games.xml"));
  return g;
}

// Overwriting matters: a test swaps the contents of tvtest.zip halfway through by copying to the
// same path again.
void copy_in(const std::string& from, const fs::path& to) {
  fs::create_directories(to.parent_path());
  fs::copy_file(fixtures() + "/" + from, to, fs::copy_options::overwrite_existing);
}

TEST(GameArchive, board_family_chooses_the_folder) {
  const std::vector<GameSpec> games = database();
  const RomFolders all{"m1", "m2", "m3"};
  // With only the middle folder set, boards of the other two families fall back to it.
  const RomFolders only2{"", "m2", ""};
  EXPECT_EQ(rom_dir_for(games, all, "tvdev"), "m1");
  EXPECT_EQ(rom_dir_for(games, all, "tvm3"), "m3");
  EXPECT_EQ(rom_dir_for(games, all, "tvtest"), "m2");
  EXPECT_EQ(rom_dir_for(games, all, "unknown"), "m2");
  EXPECT_EQ(rom_dir_for(games, only2, "tvdev"), "m2");
  EXPECT_EQ(rom_dir_for(games, only2, "tvm3"), "m2");
}

TEST(GameArchive, exact_name_wins_over_a_case_insensitive_match) {
  ScratchDir dir;
  copy_in("sets/tvdev.zip", dir.path() / "TvDev.ZIP");
  EXPECT_EQ(find_set_archive(dir.path().string(), "tvdev"), dir / "TvDev.ZIP");
  copy_in("sets/tvdev.zip", dir.path() / "tvdev.7z");
  // Both files now match tvdev when case is ignored, but only the 7z matches exactly, so it wins
  // over the zip.
  EXPECT_EQ(find_set_archive(dir.path().string(), "tvdev"), dir / "tvdev.7z");
  fs::create_directories(dir.path() / "TVTEST.zip");  // a folder never counts
  EXPECT_FALSE(find_set_archive(dir.path().string(), "tvtest"));
  EXPECT_FALSE(find_set_archive((dir.path() / "nope").string(), "tvdev"));
  // A set name with a path in it finds nothing.
  EXPECT_FALSE(find_set_archive(dir.path().string(), "../tvdev"));
}

TEST(GameArchive, clone_resolves_to_its_parent_archive_only_when_that_holds_it) {
  const std::vector<GameSpec> games = database();
  ScratchDir dir;
  const RomFolders folders{"", dir.path().string(), ""};
  copy_in("sets/tvtest.zip", dir.path() / "tvtest.zip");
  EXPECT_FALSE(find_game_archive(games, folders, "tvclone"));  // parent lacks tc_*.bin
  EXPECT_FALSE(archive_holds_set(games, dir / "tvtest.zip", "tvclone"));
  // Replaces the parent's archive with one that also holds the clone's own chips, which makes the
  // same lookup succeed.
  copy_in("merged/tvtest.zip", dir.path() / "tvtest.zip");
  EXPECT_EQ(find_game_archive(games, folders, "tvclone"), dir / "tvtest.zip");
  EXPECT_FALSE(archive_holds_set(games, dir / "tvtest.zip", "tvtest"));  // not a clone
  copy_in("sets/tvclone.zip", dir.path() / "tvclone.zip");
  // Once the clone has an archive of its own, that is preferred to the parent's.
  EXPECT_EQ(find_game_archive(games, folders, "tvclone"), dir / "tvclone.zip");
  EXPECT_FALSE(find_game_archive(games, RomFolders{}, "tvclone"));
}

TEST(GameArchive, a_clone_sharing_every_file_resolves_to_the_parent) {
  std::vector<GameSpec> games = database();
  GameSpec twin;
  twin.name = "tvtwin";
  twin.parent = "tvtest";
  // With the parent's regions copied, the clone has no file that the parent lacks. Nothing is left
  // to look for, so the parent's archive is accepted by name whatever it contains.
  twin.regions = find_game(games, "tvtest")->regions;
  games.push_back(twin);
  ScratchDir dir;
  copy_in("sets/tvdev.zip", dir.path() / "tvtest.zip");  // holds none of tvtest's chips
  EXPECT_EQ(find_game_archive(games, {"", dir.path().string(), ""}, "tvtwin"), dir / "tvtest.zip");
}

TEST(GameArchive, missing_archive_is_reported_with_the_parent_alternative) {
  const std::vector<GameSpec> games = database();
  ScratchDir dir;
  test::LogCapture log;
  EXPECT_FALSE(locate_game_archive(games, {"", dir.path().string(), ""}, "tvclone"));
  EXPECT_NE(log.text().find("no archive for 'tvclone' in '" + dir.path().string() +
                            "' (looked for tvclone.zip and tvclone.7z, or tvtest.zip/.7z holding it)"),
            std::string::npos);
}

}  // namespace
}  // namespace vrn::rom
