#pragma once
// What the Model 1 and Model 2 machines add to Machine: the views of board
// memory the renderers, the main loop and the diagnostic dumps read, and the
// per-frame settings the main loop writes. No data of its own. The spans stay
// valid until the machine is destroyed or initialised again; their contents
// change only inside run_frame, reset, load_state_data and init.
#include <array>
#include <span>

#include "base/types.h"
#include "hw/machine.h"
#include "hw/model2/render_frame.h"

namespace vrn::hw {

class Model2Video;

class Model2MachineBase : public Machine {
 public:
  // The base Model 2 board's sky panorama, for the GPU tilemap passes.
  struct SkyPanorama {
    u32 layer_plus_one = 0;  // the tile layer carrying it plus one, 0 for none
    u32 origin_x = 0;        // panorama pixel at screen x = 0 (2048 wide, wraps)
    u32 first_row = 0;       // map row of its first row
    u32 row_count = 0;       // 0: no panorama this frame
    u64 generation = 0;      // grows each time `names` is rebuilt
    std::array<std::array<u16, 256>, 64> names{};
  };

  // Every Model 1 and Model 2 machine answers the kind queries alike.
  bool is_model3() const final { return false; }
  Model2MachineBase* as_model2_base() final { return this; }
  const Model2MachineBase* as_model2_base() const final { return this; }
  model3::Model3* as_model3() final { return nullptr; }
  const model3::Model3* as_model3() const final { return nullptr; }

  // The last completed 3D frame (Model 1: the first of its two).
  virtual const RenderFrame& render_frame() const = 0;
  virtual u64 geometry_time_ns() const = 0;
  // Widescreen columns on each side of the 496-pixel picture, 0 for 4:3.
  virtual void set_extra_width(u32 columns) = 0;
  virtual bool widescreen_shift_active() const = 0;
  // Null unless the base Model 2 board found a panorama this frame.
  virtual const SkyPanorama* sky_panorama() const = 0;
  virtual bool has_overlay_polygons() const = 0;
  virtual void set_widescreen_patch(bool on) = 0;
  // Music volume in percent, stored as percent x 256 / 100.
  virtual void set_volume(u32 percent) = 0;
  virtual void set_brightness(i32 value) = 0;

  virtual std::span<const u8> tile_ram() const = 0;
  virtual std::span<const u8> char_ram() const = 0;
  virtual std::span<const u16> palette_ram() const = 0;
  virtual std::span<const u16> color_xlat_ram() const = 0;
  virtual std::span<const u8> luma_ram() const = 0;
  virtual std::span<const u32> texture_ram(i32 bank) const = 0;
  virtual std::span<const u32> display_list_ram() const = 0;
  virtual std::span<const u8> work_ram() const = 0;
  virtual u32 display_list_start() const = 0;
  virtual bool render_test_mode() const = 0;
  virtual std::span<const u16> framebuffer(i32 bank) const = 0;

  virtual bool palette_dirty() const = 0;
  virtual void clear_palette_dirty() = 0;
  // Generation counters: start at 1, never reset, raised by a state load.
  virtual u64 texture_generation() const = 0;
  virtual u64 pens_generation() const = 0;
  virtual u64 tile_ram_generation() const = 0;
  virtual u64 char_ram_generation() const = 0;

  virtual Model2Video& video() = 0;
  virtual const Model2Video& video() const = 0;
  virtual u64 video_compose_ns() const = 0;
  // The software 2D path: pens rebuilt when dirty, every layer composed, the
  // framebuffer shown instead in render test mode.
  virtual void compose_video() = 0;

  virtual u32 intreq() const = 0;
  virtual u32 intena() const = 0;
  virtual void report_unmapped() const = 0;
  virtual void report_no_burst() const = 0;
};

// Q8 volume: 100 percent is 256, 50 is 128, 33 is 84; no clamp.
constexpr u32 volume_from_percent(u32 percent) { return percent * 256u / 100u; }

}  // namespace vrn::hw
