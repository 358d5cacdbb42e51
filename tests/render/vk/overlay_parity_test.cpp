// One ImGui frame drawn twice on the same display: by the OpenGL backend
// (ImGui's own OpenGL3 back end) and by the Vulkan overlay renderer. The
// two window pictures must cover the same pixels and agree closely in
// colour: anti-aliased edges, blending, tinted images and text.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <imgui.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "render/gl/gl_backend.h"
#include "render/gl/gl_functions.h"
#include "tests/render/vk/vk_fixture.h"

// Last: the X headers define macros that clash with the test framework's names.
#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace vrn::render::vk::test {
namespace {

constexpr int kWidth = 640;
constexpr int kHeight = 480;

// The window's pixels as 0x00RRGGBB, top row first, read from the X server.
std::vector<u32> window_pixels(const platform::Window& window) {
  std::vector<u32> out;
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (!SDL_GetWindowWMInfo(static_cast<SDL_Window*>(window.sdl_window()), &info) ||
      info.subsystem != SDL_SYSWM_X11) {
    return out;
  }
  Display* display = info.info.x11.display;
  XSync(display, False);
  XImage* image = XGetImage(display, info.info.x11.window, 0, 0, kWidth, kHeight, AllPlanes, ZPixmap);
  if (!image) return out;
  out.resize(size_t(kWidth) * kHeight);
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) out[size_t(y) * kWidth + size_t(x)] = u32(XGetPixel(image, x, y)) & 0xFFFFFFu;
  }
  XDestroyImage(image);
  return out;
}

// The same user interface every time: a window with text and widgets, an
// overlay image at its own size and stretched with a tint, and shapes with
// translucent colours over a grey picture.
void build_frame(ImTextureID image) {
  ImGuiIO& io = ImGui::GetIO();
  io.DeltaTime = 1.0f / 60.0f;
  ImGui::NewFrame();
  ImGui::SetNextWindowPos(ImVec2(40, 40));
  ImGui::SetNextWindowSize(ImVec2(300, 260));
  ImGui::Begin("Overlay parity");
  ImGui::Text("Frame 1234 - 59.94 Hz");
  ImGui::Button("Reset");
  static bool check = true;
  ImGui::Checkbox("Widescreen", &check);
  static float value = 0.4f;
  ImGui::SliderFloat("Volume", &value, 0.0f, 1.0f);
  ImGui::Image(image, ImVec2(32, 32));
  ImGui::SameLine();
  ImGui::Image(image, ImVec2(96, 64), ImVec2(0, 0), ImVec2(1, 1), ImVec4(1.0f, 0.5f, 0.25f, 0.75f));
  ImGui::End();
  ImDrawList* fg = ImGui::GetForegroundDrawList();
  fg->AddCircleFilled(ImVec2(450, 120), 50, IM_COL32(255, 40, 40, 160), 40);
  fg->AddLine(ImVec2(380, 300), ImVec2(600, 420), IM_COL32(40, 255, 80, 255), 3.5f);
  fg->AddTriangleFilled(ImVec2(420, 200), ImVec2(620, 240), ImVec2(500, 380), IM_COL32(60, 80, 255, 110));
  fg->AddRect(ImVec2(30, 330), ImVec2(300, 450), IM_COL32(255, 255, 0, 200), 12.0f, 0, 2.0f);
  fg->AddText(ImVec2(50, 360), IM_COL32(255, 255, 255, 255), "The quick brown fox 0123456789");
  ImGui::Render();
}

void start_imgui() {
  ImGui::CreateContext();
  ImGuiIO& io = ImGui::GetIO();
  io.IniFilename = nullptr;
  io.DisplaySize = ImVec2(float(kWidth), float(kHeight));
  io.Fonts->AddFontDefault();
  io.Fonts->Build();
}

// A 16 x 16 image with a colour gradient and a transparent corner.
std::vector<u8> art() {
  std::vector<u8> p(16 * 16 * 4);
  for (u32 y = 0; y < 16; ++y) {
    for (u32 x = 0; x < 16; ++x) {
      u8* t = &p[(y * 16 + x) * 4];
      t[0] = u8(x * 16);
      t[1] = u8(y * 16);
      t[2] = u8(255 - x * 8);
      t[3] = (x < 4 && y < 4) ? 0 : 255;
    }
  }
  return p;
}

const std::vector<u32> kGrey(size_t(496) * 384, 0xFF606060u);

std::vector<u32> draw_opengl() {
  for (const char* name : {"libGLX_mesa.so.0", "/usr/lib/x86_64-linux-gnu/dri/swrast_dri.so"}) {
    dlopen(name, RTLD_NOW | RTLD_GLOBAL | RTLD_NODELETE);
  }
  std::vector<u32> pixels;
  platform::WindowDesc desc;
  desc.title = "gl overlay";
  desc.width = kWidth;
  desc.height = kHeight;
  desc.opengl = true;
  platform::Window platform_window;
  if (!platform_window.create(desc)) return pixels;
  osd::Window window;
  window.attach(&platform_window);
  {
    gl::GlBackend backend;
    BackendSettings settings;
    settings.vsync = false;
    if (backend.init(window, settings)) {
      start_imgui();
      if (backend.init_gui()) {
        const std::vector<u8> texels = art();
        const u64 texture = backend.create_overlay_texture(16, 16, texels.data());
        backend.begin_frame();
        backend.present_software_frame(kGrey);
        backend.present();
        backend.gui_new_frame();
        build_frame(static_cast<ImTextureID>(backend.overlay_texture_id(texture)));
        backend.render_gui(true);
        gl::glFinish();
        pixels.resize(size_t(kWidth) * kHeight);
        std::vector<u32> rgba(pixels.size());
        gl::glReadPixels(0, 0, kWidth, kHeight, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
        for (int y = 0; y < kHeight; ++y) {
          for (int x = 0; x < kWidth; ++x) {
            const u32 v = rgba[size_t(kHeight - 1 - y) * kWidth + size_t(x)];
            pixels[size_t(y) * kWidth + size_t(x)] = ((v & 0xFF) << 16) | (v & 0xFF00) | ((v >> 16) & 0xFF);
          }
        }
        backend.end_frame();
        backend.destroy_overlay_texture(texture);
        backend.shutdown_gui();
      }
      ImGui::DestroyContext();
    }
  }
  platform_window.destroy();
  return pixels;
}

class VkOverlayParity : public VkGpuTest {};

TEST_F(VkOverlayParity, one_imgui_frame_matches_the_opengl3_back_end) {
  if (!m_display || !m_display->ok()) GTEST_SKIP() << "no Xvfb display";
  ASSERT_TRUE(platform::init("tovrin-test", "0", "tovrin-test"));
  const std::vector<u32> reference = draw_opengl();
  ASSERT_EQ(reference.size(), size_t(kWidth) * kHeight) << "the OpenGL backend did not draw";

  ASSERT_TRUE(start(BackendSettings{}, kWidth, kHeight)) << log_text();
  ASSERT_TRUE(m_backend->init_gui());
  start_imgui();
  const std::vector<u8> texels = art();
  // Three frames of the same draw data, so the picture read is a settled one.
  for (int f = 0; f < 3; ++f) {
    ASSERT_TRUE(m_backend->begin_frame());
    const u64 texture = m_backend->create_overlay_texture(16, 16, texels.data());
    ASSERT_NE(texture, 0u);
    m_backend->present_software_frame(kGrey);
    m_backend->present();
    m_backend->gui_new_frame();
    build_frame(static_cast<ImTextureID>(m_backend->overlay_texture_id(texture)));
    m_backend->render_gui(true);
    ASSERT_TRUE(m_backend->end_frame());
    m_backend->destroy_overlay_texture(texture);
  }
  m_backend->wait_idle();
  pump();
  const std::vector<u32> picture = window_pixels(m_platform_window);
  m_backend->shutdown_gui();
  ImGui::DestroyContext();
  ASSERT_EQ(picture.size(), reference.size());

  // The picture under the overlay: grey inside the 4:3 frame, black bars.
  size_t covered = 0;
  size_t coverage_differs = 0;
  size_t far = 0;
  int worst = 0;
  auto is_plain = [](u32 v) { return v == 0x606060u || v == 0; };
  for (size_t k = 0; k < picture.size(); ++k) {
    const u32 a = reference[k];
    const u32 b = picture[k];
    covered += !is_plain(a);
    coverage_differs += is_plain(a) != is_plain(b) && a != b;
    int d = 0;
    for (int s = 0; s < 24; s += 8) d = std::max(d, std::abs(int((a >> s) & 0xFF) - int((b >> s) & 0xFF)));
    worst = std::max(worst, d);
    far += d > 8;
  }
  EXPECT_GT(covered, picture.size() / 10) << "the overlay drew little";
  EXPECT_EQ(coverage_differs, 0u) << "pixels drawn by one back end only";
  EXPECT_LE(far, picture.size() / 100) << "pixels beyond 8 levels (worst " << worst << ")";
  std::printf("overlay parity: %zu covered pixels, %zu beyond 8 levels, worst %d\n", covered, far, worst);
}

}  // namespace
}  // namespace vrn::render::vk::test
