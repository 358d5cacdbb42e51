/*
 * Puts ArchiveIndex through opening, listing, lookup, extraction and refusal, using zip and 7z
 * fixture files. A test adds one or more archives, builds a RomFile as the query, gives it to find
 * and passes the entry it gets back to extract. The extracted bytes are then compared with the
 * reference bytes from test::chip. Damaged or absent archives are judged by the return value, by
 * the entries left in the index and by the text LogCapture collected. The tests near the end first
 * write altered or locked copies into a scratch directory.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "rom/archive_index.h"
#include "rom_test_support.h"

namespace vrn::rom {
namespace {
using test::fixtures;
using test::LogCapture;

const char* const k_tvtest_files[] = {"tv_p0.bin", "tv_p1.bin", "tv_g0.bin",
                                      "tv_g1.bin", "tv_d.bin",  "tv_s.bin"};

// Builds a query that sets no CRC, so find has only the name to go on. Callers vary the case and
// the folder part to pin down how names compare.
RomFile by_name(const std::string& name) {
  RomFile f;
  f.name = name;
  return f;
}

// Builds a query that can hit only through its CRC: "ignored" is none of the chip names, so a
// match shows that the name was not needed.
RomFile by_crc(u32 crc) {
  RomFile f;
  f.name = "ignored";
  f.crc = crc;
  f.has_crc = true;
  return f;
}

TEST(ArchiveIndex, every_archive_flavour_lists_and_extracts_the_same_chips) {
  const char* const variants[] = {
      "infozip_deflate.zip", "infozip_store.zip",       "infozip_folder.zip",
      "python_deflate.zip",  "python_stored.zip",       "python_bzip2.zip",       "lzma_nonsolid.7z",
      "lzma_solid_plainheader.7z", "lzma2_solid.7z",    "lzma2_nonsolid_plainheader.7z",
      "bcj_lzma_solid.7z",   "bcj_lzma2_nonsolid.7z",   "deflate.7z",
      "copy.7z",             "folder.7z",               "delta_lzma2_solid.7z",
      "arm64_lzma2_solid.7z", "ppc_lzma2_solid.7z",     "arm_lzma2_solid.7z",
      "armt_lzma2_solid.7z", "sparc_lzma2_solid.7z",    "ia64_lzma2_solid.7z",
  };
  for (const char* v : variants) {
    // A new index for each variant; with a shared one, a chip found in an earlier archive would
    // hide its absence from this one.
    ArchiveIndex index;
    ASSERT_TRUE(index.add_archive(fixtures() + "/variants/" + v)) << v;
    for (const char* name : k_tvtest_files) {
      const std::vector<u8> want = test::chip(name);
      // The key is computed from the expected bytes, so a wrong CRC in the archive's listing shows
      // up as a failed lookup.
      const ArchiveEntry* e = index.find(by_crc(test::crc32_of(want)));
      ASSERT_NE(e, nullptr) << v << " " << name;
      // A variant may keep its chips in a folder, so only the last part of the stored path is
      // compared.
      EXPECT_EQ(std::filesystem::path(e->name).filename(), name) << v;
      EXPECT_EQ(e->size, want.size()) << v << " " << name;
      std::vector<u8> got;
      ASSERT_TRUE(index.extract(*e, got)) << v << " " << name;
      EXPECT_EQ(got, want) << v << " " << name;
    }
  }
}

TEST(ArchiveIndex, folders_are_skipped_and_empty_files_kept) {
  ArchiveIndex index;
  ASSERT_TRUE(index.add_archive(fixtures() + "/variants/folder.7z"));
  EXPECT_EQ(index.entries().size(), 7u);  // six chips and the empty file, no folders
  const ArchiveEntry* empty = index.find(by_name("TVTEST7/EMPTY.BIN"));
  ASSERT_NE(empty, nullptr);
  // The CRC-32 of zero bytes is 0.
  EXPECT_EQ(empty->crc32, 0u);
  // Holds one byte beforehand, so the empty check below proves that extract cleared the old
  // contents.
  std::vector<u8> got{1};
  EXPECT_TRUE(index.extract(*empty, got));
  EXPECT_TRUE(got.empty());
  // A record without a CRC must give the folder part too.
  EXPECT_EQ(index.find(by_name("tv_d.bin")), nullptr);

  ArchiveIndex zip;
  ASSERT_TRUE(zip.add_archive(fixtures() + "/variants/infozip_folder.zip"));
  EXPECT_EQ(zip.entries().size(), 6u);
}

TEST(ArchiveIndex, seven_zip_names_are_decoded_to_utf8) {
  ArchiveIndex index;
  ASSERT_TRUE(index.add_archive(fixtures() + "/names/names.7z"));
  // The query is spelled as UTF-8 bytes, U+00E9 being C3 A9. Comparing the CRC afterwards shows
  // that the decoded name leads to the right data.
  const ArchiveEntry* e = index.find(by_name("\xC3\xA9t\xC3\xA9.bin"));  // U+00E9
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->crc32, test::crc32_of(test::chip("dv.bin")));
  const ArchiveEntry* psi = index.find(by_name("\xCF\x88.bin"));  // U+03C8
  ASSERT_NE(psi, nullptr);
  EXPECT_EQ(psi->crc32, test::crc32_of(test::chip("tn.bin")));
  // Keeping only low bytes made U+03C8 collide with U+00C8.
  EXPECT_EQ(index.find(by_name("\xC8.bin")), nullptr);
  // T and BIN would match by ASCII folding, so the miss is due to C3 89 (capital) differing from
  // C3 A9 (small).
  EXPECT_EQ(index.find(by_name("\xC3\x89T\xC3\x89.BIN")), nullptr);  // only A-Z fold
}

TEST(ArchiveIndex, first_archive_added_wins_and_numbers_follow_the_kind) {
  ArchiveIndex index;
  // The kinds alternate and each archive lists six chips: entries 0-5 come from the first 7z, 6-11
  // from the first zip, 12-17 from the second 7z and 18-23 from the second zip. The indices 6, 12
  // and 18 below are the first entry of each later archive.
  ASSERT_TRUE(index.add_archive(fixtures() + "/variants/lzma2_solid.7z"));
  ASSERT_TRUE(index.add_archive(fixtures() + "/variants/infozip_store.zip"));
  ASSERT_TRUE(index.add_archive(fixtures() + "/variants/copy.7z"));
  ASSERT_TRUE(index.add_archive(fixtures() + "/variants/python_stored.zip"));
  const ArchiveEntry* e = index.find(by_name("TV_P0.BIN"));
  ASSERT_NE(e, nullptr);
  // The chip is in all four archives, so this number shows that the first one added answered. Zips
  // count from 0 and 7z files from seven_zip_base, each kind on its own.
  EXPECT_EQ(e->archive, seven_zip_base);
  EXPECT_EQ(index.entries()[6]->archive, 0u);
  EXPECT_EQ(index.entries()[12]->archive, seven_zip_base + 1);
  EXPECT_EQ(index.entries()[18]->archive, 1u);
  // Every archive stays readable after later ones were added.
  for (const ArchiveEntry* entry : index.entries()) {
    std::vector<u8> got;
    EXPECT_TRUE(index.extract(*entry, got)) << entry->name << " in " << entry->archive;
  }
}

TEST(ArchiveIndex, tally_counts_found_and_required_missing_files) {
  ArchiveIndex index;
  ASSERT_TRUE(index.add_archive(fixtures() + "/sets/tvalt.zip"));
  GameSpec g;
  RegionSpec need, optional;
  need.name = "need";
  optional.name = "opt";
  // Files absent from a region that is not required must leave the missing count alone.
  optional.required = false;
  RomFile alt = by_crc(0x12345678);  // the archive holds only the alternative dump
  alt.alt_crc = index.entries()[0]->crc32;
  alt.has_alt_crc = true;
  need.files = {alt, by_crc(1)};
  optional.files = {by_crc(2)};
  g.regions = {need, optional};
  // The first file is found through alt_crc, CRC 1 is absent from a required region, and CRC 2 is
  // absent from the optional one and so not counted: found 1, missing 1.
  const FileTally t = index.tally(g);
  EXPECT_EQ(t.found, 1u);
  EXPECT_EQ(t.missing, 1u);
  EXPECT_FALSE(t.complete());
  EXPECT_FALSE(FileTally{}.complete());  // nothing found is never complete
  EXPECT_TRUE((FileTally{1, 0}).complete());
}

TEST(ArchiveIndex, damaged_archives_fail_cleanly) {
  // Where opens is true, the listing can still be read and the trouble shows only when a member is
  // extracted. Where it is false, add_archive itself must refuse the file.
  const struct {
    const char* file;
    bool opens;
    const char* message;  // of the open, or of the first failed extract
  } cases[] = {
      {"three_bytes.zip", false, "is not a zip or 7z archive (unrecognised signature)"},
      {"not_an_archive.zip", false, "is not a zip or 7z archive (unrecognised signature)"},
      {"tvtest_truncated.zip", false, "as a zip archive: "},
      {"tvtest_truncated.7z", false, "as a 7z archive: the header lies beyond the end of the file"},
      {"hostile_pack_count.7z", false, "as a 7z archive: "},
      {"hostile_folder_count.7z", false, "as a 7z archive: "},
      {"hostile_file_count.7z", false, "as a 7z archive: "},
      {"hostile_record_order.7z", false,
       "as a 7z archive: the header's records are out of order or repeated"},
      {"hostile_repeated_folders.7z", false,
       "as a 7z archive: the header's records are out of order or repeated"},
      {"hostile_packed_header.7z", false, "as a 7z archive: the header is implausibly large"},
      {"hostile_header_offset.7z", false, "as a 7z archive: the header lies beyond the end"},
      {"tvtest_badcrc.zip", true, "could not extract 'tv_p0.bin': "},
      {"tvtest_hugesize.zip", true, "could not extract 'tv_p0.bin': the archive declares an implausibly large file"},
      {"tvtest_longsize.zip", true, "could not extract 'tv_p0.bin': "},
      {"tvtest_encrypted.zip", true, "could not extract 'tv_p0.bin': "},
      {"tvtest_zip_lzma.zip", true, "could not extract 'tv_p0.bin': Compression method not supported"},
      {"tvtest_badcrc.7z", true, "could not extract 'tv_p0.bin': CRC mismatch"},
      {"tvtest_baddata.7z", true, "could not extract 'tv_"},
      {"hostile_unpack_size.7z", true, "could not extract 'a.b': stored data is truncated"},
      {"hostile_short_stream.7z", true, "could not extract 'a.b': stored data is truncated"},
  };
  for (const auto& c : cases) {
    // One capture per case, so a message logged for an earlier file cannot satisfy this one.
    LogCapture log;
    ArchiveIndex index;
    const bool opened = index.add_archive(fixtures() + "/corrupt/" + c.file);
    EXPECT_EQ(opened, c.opens) << c.file;
    if (opened) {
      // One failing member is enough, since others in the same archive may still extract.
      bool any_failed = false;
      for (const ArchiveEntry* e : index.entries()) {
        std::vector<u8> got;
        if (!index.extract(*e, got)) {
          any_failed = true;
          // A failed extract must not hand back partly unpacked bytes.
          EXPECT_TRUE(got.empty()) << c.file;
        }
      }
      EXPECT_TRUE(any_failed) << c.file;
    } else {
      EXPECT_TRUE(index.entries().empty()) << c.file;
    }
    // A substring search, so a row may stop where the detail starts, as "as a zip archive: " does.
    EXPECT_NE(log.text().find(c.message), std::string::npos) << c.file;
  }
}

TEST(ArchiveIndex, a_failed_add_keeps_what_was_added_before) {
  ArchiveIndex index;
  ASSERT_TRUE(index.add_archive(fixtures() + "/sets/tvdev.zip"));
  LogCapture log;
  EXPECT_FALSE(index.add_archive(fixtures() + "/does/not/exist.zip"));
  EXPECT_NE(log.text().find("could not open '" + fixtures() + "/does/not/exist.zip' for reading (errno=2)"),
            std::string::npos);
  // An absent file (errno 2, ENOENT) must not be mistaken for refused access.
  EXPECT_FALSE(index.permission_denied());
  ASSERT_EQ(index.entries().size(), 1u);
  std::vector<u8> got;
  // Listing the old entry is not enough; its archive must still be readable after the failed add.
  EXPECT_TRUE(index.extract(*index.entries()[0], got));
  EXPECT_EQ(got, test::chip("dv.bin"));
}

}  // namespace
}  // namespace vrn::rom

namespace vrn::rom {
namespace {

// Opens every damaged copy and reads whatever it lists: nothing may crash or
// read outside its buffers (the sanitizer tree checks the latter), and any
// file that does come out must carry its listed CRC.
void open_and_drain(const std::string& path) {
  ArchiveIndex index;
  // Refusing a damaged file is an acceptable result, so this return is not a test failure.
  if (!index.add_archive(path)) return;
  for (const ArchiveEntry* e : index.entries()) {
    std::vector<u8> got;
    // Numbers from seven_zip_base up belong to 7z archives. Their non-empty output is checked
    // against the listed CRC, while zip output is only read.
    if (index.extract(*e, got) && e->archive >= seven_zip_base && !got.empty()) {
      EXPECT_EQ(test::crc32_of(got), e->crc32) << path << " " << e->name;
    }
  }
}

// Damages each archive in two ways, by cutting it short and by flipping single bits. For a
// 1000-byte archive the cuts fall at 0, 97, 194 and so on up to 679; from there 679 + 400 exceeds
// 1000, so the length grows one byte at a time.
TEST(ArchiveIndex, truncated_and_bit_flipped_archives_never_crash) {
  test::ScratchDir dir;
  // One above error also silences error messages. The level is global, so it is set back at the
  // end of the test.
  vrn::log::set_level(vrn::log::error + 1);  // thousands of expected failures
  for (const char* v : {"lzma2_solid.7z", "bcj_lzma_solid.7z", "copy.7z", "deflate.7z",
                        "lzma_solid_plainheader.7z", "infozip_deflate.zip"}) {
    const std::vector<u8> good = test::read_all(fixtures() + "/variants/" + v);
    const std::string path = dir / v;
    const auto write = [&](const std::vector<u8>& bytes) {
      test::write_all(path, std::string(bytes.begin(), bytes.end()));
      open_and_drain(path);
    };
    // Every cut inside the header at the end of the file, a sample elsewhere.
    for (size_t len = 0; len < good.size(); len += len + 400 > good.size() ? 1 : 97)
      write(std::vector<u8>(good.begin(), good.begin() + ptrdiff_t(len)));
    // Single-byte damage across the signature header and the trailing header.
    u32 x = 0x1234567;
    for (int i = 0; i < 300; ++i) {
      // A linear congruential step that wraps at 32 bits. The start value is fixed, so a failing
      // round can be repeated exactly.
      x = x * 1103515245u + 12345u;
      // Starts from the intact bytes each round, so damage does not pile up.
      std::vector<u8> bad = good;
      // Capped at the file's size, so that the subtraction below cannot go under zero for a file
      // shorter than 400 bytes.
      const size_t span = std::min<size_t>(bad.size(), 400);
      // One round in three hits the first 32 bytes, the length of a 7z signature header, so the
      // archive must be at least that long. The others count back from the last byte: a span of
      // 400 in a 1000-byte file gives positions 600 to 999.
      const size_t at = i % 3 == 0 ? (x >> 8) % 32 : bad.size() - 1 - (x >> 8) % span;
      // The shift binds before the mask, so bits 28 to 30 of x pick a bit from 0 to 7. Flipping
      // one bit guarantees that the byte changes.
      bad[at] ^= u8(1u << (x >> 28 & 7));
      write(bad);
    }
  }
  vrn::log::set_level(vrn::log::info);
}

TEST(ArchiveIndex, refused_access_is_reported_as_permission_denied) {
  test::ScratchDir dir;
  const std::string path = dir / "locked.zip";
  std::filesystem::copy_file(fixtures() + "/sets/tvdev.zip", path);
  std::filesystem::permissions(path, std::filesystem::perms::none);
  // Root can open the file in spite of its permissions, which leaves nothing to test, so the test
  // is skipped then.
  if (std::FILE* f = std::fopen(path.c_str(), "rb")) {
    std::fclose(f);
    GTEST_SKIP() << "this user reads files whatever their permissions";
  }
  ArchiveIndex index;
  LogCapture log;
  EXPECT_FALSE(index.add_archive(path));
  EXPECT_TRUE(index.permission_denied());
  EXPECT_NE(log.text().find("permission denied reading '" + path + "' (errno=13); grant external storage access"),
            std::string::npos);
  // A second failure of another kind on the same index: the flag set by the locked file has to be
  // cleared.
  EXPECT_FALSE(index.add_archive(dir / "missing.zip"));
  EXPECT_FALSE(index.permission_denied());  // each add starts afresh
}

}  // namespace
}  // namespace vrn::rom
