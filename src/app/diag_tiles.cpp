/*
 * Decodes tile and character memory into grey images, counts, register tables and text sketches,
 * without changing the machine. Layer images start from 16-bit map entries, whose low 14 bits pick
 * a character that is drawn as an 8 x 8 block. The statistics take the finished image as well as
 * the map, so the image has to be made first. The text functions build strings, the report
 * functions print them, and the dump function writes image files. Scrolling, row scrolling and
 * window masks are reported as numbers but not applied to the pictures.
 */
#include <cstdio>

#include "app/diag.h"
#include "app/diag_internal.h"
#include "app/log.h"
#include "app/text_format.h"
#include "hw/model2/model2_machine_base.h"

namespace vrn::diag {
namespace {

using detail::word_at;

// Tile RAM as the reports read it (byte offsets).
constexpr u32 map_bytes = 0x2000;          // one layer's 64 x 64 entries
constexpr u32 row_table_base = 0x8000;     // + layer x 0x400
constexpr u32 row_table_bytes = 0x400;
constexpr u32 h_scroll_base = 0xA000;      // + 2 x layer
constexpr u32 v_scroll_base = 0xA008;      // + 2 x layer
// These are also the vertical scroll words of layers 0 and 2, so the control value shown for a
// pair is the word of its first layer.
constexpr u32 pair_control[2] = {0xA008, 0xA00C};
constexpr u32 window_mask_base[2] = {0xC000, 0xD000};

constexpr u32 cells_a_side = 64;
constexpr u32 char_bytes = 32;
// Matches the 14-bit character number in a map entry, 0 to 0x3FFF; at 32 bytes a character this
// covers 512 KiB.
constexpr u32 char_count = 16384;
constexpr u32 sheet_columns = 64;  // characters a row of the character sheet
constexpr u32 visible_columns = 62;  // 496 / 8
constexpr u32 visible_rows = 48;     // 384 / 8

// Draws character `number` with its top-left pixel at (x, y) of a grey
// image `stride` pixels wide. Each pixel row is four bytes taken in the
// order 1, 0, 3, 2 (16-bit words, the first two pixels in the high byte),
// the left pixel in the high nibble.
void draw_char(std::vector<u8>& image, u32 stride, u32 x, u32 y, std::span<const u8> chars,
               u32 number) {
  // Bytes 12 34 56 78 in memory give the pixels 3 4 1 2 7 8 5 6 from left to right.
  static constexpr u32 byte_order[4] = {1, 0, 3, 2};
  const size_t base = size_t(number) * char_bytes;
  for (u32 row = 0; row < 8; ++row) {
    // The image is not bounds-checked, so the caller must leave room for 8 pixels to the right of
    // x and 8 rows below y. Character data is checked, and bytes past its end draw as 0.
    u8* out = &image[size_t(y + row) * stride + x];
    for (u32 i = 0; i < 4; ++i) {
      const size_t at = base + row * 4 + byte_order[i];
      const u8 b = at < chars.size() ? chars[at] : 0;
      // Multiplying by 17 spreads 0 to 15 over 0 to 255: 15 becomes 255 and 1 becomes 17.
      out[2 * i] = u8((b >> 4) * 17);
      out[2 * i + 1] = u8((b & 15) * 17);
    }
  }
}

const char* yes_no(bool on) { return on ? "yes" : "no"; }

// One character of the sketch for an 8 x 8 block whose grey values sum to
// `sum` (0 .. 16,320): blank when nothing is drawn, else one of nine steps.
char sketch_char(u32 sum) {
  static constexpr char ramp[] = ".:-=+*#%@";
  if (sum == 0) return ' ';
  // The sum is reduced to a mean of 0 to 255 and then to a step of 0 to 8. A full block has mean
  // 255, and 255 * 9 >> 8 is 8, the last character; a sum of 1 gives step 0, a dot, so faint
  // content still shows.
  return ramp[(sum / 64 * 9) >> 8];
}

}  // namespace

// Draws the whole 64 x 64 map with no scrolling. A layer above 3 gives a black image of the usual
// size, so callers can use the result without a check.
std::vector<u8> tile_layer_image(const hw::Model2MachineBase& machine, u32 layer) {
  std::vector<u8> image(size_t(layer_image_size) * layer_image_size, 0);
  if (layer > 3) return image;
  const std::span<const u8> tiles = machine.tile_ram();
  const std::span<const u8> chars = machine.char_ram();
  for (u32 cy = 0; cy < cells_a_side; ++cy) {
    for (u32 cx = 0; cx < cells_a_side; ++cx) {
      // Entries run row by row, two bytes apiece: layer 1, column 2, row 3 is at 0x2000 + (3 * 64
      // + 2) * 2 = 0x2184.
      const u16 entry = word_at(tiles, layer * map_bytes + (cy * cells_a_side + cx) * 2);
      draw_char(image, layer_image_size, cx * 8, cy * 8, chars, entry & 0x3FFF);
    }
  }
  return image;
}

// The image should be the one made for the same layer, since the cell counts come from tile RAM
// and the pixel count from the image.
LayerStats tile_layer_stats(const hw::Model2MachineBase& machine, u32 layer,
                            std::span<const u8> image) {
  LayerStats stats;
  if (layer <= 3) {
    const std::span<const u8> tiles = machine.tile_ram();
    for (u32 cell = 0; cell < cells_a_side * cells_a_side; ++cell) {
      const u16 entry = word_at(tiles, layer * map_bytes + cell * 2);
      // A cell counts as used when its character number is not 0, even if that character is blank.
      // Bit 15 is counted separately, so a cell with character 0 can still add to the foreground
      // count.
      if (entry & 0x3FFF) ++stats.cells_used;
      if (entry & 0x8000) ++stats.foreground;
    }
  }
  for (u8 pixel : image)
    if (pixel) ++stats.pixels_set;
  return stats;
}

std::string tile_registers_text(const hw::Model2MachineBase& machine) {
  const std::span<const u8> tiles = machine.tile_ram();
  std::string out = "\n=== tilemap control registers ===\n";
  appendf(out, "%-6s %-8s %-8s %-8s %-9s %-6s %-6s %s\n", "LAYER", "HSCROLL", "VSCROLL", "CTRL",
          "ROWSCROLL", "OFF", "MODE", "ROW TABLE 0..7");
  for (u32 layer = 0; layer < 4; ++layer) {
    const u16 h = word_at(tiles, h_scroll_base + 2 * layer);
    const u16 v = word_at(tiles, v_scroll_base + 2 * layer);
    const u16 control = word_at(tiles, pair_control[layer / 2]);
    std::string rows;
    for (u32 i = 0; i < 8; ++i) {
      if (i) rows += ' ';
      // Shows the low 9 bits, so a word of 0xFE10 prints as 010. The first eight entries stand as
      // a sample of the layer's table.
      appendf(rows, "%03x", word_at(tiles, row_table_base + layer * row_table_bytes + 2 * i) & 0x1FF);
    }
    // Bit 15 of the horizontal word gives the row scroll column and bit 15 of the vertical word
    // the off column. The mode is bits 13 and 14 of the control word, so 0x4000 shows as 2.
    appendf(out, "%-6u %04x     %04x     %04x     %-9s %-6s %-6u %s\n", layer, h, v, control,
            yes_no(h & 0x8000), yes_no(v & 0x8000), (control >> 13) & 3u, rows.c_str());
  }
  for (u32 pair = 0; pair < 2; ++pair) {
    u32 non_zero = 0;
    for (u32 i = 0; i < window_mask_words; ++i)
      if (word_at(tiles, window_mask_base[pair] + 2 * i)) ++non_zero;
    appendf(out, "pair %c window mask: %u of %u words non-zero\n", pair ? 'B' : 'A', non_zero,
            window_mask_words);
  }
  return out;
}

void report_tile_registers(const hw::Model2MachineBase& machine) {
  std::fputs(tile_registers_text(machine).c_str(), stdout);
}

std::string tile_layers_text(const hw::Model2MachineBase& machine) {
  std::string out = tile_registers_text(machine);
  // The images are kept from the counting pass so that the sketches below need not decode the
  // layers again.
  std::vector<u8> images[4];
  LayerStats stats[4];
  bool anything = false;
  out += "\n=== tilemap layers ===\n";
  appendf(out, "%-6s %-12s %-12s %-12s\n", "LAYER", "CELLS USED", "FOREGROUND", "PIXELS SET");
  for (u32 layer = 0; layer < 4; ++layer) {
    images[layer] = tile_layer_image(machine, layer);
    stats[layer] = tile_layer_stats(machine, layer, images[layer]);
    anything |= stats[layer].pixels_set != 0;
    appendf(out, "%-6u %-12u %-12u %-12u\n", layer, stats[layer].cells_used,
            stats[layer].foreground, stats[layer].pixels_set);
  }
  if (!anything) {
    out += "\nNothing has been drawn into any layer.\n";
    return out;
  }
  for (u32 layer = 0; layer < 4; ++layer) {
    if (!stats[layer].pixels_set) continue;
    appendf(out, "\nLayer %u, visible area, one character per 8x8 tile:\n", layer);
    const std::vector<u8>& image = images[layer];
    // Covers the top left 496 x 384 pixels of the unscrolled map, which can differ from what the
    // scroll registers bring onto the screen.
    for (u32 row = 0; row < visible_rows; ++row) {
      std::string line;
      for (u32 column = 0; column < visible_columns; ++column) {
        u32 sum = 0;
        for (u32 y = 0; y < 8; ++y)
          for (u32 x = 0; x < 8; ++x)
            sum += image[size_t(row * 8 + y) * layer_image_size + column * 8 + x];
        line += sketch_char(sum);
      }
      while (!line.empty() && line.back() == ' ') line.pop_back();
      // Blank rows are left out; the row number in front keeps the vertical position readable.
      if (!line.empty()) appendf(out, "%3u |%s\n", row, line.c_str());
    }
  }
  out += "\n";
  return out;
}

void report_tile_layers(const hw::Model2MachineBase& machine) {
  std::fputs(tile_layers_text(machine).c_str(), stdout);
}

// Stops at the first image that cannot be written and returns false; files already written stay in
// the folder.
bool dump_tile_layers(const hw::Model2MachineBase& machine, const std::string& folder) {
  if (!detail::make_folder(folder)) return false;
  for (u32 layer = 0; layer < 4; ++layer) {
    const std::vector<u8> image = tile_layer_image(machine, layer);
    const LayerStats stats = tile_layer_stats(machine, layer, image);
    const std::string name = "tilemap" + std::to_string(layer) + ".pgm";
    if (!write_pgm(detail::join(folder, name), image, layer_image_size, layer_image_size))
      return false;
    if (log::level() <= log::info) {
      log::write(log::info, "layer %u: %u/%u cells used, %u foreground, %u pixels set -> %s", layer,
                 stats.cells_used, cells_a_side * cells_a_side, stats.foreground, stats.pixels_set,
                 name.c_str());
    }
  }
  constexpr u32 sheet_width = sheet_columns * 8;
  // 16384 characters at 64 to a row make 256 rows, so the sheet is 512 x 2048 pixels.
  constexpr u32 sheet_height = char_count / sheet_columns * 8;
  std::vector<u8> sheet(size_t(sheet_width) * sheet_height, 0);
  const std::span<const u8> chars = machine.char_ram();
  for (u32 n = 0; n < char_count; ++n)
    draw_char(sheet, sheet_width, 8 * (n % sheet_columns), 8 * (n / sheet_columns), chars, n);
  if (!write_pgm(detail::join(folder, "characters.pgm"), sheet, sheet_width, sheet_height))
    return false;
  if (log::level() <= log::info) {
    log::write(log::info, "character RAM -> characters.pgm (%ux%u)", sheet_width, sheet_height);
  }
  return true;
}

}  // namespace vrn::diag
