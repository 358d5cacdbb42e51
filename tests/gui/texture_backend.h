/*
 * Lets GUI code create, draw with and release overlay textures in tests without a graphics device.
 * A created texture goes into a map under a rising handle, the handle is cast to the pointer that
 * serves as texture id, and destroying it erases the entry, so the map shows what is alive while
 * the counters keep running totals. The other overrides do nothing or return fixed or empty
 * results, and none of them depends on an earlier init or begin_frame.
 */
#pragma once
// A render backend that only keeps overlay textures: what the picker needs
// of one. Each texture's pixels are copied (as an upload would read them),
// its handle is its texture id, and the creations and destructions are
// counted; `refuse` makes it turn every texture down, as a full pool does.
#include <cstring>
#include <map>
#include <vector>

#include "render/backend.h"

namespace vrn::test {

class TextureBackend : public render::Backend {
 public:
  struct Texture {
    u32 width = 0;
    u32 height = 0;
    std::vector<u8> pixels;
  };

  // `created` goes up before the checks, so it counts refused and invalid requests too, while
  // `textures` holds only what was accepted. A result of 0 means no texture; real handles start at
  // 1.
  u64 create_overlay_texture(u32 width, u32 height, const u8* pixels) override {
    ++created;
    if (refuse || width == 0 || height == 0 || !pixels) return 0;
    Texture& t = textures[next];
    t.width = width;
    t.height = height;
    // Reads four bytes per pixel, so the caller must supply width x height x 4 of them: 200 x 280
    // takes 224000. The cast comes first so that the product is computed in size_t.
    t.pixels.assign(pixels, pixels + size_t(width) * height * 4);
    return next++;
  }
  void destroy_overlay_texture(u64 handle) override {
    // Counts each call, even one whose handle is unknown or already gone; the erase then changes
    // nothing.
    ++destroyed;
    textures.erase(handle);
  }
  // The pointer is only the handle's number and must not be dereferenced. The map is not
  // consulted, so a destroyed handle still converts.
  void* overlay_texture_id(u64 handle) const override { return reinterpret_cast<void*>(uintptr_t(handle)); }

  bool init(osd::Window&, const render::BackendSettings&) override { return true; }
  void shutdown() override {}
  bool init_gui() override { return true; }
  void shutdown_gui() override {}
  render::BackendCaps capabilities() const override { return {}; }
  bool begin_frame() override { return true; }
  bool device_lost() const override { return false; }
  void render_tilemap_gpu(hw::Model2MachineBase&, hw::Model2Video&) override {}
  void upload_tilemap_layers(std::span<const u32>, std::span<const u32>) override {}
  void render_polygons(hw::Model2MachineBase&, hw::Model2Video&) override {}
  void end_polygons() override {}
  void compose(u32, bool) override {}
  void present_software_frame(std::span<const u32>) override {}
  bool capture_frame() override { return false; }
  bool save_capture(const std::string&) override { return false; }
  void set_present_options(const render::PresentOptions&) override {}
  void set_texture_options(const render::TextureOptions&) override {}
  void set_custom_textures(render::CustomTextures*) override {}
  void set_widescreen(u32, u32) override {}
  void set_spread_hud(const std::array<u8, 16>&) override {}
  void present() override {}
  void gui_new_frame() override {}
  void render_gui(bool) override {}
  bool end_frame() override { return true; }
  void wait_idle() override {}
  void submit_model3_frame(const hw::model3::VideoFrame&) override {}
  void render_model3_frame() override {}
  void set_async_model3(bool) override {}
  void release_model3_frame(const hw::model3::VideoFrame*) override {}
  void flush_model3() override {}
  render::Model3Timings model3_timings() const override { return {}; }
  void reset_model3_caches() override {}
  void set_texture_dump(render::Model3TextureDump*) override {}
  render::LineOfSight line_of_sight() const override { return {}; }
  bool has_gpu_timestamps() const override { return false; }
  render::GpuTimings gpu_timings() const override { return {}; }
  u32 polygon_count() const override { return 0; }
  u32 triangle_count() const override { return 0; }
  u32 blank_count() const override { return 0; }
  const char* device_name() const override { return "textures only"; }
  u32 native_width() const override { return render::kNativeWidth; }
  u32 native_height() const override { return render::kNativeHeight; }
  void drawable_size(int* width, int* height) const override {
    *width = 0;
    *height = 0;
  }

  // Handles rise and are not reused, so iterating the map visits the live textures in order of
  // creation.
  std::map<u64, Texture> textures;
  u64 next = 1;
  int created = 0;
  int destroyed = 0;
  bool refuse = false;
};

}  // namespace vrn::test
