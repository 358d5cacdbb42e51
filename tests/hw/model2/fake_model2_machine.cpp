/*
 * Backs the test board with plain vectors and keeps the counters that tell a renderer what
 * changed. The constructor sizes the memories and wires the video over them; the write helpers
 * then change a memory, raise its generation and, for palette and colour table, set the
 * palette-dirty flag. A frame lets the test program write and ends with the tile scan; composing
 * rebuilds the pens only if that flag is set.
 */
#include "tests/hw/model2/fake_model2_machine.h"

#include <algorithm>

#include "rom/rom_set.h"

namespace vrn::test {

FakeModel2Machine::FakeModel2Machine(bool model1)
    : m_model1(model1),
      m_tile_ram(0x10000, 0),
      m_char_ram(0x80000, 0),
      m_palette(0x2000, 0),
      m_color_xlat(0x6000, 0),
      m_work_ram(0x100000, 0) {
  // On Model 1 these stay empty, so the bounds checks in write_luma and write_texture turn those
  // writes away.
  if (!model1) {
    m_luma.assign(0x8000, 0);
    m_texture[0].assign(0x80000, 0);
    m_texture[1].assign(0x80000, 0);
    m_display_list.assign(0x8000, 0);
    m_framebuffer[0].assign(0x40000, 0);
    m_framebuffer[1].assign(0x40000, 0);
  }
  m_video.m_direct_color = model1;
  wire_video();
}

void FakeModel2Machine::wire_video() {
  m_video.attach(m_tile_ram, m_char_ram, m_palette, m_color_xlat);
}

bool FakeModel2Machine::init(const rom::GameSpec&, rom::RomSet) {
  reset();
  return true;
}

// Memories and generations survive; the dirty flag makes the next compose rebuild the pens from
// the palette as it stands.
void FakeModel2Machine::reset() {
  m_video.reset();
  m_frame.clear();
  m_frames = 0;
  m_palette_dirty = true;
}

void FakeModel2Machine::run_frame() {
  m_in_frame = true;
  if (m_program) m_program(*this);
  // Vertical blank: the video latches tile RAM as the frame left it.
  if (m_video.scan_tile_ram()) ++m_tile_ram_generation;
  ++m_frames;
  m_in_frame = false;
}

void FakeModel2Machine::write_tile(u32 offset, std::span<const u8> bytes) {
  for (size_t i = 0; i < bytes.size() && offset + i < m_tile_ram.size(); ++i)
    m_tile_ram[offset + i] = bytes[i];
  ++m_tile_ram_generation;
}

void FakeModel2Machine::write_tile_word(u32 word_index, u16 value) {
  // Low byte first: 0x1234 at index 3 puts 0x34 at byte 6 and 0x12 at byte 7.
  const u8 bytes[2] = {u8(value), u8(value >> 8)};
  write_tile(word_index * 2, bytes);
}

void FakeModel2Machine::write_char(u32 offset, std::span<const u8> bytes) {
  // Tested first because the size minus a larger offset would wrap to a huge unsigned count.
  if (offset >= m_char_ram.size()) return;
  size_t n = std::min(bytes.size(), m_char_ram.size() - offset);
  std::copy_n(bytes.begin(), n, m_char_ram.begin() + offset);
  m_video.mark_char_write(offset, u32(n));
  ++m_char_ram_generation;
}

void FakeModel2Machine::write_palette(u32 index, u16 value) {
  if (index >= m_palette.size()) return;
  m_palette[index] = value;
  ++m_pens_generation;
  m_palette_dirty = true;
}

void FakeModel2Machine::write_color_xlat(u32 index, u16 value) {
  if (index >= m_color_xlat.size()) return;
  m_color_xlat[index] = value;
  ++m_pens_generation;
  m_palette_dirty = true;
}

void FakeModel2Machine::write_luma(u32 offset, u8 value) {
  if (offset >= m_luma.size()) return;
  m_luma[offset] = value;
  ++m_pens_generation;
}

void FakeModel2Machine::write_texture(i32 bank, u32 index, u32 value) {
  auto& sheet = m_texture[bank ? 1 : 0];
  if (index >= sheet.size()) return;
  sheet[index] = value;
  ++m_texture_generation;
}

void FakeModel2Machine::set_overlay(std::vector<hw::RenderPolygon> polygons, i32 x_shift) {
  m_video.m_overlay_polygons = std::move(polygons);
  m_video.m_overlay_x_shift = x_shift;
}

void FakeModel2Machine::set_brightness(i32 value) {
  // Setting the same value again raises no generation, so pens already built from it are not
  // redone.
  if (m_model1 || u32(value) == m_video.m_brightness) return;
  m_video.set_brightness(u32(value));
  ++m_pens_generation;
  m_palette_dirty = true;
}

void FakeModel2Machine::compose_video() {
  if (m_palette_dirty) {
    m_video.update_pens();
    m_palette_dirty = false;
  }
  m_video.compose_software();
  if (m_render_test) m_video.show_framebuffer(framebuffer(m_display_bank));
}

}  // namespace vrn::test
