/*
 * Turns the scroll registers and name tables in tile RAM into a world offset, a scene number and a
 * set of looping rows for each layer. Every update compares the new tables with the snapshot kept
 * from the previous call, so calls must follow frame order, and the snapshot is replaced only
 * after those comparisons.
 */
#include "render/panorama_tracker.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <cstdlib>

namespace vrn::render {
namespace {

u16 word_at(std::span<const u8> ram, size_t index) {
  const size_t at = index * 2;
  return at + 1 < ram.size() ? u16(ram[at] | ram[at + 1] << 8) : 0;
}

// A signed 9-bit scroll change, -256 .. 255.
i32 scroll_delta(u32 now, u32 before) { return i32((now - before - 256) & 0x1FF) - 256; }

}  // namespace

// This leaves every layer invalid, so the next update treats a cacheable one as a jump and moves
// its scene number from 1 to 2.
void PanoramaTracker::reset() {
  m_layers = {};
  m_out = Output{};
  m_out.epoch.fill(1);
}

const PanoramaTracker::Output& PanoramaTracker::update(std::span<const u8> tile_ram) {
  m_out.cacheable = 0;
  m_out.wrap.fill(0);
  for (u32 l = 0; l < 4; ++l) {
    Layer& layer = m_layers[l];
    const u32 hs = word_at(tile_ram, 0x5000 + l);
    const u32 vs = word_at(tile_ram, 0x5004 + l);
    // Both halves of a pair take their mode from the even layer's word; in mode 1 the even layer
    // tracks two tables, its own and the next.
    const u32 mode = (word_at(tile_ram, 0x5004 + (l & ~1u)) >> 13) & 3;
    const bool pair = mode == 1 && (l & 1) == 0;
    const u32 tables = pair ? 2 : 1;
    // Row scroll, a blanked layer and every split but the even half of a
    // horizon split move in ways one world offset cannot follow.
    const bool cacheable = !((hs & 0x8000) || (vs & 0x8000) || (mode != 0 && !pair));
    const u32 h = (0u - hs) & 0x1FF;
    const u32 v = vs & 0x1FF;

    u32 motion = 0;
    // Stays true unless this frame and the last were both cacheable, because otherwise there is no
    // scroll change to follow.
    bool jump = true;
    if (layer.valid && layer.was_cacheable && cacheable) {
      const i32 dh = scroll_delta(h, layer.h);
      const i32 dv = scroll_delta(v, layer.v);
      layer.offset += u32(dh);
      layer.offsetY += u32(dv);
      motion = u32(std::abs(dh));
      jump = std::abs(dh) > 96 || std::abs(dv) > 96;
    }

    std::vector<u16>& snapshot = m_scratch;
    snapshot.resize(size_t(tables) * 4096);
    const size_t first = size_t(l) * 4096;
    if constexpr (std::endian::native == std::endian::little) {
      if ((first + snapshot.size()) * 2 <= tile_ram.size()) {
        std::memcpy(snapshot.data(), tile_ram.data() + first * 2, snapshot.size() * 2);
      } else {
        for (size_t k = 0; k < snapshot.size(); ++k) snapshot[k] = word_at(tile_ram, first + k);
      }
    } else {
      for (size_t k = 0; k < snapshot.size(); ++k) snapshot[k] = word_at(tile_ram, first + k);
    }
    const bool same_size = layer.valid && layer.snapshot.size() == snapshot.size();

    bool scene_change = jump;
    if (!jump && same_size) {
      // The visible window of the map: 49 rows by 63 columns, wrapping.
      u32 compared = 0;
      u32 different = 0;
      for (u32 t = 0; t < tables; ++t) {
        for (u32 r = 0; r < 49; ++r) {
          const u32 row = ((v >> 3) + r) & 63;
          for (u32 c = 0; c < 63; ++c) {
            const size_t at = size_t(t) * 4096 + row * 64 + (((h >> 3) + c) & 63);
            ++compared;
            if (snapshot[at] != layer.snapshot[at]) ++different;
          }
        }
      }
      // More than a tenth of the cells must differ: of one table's 3087, 308 changes keep the
      // scene and 309 end it.
      scene_change = compared * 10 < different * 100;
    }

    for (u32 r = 0; r < 64; ++r) {
      bool unchanged = same_size;
      for (u32 t = 0; unchanged && t < tables; ++t) {
        const size_t at = size_t(t) * 4096 + r * 64;
        unchanged = std::equal(snapshot.begin() + at, snapshot.begin() + at + 64, layer.snapshot.begin() + at);
      }
      // Adds up the horizontal pixels scrolled while the row stayed identical: at 8 a frame it
      // reaches 128 after 16 frames, and one rewritten cell returns it to 0.
      layer.stable[r] = unchanged ? std::min<u32>(layer.stable[r] + motion, 128) : 0;
    }

    // 65535 is followed by 1, so the number is never 0.
    if (scene_change && cacheable) m_out.epoch[l] = (m_out.epoch[l] % 65535) + 1;
    layer.h = h;
    layer.v = v;
    layer.valid = true;
    layer.was_cacheable = cacheable;
    layer.snapshot.swap(snapshot);

    if (cacheable) {
      m_out.cacheable |= 1u << l;
      for (u32 r = 0; r < 64; ++r) {
        if (layer.stable[r] >= 128) m_out.wrap[l] |= u64(1) << r;
      }
    }
    m_out.offset[l] = layer.offset & 0xFFFF;
    m_out.offsetY[l] = layer.offsetY & 0xFFFF;
  }
  return m_out;
}

}  // namespace vrn::render
