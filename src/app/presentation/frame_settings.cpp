// What the frame runs with, after the events: the pacer's throttle and rate
// trim, whether the frame is timed, the menu, pause, the cabinet outputs,
// the texture sets, the rewind buffer and the Model 3 build mode.
#include "app/log.h"
#include "app/presentation/pass.h"

namespace vrn::presentation {
namespace {

// The pause, or the open menu, holds the sound, the pacer and the forces.
bool follow_halt(Presentation& view, LoopState& loop) {
  const bool halted = loop.flags.paused || view.gui->menu_open();
  if (halted != loop.flags.audio_paused) {
    view.audio->set_paused(halted);
    view.pacer->reset_deadline();
    if (halted) view.input->stop_forces();
    loop.flags.audio_paused = halted;
  }
  return halted;
}

void configure_outputs(const Session& session, Presentation& view, bool halted) {
  const Config& live = session.live;
  osd::Outputs& outputs = *view.outputs;
  outputs.configure(live.outputs_network, u16(live.outputs_network_port), live.outputs_windows);
  if (session.game_running()) {
    const rom::GameSpec& spec = session.s.game->spec;
    outputs.set_game(spec.name, spec.parent, spec.outputs, false);
  } else {
    outputs.set_game({}, {}, {}, false);
  }
  outputs.set_paused(halted);
}

// The buffer's size from the settings; a new machine starts it afresh.
void follow_rewind(const Session& session, Presentation& view, LoopState& loop) {
  const Config& live = session.live;
  view.rewind->configure(live.rewind ? u64(live.rewind_buffer_mb) * 1048576ull : 0);
  if (view.gui->menu_open()) loop.flags.rewind = false;

  if (session.game_running() && session.s.game->machine.get() != loop.rewind_machine) {
    view.rewind->clear();
    loop.rewind_machine = session.s.game->machine.get();
  }
}

}  // namespace

bool settle_frame(const Session& session, Presentation& view, LoopState& loop,
                  Profiler& profiler, TextureSets& textures, bool menu_chord) {
  const Options& o = session.o;
  const Config& live = session.live;
  LoopFlags& flags = loop.flags;
  const bool throttle = live.throttle && !(flags.fast_forward || flags.chord_fast_forward);
  // Told at debug level as it turns, so that a held fast-forward shows in
  // the log.
  if (throttle != view.pacer->throttle() && log::level() <= log::debug)
    log::write(log::debug, "pacer: throttle %s", throttle ? "on" : "off");
  view.pacer->set_throttle(throttle);
  // The emulation speed follows the audio queue: 80 ms is the aim.
  if (session.game_running() && session.s.game->sound_board && view.audio->is_open()) {
    const double queued = double(view.audio->queued_ms());
    view.pacer->set_rate_trim(queued >= 65 && queued <= 95 ? 0.0 : (queued - 80) / 2000.0);
  }
  profiler.begin_frame(o, loop.frames_presented);
  if (view.input->wheel_menu_pressed() || menu_chord) view.gui->toggle_menu();

  const bool halted = follow_halt(view, loop);
  configure_outputs(session, view, halted);
  textures.update(session, view);
  follow_rewind(session, view, loop);

  loop.model3_async = live.model3_async && session.game_running() && session.s.game->model3;
  view.backend->set_async_model3(loop.model3_async);
  const bool run_frames_met = o.run_frames != 0 && loop.frames_presented >= o.run_frames;
  return session.game_running() && !halted && !run_frames_met;
}

}  // namespace vrn::presentation
