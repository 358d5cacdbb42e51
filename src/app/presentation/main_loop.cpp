#include "app/presentation.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <vector>

#include "app/audio_output.h"
#include "app/config_file.h"
#include "app/diag.h"
#include "app/diag_files.h"
#include "app/events.h"
#include "app/families.h"
#include "app/frame_pacer.h"
#include "app/log.h"
#include "app/output_paths.h"
#include "app/pad_bindings.h"
#include "app/overlay_seam.h"
#include "app/picker.h"
#include "app/platform/platform.h"
#include "app/presentation/pass.h"
#include "app/prof.h"
#include "app/value_readers.h"
#include "app/window.h"
#include "hw/model2/async_softrender.h"
#include "i18n/i18n.h"
#include "hw/model2/model2_machine_base.h"
#include "hw/model2/model2_softrender.h"
#include "hw/model2/model2_video.h"
#include "hw/model3/model3.h"
#include "hw/sound/model3_sound.h"
#include "hw/sound/sound_board.h"
#include "osd/input.h"
#include "osd/outputs.h"
#include "render/backend.h"
#include "render/custom_textures.h"
#include "render/model2_texture_dump.h"
#include "render/model3_texture_dump.h"
#include "rom/game_archive.h"
#include "rom/game_db.h"
#include "render/vk/device_list.h"
#include "state/rewind.h"
#include "state/save_state.h"

namespace vrn {

namespace {

using presentation::LoopState;
using presentation::present_options;
using presentation::texture_options;
using presentation::Presentation;
using presentation::Session;

BackendFactory& installed_factory() {
  static BackendFactory factory;
  return factory;
}

std::function<void(osd::Gui&)>& installed_overlay_hook() {
  static std::function<void(osd::Gui&)> hook;
  return hook;
}

std::unique_ptr<render::Backend> make_backend(bool use_opengl) {
  const BackendFactory& factory = installed_factory();
  return factory ? factory(use_opengl) : make_builtin_backend(use_opengl);
}

const char* key_or_none(const Config& c, int slot) {
  const std::string& name = c.hotkeys[size_t(slot)];
  return name.empty() ? "none" : name.c_str();
}

// What the presentation builds for one renderer launch, in the order of
// building; torn down in the reverse order.
struct Pass {
  Session session;
  Presentation view;
  LoopState loop;

  // The records' fields under the names the loop's code below uses.
  Startup& s = session.s;
  Options& o = session.o;
  Config& live = session.live;
  bool& game_named = session.game_named;
  bool& start_in_picker = session.start_in_picker;
  bool& any_rom_folder = session.any_rom_folder;

  osd::WindowSpec spec;
  render::BackendSettings settings;
  osd::Window& window = view.window;
  std::unique_ptr<render::Backend>& backend = view.backend;
  std::string& renderer_label = view.renderer_label;
  std::unique_ptr<osd::Gui>& gui = view.gui;
  std::unique_ptr<osd::Scraper>& scraper = view.scraper;
  std::vector<std::string>& devices = view.devices;
  std::unique_ptr<osd::VirtualGamepad>& touch_pad = view.touch_pad;
  std::unique_ptr<osd::Input>& input = view.input;
  std::unique_ptr<osd::AudioOutput>& audio = view.audio;
  std::unique_ptr<osd::Outputs>& outputs = view.outputs;
  std::unique_ptr<hw::Model2Video>& bringup_video = view.bringup_video;
  std::unique_ptr<hw::Model2SoftRenderer>& soft_renderer = view.soft_renderer;
  std::vector<u32>& software_target = view.software_target;
  std::unique_ptr<hw::AsyncSoftRenderer>& async_renderer = view.async_renderer;
  std::unique_ptr<osd::FramePacer>& pacer = view.pacer;
  std::unique_ptr<RewindBuffer>& rewind = view.rewind;

  // Loop state.
  LoopFlags& flags = loop.flags;
  bool& relaunch = loop.relaunch;
  bool& software_async = view.software_async;
  u32& frames_presented = loop.frames_presented;
  u32& frames_written_off = loop.frames_written_off;
  u64& loop_start_ns = loop.start_ns;
  std::optional<u64>& deadline_ns = loop.deadline_ns;
  bool& model3_async = loop.model3_async;
  u32 capture_delay() const { return loop.capture_delay(); }
  const hw::Machine*& rewind_machine = loop.rewind_machine;

  presentation::Profiler profiler;
  presentation::EventPump events;

  presentation::TextureSets textures;
  presentation::SoundPath sound;
  presentation::EmulationStep emulation;
  presentation::OverlayRequests requests;
  presentation::EndOfFrame end;

  Pass(Startup& startup, diag::WavStream* audio_dump) : session(startup), sound(audio_dump) {}

  bool game_running() const { return session.game_running(); }
  bool games_available() const { return session.games_available(); }
  void save_settings(bool report) { session.save_settings(report); }
  void rebuild() { presentation::rebuild(session, view); }

  bool create_backend(bool use_opengl);
  int set_up();
  void run_loop();
  void frame();
  int shut_down();
};

bool Pass::create_backend(bool use_opengl) {
  spec.graphics_api = use_opengl ? 1 : 0;
  if (!window.create(spec)) {
    window.destroy();
    return false;
  }
  backend = make_backend(use_opengl);
  if (!backend) {
    if (log::level() <= log::error)
      log::write(log::error, "this build has no %s renderer", use_opengl ? "OpenGL" : "Vulkan");
  } else if (!backend->init(window, settings)) {
    if (log::level() <= log::error) log::write(log::error, "render backend initialisation failed");
    backend.reset();
  }
  if (backend) return true;
  window.destroy();
  return false;
}

int Pass::set_up() {
  spec.title = std::string("Tovrin ") + version_text;
  spec.width = live.window_width;
  spec.height = live.window_height;
  spec.fullscreen = live.fullscreen;
  spec.fullscreen_resolution = live.fullscreen_resolution;
  spec.resizable = true;
  const bool use_opengl = o.backend != backend_vulkan;

  settings.validation = live.validation;
  settings.vsync = live.vsync;
  settings.gpu = live.gpu;
  settings.render_scale = o.software_backend ? 1 : live.render_scale;
  settings.present = present_options(live);
  settings.texture = texture_options(live);

  bool opengl = use_opengl;
  if (!create_backend(opengl)) {
    if (!opengl) {
      if (log::level() <= log::warn) log::write(log::warn, "Vulkan is unavailable; falling back to OpenGL");
      opengl = true;
    }
    if (!opengl || !create_backend(true)) return 1;
  }
  renderer_label = opengl ? "OpenGL" : "Vulkan";

  gui = std::make_unique<osd::Gui>();
  gui->settings_path = s.settings_path;
  gui->save_transform = s.save_transform;
  gui->backend = backend.get();
  gui->backend_names = {"vulkan", "opengl", "software"};
  FamilyTables families = build_families(s.games);
  gui->profiles = std::move(families.profiles);
  normalise_family_bindings(live, s.games, families.titles);
  if (installed_overlay_hook()) installed_overlay_hook()(*gui);

  if (!gui->init(window, live.language)) {
    if (log::level() <= log::error) log::write(log::error, "could not initialise the GUI overlay");
    return 1;
  }
  if (!backend->init_gui()) {
    if (log::level() <= log::error)
      log::write(log::error, "could not initialise the GUI overlay's renderer backend");
    return 1;
  }

  relaunch = false;
  scraper = std::make_unique<osd::Scraper>();
  if (!game_running()) {
    if (start_in_picker) {
      gui->picker_mode = true;
      rebuild();
    } else {
      gui->open_menu();
    }
  }
  if (!opengl) devices = render::vk::device_names();

  touch_pad = std::make_unique<osd::VirtualGamepad>();
  touch_pad->set_window(&window);
  input = std::make_unique<osd::Input>();
  events.apply_background(live);
  input->set_devices(live.pad1_device, live.pad2_device, live.gun1_device, live.gun2_device);
  if (!input->init(WheelSettings(live)) && log::level() <= log::warn)
    log::write(log::warn, "gamepads are unavailable; the keyboard still works");

  // Every save state carries the drive board's decoder and force state.
  set_host_state_provider([input = input.get()](Archive& archive) {
    input->serialize_drive_state(archive);
  });

  audio = std::make_unique<osd::AudioOutput>();
  outputs = std::make_unique<osd::Outputs>();
  sound.open(session, *audio, flags.audio_paused);

  bringup_video = std::make_unique<hw::Model2Video>();
  soft_renderer = std::make_unique<hw::Model2SoftRenderer>();
  software_target.assign(size_t(backend->native_width()) * backend->native_height(), 0);
  async_renderer = std::make_unique<hw::AsyncSoftRenderer>(*soft_renderer);

  pacer = std::make_unique<osd::FramePacer>();
  pacer->set_throttle(live.throttle);
  pacer->start();

  if (log::level() <= log::info) {
    const Config& c = live;
    log::write(log::info,
               "entering main loop; %s back to games, %s quits, %s pauses, %s fast-forwards, "
               "%s/%s quick save/load, %s FPS, %s menu, %s fullscreen, %s screenshot",
               key_or_none(c, hotkey_exit), key_or_none(c, hotkey_quit),
               key_or_none(c, hotkey_pause), key_or_none(c, hotkey_fast_forward),
               key_or_none(c, hotkey_quick_save), key_or_none(c, hotkey_quick_load),
               key_or_none(c, hotkey_fps), key_or_none(c, hotkey_overlay),
               key_or_none(c, hotkey_fullscreen), key_or_none(c, hotkey_screenshot));
  }

  profiler.set_up(o);
  if (game_running()) s.game->machine->m_profiling = o.profile;

  rewind = std::make_unique<RewindBuffer>();
  events.read_script();
  requests.take_snapshots(live);

  software_async = o.software_backend && live.software_async && o.screenshot.empty() &&
                   !o.soft_render && o.screenshot_interval == 0 && o.screenshot_frames.empty();
  if (o.software_backend && log::level() <= log::info)
    log::write(log::info, "software renderer: %s",
               software_async ? "one frame behind, on its own thread" : "synchronous");

  loop_start_ns = platform::now_ns();
  end.start(loop_start_ns);
  if (o.seconds != 0) {
    deadline_ns = loop_start_ns + u64(o.seconds) * 1000000000ull;
    profiler.reserve_frame_times(o.seconds);
  }
  presentation::set_window_title(session, view);
  return 0;
}

void Pass::run_loop() {
  requests.start(*gui);
  while (flags.running) frame();
}

void Pass::frame() {
  const u64 frame_start = platform::now_ns();
  presentation::FrameEvents frame_events;
  if (!events.pump(session, view, loop, frame_start, frame_events)) return;
  const bool emulate = presentation::settle_frame(session, view, loop, profiler, textures,
                                                  frame_events.menu_chord);
  if (emulate && !emulation.run(session, view, loop, profiler, textures, sound)) return;
  if (!presentation::draw_video(session, view, loop, profiler)) return;
  presentation::FrameCapture capture;
  if (!presentation::take_captures(session, view, loop, textures, capture)) return;
  // Built one frame behind, the Model 3 frame goes in after this frame's
  // picture was captured.
  if (model3_async) presentation::submit_model3(session, view, profiler);
  const u32 aspect_mode = presentation::present_picture(session, view, profiler);
  const presentation::OverlayFrame overlay =
      presentation::draw_overlay(session, view, aspect_mode, frame_events);
  requests.handle(session, view, loop);
  presentation::render_overlay(view, overlay);
  if (!presentation::submit_frame(view, loop, profiler)) return;
  outputs->poll();
  end.run(session, view, loop, profiler, sound, capture, frame_start);
}

int Pass::shut_down() {
  textures.finish(session, view);
  if (frames_written_off != 0 && log::level() <= log::info)
    log::write(log::info, "%u frame(s) were written off after falling behind", frames_written_off);
  profiler.print_report(session, view, loop);
  if (game_running()) {
    s.game->machine->save_nvram();
    if (s.game->model2_base) {
      s.game->model2_base->report_unmapped();
      s.game->model2_base->report_no_burst();
    }
  }
  backend->wait_idle();
  if (!relaunch && !o.screenshot.empty() && o.screenshot_interval == 0 &&
      o.screenshot_frames.empty() && flags.exit_code == 0) {
    if (!backend->save_capture(o.screenshot)) flags.exit_code = 1;
  }
  save_settings(true);
  audio->close();
  input->shutdown();
  backend->shutdown_gui();
  gui->shutdown();
  backend->shutdown();
  return flags.exit_code;
}

// Tears down what a pass built, newest first.
void tear_down(Pass& p) {
  p.rewind.reset();
  p.pacer.reset();
  p.async_renderer.reset();
  p.software_target.clear();
  p.soft_renderer.reset();
  p.bringup_video.reset();
  p.outputs.reset();
  p.audio.reset();
  set_host_state_provider({});  // before the input object it reads goes
  p.touch_pad.reset();
  p.input.reset();
  p.scraper.reset();
  p.gui.reset();
  p.backend.reset();
  p.window.destroy();
}

}  // namespace

void set_backend_factory(BackendFactory factory) { installed_factory() = std::move(factory); }

void set_overlay_hook(std::function<void(osd::Gui&)> hook) {
  installed_overlay_hook() = std::move(hook);
}

int run_presentation(Startup& s) {
  const Options& o = s.options;
  const Config& c = o.config;
  if (!platform::init("Tovrin", version_text, "tovrin")) {
    if (log::level() <= log::error)
      log::write(log::error, "SDL_Init failed: %s", platform::last_error().c_str());
    return 1;
  }
  diag::WavStream audio_dump;
  const auto finish_dump = [&](int code) {
    if (audio_dump.is_open() && !audio_dump.finish()) return 1;
    return code;
  };
  for (;;) {
    Pass pass(s, &audio_dump);
    pass.game_named = !o.rom.empty() || !o.game.empty();
    pass.any_rom_folder =
        !c.model1_rom_dir.empty() || !c.model2_rom_dir.empty() || !c.model3_rom_dir.empty();
    pass.start_in_picker = !pass.game_named && pass.any_rom_folder && !o.list_games && o.boot_test == 0;
    if (const int code = pass.set_up(); code != 0) {
      tear_down(pass);
      platform::quit();
      return finish_dump(code);
    }
    pass.run_loop();
    const int code = pass.shut_down();
    if (pass.relaunch) {
      if (log::level() <= log::info)
        log::write(log::info, "relaunching renderer as '%s'...",
                   c.graphics_backend.empty() ? "default" : c.graphics_backend.c_str());
      tear_down(pass);
      continue;
    }
    tear_down(pass);
    platform::quit();
    const int final_code = finish_dump(code);
    log::close_file();
    return final_code;
  }
}

}  // namespace vrn
