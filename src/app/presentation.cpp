#include "app/presentation.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <vector>

#include "app/audio_output.h"
#include "app/config_file.h"
#include "app/events.h"
#include "app/families.h"
#include "app/frame_pacer.h"
#include "app/log.h"
#include "app/output_paths.h"
#include "app/overlay_seam.h"
#include "app/picker.h"
#include "app/platform/platform.h"
#include "app/prof.h"
#include "app/window.h"
#include "hw/model2/async_softrender.h"
#include "i18n/i18n.h"
#include "hw/model2/model2_machine_base.h"
#include "hw/model2/model2_softrender.h"
#include "hw/model2/model2_video.h"
#include "osd/input.h"
#include "osd/outputs.h"
#include "render/backend.h"
#include "render/vk/device_list.h"
#include "state/rewind.h"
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
  Startup& s;
  Options& o;
  Config& live;

  osd::WindowSpec spec;
  render::BackendSettings settings;
  osd::Window window;
  std::unique_ptr<render::Backend> backend;
  std::string renderer_label;
  std::unique_ptr<osd::Gui> gui;
  std::unique_ptr<osd::Scraper> scraper;
  std::vector<std::string> devices;
  std::unique_ptr<osd::VirtualGamepad> touch_pad;
  std::unique_ptr<osd::Input> input;
  std::unique_ptr<osd::AudioOutput> audio;
  std::unique_ptr<osd::Outputs> outputs;
  std::unique_ptr<hw::Model2Video> bringup_video;
  std::unique_ptr<hw::Model2SoftRenderer> soft_renderer;
  std::vector<u32> software_target;
  std::unique_ptr<hw::AsyncSoftRenderer> async_renderer;
  std::unique_ptr<osd::FramePacer> pacer;
  std::unique_ptr<RewindBuffer> rewind;
  std::vector<UiScriptEntry> script;
  RenderSnapshot render_shot;
  std::array<std::string, 8> picker_shot;

  // Loop state.
  LoopFlags flags;
  bool relaunch = false;
  bool software_async = false;
  bool menu_was_open = false;
  bool input_background = false;
  u32 frames_presented = 0;
  u32 frames_written_off = 0;
  u64 loop_start_ns = 0;
  u64 status_ns = 0;
  std::optional<u64> deadline_ns;
  std::vector<double> frame_times;
  bool captured_this_frame = false;
  u32 capture_index = 0;

  Pass(Startup& startup) : s(startup), o(startup.options), live(startup.options.config) {}

  bool game_running() const { return s.game.has_value() && s.game->machine != nullptr; }
  bool games_available() const {
    return !game_named && (start_in_picker || any_rom_folder);
  }
  bool game_named = false;
  bool start_in_picker = false;
  bool any_rom_folder = false;

  std::string title() const {
    return window_title(game_running() ? s.game->spec.title : std::string(), o.software_backend,
                        renderer_label);
  }

  void save_settings(bool report) {
    if (!save_config(s.settings_path, s.save_transform(live)) && report &&
        log::level() <= log::warn)
      log::write(log::warn, "could not save settings to '%s'", s.settings_path.c_str());
  }

  void rebuild() {
    rebuild_picker(s.filters_path, s.games, live, *scraper, *gui, backend.get());
  }

  bool create_backend(bool use_opengl);
  int set_up();
  void run_loop();
  void frame();
  void end_of_frame(u64 frame_start);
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
  settings.present.scaling_method = live.scaling_method;
  settings.present.aspect_mode = live.aspect_mode;
  settings.present.crt_enabled = live.crt_enabled;
  settings.present.crt_scanline_strength = live.crt_scanline_strength;
  settings.present.crt_mask_strength = live.crt_mask_strength;
  settings.present.crt_glow_strength = live.crt_glow_strength;
  settings.present.crt_curvature = live.crt_curvature;
  settings.texture.texture_filter = i32(live.texture_filter);
  settings.texture.anisotropy = live.anisotropy;
  settings.texture.upscale_2d = i32(live.upscale_2d);
  settings.texture.translucency = i32(live.translucency);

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
  gui->set_games_available(start_in_picker || any_rom_folder);
  input_background = live.input_background;
  platform::set_background_joystick_events(input_background);
  input->set_devices(live.pad1_device, live.pad2_device, live.gun1_device, live.gun2_device);
  if (!input->init(WheelSettings(live)) && log::level() <= log::warn)
    log::write(log::warn, "gamepads are unavailable; the keyboard still works");

  // Every save state carries the drive board's decoder and force state.
  set_host_state_provider([input = input.get()](Archive& archive) {
    input->serialize_drive_state(archive);
  });

  audio = std::make_unique<osd::AudioOutput>();
  outputs = std::make_unique<osd::Outputs>();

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

  rewind = std::make_unique<RewindBuffer>();
  script = parse_ui_script(std::getenv("TOVRIN_UI_SCRIPT"));
  render_shot = render_snapshot(live);
  picker_shot = picker_sources(live);

  software_async = o.software_backend && live.software_async && o.screenshot.empty() &&
                   !o.soft_render && o.screenshot_interval == 0 && o.screenshot_frames.empty();
  if (o.software_backend && log::level() <= log::info)
    log::write(log::info, "software renderer: %s",
               software_async ? "one frame behind, on its own thread" : "synchronous");

  loop_start_ns = status_ns = platform::now_ns();
  if (o.seconds != 0) {
    deadline_ns = loop_start_ns + u64(o.seconds) * 1000000000ull;
    frame_times.reserve(size_t(o.seconds) * 2000);
  }
  window.set_title(title());
  return 0;
}

void Pass::run_loop() {
  menu_was_open = gui->menu_open();
  while (flags.running) frame();
}

void Pass::frame() {
  const u64 frame_start = platform::now_ns();
  if (live.input_background != input_background) {
    input_background = live.input_background;
    platform::set_background_joystick_events(input_background);
  }
  fire_ui_script(script, frame_start - loop_start_ns, window.id());
  gui->set_games_available(games_available());

  RouteContext route;
  route.config = &live;
  route.gui = gui.get();
  route.window = &window;
  route.touch_pad = touch_pad.get();
  route.input = input.get();
  route.audio = audio.get();
  route.pacer = pacer.get();
  route.machine = game_running();
  route.games_available = games_available();
  route.touch_takes_events = game_running() && !gui->menu_open() && !gui->load_error_open();
  int lw = 0;
  int lh = 0;
  window.logical_size(lw, lh);
  route.touch_width = gui->display_width > 0 ? gui->display_width : float(lw);
  route.touch_height = gui->display_height > 0 ? gui->display_height : float(lh);
  route.save_nvram = [this] { s.game->machine->save_nvram(); };
  route.save_settings = [this] { save_settings(true); };

  platform::Event event;
  while (platform::poll_event(event)) route_event(event, route, flags);
  if (!flags.running) return;

  std::array<bool, 7> chords{};
  if (live.pad_shortcuts) {
    input->pad_shortcuts(chords, true);
    apply_chords(chords, route, flags);
  }
  pacer->set_throttle(live.throttle && !(flags.fast_forward || flags.chord_fast_forward));
  if (input->wheel_menu_pressed() || chords[0]) gui->toggle_menu();

  const bool halted = flags.paused || gui->menu_open();
  if (halted != flags.audio_paused) {
    audio->set_paused(halted);
    pacer->reset_deadline();
    if (halted) input->stop_forces();
    flags.audio_paused = halted;
  }
  outputs->configure(live.outputs_network, u16(live.outputs_network_port), live.outputs_windows);
  if (game_running()) {
    outputs->set_game(s.game->spec.name, s.game->spec.parent, s.game->spec.outputs, false);
  } else {
    outputs->set_game({}, {}, {}, false);
  }
  outputs->set_paused(halted);
  rewind->configure(live.rewind ? u64(live.rewind_buffer_mb) * 1048576ull : 0);
  if (gui->menu_open()) flags.rewind = false;

  // The bring-up display: the stand-alone tile video, drawn on the GPU path.
  if (!backend->begin_frame()) {
    if (backend->device_lost()) {
      if (log::level() <= log::error)
        log::write(log::error,
                   "the GPU driver reset the device; quitting. If it happens again, try "
                   "--graphics-backend opengl");
      flags.exit_code = 1;
      flags.running = false;
      return;
    }
    platform::delay_ms(16);
    pacer->reset_deadline();
    if (deadline_ns && platform::now_ns() >= *deadline_ns) flags.running = false;
    return;
  }
  hw::Model2Video& video = *bringup_video;
  backend->upload_tilemap_layers(video.m_below, video.m_above);
  backend->end_polygons();
  backend->compose(video.m_pens.empty() ? 0xFF000000u : video.m_pens[0], false);

  // Captures for the screenshot options and the screenshot hotkey.
  capture_index = frames_presented;
  const bool last_frame = o.run_frames != 0 && frames_presented + 1 >= o.run_frames;
  captured_this_frame = false;
  if (!o.screenshot.empty()) {
    if (!o.screenshot_frames.empty()) {
      captured_this_frame = o.screenshot_frames.count(capture_index) != 0;
    } else if (o.screenshot_interval != 0) {
      captured_this_frame = capture_index % o.screenshot_interval == 0 || last_frame;
    } else {
      captured_this_frame = last_frame || o.run_frames == 0;
    }
  }
  if (captured_this_frame || flags.screenshot) {
    if (!backend->capture_frame()) {
      if (log::level() <= log::error) log::write(log::error, "frame capture failed");
      flags.exit_code = 1;
      flags.running = false;
      return;
    }
  }

  render::PresentOptions present;
  present.scaling_method = live.scaling_method;
  present.aspect_mode = u32(effective_aspect_mode(live, o.software_backend, false, true));
  present.game_rect = gui->game_rect();
  present.crt_enabled = live.crt_enabled;
  present.crt_scanline_strength = live.crt_scanline_strength;
  present.crt_mask_strength = live.crt_mask_strength;
  present.crt_glow_strength = live.crt_glow_strength;
  present.crt_curvature = live.crt_curvature;
  backend->set_present_options(present);
  render::TextureOptions texture;
  texture.texture_filter = i32(live.texture_filter);
  texture.anisotropy = live.anisotropy;
  texture.upscale_2d = i32(live.upscale_2d);
  texture.translucency = i32(live.translucency);
  backend->set_texture_options(texture);
  backend->present();

  // The overlay's begin_frame starts the renderer's GUI frame, once its
  // font atlas is up to date.
  backend->drawable_size(&gui->drawable_width, &gui->drawable_height);
  gui->begin_frame();
  gui->running_set = game_running() ? s.game->spec.name : std::string();
  gui->running_family = game_running() ? game_family(s.game->spec) : std::string();
  gui->aspect_mode = int(present.aspect_mode);
  if (gui->menu_open() && game_running()) {
    std::vector<osd::StateSlot> rows;
    for (const StateSlot& slot : list_state_slots(live.state_dir, s.game->spec.name)) {
      rows.push_back({slot.slot == "quick" ? std::string(i18n::tr("Quick"))
                                           : i18n::format("Slot %s", slot.slot.c_str()),
                      slot.slot, slot.exists, slot.modified});
    }
    gui->set_state_slots(true, std::move(rows));
  } else {
    gui->set_state_slots(game_running(), {});
  }
  const bool wants_draw =
      gui->draw(live, devices, pacer->fps(), o.software_backend ? "Software" : renderer_label,
                input.get());
  const bool touch_visible = false;  // only while a game runs with the touch pad on
  touch_pad->draw(live, input.get(), gui->current_controls(), touch_visible,
                  osd::VirtualGamepad::forced_on(live), float(lw), float(lh), 1.0f);

  // Requests of the touch pad and the overlay.
  if (touch_pad->take_settings_press()) {
    gui->open_menu();
    touch_pad->release(input.get());
  }
  if (touch_pad->take_fps_press()) live.show_fps = !live.show_fps;
  if (touch_pad->take_exit_press()) {
    if (games_available()) {
      flags.return_to_picker = true;
    } else {
      flags.running = false;
    }
  }
  if (gui->take_games_request()) flags.return_to_picker = true;
  if (gui->take_rebuild_request() && !game_running()) rebuild();
  if (gui->take_quit_request()) flags.running = false;
  if (auto request = gui->take_state_request()) {
    const int action = request->first == 0 ? 0 : request->first == 1 ? 1 : 2;
    flags.state_request = StateRequest{action, request->second};
  }
  if (window.is_fullscreen() != live.fullscreen) window.set_fullscreen(live.fullscreen);
  const bool menu_open = gui->menu_open();
  if (menu_open && !menu_was_open) {
    picker_shot = picker_sources(live);
  } else if (!menu_open && menu_was_open) {
    save_settings(true);
    if (render_snapshot(live) == render_shot) {
      if (!game_running() && picker_sources(live) != picker_shot) rebuild();
    } else {
      apply_graphics_backend(o);
      relaunch = true;
      flags.running = false;
    }
  }
  menu_was_open = menu_open;

  gui->render();
  backend->render_gui(wants_draw || touch_visible);
  if (!backend->end_frame()) {
    if (log::level() <= log::error) log::write(log::error, "frame submission failed");
    flags.exit_code = 1;
    flags.running = false;
    return;
  }
  outputs->poll();
  end_of_frame(frame_start);
}

void Pass::end_of_frame(u64 frame_start) {
  if (flags.return_to_picker) {
    flags.return_to_picker = false;
    async_renderer->invalidate();
    if (game_running()) s.game->machine->save_nvram();
    backend->wait_idle();
    s.game.reset();
    audio->set_paused(true);
    flags.audio_paused = true;
    input->stop_forces();
    rebuild();
    window.set_title(title());
    pacer->reset_deadline();
    return;
  }

  const bool numbered = o.screenshot_interval != 0 || !o.screenshot_frames.empty();
  if (captured_this_frame && numbered) {
    backend->wait_idle();
    if (!backend->save_capture(numbered_screenshot_path(o.screenshot, capture_index))) {
      flags.exit_code = 1;
      flags.running = false;
      return;
    }
  }
  if (flags.screenshot) {
    flags.screenshot = false;
    backend->wait_idle();
    const std::string path =
        screenshot_path(live.screenshot_dir, game_running() ? s.game->spec.name : "vrn");
    if (backend->save_capture(path)) {
      if (log::level() <= log::info) log::write(log::info, "screenshot written to %s", path.c_str());
    } else if (log::level() <= log::warn) {
      log::write(log::warn, "could not write screenshot to %s", path.c_str());
    }
  }
  if (flags.state_request && game_running()) {
    const StateRequest request = *flags.state_request;
    hw::Machine& machine = *s.game->machine;
    const std::string path = state_slot_path(live.state_dir, s.game->spec.name, request.slot);
    const char* slot = request.slot.c_str();
    if (request.action == 0) {
      const bool ok = save_state_to_file(machine, path);
      if (log::level() <= (ok ? log::info : log::warn))
        log::write(ok ? log::info : log::warn,
                   ok ? "saved state to slot '%s'" : "could not save state to slot '%s'", slot);
    } else if (request.action == 1) {
      const bool ok = load_state_from_file(machine, path);
      if (ok) pacer->reset_deadline();
      if (log::level() <= (ok ? log::info : log::warn))
        log::write(ok ? log::info : log::warn,
                   ok ? "loaded state from slot '%s'"
                      : "could not load state from slot '%s' (empty or incompatible)",
                   slot);
    } else if (delete_state_slot(live.state_dir, s.game->spec.name, request.slot) &&
               log::level() <= log::info) {
      log::write(log::info, "deleted state slot '%s'", slot);
    }
  }
  flags.state_request.reset();

  ++frames_presented;
  if (o.run_frames != 0 && frames_presented >= o.run_frames) flags.running = false;
  const u64 now = platform::now_ns();
  if (deadline_ns) {
    if (o.profile_after == 0 || o.profile_after < frames_presented)
      frame_times.push_back(double(now - frame_start) / 1e6);
    if (now >= *deadline_ns) flags.running = false;
  }
  frames_written_off += u32(pacer->wait());
  const u64 after = platform::now_ns();
  if (after - status_ns > 999999999ull) {
    status_ns = after;
    if (log::level() <= log::debug)
      log::write(log::debug,
                 "%.1f of %.2f Hz, %u polygon(s) in %u triangle(s), %u blank, %u frame(s) "
                 "written off, %u ms of audio queued, %u voice(s)",
                 pacer->fps(), pacer->rate_hz(), backend->polygon_count(),
                 backend->triangle_count(), backend->blank_count(), frames_written_off,
                 unsigned(audio->queued_ms()), 0u);
    window.set_title(title());
  }
}

int Pass::shut_down() {
  backend->set_texture_dump(nullptr);
  backend->set_custom_textures(nullptr);
  if (frames_written_off != 0 && log::level() <= log::info)
    log::write(log::info, "%u frame(s) were written off after falling behind", frames_written_off);
  if (!frame_times.empty()) {
    prof::RunReport report;
    report.renderer = o.software_backend ? "software" : renderer_label;
    report.game = game_running() ? s.game->spec.name : std::string();
    report.elapsed_s = double(platform::now_ns() - loop_start_ns) / 1e9;
    report.frames_presented = frames_presented;
    report.frame_times = frame_times;
    report.throttle = live.throttle;
    report.seconds = o.seconds;
    report.nvram_dir = live.nvram_dir;
    report.device_name = backend->device_name();
    prof::print_run_report(report);
  }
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

RenderSnapshot render_snapshot(const Config& config) {
  return {config.graphics_backend, config.gpu, config.render_scale};
}

std::array<std::string, 8> picker_sources(const Config& c) {
  return {c.model2_rom_dir,      c.model1_rom_dir,     c.model3_rom_dir,
          c.model1_artwork_dir,  c.model2_artwork_dir, c.model3_artwork_dir,
          c.scrape_artwork ? "scrape" : "", ""};
}

std::string window_title(const std::string& game_title, bool software, const std::string& label) {
  std::string title = "Tovrin \xE2\x80\x94 ";
  title += game_title.empty() ? "no game" : game_title;
  title += software ? std::string(" [Software]") : " [" + label + "]";
  return title;
}

bool apply_graphics_backend(Options& o) {
  const std::string& name = o.config.graphics_backend;
  if (name == "software") {
    o.backend = backend_software;
    o.software_backend = true;
  } else if (name == "opengl") {
    o.backend = backend_opengl;
    o.software_backend = false;
  } else if (name == "vulkan") {
    o.backend = backend_vulkan;
    o.software_backend = false;
  } else {
    return false;
  }
  return true;
}

int run_presentation(Startup& s) {
  const Options& o = s.options;
  const Config& c = o.config;
  if (!platform::init("Tovrin", version_text, "tovrin")) {
    if (log::level() <= log::error)
      log::write(log::error, "SDL_Init failed: %s", platform::last_error().c_str());
    return 1;
  }
  for (;;) {
    Pass pass(s);
    pass.game_named = !o.rom.empty() || !o.game.empty();
    pass.any_rom_folder =
        !c.model1_rom_dir.empty() || !c.model2_rom_dir.empty() || !c.model3_rom_dir.empty();
    pass.start_in_picker = !pass.game_named && pass.any_rom_folder && !o.list_games && o.boot_test == 0;
    if (const int code = pass.set_up(); code != 0) {
      tear_down(pass);
      platform::quit();
      return code;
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
    log::close_file();
    return code;
  }
}

}  // namespace vrn
