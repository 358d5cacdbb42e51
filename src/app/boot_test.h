#pragma once
// The headless boot test: a loaded Model 1 or Model 2 machine runs a number
// of frames as fast as the host allows, with no window, renderer, audio
// output or host input, and then a plain-text report of what its processors,
// coprocessor and sound board did goes to standard output. The same run can
// write a polygon log, software-rendered pictures of chosen frames, the tile
// layers and memories, a WAV file of the sound and the textures drawn.
#include <cstdio>
#include <span>
#include <string>
#include <vector>

#include "app/config.h"
#include "app/load_game.h"
#include "base/types.h"

namespace vrn {

// The frame rate of the boards: 1e9 / 17,384,000 ns.
inline constexpr double board_frame_rate = 57.52416014726185;

// The exit code: 1 when the CPU faulted, the coprocessor's maths are out of
// tolerance or the WAV file could not be written, else 0. The game must
// have a Model 1/2 view.
int run_boot_test(const Options& options, LoadedGame& game);

// boot_report.cpp: the report after `wall_seconds` of running, and the
// coprocessor maths self-test of the boards with a TGP (true elsewhere).
std::string boot_test_report(const LoadedGame& game, double wall_seconds);
bool boot_test_copro_maths(LoadedGame& game);

// One line per frame: kept, culled and clipped polygons and the display
// list's read start. A file that cannot be opened is warned about once and
// the run goes on without it.
class PolyLog {
 public:
  explicit PolyLog(const std::string& path);
  ~PolyLog();
  PolyLog(const PolyLog&) = delete;
  PolyLog& operator=(const PolyLog&) = delete;

  bool is_open() const { return m_file != nullptr; }
  void write_frame(u32 frame, size_t kept, u32 culled, u32 clipped, u32 read_start);
  void close();

 private:
  std::FILE* m_file = nullptr;
};

// Whether frame `frame` is one to picture: a listed frame, or without a list
// every `interval` frames (never for 0).
bool is_shoot_frame(const Options& options, u32 frame);

}  // namespace vrn
