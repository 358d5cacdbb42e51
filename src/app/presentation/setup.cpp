// The presentation set-up: the window and the render backend, the overlay,
// the input, sound and output objects, the software renderers, the pacer
// and the rewind buffer, in this order, and what the loop starts from.
#include <cstdlib>

#include "app/families.h"
#include "app/log.h"
#include "app/platform/platform.h"
#include "app/presentation/pass.h"
#include "render/software_model3_backend.h"
#include "render/vk/device_list.h"
#include "state/save_state.h"

namespace vrn {
namespace {

BackendFactory& installed_factory() {
  static BackendFactory factory;
  return factory;
}

std::function<void(osd::Gui&)>& installed_overlay_hook() {
  static std::function<void(osd::Gui&)> hook;
  return hook;
}

}  // namespace

void set_backend_factory(BackendFactory factory) { installed_factory() = std::move(factory); }

void set_overlay_hook(std::function<void(osd::Gui&)> hook) {
  installed_overlay_hook() = std::move(hook);
}

namespace presentation {
namespace {

std::unique_ptr<render::Backend> make_backend(bool use_opengl) {
  const BackendFactory& factory = installed_factory();
  return factory ? factory(use_opengl) : make_builtin_backend(use_opengl);
}

const char* key_or_none(const Config& c, int slot) {
  const std::string& name = c.hotkeys[size_t(slot)];
  return name.empty() ? "none" : name.c_str();
}

// The window, then the backend in it; false (both gone) when either fails.
// The software choice wraps the presenting backend in the one that draws
// Model 3 frames on the CPU.
bool create_backend(Presentation& view, osd::WindowSpec& spec,
                    const render::BackendSettings& settings, bool use_opengl, bool software) {
  spec.graphics_api = use_opengl ? 1 : 0;
  if (!view.window.create(spec)) {
    view.window.destroy();
    return false;
  }
  view.backend = make_backend(use_opengl);
  if (view.backend && software) view.backend = render::make_software_model3_backend(std::move(view.backend));
  if (!view.backend) {
    if (log::level() <= log::error)
      log::write(log::error, "this build has no %s renderer", use_opengl ? "OpenGL" : "Vulkan");
  } else if (!view.backend->init(view.window, settings)) {
    if (log::level() <= log::error) log::write(log::error, "render backend initialisation failed");
    view.backend.reset();
  }
  if (view.backend) return true;
  view.window.destroy();
  return false;
}

// The window and the backend, Vulkan falling back to OpenGL once; false
// when no backend could be made.
bool open_renderer(const Session& session, Presentation& view, bool& opengl) {
  const Config& live = session.live;
  osd::WindowSpec spec;
  spec.title = std::string("Tovrin ") + version_text;
  spec.width = live.window_width;
  spec.height = live.window_height;
  spec.fullscreen = live.fullscreen;
  spec.fullscreen_resolution = live.fullscreen_resolution;
  spec.resizable = true;
  opengl = session.o.backend != backend_vulkan;

  render::BackendSettings settings;
  settings.validation = live.validation;
  settings.vsync = live.vsync;
  settings.gpu = live.gpu;
  settings.render_scale = session.o.software_backend ? 1 : live.render_scale;
  settings.present = present_options(live);
  settings.texture = texture_options(live);

  // A bare X server (a cabinet's `X :0`) resets when its last client leaves
  // and drops the connections made meanwhile, so the video subsystem, and
  // with it the display connection, is held across a Vulkan attempt that
  // may fall back; the window holds its own once it is open.
  const bool software = session.o.software_backend;
  const bool video_held = !opengl && platform::video_start();
  bool opened = create_backend(view, spec, settings, opengl, software);
  // Without a display no renderer can start; the window said why.
  if (!opened && !view.window.no_display) {
    if (!opengl) {
      if (log::level() <= log::warn) log::write(log::warn, "Vulkan is unavailable; falling back to OpenGL");
      opengl = true;
    }
    opened = create_backend(view, spec, settings, true, software);
  }
  if (video_held) platform::video_stop();
  if (!opened) return false;
  view.renderer_label = opengl ? "OpenGL" : "Vulkan";
  return true;
}

// The overlay over the backend, with the game families' controls; false
// when it cannot start.
bool open_overlay(const Session& session, Presentation& view) {
  Startup& s = session.s;
  view.gui = std::make_unique<osd::Gui>();
  osd::Gui& gui = *view.gui;
  gui.set_settings_path(s.settings_path);
  gui.set_save_transform(s.save_transform);
  // A file that could not be read at start is never replaced by defaults.
  gui.set_keep_settings_file(s.keep_settings_file);
  gui.set_backend(view.backend.get());
  gui.set_renderers({"vulkan", "opengl", "software"});
  FamilyTables families = build_families(s.games);
  gui.set_control_profiles(std::move(families.profiles));
  normalise_family_bindings(session.live, s.games, families.titles);
  if (installed_overlay_hook()) installed_overlay_hook()(gui);

  if (!gui.init(view.window, session.live.language)) {
    if (log::level() <= log::error) log::write(log::error, "could not initialise the GUI overlay");
    return false;
  }
  if (!view.backend->init_gui()) {
    if (log::level() <= log::error)
      log::write(log::error, "could not initialise the GUI overlay's renderer backend");
    return false;
  }
  return true;
}

void log_hotkeys(const Config& c) {
  if (log::level() > log::info) return;
  log::write(log::info,
             "entering main loop; %s back to games, %s quits, %s pauses, %s fast-forwards, "
             "%s/%s quick save/load, %s FPS, %s menu, %s fullscreen, %s screenshot",
             key_or_none(c, hotkey_exit), key_or_none(c, hotkey_quit),
             key_or_none(c, hotkey_pause), key_or_none(c, hotkey_fast_forward),
             key_or_none(c, hotkey_quick_save), key_or_none(c, hotkey_quick_load),
             key_or_none(c, hotkey_fps), key_or_none(c, hotkey_overlay),
             key_or_none(c, hotkey_fullscreen), key_or_none(c, hotkey_screenshot));
}

}  // namespace

int Pass::set_up() {
  const Options& o = session.o;
  Config& live = session.live;
  bool opengl = false;
  if (!open_renderer(session, view, opengl)) return 1;
  if (!open_overlay(session, view)) return 1;

  loop.relaunch = false;
  view.scraper = std::make_unique<osd::Scraper>();
  if (!session.game_running()) {
    if (session.start_in_picker) {
      rebuild(session, view);
    } else {
      view.gui->open_menu();
    }
  }
  if (!opengl) view.devices = render::vk::device_names();

  view.touch_pad = std::make_unique<osd::VirtualGamepad>();
  view.input = std::make_unique<osd::Input>();
  events.apply_background(live);
  view.input->set_devices(live.pad1_device, live.pad2_device, live.gun1_device, live.gun2_device);
  if (!view.input->init(WheelSettings(live)) && log::level() <= log::warn)
    log::write(log::warn, "gamepads are unavailable; the keyboard still works");

  // Every save state carries the drive board's decoder and force state.
  set_host_state_provider([input = view.input.get()](Archive& archive) {
    input->serialize_drive_state(archive);
  });

  view.audio = std::make_unique<osd::AudioOutput>();
  view.outputs = std::make_unique<osd::Outputs>();
  sound.open(session, *view.audio, loop.flags.audio_paused);

  view.bringup_video = std::make_unique<hw::Model2Video>();
  view.soft_renderer = std::make_unique<hw::Model2SoftRenderer>();
  view.software_target.assign(size_t(view.backend->native_width()) * view.backend->native_height(),
                              0);
  view.async_renderer = std::make_unique<hw::AsyncSoftRenderer>(*view.soft_renderer);

  view.pacer = std::make_unique<osd::FramePacer>();
  view.pacer->set_throttle(live.throttle);
  view.pacer->start();

  log_hotkeys(live);

  profiler.set_up(o);
  if (session.game_running()) session.s.game->machine->m_profiling = o.profile;

  view.rewind = std::make_unique<RewindBuffer>();
  events.read_script();
  requests.take_snapshots(live);

  view.software_async = o.software_backend && live.software_async && o.screenshot.empty() &&
                        !o.soft_render && o.screenshot_interval == 0 &&
                        o.screenshot_frames.empty();
  if (o.software_backend && log::level() <= log::info)
    log::write(log::info, "software renderer: %s",
               view.software_async ? "one frame behind, on its own thread" : "synchronous");

  loop.start_ns = platform::now_ns();
  end.start(loop.start_ns);
  if (o.seconds != 0) {
    loop.deadline_ns = loop.start_ns + u64(o.seconds) * 1000000000ull;
    profiler.reserve_frame_times(o.seconds);
  }
  set_window_title(session, view);
  return 0;
}

}  // namespace presentation
}  // namespace vrn
