/*
 * Brings up the video system, loads the library of the chosen graphics API, creates the window and
 * takes it all down again. A graphics_api of 0 selects Vulkan and any other value OpenGL, both
 * when loading and when unloading. create does not undo its earlier steps when a later one fails;
 * destroy does that, guided by video_started and graphics_api. The size, title and fullscreen
 * calls check for an attached window first, so without one they report zero sizes or do nothing.
 */
#include "app/window.h"

#include <array>
#include <cstdio>
#include <cstdlib>

#include "app/log.h"

namespace vrn::osd {

namespace {

void log_sdl_error(int level, const char* what) {
  if (log::level() <= level) log::write(level, "%s failed: %s", what, platform::last_error().c_str());
}

// A round badge: a dark ring around a warm disc with a light bar across it.
std::array<u8, icon_size * icon_size * 4> make_icon() {
  // Zero-filled, so the pixels skipped in the loop keep an alpha of 0.
  std::array<u8, icon_size * icon_size * 4> pixels{};
  for (int y = 0; y < icon_size; ++y) {
    for (int x = 0; x < icon_size; ++x) {
      // Doubled coordinates put the centre between the two middle pixels on a whole number: for a
      // width of 64, x = 31 gives -1 and x = 32 gives 1. The radii below are doubled too, so 62
      // means 31 pixels and 52 means 26.
      const int dx = 2 * x - 63;
      const int dy = 2 * y - 63;
      const int d2 = dx * dx + dy * dy;
      u8* p = &pixels[size_t(y * icon_size + x) * 4];
      if (d2 > 62 * 62) continue;  // transparent corner
      if (d2 > 52 * 52) {
        p[0] = 0x20, p[1] = 0x24, p[2] = 0x30;
      } else if (y >= 26 && y < 38 && x >= 12 && x < 52) {
        p[0] = 0xF4, p[1] = 0xF0, p[2] = 0xE8;
      } else {
        // Green rises with y for a top-to-bottom shade; at y = 63 it is 0x9F, still within a byte.
        p[0] = 0xE0, p[1] = u8(0x60 + y), p[2] = 0x28;
      }
      p[3] = 0xFF;
    }
  }
  return pixels;
}

// Keeps an unset variable apart from one set to nothing, which shows as NAME=''.
std::string quoted_variable(const char* name) {
  const char* value = std::getenv(name);
  if (!value) return std::string(name) + " is not set";
  return std::string(name) + "='" + value + "'";
}

// Said when no video driver finds a display: the display variables as they
// stand, and the way to run a board without a window.
std::string no_display_text() {
  std::string where = quoted_variable("DISPLAY");
  if (std::getenv("WAYLAND_DISPLAY")) where += ", " + quoted_variable("WAYLAND_DISPLAY");
  return "no display could be opened (" + where +
         "); --boot-test FRAMES runs a board without one";
}

}  // namespace

const u8* icon_pixels() {
  // Built on the first call and kept until the program ends, so the returned pointer stays valid.
  static const std::array<u8, icon_size * icon_size * 4> pixels = make_icon();
  return pixels.data();
}

bool Window::create(const WindowSpec& spec) {
  no_display = !platform::video_start();
  if (no_display) {
    // Every video driver was tried; what the user can act on is the
    // display variable, not the driver list SDL reports.
    log_sdl_error(log::debug, "SDL_InitSubSystem(VIDEO)");
    if (log::level() <= log::error) log::write(log::error, "%s", no_display_text().c_str());
    return false;
  }
  // Set as soon as video is up, so that destroy stops it even if a step below returns false.
  video_started = true;
  graphics_api = spec.graphics_api;
  if (graphics_api == 0) {
    if (!platform::vulkan_load_library()) {
      log_sdl_error(log::error, "SDL_Vulkan_LoadLibrary");
      if (log::level() <= log::error)
        log::write(log::error,
                   "A Vulkan loader is required. On Linux install libvulkan1/vulkan-loader; on "
                   "macOS install the Vulkan SDK and source its setup-env.sh so MoltenVK is "
                   "discoverable.");
      return false;
    }
  } else if (!platform::gl_load_library()) {
    log_sdl_error(log::error, "SDL_GL_LoadLibrary");
    if (log::level() <= log::error)
      log::write(log::error,
                 "An OpenGL loader is required. On Linux this is normally provided by the GPU "
                 "driver package (mesa or the vendor's own driver).");
    return false;
  }

  platform::WindowDesc desc;
  desc.title = spec.title;
  desc.width = spec.width;
  desc.height = spec.height;
  desc.fullscreen = false;  // switched below, where a display mode can apply
  desc.resizable = spec.resizable;
  desc.vulkan = graphics_api == 0;
  desc.opengl = graphics_api != 0;
  desc.high_density = false;
  if (!m_window.create(desc)) {
    log_sdl_error(log::error, "SDL_CreateWindow");
    return false;
  }
  // Has to come before set_fullscreen, which returns at once while no window is attached.
  attach(&m_window);
  fullscreen = false;
  // Stored before the switch because apply_fullscreen_mode reads it from the member.
  fullscreen_resolution = spec.fullscreen_resolution;
  if (spec.fullscreen) set_fullscreen(true);

  bool surface_failed = false;
  // A missing icon is only worth a warning; surface_failed tells which of the two steps went
  // wrong.
  if (!m_window.set_icon(icon_pixels(), icon_size, icon_size, icon_size * 4, surface_failed) &&
      log::level() <= log::warn) {
    log::write(log::warn, surface_failed ? "could not create icon surface: %s" : "SDL_SetWindowIcon failed: %s",
               platform::last_error().c_str());
  }

  int w = 0;
  int h = 0;
  pixel_size(w, h);
  if (log::level() <= log::info)
    log::write(log::info, "window %ux%u logical, %ux%u pixels (%s)", spec.width, spec.height,
               unsigned(w), unsigned(h), platform::video_driver().c_str());
  return true;
}

void Window::destroy() {
  // The window goes before the graphics library and the video system it was created with. Clearing
  // video_started below makes a second call harmless to the library and video shutdown.
  if (m_window.valid()) m_window.destroy();
  sdl_window = nullptr;
  platform = nullptr;
  fullscreen = false;
  m_exclusive = false;
  if (video_started) {
    if (graphics_api == 0) {
      platform::vulkan_unload_library();
    } else {
      platform::gl_unload_library();
    }
    platform::video_stop();
    video_started = false;
  }
}

void Window::pixel_size(const Window& window, int* width, int* height) {
  int w = 0;
  int h = 0;
  // Without a window both sizes stay 0. Either output pointer may be null when the caller wants
  // only one dimension.
  if (window.sdl_window && window.platform) window.platform->pixel_size(w, h);
  if (width) *width = w < 0 ? 0 : w;
  if (height) *height = h < 0 ? 0 : h;
}

void Window::logical_size(int& width, int& height) const {
  width = height = 0;
  if (sdl_window && platform) platform->logical_size(width, height);
}

void Window::wait_for_stable_pixel_size(int& width, int& height) const {
  pixel_size(width, height);
  if (!sdl_window) return;
  // Waits for two equal readings in a row: 1280, then 2560, then 2560 returns on the second poll.
  // The limit of 32 polls, with a 1 ms delay after each change, keeps a size that never settles
  // from blocking; the last reading then stands.
  for (int poll = 0; poll < 32; ++poll) {
    // Events are pumped so that a pending resize can take effect. The name before :: is looked up
    // among namespaces and types only, so the member called platform does not get in the way.
    platform::pump_events();
    int w = 0;
    int h = 0;
    pixel_size(w, h);
    const bool same = w == width && h == height;
    width = w;
    height = h;
    if (same) return;
    platform::delay_ms(1);
  }
}

void Window::set_title(const std::string& title) {
  if (sdl_window && platform) platform->set_title(title);
}

void Window::set_fullscreen(bool on) {
  if (!sdl_window || !platform || on == fullscreen) return;
  // The display mode is chosen before the switch, since its result decides whether fullscreen is
  // requested as exclusive.
  if (on) m_exclusive = apply_fullscreen_mode();
  if (!platform->set_fullscreen(on, on && m_exclusive)) {
    log_sdl_error(log::warn, "SDL_SetWindowFullscreen");
    // fullscreen keeps its old value after a failure, so the same request can be tried again.
    return;
  }
  fullscreen = on;
}

bool Window::apply_fullscreen_mode() {
  int width = 0;
  int height = 0;
  // "1920x1080" fills both numbers; "1920" fills one and counts as no choice, so the display keeps
  // its own mode. Text after the second number is ignored.
  if (fullscreen_resolution.empty() ||
      std::sscanf(fullscreen_resolution.c_str(), "%dx%d", &width, &height) != 2)
    return false;
  bool set = false;
  for (const platform::DisplayMode& mode : platform->fullscreen_modes()) {
    if (mode.width != width || mode.height != height) continue;
    // Several modes can share one size, so a refused mode leads on to the next match, and the
    // first accepted one wins.
    if (platform->set_display_mode(mode)) {
      set = true;
      break;
    }
  }
  if (set) {
    if (log::level() <= log::info) log::write(log::info, "fullscreen at %dx%d", width, height);
  } else if (log::level() <= log::warn) {
    log::write(log::warn, "fullscreen_resolution %s is not a mode this display offers; using its own",
               fullscreen_resolution.c_str());
  }
  return set;
}

}  // namespace vrn::osd
