// The base Model 2 board in a wide picture, on synthetic regions of a set
// named like the Daytona sets: the light guns' widened ranges, the program
// patch and its call hook, and the sky panorama search and its checks.
#include <gtest/gtest.h>

#include <cstring>

#include "model2_fixture.h"

namespace vrn::hw {
namespace {

using test::BoardO;

constexpr u32 patch_at = 0x1000;
constexpr u32 search_at = 0x1100;
constexpr u32 scroll_address = 0x500800;
constexpr u32 table_address = 0x500900;
constexpr u32 descriptor = 0x2000200;
constexpr u32 other_descriptor = 0x2000300;  // all zeros: no panorama
constexpr u32 rows = 4;

void put32(std::vector<u8>& v, size_t at, u32 value) { std::memcpy(v.data() + at, &value, 4); }
void put16(std::vector<u8>& v, size_t at, u16 value) { std::memcpy(v.data() + at, &value, 2); }

u16 sky_tile(u32 column, u32 row) { return u16(0x100 + column * 7 + row * 3); }

// What the search finds in "maincpu": the scroll loads at `search_at`, a
// branch to the table pointer's load and that load.
struct Program {
  u32 scroll = scroll_address;
  i32 branch_displacement = 0x1200 - (search_at + 24);
  u32 target_word = 0x90A03000;
};

std::vector<u8> daytona_program(const Program& p) {
  std::vector<u8> bytes(0x4000, 0);
  const std::vector<u8> boot = test::assemble_program("main:\n    ret\n");
  EXPECT_LT(boot.size(), size_t(patch_at));
  std::copy(boot.begin(), boot.end(), bytes.begin());
  put32(bytes, patch_at, 0x8C383000);
  put32(bytes, patch_at + 4, 0x005016C0);
  const u32 words[6] = {0x88A03000, p.scroll, 0x88A83000, p.scroll - 2, 0x8CB83000, 0xFFFFFF00};
  for (u32 i = 0; i < 6; ++i) put32(bytes, search_at + 4 * i, words[i]);
  put32(bytes, search_at + 24, 0x09000000 | (u32(p.branch_displacement) & 0xFFFFFF));
  put32(bytes, 0x1200, p.target_word);
  put32(bytes, 0x1204, table_address);
  return bytes;
}

// "main_data": the table pointer's target holds the descriptor, whose eight
// groups of 32 columns follow at 0x1000 steps.
std::vector<u8> panorama_data(u32 group_2_stride = 32) {
  std::vector<u8> bytes(0x10000, 0);
  put32(bytes, 0x100, descriptor);
  put32(bytes, 0x104, other_descriptor);
  for (u32 k = 0; k < 8; ++k) {
    const u32 g = 0x1000 + k * 0x1000;
    put32(bytes, 0x200 + 8 + 4 * k, 0x2000000 + g);
    const u32 stride = k == 2 ? group_2_stride : 32;
    put32(bytes, g + 4, rows);
    put32(bytes, g + 8, stride);
    for (u32 j = 0; j < rows; ++j)
      for (u32 c = 0; c < 32; ++c) put16(bytes, g + 12 + 2 * (j * stride + c), sky_tile(k * 32 + c, j));
  }
  return bytes;
}

class Widescreen : public ::testing::Test {
 protected:
  void init(const char* name = "daytonatest", Program p = {}, std::vector<u8> data = panorama_data()) {
    b = std::make_unique<BoardO>(name);
    b->roms.set_region("maincpu", daytona_program(p));
    b->roms.set_region("main_data", std::move(data));
    ASSERT_TRUE(b->init());
    // The game's pointer to its table, and its layer showing the panorama
    // from column 0 at scroll 0.
    put32(m().m_work_ram, table_address - 0x500000, 0x2000100);
    for (u32 r = 0; r < rows; ++r)
      for (u32 c = 0; c < 64; ++c) put16(m().m_video.m_tile_shadow, 0x4000 + ((r + 6) * 64 + c) * 2, sky_tile(c, r));
  }
  Model2Original& m() { return b->m(); }
  u32 program_word(u32 offset) { return m().read32(offset); }
  std::unique_ptr<BoardO> b;
};

TEST(WidenGunRange, table) {
  struct Case {
    rom::GunAxis in;
    u32 columns;
    u16 lo, hi;
  } cases[] = {
      {{100, 900, 0x200}, 62, 0, 1000},   // d = (800 x 62 + 248) / 496 = 100
      {{300, 700, 0x200}, 62, 250, 750},  // d = 50
      {{0, 0x3FF, 0x200}, 0, 0, 1023},
      {{10, 1000, 0x200}, 496, 0, 1023},  // both clamps
      {{500, 400, 0x200}, 62, 500, 400},  // an empty span widens by nothing
  };
  for (const Case& c : cases) {
    const rom::GunAxis out = widen_gun_range(c.in, c.columns);
    EXPECT_EQ(out.min, c.lo) << c.in.min << ".." << c.in.max;
    EXPECT_EQ(out.max, c.hi) << c.in.min << ".." << c.in.max;
    EXPECT_EQ(out.rest, c.in.rest);
  }
}

TEST(WidescreenGuns, extra_width_widens_the_advanced_boards_x_ranges_only) {
  BoardO b("gunner");
  b.game.devices = {"model1io2"};
  b.game.has_lightgun = true;
  b.game.lightgun = {rom::GunAxis{20, 480, 0x100}, rom::GunAxis{100, 900, 0x200},
                     rom::GunAxis{20, 480, 0x100}, rom::GunAxis{300, 700, 0x200}};
  b.set_program();
  ASSERT_TRUE(b.init());
  Model2Original& m = b.m();
  EXPECT_EQ(m.m_io2.m_gun_ranges[1].minimum, 100);
  m.set_extra_width(62);
  EXPECT_EQ(m.m_io2.m_gun_ranges[0].minimum, 20);
  EXPECT_EQ(m.m_io2.m_gun_ranges[0].maximum, 480);
  EXPECT_EQ(m.m_io2.m_gun_ranges[1].minimum, 0);
  EXPECT_EQ(m.m_io2.m_gun_ranges[1].maximum, 1000);
  EXPECT_EQ(m.m_io2.m_gun_ranges[3].minimum, 250);
  EXPECT_EQ(m.m_io2.m_gun_ranges[3].maximum, 750);
  EXPECT_EQ(m.m_geo.extra_width(), 62);
}

TEST_F(Widescreen, patch_on_and_off) {
  init();
  m().set_widescreen_patch(true);
  EXPECT_EQ(m().m_patch_offset, patch_at);
  EXPECT_EQ(program_word(patch_at + 4), 0x00501B00u);
  EXPECT_EQ(m().m_cpu.m_call_hook.target, patch_at);
  EXPECT_NE(m().m_cpu.m_call_hook.fn, nullptr);
  m().set_widescreen_patch(true);  // no change, no search
  m().set_widescreen_patch(false);
  EXPECT_EQ(program_word(patch_at + 4), 0x005016C0u);
  EXPECT_EQ(m().m_cpu.m_call_hook.fn, nullptr);
  EXPECT_EQ(m().read32(0x5010F4), 5000u);
  // The offset found once is kept.
  put32(m().m_work_ram, 0x10F4, 0);
  m().set_widescreen_patch(true);
  EXPECT_EQ(program_word(patch_at + 4), 0x00501B00u);
  EXPECT_EQ(m().m_patch_offset, patch_at);
}

TEST_F(Widescreen, other_sets_are_never_patched_or_searched) {
  init("desert");
  m().set_widescreen_patch(true);
  EXPECT_EQ(m().m_patch_applied, 0);
  EXPECT_EQ(program_word(patch_at + 4), 0x005016C0u);
  EXPECT_EQ(m().m_cpu.m_call_hook.fn, nullptr);
  m().set_extra_width(62);
  m().run_frame();
  EXPECT_EQ(m().sky_panorama(), nullptr);
  EXPECT_EQ(m().m_table_address, 0u);
}

TEST_F(Widescreen, hook_copies_the_list_and_adds_the_cells_it_points_to) {
  init();
  std::vector<u8>& w = m().m_work_ram;
  // Current cell row 8, column 8; the list's two cells lie to its right.
  w[0x16C0] = 2;
  w[0x16C1] = 0x89;
  w[0x16C2] = 0x8A;
  // g13 at the start of work RAM; its word at 0x2E is the current cell.
  m().m_cpu.set_reg(cpu::i960::Core::reg_g0 + 13, 0x500000);
  put16(w, 0x2E, 0x88);
  m().widen_track_cells();
  EXPECT_EQ(w[0x1B01], 0x89);
  EXPECT_EQ(w[0x1B02], 0x8A);
  const u32 n = w[0x1B00];
  EXPECT_GT(n, 2u);
  // Every added cell lies on the list's side (column 8 or more), 3 to 15
  // rings out, and is marked in the cell mask.
  for (u32 i = 3; i <= n; ++i) {
    const u8 cell = w[0x1B00 + i];
    EXPECT_GE(cell & 15, 8) << i;
    EXPECT_TRUE(w[0x1520 + (cell >> 3)] & (1 << (cell & 7))) << i;
  }
  EXPECT_EQ(m().read32(0x5010F4), 50000u);
}

TEST_F(Widescreen, hook_only_copies_when_g13_is_outside_work_ram) {
  init();
  std::vector<u8>& w = m().m_work_ram;
  w[0x16C0] = 70;  // more than the 63 entries the copy takes
  for (u32 i = 1; i <= 70; ++i) w[0x16C0 + i] = u8(i);
  for (u32 g13 : {0x400000u, 0x5FFFD8u}) {
    m().m_cpu.set_reg(cpu::i960::Core::reg_g0 + 13, g13);
    m().widen_track_cells();
    EXPECT_EQ(w[0x1B00], 70) << "the count byte is copied as it is";
    EXPECT_EQ(w[0x1B00 + 63], 63);
    EXPECT_EQ(w[0x1B00 + 64], 0) << "entries past 63 are not copied";
    EXPECT_EQ(m().read32(0x5010F4), 0u);
  }
}

TEST_F(Widescreen, no_panorama_at_4_by_3) {
  init();
  for (int f = 0; f < 2; ++f) m().run_frame();
  EXPECT_EQ(m().sky_panorama(), nullptr);
  EXPECT_EQ(m().m_search_done, 0) << "never updated, never searched";
}

TEST_F(Widescreen, panorama_found_and_checked_against_the_layer) {
  init();
  m().set_extra_width(62);
  m().update_sky_panorama();
  EXPECT_EQ(m().m_scroll_address, scroll_address);
  EXPECT_EQ(m().m_table_address, table_address);
  const Model2MachineBase::SkyPanorama* p = m().sky_panorama();
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->row_count, rows);
  EXPECT_EQ(p->first_row, 6u);
  EXPECT_EQ(p->layer_plus_one, 2u);
  EXPECT_EQ(p->origin_x, 0u);
  EXPECT_EQ(p->names[3][200], sky_tile(200, 3));
  EXPECT_EQ(p->names[4][0], 0) << "rows past the panorama stay 0";
  const u64 generation = p->generation;
  // The layer no longer shows it: no panorama this frame, nothing parsed.
  for (u32 c = 0; c < 64; ++c) put16(m().m_video.m_tile_shadow, 0x4000 + (6 * 64 + c) * 2, 0);
  for (u32 c = 0; c < 64; ++c) put16(m().m_video.m_tile_shadow, 0x4000 + (9 * 64 + c) * 2, 0);
  m().update_sky_panorama();
  EXPECT_EQ(m().sky_panorama(), nullptr);
  EXPECT_EQ(m().m_panorama.generation, generation);
  m().set_extra_width(0);
  EXPECT_EQ(m().sky_panorama(), nullptr);
}

TEST_F(Widescreen, a_stride_31_group_is_no_panorama_and_is_remembered) {
  init("daytonatest", {}, panorama_data(31));
  m().set_extra_width(62);
  m().update_sky_panorama();
  EXPECT_EQ(m().sky_panorama(), nullptr);
  EXPECT_EQ(m().m_last_descriptor, descriptor);
  EXPECT_EQ(m().m_rows_found, 0u);
  const u64 generation = m().m_panorama.generation;
  m().update_sky_panorama();
  EXPECT_EQ(m().m_panorama.generation, generation) << "not parsed again";
  // A new pointer from the game is parsed again.
  put32(m().m_work_ram, table_address - 0x500000, 0x2000104);
  m().update_sky_panorama();
  EXPECT_EQ(m().m_panorama.generation, generation + 1);
  EXPECT_EQ(m().m_last_descriptor, other_descriptor);
  EXPECT_EQ(m().sky_panorama(), nullptr);
}

TEST_F(Widescreen, pointers_outside_their_blocks_give_no_panorama) {
  struct Case {
    const char* what;
    Program program;
    bool found;  // the search's result
  } cases[] = {
      {"a branch target past the searched bytes", {scroll_address, 0x7FFFF0}, false},
      {"a branch target before the program", {scroll_address, -0x800000}, false},
      {"another instruction at the target", {scroll_address, 0x1200 - (search_at + 24), 0x12345678},
       false},
      {"a scroll word at the end of work RAM", {0x5FFFFF}, true},
  };
  for (const Case& c : cases) {
    init("daytonatest", c.program);
    m().set_extra_width(62);
    m().run_frame();
    EXPECT_EQ(m().sky_panorama(), nullptr) << c.what;
    EXPECT_EQ(m().m_search_done, 1) << c.what;
    EXPECT_EQ(m().m_table_address != 0, c.found) << c.what;
  }
}

}  // namespace
}  // namespace vrn::hw
