/*
 * Runs a loaded machine for a fixed number of frames without a window, then prints the report and
 * writes the requested dumps. Each pass of the loop sets scripted input, runs one frame, and then
 * collects textures, pictures, polygon counts and sound from it before testing for a CPU fault.
 * Failures after the loop are gathered in one flag, so a late step still runs when an earlier one
 * failed. The exit code combines that flag with the machine's fault state.
 */
#include "app/boot_test.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include "app/diag.h"
#include "app/log.h"
#include "app/output_paths.h"
#include "app/prof.h"
#include "hw/model2/model2_machine_base.h"
#include "hw/model2/model2_video.h"
#include "hw/sound/sound_board.h"
#include "osd/input.h"
#include "render/model2_texture_dump.h"

namespace vrn {
namespace {

// The polygon log's time column uses the rate to two decimals.
constexpr double poly_log_rate = 57.52;

// The textures drawn during the run, into the set's dump folder, when the
// command line asks for them (the setting alone does not start it here).
class TextureCapture {
 public:
  // Without the command-line flag m_dump stays null, which turns capture and finish into no-ops,
  // so the run can call them unconditionally.
  TextureCapture(const Options& options, const LoadedGame& game) {
    if (!options.cli_dump_textures) return;
    m_dump = std::make_unique<render::Model2TextureDump>(
        texture_dump_folder(options.config, game.spec.name), game.spec.name);
  }
  void capture(hw::Model2MachineBase& board) {
    if (m_dump) m_dump->capture(board);
  }
  void finish(const hw::Model2MachineBase& board) {
    if (m_dump) m_dump->finish(&board);
  }

 private:
  std::unique_ptr<render::Model2TextureDump> m_dump;
};

}  // namespace

PolyLog::PolyLog(const std::string& path) {
  if (path.empty()) return;
  // Mode "w" empties a log left by an earlier run. An empty path returns before this, so no log
  // and no warning result.
  m_file = std::fopen(path.c_str(), "w");
  if (!m_file) {
    // Asked for by the user, so a missing log is said out loud.
    if (log::level() <= log::warn) log::write(log::warn, "could not open --poly-log '%s'", path.c_str());
    return;
  }
  std::fputs("# frame seconds kept culled clipped read_start\n", m_file);
}

PolyLog::~PolyLog() { close(); }

// The values follow the column order of the header line. Frame 1000 is written as 17.3853 seconds,
// and the read start as at least five hex digits.
void PolyLog::write_frame(u32 frame, size_t kept, u32 culled, u32 clipped, u32 read_start) {
  if (!m_file) return;
  std::fprintf(m_file, "%u %.4f %zu %u %u %05x\n", frame, double(frame) / poly_log_rate, kept,
               culled, clipped, read_start);
}

void PolyLog::close() {
  // Clearing the pointer makes a second close harmless. That is needed because run_boot_test
  // closes the log itself and the destructor closes it again.
  if (m_file) std::fclose(m_file);
  m_file = nullptr;
}

bool is_shoot_frame(const Options& options, u32 frame) {
  // A list of frames overrides the interval. The interval is tested against zero first because a
  // remainder by zero is undefined. Frames count from 0, so an interval of 60 picks 0, 60, 120 and
  // so on.
  if (options.screenshot_frames.empty())
    return options.screenshot_interval != 0 && frame % options.screenshot_interval == 0;
  return options.screenshot_frames.count(frame) != 0;
}

int run_boot_test(const Options& options, LoadedGame& game) {
  hw::Machine& machine = *game.machine;
  hw::Model2MachineBase& board = *game.model2_base;
  const Config& config = options.config;

  TextureCapture textures(options, game);
  diag::WavStream audio;
  bool audio_failed = false;
  if (!options.dump_audio.empty() && game.sound_board)
    audio_failed = !audio.open(options.dump_audio, game.sound_board->sample_rate());
  if (log::level() <= log::info) log::write(log::info, "running %u frame(s) headless", options.boot_test);
  PolyLog poly_log(options.poly_log);
  const bool shoot_pictures = options.soft_render && !options.dump_tilemap.empty();
  // Taken after the output files are opened, so that setup does not count as running time; work
  // done inside the loop does.
  const u64 start_ns = prof::steady_now_ns();

  hw::InputBlock& input = *machine.input_block();
  for (u32 f = 0; f < options.boot_test;) {
    if (options.coin_at != 0) {
      // The ports are active low, so the mask is inverted: 0x0001 gives bytes FE and FF, 0x0100
      // gives FF and FE. Both bytes are rewritten before each frame, which also releases a button
      // once its hold ends.
      const u16 mask = osd::coin_at_mask(f, options.coin_at, game.spec.start1);
      input.bytes[0] = u8(~mask);
      input.bytes[1] = u8(~(mask >> 8));
    }
    board.set_widescreen_patch(config.extended_draw_distance);
    machine.run_frame();
    if (game.spec.has_lightgun)
      board.video().update_window_override(config.lightgun_hide_flash, input.bytes[1]);
    textures.capture(board);
    if (shoot_pictures && is_shoot_frame(options, f)) {
      board.compose_video();
      diag::dump_software_frame(board, options.dump_tilemap, int(f));
    }
    if (poly_log.is_open()) {
      const hw::RenderFrame& frame = board.render_frame();
      poly_log.write_frame(f, frame.polygons.size(), frame.culled, frame.clipped_out,
                           frame.stats.list_start);
    }
    if (game.sound_board) {
      // The samples are cleared once appended, or the next pass would write them to the recording
      // again.
      audio.append(game.sound_board->samples());
      game.sound_board->clear_samples();
    }
    // Tested after the collecting steps, so the faulting frame still reaches the logs. f is raised
    // only below this point and so names that frame in the message.
    if (machine_faulted(machine)) {
      if (log::level() <= log::error) log::write(log::error, "the CPU faulted on frame %u", f);
      break;
    }
    ++f;
  }
  poly_log.close();
  const double wall = double(prof::steady_now_ns() - start_ns) / 1e9;

  std::fputs(boot_test_report(game, wall).c_str(), stdout);
  std::fflush(stdout);

  bool failed = false;
  board.report_unmapped();
  board.report_no_burst();
  if (!boot_test_copro_maths(game)) {
    if (log::level() <= log::error)
      log::write(log::error, "the coprocessor's mathematical units are out of tolerance");
    failed = true;
  }
  diag::report_geometry(board);
  diag::report_tile_layers(board);
  // Composes the picture once more after the last frame, ahead of the dumps below.
  board.compose_video();
  if (!options.dump_tilemap.empty()) {
    const std::string& folder = options.dump_tilemap;
    diag::dump_tile_layers(board, folder);
    diag::dump_composed_frame(board, folder);
    diag::dump_wireframe(board, folder);
    diag::dump_display_list(board, folder);
    diag::dump_video_memories(board, folder);
    // The loop passes frame numbers from 0 up, so -1 tells this final picture apart from them.
    diag::dump_software_frame(board, folder, -1);
  }
  if (!options.dump_audio.empty()) {
    if (game.sound_board) {
      // If the file never opened, the short circuit skips finish and the run fails at once.
      if (audio_failed || !audio.finish()) failed = true;
    } else if (log::level() <= log::warn) {
      log::write(log::warn,
                 "--dump-audio: this board's sound hardware is not emulated, so there is nothing "
                 "to record");
    }
  }
  textures.finish(board);
  // The NVRAM carries the test program's result for whoever checks it: a
  // run that could not leave it behind has not done its job.
  if (!machine.save_nvram()) {
    if (log::level() <= log::error)
      log::write(log::error, "--boot-test: the NVRAM was not written, so the run's result is lost");
    failed = true;
  }
  std::fflush(stdout);
  return failed || machine_faulted(machine) ? 1 : 0;
}

}  // namespace vrn
