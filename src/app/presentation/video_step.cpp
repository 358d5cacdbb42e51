// Draws the frame through its video path: the Model 1/2 tile layers and
// polygons on the GPU (the stand-alone bring-up display without a game),
// the software renderer, or the Model 3 path.
#include "app/log.h"
#include "app/platform/platform.h"
#include "app/presentation/pass.h"
#include "hw/model2/model2_machine_base.h"
#include "hw/model3/model3.h"

namespace vrn::presentation {
namespace {

// Which way the frame goes, from the running board and the settings.
struct VideoPaths {
  hw::Model2MachineBase* board = nullptr;  // a Model 1/2 machine runs
  bool model3 = false;                     // a Model 3 machine runs
  hw::Model2Video* video = nullptr;        // the board's, or the bring-up display
  bool software_path = false;
  bool test_mode = false;
  bool gpu_tilemap = false;
  bool compose_here = false;  // the tile layers composed on the CPU
  bool async_compose = false;
};

VideoPaths choose_paths(const Session& session, Presentation& view) {
  const Options& o = session.o;
  VideoPaths p;
  p.model3 = session.game_running() && session.s.game->model3;
  p.board = session.game_running() ? session.s.game->model2_base : nullptr;
  hw::Model2MachineBase* board = p.board;
  p.video = board ? &board->video() : view.bringup_video.get();
  p.software_path = o.software_backend && board;
  p.test_mode = board && board->render_test_mode();
  const bool cpu_2d =
      (board && board->has_overlay_polygons()) || !view.backend->capabilities().compute_shaders;
  p.gpu_tilemap = !(p.test_mode || cpu_2d || o.software_backend);
  p.compose_here = o.software_backend || o.soft_render || p.test_mode || cpu_2d;
  p.async_compose = p.software_path && view.software_async && !p.test_mode && !o.soft_render;
  return p;
}

// False when the backend could not begin the frame, which is then skipped
// (or, with the device lost, ends the loop).
bool begin_frame(Presentation& view, LoopState& loop, Profiler& profiler) {
  bool began = false;
  {
    auto timer = profiler.time(prof::CpuStage::present_wait);
    began = view.backend->begin_frame();
  }
  if (began) return true;
  if (view.backend->device_lost()) {
    if (log::level() <= log::error)
      log::write(log::error,
                 "the GPU driver reset the device; quitting. If it happens again, try "
                 "--graphics-backend opengl");
    loop.flags.exit_code = 1;
    loop.flags.running = false;
    return false;
  }
  platform::delay_ms(16);
  view.pacer->reset_deadline();
  if (loop.deadline_ns && platform::now_ns() >= *loop.deadline_ns) loop.flags.running = false;
  return false;
}

// The pens follow palette RAM once it changed.
void update_pens_if_dirty(hw::Model2MachineBase& board, hw::Model2Video& video) {
  if (!board.palette_dirty()) return;
  video.update_pens();
  board.clear_palette_dirty();
}

// A Model 1/2 board's tile layers: snapshotted for the renderer one frame
// behind, composed here, or left to the GPU with the pens up to date.
void compose_model2(const Session& session, Presentation& view, Profiler& profiler,
                    const VideoPaths& p) {
  hw::Model2MachineBase& board = *p.board;
  hw::Model2Video& video = *p.video;
  {
    auto timer = profiler.time(prof::CpuStage::software_wait);
    view.async_renderer->wait();
  }
  view.soft_renderer->set_brightness(session.live.brightness_level());
  if (p.async_compose) {
    auto timer = profiler.time(prof::CpuStage::tilemap_compose);
    update_pens_if_dirty(board, video);
    video.take_layer_snapshot();
  } else if (p.compose_here) {
    auto timer = profiler.time(prof::CpuStage::tilemap_compose);
    board.compose_video();
  } else if (p.gpu_tilemap) {
    update_pens_if_dirty(board, video);
  }
}

// The Model 3 path: the frame submitted now, or, built one frame behind,
// the previous one waited for.
void draw_model3(const Session& session, Presentation& view, const LoopState& loop,
                 Profiler& profiler) {
  if (loop.model3_async) {
    auto timer = profiler.time(prof::CpuStage::m3_build_wait);
    view.backend->flush_model3();
  } else {
    submit_model3(session, view, profiler);
  }
  profiler.sample_model3(*view.backend, loop.model3_async);
}

// The tile layers and the polygons on the GPU.
void draw_model2_gpu(Presentation& view, Profiler& profiler, const VideoPaths& p) {
  render::Backend& backend = *view.backend;
  hw::Model2Video& video = *p.video;
  {
    auto timer = profiler.time(prof::CpuStage::tilemap_upload_memcpy);
    if (p.gpu_tilemap && p.board) {
      backend.render_tilemap_gpu(*p.board, video);
    } else {
      backend.upload_tilemap_layers(video.m_below, video.m_above);
    }
  }
  if (p.board) {
    auto timer = profiler.time(prof::CpuStage::poly3d_build_and_memcpy);
    backend.render_polygons(*p.board, video);
  }
}

// The software renderer's picture: drawn now, or the previous frame's while
// this one is drawn on the renderer's thread.
void draw_software(Presentation& view, Profiler& profiler, const VideoPaths& p) {
  hw::Model2MachineBase& board = *p.board;
  render::Backend& backend = *view.backend;
  hw::AsyncSoftRenderer& async_renderer = *view.async_renderer;
  if (!view.software_async || p.test_mode) {
    auto timer = profiler.time(prof::CpuStage::software_renderer);
    view.soft_renderer->render_machine(board, board.render_frame(), view.software_target);
    backend.present_software_frame(view.software_target);
    return;
  }
  {
    auto timer = profiler.time(prof::CpuStage::software_wait);
    async_renderer.wait();
  }
  if (async_renderer.last_ms() > 0.0)
    profiler.sample(prof::CpuStage::software_async_draw, async_renderer.last_ms());
  backend.present_software_frame(view.software_target);
  auto timer = profiler.time(prof::CpuStage::software_snapshot);
  async_renderer.submit(board, view.software_target, p.async_compose);
}

}  // namespace

bool draw_video(const Session& session, Presentation& view, LoopState& loop, Profiler& profiler) {
  if (!begin_frame(view, loop, profiler)) return false;
  const VideoPaths p = choose_paths(session, view);
  render::Backend& backend = *view.backend;

  if (p.board) compose_model2(session, view, profiler, p);
  if (p.model3) {
    draw_model3(session, view, loop, profiler);
  } else if (!p.software_path) {
    draw_model2_gpu(view, profiler, p);
  }
  profiler.start_command_recording(profiler.active() && !p.software_path);
  if (p.model3) {
    backend.render_model3_frame();
  } else if (!p.software_path) {
    backend.end_polygons();
  }
  if (profiler.active()) profiler.sample_gpu(backend);

  if (p.software_path) {
    draw_software(view, profiler, p);
  } else if (!p.model3) {
    const hw::Model2Video& video = *p.video;
    backend.compose(video.m_pens.empty() ? 0xFF000000u : video.m_pens[0], p.test_mode);
  }
  return true;
}

void submit_model3(const Session& session, Presentation& view, Profiler& profiler) {
  hw::model3::Model3& machine = *session.s.game->model3;
  deliver_line_of_sight(view.backend->line_of_sight(), machine.real3d());
  auto timer = profiler.time(prof::CpuStage::poly3d_build_and_memcpy);
  view.backend->submit_model3_frame(machine.current_frame());
}

}  // namespace vrn::presentation

namespace vrn {

bool deliver_line_of_sight(const render::LineOfSight& rays, hw::model3::Real3D& real3d) {
  if (rays.stamp == 0) return false;
  for (u32 i = 0; i < rays.value.size(); ++i) real3d.set_line_of_sight(i, rays.value[i]);
  return true;
}

}  // namespace vrn
