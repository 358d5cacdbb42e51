#pragma once
// The presentation: the renderer-relaunch loop around one set-up of the
// window, the render backend, the overlay and the rest, the main loop that
// runs inside it, and the shutdown after it.
#include <functional>
#include <memory>
#include <string>

#include "app/config.h"
#include "app/startup.h"

namespace vrn::hw {
struct RenderFrame;
}  // namespace vrn::hw
namespace vrn::hw::model3 {
class Real3D;
}
namespace vrn::render {
class Backend;
struct LineOfSight;
}
namespace vrn::osd {
class Gui;
}

namespace vrn {

// Makes an uninitialised backend for OpenGL (true) or Vulkan (false); null
// when this build has none. Tests install their own.
using BackendFactory = std::function<std::unique_ptr<render::Backend>(bool use_opengl)>;
void set_backend_factory(BackendFactory factory);
// The backends this build carries.
std::unique_ptr<render::Backend> make_builtin_backend(bool use_opengl);

// Called with each presentation's overlay once it is built, so tests can
// act as the user through it.
void set_overlay_hook(std::function<void(osd::Gui&)> hook);

// The settings that need a new renderer when they change.
struct RenderSnapshot {
  std::string graphics_backend;
  std::string gpu;
  u32 render_scale = 1;
  bool operator==(const RenderSnapshot&) const = default;
};
RenderSnapshot render_snapshot(const Config& config);

// The folders the picker list depends on.
std::array<std::string, 8> picker_sources(const Config& config);

// "Tovrin — <game or no game> [<renderer>]".
std::string window_title(const std::string& game_title, bool software, const std::string& label);

// Whether a corner of the frame's polygons lies left of `left` or right of
// `right` (the widescreen HUD spread's test).
bool polygons_outside(const hw::RenderFrame& frame, float left, float right);

// Copies a backend's line-of-sight record into the Real3D's result
// registers; a record with stamp 0 (nothing measured yet) is not copied.
// True when it was.
bool deliver_line_of_sight(const render::LineOfSight& rays, hw::model3::Real3D& real3d);

// Sets Options::backend and software_backend from graphics_backend; false
// for a name it does not know (both stay).
bool apply_graphics_backend(Options& options);

}  // namespace vrn
