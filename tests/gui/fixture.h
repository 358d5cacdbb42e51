#pragma once
// A headless ImGui 1.86 for tests of the overlay: a context with a display
// size and no back ends, whose frames run on the CPU alone (the font atlas
// is built but never uploaded), and the test fonts of the build tree.
#include <imgui.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>

namespace vrn::test {

class ImGuiFixture {
 public:
  explicit ImGuiFixture(float width = 992, float height = 768) {
    IMGUI_CHECKVERSION();
    m_context = ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;
    io.LogFilename = nullptr;
    io.DisplaySize = ImVec2(width, height);
    io.DeltaTime = 1.0f / 60.0f;
  }
  ImGuiFixture(const ImGuiFixture&) = delete;
  ImGuiFixture& operator=(const ImGuiFixture&) = delete;
  ~ImGuiFixture() { ImGui::DestroyContext(m_context); }

  // One frame around `body`. The atlas needs a texture id before a frame
  // can start; any non-zero value does without a renderer.
  void frame(const std::function<void()>& body) {
    ImGuiIO& io = ImGui::GetIO();
    if (!io.Fonts->IsBuilt()) {
      unsigned char* pixels = nullptr;
      int w = 0, h = 0;
      io.Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
    }
    io.Fonts->SetTexID(reinterpret_cast<ImTextureID>(intptr_t(1)));
    ImGui::NewFrame();
    body();
    ImGui::Render();
  }

 private:
  ImGuiContext* m_context = nullptr;
};

// The fontconfig configuration over the test fonts (DejaVu and Noto Arabic,
// Hebrew, Devanagari and Thai copied into the build tree), or the same
// without Devanagari.
inline std::string test_font_conf(bool devanagari = true) {
  return std::string(VRN_BINARY_DIR) + (devanagari ? "/tests/gui/fonts.conf" : "/tests/gui/fonts-no-devanagari.conf");
}

}  // namespace vrn::test

// ---------------------------------------------------------------------------
// The overlay object in-process, as `main` runs it: a hidden window on SDL's
// dummy video driver, a temporary settings folder, fakes of what `main`
// hands over each frame (renderers, GPU names and capabilities, the game
// families, the running game) and SDL2 virtual pads for the gamepad keys.
// Frames run with a chosen delta time; keys are pushed through SDL's queue
// as the loop receives them, down and up before the same frame.
#include <SDL.h>

#include <filesystem>
#include <vector>

#include "app/config.h"
#include "app/families.h"
#include "app/platform/platform.h"
#include "app/window.h"
#include "gui/gui.h"

namespace vrn::test {

class OverlayFixture {
 public:
  explicit OverlayFixture(int width = 1280, int height = 720, bool start = true) {
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
    SDL_Init(SDL_INIT_VIDEO | SDL_INIT_JOYSTICK | SDL_INIT_GAMECONTROLLER | SDL_INIT_EVENTS);
    char pattern[] = "/tmp/overlay_test_XXXXXX";
    m_folder = mkdtemp(pattern) ? pattern : "/tmp";
    settings_file = (std::filesystem::path(m_folder) / "tovrin.ini").string();
    platform::WindowDesc desc;
    desc.title = "overlay test";
    desc.width = u32(width);
    desc.height = u32(height);
    desc.hidden = true;
    desc.resizable = true;
    m_platform_window.create(desc);
    window.attach(&m_platform_window);
    window.graphics_api = 1;
    gui.set_settings_path(settings_file);
    gui.set_renderers({"vulkan", "opengl", "software"});
    gui.set_gpu_capabilities(true, 16.0f, true);
    config.theme = "ink";
    config.language = "en";
    if (start) started = gui.init(window, "en");
  }
  OverlayFixture(const OverlayFixture&) = delete;
  OverlayFixture& operator=(const OverlayFixture&) = delete;
  ~OverlayFixture() {
    gui.shutdown();
    for (SDL_Joystick* pad : m_pads) SDL_JoystickClose(pad);
    for (int i = SDL_NumJoysticks() - 1; i >= 0; --i) {
      if (SDL_JoystickIsVirtual(i)) SDL_JoystickDetachVirtual(i);
    }
    window.attach(nullptr);
    m_platform_window.destroy();
    platform::set_audio_channels_query({});
    std::error_code ec;
    if (m_folder != "/tmp") std::filesystem::remove_all(m_folder, ec);
    SDL_Quit();
  }

  // One frame of the loop: the events to the overlay, then begin_frame,
  // `before` (between ImGui's new frame and the draw: where a test holds the
  // mouse button or reads the last frame), draw and render.
  void frame(float dt = 1.0f / 60.0f, const std::function<void()>& before = {}) {
    platform::Event event;
    while (platform::poll_event(event)) gui.process_event(event);
    int w = 0, h = 0;
    m_platform_window.pixel_size(w, h);
    gui.set_drawable_size(drawable_width > 0 ? drawable_width : w, drawable_height > 0 ? drawable_height : h);
    gui.begin_frame();
    ImGui::GetIO().DeltaTime = dt;
    if (before) before();
    gui.draw(config, gpus, fps, "OpenGL", input);
    gui.render();
  }
  void frames(int count, float dt = 1.0f / 60.0f) {
    for (int i = 0; i < count; ++i) frame(dt);
  }

  // A key as the loop gets it: down and up queued before the next frame.
  void press(const char* key_name) {
    const i32 key = platform::key_from_name(key_name);
    platform::push_key_event(m_platform_window.id(), key, true);
    platform::push_key_event(m_platform_window.id(), key, false);
  }
  // A key pressed and the two frames that see it down and up again.
  void key(const char* key_name) {
    press(key_name);
    frame();
    frame();
  }

  // A virtual SDL2 gamepad; false when SDL cannot make one.
  bool attach_pad() {
    const int index = SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_GAMECONTROLLER, SDL_CONTROLLER_AXIS_MAX,
                                                SDL_CONTROLLER_BUTTON_MAX, 0);
    if (index < 0) return false;
    SDL_Joystick* pad = SDL_JoystickOpen(index);
    if (!pad) return false;
    m_pads.push_back(pad);
    return SDL_IsGameController(index);
  }
  void pad_button(int button, bool down) {
    if (m_pads.empty()) return;
    SDL_JoystickSetVirtualButton(m_pads.front(), button, down ? SDL_PRESSED : SDL_RELEASED);
    SDL_JoystickUpdate();
  }
  // A pad button held for one frame and let go for the next.
  void pad_tap(int button) {
    pad_button(button, true);
    frame();
    pad_button(button, false);
    frame();
  }

  void resize(int width, int height) {
    SDL_SetWindowSize(static_cast<SDL_Window*>(m_platform_window.sdl_window()), width, height);
  }

  std::string read_settings() const {
    std::ifstream in(settings_file);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }

  osd::Window window;
  osd::Gui gui;
  Config config;
  std::vector<std::string> gpus;
  float fps = 57.5f;
  osd::Input* input = nullptr;  // what draw is handed
  int drawable_width = 0;
  int drawable_height = 0;
  std::string settings_file;
  bool started = false;

 private:
  platform::Window m_platform_window;
  std::string m_folder;
  std::vector<SDL_Joystick*> m_pads;
};

}  // namespace vrn::test
