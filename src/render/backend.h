#pragma once
// The one interface through which the program draws. `main` creates one
// backend for the window, feeds it the emulated pictures of every board each
// frame and has it present them with the overlay on top; the overlay uploads
// its pictures through it; the profiler reads its statistics.
//
// Drawing is recorded only between begin_frame and end_frame, and a
// read-back is valid only after end_frame and wait_idle. Every operation is
// called on the main thread; Model 3 frames may be built on the frame
// builder's job thread, so everything that touches what those jobs use
// waits for them first.
#include <array>
#include <mutex>
#include <span>
#include <string>

#include "base/types.h"

namespace vrn::osd {
struct Window;
}
namespace vrn::hw {
class Model2MachineBase;
class Model2Video;
}  // namespace vrn::hw
namespace vrn::hw::model3 {
struct VideoFrame;
}

namespace vrn::render {

class CustomTextures;
class Model3TextureDump;

// Native frame: (496 + 2 x widescreen columns) x 384 pixels times the
// render scale; 83 columns a side in 16:9.
constexpr u32 kNativeWidth = 496;
constexpr u32 kNativeHeight = 384;
constexpr u32 kWidescreenColumns = 83;

struct PresentOptions {
  u32 scaling_method = 2;  // 0 nearest, 1 bilinear, 2 sharp-bilinear, 3 integer
  u32 aspect_mode = 0;     // 0 4:3, 1 square pixels, 2 16:9, 3 stretch
  std::array<float, 4> game_rect{0.0f, 0.0f, 1.0f, 1.0f};  // x, y, w, h of the window
  bool crt_enabled = false;
  u32 crt_scanline_strength = 40;  // percent
  u32 crt_mask_strength = 30;
  u32 crt_glow_strength = 20;
  u32 crt_curvature = 0;
  float gain = 1.0f;
};

struct TextureOptions {
  i32 texture_filter = 0;  // 0 faithful, 1 anisotropic
  u32 anisotropy = 4;      // taps: 2, 4, 8 or 16
  i32 upscale_2d = 0;      // 0 faithful, 1 xbr, 2 scalefx
  i32 translucency = 0;    // 0 stipple, 1 blended
};

struct BackendSettings {
  bool validation = false;
  bool vsync = true;
  std::string gpu;       // empty: the automatic choice
  u32 render_scale = 1;  // clamped to 1..8 by every backend
  PresentOptions present;
  TextureOptions texture;
};

// 0 becomes 1 and anything above 8 becomes 8.
constexpr u32 clamp_render_scale(u32 scale) { return scale < 1 ? 1 : scale > 8 ? 8 : scale; }

struct BackendCaps {
  bool compute_shaders = false;
  bool gpu_timestamps = false;
  bool anisotropy = false;
  float max_anisotropy = 1.0f;
  bool blended_translucency = false;
};

// Milliseconds of GPU time; an entry is valid only when both of its
// timestamps were written in that frame, and carries 0 otherwise.
struct GpuTimings {
  struct Entry {
    double ms = 0.0;
    bool valid = false;
  };
  Entry texture_decode;
  Entry poly3d;  // Model 1/2 polygons, or the Model 3 scene
  Entry composite;
  Entry present;
  Entry tilemap_compose;
};

struct Model3Timings {
  double build_ms = 0.0;
  double textures_ms = 0.0;
  double tilegen_ms = 0.0;
  double scene_ms = 0.0;
  double plan_ms = 0.0;
  double record_3d_ms = 0.0;  // Vulkan only
};

// The Model 3 line-of-sight results of one frame: each value is the float
// bit pattern of (ray depth / 0.001) with bit 0 set when the ray hit.
struct LineOfSight {
  u64 stamp = 0;  // serial of the frame whose rays these are; 0 = none yet
  std::array<u32, 4> value{};
};

// A line-of-sight slot's value for the depth measured at its pixel (the
// near value over w of the frontmost opaque fragment, 0 where nothing was
// drawn): the bit pattern of depth / 0.001 as a float, bit 0 set unless the
// surface was drawn with no line-of-sight return. An empty pixel reads 1.
u32 encode_los_value(float depth, bool no_return);

// The only state a renderer may write from another thread without waiting
// for the frame builder: one mutex guards the whole record both ways, and a
// value stays until it is overwritten.
class LineOfSightMailbox {
 public:
  void write(const LineOfSight& result);
  LineOfSight read() const;

 private:
  mutable std::mutex m_mutex;
  LineOfSight m_value;
};

class Backend {
 public:
  virtual ~Backend() = default;

  // Set-up. The window must outlive the backend, which keeps using it.
  virtual bool init(osd::Window& window, const BackendSettings& settings) = 0;
  virtual void shutdown() = 0;
  virtual bool init_gui() = 0;
  virtual void shutdown_gui() = 0;
  virtual BackendCaps capabilities() const = 0;

  // Overlay textures: RGBA8 rows top first. 0 is no handle.
  virtual u64 create_overlay_texture(u32 width, u32 height, const u8* pixels) = 0;
  virtual void destroy_overlay_texture(u64 handle) = 0;
  // The overlay library's texture identifier, null for 0 or an unknown handle.
  virtual void* overlay_texture_id(u64 handle) const = 0;

  // The frame.
  virtual bool begin_frame() = 0;
  virtual bool device_lost() const = 0;

  // Model 1/2 drawing.
  virtual void render_tilemap_gpu(hw::Model2MachineBase& machine, hw::Model2Video& video) = 0;
  virtual void upload_tilemap_layers(std::span<const u32> below, std::span<const u32> above) = 0;
  virtual void render_polygons(hw::Model2MachineBase& machine, hw::Model2Video& video) = 0;
  virtual void end_polygons() = 0;
  // Background (red in bits 0-7), "below", polygons unless skipped, "above".
  virtual void compose(u32 background, bool skip_3d) = 0;

  // A picture drawn on the CPU: native width x 384 RGBA8 pixels.
  virtual void present_software_frame(std::span<const u32> pixels) = 0;

  // Capture: scheduled during the frame, saved after end_frame and wait_idle.
  virtual bool capture_frame() = 0;
  virtual bool save_capture(const std::string& path) = 0;

  // Display options.
  virtual void set_present_options(const PresentOptions& options) = 0;
  virtual void set_texture_options(const TextureOptions& options) = 0;
  virtual void set_custom_textures(CustomTextures* pack) = 0;
  virtual void set_widescreen(u32 columns_per_side, u32 side_fill_mode) = 0;
  virtual void set_spread_hud(const std::array<u8, 16>& bands) = 0;
  virtual void present() = 0;
  virtual void gui_new_frame() = 0;
  virtual void render_gui(bool draw) = 0;
  virtual bool end_frame() = 0;
  virtual void wait_idle() = 0;

  // Model 3 submission and drawing.
  virtual void submit_model3_frame(const hw::model3::VideoFrame& frame) = 0;
  virtual void render_model3_frame() = 0;
  virtual void set_async_model3(bool async) = 0;
  virtual void release_model3_frame(const hw::model3::VideoFrame* keep) = 0;
  virtual void flush_model3() = 0;
  virtual Model3Timings model3_timings() const = 0;
  virtual void reset_model3_caches() = 0;
  virtual void set_texture_dump(Model3TextureDump* dump) = 0;
  virtual LineOfSight line_of_sight() const = 0;

  // Statistics.
  virtual bool has_gpu_timestamps() const = 0;
  virtual GpuTimings gpu_timings() const = 0;
  virtual u32 polygon_count() const = 0;
  virtual u32 triangle_count() const = 0;
  virtual u32 blank_count() const = 0;
  virtual const char* device_name() const = 0;
  virtual u32 native_width() const = 0;
  virtual u32 native_height() const = 0;
  virtual void drawable_size(int* width, int* height) const = 0;
};

}  // namespace vrn::render
