// board_bench: loads a set through the game database and the ROM loader,
// runs its machine headless for a number of frames, saves its NVRAM and
// prints the speed against real time with the per-frame cost of each part.
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "app/log.h"
#include "app/prof.h"
#include "model1_list_timing.h"
#include "hw/machine.h"
#include "hw/model1/model1.h"
#include "hw/model2/model2_board.h"
#include "rom/game_db.h"
#include "rom/rom_loader.h"
#include "state/machine_factory.h"

namespace {

const char usage[] =
    "usage: board_bench [--frames N] [--nvram DIR] [--games FILE] [--profile] SET.zip\n"
    "  Runs the set's machine headless for N frames (default 600) and prints\n"
    "  x real time and, per frame, the host nanoseconds of the main CPU, the\n"
    "  coprocessor and the sound board (measured on every tenth frame, so the\n"
    "  clock reads barely touch the speed) and what the coprocessor ran ahead\n"
    "  in catch-ups (cycles, or instructions on the 2C-CRX board).\n"
    "  The game database is FILE, else games.xml beside the archive, else the\n"
    "  usual places. With --nvram the machine loads its NVRAM from DIR before\n"
    "  the run and saves it there at the end.\n"
    "  --profile times every frame instead, the whole frame and each part of\n"
    "  it, and prints the per-stage CPU table; beside a run without it, the\n"
    "  speed shows what the timing costs.\n"
    "  For a Model 1 set it also times the display-list pass on made-up\n"
    "  lists of 1k, 10k and 30k polygons and on one stopped at the cap.\n";

// The host's frame period: 424 lines of 1025 cycles at 25 MHz.
constexpr double frame_seconds = 434600.0 / 25e6;

}  // namespace

int main(int argc, char** argv) {
  using namespace vrn;
  long frames = 600;
  std::string nvram, games_path, archive;
  bool profile = false;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--frames" && i + 1 < argc) {
      frames = std::strtol(argv[++i], nullptr, 0);
    } else if (a == "--nvram" && i + 1 < argc) {
      nvram = argv[++i];
    } else if (a == "--games" && i + 1 < argc) {
      games_path = argv[++i];
    } else if (a == "--profile") {
      profile = true;
    } else if (a == "-h" || a == "--help") {
      std::fputs(usage, stdout);
      return 0;
    } else if (!a.empty() && a[0] != '-' && archive.empty()) {
      archive = a;
    } else {
      std::fputs(usage, stderr);
      return 2;
    }
  }
  if (archive.empty() || frames < 0) {
    std::fputs(usage, stderr);
    return 2;
  }
  log::set_level(log::warn);
  if (games_path.empty()) {
    const std::filesystem::path beside = std::filesystem::path(archive).parent_path() / "games.xml";
    std::error_code ec;
    if (std::filesystem::exists(beside, ec)) {
      games_path = beside.string();
    } else if (const auto found = rom::find_games_xml()) {
      games_path = *found;
    } else {
      return 1;
    }
  }
  std::vector<rom::GameSpec> games;
  if (!rom::load_games(games, games_path)) return 1;
  rom::LoadError error;
  auto loaded = rom::load_rom_set(games, archive, "", &error);
  if (!loaded) {
    std::fprintf(stderr, "board_bench: %s: %s\n", archive.c_str(), error.message.c_str());
    for (const std::string& m : error.missing) std::fprintf(stderr, "  missing %s\n", m.c_str());
    return 1;
  }
  const rom::GameSpec game = loaded->spec;
  std::unique_ptr<hw::Machine> machine = create_machine(game, std::move(loaded->roms));
  if (!machine) return 1;
  machine->set_nvram_dir(nvram);
  machine->load_nvram();
  machine->reset();

  u64 cpu_ns = 0, copro_ns = 0, sound_ns = 0, profiled = 0;
  const auto* model2 = dynamic_cast<const hw::Model2Board*>(machine.get());
  const hw::Model2MachineBase* board = machine->as_model2_base();
  // With --profile, the stages the presentation times for the machine.
  std::vector<prof::Stage> stages = prof::make_cpu_stages();
  prof::Stage* run_stage = prof::find_stage(stages, "run_frame");
  prof::Stage* cpu_stage = prof::find_stage(stages, "cpu_i960");
  prof::Stage* copro_stage = prof::find_stage(stages, "cpu_copro");
  prof::Stage* sound_stage = prof::find_stage(stages, "cpu_sound");
  prof::Stage* geometry_stage = prof::find_stage(stages, "geometry_engine");
  if (profile) {
    for (prof::Stage* stage : {run_stage, cpu_stage, copro_stage, sound_stage, geometry_stage})
      stage->samples.reserve(size_t(frames));
  }
  const auto start = std::chrono::steady_clock::now();
  for (long f = 0; f < frames; ++f) {
    machine->m_profiling = profile || f % 10 == 0;
    {
      prof::ScopedTimer timer(run_stage, profile);
      machine->run_frame();
    }
    if (!machine->m_profiling) continue;
    ++profiled;
    cpu_ns += machine->m_main_cpu_ns;
    copro_ns += machine->m_copro_ns;
    sound_ns += machine->m_sound_ns;
    if (profile) {
      cpu_stage->add(double(machine->m_main_cpu_ns) / 1e6);
      copro_stage->add(double(machine->m_copro_ns) / 1e6);
      sound_stage->add(double(machine->m_sound_ns) / 1e6);
      geometry_stage->add(board ? double(board->geometry_time_ns()) / 1e6 : 0.0);
    }
  }
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  machine->save_nvram();

  const double n = frames > 0 ? double(frames) : 1.0;
  const double p = profiled > 0 ? double(profiled) : 1.0;
  std::printf("%s: %ld frames in %.3f s, %.2f x real time\n", game.name.c_str(), frames, seconds,
              seconds > 0 ? frames * frame_seconds / seconds : 0.0);
  std::printf("per frame: i960 %.0f ns, copro %.0f ns, sound %.0f ns, catch-up %.1f %s\n",
              double(cpu_ns) / p, double(copro_ns) / p, double(sound_ns) / p,
              model2 ? double(model2->m_catch_up_cycles) / n : 0.0,
              model2 ? model2->params().copro_units : "cycles");
  if (profile) {
    prof::RunReport report;
    report.game = game.name;
    report.seconds = u32(std::ceil(double(frames) * frame_seconds));
    report.nvram_dir = nvram;
    std::fputs(prof::cpu_table_text(report, stages, nullptr).c_str(), stdout);
  }
  if (dynamic_cast<const hw::Model1*>(machine.get()))
    std::fputs(bench::time_model1_lists(5).c_str(), stdout);
  const hw::CpuState cpu = machine->cpu_state();
  if (cpu.faulted) {
    std::printf("main CPU faulted: %s\n", cpu.fault.c_str());
    return 1;
  }
  return 0;
}
