// The asynchronous software renderer: one frame behind on its own thread,
// with the tile surfaces taken from the video or composed on the render
// thread. These run under the thread sanitizer too (label tsan): the
// machine keeps changing its memories and overlay while pictures are drawn.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <thread>
#include <vector>

#include "hw/model2/async_softrender.h"
#include "hw/model2/model2_softrender.h"
#include "hw/model2/model2_video.h"
#include "tests/hw/model2/fake_model2_machine.h"

namespace vrn::hw {
namespace {

using test::FakeModel2Machine;

constexpr u32 N = Model2SoftRenderer::picture_pixels;

// Power-on memories with something to show in every layer.
void fill_memories(FakeModel2Machine& m, u32 seed) {
  std::mt19937 rng(seed);
  for (auto& b : m.m_tile_ram) b = u8(rng());
  for (u32 layer = 0; layer < 4; ++layer) {
    m.m_tile_ram[(0x5004 + layer) * 2 + 1] &= 0x1F;  // enabled, no split
    m.m_tile_ram[(0x5000 + layer) * 2 + 1] &= 0x7F;  // no row scroll
  }
  for (auto& b : m.m_char_ram) b = u8(rng());
  for (auto& e : m.m_palette) e = u16(rng() & 0x7FFF);
  for (auto& e : m.m_color_xlat) e = u16(rng());
  for (auto& b : m.m_luma) b = u8(rng());
  for (auto& sheet : m.m_texture) {
    for (auto& w : sheet) w = rng();
  }
  m.wire_video();
}

RenderPolygon random_polygon(std::mt19937& rng, bool model1) {
  RenderPolygon p;
  p.count = u8(3 + rng() % 6);
  const float cx = float(rng() % (496 * 16)) / 16.0f, cy = float(rng() % (384 * 16)) / 16.0f;
  const float r = float(4 + rng() % 60);
  for (u32 i = 0; i < p.count; ++i) {
    const float a = 6.2831853f * float(i) / float(p.count);
    p.vertices[i].x = std::round((cx + r * std::cos(a)) * 16.0f) / 16.0f;
    p.vertices[i].y = std::round((cy + r * std::sin(a)) * 16.0f) / 16.0f;
    p.vertices[i].z = float(1 + rng() % 200);
    p.vertices[i].u = float(rng() % 4096);
    p.vertices[i].v = float(rng() % 4096);
  }
  p.flags = model1 ? u16(rng() % 2 ? RenderPolygon::stippled : 0) : u16(rng());
  p.tone = u16(rng());
  p.texture = u16(rng());
  p.color = u16(rng());
  p.light = u8(rng());
  p.lod = i32(rng() % 2000) - 500;
  p.clip_x1 = 496;
  p.clip_y1 = 384;
  if (model1) p.flat_color = i32(rng() | 0x80000000u);
  return p;
}

// One emulated frame's work on the memories, the same for the same frame
// number whichever machine runs it.
void program(FakeModel2Machine& m, u32 frame) {
  std::mt19937 rng(frame * 2654435761u + 17);
  for (u32 k = 0; k < 200; ++k) m.write_tile_word(rng() % 0x4000, u16(rng()));
  m.write_tile_word(0x5000 + frame % 4, u16(frame * 3 & 0x1FF));
  m.write_tile_word(0x6000 + rng() % 0x600, u16(rng()));
  u8 glyph[32];
  for (auto& b : glyph) b = u8(rng());
  m.write_char((rng() % 0x4000) * 32, glyph);
  for (u32 k = 0; k < 16; ++k) m.write_palette(rng() % 0x2000, u16(rng() & 0x7FFF));
  if (!m.m_model1) {
    for (u32 k = 0; k < 8; ++k) m.write_luma(rng() % 0x8000, u8(rng()));
    if (frame % 4 == 1) m.write_texture(i32(rng() & 1), rng() % 0x80000, rng());
  }
  m.m_frame.polygons.clear();
  for (u32 k = 0; k < 60; ++k) m.m_frame.polygons.push_back(random_polygon(rng, m.m_model1));
  if (m.m_model1) {
    std::vector<RenderPolygon> overlay;
    for (u32 k = 0; k < 6; ++k) overlay.push_back(random_polygon(rng, true));
    m.set_overlay(std::move(overlay), i32(frame % 7) - 3);
  }
}

struct Case {
  bool model1;
  bool compose_here;
};

class SoftRenderAsync : public testing::TestWithParam<Case> {};

// Over 30 frames the asynchronous picture is the synchronous one of the
// frame before, while the machine changes everything it holds meanwhile.
TEST_P(SoftRenderAsync, the_picture_is_the_synchronous_one_a_frame_later) {
  const Case c = GetParam();
  FakeModel2Machine a(c.model1), b(c.model1);
  fill_memories(a, 5);
  fill_memories(b, 5);
  a.reset();
  b.reset();
  Model2SoftRenderer async_renderer, sync_renderer;
  AsyncSoftRenderer async(async_renderer);
  std::vector<u32> target(N, 0), expected(N, 0);
  for (u32 frame = 0; frame < 30; ++frame) {
    a.m_program = b.m_program = [frame](FakeModel2Machine& m) { program(m, frame); };
    a.run_frame();  // while the previous picture is drawn
    async.wait();
    if (frame > 0) {
      ASSERT_TRUE(target == expected) << "picture of frame " << frame - 1;
    }
    b.run_frame();
    b.compose_video();
    sync_renderer.render_machine(b, b.render_frame(), expected);
    if (c.compose_here) {
      if (a.palette_dirty()) {
        a.video().update_pens();
        a.clear_palette_dirty();
      }
    } else {
      a.compose_video();
    }
    async.submit(a, target, c.compose_here);
    if (a.m_model1) {
      // The board rewrites its overlay list and shift while the picture,
      // and its composition, are under way; the next frame's program sets
      // them again, as on the synchronous board.
      std::vector<RenderPolygon> list = a.m_video.m_overlay_polygons;
      for (i32 k = 0; k < 50; ++k) a.set_overlay(list, k);
    }
  }
  async.wait();
  EXPECT_TRUE(target == expected) << "picture of the last frame";
  EXPECT_EQ(async.submits(), 30u);
  EXPECT_GT(async_renderer.pixels_written(), 0u);
  EXPECT_EQ(async_renderer.pixels_written(), sync_renderer.pixels_written());
}

INSTANTIATE_TEST_SUITE_P(modes, SoftRenderAsync,
                         testing::Values(Case{false, false}, Case{false, true},
                                         Case{true, false}, Case{true, true}),
                         [](const testing::TestParamInfo<Case>& info) {
                           return std::string(info.param.model1 ? "model1" : "model2") +
                                  (info.param.compose_here ? "_own_composition"
                                                           : "_surface_swap");
                         });

TEST(SoftRenderAsyncCopies, textures_are_copied_once_per_generation) {
  FakeModel2Machine m;
  fill_memories(m, 9);
  m.reset();
  m.compose_video();
  Model2SoftRenderer r;
  AsyncSoftRenderer async(r);
  std::vector<u32> target(N);
  async.submit(m, target, false);
  async.wait();  // the renderer is the render thread's until its picture is done
  EXPECT_GE(r.thread_setting(), 1u);
  r.set_thread_setting(2);  // later submissions leave the setting alone
  async.submit(m, target, true);
  async.wait();
  EXPECT_EQ(async.texture_copies(), 1u);
  EXPECT_EQ(r.thread_setting(), 2u);
  m.write_texture(1, 5, 0x12345678);
  async.submit(m, target, false);
  async.submit(m, target, false);
  EXPECT_EQ(async.texture_copies(), 2u);
  EXPECT_EQ(async.m_sheet_copies[1][5], 0x12345678u);
  async.invalidate();
  async.submit(m, target, false);
  EXPECT_EQ(async.texture_copies(), 3u);
  FakeModel2Machine other;
  async.submit(other, target, false);
  EXPECT_EQ(async.texture_copies(), 4u);
  async.wait();
  EXPECT_GE(async.last_ms(), 0.0);
  EXPECT_EQ(async.submits(), 6u);
}

TEST(SoftRenderAsyncCopies, a_short_target_is_left_alone_and_wait_returns) {
  FakeModel2Machine m;
  fill_memories(m, 3);
  m.compose_video();
  Model2SoftRenderer r;
  AsyncSoftRenderer async(r);
  std::vector<u32> target(N - 1, 7);
  async.submit(m, target, true);
  async.wait();
  EXPECT_TRUE(std::all_of(target.begin(), target.end(), [](u32 p) { return p == 7; }));
}

TEST(SoftRenderAsyncCopies, destroying_it_while_busy_finishes_the_picture) {
  FakeModel2Machine m;
  fill_memories(m, 4);
  program(m, 0);
  std::vector<u32> target(N, 7);
  {
    Model2SoftRenderer r;
    AsyncSoftRenderer async(r);
    async.submit(m, target, true);
  }
  EXPECT_EQ(std::count(target.begin(), target.end(), 7u), 0);
}

}  // namespace
}  // namespace vrn::hw
