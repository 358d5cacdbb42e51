// What the 2A-CRX board keeps: backup RAM and EEPROM files in the NVRAM
// folder, and save states that replay the board exactly.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "model2_fixture.h"
#include "rom/game_db.h"
#include "rom/rom_loader.h"
#include "state/machine_factory.h"

namespace vrn::hw {
namespace {

namespace fs = std::filesystem;
using test::Board;
using test::LogCapture;
using test::first_difference;
using test::load_set;
using test::run;
using test::save;

// Truncation matters: file_sizes writes images of rising and falling size to one path, and the
// tail of a longer one would spoil the next. The folder must already exist.
void write_file(const fs::path& path, const std::vector<u8>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

std::vector<u8> read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<u8>(std::istreambuf_iterator<char>(in), {});
}

// The value wraps at 256, and a ramp is a prefix of any longer one with the same seed; this is how
// a file of 20000 bytes is checked against ramp(16384, 9).
std::vector<u8> ramp(size_t size, u8 seed) {
  std::vector<u8> v(size);
  for (size_t i = 0; i < size; ++i) v[i] = u8(seed + i);
  return v;
}

class Model2Nvram : public ::testing::Test {
 protected:
  // Default regions have to be set before this runs, which is why it is not SetUp. The NVRAM
  // folder is only named here, not created.
  void init() {
    b.set_program();
    ASSERT_TRUE(b.init());
    b.m().set_nvram_dir(dir.string());
  }
  const std::vector<u8>& backup() { return b.m().m_backup_ram; }
  fs::path nv() const { return dir / "tv2a_unit.nv"; }
  fs::path dir = test::scratch_dir() / "nvram";
  Board b;
};

TEST_F(Model2Nvram, file_sizes) {
  struct Case {
    size_t size;
    bool loads;
  } cases[] = {{16383, false}, {16384, true}, {20000, true}, {0, false}};
  for (const Case& c : cases) {
    LogCapture log;
    Board fresh;
    fresh.set_program();
    ASSERT_TRUE(fresh.init());
    fs::create_directories(dir);
    write_file(nv(), ramp(c.size, 9));
    fresh.m().set_nvram_dir(dir.string());
    // A marker unlike either expected first byte, 0xFF or 9: a refused file must end in RAM filled
    // with 0xFF, not in RAM left as it was.
    fresh.m().m_backup_ram[0] = 0x11;
    fresh.m().load_nvram();
    const std::string text = log.text();
    if (c.loads) {
      EXPECT_EQ(fresh.m().m_backup_ram, ramp(16384, 9)) << c.size;
      EXPECT_NE(text.find("loaded nvram from " + nv().string()), std::string::npos) << text;
      EXPECT_EQ(text.find("wrong size"), std::string::npos) << text;
    } else {
      EXPECT_EQ(fresh.m().m_backup_ram, std::vector<u8>(16384, 0xFF)) << c.size;
      EXPECT_NE(text.find("nvram '" + nv().string() + "' is the wrong size; starting blank"),
                std::string::npos)
          << text;
    }
  }
}

TEST_F(Model2Nvram, region_defaults_come_first_and_only_at_their_exact_size) {
  b.roms.set_region("backup1", ramp(8192, 1));
  b.roms.set_region("eeprom", ramp(128, 5));
  init();
  b.m().load_nvram();
  EXPECT_EQ(backup(), std::vector<u8>(16384, 0xFF));  // 8 KiB is ignored
  // An EEPROM word is stored low byte first: the ramp from 5 begins 05 06, so word 0 is 0x0605.
  EXPECT_EQ(b.m().m_eeprom.word(0), 0x0605);

  Board full;
  full.set_program();
  full.roms.set_region("backup1", ramp(16384, 1));
  ASSERT_TRUE(full.init());
  full.m().set_nvram_dir(dir.string());
  full.m().load_nvram();
  EXPECT_EQ(full.m().m_backup_ram, ramp(16384, 1));
  // A file overrides the default.
  fs::create_directories(dir);
  write_file(nv(), ramp(16384, 77));
  full.m().load_nvram();
  EXPECT_EQ(full.m().m_backup_ram, ramp(16384, 77));
}

TEST_F(Model2Nvram, without_a_folder_nothing_is_read_or_written) {
  // A default of the exact size is there to be taken, yet the RAM stays at 0xFF: without a folder
  // load_nvram() does not apply defaults either.
  b.roms.set_region("backup1", ramp(16384, 1));
  init();
  b.m().set_nvram_dir("");
  b.m().load_nvram();
  b.m().save_nvram();
  EXPECT_EQ(backup(), std::vector<u8>(16384, 0xFF));
  EXPECT_FALSE(fs::exists(dir));
}

TEST_F(Model2Nvram, save_creates_the_folder_and_round_trips) {
  init();
  b.m().m_backup_ram = ramp(16384, 3);
  b.m().m_eeprom.set_word(5, 0xBEEF);
  b.m().save_nvram();
  EXPECT_EQ(read_file(nv()), ramp(16384, 3));
  EXPECT_EQ(read_file(dir / "tv2a_unit.eeprom").size(), 128u);
  Board again;
  again.set_program();
  ASSERT_TRUE(again.init());
  again.m().set_nvram_dir(dir.string());
  again.m().load_nvram();
  EXPECT_EQ(again.m().m_backup_ram, ramp(16384, 3));
  EXPECT_EQ(again.m().m_eeprom.word(5), 0xBEEF);
}

TEST_F(Model2Nvram, failed_writes_warn_with_the_path_and_keep_what_was_there) {
  init();
  LogCapture log;
  // A folder that cannot be made: a file stands in its place.
  fs::create_directories(dir.parent_path());
  // The path of the folder itself becomes a file, so save_nvram() gets no further than creating
  // the folder and leaves those three bytes alone.
  write_file(dir, {1, 2, 3});
  b.m().save_nvram();
  std::string text = log.text();
  EXPECT_NE(text.find("could not create '" + dir.string() + "': "), std::string::npos) << text;
  EXPECT_EQ(read_file(dir), (std::vector<u8>{1, 2, 3}));
  // An image that cannot be replaced: a folder has its name. The EEPROM
  // image is still written.
  fs::remove(dir);
  fs::create_directories(nv());
  // The file inside gives the folder contents whose survival can be checked after the failed
  // write.
  write_file(nv() / "keep", {7});
  b.m().save_nvram();
  text = log.text();
  EXPECT_NE(text.find("could not write nvram to '" + nv().string() + "': "), std::string::npos) << text;
  EXPECT_EQ(read_file(nv() / "keep"), std::vector<u8>{7});
  EXPECT_EQ(read_file(dir / "tv2a_unit.eeprom").size(), 128u);
  // A replacement that fails must not leave its temporary file behind either.
  for (const auto& entry : fs::directory_iterator(dir))
    EXPECT_EQ(entry.path().filename().string().find(".tmp"), std::string::npos) << entry.path();
}

using Determinism = test::Replay;

class Model2States : public ::testing::TestWithParam<Determinism> {};

TEST_P(Model2States, a_loaded_state_replays_byte_for_byte) {
  const Determinism& d = GetParam();
  test::expect_state_replays(d.set, d.first, d.then);
}

// gtest needs a distinct name for each case, and tv2a_tgp stands here three times, so the set
// alone could not name it.
INSTANTIATE_TEST_SUITE_P(Sets, Model2States,
                         ::testing::Values(Determinism{"tv2a_tgp", 0, 2}, Determinism{"tv2a_tgp", 1, 1},
                                           Determinism{"tv2a_tgp", 5, 3},
                                           Determinism{"tv2a_timing", 2, 2},
                                           Determinism{"tv2a_frames", 3, 3},
                                           Determinism{"tv2a_idle", 3, 2}),
                         test::replay_name);

TEST(Model2StateLoad, raises_every_generation_once_and_clears_the_frame) {
  std::unique_ptr<Machine> m = load_set("tv2a_tgp");
  ASSERT_NE(m, nullptr);
  run(*m, 2);
  Model2MachineBase& v = *m->as_model2_base();
  v.clear_palette_dirty();
  const u64 before[4] = {v.texture_generation(), v.pens_generation(), v.tile_ram_generation(),
                         v.char_ram_generation()};
  // The image is of the machine's present state, so the RAM does not differ after the load. The
  // generations rise all the same, which tells whoever caches by them to fetch again.
  const std::vector<u8> image = save(*m);
  ASSERT_TRUE(m->load_state_data(image));
  EXPECT_EQ(v.texture_generation(), before[0] + 1);
  EXPECT_EQ(v.pens_generation(), before[1] + 1);
  EXPECT_EQ(v.tile_ram_generation(), before[2] + 1);
  EXPECT_EQ(v.char_ram_generation(), before[3] + 1);
  EXPECT_TRUE(v.palette_dirty());
  EXPECT_TRUE(v.render_frame().polygons.empty());
}

TEST(Model2StateLoad, truncated_or_damaged_images_roll_back) {
  std::unique_ptr<Machine> m = load_set("tv2a_tgp");
  ASSERT_NE(m, nullptr);
  run(*m, 3);
  const std::vector<u8> good = save(*m);
  // One more frame moves the machine off the good image; a bad image that was applied in part
  // would then show as a difference from current.
  run(*m, 1);
  const std::vector<u8> current = save(*m);
  const u64 generation = m->as_model2_base()->texture_generation();
  // The body starts after "TOVRINST", the version, the name and the board.
  const size_t body = 8 + 4 + 4 + std::string("tv2a_tgp").size() + 4;
  // For tv2a_tgp the header is 8 + 4 + 4 + 8 + 4 = 28 bytes, so the shortest cut keeps a whole
  // header and no body at all, and the longest lacks only the final byte.
  std::vector<std::vector<u8>> bad;
  for (size_t keep : {body, body + 100, good.size() / 2, good.size() - 1})
    bad.emplace_back(good.begin(), good.begin() + std::ptrdiff_t(keep));
  // The i960's resumed-transfer word count: more words than a transfer has.
  std::vector<u8> damaged = good;
  damaged[body + 12] = 99;
  bad.push_back(damaged);
  // A frame start far beyond the master cycle counter (the body ends with
  // master, frame start, frames, the pending enable and its deadline and
  // flag, the credit, the input block and the two polygon counts): a frame
  // that would never end.
  damaged = good;
  // Eight bytes of 0xFF make the frame start the largest 64-bit value.
  for (size_t i = 0; i < 8; ++i) damaged[damaged.size() - 65 + i] = 0xFF;
  bad.push_back(damaged);
  for (const std::vector<u8>& image : bad) {
    EXPECT_FALSE(m->load_state_data(image)) << image.size();
    EXPECT_EQ(first_difference(save(*m), current), -1) << image.size();
  }
  // A refused load leaves the generation alone too, since the contents it stands for have not
  // changed.
  EXPECT_EQ(m->as_model2_base()->texture_generation(), generation);
  ASSERT_TRUE(m->load_state_data(good));
  EXPECT_EQ(first_difference(save(*m), good), -1);
}

TEST(Model2StateLoad, a_state_is_refused_mid_frame_and_for_another_set) {
  std::unique_ptr<Machine> m = load_set("tv2a_tgp");
  std::unique_ptr<Machine> other = load_set("tv2a_idle");
  ASSERT_NE(m, nullptr);
  ASSERT_NE(other, nullptr);
  const std::vector<u8> image = save(*m);
  EXPECT_FALSE(other->load_state_data(image));
  auto& board = dynamic_cast<Model2&>(*m);
  // The mark is set by hand to put the machine in the middle of a frame. Saving and loading are
  // then both refused, even for an image that is the machine's own.
  board.m_in_frame = 1;
  std::vector<u8> out;
  EXPECT_FALSE(m->save_state_data(out));
  EXPECT_FALSE(m->load_state_data(image));
  board.m_in_frame = 0;
}

}  // namespace
}  // namespace vrn::hw
