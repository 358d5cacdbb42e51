#pragma once
// A stand-in Model 1/2 board for the video, renderer and diagnostics tests:
// the memories a real board hands its renderers, as plain vectors of the
// 2A-CRX board's sizes (or, as Model 1, direct-colour tiles, overlay
// polygons and no 3D memories), a Model2Video wired over them, a render
// frame and the board's counters. It runs no CPU: a frame is whatever the
// test's `m_program` does to the memories, followed by the vertical-blank
// scan of tile RAM, so the video sees tile RAM as a real board leaves it.
// The write helpers do what a board's bus does on each write (dirty maps,
// generation counters, the palette-dirty flag); writing the vectors
// directly skips that, as a DMA the bus never saw would.
#include <array>
#include <functional>
#include <span>
#include <vector>

#include "hw/model2/model2_machine_base.h"
#include "hw/model2/model2_video.h"
#include "hw/model2/render_frame.h"

namespace vrn::test {

class FakeModel2Machine : public hw::Model2MachineBase {
 public:
  // Model 1: RGB555 pens, overlay polygons, no luminance, texture,
  // display-list or framebuffer memory, no brightness control.
  explicit FakeModel2Machine(bool model1 = false);

  // --- writes as the board's bus makes them ---------------------------------
  void write_tile(u32 offset, std::span<const u8> bytes);
  void write_tile_word(u32 word_index, u16 value);
  void write_char(u32 offset, std::span<const u8> bytes);
  void write_palette(u32 index, u16 value);
  void write_color_xlat(u32 index, u16 value);
  void write_luma(u32 offset, u8 value);
  void write_texture(i32 bank, u32 index, u32 value);
  // The Model 1 overlay polygons and their shift, as the Model 1 board
  // writes them at each vertical blank.
  void set_overlay(std::vector<hw::RenderPolygon> polygons, i32 x_shift);
  // Re-wires the video after a test resized or replaced a memory vector.
  void wire_video();

  // One frame: the program, then vertical blank (the tile-RAM scan).
  std::function<void(FakeModel2Machine&)> m_program;

  bool m_model1 = false;
  std::vector<u8> m_tile_ram;
  std::vector<u8> m_char_ram;
  std::vector<u16> m_palette;
  std::vector<u16> m_color_xlat;
  std::vector<u8> m_luma;
  std::array<std::vector<u32>, 2> m_texture;
  std::vector<u32> m_display_list;
  std::vector<u8> m_work_ram;
  std::array<std::vector<u16>, 2> m_framebuffer;
  hw::RenderFrame m_frame;
  hw::Model2Video m_video;
  hw::InputBlock m_input;

  u32 m_display_list_start = 0;
  bool m_render_test = false;
  i32 m_display_bank = 0;  // the framebuffer bank render test mode shows
  bool m_palette_dirty = true;
  u64 m_texture_generation = 1;
  u64 m_pens_generation = 1;
  u64 m_tile_ram_generation = 1;
  u64 m_char_ram_generation = 1;
  u64 m_geometry_ns = 0;
  u32 m_extra_width = 0;
  bool m_widescreen_patch = false;
  u32 m_volume = 256;
  u32 m_intreq = 0;
  u32 m_intena = 0;
  u64 m_frames = 0;
  bool m_in_frame = false;
  // Null unless a test fills it with a non-zero row count.
  SkyPanorama m_sky;

  // Machine
  bool init(const rom::GameSpec& game, rom::RomSet roms) override;
  void reset() override;
  void run_frame() override;
  hw::InputBlock* input_block() override { return &m_input; }
  const hw::InputBlock* input_block() const override { return &m_input; }
  hw::CommBoard* comm_board() override { return nullptr; }
  const hw::CommBoard* comm_board() const override { return nullptr; }
  void set_nvram_dir(const std::string&) override {}
  void load_nvram() override {}
  bool save_nvram() override { return true; }
  // No state image: the fake has no board body to save.
  bool save_state_data(std::vector<u8>&) override { return false; }
  bool load_state_data(std::span<const u8>) override { return false; }
  hw::CpuState cpu_state() const override { return {}; }
  u64 master_cycles() const override { return m_frames * 434600; }
  u64 frames_run() const override { return m_frames; }
  void set_log_unmapped(bool) override {}

  // Model2MachineBase
  const hw::RenderFrame& render_frame() const override { return m_frame; }
  u64 geometry_time_ns() const override { return m_geometry_ns; }
  void set_extra_width(u32 columns) override { m_extra_width = columns; }
  bool widescreen_shift_active() const override { return false; }
  const SkyPanorama* sky_panorama() const override {
    return m_sky.row_count != 0 ? &m_sky : nullptr;
  }
  bool has_overlay_polygons() const override { return m_model1; }
  void set_widescreen_patch(bool on) override { m_widescreen_patch = on; }
  void set_volume(u32 percent) override { m_volume = hw::volume_from_percent(percent); }
  void set_brightness(i32 value) override;
  std::span<const u8> tile_ram() const override { return m_video.m_tile_shadow; }
  std::span<const u8> char_ram() const override { return m_char_ram; }
  std::span<const u16> palette_ram() const override { return m_palette; }
  std::span<const u16> color_xlat_ram() const override { return m_color_xlat; }
  std::span<const u8> luma_ram() const override { return m_luma; }
  std::span<const u32> texture_ram(i32 bank) const override { return m_texture[bank ? 1 : 0]; }
  std::span<const u32> display_list_ram() const override { return m_display_list; }
  std::span<const u8> work_ram() const override { return m_work_ram; }
  u32 display_list_start() const override { return m_display_list_start; }
  bool render_test_mode() const override { return m_render_test; }
  std::span<const u16> framebuffer(i32 bank) const override { return m_framebuffer[bank ? 1 : 0]; }
  bool palette_dirty() const override { return m_palette_dirty; }
  void clear_palette_dirty() override { m_palette_dirty = false; }
  u64 texture_generation() const override { return m_model1 ? 1 : m_texture_generation; }
  u64 pens_generation() const override { return m_pens_generation; }
  u64 tile_ram_generation() const override { return m_tile_ram_generation; }
  u64 char_ram_generation() const override { return m_char_ram_generation; }
  hw::Model2Video& video() override { return m_video; }
  const hw::Model2Video& video() const override { return m_video; }
  u64 video_compose_ns() const override { return m_video.m_compose_ns; }
  void compose_video() override;
  u32 intreq() const override { return m_intreq; }
  u32 intena() const override { return m_intena; }
  void report_unmapped() const override {}
  void report_no_burst() const override {}
};

}  // namespace vrn::test
