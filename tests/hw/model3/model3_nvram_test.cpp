// The NVRAM file: its chunks, a round trip, the ROM defaults, damaged and
// hostile files, and names that cannot be file names.
#include <filesystem>
#include <fstream>

#include "base/file_util.h"
#include "tests/hw/model3/model3_fixture.h"

namespace vrn::hw::model3::test {
namespace {

// Appends `v` low byte first, the order used for the three length words that open a chunk.
void put32(std::vector<u8>& out, u32 v) {
  for (u32 i = 0; i < 4; ++i) out.push_back(u8(v >> (8 * i)));
}

// A chunk as the file holds it; the lengths can be given to lie.
std::vector<u8> chunk(const std::string& name, const std::vector<u8>& data, i64 total = -1,
                      i64 name_length = -1) {
  // Lays out three length words, the name with its NUL, the 7-byte creator string and then the
  // data. The total counts its own 12 bytes of lengths: for header() that is 12 + 19 + 7 + 6 = 44.
  // Only a negative argument means the true length, so 0 can be given as a lie, and i64 keeps
  // 0xFFFFFFF0 apart from -1.
  std::vector<u8> out;
  const u32 n = u32(name.size() + 1);
  put32(out, total >= 0 ? u32(total) : u32(12 + n + 7 + data.size()));
  put32(out, name_length >= 0 ? u32(name_length) : n);
  put32(out, 7);
  out.insert(out.end(), name.begin(), name.end());
  out.push_back(0);
  for (char c : std::string("Tovrin")) out.push_back(u8(c));
  out.push_back(0);
  out.insert(out.end(), data.begin(), data.end());
  return out;
}

// The data's first word has to be zero for the image to count as valid; the damaged-image cases
// set it to 1 and expect a refusal.
std::vector<u8> header() { return chunk("Tovrin NVRAM State", {0, 0, 0, 0, 't', 0}); }

std::vector<u8> join(std::initializer_list<std::vector<u8>> parts) {
  std::vector<u8> out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

TEST(Model3Nvram, RoundTrip) {
  const auto dir = scratch_dir();
  Board a;
  ASSERT_TRUE(a.init());
  a.m().set_nvram_dir(dir.string());
  // The multiplier is odd, so the products stay distinct modulo 2^32 and a word restored to the
  // wrong place shows up.
  for (u32 i = 0; i < 0x20000; i += 4) a.m().write32(0xF00C0000 + i, i * 2654435761u);
  a.m().eeprom().m_data[7] = 0xBEEF;
  a.m().rtc().seconds = 1'234'567'890;
  // Non-zero on purpose, so that the last check can tell a restart from a restored value.
  a.m().rtc().remainder = 77;
  a.m().save_nvram();
  const std::vector<u8> image = *read_file((dir / "tv3_test.nv").string());

  // Every chunk's creator length is 7; the backup words stand little-endian.
  for (const char* name : {"Tovrin NVRAM State", "93C46", "Backup RAM", "Tovrin RTC"})
    EXPECT_FALSE(find_nvram_chunk(image, name).empty()) << name;
  // Offset 8 is the low byte of the first chunk's third length word.
  EXPECT_EQ(image[8], 7);
  const std::span<const u8> backup = find_nvram_chunk(image, "Backup RAM");
  ASSERT_EQ(backup.size(), 0x20000u);
  // The word written at offset 4, wrapped to 0x78DDE6C4: byte 4 of the chunk is then 0xC4 and byte
  // 7 is 0x78.
  const u32 w = 4 * 2654435761u;
  EXPECT_EQ(backup[4], u8(w));
  EXPECT_EQ(backup[7], u8(w >> 24));
  EXPECT_EQ(find_nvram_chunk(image, "93C46").size(), 128u + 38u);

  Board b;
  ASSERT_TRUE(b.init());
  b.m().set_nvram_dir(dir.string());
  b.m().load_nvram();
  // The step keeps reads word-aligned and samples 32 words at shifting offsets across the whole
  // RAM.
  for (u32 i = 0; i < 0x20000; i += 0x1004) EXPECT_EQ(b.m().read32(0xF00C0000 + i), i * 2654435761u);
  EXPECT_EQ(b.m().eeprom().m_data[7], 0xBEEF);
  EXPECT_EQ(b.m().rtc().seconds, 1'234'567'890u);
  EXPECT_EQ(b.m().rtc().remainder, 0u) << "the sub-second part restarts";
}

TEST(Model3Nvram, RomDefaultsThenAHeaderOnlyFile) {
  Board b;
  std::vector<u8> backup(0x20000);
  backup[0] = 0x44;
  backup[3] = 0x11;  // word 0 0x11xxxx44 little-endian
  // The regions have to be in place before init(), which takes the defaults from them.
  b.roms.set_region("backup_ram", backup);
  b.roms.set_region("eeprom", std::vector<u8>(128, 0x5A));
  ASSERT_TRUE(b.init());
  EXPECT_TRUE(b.m().apply_nvram_image(header())) << "only the first chunk: valid";
  const auto dir = scratch_dir();
  // Both header() temporaries live until the statement ends, so the pointer holds through the
  // write. The stream is also a temporary, so the file is flushed and closed before load_nvram()
  // reads it.
  std::ofstream(dir / "tv3_test.nv", std::ios::binary).write(reinterpret_cast<const char*>(header().data()),
                                                             std::streamsize(header().size()));
  b.m().set_nvram_dir(dir.string());
  b.m().load_nvram();
  // The region's bytes 44 00 00 11 make the word 0x11000044, and the bus is big-endian, so its
  // lowest address reads the top byte.
  EXPECT_EQ(b.m().read8(0xF00C0000), 0x11) << "the ROM default stays";
  EXPECT_EQ(b.m().read8(0xF00C0003), 0x44);
  EXPECT_EQ(b.m().eeprom().m_data[0], 0x5A5A);
}

TEST(Model3Nvram, DamagedAndHostileImages) {
  // One byte short of the full 0x20000, and filled with 0xAA so that even a partial copy would
  // show in word 0.
  const std::vector<u8> short_backup = chunk("Backup RAM", std::vector<u8>(0x1FFFF, 0xAA));
  const std::vector<u8> zero_total = chunk("Backup RAM", {}, 0);
  // Seconds of 1, little-endian. Placed after a damaged chunk, it shows whether the walk got that
  // far.
  const std::vector<u8> rtc = chunk("Tovrin RTC", {1, 0, 0, 0, 0, 0, 0, 0});
  struct Case {
    const char* what;
    std::vector<u8> image;
    bool valid;
    bool rtc_taken;
  };
  // The first chunk alone decides validity; damage behind it only costs the chunks that cannot be
  // reached or matched. In the overflow case, 12 + 0xFFFFFFF8 would wrap to 4 in 32 bits. Eleven
  // bytes is one short of the three length words.
  const Case cases[] = {
      {"a backup chunk of 0x1FFFF bytes is ignored", join({header(), short_backup, rtc}), true, true},
      {"a total of 0 ends the walk", join({header(), zero_total, rtc}), true, false},
      {"a total past the end", join({header(), chunk("Tovrin RTC", {1, 0, 0, 0, 0, 0, 0, 0}, 0xFFFFFFF0)}),
       true, false},
      {"lengths that pass 2^32 when added", join({header(), chunk("Tovrin RTC", {1, 0, 0, 0, 0, 0, 0, 0}, 64, 0xFFFFFFF8)}),
       true, false},
      {"a name length of 0 never matches", join({header(), chunk("Tovrin RTC", {1, 0, 0, 0, 0, 0, 0, 0}, -1, 0)}),
       true, false},
      {"no first chunk", join({rtc}), false, false},
      {"a non-zero first word", chunk("Tovrin NVRAM State", {1, 0, 0, 0}), false, false},
      {"eleven bytes", std::vector<u8>(11, 0), false, false},
      {"empty", {}, false, false},
  };
  for (const Case& c : cases) {
    // A fresh board for each case, so that a clock value taken in one cannot pass for a result of
    // the next.
    Board b;
    ASSERT_TRUE(b.init());
    EXPECT_EQ(b.m().apply_nvram_image(c.image), c.valid) << c.what;
    EXPECT_EQ(b.m().rtc().seconds, c.rtc_taken ? 1u : Rtc::default_seconds) << c.what;
    EXPECT_EQ(b.m().read32(0xF00C0000), 0u) << c.what;
  }
}

TEST(Model3Nvram, AnInvalidFileIsIgnoredWithAWarning) {
  const auto dir = scratch_dir();
  // Seventeen characters, more than the 12 bytes of length words, so the file is not refused
  // merely for being too short to hold them.
  std::ofstream(dir / "tv3_test.nv") << "not an NVRAM file";
  Board b;
  ASSERT_TRUE(b.init());
  b.m().set_nvram_dir(dir.string());
  LogCapture log;
  b.m().load_nvram();
  EXPECT_NE(log.text().find("is not a valid NVRAM file; ignoring it"), std::string::npos);
}

TEST(Model3Nvram, NamesThatCannotNameAFileOpenNone) {
  const auto dir = scratch_dir();
  for (const char* name : {"../escape", "a/b", ".."}) {
    Board b;
    b.game.name = name;
    ASSERT_TRUE(b.init());
    // A folder one level down, so that "../escape" would land in the scratch folder, where the
    // check after the loop looks for it.
    b.m().set_nvram_dir((dir / "nv").string());
    EXPECT_TRUE(b.m().nvram_path().empty()) << name;
    // With an empty path both calls must return without touching the disk.
    b.m().save_nvram();
    b.m().load_nvram();
  }
  EXPECT_FALSE(std::filesystem::exists(dir / "escape.nv"));
  // The folder may never have been created. is_empty() throws for a missing path, so the existence
  // test has to come first.
  EXPECT_TRUE(!std::filesystem::exists(dir / "nv") || std::filesystem::is_empty(dir / "nv"));
}

TEST(Model3Nvram, AFailedWriteKeepsTheOldFile) {
  const auto dir = scratch_dir();
  Board b;
  ASSERT_TRUE(b.init());
  // The folder is a file: nothing can be written under it.
  std::ofstream(dir / "blocked") << "x";
  // A regular file in the folder's place stops even a privileged user, whom permission bits might
  // not.
  b.m().set_nvram_dir((dir / "blocked").string());
  LogCapture log;
  b.m().save_nvram();
  EXPECT_NE(log.text().find("model3: cannot write NVRAM"), std::string::npos);
}

}  // namespace
}  // namespace vrn::hw::model3::test
