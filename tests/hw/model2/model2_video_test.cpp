// The tile-layer video: decode, dirty maps, pens and brightness, the row
// range of composition, the layer snapshot, and the board stand-in.
#include "hw/model2/model2_video.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <random>

#include "tests/hw/model2/fake_model2_machine.h"

namespace vrn::test {
namespace {

using hw::Model2Video;

constexpr size_t surface = Model2Video::surface_pixels;

// Each layer's cache is 512 x 512 pixels, one layer after another. Layer 1, row 8, column 8 is
// 262144 + 4096 + 8 = 266248.
size_t cache_index(u32 layer, u32 row, u32 column) {
  return size_t(layer) * Model2Video::layer_pixels + size_t(row) * 512 + column;
}

// A board with a random scene: every layer enabled, some scroll, masks and
// categories, random characters with transparent pixels.
std::unique_ptr<FakeModel2Machine> random_board(u32 seed, bool model1 = false) {
  auto board = std::make_unique<FakeModel2Machine>(model1);
  // A seeded mt19937 gives the same numbers everywhere, so a failing seed can be run again.
  // Adding, dropping or moving an rng() call changes all that follows in the scene.
  std::mt19937 rng(seed);
  for (auto& b : board->m_char_ram) {
    u8 v = u8(rng());
    // A byte holds two pixels, and clearing a nibble makes one of them 0, which is transparent.
    // Each of the two clearings happens to about a third of the bytes.
    if (rng() % 3 == 0) v &= 0x0F;
    if (rng() % 3 == 0) v &= 0xF0;
    b = v;
  }
  for (u32 w = 0; w < 0x4000; ++w) {
    u16 v = u16(rng());
    board->m_tile_ram[w * 2] = u8(v);
    board->m_tile_ram[w * 2 + 1] = u8(v >> 8);
  }
  auto set = [&](u32 w, u16 v) {
    board->m_tile_ram[w * 2] = u8(v);
    board->m_tile_ram[w * 2 + 1] = u8(v >> 8);
  };
  for (u32 y = 0; y < 0x800; ++y) set(0x4000 + y, u16(rng()));
  // The second word is cut to nine bits, which leaves bit 15, the layer's disable bit, and the
  // split-mode bits 13 and 14 clear, so all four layers draw.
  for (u32 l = 0; l < 4; ++l) {
    set(0x5000 + l, u16((rng() & 0x3FF) | (l == 1 ? 0x8000 : 0)));
    set(0x5004 + l, u16(rng() & 0x1FF));
  }
  for (u32 w = 0x6000; w < 0x7000; ++w) {
    static const u16 patterns[] = {0, 0, 0xFFFF, 0x8000, 0x0F0F};
    set(w, rng() % 6 == 5 ? u16(rng()) : patterns[rng() % 5]);
  }
  for (auto& p : board->m_palette) p = u16(rng());
  for (auto& x : board->m_color_xlat) x = u16(rng());
  board->wire_video();
  return board;
}

// --- decode --------------------------------------------------------------

TEST(Model2VideoDecode, TileWordGivesCharacterColourAndCategory) {
  FakeModel2Machine board;
  // Character 0x2A3, row 0 holds the pixels 3 4 1 2 7 8 5 6 (two words,
  // top nibble first), row 1 is clear, the rest 0xF.
  u8* ch = &board.m_char_ram[0x2A3 * 32];
  // Each pair of bytes is a little-endian word read from its top nibble: 0x12 0x34 is 0x3412 and
  // gives 3 4 1 2.
  const u8 row0[4] = {0x12, 0x34, 0x56, 0x78};
  std::copy(row0, row0 + 4, ch);
  std::fill(ch + 8, ch + 32, 0xFF);
  // Layer 1, cell 65 (map rows 8-15, columns 8-15).
  board.m_tile_ram[(0x1000 + 65) * 2] = 0xA3;
  // The word is 0x82A3. Its low 14 bits are the character, 0x2A3; bits 7 to 13 also serve as the
  // colour, 5, so the pens start at 5 x 16 = 0x50; bit 15 is category 1.
  board.m_tile_ram[(0x1000 + 65) * 2 + 1] = 0x82;
  board.wire_video();
  board.m_video.refresh_tiles();

  const u8 expected_row0[8] = {3, 4, 1, 2, 7, 8, 5, 6};
  const auto& pens = board.m_video.m_layer_pens;
  const auto& flags = board.m_video.m_layer_flags;
  // Cell 65 is column 1 of row 1 in a map 64 cells wide, hence pixel row 8 and column 8. In the
  // flags bit 0 is the category and bit 4 marks a pixel that is not 0: 0x11 is a solid pixel of
  // category 1, 0x01 a transparent one.
  for (u32 x = 0; x < 8; ++x) {
    size_t i = cache_index(1, 8, 8 + x);
    EXPECT_EQ(pens[i], 0x50 + expected_row0[x]) << x;
    EXPECT_EQ(flags[i], 0x11) << x;
    size_t j = cache_index(1, 9, 8 + x);
    EXPECT_EQ(pens[j], 0x50) << x;
    EXPECT_EQ(flags[j], 0x01) << x;
    size_t k = cache_index(1, 15, 8 + x);
    EXPECT_EQ(pens[k], 0x5F) << x;
    EXPECT_EQ(flags[k], 0x11) << x;
  }
  EXPECT_EQ(board.m_video.m_dirty_cells, 0);
}

TEST(Model2VideoDecode, LastCharacterAndAShortCharacterView) {
  FakeModel2Machine board;
  std::fill(board.m_char_ram.end() - 32, board.m_char_ram.end(), 0x77);
  board.m_tile_ram[0] = 0xFF;
  board.m_tile_ram[1] = 0x3F;  // character 0x3FFF, colour 0x7F
  board.wire_video();
  board.m_video.refresh_tiles();
  EXPECT_EQ(board.m_video.m_layer_pens[0], 0x7F * 16 + 7);
  EXPECT_EQ(board.m_video.m_layer_flags[0], 0x10);

  // A character view one byte short: the cell keeps the pixels it had.
  board.m_video.m_char_ram = std::span<const u8>(board.m_char_ram).first(0x7FFFF);
  std::fill(board.m_char_ram.end() - 32, board.m_char_ram.end(), 0x11);
  // Character 0x3FFF occupies 0x7FFE0 to 0x7FFFF and now lacks its last byte in the view. It is
  // skipped whole, not decoded in part, so the 7s stay although the RAM already holds 1s.
  board.m_video.mark_char_write(0x7FFE0, 32);
  board.m_video.refresh_tiles();
  EXPECT_EQ(board.m_video.m_layer_pens[0], 0x7F * 16 + 7);
  board.m_video.decode_tile(0, 0);
  EXPECT_EQ(board.m_video.m_layer_pens[0], 0x7F * 16 + 7);
}

TEST(Model2VideoDecode, CharacterWritesFlagTheCharactersTheyTouch) {
  struct Case {
    u32 offset;
    u32 bytes;
    std::vector<u32> flagged;
  };
  // The character is offset / 32, so bytes 30 to 33 touch characters 0 and 1. The last case would
  // wrap to 0x10 if offset and length were added in 32 bits, and must still not flag character 0.
  const Case cases[] = {
      {30, 4, {0, 1}},
      {0x7FFFE, 2, {0x3FFF}},
      {0x7FFFE, 4, {0x3FFF}},  // the part past the end flags nothing
      {64, 1, {2}},
      {64, 0, {}},
      {0x80000, 4, {}},
      {0xFFFFFFF0u, 0x20, {}},
  };
  for (const Case& c : cases) {
    Model2Video video;
    video.mark_char_write(c.offset, c.bytes);
    std::vector<u32> flagged;
    for (u32 i = 0; i < Model2Video::char_count; ++i)
      if (video.m_char_dirty[i]) flagged.push_back(i);
    EXPECT_EQ(flagged, c.flagged) << c.offset << " + " << c.bytes;
    // The count has to match the number of set flags, so a character already flagged must not be
    // counted again.
    EXPECT_EQ(video.m_dirty_chars, i32(c.flagged.size()));
    // Flagged once however often it is written.
    video.mark_char_write(c.offset, c.bytes);
    EXPECT_EQ(video.m_dirty_chars, i32(c.flagged.size()));
  }
}

TEST(Model2VideoDecode, WrittenCharacterRedecodesTheCellsShowingIt) {
  FakeModel2Machine board;
  // Cells 0 and 4000 of layer 2 show character 5, cell 1 character 6.
  auto put = [&](u32 w, u16 v) {
    board.m_tile_ram[w * 2] = u8(v);
    board.m_tile_ram[w * 2 + 1] = u8(v >> 8);
  };
  put(0x2000, 5);
  put(0x2000 + 4000, 5);
  put(0x2001, 6);
  board.wire_video();
  board.m_video.refresh_tiles();
  ASSERT_EQ(board.m_video.m_layer_pens[cache_index(2, 0, 0)], 0);

  // Four bytes are given and the other 28 are zero, so only the top pixel row of character 5
  // becomes 9s.
  const u8 fives[32] = {0x99, 0x99, 0x99, 0x99};
  board.write_char(5 * 32, fives);
  board.m_video.refresh_tiles();
  EXPECT_EQ(board.m_video.m_layer_pens[cache_index(2, 0, 0)], 9);
  // Cell 4000 lies at map row 62, column 32, which is pixel row 496, column 256. It is decoded
  // again although its own tile word was not written.
  EXPECT_EQ(board.m_video.m_layer_pens[cache_index(2, (4000 / 64) * 8, (4000 % 64) * 8 + 3)], 9);
  EXPECT_EQ(board.m_video.m_layer_pens[cache_index(2, 0, 8)], 0);
  EXPECT_EQ(board.m_video.m_dirty_chars, 0);
  EXPECT_EQ(board.m_video.m_dirty_cells, 0);
}

TEST(Model2VideoDecode, ScanFlagsOnlyChangedNameTableWords) {
  FakeModel2Machine board;
  board.m_video.refresh_tiles();
  ASSERT_EQ(board.m_video.m_dirty_cells, 0);
  EXPECT_FALSE(board.m_video.scan_tile_ram());

  // A scroll word alone: a change, no cell.
  board.write_tile_word(0x5001, 0x0123);
  // Word 0x5001 is past the four name tables, which end at 0x3FFF. The scan reports the change and
  // takes the word into the view without marking a cell.
  EXPECT_TRUE(board.m_video.scan_tile_ram());
  EXPECT_EQ(board.m_video.m_dirty_cells, 0);
  EXPECT_EQ(Model2Video::tile_word(board.m_video.m_tile_view, 0x5001), 0x0123);

  // Two words of one 8-byte group and one in another layer.
  board.write_tile_word(0x0101, 7);
  board.write_tile_word(0x0103, 7);
  board.write_tile_word(0x3FFF, 7);
  EXPECT_TRUE(board.m_video.scan_tile_ram());
  // Of the group 0x100 to 0x103 only the two words that differ are flagged, so the count is 3 and
  // not 5. A cell's number is its word address.
  EXPECT_EQ(board.m_video.m_dirty_cells, 3);
  std::vector<u32> dirty;
  for (u32 i = 0; i < Model2Video::cell_count; ++i)
    if (board.m_video.m_cell_dirty[i]) dirty.push_back(i);
  EXPECT_EQ(dirty, (std::vector<u32>{0x101, 0x103, 0x3FFF}));
  EXPECT_FALSE(board.m_video.scan_tile_ram());
}

TEST(Model2VideoDecode, TileRamIsSeenOnlyAsLatchedAtVerticalBlank) {
  FakeModel2Machine board;
  u64 generation = board.tile_ram_generation();
  // The write goes straight to the board's RAM during the frame; tile_ram() is the latched copy
  // and changes only when run_frame() reaches the vertical blank. Writing 0x42 again in the second
  // frame changes nothing.
  board.m_program = [](FakeModel2Machine& b) { b.m_tile_ram[0x5000 * 2] = 0x42; };
  EXPECT_EQ(board.tile_ram()[0x5000 * 2], 0);
  board.run_frame();
  EXPECT_EQ(board.tile_ram()[0x5000 * 2], 0x42);
  EXPECT_EQ(board.tile_ram_generation(), generation + 1);
  board.run_frame();  // nothing changed this frame
  EXPECT_EQ(board.tile_ram_generation(), generation + 1);
}

// --- pens and brightness -------------------------------------------------

TEST(Model2VideoPens, DirectColour) {
  struct Case {
    u16 entry;
    u32 pen;
  };
  // Red is in the low five bits, then green and blue. With bit 15 set a component c becomes 8c + c
  // / 4, so 31 gives 255 and 1 gives 8; with it clear the result is halved, to 127 and 4.
  const Case cases[] = {
      {0x7FFF, 0xFF7F7F7F}, {0xFFFF, 0xFFFFFFFF}, {0x8000, 0xFF000000},
      {0x801F, 0xFF0000FF}, {0x83E0, 0xFF00FF00}, {0xFC00, 0xFFFF0000},
      {0x0421, 0xFF040404}, {0x8421, 0xFF080808},
  };
  Model2Video video;
  video.m_direct_color = true;
  std::vector<u16> palette(std::size(cases));
  for (size_t i = 0; i < palette.size(); ++i) palette[i] = cases[i].entry;
  video.m_palette = palette;
  video.update_pens();
  for (size_t i = 0; i < palette.size(); ++i)
    EXPECT_EQ(video.m_pens[i], cases[i].pen) << std::hex << cases[i].entry;
  // Pens past the palette keep their values.
  EXPECT_EQ(video.m_pens[palette.size()], 0xFF000000u);
}

TEST(Model2VideoPens, TranslatedThroughColumn0x40AndTheCurve) {
  Model2Video video;
  std::vector<u16> xlat(0x6000, 0);
  // Each component has its own table of 0x2000 words, with 256 words for each of its 32 levels.
  // The differing bases 100, 200 and 40 make a mix-up of components show: red 3, green 17 and blue
  // 30 look up 103, 217 and 70.
  for (u32 k = 0; k < 32; ++k) {
    xlat[k * 256 + 0x40] = u16(0xAB00 | (100 + k));  // high byte ignored
    xlat[0x2000 + k * 256 + 0x40] = u16(200 + k);
    xlat[0x4000 + k * 256 + 0x40] = u16(40 + k);
    xlat[k * 256 + 0x41] = 0xFF;  // another column: never read
  }
  std::vector<u16> palette = {0x0000, 0x7FFF, 0x8421, u16(3 | (17 << 5) | (30 << 10))};
  video.m_palette = palette;
  video.m_color_xlat = xlat;
  video.update_pens();
  const auto& lut = video.m_brightness_lut;
  auto pen = [&](u32 r, u32 g, u32 b) {
    return lut[100 + r] | (u32(lut[200 + g]) << 8) | (u32(lut[40 + b]) << 16) | 0xFF000000u;
  };
  EXPECT_EQ(video.m_pens[0], pen(0, 0, 0));
  EXPECT_EQ(video.m_pens[1], pen(31, 31, 31));
  EXPECT_EQ(video.m_pens[2], pen(1, 1, 1));  // bit 15 plays no part
  EXPECT_EQ(video.m_pens[3], pen(3, 17, 30));
  EXPECT_EQ(video.m_pens[4], 0xFF000000u);

  // Without a translation view the pens stay as they are.
  video.m_color_xlat = {};
  palette[0] = 0x7FFF;
  video.update_pens();
  EXPECT_EQ(video.m_pens[0], pen(0, 0, 0));
}

TEST(Model2VideoPens, BrightnessCurves) {
  struct Case {
    u32 value;
    std::vector<std::pair<int, int>> points;
  };
  // Up to the set value, at most 128, the curve is 0; above it, it rises in a straight line to
  // 255. With 40, input 128 gives 88 x 255 / 215 = 104.4, stored as 104. The brightness itself is
  // not cut: 200 stays 200 and only its curve is that of 128.
  const Case cases[] = {
      {40, {{0, 0}, {40, 0}, {41, 1}, {128, 104}, {255, 255}}},
      {128, {{128, 0}, {129, 2}, {130, 4}, {255, 255}}},
      {200, {{128, 0}, {129, 2}, {130, 4}, {255, 255}}},
      {0, {{0, 0}, {1, 1}, {200, 200}, {255, 255}}},
  };
  Model2Video steepest;
  steepest.set_brightness(128);
  for (const Case& c : cases) {
    Model2Video video;
    video.set_brightness(c.value);
    EXPECT_EQ(video.m_brightness, c.value);
    for (auto [i, v] : c.points) {
      EXPECT_EQ(video.m_brightness_lut[size_t(i)], v) << c.value << " at " << i;
    }
    if (c.value >= 128) {
      EXPECT_EQ(video.m_brightness_lut, steepest.m_brightness_lut);
    }
  }
  Model2Video fresh;
  Model2Video forty;
  forty.set_brightness(40);
  EXPECT_EQ(fresh.m_brightness, 40u);
  EXPECT_EQ(fresh.m_brightness_lut, forty.m_brightness_lut);
}

TEST(Model2VideoPens, BoardBrightnessRebuildsOnlyOnAChange) {
  FakeModel2Machine board;
  board.clear_palette_dirty();
  u64 generation = board.pens_generation();
  // A new video starts with brightness 40, so this call changes nothing.
  board.set_brightness(40);
  EXPECT_EQ(board.pens_generation(), generation);
  EXPECT_FALSE(board.palette_dirty());
  board.set_brightness(64);
  EXPECT_EQ(board.pens_generation(), generation + 1);
  EXPECT_TRUE(board.palette_dirty());
  EXPECT_EQ(board.m_video.m_brightness, 64u);
}

TEST(Model2VideoPens, ColourTable) {
  Model2Video video;
  std::vector<u16> xlat(0x6000 - 1);  // the last blue entry is missing
  for (size_t i = 0; i < xlat.size(); ++i) xlat[i] = u16(0x3300 | (i * 7 & 0xFF));
  video.m_color_xlat = xlat;
  const auto& lut = video.m_brightness_lut;

  // One entry too few and the table is left untouched, rather than filled as far as it goes.
  std::vector<u32> short_table(8191, 0xDEADBEEF);
  video.build_color_lut(short_table);
  EXPECT_TRUE(std::all_of(short_table.begin(), short_table.end(),
                          [](u32 v) { return v == 0xDEADBEEF; }));

  std::vector<u32> table(8192, 0xDEADBEEF);
  video.build_color_lut(table);
  for (u32 i : {0u, 0x40u, 5u * 256 + 0x40, 8190u}) {
    u32 want = lut[i * 7 & 0xFF] | (u32(lut[(0x2000 + i) * 7 & 0xFF]) << 8) |
               (u32(lut[(0x4000 + i) * 7 & 0xFF]) << 16) | 0xFF000000u;
    EXPECT_EQ(table[i], want) << i;
  }
  u32 last = 8191;
  // Entry 8191 looks for blue at 0x5FFF, just past the shortened table, and gets 0 for it; red,
  // green and alpha are still set.
  EXPECT_EQ(table[last], lut[last * 7 & 0xFF] | (u32(lut[(0x2000 + last) * 7 & 0xFF]) << 8) |
                             0xFF000000u);
}

TEST(Model2VideoPens, SyncRegistersSetTheOffsets) {
  struct Case {
    u16 value;
    bool vertical;
    i16 offset;
  };
  // The offset is 130 or 84 plus the register as a signed 16-bit number, kept in 16 bits: 0xFFFE
  // is -2 and gives 128, and 0x7FFF + 130 = 32897 wraps to -32639.
  const Case cases[] = {
      {0, true, 130}, {0xFFFE, true, 128}, {0x7FFF, true, -32639},
      {0, false, 84}, {0xFFAC, false, 0},  {0x7FFF, false, -32685},
  };
  for (const Case& c : cases) {
    Model2Video video;
    if (c.vertical) {
      video.set_vertical_sync(c.value);
      EXPECT_EQ(video.m_y_offset, c.offset) << c.value;
      EXPECT_EQ(video.m_x_offset, 84);
    } else {
      video.set_horizontal_sync(c.value);
      EXPECT_EQ(video.m_x_offset, c.offset) << c.value;
      EXPECT_EQ(video.m_y_offset, 130);
    }
  }
}

// --- construction, reset ---------------------------------------------------

TEST(Model2VideoState, ConstructionAndReset) {
  auto video = std::make_unique<Model2Video>();
  EXPECT_EQ(video->m_dirty_cells, 0x4000);
  EXPECT_EQ(std::count(video->m_cell_dirty.begin(), video->m_cell_dirty.end(), 1), 0x4000);
  EXPECT_EQ(video->m_dirty_chars, 0);
  EXPECT_EQ(video->m_flash_frames, 0xFF);
  EXPECT_TRUE(std::all_of(video->m_pens.begin(), video->m_pens.end(),
                          [](u32 p) { return p == 0xFF000000u; }));
  EXPECT_EQ(video->m_below.size(), surface);
  EXPECT_EQ(video->m_layer_pens.size(), 4u * 512 * 512);

  video->m_below[7] = 1;
  video->m_above[8] = 2;
  video->m_above_select[9] = 1;
  video->m_x_offset = 3;
  video->m_y_offset = 4;
  // The flags are cleared by hand so that the full count after reset() is its own work. With every
  // cell marked for decoding, the pending character flags have nothing to add and go to 0.
  video->m_cell_dirty.assign(video->m_cell_dirty.size(), 0);
  video->m_dirty_cells = 0;
  video->mark_char_write(0, 64);
  video->reset();
  EXPECT_EQ(video->m_below[7], 0u);
  EXPECT_EQ(video->m_above[8], 0u);
  EXPECT_EQ(video->m_above_select[9], 1);  // the select map keeps its contents
  EXPECT_EQ(video->m_x_offset, 84);
  EXPECT_EQ(video->m_y_offset, 130);
  EXPECT_EQ(video->m_dirty_cells, 0x4000);
  EXPECT_EQ(video->m_dirty_chars, 0);
}

TEST(Model2VideoState, BoardStandInStartsAsABoardDoes) {
  FakeModel2Machine board;
  EXPECT_EQ(board.texture_generation(), 1u);
  EXPECT_EQ(board.pens_generation(), 1u);
  EXPECT_EQ(board.tile_ram_generation(), 1u);
  EXPECT_EQ(board.char_ram_generation(), 1u);
  EXPECT_TRUE(board.palette_dirty());
  EXPECT_EQ(board.as_model2_base(), &board);
  EXPECT_EQ(&board.video(), &board.m_video);
  EXPECT_EQ(board.sky_panorama(), nullptr);
  EXPECT_FALSE(board.has_overlay_polygons());
  EXPECT_EQ(board.texture_ram(1).size(), 0x80000u);
  FakeModel2Machine model1(true);
  EXPECT_TRUE(model1.has_overlay_polygons());
  EXPECT_TRUE(model1.m_video.m_direct_color);
  EXPECT_TRUE(model1.texture_ram(0).empty());
  // With the constructor's flag set there is no texture RAM, so the write is dropped and the
  // generation does not move.
  model1.write_texture(0, 0, 1);
  EXPECT_EQ(model1.texture_generation(), 1u);
}

// --- composition -----------------------------------------------------------

struct Surfaces {
  // The fill values let a test tell a pixel that was composed as 0 from one that was never
  // written.
  std::vector<u32> below = std::vector<u32>(surface, 0x12345678);
  std::vector<u32> above = std::vector<u32>(surface, 0x12345678);
  std::vector<u8> select = std::vector<u8>(surface, 0x5A);
  bool operator==(const Surfaces&) const = default;
};

// This draws from the caches of the last take_layer_snapshot(), so a test has to take one before
// the first call.
void compose_into(const Model2Video& video, Surfaces& s, i32 first, i32 last) {
  video.compose(video.m_tile_view, video.m_window_override, video.m_pens, s.below, s.above,
                s.select, first, last);
}

TEST(Model2VideoCompose, RowsAreClampedToTheSurface) {
  auto board = random_board(7);
  Model2Video& video = board->m_video;
  video.take_layer_snapshot();
  struct Case {
    i32 first, last;
    i32 clamped_first, clamped_last;  // an empty range writes nothing
  };
  // Rows run from first up to but not including last. The extreme i32 values are there for bounds
  // arithmetic that could overflow.
  const Case cases[] = {
      {-5, 400, 0, 384}, {200, 100, 0, 0},      {384, 500, 0, 0},
      {-100, -1, 0, 0},  {10, 20, 10, 20},      {std::numeric_limits<i32>::min(), 3, 0, 3},
      {383, std::numeric_limits<i32>::max(), 383, 384},
  };
  for (const Case& c : cases) {
    Surfaces asked, clamped;
    compose_into(video, asked, c.first, c.last);
    compose_into(video, clamped, c.clamped_first, c.clamped_last);
    EXPECT_TRUE(asked == clamped) << c.first << ", " << c.last;
  }
  Surfaces untouched;
  Surfaces empty;
  compose_into(video, empty, 200, 100);
  EXPECT_TRUE(empty == untouched);

  // Buffers of fewer rows get only the rows they hold.
  std::vector<u32> below(496 * 100 + 495, 1), above(496 * 384, 1);
  std::vector<u8> select(496 * 384, 1);
  // The back buffer holds 100 whole rows and 495 pixels of another. That incomplete row is not
  // drawn, and the shortest buffer sets the limit for all three, so the others also stop at row
  // 100.
  video.compose(video.m_tile_view, false, video.m_pens, below, above, select, 0, 384);
  Surfaces full;
  compose_into(video, full, 0, 100);
  EXPECT_TRUE(std::equal(below.begin(), below.begin() + 496 * 100, full.below.begin()));
  EXPECT_EQ(below.back(), 1u);
  EXPECT_EQ(above[496 * 100], 1u);
  EXPECT_EQ(select[496 * 100], 1);
}

TEST(Model2VideoCompose, BandsComposeTheSameFrame) {
  auto board = random_board(11);
  Model2Video& video = board->m_video;
  video.take_layer_snapshot();
  Surfaces whole, banded;
  compose_into(video, whole, 0, 384);
  // 384 is not a multiple of 37, so the last band asks for row 370 up to 407 and relies on the
  // clamp.
  for (i32 y = 0; y < 384; y += 37) compose_into(video, banded, y, y + 37);
  EXPECT_TRUE(whole == banded);
}

// The composition rule spelled out with the single-layer `draw`: each layer
// from 3 to 0, category 0 (opaque for pair B) then category 1 into the back
// surface, then the category-1 winners moved to the front.
void compose_by_layers(const Model2Video& video, bool window_override, Surfaces& s) {
  std::fill(s.below.begin(), s.below.end(), 0u);
  std::fill(s.above.begin(), s.above.end(), 0u);
  std::fill(s.select.begin(), s.select.end(), u8(0));
  // Going from 3 down to 0 puts layer 0 in front. The select map remembers the category of the
  // last pixel drawn, so where a nearer category 0 pixel covers one of category 1 the map goes
  // back to 0 and the pixel stays in the back surface.
  for (int layer = 3; layer >= 0; --layer) {
    video.draw(video.m_tile_view, window_override, u32(2 * layer), layer >= 2, video.m_pens,
               s.below, s.select, 0, 0, 384);
    video.draw(video.m_tile_view, window_override, u32(2 * layer + 1), false, video.m_pens,
               s.below, s.select, 1, 0, 384);
  }
  for (size_t i = 0; i < surface; ++i) {
    if (s.select[i] == 1) {
      s.above[i] = s.below[i];
      s.below[i] = 0;
    }
  }
}

TEST(Model2VideoCompose, EqualsLayerByLayerDrawing) {
  struct Case {
    u16 control_a, control_b;  // split-mode bits of words 0x5004 and 0x5006
    bool override_flag;
  };
  const Case cases[] = {
      {0, 0, false},      {0, 0, true},       {0x2000, 0x4000, false},
      {0x6000, 0x2000, false}, {0x4000, 0x6000, true},
  };
  for (u32 seed = 1; seed <= 3; ++seed) {
    for (const Case& c : cases) {
      auto board = random_board(seed);
      for (u32 l = 0; l < 4; ++l) {
        // Keeps only the low nine bits, so each case sets the split mode itself. The mode belongs
        // to a pair of layers and sits in the word of its first, 0 or 2.
        u16 v = hw::Model2Video::tile_word(board->m_tile_ram, 0x5004 + l) & 0x1FF;
        if (l == 0) v |= c.control_a;
        if (l == 2) v |= c.control_b;
        if (seed == 3 && l == 3) v |= 0x8000;  // one layer disabled
        board->write_tile_word(0x5004 + l, v);
      }
      board->run_frame();
      Model2Video& video = board->m_video;
      video.take_layer_snapshot();
      Surfaces composed, drawn;
      video.compose(video.m_tile_view, c.override_flag, video.m_pens, composed.below,
                    composed.above, composed.select, 0, 384);
      compose_by_layers(video, c.override_flag, drawn);
      EXPECT_TRUE(composed == drawn) << "seed " << seed << " control " << std::hex
                                     << c.control_a << "/" << c.control_b;
    }
  }
}

TEST(Model2VideoCompose, DrawRefusesWhatItCannotDraw) {
  auto board = random_board(5);
  // The mask has four words a row, so 40 zeroed words open the window for the first ten rows,
  // which are the rows the last call below draws.
  for (u32 w = 0x6800; w < 0x6800 + 40; ++w) board->write_tile_word(w, 0);
  board->run_frame();
  Model2Video& video = board->m_video;
  video.take_layer_snapshot();
  std::vector<u32> out(surface, 9);
  // One pen short of the 4096 that 128 colours of 16 need; such a list is refused outright, as is
  // an empty tile view.
  std::vector<u32> few_pens(0xFFF, 0xFFFFFFFF);
  video.draw(video.m_tile_view, false, 4, true, few_pens, out, {}, 0, 0, 384);
  video.draw({}, false, 4, true, video.m_pens, out, {}, 0, 0, 384);
  EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](u32 p) { return p == 9; }));
  // A dump's call without a select map; a short output gets its own rows.
  std::vector<u32> rows(496 * 10, 9);
  // Rows 0 to 384 are asked for but the output holds ten. Drawn opaque, layer 2 must replace every
  // 9 in them.
  video.draw(video.m_tile_view, false, 4, true, video.m_pens, rows, {}, 0, 0, 384);
  EXPECT_TRUE(std::none_of(rows.begin(), rows.end(), [](u32 p) { return p == 9; }));
}

TEST(Model2VideoCompose, CharacterWrittenAfterCompositionShowsAfterTheSnapshot) {
  auto board = random_board(3);
  Model2Video& video = board->m_video;
  board->compose_video();
  Surfaces first;
  compose_into(video, first, 0, 384);

  // Every character becomes solid pen 0xF: the bus flags them, but
  // composition reads the caches as the last snapshot left them.
  std::vector<u8> solid(board->m_char_ram.size(), 0xFF);
  board->write_char(0, solid);
  Surfaces before;
  compose_into(video, before, 0, 384);
  EXPECT_TRUE(before == first);

  video.take_layer_snapshot();
  Surfaces after;
  compose_into(video, after, 0, 384);
  EXPECT_FALSE(after == first);
}

TEST(Model2VideoCompose, OverlayIsDrawnAsLatchedByTheSnapshot) {
  FakeModel2Machine board(true);
  board.wire_video();
  hw::RenderPolygon square;
  square.count = 4;
  // The colour is given as alpha, red, green, blue, while a surface pixel has red in its low byte.
  // 0x80FF8040 becomes 0xFF4080FF: red and blue change places and the alpha is replaced by 0xFF.
  square.flat_color = i32(0x80FF8040u);
  square.clip_x1 = 496;
  square.clip_y1 = 384;
  const float corners[4][2] = {{10, 10}, {30, 10}, {30, 30}, {10, 30}};
  for (int i = 0; i < 4; ++i) {
    square.vertices[size_t(i)].x = corners[i][0];
    square.vertices[size_t(i)].y = corners[i][1];
  }
  // All layers off: only the overlay draws.
  for (u32 l = 0; l < 4; ++l) board.write_tile_word(0x5004 + l, 0x8000);
  board.run_frame();
  board.set_overlay({square}, 0);
  board.m_video.take_layer_snapshot();
  // The machine moves on: a new shift and list after the snapshot.
  board.set_overlay({}, 5);
  Surfaces s;
  compose_into(board.m_video, s, 0, 384);
  // The edge at 10 is taken in and the one at 30 left out, so columns 10 to 29 are drawn.
  EXPECT_EQ(s.above[20 * 496 + 10], 0xFF4080FFu);
  EXPECT_EQ(s.above[20 * 496 + 29], 0xFF4080FFu);
  EXPECT_EQ(s.above[20 * 496 + 30], 0u);
  EXPECT_EQ(s.above[9 * 496 + 20], 0u);
  EXPECT_EQ(s.below[20 * 496 + 20], 0u);
  board.m_video.take_layer_snapshot();
  compose_into(board.m_video, s, 0, 384);
  EXPECT_EQ(s.above[20 * 496 + 10], 0u);
}

TEST(Model2VideoCompose, OverlaySpansWithWildCorners) {
  struct Case {
    float x0, y0, x1, y1, x2, y2;
    i32 shift;
    int drawn_in_row_20;  // -1: don't care, just no fault
  };
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  // Row 20 of the first triangle has its centre at y = 20.5, where the slanted edge is at x =
  // 79.5. The pixel centres 0.5 to 78.5 lie inside, which makes 79. The extreme shifts move the
  // shape off either side, and huge or infinite corners must not upset the conversion to integers.
  const Case cases[] = {
      {0, 0, 100, 0, 0, 100, 0, 79},
      {0, 0, 100, 0, 0, 100, 2147483647, 0},
      {0, 0, 100, 0, 0, 100, -2147483647 - 1, 0},
      {nan, 0, 100, 0, 0, 100, 0, -1},
      {0, nan, 100, 0, 0, 100, 0, -1},
      {-inf, 0, inf, 0, 0, 100, 0, 0},
      {-1e30f, 0, 1e30f, 0, 0, 100, 0, 0},
      {3e9f, 0, 3e9f, 100, 4e9f, 50, 0, 0},
      {0, -inf, 10, inf, 20, 0, 0, -1},
  };
  for (const Case& c : cases) {
    Model2Video video;
    hw::RenderPolygon p;
    p.count = 3;
    p.flat_color = -1;
    // The clip box is far larger than the surface, so the surface's own bounds have to hold the
    // spans in.
    p.clip_x0 = -32768;
    p.clip_y0 = -32768;
    p.clip_x1 = 32767;
    p.clip_y1 = 32767;
    p.vertices[0] = {c.x0, c.y0};
    p.vertices[1] = {c.x1, c.y1};
    p.vertices[2] = {c.x2, c.y2};
    video.m_overlay_polygons = {p};
    video.m_overlay_x_shift = c.shift;
    video.take_layer_snapshot();
    std::vector<u32> above(surface, 0);
    video.draw_overlay_polygons(above, 0, 384);
    if (c.drawn_in_row_20 >= 0) {
      int n = int(std::count_if(above.begin() + 20 * 496, above.begin() + 21 * 496,
                                [](u32 v) { return v != 0; }));
      EXPECT_EQ(n, c.drawn_in_row_20) << c.x0 << " " << c.y0 << " shift " << c.shift;
    }
  }
}

TEST(Model2VideoCompose, FramebufferReadBack) {
  FakeModel2Machine board;
  board.m_framebuffer[1][0] = 0x7FFF;
  board.m_framebuffer[1][1] = u16(1 << 5);  // red 1
  // Component 31 looks up 128 + 31 x 4 = 252 and component 0 gives 128, so an empty framebuffer
  // word shows as grey and not as black. Red sits in bits 5 to 9 of a framebuffer word, where a
  // palette entry has it in bits 0 to 4.
  for (u32 k = 0; k < 32; ++k) {
    board.m_color_xlat[k * 256 + 0x40] = u16(128 + k * 4);
    board.m_color_xlat[0x2000 + k * 256 + 0x40] = u16(128 + k * 4);
    board.m_color_xlat[0x4000 + k * 256 + 0x40] = u16(128 + k * 4);
  }
  board.m_render_test = true;
  board.m_display_bank = 1;
  board.compose_video();
  const auto& lut = board.m_video.m_brightness_lut;
  const auto& below = board.m_video.m_below;
  // Default offsets: bank row y - 2, column x - 84.
  u32 white = lut[252] | (u32(lut[252]) << 8) | (u32(lut[252]) << 16) | 0xFF000000u;
  u32 zero = lut[128] | (u32(lut[128]) << 8) | (u32(lut[128]) << 16) | 0xFF000000u;
  EXPECT_EQ(below[2 * 496 + 84], white);
  EXPECT_EQ(below[2 * 496 + 85], lut[132] | (u32(lut[128]) << 8) | (u32(lut[128]) << 16) | 0xFF000000u);
  EXPECT_EQ(below[1 * 496 + 84], zero);
  EXPECT_EQ(below[2 * 496 + 83], zero);
  // An empty bank leaves the surface alone.
  board.m_video.m_below.assign(surface, 5);
  board.m_video.show_framebuffer({});
  EXPECT_EQ(board.m_video.m_below[0], 5u);
}

TEST(Model2VideoCompose, OverrideWaitsForTheFirstPress) {
  FakeModel2Machine board;
  for (u32 w = 0x6000; w < 0x6600; ++w) board.write_tile_word(w, 0xFFFF);
  board.run_frame();
  // Full from the start, buttons up: never.
  for (int i = 0; i < 5; ++i) {
    // A pressed button pulls its bit low: 0xFF is none pressed, 0xFE and 0xFD are one each.
    board.m_video.update_window_override(true, 0xFF);
    EXPECT_FALSE(board.m_video.m_window_override);
  }
  // Press while it stays full: not a new fill, so no override.
  board.m_video.update_window_override(true, 0xFE);
  EXPECT_FALSE(board.m_video.m_window_override);
  // The mask opens, then fills on the frame of a new press.
  board.write_tile_word(0x6123, 0);
  board.run_frame();
  // This update sees the mask open, which lets the next full mask count as a new fill.
  board.m_video.update_window_override(true, 0xFF);
  board.write_tile_word(0x6123, 0xFFFF);
  board.run_frame();
  board.m_video.update_window_override(true, 0xFD);
  EXPECT_TRUE(board.m_video.m_window_override);
  // With the same port byte and the same full mask there is no new fill, so the override lasts for
  // one update.
  board.m_video.update_window_override(true, 0xFD);
  EXPECT_FALSE(board.m_video.m_window_override);
}

TEST(Model2VideoCompose, SoftwareComposeTimesItselfAndSizesTheSurfaces) {
  auto board = random_board(9);
  // Both surfaces are given wrong sizes, one empty and one of 10 pixels, which compose_video() has
  // to put right.
  board->m_video.m_below.clear();
  board->m_video.m_above.resize(10);
  board->compose_video();
  EXPECT_EQ(board->m_video.m_below.size(), surface);
  EXPECT_EQ(board->m_video.m_above.size(), surface);
  EXPECT_EQ(board->m_video.m_above_select.size(), surface);
  EXPECT_GT(board->video_compose_ns(), 0u);
  EXPECT_FALSE(board->palette_dirty());
}

}  // namespace
}  // namespace vrn::test
