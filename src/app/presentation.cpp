/*
 * Runs the program's window from launch to exit and plays a game through it. run_presentation()
 * builds one Pass per renderer launch: set_up() makes the window, backend, overlay and devices,
 * run_loop() repeats frame() until flags.running falls, and shut_down() and tear_down() save,
 * report and free. A frame goes from events through emulate(), draw_video(), captures and the
 * overlay to end_of_frame(), where game changes and save states wait until the frame is submitted.
 * Startup and its settings outlive a Pass, so a new renderer is applied by building another Pass
 * around the same game.
 */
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
#include "gui/gui.h"
#include "gui/virtual_gamepad.h"
#include "app/picker.h"
#include "app/platform/platform.h"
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

// The function-local static is built on first use, so a factory can be installed at any point of
// the start. While it is empty, make_backend() takes the built-in renderers.
BackendFactory& installed_factory() {
  static BackendFactory factory;
  return factory;
}

std::function<void(osd::Gui&)>& installed_overlay_hook() {
  static std::function<void(osd::Gui&)> hook;
  return hook;
}

// The HUD band table of a game record in the backend's byte form: for each
// band, left / 2 then right / 2.
std::array<u8, 16> hud_band_bytes(const std::array<u16, 8>& bands) {
  std::array<u8, 16> bytes{};
  for (size_t i = 0; i < bands.size(); ++i) {
    // Each u16 holds one band, low byte first: 0x5A10 becomes 0x10 and then 0x5A. Eight bands fill
    // the 16 bytes exactly.
    bytes[2 * i] = u8(bands[i]);
    bytes[2 * i + 1] = u8(bands[i] >> 8);
  }
  return bytes;
}

// The pens follow palette RAM once it changed.
void update_pens_if_dirty(hw::Model2MachineBase& board, hw::Model2Video& video) {
  // For the two draw_video() paths that do not call compose_video(): the layer snapshot and the
  // GPU tile map. Clearing the flag keeps the pens from being rebuilt until the palette changes
  // again.
  if (!board.palette_dirty()) return;
  video.update_pens();
  board.clear_palette_dirty();
}

// Can return null, which create_backend() reports as a renderer this build does not have.
std::unique_ptr<render::Backend> make_backend(bool use_opengl) {
  const BackendFactory& factory = installed_factory();
  return factory ? factory(use_opengl) : make_builtin_backend(use_opengl);
}

// The picture and texture settings the backend takes from the settings
// record; the frame adds the effective aspect mode, the game's rectangle and
// the Model 3 gain.
render::PresentOptions present_options(const Config& c) {
  render::PresentOptions present;
  present.scaling_method = c.scaling_method;
  present.aspect_mode = c.aspect_mode;
  present.crt_enabled = c.crt_enabled;
  present.crt_scanline_strength = c.crt_scanline_strength;
  present.crt_mask_strength = c.crt_mask_strength;
  present.crt_glow_strength = c.crt_glow_strength;
  present.crt_curvature = c.crt_curvature;
  return present;
}

// frame() passes these again before each present, so a changed filter takes effect at once. The
// GPU and the render scale reach the backend only through init(), which is why render_snapshot()
// watches those.
render::TextureOptions texture_options(const Config& c) {
  render::TextureOptions texture;
  texture.texture_filter = i32(c.texture_filter);
  texture.anisotropy = c.anisotropy;
  texture.upscale_2d = i32(c.upscale_2d);
  texture.translucency = i32(c.translucency);
  return texture;
}

// The pointer leads into the setting's own string, so it holds only until that hotkey is changed.
const char* key_or_none(const Config& c, int slot) {
  const std::string& name = c.hotkeys[size_t(slot)];
  return name.empty() ? "none" : name.c_str();
}

// What the presentation builds for one renderer launch, in the order of
// building; torn down in the reverse order.
struct Pass {
  // All three refer to the caller's Startup, and `live` is the Config inside `o`. What the overlay
  // changes is therefore seen through either name and is still there after a relaunch.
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
  // Vulkan device names for the overlay's list; stays empty under OpenGL.
  std::vector<std::string> devices;
  std::unique_ptr<osd::VirtualGamepad> touch_pad;
  std::unique_ptr<osd::Input> input;
  std::unique_ptr<osd::AudioOutput> audio;
  std::unique_ptr<osd::Outputs> outputs;
  std::unique_ptr<hw::Model2Video> bringup_video;
  std::unique_ptr<hw::Model2SoftRenderer> soft_renderer;
  // The software renderer's picture at the backend's native size. In asynchronous mode it is lent
  // to async_renderer by submit(), so it may be read only after wait().
  std::vector<u32> software_target;
  std::unique_ptr<hw::AsyncSoftRenderer> async_renderer;
  std::unique_ptr<osd::FramePacer> pacer;
  std::unique_ptr<RewindBuffer> rewind;
  std::vector<UiScriptEntry> script;
  RenderSnapshot render_shot;
  std::array<std::string, 8> picker_shot;

  // Loop state.
  LoopFlags flags;
  // Set by frame() when the menu closes on a different renderer choice; run_presentation() then
  // builds a new Pass instead of leaving.
  bool relaunch = false;
  bool software_async = false;
  bool menu_was_open = false;
  bool input_background = false;
  // Raised near the end of end_of_frame(), so an iteration that returns to the picker or handles a
  // launch or a dropped file does not count. The run length, screenshots, automatic coin and start
  // of profiling are all measured by it.
  u32 frames_presented = 0;
  u32 frames_written_off = 0;
  u64 loop_start_ns = 0;
  u64 status_ns = 0;
  // Set only for a run of limited seconds; frame_times is filled only then as well.
  std::optional<u64> deadline_ns;
  std::vector<double> frame_times;
  bool captured_this_frame = false;
  u32 capture_index = 0;
  bool rewound = false;
  // A Model 3 game whose frames the backend builds one frame behind; its
  // pictures, and so its captures and the last frame, come a frame late.
  bool model3_async = false;
  // Added to the run length and taken off the capture number, so an asynchronous Model 3 run saves
  // its pictures under the same numbers as a synchronous one.
  u32 capture_delay() const { return model3_async ? 1 : 0; }
  // The machine whose states `rewind` holds. It is compared by address and never dereferenced,
  // since that machine may already be gone; a mismatch makes frame() clear the buffer.
  const hw::Machine* rewind_machine = nullptr;
  std::vector<i16> scaled_samples;
  bool audio_dump_failed = false;
  // --dump-audio's capture; it outlives a renderer relaunch.
  diag::WavStream* audio_dump = nullptr;

  // --profile: the stage lists of this launch, whether this iteration is
  // timed, the start of its command recording (0 = not timed) and the
  // once-only warning about a device without GPU timestamps.
  std::vector<prof::Stage> cpu_stages;
  std::vector<prof::Stage> gpu_stages;
  bool profiling = false;
  u64 command_recording_start_ns = 0;
  bool warned_no_gpu_timestamps = false;
  // Indexed by the enum's value, so cpu_stages must have an entry for each stage in that order.
  // set_up() fills it before the first frame.
  prof::Stage* stage(prof::CpuStage which) { return &cpu_stages[size_t(which)]; }
  void sample(prof::CpuStage which, double ms) {
    if (profiling) stage(which)->add(ms);
  }

  // The running set's replacement pack and texture dump; each belongs to
  // the set it was made for.
  std::string pack_set;
  std::unique_ptr<render::CustomTextures> pack;
  std::string dump_set;
  std::unique_ptr<render::Model2TextureDump> model2_dump;
  std::unique_ptr<render::Model3TextureDump> model3_dump;
  // The screenshot the Model 3 dump asked for this frame.
  std::string model3_dump_frame;

  Pass(Startup& startup) : s(startup), o(startup.options), live(startup.options.config) {}

  // To be checked before s.game is used: a return to the picker empties it in the middle of a
  // launch.
  bool game_running() const { return s.game.has_value() && s.game->machine != nullptr; }
  // A game named at the start leaves no picker to go back to, and the touch pad's exit button then
  // ends the program instead.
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

  // The loop's save points go through the overlay, which says a failed
  // write once and keeps the change pending.
  void save_settings() { gui->save_settings(live); }

  void rebuild() {
    rebuild_picker(s.filters_path, s.games, live, *scraper, *gui, backend.get());
  }

  bool create_backend(bool use_opengl);
  void update_textures();
  void finish_model2_dump(const hw::Model2MachineBase* board);
  int set_up();
  void run_loop();
  void open_audio();
  bool emulate();
  void push_audio();
  bool draw_video();
  void submit_model3();
  void sample_gpu_stages();
  void sample_model3_stages();
  void frame();
  void feed_overlay(int aspect_mode);
  void end_of_frame(u64 frame_start);
  void install_game(LoadedGame game);
  bool launch_or_drop();
  int shut_down();
};

// Window and backend are made as a pair, because the window's graphics_api has to match the
// renderer. After a failure neither is left, so the caller can try the other API.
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
    // The backend was given the window in init(), so it goes before the window is destroyed below.
    backend.reset();
  }
  if (backend) return true;
  window.destroy();
  return false;
}

// Returns 0, or 1 when no renderer or overlay could be started. A failure leaves the later members
// null, and tear_down() copes with that, so the caller tears down in both cases.
int Pass::set_up() {
  spec.title = std::string("Tovrin ") + version_text;
  spec.width = live.window_width;
  spec.height = live.window_height;
  spec.fullscreen = live.fullscreen;
  spec.fullscreen_resolution = live.fullscreen_resolution;
  spec.resizable = true;
  // Anything but Vulkan gets an OpenGL window, the software renderer included: the backend is what
  // shows its picture.
  const bool use_opengl = o.backend != backend_vulkan;

  settings.validation = live.validation;
  settings.vsync = live.vsync;
  settings.gpu = live.gpu;
  // The software renderer fills a buffer of native size, so the scale setting is not passed on for
  // it.
  settings.render_scale = o.software_backend ? 1 : live.render_scale;
  settings.present = present_options(live);
  settings.texture = texture_options(live);

  bool opengl = use_opengl;
  // When Vulkan fails, the local `opengl` turns true and OpenGL gets its try. The option in `o`
  // stays as it was; the label and the device list below follow the local value, so they name the
  // renderer really in use.
  if (!create_backend(opengl)) {
    if (!opengl) {
      if (log::level() <= log::warn) log::write(log::warn, "Vulkan is unavailable; falling back to OpenGL");
      opengl = true;
    }
    if (!opengl || !create_backend(true)) return 1;
  }
  renderer_label = opengl ? "OpenGL" : "Vulkan";

  gui = std::make_unique<osd::Gui>();
  gui->set_settings_path(s.settings_path);
  gui->set_save_transform(s.save_transform);
  gui->set_backend(backend.get());
  gui->set_renderers({"vulkan", "opengl", "software"});
  FamilyTables families = build_families(s.games);
  gui->set_control_profiles(std::move(families.profiles));
  normalise_family_bindings(live, s.games, families.titles);
  // The hook gets an overlay that has its paths, backend and control profiles but is not
  // initialised yet. It runs again for each relaunch, since every Pass makes a new overlay.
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
  // The first screen without a game is the picker if the start allows it, otherwise the open menu,
  // so the user is not left with an empty window.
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
  open_audio();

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

  cpu_stages = prof::make_cpu_stages();
  gpu_stages = prof::make_gpu_stages();
  if (o.profile) {
    prof::reserve_stages(cpu_stages, o.seconds);
    prof::reserve_stages(gpu_stages, o.seconds);
  }
  // Covers a game loaded before this launch or kept over a relaunch; install_game() does the same
  // for later ones.
  if (game_running()) s.game->machine->m_profiling = o.profile;

  rewind = std::make_unique<RewindBuffer>();
  script = parse_ui_script(std::getenv("TOVRIN_UI_SCRIPT"));
  render_shot = render_snapshot(live);
  picker_shot = picker_sources(live);

  // The asynchronous renderer shows the picture of the frame before, which would not match the
  // frame a screenshot names. Any screenshot option, and --soft-render, therefore selects
  // synchronous drawing for the whole launch.
  software_async = o.software_backend && live.software_async && o.screenshot.empty() &&
                   !o.soft_render && o.screenshot_interval == 0 && o.screenshot_frames.empty();
  if (o.software_backend && log::level() <= log::info)
    log::write(log::info, "software renderer: %s",
               software_async ? "one frame behind, on its own thread" : "synchronous");

  loop_start_ns = status_ns = platform::now_ns();
  if (o.seconds != 0) {
    // Widened to 64 bits before the multiplication: 5 seconds are 5000000000 ns, already too many
    // for 32 bits. The reserve below allows 2000 frames a second, so a 10 second run gets room for
    // 20000 times and the list need not grow while frames are being timed.
    deadline_ns = loop_start_ns + u64(o.seconds) * 1000000000ull;
    frame_times.reserve(size_t(o.seconds) * 2000);
  }
  window.set_title(title());
  return 0;
}

// frame() returns early on several paths, so nothing but flags.running ends the loop.
void Pass::run_loop() {
  menu_was_open = gui->menu_open();
  while (flags.running) frame();
}

// The running board's sound on the playback device, with four channels when
// surround is on and the board has them; the capture of --dump-audio starts
// with the first board.
void Pass::open_audio() {
  // Called at set-up, when a game is installed and when push_audio() finds the wrong channel
  // count. A game without a sound board leaves the device as it is.
  if (!game_running() || !s.game->sound_board) return;
  hw::SoundBoard& board = *s.game->sound_board;
  const int channels = live.surround && board.supports_quad() ? 4 : 2;
  board.set_quad_output(channels == 4);
  if (audio->is_open()) {
    audio->reopen(board.sample_rate(), channels);
  } else {
    audio->open(board.sample_rate(), channels);
  }
  // Carries the pause over to the newly opened device, so changing the surround setting does not
  // start the sound of a halted game.
  audio->set_paused(flags.audio_paused);
  if (audio_dump && !o.dump_audio.empty() && !audio_dump->is_open() && !audio_dump_failed)
    audio_dump_failed = !audio_dump->open(o.dump_audio, board.sample_rate());
}

// One video frame of the machine: host input in, the frame run, sound and
// cabinet data out. False when the machine faulted and the run ends.
bool Pass::emulate() {
  // s.game is used without a test from here on; frame() calls this only while a game is running.
  LoadedGame& game = *s.game;
  hw::Machine& machine = *game.machine;
  hw::Model2MachineBase* board = game.model2_base;

  // The frame still runs after a step back, which gives the picture and new state, but it is not
  // captured: that would refill the buffer being walked back. When step_back() fails, `rewound` is
  // false and the frame counts as a normal one.
  rewound = (flags.rewind || flags.chord_rewind) && rewind->step_back(machine);

  hw::InputBlock& block = *machine.input_block();
  input->write_machine_inputs(block, game.spec);
  input->apply_settings(WheelSettings(live));
  const int aspect = effective_aspect_mode(live, o.software_backend, game.model3 != nullptr, true);
  // Only aspect mode 2 widens the frame. With 0 extra columns both side-fill choices below stay at
  // mode 0.
  const u32 extra = aspect == 2 ? render::kWidescreenColumns : 0;
  // The 4:3 picture's right edge in the widened frame.
  const u32 game_width = render::kNativeWidth + extra;
  osd::ViewParams view;
  view.aspect_mode = aspect;
  view.widescreen_columns = extra;
  view.scaling_method = i32(live.scaling_method);
  const std::array<float, 4> rect = gui->game_rect();
  view.game_x = rect[0];
  view.game_y = rect[1];
  view.game_width = rect[2];
  view.game_height = rect[3];
  view.sinden_border = live.sinden_border;
  input->take_frame_settings(
      live, pad_bindings_for_game(live, game_family(game.spec), game.spec.inputs), view);

  // Takes the bytes the last run_frame() left and sets the count to 0, so none is decoded twice.
  // The span refers to this local copy, which the coming frame does not touch.
  const hw::DriveBoardBytes drive = machine.m_drive_board;
  machine.m_drive_board.count = 0;
  const std::span<const u8> drive_bytes(drive.bytes.data(), size_t(drive.count));
  input->decode_drive_board(game.spec, drive_bytes);
  osd::Outputs::WorkRam ram;
  if (board) ram.bytes = board->work_ram();
  if (game.model3) ram = {game.model3->ram(), 0, true};
  // Lamps, feedback and RAM are read before run_frame(), so the cabinet outputs show the state
  // after the previous frame.
  outputs->update(machine.m_lamps, drive_bytes, ram, {block.bytes[0], block.bytes[1], block.bytes[2]});
  if (machine.m_feedback.billboard) outputs->update_billboard(machine.m_feedback.digits);
  input->set_cabinet_feedback(machine.m_feedback);
  input->update_wheel_force(game.spec);
  input->update_pad_rumble(game.spec);

  // A cleared bit means pressed, so the mask is removed from the bytes: 0x0110 clears bit 4 of
  // byte 0 and bit 0 of byte 1. This has to come after write_machine_inputs(), or the host's input
  // would overwrite the coin.
  if (o.coin_at != 0) {
    const u16 mask = osd::coin_at_mask(frames_presented, o.coin_at, u16(game.spec.start1));
    block.bytes[0] = u8(block.bytes[0] & ~mask);
    block.bytes[1] = u8(block.bytes[1] & ~(mask >> 8));
  }
  if (board) {
    board->set_widescreen_patch(live.extended_draw_distance);
    board->set_volume(live.music_volume);
    board->set_brightness(i32(live.brightness_level()));
    board->set_extra_width(extra);
    u32 mode = 0;
    // In the widened frame the 4:3 picture runs from `extra` to `game_width`. The sides are filled
    // only if a polygon reaches beyond it; run_frame() comes later, so the test sees the frame
    // before.
    if (extra != 0 && game.spec.side_fill != rom::SideFill::pillarbox &&
        polygons_outside(board->render_frame(), float(extra), float(game_width))) {
      const u32 layers =
          board->widescreen_shift_active() ? u32(game.spec.hud_spread_layers) << 28 : 0;
      // 0 stands for no fill, so the enum value goes in raised by one, and the top four bits name
      // the layers to spread. Side fill 1 with layers 3 gives 0x30000002.
      mode = (u32(game.spec.side_fill) + 1) | layers;
    }
    backend->set_spread_hud(hud_band_bytes(game.spec.hud_bands));
    backend->set_widescreen(extra, mode);
  }
  if (game.model3) {
    if (hw::model3::SoundPort* port = game.model3->sound_port()) port->set_music_volume(live.music_volume);
    u32 mode = 0;
    if (extra != 0) {
      // Model 3 has mode numbers of its own, so the fills are mapped by name and not by enum
      // value. Pillarbox keeps 0, and there is no polygon test here: the fill depends on the game
      // alone.
      switch (game.spec.side_fill) {
        case rom::SideFill::mirror: mode = 1; break;
        case rom::SideFill::stretch: mode = 3; break;
        case rom::SideFill::black:
        case rom::SideFill::menu: mode = 2; break;
        case rom::SideFill::pillarbox: break;
      }
    }
    backend->set_widescreen(extra, mode);
    // The backend may still hold the frame the machine is about to refill.
    backend->release_model3_frame(&game.model3->current_frame());
  }

  {
    prof::ScopedTimer timer(stage(prof::CpuStage::run_frame), profiling);
    machine.run_frame();
  }
  if (!rewound) rewind->capture(machine);
  if (board && game.spec.has_lightgun)
    board->video().update_window_override(live.lightgun_hide_flash, block.bytes[1]);
  if (model2_dump && board) {
    // The asynchronous renderer may still be at work on the last submitted frame, so the dump
    // waits for it before it reads the board.
    async_renderer->wait();
    model2_dump->capture(*board);
  }
  if (profiling) {
    stage(prof::CpuStage::geometry_engine)->add(board ? double(board->geometry_time_ns()) / 1e6 : 0.0);
    stage(prof::CpuStage::cpu_i960)->add(double(machine.m_main_cpu_ns) / 1e6);
    stage(prof::CpuStage::cpu_copro)->add(double(machine.m_copro_ns) / 1e6);
    stage(prof::CpuStage::cpu_sound)->add(double(machine.m_sound_ns) / 1e6);
  }
  push_audio();

  const hw::CpuState cpu = machine.cpu_state();
  if (cpu.faulted) {
    if (log::level() <= log::error) log::write(log::error, "stopping: %s", cpu.fault.c_str());
    flags.exit_code = 1;
    flags.running = false;
    return false;
  }
  return true;
}

// The frame's samples to the playback device at the family's volume, and
// unscaled to the --dump-audio capture; a rewound frame's are dropped.
void Pass::push_audio() {
  hw::SoundBoard* board = s.game->sound_board;
  if (!board) return;
  const int channels = live.surround && board->supports_quad() ? 4 : 2;
  // A surround setting changed in the menu shows up here as a different channel count. The device
  // is reopened before this frame's samples are pushed, so samples and device agree on the layout.
  if (audio->is_open() && u32(channels) != audio->channels()) open_audio();
  if (rewound) {
    // Cleared although nothing was played, so the dropped samples do not turn up again with the
    // next frame's.
    board->clear_samples();
    return;
  }
  const std::span<const i16> stereo = board->samples();
  std::span<const i16> played = audio->channels() == 4 ? board->quad_samples() : stereo;
  const u32 volume = live.volume_for(game_family(s.game->spec));
  // 100 is full volume and needs no scaling, so the board's samples are pushed without a copy. The
  // capture below takes `stereo`, which the volume does not touch.
  if (volume != 100) {
    scale_samples(played, volume, scaled_samples);
    played = scaled_samples;
  }
  audio->push(played);
  if (audio_dump) audio_dump->append(stereo);
  // Comes last, because `stereo`, and `played` at full volume, still refer to the board's own
  // samples.
  board->clear_samples();
}

// The running set's replacement pack, loaded again when the overlay asks,
// and the texture dump while dumping is on; a pack or dump made for another
// set goes first.
void Pass::update_textures() {
  // Without a Model 1/2 or Model 3 game the name is empty, and an empty name makes both halves
  // below let go of what they hold.
  const bool board_game = game_running() && (s.game->model2_base || s.game->model3);
  const std::string running = board_game ? s.game->spec.name : std::string();
  const std::string wanted_pack = live.custom_textures ? running : std::string();
  // Taken in each call, so a request made while packs are off is used up and does not cause a load
  // later.
  const bool reload = gui->take_reload_textures();
  if (wanted_pack != pack_set || (reload && !wanted_pack.empty())) {
    pack_set = wanted_pack;
    if (wanted_pack.empty()) {
      // The backend lets go of the pack before it is freed. The dumps and shut_down() keep the
      // same order.
      backend->set_custom_textures(nullptr);
      pack.reset();
    } else {
      if (!pack) pack = std::make_unique<render::CustomTextures>();
      // load() changes the pack in place, so a Model 3 frame still being built has to be finished
      // first.
      backend->flush_model3();
      pack->load(texture_load_folder(live, wanted_pack));
      backend->set_custom_textures(pack.get());
    }
  }
  gui->set_custom_texture_count(pack ? pack->entries.size() : 0);

  const bool dumping = !running.empty() && (o.cli_dump_textures || live.dump_textures);
  hw::Model2MachineBase* board = game_running() ? s.game->model2_base : nullptr;
  const bool model3 = game_running() && s.game->model3;
  // Old dumps end before new ones start, so a change of set does both in one call: the name
  // differs, the dump is finished here, and the checks further down open one for the new set. The
  // board is handed over only if it still runs the dumped set; otherwise its sheets would be
  // another game's.
  if (model2_dump && (!dumping || !board || dump_set != running))
    finish_model2_dump(dump_set == running ? board : nullptr);
  if (model3_dump && (!dumping || !model3 || dump_set != running)) {
    backend->set_texture_dump(nullptr);
    model3_dump.reset();
  }
  if (dumping && board && !model2_dump) {
    dump_set = running;
    model2_dump = std::make_unique<render::Model2TextureDump>(texture_dump_folder(live, running),
                                                              running);
  } else if (dumping && model3 && !model3_dump) {
    dump_set = running;
    model3_dump = std::make_unique<render::Model3TextureDump>(texture_dump_folder(live, running),
                                                              running);
    backend->set_texture_dump(model3_dump.get());
  }
}

// Writes the Model 1/2 dump (with the sheets of `board`, when it is still
// the dump's) once the software renderer is done with the frame.
void Pass::finish_model2_dump(const hw::Model2MachineBase* board) {
  async_renderer->wait();
  model2_dump->finish(board);
  model2_dump.reset();
}

// Draws the frame: the software renderer, or the tile layers and polygons on
// the GPU (the stand-alone bring-up display without a game). False when the
// rest of the frame is skipped.
bool Pass::draw_video() {
  bool began = false;
  {
    prof::ScopedTimer timer(stage(prof::CpuStage::present_wait), profiling);
    began = backend->begin_frame();
  }
  if (!began) {
    // A lost device cannot be drawn to again, so it ends the run with exit code 1. Any other
    // failure only skips this frame.
    if (backend->device_lost()) {
      if (log::level() <= log::error)
        log::write(log::error,
                   "the GPU driver reset the device; quitting. If it happens again, try "
                   "--graphics-backend opengl");
      flags.exit_code = 1;
      flags.running = false;
      return false;
    }
    // The skipped frame never reaches the pacer, so this sleep keeps the loop from spinning.
    // end_of_frame() is not reached either, which is why the time limit is checked here as well.
    platform::delay_ms(16);
    pacer->reset_deadline();
    if (deadline_ns && platform::now_ns() >= *deadline_ns) flags.running = false;
    return false;
  }
  const bool model3 = game_running() && s.game->model3;
  hw::Model2MachineBase* board = game_running() ? s.game->model2_base : nullptr;
  hw::Model2Video& video = board ? board->video() : *bringup_video;
  const bool software_path = o.software_backend && board;
  const bool test_mode = board && board->render_test_mode();
  // Overlay polygons and devices without compute shaders both need the tile layers composed on the
  // CPU, whichever renderer draws the 3D part.
  const bool cpu_2d =
      (board && board->has_overlay_polygons()) || !backend->capabilities().compute_shaders;
  // Normally either this or `compose_here` is true. With --soft-render alone both are: the GPU
  // draws the picture on screen while compose_video() prepares the layers for the software picture
  // that frame() writes.
  const bool gpu_tilemap = !(test_mode || cpu_2d || o.software_backend);
  const bool compose_here = o.software_backend || o.soft_render || test_mode || cpu_2d;
  // Test mode and --soft-render need the layers composed within this frame, so they stay on the
  // direct path even when the renderer is asynchronous.
  const bool async_compose = software_path && software_async && !test_mode && !o.soft_render;

  if (board) {
    {
      prof::ScopedTimer timer(stage(prof::CpuStage::software_wait), profiling);
      // The render thread has to be idle before soft_renderer gets a new brightness and the video
      // layers change, since it draws with both.
      async_renderer->wait();
    }
    soft_renderer->set_brightness(live.brightness_level());
    if (async_compose) {
      prof::ScopedTimer timer(stage(prof::CpuStage::tilemap_compose), profiling);
      update_pens_if_dirty(*board, video);
      // Only a copy of the layers is taken on this thread. The flag goes to submit() below, so the
      // composing is left to the asynchronous renderer.
      video.take_layer_snapshot();
    } else if (compose_here) {
      prof::ScopedTimer timer(stage(prof::CpuStage::tilemap_compose), profiling);
      board->compose_video();
    } else if (gpu_tilemap) {
      update_pens_if_dirty(*board, video);
    }
  }
  if (model3) {
    // Asynchronously, this finishes the frame submitted in the previous iteration, and that one is
    // drawn below; frame() submits the new one after the captures. Otherwise the machine's newest
    // frame goes in here and is drawn at once.
    if (model3_async) {
      prof::ScopedTimer timer(stage(prof::CpuStage::m3_build_wait), profiling);
      backend->flush_model3();
    } else {
      submit_model3();
    }
    sample_model3_stages();
  } else if (!software_path) {
    {
      prof::ScopedTimer timer(stage(prof::CpuStage::tilemap_upload_memcpy), profiling);
      if (gpu_tilemap && board) {
        backend->render_tilemap_gpu(*board, video);
      } else {
        backend->upload_tilemap_layers(video.m_below, video.m_above);
      }
    }
    if (board) {
      prof::ScopedTimer timer(stage(prof::CpuStage::poly3d_build_and_memcpy), profiling);
      backend->render_polygons(*board, video);
    }
  }
  // The command recording is timed until the picture is presented.
  command_recording_start_ns = profiling && !software_path ? prof::steady_now_ns() : 0;
  if (model3) {
    backend->render_model3_frame();
  } else if (!software_path) {
    backend->end_polygons();
  }
  if (profiling) sample_gpu_stages();

  if (software_path) {
    // Test mode is drawn within the frame even if the asynchronous renderer is on, matching
    // `async_compose` above.
    if (!software_async || test_mode) {
      prof::ScopedTimer timer(stage(prof::CpuStage::software_renderer), profiling);
      soft_renderer->render_machine(*board, board->render_frame(), software_target);
      backend->present_software_frame(software_target);
    } else {
      {
        prof::ScopedTimer timer(stage(prof::CpuStage::software_wait), profiling);
        async_renderer->wait();
      }
      if (async_renderer->last_ms() > 0.0) sample(prof::CpuStage::software_async_draw, async_renderer->last_ms());
      // The finished picture is shown before submit() lends the same buffer out for the next one;
      // the other way round the thread would draw into pixels being shown. The first frame shows
      // the zeros that set_up() put there.
      backend->present_software_frame(software_target);
      prof::ScopedTimer timer(stage(prof::CpuStage::software_snapshot), profiling);
      async_renderer->submit(*board, software_target, async_compose);
    }
  } else if (!model3) {
    // Pen 0 is the backdrop colour; the fixed value stands in while there are no pens yet.
    backend->compose(video.m_pens.empty() ? 0xFF000000u : video.m_pens[0], test_mode);
  }
  return true;
}

// The GPU's durations of the frame's passes, where the device reports them.
void Pass::sample_gpu_stages() {
  const render::GpuTimings timings = backend->gpu_timings();
  // Must stay in the order of prof::kGpuStages, because gpu_stages is indexed by position. The
  // assertion below catches a different count but not a changed order. A timing that is not valid
  // adds no sample, so it does not pull an average towards zero.
  const render::GpuTimings::Entry* entries[] = {&timings.texture_decode, &timings.poly3d,
                                                &timings.composite, &timings.present,
                                                &timings.tilemap_compose};
  static_assert(std::size(entries) == prof::kGpuStages.size());
  for (size_t i = 0; i < std::size(entries); ++i)
    if (entries[i]->valid) gpu_stages[i].add(entries[i]->ms);
  if (!backend->has_gpu_timestamps() && !warned_no_gpu_timestamps) {
    warned_no_gpu_timestamps = true;
    if (log::level() <= log::warn)
      log::write(log::warn,
                 "this device does not report GPU timestamps; --profile's GPU-side figures will "
                 "be empty, not zero");
  }
}

// The backend's times for building the Model 3 frame; the recording of its
// 3D commands is timed only when frames are built one behind.
void Pass::sample_model3_stages() {
  if (!profiling) return;
  const render::Model3Timings t = backend->model3_timings();
  stage(prof::CpuStage::m3_build)->add(t.build_ms);
  stage(prof::CpuStage::m3_textures)->add(t.textures_ms);
  stage(prof::CpuStage::m3_tilegen)->add(t.tilegen_ms);
  stage(prof::CpuStage::m3_scene)->add(t.scene_ms);
  stage(prof::CpuStage::m3_plan)->add(t.plan_ms);
  if (model3_async) stage(prof::CpuStage::m3_record_3d)->add(t.record_3d_ms);
}

// The machine's newest Model 3 frame to the backend, after the rays the
// backend traced for the previous one went into the machine.
void Pass::submit_model3() {
  hw::model3::Model3& machine = *s.game->model3;
  const render::LineOfSight rays = backend->line_of_sight();
  // Stamp 0 leaves the machine's line-of-sight values as they are.
  if (rays.stamp != 0) {
    for (u32 i = 0; i < rays.value.size(); ++i) machine.real3d().set_line_of_sight(i, rays.value[i]);
  }
  prof::ScopedTimer timer(stage(prof::CpuStage::poly3d_build_and_memcpy), profiling);
  backend->submit_model3_frame(machine.current_frame());
}

// One turn of the loop: events, emulation, drawing, captures, present, overlay, submission. Game
// changes and save-state requests are only noted on the way and carried out by end_of_frame(). An
// early return skips the pacer, so each one must have ended the run or, as in draw_video(), slept
// on its own.
void Pass::frame() {
  const u64 frame_start = platform::now_ns();
  if (live.input_background != input_background) {
    input_background = live.input_background;
    platform::set_background_joystick_events(input_background);
  }
  fire_ui_script(script, frame_start - loop_start_ns, frames_presented, window.id());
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
  // The overlay may have no display size before its first frame; the window's logical size stands
  // in until then.
  route.touch_width = gui->display_width() > 0 ? gui->display_width() : float(lw);
  route.touch_height = gui->display_height() > 0 ? gui->display_height() : float(lh);
  // Uses s.game without a test, so it may be called only while route.machine is true.
  route.save_nvram = [this] { s.game->machine->save_nvram(); };
  route.save_settings = [this] { save_settings(); };

  platform::Event event;
  while (platform::poll_event(event)) route_event(event, route, flags);
  if (!flags.running) return;

  std::array<bool, 7> chords{};
  if (live.pad_shortcuts) {
    input->pad_shortcuts(chords, true);
    apply_chords(chords, route, flags);
  }
  // Either kind of fast-forward, held key or pad chord, lifts the throttle without changing the
  // user's setting.
  pacer->set_throttle(live.throttle && !(flags.fast_forward || flags.chord_fast_forward));
  // The emulation speed follows the audio queue: 80 ms is the aim.
  if (game_running() && s.game->sound_board && audio->is_open()) {
    const double queued = double(audio->queued_ms());
    // Between 65 and 95 ms the speed is left alone. Outside, the distance from 80 ms is divided by
    // 2000: 100 ms queued gives 0.01 and 40 ms gives -0.02, so the trim is positive when too much
    // sound is waiting and negative when it runs short.
    pacer->set_rate_trim(queued >= 65 && queued <= 95 ? 0.0 : (queued - 80) / 2000.0);
  }
  profiling = o.profile && (o.profile_after == 0 || frames_presented >= o.profile_after);
  // Chord 0 is the menu's; the chords all stay false while pad shortcuts are off.
  if (input->wheel_menu_pressed() || chords[0]) gui->toggle_menu();

  const bool halted = flags.paused || gui->menu_open();
  // flags.audio_paused remembers the last state, so this runs only on a change. The deadline is
  // reset so the pacer does not count the halt as time to catch up, and the wheel's forces are
  // stopped because no emulated frame would update them.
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
  update_textures();
  // 0 bytes is what a switched-off rewind asks for. A setting of 64 MB becomes 67108864 bytes.
  rewind->configure(live.rewind ? u64(live.rewind_buffer_mb) * 1048576ull : 0);
  if (gui->menu_open()) flags.rewind = false;

  if (game_running() && s.game->machine.get() != rewind_machine) {
    rewind->clear();
    rewind_machine = s.game->machine.get();
  }
  model3_async = live.model3_async && game_running() && s.game->model3;
  backend->set_async_model3(model3_async);
  const u32 delay = capture_delay();
  // Stops the machine but not the loop, for the one extra turn of an asynchronous Model 3 run.
  // With run_frames 100, the turn that starts at frames_presented 100 emulates nothing, has
  // capture index 99 and is the last frame, because 100 + 1 reaches 100 + 1.
  const bool run_frames_met = o.run_frames != 0 && frames_presented >= o.run_frames;
  if (game_running() && !halted && !run_frames_met && !emulate()) return;
  if (!draw_video()) return;

  // Captures for the screenshot options and the screenshot hotkey.
  capture_index = frames_presented - std::min(frames_presented, delay);
  const bool last_frame = o.run_frames != 0 && frames_presented + 1 >= o.run_frames + delay;
  captured_this_frame = false;
  if (!o.screenshot.empty() && frames_presented >= delay) {
    // A list of frames wins over an interval, and the interval also takes the last frame. With
    // neither, only the last frame is captured, or each one if the run has no set length, because
    // nobody knows beforehand which will be the last; shut_down() saves the newest.
    if (!o.screenshot_frames.empty()) {
      captured_this_frame = o.screenshot_frames.count(capture_index) != 0;
    } else if (o.screenshot_interval != 0) {
      captured_this_frame = capture_index % o.screenshot_interval == 0 || last_frame;
    } else {
      captured_this_frame = last_frame || o.run_frames == 0;
    }
  }
  model3_dump_frame = model3_dump ? model3_dump->take_frame_request() : std::string();
  // One capture serves all three requests. It is taken before present() and the overlay's drawing,
  // so no menu is in the picture; the files are written in end_of_frame().
  if (captured_this_frame || flags.screenshot || !model3_dump_frame.empty()) {
    if (!backend->capture_frame()) {
      if (log::level() <= log::error) log::write(log::error, "frame capture failed");
      flags.exit_code = 1;
      flags.running = false;
      return;
    }
    // --soft-render also leaves the software renderer's own picture beside
    // the screenshots (its failure is logged, the run goes on).
    if (o.soft_render && game_running() && s.game->model2_base) {
      const bool numbered = o.screenshot_interval != 0 || !o.screenshot_frames.empty();
      const std::string folder = std::filesystem::path(o.screenshot).parent_path().string();
      diag::dump_software_frame(*s.game->model2_base, folder.empty() ? "." : folder,
                                numbered ? int(frames_presented) : -1);
    }
  }
  // Built one frame behind, the Model 3 frame goes in after this frame's
  // picture was captured.
  if (model3_async) submit_model3();

  const bool running_model3 = game_running() && s.game->model3;
  render::PresentOptions present = present_options(live);
  // Replaces the raw setting by the mode in effect. emulate() uses the same rule for the input's
  // view, so the aim of a gun and the picture shown agree on the aspect.
  present.aspect_mode = u32(effective_aspect_mode(live, o.software_backend, running_model3, true));
  present.game_rect = gui->game_rect();
  // Brightness 0, 50 and 100 give a gain of 0.5, 1.0 and 1.5; higher settings count as 100.
  if (running_model3) present.gain = float(std::min(live.brightness, 100u)) / 100.0f + 0.5f;
  backend->set_present_options(present);
  backend->set_texture_options(texture_options(live));
  backend->present();
  if (command_recording_start_ns != 0) {
    stage(prof::CpuStage::command_recording)
        ->add(double(prof::steady_now_ns() - command_recording_start_ns) / 1e6);
    command_recording_start_ns = 0;
  }

  // The overlay's begin_frame starts the renderer's GUI frame, once its
  // font atlas is up to date.
  feed_overlay(int(present.aspect_mode));
  if (gui->menu_open() && game_running()) {
    // The state folder is listed only while the menu is open over a game, so normal play does not
    // touch the disk for it.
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
  // The request is taken first and the game tested second, so one made while a game runs is used
  // up instead of waiting for the return to the picker.
  if (gui->take_rebuild_request() && !game_running()) rebuild();
  if (gui->take_quit_request()) flags.running = false;
  if (auto request = gui->take_state_request()) {
    // 0 saves and 1 loads; any other number becomes 2, which end_of_frame() treats as delete.
    const int action = request->action == 0 ? 0 : request->action == 1 ? 1 : 2;
    flags.state_request = StateRequest{action, request->slot};
  }
  if (window.is_fullscreen() != live.fullscreen) window.set_fullscreen(live.fullscreen);
  const bool menu_open = gui->menu_open();
  if (menu_open && !menu_was_open) {
    // Remembers the folders as the menu opens, so closing it rebuilds the picker only if one of
    // them changed in between.
    picker_shot = picker_sources(live);
  } else if (!menu_open && menu_was_open) {
    if (gui->settings_pending(live)) save_settings();
    // render_shot stays as set_up() took it, so a renderer changed and changed back causes no
    // relaunch, even over several visits to the menu.
    if (render_snapshot(live) == render_shot) {
      if (!game_running() && picker_sources(live) != picker_shot) rebuild();
    } else {
      // `live` is the Config inside `o`, so the new name is already there and only the derived
      // backend choice has to follow. The rest of this frame is still drawn and submitted before
      // the loop ends.
      apply_graphics_backend(o);
      relaunch = true;
      flags.running = false;
    }
  }
  menu_was_open = menu_open;

  gui->render();
  backend->render_gui(wants_draw || touch_visible);
  bool submitted = false;
  {
    prof::ScopedTimer timer(stage(prof::CpuStage::submit_and_present), profiling);
    submitted = backend->end_frame();
  }
  if (!submitted) {
    if (log::level() <= log::error) log::write(log::error, "frame submission failed");
    flags.exit_code = 1;
    flags.running = false;
    return;
  }
  outputs->poll();
  end_of_frame(frame_start);
}

// What the overlay is told about the frame before it starts it: the drawable
// size, the running game (set, family, board, whether it is Model 3), the
// aspect mode in effect and what the GPU can do.
void Pass::feed_overlay(int aspect_mode) {
  int width = 0;
  int height = 0;
  backend->drawable_size(&width, &height);
  gui->set_drawable_size(width, height);
  gui->begin_frame();
  if (game_running()) {
    const rom::BoardKind kind = s.game->spec.board;
    const char* board = kind == rom::BoardKind::model1   ? "Model 1"
                        : kind == rom::BoardKind::model3 ? "Model 3"
                                                         : "Model 2";
    gui->set_running_game(s.game->spec.name, game_family(s.game->spec), board, s.game->model3 != nullptr);
  } else {
    gui->set_running_game({}, {}, {}, false);
  }
  gui->set_aspect_request(aspect_mode);
  const render::BackendCaps caps = backend->capabilities();
  gui->set_gpu_capabilities(caps.anisotropy, caps.max_anisotropy, caps.blended_translucency);
}

// A game picked or dropped takes over from the one running: the loop plays
// it from the next frame on.
void Pass::install_game(LoadedGame game) {
  // The old machine goes when s.game is replaced below, so whatever may still use it ends first:
  // the software renderer's frame, the GPU's work and the Model 3 caches.
  async_renderer->invalidate();
  backend->wait_idle();
  backend->reset_model3_caches();
  s.game = std::move(game);
  s.game->machine->m_profiling = o.profile;
  attach_cabinet_link(*s.game->machine, live);
  // Cleared here and not left to frame(): the new machine may lie at the old one's address, which
  // the comparison there would take for the same game.
  rewind->clear();
  rewind_machine = s.game->machine.get();
  gui->picker_mode = false;
  gui->last_launched = s.game->spec.name;
  if (gui->menu_open()) gui->toggle_menu();
  flags.paused = false;
  // open_audio() applies the pause flag of the old state, so the sound is released explicitly
  // afterwards.
  open_audio();
  flags.audio_paused = false;
  audio->set_paused(false);
  window.set_title(title());
}

// The picker's launch request, else a dropped file; true when one was
// handled (the frame is then not counted).
bool Pass::launch_or_drop() {
  if (std::optional<std::string> request = gui->take_launch_request()) {
    scraper->stop();
    gui->release_artwork();
    backend->wait_idle();
    rom::LoadError error;
    std::optional<LoadedGame> loaded;
    std::error_code ec;
    const std::filesystem::path as_path(*request);
    // A request is a path only if it has an extension and names an existing file; anything else is
    // a set name to be looked up in the three ROM folders. With `ec`, an unreadable path counts as
    // no file instead of throwing.
    const bool is_path = as_path.has_extension() && std::filesystem::is_regular_file(as_path, ec);
    if (is_path) {
      loaded = load_game(s.games, *request, {}, live.nvram_dir, o.log_unmapped, &error);
    } else {
      const rom::RomFolders folders{live.model1_rom_dir, live.model2_rom_dir, live.model3_rom_dir};
      if (std::optional<std::string> archive = rom::find_game_archive(s.games, folders, *request)) {
        loaded = load_game(s.games, *archive, *request, live.nvram_dir, o.log_unmapped, &error);
      } else {
        error.set = *request;
        error.message = "Its archive is no longer in the ROM folder.";
      }
    }
    if (loaded) {
      install_game(std::move(*loaded));
      if (log::level() <= log::info)
        log::write(log::info, "picker: launched '%s'", s.game->spec.name.c_str());
    } else {
      if (log::level() <= log::error)
        log::write(log::error, "picker: could not load '%s' from its ROM folder", request->c_str());
      // The scraper was stopped and the artwork released before the load was tried, so a failure
      // has to build the picker again.
      rebuild();
      const rom::GameSpec* known = rom::find_game(s.games, is_path ? error.set : *request);
      const std::string fallback = is_path ? as_path.filename().string() : *request;
      gui->show_load_error(known ? known->title : fallback, error.message, error.missing);
    }
    // Loading can take far longer than a frame, so the pacer starts afresh instead of catching up.
    pacer->reset_deadline();
    return true;
  }
  if (flags.dropped_file.empty()) return false;
  // Taken out of the flags before anything is tried, so a file that fails to load is reported once
  // and not in each frame.
  const std::string dropped = std::move(flags.dropped_file);
  flags.dropped_file.clear();
  const std::filesystem::path path(dropped);
  const std::string extension = to_lower(path.extension().string());
  const std::string file_name = path.filename().string();
  if (extension != ".zip" && extension != ".7z") {
    gui->show_load_error(file_name, i18n::tr("Drop a .zip or .7z ROM archive to play it."), {});
    return true;
  }
  // install_game() does not save the machine it replaces, so it is done here. If the load then
  // fails, the running game simply goes on.
  if (game_running()) s.game->machine->save_nvram();
  rom::LoadError error;
  std::optional<LoadedGame> loaded =
      load_game(s.games, dropped, {}, live.nvram_dir, o.log_unmapped, &error);
  if (loaded) {
    input->stop_forces();
    install_game(std::move(*loaded));
    if (log::level() <= log::info)
      log::write(log::info, "launched '%s' from a dropped file", s.game->spec.name.c_str());
  } else {
    const rom::GameSpec* known = rom::find_game(s.games, error.set);
    gui->show_load_error(known ? known->title : file_name, error.message, error.missing);
  }
  return true;
}

// Does what must not happen while a frame is in the making. Returning to the picker comes first,
// then a launch or drop; either ends the call, so captures, save states, counting and pacing apply
// only to a frame whose game stays.
void Pass::end_of_frame(u64 frame_start) {
  if (flags.return_to_picker) {
    flags.return_to_picker = false;
    // The renderer and the GPU let go of the machine, and its NVRAM is saved, before
    // s.game.reset() destroys it.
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

  if (launch_or_drop()) return;

  const bool numbered = o.screenshot_interval != 0 || !o.screenshot_frames.empty();
  if (captured_this_frame && numbered) {
    // Each save_capture() in the program's loop follows a wait_idle(), since the GPU has to be
    // done with the captured frame before it can be read. A numbered screenshot that cannot be
    // written ends the run with code 1, while the hotkey's below only logs a warning.
    backend->wait_idle();
    if (!backend->save_capture(numbered_screenshot_path(o.screenshot, capture_index))) {
      flags.exit_code = 1;
      flags.running = false;
      return;
    }
  }
  if (!model3_dump_frame.empty()) {
    backend->wait_idle();
    backend->save_capture(model3_dump_frame);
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
    // Copied, because the flag is reset below while `slot` still points into the request's text.
    const StateRequest request = *flags.state_request;
    hw::Machine& machine = *s.game->machine;
    const std::string path = state_slot_path(live.state_dir, s.game->spec.name, request.slot);
    const char* slot = request.slot.c_str();
    const std::string shown = std::filesystem::path(path).filename().string();
    const char* name = shown.c_str();
    if (request.action == 0) {
      const bool ok = save_state_to_file(machine, path);
      if (log::level() <= (ok ? log::info : log::warn))
        log::write(ok ? log::info : log::warn,
                   ok ? "saved state to slot '%s'" : "could not save state to slot '%s'", slot);
      gui->notify(i18n::format(ok ? "State saved: %s" : "Save failed: %s", name));
    } else if (request.action == 1) {
      const bool ok = load_state_from_file(machine, path);
      // A loaded state jumps in time, and reading it took a while, so the pacer is not to make up
      // for either.
      if (ok) pacer->reset_deadline();
      if (log::level() <= (ok ? log::info : log::warn))
        log::write(ok ? log::info : log::warn,
                   ok ? "loaded state from slot '%s'"
                      : "could not load state from slot '%s' (empty or incompatible)",
                   slot);
      gui->notify(i18n::format(ok ? "State loaded: %s" : "Load failed: %s (empty or incompatible)",
                               name));
    } else {
      const bool ok = delete_state_slot(live.state_dir, s.game->spec.name, request.slot);
      if (ok && log::level() <= log::info) log::write(log::info, "deleted state slot '%s'", slot);
      gui->notify(i18n::format(ok ? "State deleted: %s" : "Delete failed: %s", name));
    }
  }
  // Dropped even when no game was running, so a request from the picker does not hit the next
  // game.
  flags.state_request.reset();

  ++frames_presented;
  if (o.run_frames != 0 && frames_presented >= o.run_frames + capture_delay()) flags.running = false;
  const u64 now = platform::now_ns();
  if (deadline_ns) {
    // `now` is taken before the pacer's wait, so the times leave out its sleep. The counter was
    // raised above: with profile_after 60, frames 1 to 60 are left out and the 61st is the first
    // one kept.
    if (o.profile_after == 0 || o.profile_after < frames_presented)
      frame_times.push_back(double(now - frame_start) / 1e6);
    if (now >= *deadline_ns) flags.running = false;
  }
  frames_written_off += u32(pacer->wait());
  const u64 after = platform::now_ns();
  // Runs about once a second, and only here does the status line get logged and the title
  // refreshed during play.
  if (after - status_ns > 999999999ull) {
    status_ns = after;
    if (log::level() <= log::debug)
      log::write(log::debug,
                 "%.1f of %.2f Hz, %u polygon(s) in %u triangle(s), %u blank, %u frame(s) "
                 "written off, %u ms of audio queued, %u voice(s)",
                 pacer->fps(), pacer->rate_hz(), backend->polygon_count(),
                 backend->triangle_count(), backend->blank_count(), frames_written_off,
                 unsigned(audio->queued_ms()),
                 game_running() && s.game->sound_board ? s.game->sound_board->active_voices() : 0u);
    window.set_title(title());
  }
}

// Expects every member to be there, so it runs only after a successful set_up(). Dumps and the
// report come first, while the game and backend they read still exist; the devices are closed
// after that.
int Pass::shut_down() {
  if (model2_dump) finish_model2_dump(game_running() ? s.game->model2_base : nullptr);
  backend->set_texture_dump(nullptr);
  model3_dump.reset();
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
    report.async_software = software_async;
    report.snapshots_copied = async_renderer->texture_copies();
    report.frames_submitted = async_renderer->submits();
    report.profile = o.profile;
    report.coin_at = o.coin_at;
    report.profile_csv = o.profile_csv;
    report.cpu = &cpu_stages;
    report.gpu = &gpu_stages;
    report.gpu_timestamps = backend->has_gpu_timestamps();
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
  // Writes the single picture of a run without numbered screenshots, from the loop's last capture.
  // A relaunch leaves it to the final launch, and a run that already failed writes none.
  if (!relaunch && !o.screenshot.empty() && o.screenshot_interval == 0 &&
      o.screenshot_frames.empty() && flags.exit_code == 0) {
    if (!backend->save_capture(o.screenshot)) flags.exit_code = 1;
  }
  // Saving goes through the overlay, so it has to come before the overlay's shutdown.
  save_settings();
  audio->close();
  input->shutdown();
  // The backend's part of the overlay goes first, then the overlay, then the backend that both
  // depended on.
  backend->shutdown_gui();
  gui->shutdown();
  backend->shutdown();
  return flags.exit_code;
}

// Tears down what a pass built, newest first.
void tear_down(Pass& p) {
  p.rewind.reset();
  p.pacer.reset();
  // Goes before the pixel buffer and the software renderer, because its thread draws with both.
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

// Read at the next create_backend(), so a launch already running keeps its backend.
void set_backend_factory(BackendFactory factory) { installed_factory() = std::move(factory); }

void set_overlay_hook(std::function<void(osd::Gui&)> hook) {
  installed_overlay_hook() = std::move(hook);
}

// A single vertex beyond either edge is enough. The comparison is strict: with edges 10 and 500, x
// = 10 is inside and 9.5 is outside. The count is limited to the vertex array's size, and a frame
// without polygons gives false.
bool polygons_outside(const hw::RenderFrame& frame, float left, float right) {
  for (const hw::RenderPolygon& polygon : frame.polygons) {
    const size_t count = std::min<size_t>(polygon.count, polygon.vertices.size());
    for (size_t i = 0; i < count; ++i) {
      const float x = polygon.vertices[i].x;
      if (x < left || x > right) return true;
    }
  }
  return false;
}

// The settings that take a new backend to apply; frame() compares two of these to decide on a
// relaunch.
RenderSnapshot render_snapshot(const Config& config) {
  return {config.graphics_backend, config.gpu, config.render_scale};
}

// What the picker's list depends on. The artwork switch becomes a text so that one array
// comparison covers it along with the folders.
std::array<std::string, 8> picker_sources(const Config& c) {
  return {c.model2_rom_dir,      c.model1_rom_dir,     c.model3_rom_dir,
          c.model1_artwork_dir,  c.model2_artwork_dir, c.model3_artwork_dir,
          c.scrape_artwork ? "scrape" : "", ""};
}

// The escaped bytes are a dash in UTF-8. No game under OpenGL gives "Tovrin — no game [OpenGL]";
// the software renderer is named instead of the backend that shows its picture.
std::string window_title(const std::string& game_title, bool software, const std::string& label) {
  std::string title = "Tovrin \xE2\x80\x94 ";
  title += game_title.empty() ? "no game" : game_title;
  title += software ? std::string(" [Software]") : " [" + label + "]";
  return title;
}

// Keeps the backend and the software flag in step. An empty or unknown name returns false and
// leaves both as they were.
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
  diag::WavStream audio_dump;
  // A sound capture that cannot be finished turns the exit code into 1 even after a good run; one
  // that was never opened leaves the code alone.
  const auto finish_dump = [&](int code) {
    if (audio_dump.is_open() && !audio_dump.finish()) return 1;
    return code;
  };
  // Each turn is one renderer launch. SDL stays started and `s` keeps the loaded game between
  // turns, so after a relaunch the same machine plays on in a new window.
  for (;;) {
    Pass pass(s);
    pass.audio_dump = &audio_dump;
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
