// m3_frames --frames N --out DIR SET.zip: runs a Model 3 set headless for N
// frames and writes each frame's VideoFrame into DIR as a frame file
// (frame_000001.m3f, ...), with the VROM once in DIR/vrom.m3v.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "app/log.h"
#include "hw/model3/model3.h"
#include "rom/game_db.h"
#include "rom/rom_loader.h"
#include "state/machine_factory.h"
#include "tests/tools/m3_frames/frame_file.h"

namespace {

const char usage[] =
    "usage: m3_frames [--frames N] [--games FILE] --out DIR SET.zip\n"
    "  Runs the Model 3 set headless for N frames (default 8) and writes each\n"
    "  frame as DIR/frame_NNNNNN.m3f (by its serial) and the VROM once as\n"
    "  DIR/vrom.m3v. The game database is FILE, else games.xml beside the set.\n";

}  // namespace

int main(int argc, char** argv) {
  using namespace vrn;
  // The count is parsed with base 0, so `0x10` means 16 frames and `010` means 8. Zero passes the
  // check further down: the loop then never runs and no file is written, not even the VROM.
  long frames = 8;
  std::string out, games_path, archive;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--frames" && i + 1 < argc) {
      frames = std::strtol(argv[++i], nullptr, 0);
    } else if (a == "--out" && i + 1 < argc) {
      out = argv[++i];
    } else if (a == "--games" && i + 1 < argc) {
      games_path = argv[++i];
    } else if (a == "-h" || a == "--help") {
      std::fputs(usage, stdout);
      return 0;
    } else if (!a.empty() && a[0] != '-' && archive.empty()) {
      // Only the first bare word becomes the archive; a second one falls through to the usage text
      // and exit code 2. So does an option with no value after it, such as a trailing `--out`.
      archive = a;
    } else {
      std::fputs(usage, stderr);
      return 2;
    }
  }
  if (archive.empty() || out.empty() || frames < 0) {
    std::fputs(usage, stderr);
    return 2;
  }
  log::set_level(log::warn);
  // `sets/a.zip` gives `sets/games.xml`; a bare `a.zip` has an empty parent path, which leaves
  // `games.xml` in the working directory.
  if (games_path.empty()) games_path = (std::filesystem::path(archive).parent_path() / "games.xml").string();
  std::vector<rom::GameSpec> games;
  if (!rom::load_games(games, games_path)) {
    std::fprintf(stderr, "m3_frames: cannot read the game database '%s'\n", games_path.c_str());
    return 1;
  }
  rom::LoadError error;
  auto loaded = rom::load_rom_set(games, archive, "", &error);
  if (!loaded) {
    std::fprintf(stderr, "m3_frames: %s: %s\n", archive.c_str(), error.message.c_str());
    return 1;
  }
  // The ROMs are moved into the machine, so `loaded->roms` must not be used from here on. A null
  // machine and a board of another kind both end in the message below.
  std::unique_ptr<hw::Machine> machine = create_machine(loaded->spec, std::move(loaded->roms));
  hw::model3::Model3* model3 = machine ? machine->as_model3() : nullptr;
  if (!model3) {
    std::fprintf(stderr, "m3_frames: %s is not a Model 3 set\n", archive.c_str());
    return 1;
  }
  machine->reset();
  std::error_code ec;
  // This overload reports through `ec` instead of throwing; a folder that could not be made is
  // left for the first file write to report.
  std::filesystem::create_directories(out, ec);
  std::string reason;
  for (long f = 0; f < frames; ++f) {
    machine->run_frame();
    const hw::model3::VideoFrame& frame = model3->current_frame();
    // The VROM is reached through a frame, so it can be written only after the first run_frame().
    if (f == 0 && !tools::write_vrom_file(out + "/" + tools::vrom_file_name, frame.vrom, &reason)) {
      std::fprintf(stderr, "m3_frames: cannot write the VROM file: %s\n", reason.c_str());
      return 1;
    }
    // The name follows the frame's own serial, not the loop counter `f`.
    const std::string path = out + "/" + tools::frame_file_name(frame.serial);
    if (!tools::write_frame_file(path, frame, &reason)) {
      std::fprintf(stderr, "m3_frames: cannot write '%s': %s\n", path.c_str(), reason.c_str());
      return 1;
    }
  }
  // The fault check comes after the loop, so a faulted run exits with 1 but leaves its frame files
  // in place.
  const hw::CpuState cpu = machine->cpu_state();
  if (cpu.faulted) {
    std::fprintf(stderr, "m3_frames: the PowerPC faulted: %s\n", cpu.fault.c_str());
    return 1;
  }
  std::printf("m3_frames: %ld frame(s) in %s\n", frames, out.c_str());
  return 0;
}
