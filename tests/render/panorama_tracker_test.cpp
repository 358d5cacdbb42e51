#include <gtest/gtest.h>

#include <vector>

#include "render/panorama_tracker.h"

namespace vrn::render {
namespace {

// Tile RAM as little-endian words: name tables of layers 0-3 at words
// 0x0000, 0x1000, 0x2000, 0x3000; scroll words at 0x5000 + layer (h) and
// 0x5004 + layer (v, with the split mode of a pair in bits 13-14).
struct TileRam {
  std::vector<u8> bytes = std::vector<u8>(0x10000, 0);
  void set(u32 word, u16 value) {
    bytes[word * 2] = u8(value);
    bytes[word * 2 + 1] = u8(value >> 8);
  }
  void fill_names(u32 layer, u16 seed) {
    for (u32 k = 0; k < 4096; ++k) set(layer * 4096 + k, u16(seed + k * 7));
  }
  void h_scroll(u32 layer, u16 value) { set(0x5000 + layer, value); }
  // The scroll word that shows map column `h` at screen x = 0.
  void h_column(u32 layer, u32 h) { h_scroll(layer, u16((0u - h) & 0x1FF)); }
  void v_scroll(u32 layer, u16 value) { set(0x5004 + layer, value); }
};

TEST(Panorama, ResetState) {
  PanoramaTracker t;
  TileRam ram;
  const auto& out = t.update(ram.bytes);
  // First update after a reset: every cacheable layer starts a new scene.
  EXPECT_EQ(out.cacheable, 0xFu);
  for (u32 l = 0; l < 4; ++l) EXPECT_EQ(out.epoch[l], 2u);
  t.reset();
  TileRam blank;
  for (u32 l = 0; l < 4; ++l) blank.v_scroll(l, 0x8000);
  const auto& after = t.update(blank.bytes);
  EXPECT_EQ(after.cacheable, 0u);
  for (u32 l = 0; l < 4; ++l) EXPECT_EQ(after.epoch[l], 1u);
}

TEST(Panorama, SteadyScrollMarksUnchangedRowsAsWrapping) {
  PanoramaTracker t;
  TileRam ram;
  ram.fill_names(0, 1);
  u16 scroll = 0;
  PanoramaTracker::Output out;
  for (int frame = 0; frame < 44; ++frame) {
    ram.h_column(0, scroll);  // advancing by 3 pixels a frame
    // The game rewrites map row 5 every frame.
    for (u32 c = 0; c < 64; ++c) ram.set(5 * 64 + c, u16(frame * 64 + c));
    out = t.update(ram.bytes);
    scroll = u16(scroll + 3);
    if (frame == 42) {
      EXPECT_EQ(out.wrap[0] & (u64(1) << 0), 0u) << "126 pixels are not yet enough";
    }
  }
  // 43 steps of 3 pixels: 129, capped at 128.
  EXPECT_EQ(out.wrap[0], ~(u64(1) << 5));
  EXPECT_EQ(out.offset[0], 43u * 3);
  EXPECT_EQ(out.epoch[0], 2u);
}

TEST(Panorama, JumpsAndSceneChanges) {
  struct Case {
    const char* what;
    u16 second_h;
    bool rewrite;  // most of the visible map changes
    u32 epoch;
  };
  const Case cases[] = {
      {"100 pixels is a jump", 100, false, 3},
      {"96 pixels is not", 96, false, 2},
      {"-97 pixels is a jump", u16(97), false, 3},
      {"a rewritten screen is a new scene", 0, true, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PanoramaTracker t;
    TileRam ram;
    ram.fill_names(1, 1);
    t.update(ram.bytes);
    ram.h_column(1, c.what[0] == '-' ? 512u - c.second_h : c.second_h);
    if (c.rewrite) ram.fill_names(1, 3);
    const auto& out = t.update(ram.bytes);
    EXPECT_EQ(out.epoch[1], c.epoch);
    EXPECT_EQ(out.epoch[0], 2u);  // the other layers stand still
  }
}

TEST(Panorama, NineBitWrapOfTheScroll) {
  PanoramaTracker t;
  TileRam ram;
  ram.h_scroll(2, 0x0010);  // h = 0x1F0
  t.update(ram.bytes);
  ram.h_scroll(2, 0x01F0);  // h = 0x010: +32 across the wrap
  const auto& out = t.update(ram.bytes);
  EXPECT_EQ(out.offset[2], 32u);
  EXPECT_EQ(out.epoch[2], 2u);
  ram.h_scroll(2, 0x0030);  // back by 64
  EXPECT_EQ(t.update(ram.bytes).offset[2], u32(u16(32 - 64)));
}

TEST(Panorama, BlankedAndRowScrolledLayersKeepTheirState) {
  PanoramaTracker t;
  TileRam ram;
  ram.h_column(3, 10);
  t.update(ram.bytes);
  ram.h_column(3, 20);
  EXPECT_EQ(t.update(ram.bytes).offset[3], 10u);
  ram.v_scroll(3, 0x8000);  // blanked
  ram.h_column(3, 200);
  const auto& blanked = t.update(ram.bytes);
  EXPECT_EQ(blanked.cacheable & 8u, 0u);
  EXPECT_EQ(blanked.offset[3], 10u);
  EXPECT_EQ(blanked.epoch[3], 2u);
  ram.v_scroll(3, 0);
  ram.h_scroll(3, u16(0x8000 | ((0u - 210) & 0x1FF)));  // row scroll
  EXPECT_EQ(t.update(ram.bytes).cacheable & 8u, 0u);
  // Coming back is a new scene: the motion while it was off is unknown.
  ram.h_column(3, 210);
  const auto& back = t.update(ram.bytes);
  EXPECT_EQ(back.cacheable & 8u, 8u);
  EXPECT_EQ(back.offset[3], 10u);
  EXPECT_EQ(back.epoch[3], 3u);
}

TEST(Panorama, SplitPairs) {
  // Mode 1 (horizon split) on pair 0: layer 0 follows both tables, layer 1
  // is never cacheable. Modes 2 and 3 cache neither.
  for (u16 mode : {1, 2, 3}) {
    SCOPED_TRACE(mode);
    PanoramaTracker t;
    TileRam ram;
    ram.v_scroll(0, u16(mode << 13));
    ram.fill_names(0, 1);
    ram.fill_names(1, 2);
    t.update(ram.bytes);
    const auto& out = t.update(ram.bytes);
    EXPECT_EQ(out.cacheable & 3u, mode == 1 ? 1u : 0u);
    if (mode != 1) continue;
    EXPECT_EQ(out.wrap[0], 0u);
    // A change confined to layer 1's table resets layer 0's row stability.
    for (int f = 0; f < 50; ++f) {
      ram.h_column(0, u32(3 * f));
      t.update(ram.bytes);
    }
    EXPECT_NE(t.update(ram.bytes).wrap[0] & (u64(1) << 7), 0u);
    ram.set(4096 + 7 * 64, 0xBEEF);
    EXPECT_EQ(t.update(ram.bytes).wrap[0] & (u64(1) << 7), 0u);
  }
}

TEST(Panorama, EpochWrapsPastZero) {
  PanoramaTracker t;
  TileRam ram;
  u32 last = 0;
  for (u32 n = 0; n < 65536; ++n) {
    ram.h_column(0, 200 * (n + 1));  // a jump every frame
    last = t.update(ram.bytes).epoch[0];
    ASSERT_NE(last, 0u);
  }
  // 65,536 scene changes from epoch 1: 2, ..., 65535, 1, 2.
  EXPECT_EQ(last, 2u);
}

TEST(Panorama, ShortTileRamReadsZero) {
  PanoramaTracker t;
  std::vector<u8> tiny(10, 0xFF);
  const auto& out = t.update(tiny);
  EXPECT_EQ(out.cacheable, 0xFu);
}

}  // namespace
}  // namespace vrn::render
