// The picture presented with the frame's options, and the frame submitted
// once the overlay is drawn over it.
#include <algorithm>

#include "app/log.h"
#include "app/picker.h"
#include "app/presentation/pass.h"

namespace vrn::presentation {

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

render::TextureOptions texture_options(const Config& c) {
  render::TextureOptions texture;
  texture.texture_filter = i32(c.texture_filter);
  texture.anisotropy = c.anisotropy;
  texture.upscale_2d = i32(c.upscale_2d);
  texture.translucency = i32(c.translucency);
  return texture;
}

u32 present_picture(const Session& session, Presentation& view, Profiler& profiler) {
  const Config& live = session.live;
  render::Backend& backend = *view.backend;
  const bool running_model3 = session.game_running() && session.s.game->model3;
  render::PresentOptions present = present_options(live);
  present.aspect_mode =
      u32(effective_aspect_mode(live, session.o.software_backend, running_model3, true));
  present.game_rect = view.gui->game_rect();
  if (running_model3) present.gain = float(std::min(live.brightness, 100u)) / 100.0f + 0.5f;
  backend.set_present_options(present);
  backend.set_texture_options(texture_options(live));
  backend.present();
  profiler.end_command_recording();
  return present.aspect_mode;
}

bool submit_frame(Presentation& view, LoopState& loop, Profiler& profiler) {
  bool submitted = false;
  {
    auto timer = profiler.time(prof::CpuStage::submit_and_present);
    submitted = view.backend->end_frame();
  }
  if (submitted) return true;
  if (log::level() <= log::error) log::write(log::error, "frame submission failed");
  loop.flags.exit_code = 1;
  loop.flags.running = false;
  return false;
}

}  // namespace vrn::presentation
