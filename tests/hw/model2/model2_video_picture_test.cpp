// Composition against the independent reference composer: every fixture of
// tests/tools/picref/tiles.py, byte for byte.
#include <gtest/gtest.h>

#include <algorithm>

#include "tests/hw/model2/fake_model2_machine.h"
#include "tests/hw/model2/picref_fixture.h"

namespace vrn::test {
namespace {

// The cases the reference knows; ReferenceListsTheseCases keeps the two in step.
const char* const kCases[] = {
    "plain",         "row_scroll",        "mixed_scroll",      "split1",
    "split2",        "split3",            "split1_row_scroll", "split2_row_scroll",
    "split3_row_scroll", "split1_v100",   "split2_h3f0",       "mask_8000",
    "masks",         "override",          "disabled",          "all_disabled",
    "pair_b_clear",  "categories",        "short_view",        "direct_colour",
    "brightness",    "overlay",           "overlay_shift",     "band",
    "framebuffer_default", "framebuffer_moved", "override_sequence",
};

// A board as the fixture describes it.
void load_board(FakeModel2Machine& board, const TilesFixture& fx) {
  // The vector is cut to the fixture's view size, so a short view is a tile RAM that really ends
  // early. The smaller of the two sizes is taken because copying past the end of the fixture's
  // data would be undefined.
  board.m_tile_ram.assign(fx.tile.begin(),
                          fx.tile.begin() + std::min(fx.tile.size(), fx.tile_view_bytes));
  board.m_char_ram = fx.chars;
  board.m_palette = fx.palette;
  board.m_color_xlat = fx.xlat;
  board.m_video.m_direct_color = fx.direct_color;
  board.m_video.set_brightness(fx.brightness);
  // The RAM vectors have their final contents by now. Assigning to one later could move its
  // storage and leave a span into it dangling.
  board.wire_video();
  board.m_video.m_window_override = fx.window_override;
  board.m_video.m_x_offset = fx.x_offset;
  board.m_video.m_y_offset = fx.y_offset;
  board.set_overlay(fx.polygons, fx.overlay_shift);
  if (!fx.framebuffer.empty()) {
    board.m_framebuffer[0] = fx.framebuffer;
    board.m_render_test = true;
    board.m_display_bank = 0;
  }
}

class Model2VideoPicture : public ::testing::TestWithParam<const char*> {};

TEST_P(Model2VideoPicture, MatchesReference) {
  if (!python3_available()) GTEST_SKIP() << "python3 is missing; the reference cannot run";
  std::string error;
  auto fx = make_tiles_fixture(GetParam(), error);
  ASSERT_TRUE(fx) << error;
  auto board = std::make_unique<FakeModel2Machine>(fx->direct_color);
  load_board(*board, *fx);
  hw::Model2Video& video = board->m_video;

  if (!fx->override_frames.empty()) {
    // The light-gun sequence: the game fills window mask A or leaves a word
    // of it open, the frame ends, the main loop feeds the port byte.
    for (size_t i = 0; i < fx->override_frames.size(); ++i) {
      const auto& frame = fx->override_frames[i];
      // The whole mask is refilled each frame to close the hole the frame before may have left.
      for (u32 w = 0x6000; w < 0x6600; ++w) board->write_tile_word(w, 0xFFFF);
      // 0xFF7F opens bit 7 of one word, and the hole moves from frame to frame: for i = 2 it is at
      // 0x6000 + 74.
      if (!frame.full) board->write_tile_word(0x6000 + u32(i * 37 % 0x600), 0xFF7F);
      board->run_frame();
      // This runs after the frame, because the override is judged on the tile RAM latched at its
      // vertical blank.
      video.update_window_override(frame.enabled, frame.port);
      ASSERT_EQ(video.m_window_override, frame.expected) << "frame " << i;
    }
    return;
  }

  if (fx->first_row != 0 || fx->last_row != 384) {
    // compose_video() covers the whole surface, so a band of rows calls compose() directly. The
    // snapshot has to come first: compose() reads the layer caches as it left them.
    video.take_layer_snapshot();
    video.compose(video.m_tile_view, video.m_window_override, video.m_pens, video.m_below,
                  video.m_above, video.m_above_select, fx->first_row, fx->last_row);
  } else {
    board->compose_video();
  }
  std::string diff = compare_surfaces(fx->folder, video.m_below, video.m_above,
                                      video.m_above_select, *fx);
  EXPECT_TRUE(diff.empty()) << diff;
  // The picture is written even after a mismatch, since EXPECT does not leave the test, so it is
  // there to look at.
  write_ppm(fx->folder + "/composed.ppm", video.m_below, video.m_above);
}

INSTANTIATE_TEST_SUITE_P(Fixtures, Model2VideoPicture, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param); });

TEST(Model2VideoPictureList, ReferenceListsTheseCases) {
  if (!python3_available()) GTEST_SKIP() << "python3 is missing; the reference cannot run";
  std::vector<std::string> ours(std::begin(kCases), std::end(kCases));
  // Vectors compare in order, so the two lists must agree in sequence as well as in names.
  EXPECT_EQ(tiles_fixture_names(), ours);
}

}  // namespace
}  // namespace vrn::test
