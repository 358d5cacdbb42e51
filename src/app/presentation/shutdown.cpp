// After the main loop: the dumps finished, the reports, the NVRAM and the
// settings saved, the last screenshot written, everything shut down; then
// the set-up's objects destroyed, newest first.
#include "app/log.h"
#include "app/presentation/pass.h"
#include "hw/model2/model2_machine_base.h"
#include "state/save_state.h"

namespace vrn::presentation {

int Pass::shut_down() {
  const Options& o = session.o;
  textures.finish(session, view);
  if (loop.frames_written_off != 0 && log::level() <= log::info)
    log::write(log::info, "%u frame(s) were written off after falling behind",
               loop.frames_written_off);
  profiler.print_report(session, view, loop);
  if (session.game_running()) {
    LoadedGame& game = *session.s.game;
    game.machine->save_nvram();
    if (game.model2_base) {
      game.model2_base->report_unmapped();
      game.model2_base->report_no_burst();
    }
  }
  render::Backend& backend = *view.backend;
  backend.wait_idle();
  if (!loop.relaunch && !o.screenshot.empty() && o.screenshot_interval == 0 &&
      o.screenshot_frames.empty() && loop.flags.exit_code == 0) {
    if (!backend.save_capture(o.screenshot)) loop.flags.exit_code = 1;
  }
  view.gui->save_settings(session.live);  // the overlay's write path: a failure is said once
  view.audio->close();
  view.input->shutdown();
  backend.shutdown_gui();
  view.gui->shutdown();
  backend.shutdown();
  return loop.flags.exit_code;
}

void tear_down(Presentation& view) {
  view.rewind.reset();
  view.pacer.reset();
  view.async_renderer.reset();
  view.software_target.clear();
  view.soft_renderer.reset();
  view.bringup_video.reset();
  view.outputs.reset();
  view.audio.reset();
  set_host_state_provider({});  // before the input object it reads goes
  view.touch_pad.reset();
  view.input.reset();
  view.scraper.reset();
  view.gui.reset();
  view.backend.reset();
  view.window.destroy();
}

}  // namespace vrn::presentation
