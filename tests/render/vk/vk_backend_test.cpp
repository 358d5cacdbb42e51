// The Vulkan backend on lavapipe, under its own Xvfb display, with the
// validation layer on: the frame loop against scripted driver answers, the
// native frame's round trip through the capture, the render-scale limits,
// and the overlay registry.
#include <gtest/gtest.h>
#include <imgui.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <vector>

#include "gui/imgui_compat.h"
#include "tests/hw/model2/fake_model2_machine.h"
#include "tests/render/pack_scene.h"
#include "tests/render/vk/vk_fixture.h"

namespace vrn::render::vk::test {
namespace {

using Entry = ScriptedResults::Entry;

#define VK_START(settings, ...)                                                \
  do {                                                                         \
    if (!m_display || !m_display->ok()) GTEST_SKIP() << "no Xvfb display";     \
    ASSERT_TRUE(start(settings, ##__VA_ARGS__)) << "the Vulkan backend did not start"; \
  } while (0)

std::vector<u32> pattern(u32 width, u32 seed) {
  std::vector<u32> p(size_t(width) * kNativeHeight);
  for (size_t k = 0; k < p.size(); ++k) p[k] = u32(k * 2654435761u + seed) | 0xFF000000u;
  return p;
}

class VkFrameLoop : public VkGpuTest {
 protected:
  // One whole frame: a picture drawn on the CPU, presented.
  bool frame(u32 seed = 0) {
    if (!m_backend->begin_frame()) return false;
    const std::vector<u32> p = pattern(m_backend->native_width(), seed);
    m_backend->present_software_frame(p);
    m_backend->present();
    return m_backend->end_frame();
  }
};

TEST_F(VkFrameLoop, three_hundred_frames_through_scripted_results_and_resizes) {
  VK_START(BackendSettings{});
  Context& c = m_backend->context();
  EXPECT_EQ(c.swapchain_image_count(), 4u);
  ScriptedResults script;
  const bool timestamps = m_backend->has_gpu_timestamps();
  for (u32 n = 0; n < 300; ++n) {
    SCOPED_TRACE(n);
    switch (n) {
      case 10:  // the swapchain went out of date: rebuilt, and the frame goes on
        script.at(ScriptedResults::acquire, 0, {VK_ERROR_OUT_OF_DATE_KHR, false});
        break;
      case 20:  // the surface was lost: made anew
        script.at(ScriptedResults::acquire, 0, {VK_ERROR_SURFACE_LOST_KHR, false});
        break;
      case 30:  // suboptimal: this frame is drawn, the next one rebuilds
        script.at(ScriptedResults::acquire, 0, {VK_SUBOPTIMAL_KHR, true});
        break;
      case 40:
        script.at(ScriptedResults::present, 0, {VK_ERROR_OUT_OF_DATE_KHR, true});
        break;
      case 50:
        script.at(ScriptedResults::present, 0, {VK_ERROR_SURFACE_LOST_KHR, true});
        break;
      case 60:
        script.at(ScriptedResults::present, 0, {VK_SUBOPTIMAL_KHR, true});
        break;
      case 100:
        resize(1024, 700);
        break;
      case 150:
        resize(640, 480);
        break;
      case 200:  // a rotated surface: the swapchain keeps identity
        script.rotate_surface(true);
        resize(700, 500);
        break;
      case 210:  // ... so suboptimal is expected and rebuilds nothing
        script.at(ScriptedResults::acquire, 0, {VK_SUBOPTIMAL_KHR, true});
        break;
      case 220:
        script.rotate_surface(false);
        resize(800, 600);
        break;
      default:
        break;
    }
    if (n == 290) {
      script.at(ScriptedResults::wait, 0, {VK_ERROR_DEVICE_LOST, false});
      EXPECT_FALSE(m_backend->begin_frame());
      EXPECT_TRUE(m_backend->device_lost());
      break;
    }
    ASSERT_TRUE(m_backend->begin_frame());
    // Frames 1 to 3 find their slot's queries never written.
    const GpuTimings t = m_backend->gpu_timings();
    if (n < 3) {
      EXPECT_FALSE(t.present.valid || t.poly3d.valid || t.texture_decode.valid || t.composite.valid ||
                   t.tilemap_compose.valid);
    } else if (n > 3 && timestamps && n != 21 && n != 51) {
      EXPECT_TRUE(t.present.valid);
    }
    if (n == 30) {
      EXPECT_TRUE(c.swapchain_stale()) << "suboptimal marks the swapchain";
    }
    if (n == 210) {
      EXPECT_FALSE(c.swapchain_stale()) << "a transform mismatch explains suboptimal";
    }
    int w = 0;
    int h = 0;
    m_backend->drawable_size(&w, &h);
    if (n == 100) {
      EXPECT_EQ(w, 1024);
    }
    if (n == 150) {
      EXPECT_EQ(h, 480);
    }
    const std::vector<u32> p = pattern(m_backend->native_width(), n);
    m_backend->present_software_frame(p);
    m_backend->present();
    ASSERT_TRUE(m_backend->end_frame());
    if (n == 40 || n == 60) {
      EXPECT_TRUE(c.swapchain_stale());
    }
    if (n == 50) {
      EXPECT_TRUE(c.surface_lost());
    }
  }
  EXPECT_FALSE(c.swapchain_stale());
  EXPECT_FALSE(c.surface_lost());
}

TEST_F(VkFrameLoop, a_failed_submission_is_reported_and_a_lost_device_stays_lost) {
  VK_START(BackendSettings{});
  ScriptedResults script;
  ASSERT_TRUE(frame());
  script.at(ScriptedResults::submit, 0, {VK_ERROR_DEVICE_LOST, false});
  ASSERT_TRUE(m_backend->begin_frame());
  m_backend->present();
  EXPECT_FALSE(m_backend->end_frame());
  EXPECT_TRUE(m_backend->device_lost());
}

// A frame that fails after its image was acquired leaves the frame's
// semaphore signalled; it is made anew, so the next acquire with it is
// valid (the validation layer would report it otherwise).
TEST_F(VkFrameLoop, a_frame_failing_after_its_acquire_does_not_leave_its_semaphore_signalled) {
  VK_START(BackendSettings{});
  ScriptedResults script;
  for (u32 n = 0; n < 6; ++n) ASSERT_TRUE(frame(n));
  // From the fifth frame on an image comes back while the frame that last
  // drew it used another slot: begin_frame waits for that frame's fence too.
  const u64 waits = script.calls(ScriptedResults::wait);
  ASSERT_TRUE(frame());
  ASSERT_EQ(script.calls(ScriptedResults::wait) - waits, 2u);
  script.at(ScriptedResults::wait, 1, {VK_TIMEOUT, false});
  EXPECT_FALSE(m_backend->begin_frame());
  EXPECT_FALSE(m_backend->device_lost());
  for (u32 n = 0; n < 8; ++n) ASSERT_TRUE(frame(n));
}

class VkBackend : public VkGpuTest {};

TEST_F(VkBackend, a_picture_drawn_on_the_cpu_comes_back_exactly) {
  VK_START(BackendSettings{});
  const std::vector<u32> p = pattern(496, 7);
  ASSERT_TRUE(m_backend->begin_frame());
  m_backend->present_software_frame(p);
  ASSERT_TRUE(m_backend->capture_frame());
  m_backend->present();
  ASSERT_TRUE(m_backend->end_frame());
  m_backend->wait_idle();
  const FrameCapture& capture = m_backend->frame_capture();
  ASSERT_EQ(capture.width(), 496u);
  ASSERT_EQ(capture.height(), 384u);
  EXPECT_EQ(std::memcmp(capture.pixels(), p.data(), p.size() * 4), 0);
  // save_capture may be called again for the same capture.
  const std::string path = std::string(VRN_BINARY_DIR) + "/tests/render/vk/round_trip.png";
  EXPECT_TRUE(m_backend->save_capture(path));
  EXPECT_TRUE(m_backend->save_capture(path));
}

TEST_F(VkBackend, widescreen_at_scale_two_captures_1324_by_768) {
  BackendSettings s;
  s.render_scale = 2;
  VK_START(s);
  EXPECT_FALSE(m_backend->save_capture(std::string(VRN_BINARY_DIR) + "/tests/render/vk/none.png"));
  m_backend->set_widescreen(kWidescreenColumns, 0);
  EXPECT_EQ(m_backend->native_width(), 496u) << "the new width holds from the next begin_frame";
  ASSERT_TRUE(m_backend->begin_frame());
  EXPECT_EQ(m_backend->native_width(), 662u);
  ASSERT_TRUE(m_backend->capture_frame());
  m_backend->present();
  ASSERT_TRUE(m_backend->end_frame());
  m_backend->wait_idle();
  EXPECT_EQ(m_backend->frame_capture().width(), 1324u);
  EXPECT_EQ(m_backend->frame_capture().height(), 768u);
  const u64 size = m_backend->frame_capture().size();
  // Back to 4:3: the smaller capture reuses the larger buffer.
  m_backend->set_widescreen(0, 0);
  ASSERT_TRUE(m_backend->begin_frame());
  ASSERT_TRUE(m_backend->capture_frame());
  m_backend->present();
  ASSERT_TRUE(m_backend->end_frame());
  m_backend->wait_idle();
  EXPECT_EQ(m_backend->frame_capture().width(), 992u);
  EXPECT_EQ(m_backend->frame_capture().size(), size);
}

TEST_F(VkBackend, render_scale_is_clamped_and_kept_within_the_device_limit) {
  struct Case {
    u32 requested;
    const char* limit;
    u32 expected;
  };
  const Case cases[] = {{0, nullptr, 1}, {12, nullptr, 8}, {4, "2048", 3}, {4, "1000", 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.requested);
    if (c.limit) setenv("VRN_TEST_MAX_IMAGE_DIM", c.limit, 1);
    else unsetenv("VRN_TEST_MAX_IMAGE_DIM");
    BackendSettings s;
    s.render_scale = c.requested;
    if (!m_backend) {
      VK_START(s);
    } else {
      m_backend = std::make_unique<VulkanBackend>();
      s.validation = true;
      ASSERT_TRUE(m_backend->init(m_window, s));
    }
    EXPECT_EQ(m_backend->render_scale(), c.expected);
  }
  unsetenv("VRN_TEST_MAX_IMAGE_DIM");
}

TEST_F(VkBackend, capabilities_follow_the_device) {
  VK_START(BackendSettings{});
  const BackendCaps caps = m_backend->capabilities();
  EXPECT_TRUE(caps.compute_shaders);
  EXPECT_TRUE(caps.blended_translucency);
  EXPECT_EQ(caps.gpu_timestamps, m_backend->has_gpu_timestamps());
  EXPECT_STRNE(m_backend->device_name(), "");
  EXPECT_EQ(m_backend->line_of_sight().stamp, 0u);
}

// Without a driver the backend's start fails where it happens and leaves
// nothing behind; the program then takes OpenGL. The window is an ordinary
// one, since SDL refuses a Vulkan window when no driver offers surfaces.
TEST_F(VkBackend, init_fails_cleanly_without_a_driver) {
  if (!m_display || !m_display->ok()) GTEST_SKIP() << "no Xvfb display";
  setenv("VK_ICD_FILENAMES", "/nonexistent.json", 1);
  setenv("VK_DRIVER_FILES", "/nonexistent.json", 1);
  ASSERT_TRUE(platform::init("tovrin-test", "0", "tovrin-test"));
  platform::WindowDesc desc;
  desc.title = "vk test";
  ASSERT_TRUE(m_platform_window.create(desc));
  m_window.attach(&m_platform_window);
  EXPECT_TRUE(VulkanBackend::device_names().empty());
  m_backend = std::make_unique<VulkanBackend>();
  EXPECT_FALSE(m_backend->init(m_window, BackendSettings{}));
  EXPECT_FALSE(m_backend->begin_frame());
  EXPECT_FALSE(m_backend->device_lost());
  m_backend->shutdown();
  unsetenv("VK_ICD_FILENAMES");
  unsetenv("VK_DRIVER_FILES");
}

class VkOverlay : public VkGpuTest {
 protected:
  bool begin() { return m_backend->begin_frame(); }
  bool end() {
    m_backend->present();
    return m_backend->end_frame();
  }
  // An ImGui context over the window's drawable, as the overlay keeps one.
  ImGuiIO& start_imgui() {
    ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    int w = 0;
    int h = 0;
    m_backend->drawable_size(&w, &h);
    io.DisplaySize = ImVec2(float(w), float(h));
    return io;
  }
};

TEST_F(VkOverlay, the_pool_limit_release_after_four_frames_and_unknown_handles) {
  VK_START(BackendSettings{});
  const u8 pixel[4] = {1, 2, 3, 4};
  EXPECT_EQ(m_backend->create_overlay_texture(1, 1, pixel), 0u) << "not started";
  ASSERT_TRUE(m_backend->init_gui());
  EXPECT_EQ(m_backend->create_overlay_texture(1, 1, pixel), 0u) << "outside a recording frame";
  ASSERT_TRUE(begin());
  EXPECT_EQ(m_backend->create_overlay_texture(0, 1, pixel), 0u);
  EXPECT_EQ(m_backend->create_overlay_texture(1, 1, nullptr), 0u);
  std::vector<u64> handles;
  for (u32 k = 0; k < Overlay::kPoolSets - Overlay::kReservedSets; ++k) {
    const u64 h = m_backend->create_overlay_texture(1, 1, pixel);
    ASSERT_NE(h, 0u) << k;
    handles.push_back(h);
  }
  EXPECT_EQ(m_backend->create_overlay_texture(1, 1, pixel), 0u) << "the 1009th";
  EXPECT_EQ(m_backend->create_overlay_texture(1, 1, pixel), 0u);
  // A texture destroyed in the frame that made it is still uploaded.
  m_backend->destroy_overlay_texture(handles.back());
  EXPECT_EQ(m_backend->overlay_texture_id(handles.back()), nullptr);
  EXPECT_NE(m_backend->overlay_texture_id(handles.front()), nullptr);
  EXPECT_EQ(m_backend->overlay_texture_id(0), nullptr);
  m_backend->destroy_overlay_texture(0);
  m_backend->destroy_overlay_texture(handles.back());
  ASSERT_TRUE(end());
  // Scheduled textures count against the pool until released at n + 4.
  for (u32 f = 1; f <= 4; ++f) {
    ASSERT_TRUE(begin());
    const u64 h = m_backend->create_overlay_texture(1, 1, pixel);
    if (f < 4) {
      EXPECT_EQ(h, 0u) << f;
      EXPECT_EQ(m_backend->overlay().scheduled_textures(), 1u);
    } else {
      EXPECT_NE(h, 0u) << f;
      EXPECT_GT(h, handles.back());
    }
    ASSERT_TRUE(end());
  }
  size_t warnings = 0;
  {
    std::ifstream in(m_log_path);
    std::string line;
    while (std::getline(in, line)) warnings += line.find("overlay: texture pool full") != std::string::npos;
  }
  EXPECT_EQ(warnings, 1u);
  // Handles keep growing across a restart; old ones are unknown.
  m_backend->shutdown_gui();
  ASSERT_TRUE(m_backend->init_gui());
  EXPECT_EQ(m_backend->overlay_texture_id(handles.front()), nullptr);
  ASSERT_TRUE(begin());
  EXPECT_GT(m_backend->create_overlay_texture(2, 2, std::vector<u8>(16, 9).data()), handles.back() + 1);
  ASSERT_TRUE(end());
  m_backend->shutdown_gui();
}

TEST_F(VkOverlay, draws_imgui_draw_data_with_each_commands_texture) {
  VK_START(BackendSettings{});
  ASSERT_TRUE(m_backend->init_gui());
  ImGuiIO& io = start_imgui();
  io.Fonts->Build();  // the overlay builds its atlas between frames
  const std::vector<u8> art(64 * 64 * 4, 0x80);
  for (int f = 0; f < 5; ++f) {
    ASSERT_TRUE(m_backend->begin_frame());
    const u64 handle = m_backend->create_overlay_texture(64, 64, art.data());
    ASSERT_NE(handle, 0u);
    ImGui::NewFrame();
    ImGui::Begin("overlay");
    ImGui::Text("frame %d", f);
    ImGui::Image(m_backend->overlay_texture_id(handle), ImVec2(64, 64));
    ImGui::End();
    ImGui::Render();
    m_backend->present();
    m_backend->render_gui(true);
    m_backend->render_gui(false);
    ASSERT_TRUE(m_backend->end_frame());
    m_backend->destroy_overlay_texture(handle);
  }
  EXPECT_NE(io.Fonts->TexID, nullptr);
  m_backend->wait_idle();
  m_backend->shutdown_gui();
  ImGui::DestroyContext();
}

// A font atlas rebuilt between frames is uploaded at the renderer's new
// frame, before ImGui's, so that frame's draw lists already name the new
// font texture rather than the one about to be released.
TEST_F(VkOverlay, a_rebuilt_atlas_is_named_by_the_next_frames_draw_lists) {
  VK_START(BackendSettings{});
  ASSERT_TRUE(m_backend->init_gui());
  ImGuiIO& io = start_imgui();
  std::vector<void*> fonts;
  for (float scale : {1.0f, 1.0f, 2.0f}) {
    osd::compat::build_if_needed(scale);
    ASSERT_TRUE(m_backend->begin_frame());
    m_backend->gui_new_frame();
    ImGui::NewFrame();
    ImGui::GetForegroundDrawList()->AddText(ImVec2(10, 10), 0xFFFFFFFFu, "frame");
    ImGui::Render();
    const ImDrawData* data = ImGui::GetDrawData();
    ASSERT_TRUE(data && data->CmdListsCount > 0);
    const ImDrawList* list = data->CmdLists[data->CmdListsCount - 1];
    ASSERT_GT(list->CmdBuffer.Size, 0);
    EXPECT_EQ(list->CmdBuffer[0].TextureId, io.Fonts->TexID) << scale;
    fonts.push_back(io.Fonts->TexID);
    m_backend->present();
    m_backend->render_gui(true);
    ASSERT_TRUE(m_backend->end_frame());
  }
  EXPECT_NE(fonts[0], nullptr);
  EXPECT_EQ(fonts[1], fonts[0]);  // nothing changed, nothing uploaded
  EXPECT_NE(fonts[2], fonts[1]);
  EXPECT_EQ(m_backend->overlay().font_generation_uploaded(), osd::compat::generation());
  m_backend->wait_idle();
  m_backend->shutdown_gui();
  osd::compat::clear_sources();
  ImGui::DestroyContext();
}

// The GPU copies of the emulator's memories: each frame slot decodes the
// texture sheets once per change of texture RAM and uploads nothing while
// the memories stay as they are.
TEST_F(VkBackend, one_decode_per_slot_and_no_uploads_while_nothing_changes) {
  VK_START(BackendSettings{});
  vrn::test::FakeModel2Machine m;
  for (u32 k = 0; k < 40; ++k) {
    hw::RenderPolygon& p = m.m_frame.add_polygon();
    p.count = 3;
    p.vertices[0] = {float(k * 10), 10, 10, 0, 0, 0};
    p.vertices[1] = {float(k * 10 + 30), 10, 10, 255, 0, 0};
    p.vertices[2] = {float(k * 10), 60, 10, 0, 255, 0};
    p.flags = hw::RenderPolygon::textured;
    p.clip_x1 = 496;
    p.clip_y1 = 384;
  }
  m.compose_video();
  auto frame = [&] {
    ASSERT_TRUE(m_backend->begin_frame());
    m_backend->render_tilemap_gpu(m, m.video());
    m_backend->render_polygons(m, m.video());
    m_backend->end_polygons();
    m_backend->compose(0, false);
    m_backend->present();
    ASSERT_TRUE(m_backend->end_frame());
  };
  for (int n = 0; n < 3; ++n) frame();
  EXPECT_EQ(m_backend->poly3d_pass().decodes(), 3u);
  EXPECT_EQ(m_backend->tilemap_pass().gathers(), 3u);
  EXPECT_EQ(m_backend->polygon_count(), 40u);
  const u64 uploaded = m_backend->poly3d_pass().uploaded_bytes() + m_backend->tilemap_pass().uploaded_bytes();
  for (int n = 0; n < 6; ++n) frame();
  EXPECT_EQ(m_backend->poly3d_pass().uploaded_bytes() + m_backend->tilemap_pass().uploaded_bytes(), uploaded);
  EXPECT_EQ(m_backend->poly3d_pass().decodes(), 3u);
  EXPECT_EQ(m_backend->tilemap_pass().gathers(), 3u);
  ++m.m_texture_generation;
  for (int n = 0; n < 6; ++n) frame();
  EXPECT_EQ(m_backend->poly3d_pass().decodes(), 6u) << "once for each slot";
  // A new spread-HUD block gathers again (it shapes the side columns).
  std::array<u8, 16> hud{};
  hud[0] = 1;
  m_backend->set_spread_hud(hud);
  frame();
  EXPECT_EQ(m_backend->tilemap_pass().gathers(), 4u);
  // 16:9: the tile layers rebuilt at 662 wide, the side columns gathered
  // through the panorama tracker.
  m_backend->set_widescreen(kWidescreenColumns, 1);
  for (int n = 0; n < 4; ++n) frame();
  EXPECT_EQ(m_backend->native_width(), 662u);
  EXPECT_EQ(m_backend->tilemap_pass().width(), 662u);
  // A sky panorama appearing, then moving alone, gathers again, once in each
  // of the three slots.
  const u64 settled = m_backend->tilemap_pass().gathers();
  m.m_sky.layer_plus_one = 3;
  m.m_sky.first_row = 2;
  m.m_sky.row_count = 4;
  m.m_sky.generation = 1;
  for (int n = 0; n < 6; ++n) frame();
  EXPECT_EQ(m_backend->tilemap_pass().gathers(), settled + 3);
  m.m_sky.origin_x = 700;
  for (int n = 0; n < 6; ++n) frame();
  EXPECT_EQ(m_backend->tilemap_pass().gathers(), settled + 6);
}

// Where no layer and no polygon covers a pixel the background colour shows,
// each channel from its own byte (red in bits 0-7), whether the layers come
// from the CPU composer or the GPU gather.
TEST_F(VkBackend, the_background_fills_what_no_layer_covers) {
  VK_START(BackendSettings{});
  vrn::test::FakeModel2Machine m;
  for (u32 layer = 0; layer < 4; ++layer) m.write_tile_word(0x5004 + layer, 0x8000);  // every layer off
  m.video().scan_tile_ram();
  m.video().refresh_tiles();
  m.compose_video();
  constexpr u32 background = 0xFF336699u;
  for (const bool gpu_layers : {false, true}) {
    std::vector<u32> picture;
    for (int n = 0; n < 3; ++n) {  // every frame slot
      ASSERT_TRUE(m_backend->begin_frame());
      if (gpu_layers) m_backend->render_tilemap_gpu(m, m.video());
      else m_backend->upload_tilemap_layers(m.video().m_below, m.video().m_above);
      m_backend->render_polygons(m, m.video());
      m_backend->end_polygons();
      m_backend->compose(background, false);
      ASSERT_TRUE(m_backend->capture_frame());
      m_backend->present();
      ASSERT_TRUE(m_backend->end_frame());
      m_backend->wait_idle();
      const FrameCapture& capture = m_backend->frame_capture();
      picture.assign(size_t(capture.width()) * capture.height(), 0);
      std::memcpy(picture.data(), capture.pixels(), picture.size() * 4);
    }
    ASSERT_EQ(picture.size(), size_t(496) * 384);
    const size_t wrong = size_t(std::count_if(picture.begin(), picture.end(), [](u32 p) { return p != background; }));
    EXPECT_EQ(wrong, 0u) << std::hex << (gpu_layers ? "GPU" : "CPU") << " layers: pixel (10, 10) reads 0x"
                         << picture[10 * 496 + 10] << ", expected 0x" << background;
  }
}

// A replacement pack through the backend: a textured polygon whose texture
// has an image in the pack shows the image, tinted by the difference between
// the lighting it was painted under and the polygon's; without the pack the
// board's own texture shows again.
TEST_F(VkBackend, a_replacement_pack_shows_its_image_tinted) {
  VK_START(BackendSettings{});
  render::test::PackScene scene;
  ASSERT_TRUE(scene.build(std::filesystem::path(VRN_BINARY_DIR) / "tests/render/vk/pack"));
  ASSERT_NE(scene.tint, scene.kNeutralTint) << "a neutral tint tests nothing";
  vrn::test::FakeModel2Machine& m = scene.machine;
  auto frame = [&] {
    std::vector<u32> out;
    if (!m_backend->begin_frame()) return out;
    m_backend->render_polygons(m, m.video());
    m_backend->end_polygons();
    m_backend->compose(0xFF000000u, false);
    m_backend->capture_frame();
    m_backend->present();
    m_backend->end_frame();
    m_backend->wait_idle();
    const FrameCapture& capture = m_backend->frame_capture();
    out.assign(size_t(capture.width()) * capture.height(), 0);
    std::memcpy(out.data(), capture.pixels(), out.size() * 4);
    return out;
  };
  m_backend->set_custom_textures(&scene.pack);
  std::vector<u32> replaced;
  for (int n = 0; n < 4; ++n) replaced = frame();  // every frame slot with the atlas
  ASSERT_EQ(replaced.size(), size_t(496) * 384);
  EXPECT_EQ(scene.count_inside(replaced.data(), scene.expected), scene.kInside)
      << std::hex << "expected 0x" << scene.expected << ", centre 0x" << replaced[200 * 496 + 200];
  m_backend->set_custom_textures(nullptr);
  const std::vector<u32> own = frame();
  ASSERT_EQ(own.size(), replaced.size());
  EXPECT_LT(scene.count_inside(own.data(), scene.expected), scene.kInside / 4) << "the board's texture is back";
}

}  // namespace
}  // namespace vrn::render::vk::test
