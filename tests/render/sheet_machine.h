/*
 * Backs the machine interface with plain vectors that a test fills by hand; the memory accessors
 * return spans over them, so an edit is visible to the next read without a copy. The other
 * overrides return fixed values or do nothing, except video(), which ends the process. Writing a
 * texel does not change texture_gen, so a test that edits a sheet after a cache has read it has to
 * raise that number itself.
 */
#pragma once
// A Model 1/2 board reduced to the memories the render core reads: two
// texture sheets, palette and luminance RAM and one render frame. Texels are
// written through the sheet's own addressing, as the board's texture RAM
// port stores them.
#include <cstdlib>
#include <vector>

#include "hw/model2/model2_machine_base.h"
#include "rom/rom_set.h"
#include "render/texture_identity.h"

namespace vrn::render::test {

class SheetMachine : public hw::Model2MachineBase {
 public:
  SheetMachine() {
    // An unwritten texel reads as 0. The sizes are set once here; resizing a vector later would
    // invalidate spans already handed out.
    for (auto& s : sheets) s.assign(kSheetWords, 0);
    palette.assign(0x2000, 0);
    luma.assign(0x8000, 0);
  }

  // Stores texel value `t` at logical (x, y) of sheet `bank`.
  void set_texel(int bank, u32 x, u32 y, u32 t) {
    // Columns from 1024 up fold back onto the sheet with bit 10 of y flipped: (1030, 5) is stored
    // at (6, 1029).
    if (x >= 1024) {
      x -= 1024;
      y ^= 1024;
    }
    // A word holds a block of 4 columns by 2 rows, and 256 words make a pair of rows. (6, 1029)
    // lies in word 514 * 256 + 1 = 131585.
    const size_t index = size_t(y >> 1) * 256 + (x >> 2);
    // Coordinates past the end of the sheet are dropped silently. `bank` has to be 0 or 1, as it
    // indexes the array directly.
    if (index >= sheets[bank].size()) return;
    // Bit 1 of x picks the half word, the low bit of y the byte and the low bit of x the nibble,
    // with even rows and even columns in the higher part. (6, 1029) gives 16 + 0 + 4 = 20.
    const u32 shift = ((x & 2) ? 16 : 0) + ((y & 1) ? 0 : 8) + ((x & 1) ? 0 : 4);
    u32& word = sheets[bank][index];
    // The old nibble is cleared first, so a texel can be written again. Only the low four bits of
    // `t` count: 18 stores 2.
    word = (word & ~(0xFu << shift)) | ((t & 15) << shift);
  }

  std::vector<u32> sheets[2];
  std::vector<u16> palette;
  std::vector<u8> luma;
  hw::RenderFrame frame;
  u64 texture_gen = 1;

  const hw::RenderFrame& render_frame() const override { return frame; }
  std::span<const u32> texture_ram(i32 bank) const override {
    // Any other bank gives an empty span, not an error.
    return bank == 0 || bank == 1 ? std::span<const u32>(sheets[bank]) : std::span<const u32>();
  }
  std::span<const u16> palette_ram() const override { return palette; }
  std::span<const u8> luma_ram() const override { return luma; }
  u64 texture_generation() const override { return texture_gen; }

  // Everything else is idle.
  bool is_model3() const override { return false; }
  // Has to agree with is_model3() and as_model3(): callers that ask for the concrete board get
  // this object as a Model 2 one and null for Model 3.
  hw::Model2MachineBase* as_model2_base() override { return this; }
  const hw::Model2MachineBase* as_model2_base() const override { return this; }
  hw::model3::Model3* as_model3() override { return nullptr; }
  const hw::model3::Model3* as_model3() const override { return nullptr; }
  bool init(const rom::GameSpec&, rom::RomSet) override { return true; }
  void reset() override {}
  void run_frame() override {}
  hw::InputBlock* input_block() override { return &m_input; }
  const hw::InputBlock* input_block() const override { return &m_input; }
  hw::CommBoard* comm_board() override { return nullptr; }
  const hw::CommBoard* comm_board() const override { return nullptr; }
  void set_nvram_dir(const std::string&) override {}
  void load_nvram() override {}
  void save_nvram() override {}
  bool save_state_data(std::vector<u8>&) override { return false; }
  bool load_state_data(std::span<const u8>) override { return false; }
  hw::CpuState cpu_state() const override { return {}; }
  u64 master_cycles() const override { return 0; }
  u64 frames_run() const override { return 0; }
  void set_log_unmapped(bool) override {}
  u64 geometry_time_ns() const override { return 0; }
  void set_extra_width(u32) override {}
  bool widescreen_shift_active() const override { return false; }
  const SkyPanorama* sky_panorama() const override { return nullptr; }
  bool has_overlay_polygons() const override { return false; }
  void set_widescreen_patch(bool) override {}
  void set_volume(u32) override {}
  void set_brightness(i32) override {}
  std::span<const u8> tile_ram() const override { return {}; }
  std::span<const u8> char_ram() const override { return {}; }
  std::span<const u16> color_xlat_ram() const override { return {}; }
  std::span<const u32> display_list_ram() const override { return {}; }
  std::span<const u8> work_ram() const override { return {}; }
  u32 display_list_start() const override { return 0; }
  bool render_test_mode() const override { return false; }
  std::span<const u16> framebuffer(i32) const override { return {}; }
  bool palette_dirty() const override { return false; }
  void clear_palette_dirty() override {}
  // These three stay at 1, so code that compares them between frames sees no change.
  u64 pens_generation() const override { return 1; }
  u64 tile_ram_generation() const override { return 1; }
  u64 char_ram_generation() const override { return 1; }
  // A reference has no empty value to return, so a test that strays into code needing the video
  // state stops at once.
  hw::Model2Video& video() override { std::abort(); }
  const hw::Model2Video& video() const override { std::abort(); }
  u64 video_compose_ns() const override { return 0; }
  void compose_video() override {}
  u32 intreq() const override { return 0; }
  u32 intena() const override { return 0; }
  void report_unmapped() const override {}
  void report_no_burst() const override {}

 private:
  hw::InputBlock m_input;
};

}  // namespace vrn::render::test
