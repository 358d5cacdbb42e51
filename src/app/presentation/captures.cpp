// Captures for the screenshot options, the screenshot hotkey and the
// Model 3 texture dump: which frames are captured, and the capture itself.
#include <algorithm>
#include <filesystem>

#include "app/diag.h"
#include "app/log.h"
#include "app/presentation/pass.h"

namespace vrn::presentation {
namespace {

// Whether --screenshot takes this frame, at `index`.
bool screenshot_wanted(const Options& o, const LoopState& loop, u32 index) {
  const u32 delay = loop.capture_delay();
  const u32 frames = loop.frames_presented;
  const bool last_frame = o.run_frames != 0 && frames + 1 >= o.run_frames + delay;
  if (o.screenshot.empty() || frames < delay) return false;
  if (!o.screenshot_frames.empty()) return o.screenshot_frames.count(index) != 0;
  if (o.screenshot_interval != 0) return index % o.screenshot_interval == 0 || last_frame;
  return last_frame || o.run_frames == 0;
}

}  // namespace

bool take_captures(const Session& session, Presentation& view, LoopState& loop,
                   TextureSets& textures, FrameCapture& out) {
  const Options& o = session.o;
  const u32 frames = loop.frames_presented;
  out.index = frames - std::min(frames, loop.capture_delay());
  out.captured = screenshot_wanted(o, loop, out.index);
  out.model3_dump_frame = textures.take_model3_frame_request();
  if (!out.captured && !loop.flags.screenshot && out.model3_dump_frame.empty()) return true;
  if (!view.backend->capture_frame()) {
    if (log::level() <= log::error) log::write(log::error, "frame capture failed");
    loop.flags.exit_code = 1;
    loop.flags.running = false;
    return false;
  }
  // --soft-render also leaves the software renderer's own picture beside
  // the screenshots (its failure is logged, the run goes on).
  if (o.soft_render && session.game_running() && session.s.game->model2_base) {
    const bool numbered = o.screenshot_interval != 0 || !o.screenshot_frames.empty();
    const std::string folder = std::filesystem::path(o.screenshot).parent_path().string();
    diag::dump_software_frame(*session.s.game->model2_base, folder.empty() ? "." : folder,
                              numbered ? int(frames) : -1);
  }
  return true;
}

}  // namespace vrn::presentation
