// The base Model 2 board in a wide picture: the extra columns and the light
// guns' widened calibration, the Daytona sets' track-cell patch and its
// call hook, and the search for the game's 360-degree sky picture, which
// the renderers draw on the wide sides instead of a repeated tile layer.
//
// Every read of the game's memory stays inside its block: the program and
// its data come from the ROM set, pointers from the running game.
#include <cstring>

#include "app/log.h"
#include "hw/model2/model2o.h"

namespace vrn::hw {

namespace {

constexpr u32 work_base = 0x500000;
constexpr u32 data_base = 0x2000000;
constexpr u32 program_search_bytes = 0x40000;

// The program's call of its track-cell routine and the list it reads.
constexpr u32 patch_call = 0x8C383000;
constexpr u32 cells_list = 0x005016C0;
constexpr u32 wide_cells_list = 0x00501B00;
// Work-RAM offsets the routine uses.
constexpr u32 cells_offset = 0x16C0;
constexpr u32 wide_cells_offset = 0x1B00;
constexpr u32 cell_mask_offset = 0x1520;
constexpr u32 draw_distance_offset = 0x10F4;
constexpr u32 normal_draw_distance = 5000;
constexpr u32 wide_draw_distance = 50000;

// The panorama's words in a descriptor's groups.
constexpr u32 panorama_groups = 8;
constexpr u32 panorama_columns = 256;
constexpr u32 max_panorama_rows = 58;
constexpr u32 min_panorama_stride = 32;

bool is_daytona(const std::string& set) { return set.size() >= 7 && set.compare(0, 7, "daytona") == 0; }

// A little-endian word of `bytes` at `offset`, 0 when it does not fit.
u32 word_at(std::span<const u8> bytes, u64 offset) {
  if (offset + 4 > bytes.size()) return 0;
  u32 v;
  std::memcpy(&v, bytes.data() + offset, 4);
  return v;
}

u16 half_at(std::span<const u8> bytes, u64 offset) {
  if (offset + 2 > bytes.size()) return 0;
  u16 v;
  std::memcpy(&v, bytes.data() + offset, 2);
  return v;
}

void put_word(std::span<u8> bytes, u64 offset, u32 v) {
  if (offset + 4 <= bytes.size()) std::memcpy(bytes.data() + offset, &v, 4);
}

}  // namespace

void Model2Original::set_extra_width(u32 columns) {
  Model2Board::set_extra_width(columns);
  if (columns == 0) m_panorama.row_count = 0;
  write_gun_ranges();
}

// --- the track-cell patch ---------------------------------------------------

void Model2Original::set_widescreen_patch(bool on) {
  if (u8(on) == m_patch_applied) return;
  if (m_patch_offset == 0) {
    if (!is_daytona(m_game.name)) return;
    const std::span<const u8> p = m_program_bytes;
    const size_t searched = std::min<size_t>(p.size(), program_search_bytes);
    for (size_t i = 0; i + 8 <= searched; i += 4) {
      if (word_at(p, i) == patch_call && word_at(p, i + 4) == cells_list) {
        m_patch_offset = u32(i);
        break;
      }
    }
    // Offset 0 stands for "not found yet".
    if (m_patch_offset == 0) return;
  }
  m_patch_applied = on ? 1 : 0;
  put_word(m_program_bytes, m_patch_offset + 4u, on ? wide_cells_list : cells_list);
  // The program changed under the fast-forward's loop analyses.
  m_cpu.forget_loop_analyses();
  if (on) {
    m_cpu.m_call_hook = {m_patch_offset, &Model2Original::widescreen_hook, this};
  } else {
    m_cpu.m_call_hook = {};
    put_word(m_work_ram, draw_distance_offset, normal_draw_distance);
  }
}

void Model2Original::widescreen_hook(void* user, u32, u32, u32) {
  static_cast<Model2Original*>(user)->widen_track_cells();
}

void Model2Original::widen_track_cells() {
  std::vector<u8>& w = m_work_ram;
  if (w.size() < 0x2000) return;
  // The game's own list, copied to where the patched call reads it.
  u32 n = std::min<u32>(w[cells_offset], 63);
  std::memmove(&w[wide_cells_offset], &w[cells_offset], n + 1);

  const u32 p = m_cpu.reg(cpu::i960::Core::reg_g0 + 13);
  if (p < work_base || u64(p - work_base) + 0x30 > w.size()) return;
  const u16 here = half_at(w, p - work_base + 0x2E);
  const i32 cc = here & 15, cr = (here >> 4) & 15;

  std::array<u8, 256> present{};
  i32 dr = 0, dc = 0;
  for (u32 i = 1; i <= n; ++i) {
    const u8 e = w[wide_cells_offset + i];
    present[e] = 1;
    dr += (e >> 4) - cr;
    dc += (e & 15) - cc;
  }
  if (dr == 0 && dc == 0) return;

  // Every cell within 15 of the current one on the side the list points
  // to, nearest rings first.
  u8* mask = &w[cell_mask_offset];
  for (i32 j = 3; j <= 15; ++j) {
    for (i32 k = -j; k <= j; ++k) {
      for (i32 l = -j; l <= j; ++l) {
        if (std::max(std::abs(k), std::abs(l)) != j) continue;
        if (k * dr + l * dc < 0) continue;
        const i32 row = cr + k, column = cc + l;
        if (row < 0 || row > 15 || column < 0 || column > 15) continue;
        const u32 cell = u32(row * 16 + column);
        if (present[cell] || n >= 255) continue;
        ++n;
        w[wide_cells_offset + n] = u8(cell);
        mask[cell >> 3] = u8(mask[cell >> 3] | (1u << (cell & 7)));
      }
    }
  }
  w[wide_cells_offset] = u8(n);
  put_word(w, draw_distance_offset, wide_draw_distance);
}

// --- the sky panorama -------------------------------------------------------

void Model2Original::find_sky_panorama() {
  m_search_done = 1;
  if (!is_daytona(m_game.name)) return;
  const std::span<const u8> p = m_main_program;
  const size_t searched = std::min<size_t>(p.size(), program_search_bytes);
  if (searched < 24) return;
  const std::span<const u8> code = p.first(searched);
  for (size_t i = 0; i + 24 <= searched; i += 4) {
    const u32 b = word_at(code, i + 4);
    if (word_at(code, i) != 0x88A03000 || b < work_base || word_at(code, i + 8) != 0x88A83000 ||
        word_at(code, i + 12) != b - 2 || word_at(code, i + 16) != 0x8CB83000 ||
        word_at(code, i + 20) != 0xFFFFFF00)
      continue;
    // The first branch after the loads leads to the code that fetches the
    // table pointer.
    for (size_t j = i + 24; j < i + 256 && j + 4 <= searched; j += 4) {
      const u32 branch = word_at(code, j);
      if ((branch >> 24) != 0x09) continue;
      const i32 displacement = i32(branch << 8) >> 8;
      const i64 target = i64(j) + (displacement & ~3);
      // A target outside the searched bytes, or another instruction there,
      // ends the search without a panorama.
      if (target < 0 || word_at(code, u64(target)) != 0x90A03000) return;
      if (u64(target) + 8 > searched) return;
      m_scroll_address = b;
      m_table_address = word_at(code, u64(target) + 4);
      if (log::level() <= log::info)
        log::write(log::info, "widescreen: sky panorama at %08x, scroll %08x", m_table_address,
                   m_scroll_address);
      return;
    }
  }
}

void Model2Original::after_frame() {
  if (m_extra_width != 0) update_sky_panorama();
}

void Model2Original::update_sky_panorama() {
  if (!m_search_done) find_sky_panorama();
  m_panorama.row_count = 0;
  if (m_table_address < work_base) return;
  const std::span<const u8> work = m_work_ram;
  if (u64(m_table_address) - work_base + 4 > work.size()) return;
  const u32 table = word_at(work, u64(m_table_address) - work_base);
  const std::span<const u8> data = m_main_data;
  auto data_word = [&](u32 address) -> u32 {
    return address < data_base ? 0 : word_at(data, u64(address) - data_base);
  };
  if (table < data_base || u64(table) - data_base + 4 > data.size()) return;
  const u32 descriptor = data_word(table);
  if (descriptor == 0) return;

  if (descriptor != m_last_descriptor) {
    std::array<u32, panorama_groups> groups{};
    const u32 rows = data_word(data_word(descriptor + 8) + 4);
    bool valid = rows >= 1 && rows <= max_panorama_rows;
    for (u32 k = 0; k < panorama_groups && valid; ++k) {
      const u32 g = data_word(descriptor + 8 + 4 * k);
      groups[k] = g;
      valid = g >= data_base && u64(g) - data_base + 12 <= data.size() && data_word(g + 4) == rows &&
              data_word(g + 8) >= min_panorama_stride;
    }
    m_last_descriptor = descriptor;
    m_panorama.layer_plus_one = 2;
    ++m_panorama.generation;
    for (auto& row : m_panorama.names) row.fill(0);
    m_panorama.first_row = valid ? 6 : 0;
    if (valid) {
      for (u32 c = 0; c < panorama_columns; ++c) {
        const u32 g = groups[c / 32];
        const u64 stride = data_word(g + 8);
        for (u32 j = 0; j < rows; ++j)
          m_panorama.names[j][c] = half_at(data, u64(g) - data_base + 12 + 2 * (j * stride + (c & 31)));
      }
    }
    m_rows_found = valid ? rows : 0;
  }
  if (m_rows_found == 0) return;

  // Where the game's own layer stands: its scroll word and the layer's x.
  const std::span<const u8> tiles = m_video.m_tile_shadow;
  const u32 sx = u32(-i32(half_at(tiles, 0xA004))) & 0x1FF;
  if (m_scroll_address < work_base || u64(m_scroll_address) - work_base + 2 > work.size()) return;
  const u32 scroll = half_at(work, m_scroll_address - work_base);
  const u32 origin = ((256 - (scroll >> 5) - sx) & 0x600) + sx;

  // Keep it only while it matches what the game's layer shows.
  u32 equal = 0, compared = 0;
  for (u32 r = 0; r < m_rows_found; r += 3) {
    const u64 row = 0x4000 + u64(r + 6) * 64 * 2;
    for (u32 x = 0; x <= 480; x += 16) {
      for (u32 step : {0u, 8u}) {
        const u16 name = m_panorama.names[r][((origin + x + step) >> 3) & 255];
        const u16 live = half_at(tiles, row + 2 * (((sx + x + step) >> 3) & 63));
        equal += name == live;
        ++compared;
      }
    }
  }
  if (10 * equal < 9 * compared) return;
  m_panorama.origin_x = origin;
  m_panorama.row_count = m_rows_found;
}

}  // namespace vrn::hw
