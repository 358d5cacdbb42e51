// One video frame of the machine: host input in, the frame run, sound,
// drive-board and output data out.
#include <algorithm>

#include "app/families.h"
#include "app/log.h"
#include "app/pad_bindings.h"
#include "app/picker.h"
#include "app/presentation/pass.h"
#include "hw/model2/model2_machine_base.h"
#include "hw/model3/model3.h"
#include "hw/sound/model3_sound.h"
#include "render/model3/frame_builder.h"

namespace vrn {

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

namespace presentation {
namespace {

// The HUD band table of a game record in the backend's byte form: for each
// band, left / 2 then right / 2.
std::array<u8, 16> hud_band_bytes(const std::array<u16, 8>& bands) {
  std::array<u8, 16> bytes{};
  for (size_t i = 0; i < bands.size(); ++i) {
    bytes[2 * i] = u8(bands[i]);
    bytes[2 * i + 1] = u8(bands[i] >> 8);
  }
  return bytes;
}

// The host's input into the machine's input block, with the frame's pad,
// gun and touch settings; returns the widescreen columns on each side.
u32 feed_input(const Session& session, Presentation& view, hw::InputBlock& block) {
  const Config& live = session.live;
  const LoadedGame& game = *session.s.game;
  osd::Input& input = *view.input;
  input.write_machine_inputs(block, game.spec);
  input.apply_settings(WheelSettings(live));
  const int aspect =
      effective_aspect_mode(live, session.o.software_backend, game.model3 != nullptr, true);
  const u32 extra = aspect == 2 ? render::kWidescreenColumns : 0;
  osd::ViewParams params;
  params.aspect_mode = aspect;
  params.widescreen_columns = extra;
  params.scaling_method = i32(live.scaling_method);
  const std::array<float, 4> rect = view.gui->game_rect();
  params.game_x = rect[0];
  params.game_y = rect[1];
  params.game_width = rect[2];
  params.game_height = rect[3];
  params.sinden_border = live.sinden_border;
  input.take_frame_settings(
      live, pad_bindings_for_game(live, game_family(game.spec), game.spec.inputs), params);
  return extra;
}

// The bytes the game sent its drive board, the lamps and the cabinet
// feedback to force feedback and the outputs.
void exchange_cabinet(const LoadedGame& game, Presentation& view, const hw::InputBlock& block) {
  hw::Machine& machine = *game.machine;
  osd::Input& input = *view.input;
  osd::Outputs& outputs = *view.outputs;
  const hw::DriveBoardBytes drive = machine.m_drive_board;
  machine.m_drive_board.count = 0;
  const std::span<const u8> drive_bytes(drive.bytes.data(), size_t(drive.count));
  input.decode_drive_board(game.spec, drive_bytes);
  osd::Outputs::WorkRam ram;
  if (game.model2_base) ram.bytes = game.model2_base->work_ram();
  if (game.model3) ram = {game.model3->ram(), 0, true};
  outputs.update(machine.m_lamps, drive_bytes, ram,
                 {block.bytes[0], block.bytes[1], block.bytes[2]});
  if (machine.m_feedback.billboard) outputs.update_billboard(machine.m_feedback.digits);
  input.set_cabinet_feedback(machine.m_feedback);
  input.update_wheel_force(game.spec);
  input.update_pad_rumble(game.spec);
}

// --coin-at: coin and start pressed on the frames the mask gives (the ports
// are active low).
void press_coin(const Options& o, const LoadedGame& game, u32 frames_presented,
                hw::InputBlock& block) {
  if (o.coin_at == 0) return;
  const u16 mask = osd::coin_at_mask(frames_presented, o.coin_at, u16(game.spec.start1));
  block.bytes[0] = u8(block.bytes[0] & ~mask);
  block.bytes[1] = u8(block.bytes[1] & ~(mask >> 8));
}

// A Model 1/2 board's draw distance, music volume, 2D brightness and the
// widescreen columns, with the HUD spread when polygons reach the sides.
void set_up_model2_board(const Config& live, const rom::GameSpec& spec,
                         hw::Model2MachineBase& board, render::Backend& backend, u32 extra) {
  // The 4:3 picture's right edge in the widened frame.
  const u32 game_width = render::kNativeWidth + extra;
  board.set_widescreen_patch(live.extended_draw_distance);
  board.set_volume(live.music_volume);
  board.set_brightness(i32(live.brightness_level()));
  board.set_extra_width(extra);
  u32 mode = 0;
  if (extra != 0 && spec.side_fill != rom::SideFill::pillarbox &&
      polygons_outside(board.render_frame(), float(extra), float(game_width))) {
    const u32 layers = board.widescreen_shift_active() ? u32(spec.hud_spread_layers) << 28 : 0;
    mode = (u32(spec.side_fill) + 1) | layers;
  }
  backend.set_spread_hud(hud_band_bytes(spec.hud_bands));
  backend.set_widescreen(extra, mode);
}

// A Model 3 board's music volume and side fill; the backend lets go of the
// frame the machine is about to refill.
void set_up_model3_board(const Config& live, const rom::GameSpec& spec,
                         hw::model3::Model3& machine, render::Backend& backend, u32 extra) {
  if (hw::model3::SoundPort* port = machine.sound_port()) port->set_music_volume(live.music_volume);
  backend.set_widescreen(extra, extra != 0 ? render::model3::side_fill_mode(spec.side_fill) : 0);
  // The backend may still hold the frame the machine is about to refill.
  backend.release_model3_frame(&machine.current_frame());
}

}  // namespace

bool EmulationStep::run(const Session& session, Presentation& view, LoopState& loop,
                        Profiler& profiler, TextureSets& textures, SoundPath& sound) {
  const Config& live = session.live;
  LoadedGame& game = *session.s.game;
  hw::Machine& machine = *game.machine;
  hw::Model2MachineBase* board = game.model2_base;

  m_rewound = (loop.flags.rewind || loop.flags.chord_rewind) && view.rewind->step_back(machine);

  hw::InputBlock& block = *machine.input_block();
  const u32 extra = feed_input(session, view, block);
  exchange_cabinet(game, view, block);
  press_coin(session.o, game, loop.frames_presented, block);
  if (board) set_up_model2_board(live, game.spec, *board, *view.backend, extra);
  if (game.model3) set_up_model3_board(live, game.spec, *game.model3, *view.backend, extra);

  {
    auto timer = profiler.time(prof::CpuStage::run_frame);
    machine.run_frame();
  }
  if (!m_rewound) view.rewind->capture(machine);
  if (board && game.spec.has_lightgun)
    board->video().update_window_override(live.lightgun_hide_flash, block.bytes[1]);
  if (board) textures.capture_model2(*board, *view.async_renderer);
  if (profiler.active()) profiler.sample_machine(machine, board);
  sound.push(session, *view.audio, m_rewound, loop.flags.audio_paused);

  const hw::CpuState cpu = machine.cpu_state();
  if (cpu.faulted) {
    if (log::level() <= log::error) log::write(log::error, "stopping: %s", cpu.fault.c_str());
    loop.flags.exit_code = 1;
    loop.flags.running = false;
    return false;
  }
  return true;
}

}  // namespace presentation
}  // namespace vrn
