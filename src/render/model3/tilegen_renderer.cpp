#include "render/model3/tilegen_renderer.h"

#include <algorithm>
#include <cstring>

namespace vrn::render::model3 {
namespace {

// Word offsets into the VRAM.
constexpr u32 kScrollTables = 0x3D800;  // + 0x100 a layer: one word per two lines
constexpr u32 kLayerMasks = 0x3DC00;    // + line
constexpr u32 kNameTables = 0x3E000;    // + 0x800 a layer: 64 rows of 32 words
constexpr u32 kPaletteByte = 0x100000;

// Register words of the 64-word block.
constexpr u32 kRegLayout = 0x20 / 4;   // surface and tile depth of each layer
constexpr u32 kRegOffsetsA = 0x40 / 4;  // colour offsets of layers 0-1
constexpr u32 kRegOffsetsB = 0x44 / 4;  // of layers 2-3
constexpr u32 kRegScroll = 0x60 / 4;    // + layer

constexpr u32 kOpaque = 0x01000000;  // converted colours below this are not drawn
constexpr u32 kJumpLimit = 24;       // colour difference that breaks a uniform edge

// VRAM as pages: each points at the frame's snapshot or at the renderer's
// own copy of that page.
using Pages = const u8* const*;
constexpr u32 kPageShift = 12;
constexpr u32 kPageWords = 1u << (kPageShift - 2);

// Word `index` of the VRAM. Words never cross a page.
inline const u8* word_at(Pages pages, u32 index) {
  return pages[index / kPageWords] + 4 * size_t(index % kPageWords);
}

u32 load_le32(const u8* p) { return u32(p[0]) | u32(p[1]) << 8 | u32(p[2]) << 16 | u32(p[3]) << 24; }

void store_le32(u8* p, u32 v) {
  p[0] = u8(v);
  p[1] = u8(v >> 8);
  p[2] = u8(v >> 16);
  p[3] = u8(v >> 24);
}

// Pixels [from, to) of one 8-pixel tile row of name entry `e` into out[0]
// on; transparent ones leave what is below. 4-bit tiles are 32 bytes, pixel
// 0 in the row word's top nibble; 8-bit tiles are 64 bytes, two words a
// row, pixel 0 in the first word's top byte.
template <bool kFourBit>
inline void draw_tile_half(Pages vram, u32 e, u32 tile_row, const u32* palette, u32 from, u32 to, u32* out) {
  auto put = [](u32* at, u32 c) {
    const u32 below = *at;
    *at = c >= kOpaque ? c : below;
  };
  if constexpr (kFourBit) {
    const u32 row = load_le32(word_at(vram, ((e & 0x3FFF) * 2 + (e >> 15)) * 8 + tile_row));
    const u32* pal = palette + (e & 0x7FF0);
    if (from == 0 && to == 8) {
      // The common whole row, every shift a constant.
      for (u32 p = 0; p < 8; ++p) put(out + p, pal[(row >> (28 - 4 * p)) & 15]);
      return;
    }
    for (u32 p = from; p < to; ++p) put(out + (p - from), pal[(row >> (28 - 4 * p)) & 15]);
  } else {
    const u8* row = word_at(vram, (e & 0x3FFF) * 16 + tile_row * 2);
    const u32* pal = palette + (e & 0x7F00);
    if (from == 0 && to == 8) {
      const u32 w0 = load_le32(row);
      const u32 w1 = load_le32(row + 4);
      for (u32 p = 0; p < 4; ++p) {
        put(out + p, pal[(w0 >> (24 - 8 * p)) & 0xFF]);
        put(out + 4 + p, pal[(w1 >> (24 - 8 * p)) & 0xFF]);
      }
      return;
    }
    // Byte 3 - p of a little-endian word is its pixel p.
    for (u32 p = from; p < to; ++p) put(out + (p - from), pal[row[(p & 4) + 3 - (p & 3)]]);
  }
}

// Draws pixels [first, end) of a name word's 16 from x on: the left entry
// (bits 16-31) covers pixels 0-7, the right one 8-15. Runs start below 496
// and are at most 16 long, so they stay inside the 512-pixel line.
template <bool kFourBit>
inline void draw_run(Pages vram, u32 name, u32 tile_row, const u32* palette, u32 first, u32 end, u32* line,
                     u32& x) {
  if (first >= end) return;
  u32* out = line + x;
  if (first < 8) {
    draw_tile_half<kFourBit>(vram, name >> 16, tile_row, palette, first, std::min(end, 8u), out);
    out += std::min(end, 8u) - first;
  }
  if (end > 8) draw_tile_half<kFourBit>(vram, name & 0xFFFF, tile_row, palette, std::max(first, 8u) - 8, end - 8, out);
  x += end - first;
}

}  // namespace

TilegenRenderer::TilegenRenderer()
    : m_own(kVramBytes, 0),
      m_palette_copy(kPaletteBytes, 0),
      m_scroll_keys(4 * kLines),
      m_scroll_counters(4 * kLines),
      m_scrolling(4 * kLines) {
  use_own_copy();
  m_last_offsets = {-1, -1};
  for (std::vector<u32>& p : m_palettes) p.assign(kPaletteEntries, 0);
  for (std::vector<u32>& s : m_surfaces) s.assign(size_t(kSurfaceWidth) * kLines, 0);
  reset_lines();
}

void TilegenRenderer::reset_lines() {
  std::fill(m_scroll_keys.begin(), m_scroll_keys.end(), -1);
  std::fill(m_scroll_counters.begin(), m_scroll_counters.end(), kStillFrames);
  std::fill(m_scrolling.begin(), m_scrolling.end(), u8(0));
}

void TilegenRenderer::set_columns(u32 columns) {
  if (columns == m_columns) return;
  m_columns = columns;
  for (std::vector<u32>& w : m_wide) {
    if (columns) {
      w.assign(size_t(wide_width()) * kLines, 0);
    } else {
      w.clear();
      w.shrink_to_fit();
    }
  }
}

u32 TilegenRenderer::word(u32 index) const { return load_le32(word_at(m_pages.data(), index)); }

void TilegenRenderer::use_own_copy() {
  for (u32 p = 0; p < kPages; ++p) m_pages[p] = m_own.data() + size_t(p) * kPageBytes;
  m_own_pages.fill(true);
}

void TilegenRenderer::own_page(std::span<const u8> vram, u32 page) {
  if (m_own_pages[page]) return;
  u8* own = m_own.data() + size_t(page) * kPageBytes;
  std::memcpy(own, vram.data() + size_t(page) * kPageBytes, kPageBytes);
  m_pages[page] = own;
  m_own_pages[page] = true;
}

void TilegenRenderer::set_offsets(u32 group, u32 raw) {
  ColourRamp& ramp = m_ramps[group];
  ramp.clear = 0;
  for (u32 ch = 0; ch < 3; ++ch) {
    const i32 offset = i32(i8(u8(raw >> (8 * ch)))) * 2;
    // A transparent colour keeps only the offset, with alpha 0.
    ramp.clear |= u32(std::clamp(offset, 0, 255)) << (8 * ch);
    for (u32 v = 0; v < 32; ++v) {
      ramp.channel[ch][v] = u32(std::clamp(offset + i32(v * 255 / 31), 0, 255)) << (8 * ch);
    }
  }
}

u32 TilegenRenderer::convert(u32 group, u32 c) const {
  const ColourRamp& ramp = m_ramps[group];
  if (c & 0x8000) return ramp.clear;
  return 0xFF000000u | ramp.channel[0][c & 31] | ramp.channel[1][(c >> 5) & 31] | ramp.channel[2][(c >> 10) & 31];
}

void TilegenRenderer::convert_entry(u32 index) {
  const u32 c = load_le32(m_palette_copy.data() + size_t(index) * 4) & 0xFFFF;
  for (u32 g = 0; g < 2; ++g) m_palettes[g][index] = convert(g, c);
}

void TilegenRenderer::convert_palette(u32 group) {
  const u8* p = m_palette_copy.data();
  u32* out = m_palettes[group].data();
  for (u32 i = 0; i < kPaletteEntries; ++i) out[i] = convert(group, load_le32(p + size_t(i) * 4) & 0xFFFF);
}

void TilegenRenderer::set_colour_offsets(u32 a, u32 b) {
  const u32 raw[2] = {a, b};
  for (u32 g = 0; g < 2; ++g) {
    if (i64(raw[g]) == m_last_offsets[g]) continue;
    m_last_offsets[g] = raw[g];
    set_offsets(g, raw[g]);
    convert_palette(g);
  }
}

void TilegenRenderer::load_vram(const std::array<u32, 64>& regs) {
  auto palette = [&](u32 byte) { return word_at(m_pages.data(), (kPaletteByte + byte) / 4); };
  if (m_palette_valid) {
    // Games rewrite a few colours at a time: only the 64-entry blocks that
    // changed are converted again.
    for (u32 block = 0; block < kPaletteBytes; block += 256) {
      if (std::memcmp(m_palette_copy.data() + block, palette(block), 256) == 0) continue;
      std::memcpy(m_palette_copy.data() + block, palette(block), 256);
      for (u32 e = block / 4; e < (block + 256) / 4; ++e) convert_entry(e);
    }
  } else {
    for (u32 page = 0; page < kPaletteBytes; page += kPageBytes) {
      std::memcpy(m_palette_copy.data() + page, palette(page), kPageBytes);
    }
    m_last_offsets = {-1, -1};
    m_palette_valid = true;
  }
  set_colour_offsets(regs[kRegOffsetsA], regs[kRegOffsetsB]);
}

void TilegenRenderer::compose(std::span<const u8> vram, const std::array<u32, 64>& regs,
                              std::span<const hw::model3::TilegenLineState> lines,
                              std::span<const hw::model3::TilegenWrite> writes) {
  m_side_drawn.fill(false);
  if (vram.size() < kVramBytes) {
    // What the snapshot lacks reads as zero; its writes have no VRAM to land in.
    std::copy(vram.begin(), vram.end(), m_own.begin());
    std::fill(m_own.begin() + ptrdiff_t(vram.size()), m_own.end(), u8(0));
    use_own_copy();
    writes = {};
  } else {
    // The snapshot is read where it stands; a page that writes will change
    // is copied first, so the snapshot itself stays as the board left it.
    for (u32 p = 0; p < kPages; ++p) m_pages[p] = vram.data() + size_t(p) * kPageBytes;
    m_own_pages.fill(false);
    for (const hw::model3::TilegenWrite& w : writes) {
      if (w.line >= kLines || u64(w.offset) + 4 > kVramBytes) continue;
      own_page(vram, w.offset >> kPageShift);
      own_page(vram, (w.offset + 3) >> kPageShift);
    }
  }
  load_vram(regs);

  // The writes of each line in the order they came; writes for lines past
  // the screen belong to the next frame's snapshot.
  m_write_order.clear();
  for (u32 k = 0; k < writes.size(); ++k) {
    if (writes[k].line < kLines) m_write_order.push_back(k);
  }
  std::stable_sort(m_write_order.begin(), m_write_order.end(),
                   [&](u32 a, u32 b) { return writes[a].line < writes[b].line; });
  size_t next = 0;

  std::array<u32, 64> work = regs;
  for (u32 line = 0; line < kLines; ++line) {
    for (; next < m_write_order.size() && writes[m_write_order[next]].line <= line; ++next) {
      const hw::model3::TilegenWrite& w = writes[m_write_order[next]];
      if (u64(w.offset) + 4 > kVramBytes) continue;
      store_le32(m_own.data() + w.offset, w.value);
      if (w.offset >= kPaletteByte) {
        const u32 at = (w.offset - kPaletteByte) & ~3u;
        store_le32(m_palette_copy.data() + at, w.value);
        convert_entry(at / 4);
      }
    }
    if (line < lines.size()) {
      const std::array<u32, 7>& s = lines[line].regs;
      work[kRegLayout] = s[0];
      work[kRegOffsetsA] = s[1];
      work[kRegOffsetsB] = s[2];
      for (u32 l = 0; l < 4; ++l) work[kRegScroll + l] = s[3 + l];
    }
    set_colour_offsets(work[kRegOffsetsA], work[kRegOffsetsB]);
    for (std::vector<u32>& s : m_surfaces) std::fill_n(s.begin() + ptrdiff_t(line) * kSurfaceWidth, kSurfaceWidth, 0u);
    if (m_columns) {
      // finish() copies the shown pixels over the middle of every line.
      for (std::vector<u32>& w : m_wide) {
        u32* row = w.data() + size_t(line) * wide_width();
        std::fill_n(row, m_columns, 0u);
        std::fill_n(row + m_columns + kShown, m_columns, 0u);
      }
    }
    draw_line(line, work);
  }
}

TilegenRenderer::Layer TilegenRenderer::layer_state(u32 index, u32 line, const std::array<u32, 64>& regs) const {
  Layer l;
  const u32 scroll = regs[kRegScroll + index];
  l.index = index;
  l.enabled = (scroll & 0x80000000u) != 0;
  l.surface = (regs[kRegLayout] >> (8 + index)) & 1;
  l.four_bit = ((regs[kRegLayout] >> (12 + index)) & 1) != 0;
  if (scroll & 0x8000) {
    const u32 table = word(kScrollTables + 0x100 * index + line / 2);
    l.x_scroll = (line & 1) ? table & 0xFFFF : table >> 16;
  } else {
    l.x_scroll = scroll & 0x3FF;
  }
  l.y_scroll = (scroll >> 16) & 0x1FF;
  return l;
}

void TilegenRenderer::track_scroll(const Layer& layer, u32 line) {
  const size_t at = size_t(layer.index) * kLines + line;
  i32& key = m_scroll_keys[at];
  u32& counter = m_scroll_counters[at];
  u8& flag = m_scrolling[at];
  if (!layer.enabled) {
    key = -1;
    counter = kStillFrames;
    flag = 0;
    return;
  }
  // A layer line counts as scrolling from the second change of its scroll
  // (while still, the counter waits at 0) until it has stood still for 1200
  // frames; a change soon after the last one keeps it scrolling.
  const i32 now = i32((layer.y_scroll << 16) | (layer.x_scroll & 0x1FF));
  if (key == -1 || key == now) {
    if (counter < kStillFrames && flag) {
      ++counter;
      flag = counter < kStillFrames;
    }
  } else {
    flag = flag || counter < 30;
    counter = 0;
  }
  key = now;
}

void TilegenRenderer::draw_line(u32 line, const std::array<u32, 64>& regs) {
  const u32 masks = word(kLayerMasks + line);
  // Pair B first, so that pair A's opaque pixels win on a shared surface.
  for (u32 pair_first : {2u, 0u}) {
    const Layer pair[2] = {layer_state(pair_first, line, regs), layer_state(pair_first + 1, line, regs)};
    if (!pair[0].enabled && !pair[1].enabled) continue;
    track_scroll(pair[0], line);
    track_scroll(pair[1], line);
    const u32 mask = pair_first == 0 ? masks >> 16 : masks & 0xFFFF;
    const u32* palette = m_palettes[pair_first == 0 ? 0 : 1].data();
    if (m_columns && m_mirror_fill &&
        (m_scrolling[size_t(pair_first) * kLines + line] || m_scrolling[size_t(pair_first + 1) * kLines + line])) {
      draw_side_columns(line, pair, mask, palette);
    }
    // Per layer: its name-table row, tile row and output line.
    const u8* names[2];
    u32* outs[2];
    u32 rows[2];
    for (u32 k = 0; k < 2; ++k) {
      const u32 y = line + pair[k].y_scroll;
      names[k] = word_at(m_pages.data(), kNameTables + 0x800 * pair[k].index + ((y / 8) & 63) * 32);
      rows[k] = y & 7;
      outs[k] = m_surfaces[pair[k].surface].data() + size_t(line) * kSurfaceWidth;
    }
    u32 x = 0;
    while (x < kShown) {
      const u32 bit = (mask >> (15 - x / 32)) & 1;
      const bool same = ((mask >> (15 - (x + 15) / 32)) & 1) == bit;
      const u32 k = bit ? 0 : 1;
      const Layer& l = pair[k];
      if (!l.enabled) {
        x += 32 - (x & 15);
        continue;
      }
      // Across a mask change the run stops at the group's edge; its pixels
      // come from the name word that covered them 16 pixels earlier.
      const u32 xp = same ? x : x - 16;
      const u32 name = load_le32(names[k] + 4 * (((xp + l.x_scroll) / 16) & 31));
      const u32 first = (x + l.x_scroll) & 15;
      const u32 end = same ? 16 : 16 - (x & 15);
      const u32 before = x;
      if (l.four_bit) {
        draw_run<true>(m_pages.data(), name, rows[k], palette, first, end, outs[k], x);
      } else {
        draw_run<false>(m_pages.data(), name, rows[k], palette, first, end, outs[k], x);
      }
      if (x == before) ++x;
    }
  }
}

void TilegenRenderer::side_texels(const Layer& layer, i32 x, u32 count, u32 line, const u32* palette,
                                  u32* out) const {
  // The map wraps: x counts from the scroll position, negative or past the
  // screen alike.
  u32 g = (layer.x_scroll + u32(x)) & 0xFFFF;
  const u32 y = line + layer.y_scroll;
  const u32 tile_row = y & 7;
  const u8* names = word_at(m_pages.data(), kNameTables + 0x800 * layer.index + ((y >> 3) & 63) * 32);
  for (u32 i = 0; i < count;) {
    const u32 name = load_le32(names + 4 * ((g >> 4) & 31));
    const u32 e = (g & 8) ? name & 0xFFFF : name >> 16;
    const u32 p0 = g & 7;
    const u32 n = std::min(8 - p0, count - i);
    if (layer.four_bit) {
      const u32 row = load_le32(word_at(m_pages.data(), ((e & 0x3FFF) * 2 + (e >> 15)) * 8 + tile_row));
      const u32* pal = palette + (e & 0x7FF0);
      for (u32 p = p0; p < p0 + n; ++p) {
        const u32 c = pal[(row >> (28 - 4 * p)) & 15];
        out[i++] = c >= kOpaque ? c : 0;
      }
    } else {
      const u8* row = word_at(m_pages.data(), (e & 0x3FFF) * 16 + tile_row * 2);
      const u32* pal = palette + (e & 0x7F00);
      for (u32 p = p0; p < p0 + n; ++p) {
        const u32 c = pal[row[(p & 4) + 3 - (p & 3)]];
        out[i++] = c >= kOpaque ? c : 0;
      }
    }
    g = (g + n) & 0xFFFF;
  }
}

const TilegenRenderer::Layer& TilegenRenderer::side_layer(i32 x, const Layer* pair, u32 mask) {
  const u32 column = u32(std::clamp(x, 0, i32(kShown) - 1));
  return ((mask >> (15 - column / 32)) & 1) ? pair[0] : pair[1];
}

void TilegenRenderer::draw_side_columns(u32 line, const Layer* pair, u32 mask, const u32* palette) {
  const u32 c = m_columns;
  u32* row = m_wide[0].data() + size_t(line) * wide_width();
  // A scrolling layer continues past the edge only where it covers the
  // whole 16-pixel strip at the edge; elsewhere the picture has a border
  // there. The strip's pixels are the side's own nearest the picture, so
  // one pass over the side and the strip serves both.
  const u32 n = std::max(c, 16u);
  std::vector<u32>& colours = m_side_colours;
  colours.resize(n);
  auto side = [&](i32 from, const u32* strip, const u32* shown, u32* out) {
    const Layer& l = side_layer(from, pair, mask);
    if (!l.enabled || l.surface != 0) return;
    side_texels(l, from, n, line, palette, colours.data());
    if (!std::all_of(strip, strip + 16, [](u32 p) { return p != 0; })) return;
    for (u32 k = 0; k < c; ++k) {
      if (!shown[k]) continue;
      out[k] = shown[k];
      m_side_drawn[line] = true;
    }
  };
  const u32* left = colours.data();
  side(-i32(n), left + n - 16, left + n - c, row);
  side(i32(kShown), left, left, row + c + kShown);
}

bool TilegenRenderer::edge_is_uniform(const std::vector<u32>& surface, u32 x0,
                                      const std::array<bool, kLines>& opaque) const {
  u32 counted = 0;
  u32 jumps = 0;
  bool chained = false;
  std::array<u32, 4> previous{};
  for (u32 line = 0; line < kLines; ++line) {
    const u32* px = surface.data() + size_t(line) * kSurfaceWidth + x0;
    u32 drawn = 0;
    for (u32 i = 0; i < 16; ++i) drawn += px[i] >= kOpaque;
    if (!opaque[line] || drawn == 0) {
      chained = false;
      continue;
    }
    if (drawn < 16) return false;
    std::array<u32, 4> average{};
    for (u32 ch = 0; ch < 4; ++ch) {
      u32 lo = 255, hi = 0, sum = 0;
      for (u32 i = 0; i < 16; ++i) {
        const u32 v = (px[i] >> (8 * ch)) & 0xFF;
        lo = std::min(lo, v);
        hi = std::max(hi, v);
        sum += v;
      }
      if (hi - lo > kJumpLimit) return false;
      average[ch] = sum / 16;
    }
    ++counted;
    if (chained) {
      for (u32 ch = 0; ch < 4; ++ch) {
        if (std::max(average[ch], previous[ch]) - std::min(average[ch], previous[ch]) > kJumpLimit) {
          ++jumps;
          break;
        }
      }
    }
    previous = average;
    chained = true;
  }
  return counted >= 24 && jumps <= 4;
}

void TilegenRenderer::finish() {
  if (!m_columns) return;
  const u32 c = m_columns;
  const u32 width = wide_width();
  std::array<bool, kLines> opaque0{};
  std::array<bool, kLines> all_opaque;
  all_opaque.fill(true);
  for (u32 s = 0; s < 2; ++s) {
    for (u32 line = 0; line < kLines; ++line) {
      const u32* src = m_surfaces[s].data() + size_t(line) * kSurfaceWidth;
      u32* dst = m_wide[s].data() + size_t(line) * width;
      std::copy_n(src, kShown, dst + c);
      if (s != 0) continue;
      const bool opaque = std::all_of(src, src + kShown, [](u32 p) { return p >= kOpaque; });
      opaque0[line] = opaque;
      if (!opaque) {
        std::fill_n(dst, c, 0u);
        std::fill_n(dst + c + kShown, c, 0u);
      } else if (m_stretch_fill) {
        // One fixed step over the whole width: column 0 is exactly pixel 0
        // and the last column falls just short of pixel 495.
        const u32 step = (u32(kShown - 1) << 16) / (width - 1);
        for (u32 k = 0; k < width; ++k) {
          const u32 f = step * k;
          const u32 at = f >= (u32(kShown - 1) << 16) ? kShown - 2 : f >> 16;
          const u32 w = (f >> 8) & 0xFF;
          const u32 left = src[at];
          const u32 right = src[at + 1];
          u32 out = left & 0xFF000000u;
          for (u32 ch = 0; ch < 3; ++ch) {
            const u32 l = (left >> (8 * ch)) & 0xFF;
            const u32 r = (right >> (8 * ch)) & 0xFF;
            out |= ((l * (256 - w) + r * w) >> 8) << (8 * ch);
          }
          dst[k] = out;
        }
      }
    }
  }
  if (!m_mirror_fill) return;
  for (u32 s = 0; s < 2; ++s) {
    if (s == 0 && m_stretch_fill) continue;
    const std::array<bool, kLines>& opaque = s == 0 ? opaque0 : all_opaque;
    if (!edge_is_uniform(m_surfaces[s], 0, opaque) || !edge_is_uniform(m_surfaces[s], kShown - 16, opaque)) continue;
    // A plain or repeating border continues into the sides.
    for (u32 line = 0; line < kLines; ++line) {
      if (!opaque[line]) continue;
      const u32* src = m_surfaces[s].data() + size_t(line) * kSurfaceWidth;
      u32* dst = m_wide[s].data() + size_t(line) * width;
      if (src[0] >= kOpaque) {
        for (u32 k = 0; k < c; ++k) {
          if (dst[k] == 0) dst[k] = src[(k - c) & 15];
        }
      }
      if (src[kShown - 1] >= kOpaque) {
        for (u32 k = c + kShown; k < width; ++k) {
          if (dst[k] == 0) dst[k] = src[kShown - 16 + ((k - c) & 15)];
        }
      }
    }
  }
}

}  // namespace vrn::render::model3
