#pragma once
// One launch of the renderer, as the files of this folder share it: the
// records every stage is handed (the run, the set-up's objects, the loop
// state), and the stages of one iteration of the main loop, each under the
// file that implements it. A stage keeps what only it uses; what two stages
// share is passed from one to the other or sits in one of the records.
//
// The order of one iteration is Pass::iteration in main_loop.cpp.
#include <array>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/audio_output.h"
#include "app/config.h"
#include "app/diag_files.h"
#include "app/events.h"
#include "app/frame_pacer.h"
#include "app/presentation.h"
#include "app/prof.h"
#include "app/startup.h"
#include "app/window.h"
#include "gui/gui.h"
#include "gui/virtual_gamepad.h"
#include "hw/model2/async_softrender.h"
#include "hw/model2/model2_softrender.h"
#include "hw/model2/model2_video.h"
#include "osd/input.h"
#include "osd/outputs.h"
#include "render/backend.h"
#include "render/custom_textures.h"
#include "render/model2_texture_dump.h"
#include "render/model3_texture_dump.h"
#include "state/rewind.h"

namespace vrn::hw {
class Machine;
class Model2MachineBase;
}  // namespace vrn::hw

namespace vrn::presentation {

// session.cpp: what the run keeps across renderer launches and every stage
// reads: the start-up's record with the options, the live settings, the
// game list and the loaded game, and whether the picker can be reached.
struct Session {
  explicit Session(Startup& startup)
      : s(startup), o(startup.options), live(startup.options.config) {}

  Startup& s;
  Options& o;
  Config& live;
  bool game_named = false;
  bool start_in_picker = false;
  bool any_rom_folder = false;

  bool game_running() const { return s.game.has_value() && s.game->machine != nullptr; }
  // The exit hotkey and the touch pad's exit go back to the picker.
  bool games_available() const { return !game_named && (start_in_picker || any_rom_folder); }
};

// The objects of one presentation set-up, in the order they are built;
// tear_down (shutdown.cpp) destroys them newest first.
struct Presentation {
  osd::Window window;
  std::unique_ptr<render::Backend> backend;
  // "OpenGL" or "Vulkan", by what was created.
  std::string renderer_label;
  std::unique_ptr<osd::Gui> gui;
  std::unique_ptr<osd::Scraper> scraper;
  // The settings page's device list.
  std::vector<std::string> devices;
  std::unique_ptr<osd::VirtualGamepad> touch_pad;
  std::unique_ptr<osd::Input> input;
  std::unique_ptr<osd::AudioOutput> audio;
  std::unique_ptr<osd::Outputs> outputs;
  // The bring-up display drawn when no game runs.
  std::unique_ptr<hw::Model2Video> bringup_video;
  std::unique_ptr<hw::Model2SoftRenderer> soft_renderer;
  std::vector<u32> software_target;
  std::unique_ptr<hw::AsyncSoftRenderer> async_renderer;
  std::unique_ptr<osd::FramePacer> pacer;
  std::unique_ptr<RewindBuffer> rewind;
  // The software renderer draws one frame behind, on its own thread.
  bool software_async = false;
};

// session.cpp: the picker list built again from the ROM folders.
void rebuild(const Session& session, Presentation& view);
// session.cpp: "Tovrin — <game> [<renderer>]" on the window.
void set_window_title(const Session& session, Presentation& view);

// The loop state the stages share; the rest of it lives in the stage that
// uses it.
struct LoopState {
  LoopFlags flags;
  u32 frames_presented = 0;
  u32 frames_written_off = 0;
  u64 start_ns = 0;
  // --duration's end.
  std::optional<u64> deadline_ns;
  // A Model 3 game whose frames the backend builds one frame behind; its
  // pictures, and so its captures and the last frame, come a frame late.
  bool model3_async = false;
  u32 capture_delay() const { return model3_async ? 1 : 0; }
  // The machine the rewind buffer holds images of.
  const hw::Machine* rewind_machine = nullptr;
  // The loop ended for a renderer switch.
  bool relaunch = false;
};

// profiling.cpp: --profile's stage lists and --duration's frame times.
class Profiler {
 public:
  // Set-up: the stage lists, with room for the run's samples.
  void set_up(const Options& o);
  void reserve_frame_times(u32 seconds) { m_frame_times.reserve(size_t(seconds) * 2000); }
  // Whether this iteration is timed.
  void begin_frame(const Options& o, u32 frames_presented) {
    m_active = o.profile && (o.profile_after == 0 || frames_presented >= o.profile_after);
  }
  bool active() const { return m_active; }

  prof::Stage* stage(prof::CpuStage which) { return &m_cpu_stages[size_t(which)]; }
  prof::ScopedTimer time(prof::CpuStage which) { return {stage(which), m_active}; }
  void sample(prof::CpuStage which, double ms) {
    if (m_active) stage(which)->add(ms);
  }
  // The machine's own times of the frame it ran.
  void sample_machine(const hw::Machine& machine, const hw::Model2MachineBase* board);
  // The GPU's durations of the frame's passes, where the device reports them.
  void sample_gpu(const render::Backend& backend);
  // The backend's times for building the Model 3 frame.
  void sample_model3(const render::Backend& backend, bool model3_async);
  // The command recording is timed from after the polygon upload until the
  // picture is presented.
  void start_command_recording(bool timed) {
    m_command_recording_start_ns = timed ? prof::steady_now_ns() : 0;
  }
  void end_command_recording();

  void add_frame_time(double ms) { m_frame_times.push_back(ms); }
  // Shutdown: the --duration report and the profile tables, when
  // frame times were collected.
  void print_report(const Session& session, const Presentation& view, const LoopState& loop) const;

 private:
  std::vector<prof::Stage> m_cpu_stages;
  std::vector<prof::Stage> m_gpu_stages;
  std::vector<double> m_frame_times;
  bool m_active = false;
  u64 m_command_recording_start_ns = 0;  // 0: not timed
  bool m_warned_no_gpu_timestamps = false;
};

// event_pump.cpp: the start of an iteration, from the frame start to the
// gamepad chords.
struct FrameEvents {
  bool menu_chord = false;
  // The window's logical size, where the touch pad takes its events.
  int window_width = 0;
  int window_height = 0;
  // The virtual_gamepad setting asks for the touch pad with its game
  // controls (once a finger was seen, for "Automatic").
  bool touch_wanted = false;
};
class EventPump {
 public:
  // Set-up: input_background as the settings have it, and the scripted key
  // presses of TOVRIN_UI_SCRIPT.
  void apply_background(const Config& live);
  void read_script();
  // False when an event stopped the loop.
  bool pump(const Session& session, Presentation& view, LoopState& loop, u64 frame_start,
            FrameEvents& out);

 private:
  bool m_input_background = false;
  std::vector<UiScriptEntry> m_script;
  bool m_finger_seen = false;
};

// textures.cpp: the running set's replacement pack and texture dumps; each
// belongs to the set it was made for.
class TextureSets {
 public:
  void update(const Session& session, Presentation& view);
  // Emulation step: the frame's textures into an active Model 1/2 dump.
  void capture_model2(hw::Model2MachineBase& board, hw::AsyncSoftRenderer& async_renderer);
  // The screenshot path the Model 3 dump asks for this frame, else empty.
  std::string take_model3_frame_request();
  // Shutdown: the dumps written and the pack let go.
  void finish(const Session& session, Presentation& view);

 private:
  void finish_model2_dump(hw::AsyncSoftRenderer& async_renderer,
                          const hw::Model2MachineBase* board);

  std::string m_pack_set;
  std::unique_ptr<render::CustomTextures> m_pack;
  std::string m_dump_set;
  std::unique_ptr<render::Model2TextureDump> m_model2_dump;
  std::unique_ptr<render::Model3TextureDump> m_model3_dump;
};

// frame_settings.cpp: what the frame runs with, after the events; true when
// the machine runs this frame.
bool settle_frame(const Session& session, Presentation& view, LoopState& loop,
                  Profiler& profiler, TextureSets& textures, bool menu_chord);

// sound.cpp: the running board's sound on the playback device and in the
// --dump-audio capture.
class SoundPath {
 public:
  explicit SoundPath(diag::WavStream* dump) : m_dump(dump) {}
  // Opens (or reopens) the device for the running board.
  void open(const Session& session, osd::AudioOutput& audio, bool paused);
  // Emulation step: the frame's samples out; a rewound frame's are dropped.
  void push(const Session& session, osd::AudioOutput& audio, bool rewound, bool paused);

 private:
  // A board without sound: the frame's share of silence into the capture.
  void record_silence(const Session& session);

  std::vector<i16> m_scaled;
  std::vector<i16> m_silence;
  double m_silence_carry = 0.0;
  // --dump-audio's capture; it outlives a renderer relaunch.
  diag::WavStream* m_dump = nullptr;
  bool m_dump_failed = false;
};

// emulation_step.cpp: one video frame of the machine.
class EmulationStep {
 public:
  // False when the machine faulted and the loop ends.
  bool run(const Session& session, Presentation& view, LoopState& loop, Profiler& profiler,
           TextureSets& textures, SoundPath& sound);

 private:
  bool m_rewound = false;
};

// video_step.cpp: the frame drawn by its video path. False when the rest of
// the frame is skipped.
bool draw_video(const Session& session, Presentation& view, LoopState& loop, Profiler& profiler);
// The machine's newest Model 3 frame to the backend (in the video step, or
// after the captures when the frames are built one behind).
void submit_model3(const Session& session, Presentation& view, Profiler& profiler);

// captures.cpp: the captures for the screenshot options, the screenshot
// hotkey and the Model 3 texture dump.
struct FrameCapture {
  bool captured = false;  // for --screenshot, at `index`
  u32 index = 0;
  std::string model3_dump_frame;
};
// False when the capture failed and the loop ends.
bool take_captures(const Session& session, Presentation& view, LoopState& loop,
                   TextureSets& textures, FrameCapture& out);

// present.cpp: the picture presented, and the frame submitted once the
// overlay is drawn.
render::PresentOptions present_options(const Config& c);
render::TextureOptions texture_options(const Config& c);
// Returns the aspect mode the picture was presented with.
u32 present_picture(const Session& session, Presentation& view, Profiler& profiler);
// False when the frame could not be submitted and the loop ends.
bool submit_frame(Presentation& view, LoopState& loop, Profiler& profiler);

// overlay_frame.cpp: the overlay and the touch pad over the picture.
struct OverlayFrame {
  bool wants_draw = false;
  bool touch_visible = false;
};
OverlayFrame draw_overlay(const Session& session, Presentation& view, u32 aspect_mode,
                          const FrameEvents& events);
void render_overlay(Presentation& view, const OverlayFrame& frame);

// requests.cpp: the requests of the touch pad and the overlay, and what
// happens when the settings menu closes.
class OverlayRequests {
 public:
  // Set-up: the settings the menu's changes are measured against.
  void take_snapshots(const Config& live);
  // The loop's entry: the menu as it stands.
  void start(const osd::Gui& gui) { m_menu_was_open = gui.menu_open(); }
  void handle(const Session& session, Presentation& view, LoopState& loop);

 private:
  RenderSnapshot m_render_shot;
  std::array<std::string, 8> m_picker_shot;
  bool m_menu_was_open = false;
};

// launch.cpp: a game picked or dropped takes over.
// The picker's launch request, else a dropped file; true when one was
// handled (the frame is then not counted).
bool launch_or_drop(const Session& session, Presentation& view, LoopState& loop,
                    SoundPath& sound);

// end_of_frame.cpp: the end-of-frame actions.
class EndOfFrame {
 public:
  // Set-up: the status line counts from the loop's start.
  void start(u64 now_ns) { m_status_ns = now_ns; }
  void run(const Session& session, Presentation& view, LoopState& loop, Profiler& profiler,
           SoundPath& sound, const FrameCapture& capture, u64 frame_start);

 private:
  void status_line(const Session& session, Presentation& view, const LoopState& loop);
  u64 m_status_ns = 0;
};

// What one renderer launch holds: the records and the stages. Set-up
// (setup.cpp), the loop (main_loop.cpp) and the shutdown (shutdown.cpp).
struct Pass {
  Pass(Startup& startup, diag::WavStream* audio_dump) : session(startup), sound(audio_dump) {}

  // 0, or the exit code of a set-up that failed.
  int set_up();
  void run_loop();
  void iteration();
  // The exit code.
  int shut_down();

  Session session;
  Presentation view;
  LoopState loop;
  Profiler profiler;
  EventPump events;
  TextureSets textures;
  SoundPath sound;
  EmulationStep emulation;
  OverlayRequests requests;
  EndOfFrame end;
};

// shutdown.cpp: the set-up's objects destroyed, newest first.
void tear_down(Presentation& view);

}  // namespace vrn::presentation
