// The renderer-relaunch loop around one presentation set-up, and the main
// loop inside it: one iteration per host frame, its stages in the order
// they run.
#include "app/log.h"
#include "app/platform/platform.h"
#include "app/presentation/pass.h"

namespace vrn {
namespace presentation {

void Pass::run_loop() {
  requests.start(*view.gui);
  while (loop.flags.running) iteration();
}

void Pass::iteration() {
  const u64 frame_start = platform::now_ns();
  // Scripted keys, the host's events and the gamepad chords.
  FrameEvents frame_events;
  if (!events.pump(session, view, loop, frame_start, frame_events)) return;
  // Pacing, outputs, textures, rewind: what the frame runs with.
  const bool emulate =
      settle_frame(session, view, loop, profiler, textures, frame_events.menu_chord);
  if (emulate && !emulation.run(session, view, loop, profiler, textures, sound)) return;
  if (!draw_video(session, view, loop, profiler)) return;
  FrameCapture capture;
  if (!take_captures(session, view, loop, textures, capture)) return;
  // Built one frame behind, the Model 3 frame goes in after this frame's
  // picture was captured.
  if (loop.model3_async) submit_model3(session, view, profiler);
  const u32 aspect_mode = present_picture(session, view, profiler);
  const OverlayFrame overlay = draw_overlay(session, view, aspect_mode, frame_events);
  requests.handle(session, view, loop);
  render_overlay(view, overlay);
  if (!submit_frame(view, loop, profiler)) return;
  view.outputs->poll();
  end.run(session, view, loop, profiler, sound, capture, frame_start);
}

}  // namespace presentation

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
    // A capture that could not be opened fails the run as one that could
    // not be written.
    if (!audio_dump.finish()) return 1;
    return code;
  };
  // Held from a renderer relaunch's tear-down to the next set-up, for the
  // same reason as across the Vulkan fallback: a bare X server resets when
  // its last client leaves.
  bool video_held = false;
  for (;;) {
    presentation::Pass pass(s, &audio_dump);
    presentation::Session& session = pass.session;
    session.game_named = !o.rom.empty() || !o.game.empty();
    session.any_rom_folder =
        !c.model1_rom_dir.empty() || !c.model2_rom_dir.empty() || !c.model3_rom_dir.empty();
    session.start_in_picker =
        !session.game_named && session.any_rom_folder && !o.list_games && o.boot_test == 0;
    const int set_up_code = pass.set_up();
    if (video_held) platform::video_stop();
    video_held = false;
    if (set_up_code != 0) {
      presentation::tear_down(pass.view);
      platform::quit();
      return finish_dump(set_up_code);
    }
    pass.run_loop();
    const int code = pass.shut_down();
    if (pass.loop.relaunch) {
      if (log::level() <= log::info)
        log::write(log::info, "relaunching renderer as '%s'...",
                   c.graphics_backend.empty() ? "default" : c.graphics_backend.c_str());
      video_held = platform::video_start();
      presentation::tear_down(pass.view);
      continue;
    }
    presentation::tear_down(pass.view);
    platform::quit();
    const int final_code = finish_dump(code);
    log::close_file();
    return final_code;
  }
}

}  // namespace vrn
