// The actions at the end of every frame: back to the picker, a launch or a
// drop, or the normal end (screenshots, the save-state slot actions, the
// frame counted, the run's stops, the pacer's wait and the status line).
#include <filesystem>

#include "app/log.h"
#include "app/output_paths.h"
#include "app/platform/platform.h"
#include "app/presentation/pass.h"
#include "hw/sound/sound_board.h"
#include "i18n/i18n.h"
#include "state/save_state.h"

namespace vrn::presentation {
namespace {

// The machine stops after its NVRAM is saved; the picker shows again.
void return_to_picker(const Session& session, Presentation& view, LoopState& loop) {
  loop.flags.return_to_picker = false;
  // The order matters: the NVRAM is saved while the machine still exists, and the backend is idle
  // before game.reset() lets go of the machine, as it may still hold one of the machine's frames.
  view.async_renderer->invalidate();
  if (session.game_running()) session.s.game->machine->save_nvram();
  view.backend->wait_idle();
  session.s.game.reset();
  view.audio->set_paused(true);
  // The flag has to match the device. follow_halt compares it with the pause state, so the next
  // frame that is not halted sees the difference and turns the sound on again.
  loop.flags.audio_paused = true;
  view.input->stop_forces();
  rebuild(session, view);
  set_window_title(session, view);
  // The time spent on the save and the rebuild is not to count against the next frame.
  view.pacer->reset_deadline();
}

// The numbered --screenshot file, the Model 3 dump's frame and the
// screenshot hotkey's file; false when a numbered file failed and the loop
// ends.
bool write_screenshots(const Session& session, Presentation& view, LoopState& loop,
                       const FrameCapture& capture) {
  const Options& o = session.o;
  render::Backend& backend = *view.backend;
  const bool numbered = o.screenshot_interval != 0 || !o.screenshot_frames.empty();
  if (capture.captured && numbered) {
    backend.wait_idle();
    // The number is the capture's own index, which leaves out the capture delay: with a delay of
    // 2, the frame at count 10 is written with index 8. A failure here ends the run with exit code
    // 1, whereas the hotkey's below is just a warning.
    if (!backend.save_capture(numbered_screenshot_path(o.screenshot, capture.index))) {
      loop.flags.exit_code = 1;
      loop.flags.running = false;
      return false;
    }
  }
  if (!capture.model3_dump_frame.empty()) {
    backend.wait_idle();
    backend.save_capture(capture.model3_dump_frame);
  }
  if (loop.flags.screenshot) {
    // Cleared before the write, so one press gives one attempt even when the file cannot be
    // written.
    loop.flags.screenshot = false;
    backend.wait_idle();
    const std::string path = screenshot_path(
        session.live.screenshot_dir, session.game_running() ? session.s.game->spec.name : "vrn");
    if (backend.save_capture(path)) {
      if (log::level() <= log::info) log::write(log::info, "screenshot written to %s", path.c_str());
    } else if (log::level() <= log::warn) {
      log::write(log::warn, "could not write screenshot to %s", path.c_str());
    }
  }
  return true;
}

// The pending save-state slot action, reported in the log and a
// notification.
void run_state_request(const Session& session, Presentation& view, const StateRequest& request) {
  const Config& live = session.live;
  osd::Gui& gui = *view.gui;
  hw::Machine& machine = *session.s.game->machine;
  const std::string& set = session.s.game->spec.name;
  const std::string path = state_slot_path(live.state_dir, set, request.slot);
  const char* slot = request.slot.c_str();
  const std::string shown = std::filesystem::path(path).filename().string();
  // Both slot and name point into strings held elsewhere, request.slot and shown, which must
  // outlive the messages below.
  const char* name = shown.c_str();
  if (request.action == 0) {
    const bool ok = save_state_to_file(machine, path);
    if (log::level() <= (ok ? log::info : log::warn))
      log::write(ok ? log::info : log::warn,
                 ok ? "saved state to slot '%s'" : "could not save state to slot '%s'", slot);
    gui.notify(i18n::format(ok ? "State saved: %s" : "Save failed: %s", name));
  } else if (request.action == 1) {
    const bool ok = load_state_from_file(machine, path);
    if (ok) view.pacer->reset_deadline();
    if (log::level() <= (ok ? log::info : log::warn))
      log::write(ok ? log::info : log::warn,
                 ok ? "loaded state from slot '%s'"
                    : "could not load state from slot '%s' (empty or incompatible)",
                 slot);
    gui.notify(i18n::format(ok ? "State loaded: %s" : "Load failed: %s (empty or incompatible)",
                            name));
  } else {
    const bool ok = delete_state_slot(live.state_dir, set, request.slot);
    if (ok && log::level() <= log::info) log::write(log::info, "deleted state slot '%s'", slot);
    gui.notify(i18n::format(ok ? "State deleted: %s" : "Delete failed: %s", name));
  }
}

}  // namespace

// A return to the picker, a launch or drop, and a failed numbered screenshot leave before the
// count, so such an iteration adds nothing to frames_presented here and skips the pacer's wait and
// the status line.
void EndOfFrame::run(const Session& session, Presentation& view, LoopState& loop,
                     Profiler& profiler, SoundPath& sound, const FrameCapture& capture,
                     u64 frame_start) {
  const Options& o = session.o;
  LoopFlags& flags = loop.flags;
  if (flags.return_to_picker) {
    return_to_picker(session, view, loop);
    return;
  }
  if (launch_or_drop(session, view, loop, sound)) return;

  if (!write_screenshots(session, view, loop, capture)) return;
  if (flags.state_request && session.game_running())
    run_state_request(session, view, *flags.state_request);
  // Cleared whether or not a game was there to serve it, so the request is not tried again on a
  // later frame.
  flags.state_request.reset();

  ++loop.frames_presented;
  // With run_frames 100 and a capture delay of 2 the loop stops once the count is 102.
  // settle_frame already returns false from count 100, so the last two iterations serve the
  // delayed captures; the final one has index 99.
  if (o.run_frames != 0 && loop.frames_presented >= o.run_frames + loop.capture_delay())
    flags.running = false;
  // Read before the pacer's wait, so the frame time below leaves that wait out.
  const u64 now = platform::now_ns();
  if (loop.deadline_ns) {
    // The count already includes this frame: with profile_after 60, the 61st is the first one
    // timed.
    if (o.profile_after == 0 || o.profile_after < loop.frames_presented)
      profiler.add_frame_time(double(now - frame_start) / 1e6);
    if (now >= *loop.deadline_ns) flags.running = false;
  }
  loop.frames_written_off += u32(view.pacer->wait());
  status_line(session, view, loop);
}

// Once a second: the rate, the backend's counts and the sound queue at
// debug level, and the window title.
void EndOfFrame::status_line(const Session& session, Presentation& view, const LoopState& loop) {
  const u64 after = platform::now_ns();
  // At exactly 1,000,000,000 ns the test lets the line through. The next second counts from this
  // moment, not from a fixed grid, so a late line delays those after it.
  if (after - m_status_ns <= 999999999ull) return;
  m_status_ns = after;
  if (log::level() <= log::debug) {
    const osd::FramePacer& pacer = *view.pacer;
    const render::Backend& backend = *view.backend;
    const hw::SoundBoard* board = session.game_running() ? session.s.game->sound_board : nullptr;
    log::write(log::debug,
               "%.1f of %.2f Hz, %u polygon(s) in %u triangle(s), %u blank, %u frame(s) "
               "written off, %u ms of audio queued, %u voice(s)",
               pacer.fps(), pacer.rate_hz(), backend.polygon_count(), backend.triangle_count(),
               backend.blank_count(), loop.frames_written_off, unsigned(view.audio->queued_ms()),
               board ? board->active_voices() : 0u);
  }
  set_window_title(session, view);
}

}  // namespace vrn::presentation
