// The 2D side of a Model 3 build: the layer surfaces the composer leaves,
// the letterbox test over them, where the plan places them, and the
// composer kept in bounds by whatever a frame holds.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "hw/model3/video_frame.h"
#include "render/model3/frame_builder.h"
#include "tests/render/model3/scene_fixture.h"

namespace vrn::render::model3 {
namespace {

using hw::model3::VideoFrame;

// Tile-generator VRAM with layer 0 enabled on the surface `surface`; with
// `opaque`, one palette colour is opaque and one name entry uses it, so
// some pixels are drawn.
struct LayerFrame {
  test::Layer0 layer;
  VideoFrame frame;

  LayerFrame(u32 surface, bool opaque) : layer(surface) {
    // Every palette entry transparent: an enabled layer draws nothing.
    for (u32 i = 0; i < 0x8000; ++i) layer.put(0x40000 + i, 0x8000);
    if (opaque) {
      // Entry 0x0014 names 4-bit tile 0x28 and palette 0x10; its row 0 is
      // value 1 throughout, and colour 0x11 is red.
      layer.put(0x40000 + 0x11, 0x001F);
      layer.put(0x28 * 8, 0x11111111);
      layer.put(0x3E000, 0x0014u << 16);
    }
    layer.apply(frame);
    frame.serial = 1;
  }
};

TEST(M3Layers, LetterboxOnlyWithBothLayersBlank) {
  const struct {
    const char* name;
    bool centre;
    bool opaque;
    u32 surface;
    bool letterbox;
  } cases[] = {
      {"blank layers, centring asked for", true, false, 0, true},
      {"blank layers, no centring", false, false, 0, false},
      {"a pixel on the layer under the 3D", true, true, 0, false},
      {"a pixel on the layer over the 3D", true, true, 1, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    LayerFrame f(c.surface, c.opaque);
    f.frame.centre_letterbox = c.centre;
    FrameBuilder builder;
    builder.submit(f.frame, false);
    EXPECT_EQ(builder.letterbox(), c.letterbox);
    EXPECT_EQ(builder.view().letterbox, c.letterbox);
    if (c.opaque) {
      EXPECT_EQ(builder.tilegen().surface(c.surface)[0], 0xFF0000FFu);
    }
  }
}

// Where the two layer surfaces land: the picture rectangle, moved up and
// left by the inset (2 pixels a scale step); widened surfaces span the
// whole output.
TEST(M3Layers, LayerRectangles) {
  const struct {
    const char* name;
    u32 scale, columns, fill;
    PlanRect rect;
    float texture_scale;
    u32 layer_width;
  } cases[] = {
      {"scale 1", 1, 0, 0, {-2, -2, 496, 384}, 0.96875f, 512},
      {"scale 3", 3, 0, 0, {-6, -6, 1488, 1152}, 0.96875f, 512},
      {"scale 9 counts as 8", 9, 0, 0, {-16, -16, 3968, 3072}, 0.96875f, 512},
      {"83 columns", 1, 83, 1, {-2, -2, 662, 384}, 1.0f, 662},
      {"83 columns at scale 2", 2, 83, 3, {-4, -4, 1324, 768}, 1.0f, 662},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    LayerFrame f(0, true);
    FrameBuilder builder;
    builder.set_options(frame_options(c.scale, c.columns, c.fill));
    builder.submit(f.frame, false);
    const FrameView v = builder.view();
    for (const R3DLayer& l : v.plan.layers) {
      EXPECT_EQ(l.rect.x, c.rect.x);
      EXPECT_EQ(l.rect.y, c.rect.y);
      EXPECT_EQ(l.rect.width, c.rect.width);
      EXPECT_EQ(l.rect.height, c.rect.height);
      EXPECT_EQ(l.texture_scale, c.texture_scale);
      EXPECT_EQ(l.clip_start, 0.0f);
      EXPECT_EQ(l.clip_end, 1.0f);
    }
    EXPECT_EQ(v.layer_width, c.layer_width);
    for (const auto& layer : v.layers) EXPECT_EQ(layer.size(), size_t(c.layer_width) * 384);
    // The red pixel at the picture's corner, in the surface the view shows.
    EXPECT_EQ(v.layers[0][c.columns], 0xFF0000FFu);
  }
}

TEST(M3Layers, DroppingTheColumnsEmptiesTheWideSurfaces) {
  LayerFrame f(0, true);
  FrameBuilder builder;
  builder.set_options(frame_options(1, 83, 1));
  builder.submit(f.frame, false);
  EXPECT_EQ(builder.tilegen().wide(0).size(), size_t(662) * 384);
  builder.set_options(frame_options(1, 0, 0));
  builder.submit(f.frame, false);
  EXPECT_TRUE(builder.tilegen().wide(0).empty());
  EXPECT_TRUE(builder.tilegen().wide(1).empty());
  EXPECT_EQ(builder.view().layer_width, 512u);
  EXPECT_EQ(builder.view().layers[1].data(), builder.tilegen().surface(1).data());
  EXPECT_EQ(builder.view().plan.layers[0].rect.x, -2);
}

TEST(M3Layers, BuildsAreCountedAndTimed) {
  LayerFrame f(0, true);
  FrameBuilder builder;
  builder.submit(f.frame, false);
  builder.submit_async(f.frame, false);
  builder.wait_all();
  EXPECT_EQ(builder.build_count(), 2u);
  const auto& ms = builder.stage_ms();
  EXPECT_GT(ms[kStageLayers], 0.0);
  // The stages follow each other: together they are the whole build.
  EXPECT_NEAR(ms[kStageTotal], ms[kStageTextures] + ms[kStageLayers] + ms[kStageScene] + ms[kStagePlan], 1e-6);
}

TEST(M3Layers, ResetForgetsTheScrollingLinesAndCountsTheMirrorOn) {
  FrameBuilder builder;
  builder.set_options(frame_options(1, 16, 1));
  // Three scroll values: the second change makes the lines scrolling.
  for (u32 k = 0; k < 3; ++k) {
    LayerFrame f(0, true);
    f.frame.serial = k + 1;
    for (auto& l : f.frame.line_state) l.regs[3] = 0x80000000 | k * 5;
    builder.submit(f.frame, false);
  }
  EXPECT_TRUE(builder.tilegen().scrolling(0, 100));
  const u64 generation = builder.mirror().generation;
  builder.reset();
  EXPECT_FALSE(builder.tilegen().scrolling(0, 100));
  EXPECT_EQ(builder.mirror().generation, generation + 1);
  EXPECT_EQ(builder.remembered_frame(), nullptr);
}

// Whatever the frame holds, the composer reads and writes only its own
// memory (the sanitizer tree checks): short or empty VRAM, writes past its
// end or for impossible lines, a short list of line states.
TEST(M3Layers, HostileInputStaysInBounds) {
  const std::vector<hw::model3::TilegenWrite> writes = {
      {0, 0xFFFFFFFC, 1}, {1, 0x11FFFD, 2}, {2, 0x11FFFC, 0xFFFF}, {3, 0x100001, 0x7FFF},
      {0xFFFFFFFF, 0, 3}, {383, 0x3DC00 * 4, 0xFFFFFFFF}, {5, 0xF8000 + 3, 0xFFFFFFFF},
  };
  for (size_t size : {size_t(0), size_t(1), size_t(0x11FFFF), size_t(0x120000), size_t(0x120005)}) {
    SCOPED_TRACE(size);
    std::vector<u8> vram(size, 0xFF);
    std::array<u32, 64> regs;
    regs.fill(0xFFFFFFFF);
    std::vector<hw::model3::TilegenLineState> lines(10);
    for (auto& l : lines) l.regs.fill(0xFFFFFFFF);
    TilegenRenderer t;
    t.set_columns(93);
    t.set_fill(true, false);
    for (int frame = 0; frame < 3; ++frame) {
      t.compose(vram, regs, lines, writes);
      t.finish();
    }
    t.set_fill(false, true);
    t.compose(vram, regs, lines, writes);
    t.finish();
    EXPECT_EQ(t.wide(0).size(), size_t(682) * 384);
  }
}

}  // namespace
}  // namespace vrn::render::model3
