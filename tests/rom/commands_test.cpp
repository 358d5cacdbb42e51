/*
 * Runs the listing and dumping commands against the fixture database and compares their text, exit
 * codes and output files. The game table is first formatted from hand-made records, then read from
 * a games.xml in the current directory. Dumps from a zip and a 7z must agree with each other and
 * with the regions load_rom_set builds in memory.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "rom/commands.h"
#include "rom/game_db.h"
#include "rom/rom_loader.h"
#include "rom_test_support.h"

namespace vrn::rom {
namespace {
namespace fs = std::filesystem;
using test::fixtures;
using test::ScratchDir;

TEST(Commands, game_list_shows_supported_sets_with_their_notes) {
  std::vector<GameSpec> games(4);
  games[0].name = "plain";
  games[0].title = "Plain";
  games[0].year = 1996;
  games[1].name = "pre";
  games[1].board = BoardKind::model3;
  games[1].preliminary = true;
  games[2].name = "both";
  games[2].board = BoardKind::model1;
  games[2].version = "Rev A";
  games[2].preliminary = true;
  games[3].name = "future";
  // The fourth set has a board value that the expected table leaves out, so its row must not
  // appear at all.
  games[3].board = BoardKind(6);
  // Unset fields still keep their columns: no title gives blanks and no year gives 0. The version
  // comes before "preliminary", joined by a comma, and a row without notes keeps the spaces that
  // pad the year.
  const std::string want =
      "SET          BOARD          TITLE                              YEAR   NOTES\n"
      "plain        Model 2A-CRX   Plain                              1996   \n"
      "pre          Model 3                                           0      preliminary\n"
      "both         Model 1                                           0      Rev A, preliminary\n";
  EXPECT_EQ(format_game_list(games), want);
}

TEST(Commands, dump_writes_the_regions_of_the_set) {
  std::vector<GameSpec> games;
  ASSERT_TRUE(load_games(games, fixtures() + "/games.xml"));
  ScratchDir dir;
  ASSERT_EQ(dump_roms(games, fixtures() + "/sets/tvtest.zip", "", dir / "zip"), 0);
  ASSERT_EQ(dump_roms(games, fixtures() + "/solid/tvtest.7z", "", dir / "7z"), 0);
  // The loader's result serves as the reference; the 7z dump is then compared with the zip dump.
  const auto loaded = load_rom_set(games, fixtures() + "/sets/tvtest.zip", "");
  ASSERT_TRUE(loaded);
  for (const std::string& name : loaded->roms.region_names()) {
    const std::span<const u8> want = loaded->roms.region(name);
    EXPECT_EQ(test::read_all(dir.path() / "zip" / (name + ".bin")),
              std::vector<u8>(want.begin(), want.end()))
        << name;
    EXPECT_EQ(test::read_all(dir.path() / "7z" / (name + ".bin")),
              test::read_all(dir.path() / "zip" / (name + ".bin")))
        << name;
  }
  // A set that cannot be completed gives exit code 1 and must not leave even an empty output
  // directory.
  EXPECT_EQ(dump_roms(games, fixtures() + "/partial/tvtest.zip", "", dir / "bad"), 1);
  EXPECT_FALSE(fs::exists(dir.path() / "bad"));
}

TEST(Commands, list_report_fails_without_a_database) {
  ScratchDir dir;
  // list_games_report takes no path and these cases reach it through the current directory. That
  // directory belongs to the whole process, so it is saved here and put back before the results
  // are checked.
  const fs::path old = fs::current_path();
  fs::current_path(dir.path());
  const CommandResult missing = list_games_report();
  test::write_all(dir.path() / "games.xml",
                  "<games><game name=\"a\" board=\"model1\"><roms><region name=\"r\">"
                  "<file name=\"f\" crc=\"xyz\"/></region></roms></game></games>");
  const CommandResult bad = list_games_report();
  fs::copy_file(fixtures() + "/games.xml", dir.path() / "games.xml",
                fs::copy_options::overwrite_existing);
  const CommandResult good = list_games_report();
  fs::current_path(old);
  EXPECT_EQ(missing.exit_code, 1);
  EXPECT_EQ(bad.exit_code, 1);
  EXPECT_TRUE(bad.text.empty());
  EXPECT_EQ(good.exit_code, 0);
  // rfind with position 0 can match only at the start, so this tests for a prefix.
  EXPECT_EQ(good.text.rfind("SET          BOARD", 0), 0u);
  EXPECT_NE(good.text.find("\ntvclone      Model 2A-CRX   Tovrin Test Board                  2026   Rev B, preliminary\n"),
            std::string::npos);
}

}  // namespace
}  // namespace vrn::rom
