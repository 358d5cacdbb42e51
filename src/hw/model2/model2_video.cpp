// Tile-layer memories: the tile-RAM shadow, the incremental decode into the
// layer caches, the pens and the brightness curve.
#include "hw/model2/model2_video.h"

#include <algorithm>
#include <cstring>

#include "app/log.h"

namespace vrn::hw {

namespace {

// Low byte of colour-translation entry `index`, 0 past the view.
u8 xlat_byte(std::span<const u16> xlat, u32 index) {
  return index < xlat.size() ? u8(xlat[index]) : 0;
}

// 5-bit component to 8 bits, repeating the top bits into the bottom ones.
u32 expand5(u32 c) { return (c << 3) | (c >> 2); }

}  // namespace

// The dirty counters must equal the number of set bytes in their maps, because refresh_tiles skips
// a map whose counter is zero. All cells therefore start dirty with the counter at cell_count.
Model2Video::Model2Video()
    : m_layer_pens(size_t(layer_count) * layer_pixels, 0),
      m_layer_flags(size_t(layer_count) * layer_pixels, 0),
      m_cell_dirty(cell_count, 1),
      m_char_dirty(char_count, 0),
      m_dirty_cells(i32(cell_count)),
      m_pens(pen_count, 0xFF000000u),
      m_brightness_lut(256, 0),
      m_below(surface_pixels, 0),
      m_above(surface_pixels, 0),
      m_above_select(surface_pixels, 0) {
  // Runs in the body because it writes into m_brightness_lut, which must already have its 256
  // entries.
  set_brightness(default_brightness);
}

void Model2Video::attach(std::span<const u8> tile_ram, std::span<const u8> char_ram,
                         std::span<const u16> palette, std::span<const u16> color_xlat) {
  m_tile_ram = tile_ram;
  m_tile_shadow.assign(tile_ram.begin(), tile_ram.end());
  // Taken after the assign, which may move the vector's storage and would leave an earlier view
  // dangling.
  m_tile_view = m_tile_shadow;
  m_char_ram = char_ram;
  invalidate();
  m_palette = palette;
  m_color_xlat = color_xlat;
  // Comes last because it reads the palette and translation views set just above.
  update_pens();
}

void Model2Video::invalidate() {
  std::fill(m_cell_dirty.begin(), m_cell_dirty.end(), u8(1));
  m_dirty_cells = i32(cell_count);
  // Pending characters can be dropped: every cell is now dirty and will be decoded from the
  // current character bytes anyway.
  std::fill(m_char_dirty.begin(), m_char_dirty.end(), u8(0));
  m_dirty_chars = 0;
}

void Model2Video::reset() {
  invalidate();
  std::fill(m_below.begin(), m_below.end(), 0u);
  std::fill(m_above.begin(), m_above.end(), 0u);
  m_x_offset = default_x_offset;
  m_y_offset = default_y_offset;
  update_pens();
}

void Model2Video::mark_char_write(u32 offset, u32 bytes) {
  if (bytes == 0) return;
  // Widened to 64 bits so offset + bytes cannot wrap. Four bytes at offset 62 cover bytes 62 to
  // 65, so characters 1 and 2 are flagged. A write starting past the last character leaves first
  // above last and flags nothing.
  u64 first = u64(offset) / 32;
  u64 last = std::min<u64>((u64(offset) + bytes - 1) / 32, char_count - 1);
  for (u64 i = first; i <= last; ++i) {
    if (!m_char_dirty[i]) {
      m_char_dirty[i] = 1;
      ++m_dirty_chars;
    }
  }
}

bool Model2Video::scan_tile_ram() {
  size_t n = std::min(m_tile_shadow.size(), m_tile_ram.size());
  size_t groups = n / 8;
  const u8* live = m_tile_ram.data();
  u8* shadow = m_tile_shadow.data();
  bool changed = false;
  for (size_t g = 0; g < groups; ++g) {
    u64 a, b;
    std::memcpy(&a, live + g * 8, 8);
    std::memcpy(&b, shadow + g * 8, 8);
    if (a == b) continue;
    changed = true;
    u64 diff = a ^ b;
    for (u32 k = 0; k < 4; ++k) {
      // Lane k of the difference is word g * 4 + k, which relies on a little-endian host. A change
      // in word 6 shows up in group 1, lane 2.
      if (!((diff >> (16 * k)) & 0xFFFF)) continue;
      size_t j = g * 4 + k;
      // Words from cell_count up are not name-table entries; they are still copied and reported,
      // but dirty no cell. Testing the flag first keeps the counter from counting a cell twice.
      if (j < cell_count && !m_cell_dirty[j]) {
        m_cell_dirty[j] = 1;
        ++m_dirty_cells;
      }
    }
    std::memcpy(shadow + g * 8, &a, 8);
  }
  return changed;
}

void Model2Video::refresh_tiles() {
  // Leaves the dirty maps untouched, so the work stays pending until both memories are present.
  if (m_tile_view.empty() || m_char_ram.empty()) return;
  if (m_dirty_chars != 0) {
    for (u32 j = 0; j < cell_count; ++j) {
      if (m_cell_dirty[j]) continue;
      // The 14-bit mask keeps the index below char_count. The word comes from the shadow, so a
      // name-table change not yet scanned is picked up later by scan_tile_ram.
      if (m_char_dirty[tile_word(m_tile_view, j) & 0x3FFF]) {
        m_cell_dirty[j] = 1;
        ++m_dirty_cells;
      }
    }
    // Cleared only after the whole pass, since many cells can share one character.
    std::fill(m_char_dirty.begin(), m_char_dirty.end(), u8(0));
    m_dirty_chars = 0;
  }
  if (m_dirty_cells != 0) {
    for (u32 j = 0; j < cell_count; ++j) {
      if (!m_cell_dirty[j]) continue;
      decode_tile(j / cells_per_layer, j % cells_per_layer);
      m_cell_dirty[j] = 0;
      --m_dirty_cells;
    }
  }
}

void Model2Video::decode_tile(u32 layer, u32 cell) {
  if (layer >= layer_count || cell >= cells_per_layer) return;
  u16 word = tile_word(m_tile_view, layer * cells_per_layer + cell);
  u32 character = word & 0x3FFFu;
  // The colour bits overlap the character number. Word 0x8123 gives character 0x123, colour 2
  // (pens 0x20 to 0x2F) and category 1. The largest pen is 255 * 16 + 15 = 0xFFF, which stays
  // inside pen_count.
  u16 colour_base = u16(((word >> 7) & 0xFFu) * 16u);
  u8 category = u8(word >> 15);
  // A character not wholly inside the memory leaves the cell's old cache pixels in place.
  if (size_t(character) * 32 + 32 > m_char_ram.size()) return;
  const u8* src = m_char_ram.data() + size_t(character) * 32;
  // Cell 65 is row 1, column 1, so it starts 8 * 512 + 8 = 4104 pixels into its layer.
  size_t base = size_t(layer) * layer_pixels + size_t(cell / 64) * 8 * layer_size +
                size_t(cell % 64) * 8;
  u8 opaque_flag = u8(flag_opaque | category);
  for (u32 y = 0; y < 8; ++y) {
    u16* pens = &m_layer_pens[base + y * layer_size];
    u8* flags = &m_layer_flags[base + y * layer_size];
    // Each row is two little-endian words whose pixels run from the top
    // nibble down: pixels 0-1 are byte 1, pixels 2-3 byte 0, and so on.
    const u8* row = src + y * 4;
    const u8 v[8] = {u8(row[1] >> 4), u8(row[1] & 15), u8(row[0] >> 4), u8(row[0] & 15),
                     u8(row[3] >> 4), u8(row[3] & 15), u8(row[2] >> 4), u8(row[2] & 15)};
    for (u32 x = 0; x < 8; ++x) {
      // The pen is stored even for pixel value 0, because opaque drawing ignores the flags and
      // shows it.
      pens[x] = u16(colour_base + v[x]);
      flags[x] = v[x] ? opaque_flag : category;
    }
  }
}

void Model2Video::update_pens() {
  u32 n = u32(std::min<size_t>(m_palette.size(), pen_count));
  if (m_direct_color) {
    for (u32 i = 0; i < n; ++i) {
      u16 w = m_palette[i];
      u32 shift = (w & 0x8000) ? 0 : 1;  // bit 15 clear: half intensity
      u32 r = expand5(w & 0x1Fu) >> shift;
      u32 g = expand5((w >> 5) & 0x1Fu) >> shift;
      u32 b = expand5((w >> 10) & 0x1Fu) >> shift;
      m_pens[i] = r | (g << 8) | (b << 16) | 0xFF000000u;
    }
    return;
  }
  // Without either memory the pens keep their previous values.
  if (m_palette.empty() || m_color_xlat.empty()) return;
  // The tile layers read column 0x40 of each table only, so three 32-entry
  // tables replace the per-pen lookups.
  u32 red[32], green[32], blue[32];
  for (u32 k = 0; k < 32; ++k) {
    // The brightness curve is baked in here, so a new brightness reaches the tile pens only at the
    // next update_pens.
    red[k] = m_brightness_lut[xlat_byte(m_color_xlat, k * 256 + 0x40)];
    green[k] = m_brightness_lut[xlat_byte(m_color_xlat, 0x2000 + k * 256 + 0x40)];
    blue[k] = m_brightness_lut[xlat_byte(m_color_xlat, 0x4000 + k * 256 + 0x40)];
  }
  for (u32 i = 0; i < n; ++i) {
    u16 w = m_palette[i];
    m_pens[i] = red[w & 0x1F] | (green[(w >> 5) & 0x1F] << 8) | (blue[(w >> 10) & 0x1F] << 16) |
                0xFF000000u;
  }
}

void Model2Video::build_color_lut(std::span<u32> out) const {
  if (out.size() < color_lut_entries) return;
  for (u32 i = 0; i < color_lut_entries; ++i) {
    u32 r = m_brightness_lut[xlat_byte(m_color_xlat, i)];
    u32 g = m_brightness_lut[xlat_byte(m_color_xlat, 0x2000 + i)];
    u32 b = m_brightness_lut[xlat_byte(m_color_xlat, 0x4000 + i)];
    out[i] = r | (g << 8) | (b << 16) | 0xFF000000u;
  }
}

void Model2Video::set_brightness(u32 value) {
  m_brightness = value;
  // The cap keeps the divisor below at 127 or more; m_brightness keeps the uncapped value.
  double a = double(std::min<u32>(value, 128));
  for (u32 i = 0; i < 256; ++i) {
    // Levels up to a become 0 and 255 stays 255. With a = 40, level 147 gives 107 * 255 / 215 =
    // 126.9, stored as 126.
    double v = (double(i) - a) * 255.0 / (255.0 - a);
    m_brightness_lut[i] = u8(v > 0.0 ? v : 0.0);
  }
}

void Model2Video::set_vertical_sync(u16 value) {
  // The sum wraps at 16 bits and is then read as signed: 0xFF00 + 130 is 0xFF82, an offset of
  // -126.
  m_y_offset = i16(u16(value + u16(default_y_offset)));
  if (log::level() <= log::trace)
    log::write(log::trace, "model2: vertical sync %04x -> y offset %d", value, m_y_offset);
}

void Model2Video::set_horizontal_sync(u16 value) {
  m_x_offset = i16(u16(value + u16(default_x_offset)));
  if (log::level() <= log::trace)
    log::write(log::trace, "model2: horizontal sync %04x -> x offset %d", value, m_x_offset);
}

void Model2Video::take_layer_snapshot() {
  refresh_tiles();
  // Copied together with the shift, so composition never pairs one frame's polygons with another's
  // shift.
  m_overlay_draw.assign(m_overlay_polygons.begin(), m_overlay_polygons.end());
  m_overlay_draw_x_shift = m_overlay_x_shift;
}

void Model2Video::prepare_gpu_frame() { take_layer_snapshot(); }

}  // namespace vrn::hw
