/*
 * Loads ROM sets from archives on disk and checks which set is recognised, what the caller is told
 * on failure and what the log says. The tests share one parsed database and the fixture tree, and
 * differ in the archive and set name they pass to the loader. A table covers most outcomes;
 * separate tests cover the size limit, the layout of built regions and the search for neighbouring
 * archives. Log text is part of the contract here, so rewording a message breaks a test.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "rom/game_db.h"
#include "rom/rom_loader.h"
#include "rom_test_support.h"

namespace vrn::rom {
namespace {
namespace fs = std::filesystem;
using test::fixtures;
using test::LogCapture;

// Parsed on the first call and shared afterwards. A parse failure is reported in whichever test
// calls first, and later callers get the same list without a second report.
const std::vector<GameSpec>& database() {
  static const std::vector<GameSpec> games = [] {
    std::vector<GameSpec> g;
    EXPECT_TRUE(load_games(g, fixtures() + "/games.xml"));
    return g;
  }();
  return games;
}

// One row of the table. The error fields are compared only when the load is meant to fail, while
// the log line is looked for after either outcome.
struct LoadCase {
  const char* label;
  const char* archive;  // inside the fixture tree
  // Empty leaves the choice to the loader, which goes by the chips: tvrev1.zip with no name given
  // loads tvrev2. A name selects that set even in an archive called something else, as with
  // tvclone inside merged/tvtest.zip.
  const char* set_name;
  const char* loads;    // set loaded, or null for a failure
  // Empty when the failure comes before a set is settled on: no known chips, an unknown name, an
  // unreadable archive or an absent file.
  const char* error_set;
  std::string message;
  // Compared as a whole vector, so the order counts as well as the content. It stays empty for a
  // damaged chip, which is reported in the message instead.
  std::vector<std::string> missing;
  const char* log;  // a line the log must hold, or null
};

TEST(RomLoader, identifies_gathers_and_reports) {
  const LoadCase cases[] = {
      {"set in its own archive", "sets/tvtest.zip", "", "tvtest", "", "", {}, nullptr},
      {"solid 7z", "solid/tvtest.7z", "", "tvtest", "", "", {}, nullptr},
      {"archive named after nothing", "anonymous/whatever.zip", "", "tvtest", "", "", {},
       "candidate 'tvtest': 6 found, 0 missing"},
      {"clone with its parent beside it", "sets/tvclone.zip", "", "tvclone", "", "", {},
       "'tvclone' is a clone; also reading "},
      {"clone inside its parent's archive", "merged/tvtest.zip", "tvclone", "tvclone", "", "", {},
       nullptr},
      {"device set beside it", "sets/tvneed.zip", "", "tvneed", "", "", {},
       "'tvneed' needs the 'tvdev' device set; also reading "},
      {"chip borrowed from a sibling", "sets/tvshare.zip", "", "tvshare", "", "", {},
       "'tvshare' is missing chips that 'tvother' also uses; also reading "},
      {"archive named after the other revision", "revs/tvrev1.zip", "", "tvrev2", "", "", {},
       "'tvrev1' matched complete revision 'tvrev2' inside tvrev1.zip"},
      {"alternative CRC", "sets/tvalt.zip", "", "tvalt", "", "", {}, nullptr},
      {"name match without CRC", "sets/tvnocrc.zip", "", "tvnocrc", "", "", {}, nullptr},
      {"named set from another archive", "anonymous/whatever.zip", "tvtest", "tvtest", "", "", {},
       nullptr},
      {"clone without its parent", "lonely/tvclone.zip", "", nullptr, "tvclone",
       "3 required ROM files are missing or do not match. This set is a clone, so tvtest.zip or "
       ".7z must be in the same folder.",
       {"tv_g0.bin (CRC32 23eb7f2c)", "tv_g1.bin (CRC32 60009d4d)", "tv_d.bin (CRC32 e3a76634)"},
       "'tvclone' is a clone of 'tvtest' and some chips are missing, but no tvtest.zip or "
       "tvtest.7z was found beside the archive"},
      {"three chips missing", "partial/tvtest.zip", "", nullptr, "tvtest",
       "3 required ROM files are missing or do not match.",
       {"tv_p1.bin (CRC32 9cf2e4b1)", "tv_g0.bin (CRC32 23eb7f2c)", "tv_d.bin (CRC32 e3a76634)"},
       "missing required ROM: 'tv_p1.bin' (CRC32 0x9cf2e4b1), region 'maincpu'"},
      {"one wrong chip", "wrongcrc/tvtest.zip", "", nullptr, "tvtest",
       "1 required ROM file is missing or do not match.", {"tv_p0.bin (CRC32 a64e4c3d)"},
       "'tvtest' cannot be loaded: 1 required ROM file(s) missing from "},
      {"device archive absent", "nodev/tvneed.zip", "", nullptr, "tvneed",
       "1 required ROM file is missing or do not match. Needs device ROM tvdev.zip (or .7z) in "
       "the same folder.",
       {"dv.bin (CRC32 7deb1388)"}, nullptr},
      {"damaged chip", "corrupt/tvtest_badcrc.zip", "", nullptr, "tvtest",
       "tv_p0.bin could not be unpacked; the archive may be damaged.", {}, nullptr},
      {"empty entry with a chip's CRC", "corrupt/tvtest_emptyforged.zip", "", nullptr, "tvtest",
       "tv_p0.bin could not be unpacked; the archive may be damaged.", {},
       "could not extract 'tv_p0.bin': CRC error"},
      {"entry larger than its place in the region", "corrupt/tvtest_g1size.zip", "", nullptr,
       "tvtest", "ROM region 'gfx' could not be built from its files.", {},
       "region 'gfx': file 'tv_g1.bin' is 0x1000 bytes, more than the 0x800 bytes the region "
       "has room for"},
      {"no known chips", "corrupt/hostile_short_stream.7z", "", nullptr, "",
       "hostile_short_stream.7z does not hold any game Tovrin recognises. Games are matched by "
       "their chips' CRC32, not by the file name.",
       {}, "Identification is by CRC32, so this means none of the expected chips were found"},
      {"unknown set name", "sets/tvtest.zip", "nosuch", nullptr, "",
       "'nosuch' is not a game Tovrin knows.", {}, "'nosuch' is not in the ROM database"},
      {"not an archive", "corrupt/not_an_archive.zip", "", nullptr, "",
       "not_an_archive.zip could not be read as a zip or 7z archive.", {}, nullptr},
      {"missing file", "sets/absent.zip", "", nullptr, "", "absent.zip does not exist.", {},
       "does not exist"},
  };
  for (const LoadCase& c : cases) {
    // A new capture for each row keeps one row's lines from satisfying the next row's search.
    LogCapture log(vrn::log::debug);
    LoadError error;
    // A leftover from an earlier call: a successful load has to clear it, and a failed one has to
    // replace it.
    error.message = "stale";
    const auto result =
        load_rom_set(database(), fixtures() + "/" + c.archive, c.set_name, &error);
    // Read once and kept, because reading the capture empties it and the text is used in several
    // checks below.
    const std::string text = log.text();
    if (c.loads) {
      // Ends the whole test on failure, since the next line dereferences the result; the remaining
      // rows then do not run.
      ASSERT_TRUE(result) << c.label << "\n" << text;
      EXPECT_EQ(result->spec.name, c.loads) << c.label;
      EXPECT_TRUE(error.message.empty() && error.set.empty() && error.missing.empty()) << c.label;
    } else {
      EXPECT_FALSE(result) << c.label;
      EXPECT_EQ(error.set, c.error_set) << c.label;
      EXPECT_EQ(error.message, c.message) << c.label;
      EXPECT_EQ(error.missing, c.missing) << c.label;
    }
    if (c.log) {
      // A substring search, so a row can leave out the parts of a line that depend on where the
      // fixture tree lies.
      EXPECT_NE(text.find(c.log), std::string::npos) << c.label << "\n" << text;
    }
  }
}

// Entries whose directory claims 1 GiB each, in regions sized by their files:
// the game's total is refused before anything is unpacked.
TEST(RomLoader, a_game_larger_than_the_limit_is_refused_before_unpacking) {
  GameSpec g;
  g.name = "tvhuge";
  g.board = BoardKind::model2a;
  // One region per chip, with no declared size, so each takes its size from the 1 GiB its entry
  // claims. Two make 0x80000000, which just meets the limit; the third brings the total to
  // 0xC0000000, which is why the error names the tv_d.bin region.
  for (const char* chip : {"tv_g0.bin", "tv_g1.bin", "tv_d.bin"}) {
    RegionSpec r;
    r.name = std::string("r_") + chip;
    RomFile f;
    f.name = chip;
    // Taken from the real chip, so the entry is matched by checksum and the load gets as far as
    // sizing the regions.
    f.crc = test::crc32_of(test::chip(chip));
    f.has_crc = true;
    r.files.push_back(f);
    g.regions.push_back(r);
  }
  LogCapture log;
  LoadError error;
  // The database is a list holding just this game; the fixture database plays no part.
  EXPECT_FALSE(load_rom_set({g}, fixtures() + "/corrupt/huge_entries.zip", "tvhuge", &error));
  EXPECT_EQ(error.message, "ROM region 'r_tv_d.bin' could not be built from its files.");
  const std::string text = log.text();
  EXPECT_NE(text.find("region 'r_tv_d.bin': the game's regions would take more than the "
                      "0x80000000-byte limit of a game"),
            std::string::npos)
      << text;
  // This is the wording a failed extraction logs, as in the table's forged-entry row. Its absence
  // shows the refusal came from the claimed sizes and not from an attempt to unpack.
  EXPECT_EQ(text.find("could not extract"), std::string::npos) << text;
}

TEST(RomLoader, builds_regions_and_skips_absent_optional_ones) {
  LogCapture log(vrn::log::info);
  const auto result = load_rom_set(database(), fixtures() + "/sets/tvtest.zip", "");
  // Must hold before the next line, which takes a reference into the result; the spans below also
  // point into it.
  ASSERT_TRUE(result);
  const RomSet& roms = result->roms;
  // The names come back sorted. The optional region 'extra' has no chip in the archive, so it is
  // left out of the list and the load still succeeds.
  EXPECT_EQ(roms.region_names(), (std::vector<std::string>{"data", "gfx", "maincpu", "sound"}));
  const std::span<const u8> main = roms.region("maincpu");
  const std::vector<u8> p0 = test::chip("tv_p0.bin"), p1 = test::chip("tv_p1.bin");
  // Two 0x1000-byte chips woven together two bytes at a time: bytes 0 and 1 come from p0, and byte
  // 2 starts p1. The last byte of p1, 0xFFF, is the second byte of pair 0x7FF, so it lands at
  // 0x7FF * 4 + 3 = 0x1FFF.
  ASSERT_EQ(main.size(), 0x2000u);
  EXPECT_EQ(main[0], p0[0]);
  EXPECT_EQ(main[1], p0[1]);
  EXPECT_EQ(main[2], p1[0]);
  EXPECT_EQ(main[0x1FFF], p1[0xFFF]);
  const std::string text = log.text();
  EXPECT_NE(text.find("optional region 'extra' absent: none of its 1 file(s) found"), std::string::npos);
  EXPECT_NE(text.find("loaded 'tvtest' (Tovrin Test Board, Tovrin 2026) - Model 2A-CRX, 0.0 MiB "
                      "across 4 region(s)"),
            std::string::npos);
}

TEST(RomLoader, a_complete_own_archive_never_opens_the_parent) {
  // merged/ holds no tvtest parent for tvtest, and tvtest itself has no parent;
  // for the clone every chip is inside, so nothing else may be read.
  LogCapture log(vrn::log::info);
  // The error argument is left out here, so callers that only need success or failure can omit it.
  ASSERT_TRUE(load_rom_set(database(), fixtures() + "/merged/tvtest.zip", "tvclone"));
  EXPECT_EQ(log.text().find("also reading"), std::string::npos);
}

TEST(RomLoader, sibling_archives_stay_in_the_archive_folder) {
  const std::string folder = fixtures() + "/sets";
  // The same call finds either archive type: tvm3 exists as a 7z and tvdev as a zip.
  EXPECT_EQ(sibling_archive(folder + "/x.zip", "tvm3"), folder + "/tvm3.7z");
  EXPECT_EQ(sibling_archive(folder + "/x.zip", "tvdev"), folder + "/tvdev.zip");
  // On a file system that ignores case, asking whether TVDEV.zip exists would say yes, so the real
  // directory name has to be compared.
  EXPECT_FALSE(sibling_archive(folder + "/x.zip", "TVDEV"));  // exact name only
  // This path leads back to the tvdev.zip found two lines up, so the refusal must come from the
  // form of the name and not from a file being absent.
  EXPECT_FALSE(sibling_archive(folder + "/x.zip", "../sets/tvdev"));
}

}  // namespace
}  // namespace vrn::rom
