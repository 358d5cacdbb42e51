// The 2A-CRX board's frame loop as the host sees it between frames: time,
// the vblank work on the tile video and the software picture.
#include <gtest/gtest.h>

#include <algorithm>

#include "model2_fixture.h"

namespace vrn::hw {
namespace {

using test::Board;

class Model2Frame : public ::testing::Test {
 protected:
  void SetUp() override {
    b.set_program();
    ASSERT_TRUE(b.init());
  }
  Board b;
};

TEST_F(Model2Frame, frames_start_434600_cycles_apart_whatever_the_last_slice_ran_over) {
  Model2& m = b.m();
  for (u64 f = 1; f <= 5; ++f) {
    m.run_frame();
    EXPECT_EQ(m.frames_run(), f);
    EXPECT_EQ(m.m_frame_start, f * Model2::frame_cycles);
    // The overshoot of the last instruction is carried, never lost.
    EXPECT_GE(m.master_cycles(), m.m_frame_start);
    EXPECT_LT(m.master_cycles(), m.m_frame_start + 64);
    EXPECT_EQ(m.m_in_frame, 0);
  }
  m.reset();
  EXPECT_EQ(m.master_cycles(), 0u);
  EXPECT_EQ(m.frames_run(), 0u);
}

TEST_F(Model2Frame, tile_ram_reaches_the_video_at_vertical_blank) {
  Model2& m = b.m();
  m.write16(0x1000010, 0x1234);
  EXPECT_EQ(m.tile_ram_generation(), 2u);
  EXPECT_EQ(m.tile_ram()[0x10], 0);  // the shadow still holds the old word
  m.run_frame();
  EXPECT_EQ(m.tile_ram()[0x10], 0x34);
  EXPECT_EQ(m.tile_ram()[0x11], 0x12);
  EXPECT_EQ(m.tile_ram_generation(), 3u);
  m.run_frame();
  EXPECT_EQ(m.tile_ram_generation(), 3u);  // nothing changed
}

TEST_F(Model2Frame, sync_registers_move_the_display_offsets) {
  Model2& m = b.m();
  m.write16(0x1040000, 0x0010);
  m.write16(0x1160000, 0xFFF0);  // the mirror with bit 20 set
  EXPECT_EQ(m.video().m_x_offset, 84 + 16);
  EXPECT_EQ(m.video().m_y_offset, 130 - 16);
  m.reset();
  EXPECT_EQ(m.video().m_x_offset, 84);
  EXPECT_EQ(m.video().m_y_offset, 130);
}

TEST_F(Model2Frame, render_test_mode_shows_the_framebuffer_of_the_frame_parity) {
  Model2& m = b.m();
  std::fill(m.m_framebuffer[0].begin(), m.m_framebuffer[0].end(), u16(0x7FFF));
  // Component 31 of each colour, at the column the read-back uses, is bright.
  for (u32 table = 0; table < 3; ++table) m.m_color_xlat_ram[table * 0x2000 + 31 * 256 + 0x40] = 0xFF;
  m.write32(0x10000000, 1);
  m.compose_video();
  EXPECT_FALSE(m.palette_dirty());
  const auto lit = [&] {
    return std::count_if(m.video().m_below.begin(), m.video().m_below.end(),
                         [](u32 p) { return (p & 0x00FFFFFF) != 0; });
  };
  const auto even = lit();
  m.m_frames = 1;  // odd frames show framebuffer 1, which is all zero
  m.compose_video();
  EXPECT_GT(even, lit());
}

// A program that loads an interrupt map of zeros leaves every line in IAC
// mode, and it enables the vertical blank and clears its request again and
// again: the line changes twice a frame, and the log has one line of it for
// the whole run and its count at the close.
TEST(Model2Log, iac_mode_lines_are_logged_once_a_run) {
  Board b;
  b.set_program(
      "main:\n"
      "    lda 0xFF000004, r4\n"
      "    lda zero_map, r5\n"
      "    synmov r4, r5\n"
      "    mov 1, r4\n"
      "    st r4, INTENA\n"
      "loop:\n"
      "    lda 0xFFFFFFFE, r6\n"
      "    st r6, INTREQ\n"
      "    b loop\n"
      "zero_map:\n"
      "    .word 0\n");
  ASSERT_TRUE(b.init());
  test::LogCapture log;
  log::set_level(log::warn);
  test::run(b.m(), 30);
  const std::string text = log.text();
  const std::string kind = "i960: interrupt line %d is in IAC mode, which is unsupported";
  const size_t first = text.find("[WARN ] i960: interrupt line 0 is in IAC mode");
  const size_t count = text.find("[WARN ] log: ");
  ASSERT_NE(first, std::string::npos) << text;
  ASSERT_NE(count, std::string::npos) << text;
  EXPECT_NE(text.find(" more lines like \"" + kind + "\"", count), std::string::npos) << text;
  EXPECT_EQ(text.find("[WARN ] i960:", first + 1), std::string::npos) << text;
  EXPECT_GE(std::stoul(text.substr(count + 13)), 30u) << "a line a frame at least";
}

}  // namespace
}  // namespace vrn::hw
