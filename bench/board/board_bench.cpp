// board_bench: loads a set through the game database and the ROM loader,
// runs its machine headless for a number of frames, saves its NVRAM and
// prints the speed against real time with the per-frame cost of each part.
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "app/config_file.h"
#include "app/diag_files.h"
#include "app/load_game.h"
#include "app/log.h"
#include "app/prof.h"
#include "model1_list_timing.h"
#include "hw/machine.h"
#include "hw/model1/model1.h"
#include "hw/model2/model2_board.h"
#include "hw/model2/model2_softrender.h"
#include "hw/model3/model3.h"
#include "hw/sound/model3_sound.h"
#include "hw/sound/sound_board.h"
#include "base/file_util.h"
#include "render/model3/frame_builder.h"
#include "render/model3/soft_renderer.h"
#include "state/save_state.h"
#include "rom/game_db.h"
#include "rom/rom_loader.h"
#include "state/machine_factory.h"

namespace {

// Argument parsing, machine set-up, the timed frame loop and the printed figures run straight
// through main, with the helpers above it writing the WAV and PPM files. Inside the loop a frame
// is run first, then its sound is taken and cleared, then the optional Model 3 or software picture
// is made, and last the machine's own nanosecond counters are added up on the frames that were
// profiled. NVRAM, state file and audio are written once the clock has stopped, so their cost
// stays out of the speed. A failed write sets a flag and the run carries on to its figures; the
// flag turns the exit code into 1 at the end.
const char usage[] =
    "usage: board_bench [--frames N] [--nvram DIR] [--games FILE] [--profile]\n"
    "                   [--jit on|off] [--save-state FILE] [--dump-audio FILE]\n"
    "                   [--config DIR] [--soft-render [--threads N]]\n"
    "                   [--screenshot-frames A,B,... --out DIR] SET.zip\n"
    "  Runs the set's machine headless for N frames (default 600) and prints\n"
    "  x real time and, per frame, the host nanoseconds of the main CPU, the\n"
    "  coprocessor and the sound board (measured on every tenth frame, so the\n"
    "  clock reads barely touch the speed) and what the coprocessor ran ahead\n"
    "  in catch-ups (cycles, or instructions on the 2C-CRX board).\n"
    "  The game database is FILE, else games.xml beside the archive, else the\n"
    "  usual places. With --nvram the machine loads its NVRAM from DIR before\n"
    "  the run and saves it there at the end.\n"
    "  --profile times every frame instead, the whole frame and each part of\n"
    "  it, and prints the per-stage CPU table and the longest frame; beside a\n"
    "  run without it, the speed shows what the timing costs.\n"
    "  For a Model 1 set it also times the display-list pass on made-up\n"
    "  lists of 1k, 10k and 30k polygons and on one stopped at the cap.\n"
    "  On a Model 3 set the parts are the PowerPC, the frame fill and the\n"
    "  sound board; --jit off keeps the PowerPC on its interpreter.\n"
    "  --save-state writes the machine's state file after the last frame;\n"
    "  --dump-audio writes the sound board's output as a 16-bit WAV file.\n"
    "  --config links the cabinet as tovrin.ini in DIR says (the link_\n"
    "  settings), as the program does when it starts a game.\n"
    "  --soft-render (Model 1 and Model 2 sets) draws every frame with the\n"
    "  software renderer as the window would, with N band threads (0 or\n"
    "  nothing: the renderer's own choice), and adds its share: the 2D\n"
    "  composition and the 3D picture per frame, and the process's CPU time\n"
    "  against the wall time (above 1 when the band threads help).\n"
    "  --screenshot-frames (Model 3 sets) builds every frame as the window's\n"
    "  software renderer does (render scale 1, no widescreen columns) and\n"
    "  writes the picture of each named frame (1 the first after reset) as\n"
    "  DIR/software_NNNNNN.ppm; with --threads N the rasteriser draws on N\n"
    "  threads.\n";

// A 16-bit PCM WAV file of interleaved stereo samples.
bool write_wav(const std::string& path, const std::vector<vrn::i16>& samples, vrn::u32 rate) {
  using vrn::u8;
  // The header takes the data size in bytes, and samples counts single 16-bit values with both
  // channels included, so two bytes a value is the whole conversion: 1,000 stereo pairs are 2,000
  // values and 4,000 bytes.
  std::vector<u8> out = vrn::diag::wav_header(vrn::u32(samples.size() * 2), rate);
  out.reserve(out.size() + samples.size() * 2);
  for (vrn::i16 v : samples) {
    // WAV data is little-endian, so the low byte goes first. The next line goes through u16 so
    // that the shift works on the bit pattern and not on a negative number: -2 is 0xFFFE and is
    // written as FE FF.
    out.push_back(u8(v));
    out.push_back(u8(vrn::u16(v) >> 8));
  }
  std::string reason;
  if (vrn::write_file_atomic(path, out, &reason)) return true;
  std::fprintf(stderr, "board_bench: cannot write '%s': %s\n", path.c_str(), reason.c_str());
  return false;
}

// The Real3D's figures: the texels the run uploaded, the upload speed (a
// 256 x 256 16-bit texture uploaded again and again on a board of its own)
// and the frame fill after a state load, which copies every page.
void print_real3d_figures(vrn::hw::model3::Model3& m) {
  using namespace vrn;
  // A separate Real3D takes the test uploads, so they neither overwrite the machine's textures nor
  // enter its texels_uploaded count, which is printed below.
  hw::model3::Real3D r;
  const std::vector<u16> texels(256 * 256, 0x1234);
  const u32 header = 3u << 14 | 3u << 17 | 1u << 23 | 1u << 24;
  u64 rounds = 0;
  const auto start = std::chrono::steady_clock::now();
  double seconds = 0;
  // The clock is read once per 16 uploads to keep its cost out of the figure, and the loop runs
  // for at least a quarter of a second, so the division by seconds below never meets zero.
  do {
    for (int i = 0; i < 16; ++i) r.upload_texture(header, texels);
    rounds += 16;
    seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  } while (seconds < 0.25);
  std::vector<u8> image;
  // Stays at -1, and is printed as -1.00 ms, when the state cannot be saved or loaded back.
  double copy_ms = -1;
  // Loading the image just saved puts the same state back, and the next frame then pays for the
  // full copy. That frame is one more than the run asked for, so the caller must have taken its
  // cycle count and written its NVRAM and state file before this point.
  if (m.save_state_data(image) && m.load_state_data(image)) {
    m.m_profiling = true;
    m.run_frame();
    copy_ms = double(m.m_copro_ns) / 1e6;
  }
  // A round is one 256 x 256 texture, 65,536 texels: 1,600 rounds in 0.25 s come out as 419.4 M
  // texels a second.
  std::printf("real3d: %llu texels uploaded in the run, %.1f M texels a second, full copy after a load "
              "%.2f ms\n",
              static_cast<unsigned long long>(m.real3d().texels_uploaded()),
              double(rounds) * 65536.0 / seconds / 1e6, copy_ms);
}

// "A,B,...": frame numbers from 1; false on anything else.
bool parse_frame_list(const std::string& text, std::vector<long>& out) {
  size_t at = 0;
  // The test is <= so that a trailing comma gives one more, empty item and the list is refused.
  // For "3,10" the first item ends at 1 and at becomes 2; no further comma is found, so the end is
  // clamped to 4, the item is "10" and at becomes 5, which ends the loop.
  while (at <= text.size()) {
    const size_t comma = std::min(text.find(',', at), text.size());
    const std::string item = text.substr(at, comma - at);
    char* end = nullptr;
    const long n = std::strtol(item.c_str(), &end, 10);
    // The end pointer must have reached the terminator, so "12x" is refused instead of being read
    // as 12. On false, out may already hold earlier numbers; the caller exits and does not use
    // them.
    if (item.empty() || *end != '\0' || n < 1) return false;
    out.push_back(n);
    at = comma + 1;
  }
  // main walks the list with a single index as the frames go by and takes back() as the largest,
  // so both need ascending order. Duplicates are kept here and skipped there.
  std::sort(out.begin(), out.end());
  return !out.empty();
}

// The software picture of one frame as a binary PPM (the alpha dropped).
bool write_picture(const std::filesystem::path& path, std::span<const vrn::u32> pixels, vrn::u32 width,
                   vrn::u32 height) {
  const std::string head = "P6\n" + std::to_string(width) + " " + std::to_string(height) + "\n255\n";
  std::vector<vrn::u8> out(head.begin(), head.end());
  out.reserve(out.size() + pixels.size() * 3);
  // A P6 file wants red, green, blue, and red sits in the pixel's lowest byte: 0xFF102030 is
  // written as 30 20 10.
  for (vrn::u32 p : pixels) {
    out.push_back(vrn::u8(p));
    out.push_back(vrn::u8(p >> 8));
    out.push_back(vrn::u8(p >> 16));
  }
  std::string reason;
  if (vrn::write_file_atomic(path.string(), out, &reason)) return true;
  std::fprintf(stderr, "board_bench: cannot write '%s': %s\n", path.string().c_str(), reason.c_str());
  return false;
}

// The host's frame period: 424 lines of 1025 cycles at 25 MHz.
constexpr double frame_seconds = 434600.0 / 25e6;

}  // namespace

// Returns 0 on success or for --help, 2 for a command line it cannot use, and 1 when loading
// fails, an output cannot be written or the main CPU has faulted.
int main(int argc, char** argv) {
  using namespace vrn;
  long frames = 600;
  std::string nvram, games_path, archive, state_path, audio_path, config_dir, picture_dir;
  std::vector<long> picture_frames;
  bool profile = false, soft_render = false;
  long threads = 0;
  int jit = -1;  // -1: the build's default
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--frames" && i + 1 < argc) {
      // Base 0 also takes hexadecimal and octal: 0x10 is 16 frames and 010 is 8.
      frames = std::strtol(argv[++i], nullptr, 0);
    } else if (a == "--nvram" && i + 1 < argc) {
      nvram = argv[++i];
    } else if (a == "--games" && i + 1 < argc) {
      games_path = argv[++i];
    } else if (a == "--jit" && i + 1 < argc && (std::strcmp(argv[i + 1], "on") == 0 ||
                                                  std::strcmp(argv[i + 1], "off") == 0)) {
      jit = std::strcmp(argv[++i], "on") == 0 ? 1 : 0;
    } else if (a == "--save-state" && i + 1 < argc) {
      state_path = argv[++i];
    } else if (a == "--dump-audio" && i + 1 < argc) {
      audio_path = argv[++i];
    } else if (a == "--config" && i + 1 < argc) {
      config_dir = argv[++i];
    } else if (a == "--screenshot-frames" && i + 1 < argc) {
      if (!parse_frame_list(argv[++i], picture_frames)) {
        std::fprintf(stderr, "board_bench: --screenshot-frames takes frame numbers from 1, as A,B,...\n");
        return 2;
      }
    } else if (a == "--out" && i + 1 < argc) {
      picture_dir = argv[++i];
    } else if (a == "--profile") {
      profile = true;
    } else if (a == "--soft-render") {
      soft_render = true;
    } else if (a == "--threads" && i + 1 < argc) {
      threads = std::strtol(argv[++i], nullptr, 0);
    } else if (a == "-h" || a == "--help") {
      std::fputs(usage, stdout);
      return 0;
    } else if (!a.empty() && a[0] != '-' && archive.empty()) {
      // Only the first bare argument is the archive; a second one falls through to the usage
      // error.
      archive = a;
    } else {
      // Also reached by an option whose value is missing and by a --jit value other than on or
      // off, because the tests above include the value.
      std::fputs(usage, stderr);
      return 2;
    }
  }
  // --screenshot-frames and --out are only accepted together. Zero frames is allowed, and the
  // divisions after the loop are guarded for it.
  if (archive.empty() || frames < 0 || threads < 0 ||
      threads > long(hw::Model2SoftRenderer::max_threads) || picture_frames.empty() != picture_dir.empty()) {
    std::fputs(usage, stderr);
    return 2;
  }
  log::set_level(log::warn);
  if (games_path.empty()) {
    const std::filesystem::path beside = std::filesystem::path(archive).parent_path() / "games.xml";
    std::error_code ec;
    // The error_code form keeps an unreadable directory from throwing; it then counts as no file
    // there and the usual places are tried.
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
  // The spec is copied out because its name is still needed for the report at the end, while the
  // ROMs are moved into the machine on the next line.
  const rom::GameSpec game = loaded->spec;
  std::unique_ptr<hw::Machine> machine = create_machine(game, std::move(loaded->roms));
  if (!machine) return 1;
  // load_nvram, and save_nvram after the run, take no path, so the directory has to be set before
  // either is called.
  machine->set_nvram_dir(nvram);
  machine->load_nvram();
  machine->reset();
  if (!config_dir.empty()) {
    Config config;
    std::vector<std::string> warnings;
    // A settings file that cannot be loaded ends the program; mere warnings are printed and the
    // run goes on.
    if (!load_config(config_path_in(config_dir), config, warnings)) return 1;
    for (const std::string& w : warnings) std::fprintf(stderr, "board_bench: %s\n", w.c_str());
    attach_cabinet_link(*machine, config);
  }
  hw::model3::Model3* model3 = machine->as_model3();
  // Without --jit nothing is touched, and on a board that is not a Model 3 the option has no
  // effect.
  if (jit >= 0 && model3 && model3->main_cpu()) model3->main_cpu()->set_jit_enabled(jit == 1);
  // A borrowed pointer into whichever board the machine turns out to be, so it is valid only while
  // machine lives. It stays null when none of the three tests finds a sound board, and each later
  // use checks for that.
  hw::SoundBoard* sound = nullptr;
  if (auto* m2 = dynamic_cast<hw::Model2Board*>(machine.get())) sound = m2->sound_board();
  if (auto* m1 = dynamic_cast<hw::Model1*>(machine.get())) sound = &m1->m_sound;
  if (model3 && model3->sound_port()) sound = &model3->sound_port()->sound_board();
  std::vector<i16> audio;
  if (!audio_path.empty()) {
    // 1,600 values are 800 stereo pairs a frame. At 44.1 kHz a frame of 17.384 ms makes about 767
    // pairs, so the vector need not grow, and move its contents, during the timed loop.
    if (sound) audio.reserve(size_t(frames) * 1600);
    else std::fprintf(stderr, "board_bench: this board's sound is not emulated; no audio to write\n");
  }

  // Sums over the profiled frames only; profiled counts those frames and is the divisor for them.
  u64 cpu_ns = 0, copro_ns = 0, sound_ns = 0, profiled = 0;
  const auto* model2 = dynamic_cast<const hw::Model2Board*>(machine.get());
  const hw::Model2MachineBase* board = machine->as_model2_base();
  // With --profile, the stages the presentation times for the machine.
  std::vector<prof::Stage> stages = prof::make_cpu_stages();
  // These pointers refer to entries of stages, so the vector must not grow or be reordered while
  // they are in use.
  prof::Stage* run_stage = prof::find_stage(stages, "run_frame");
  prof::Stage* cpu_stage = prof::find_stage(stages, "cpu_i960");
  prof::Stage* copro_stage = prof::find_stage(stages, "cpu_copro");
  prof::Stage* sound_stage = prof::find_stage(stages, "cpu_sound");
  prof::Stage* geometry_stage = prof::find_stage(stages, "geometry_engine");
  if (profile) {
    for (prof::Stage* stage : {run_stage, cpu_stage, copro_stage, sound_stage, geometry_stage})
      stage->samples.reserve(size_t(frames));
  }
  // With --soft-render, the picture of every frame as the window draws it.
  hw::Model2MachineBase* picture_board = soft_render ? machine->as_model2_base() : nullptr;
  // Only a warning: the run goes on without pictures, whereas --screenshot-frames on the wrong
  // board ends the program.
  if (soft_render && !picture_board)
    std::fprintf(stderr, "board_bench: --soft-render draws Model 1 and Model 2 boards only\n");
  hw::Model2SoftRenderer renderer;
  renderer.set_thread_setting(u32(threads));
  std::vector<u32> picture(hw::Model2SoftRenderer::picture_pixels, 0);
  u64 compose_ns = 0, draw_ns = 0, geometry_ns = 0;
  // With --screenshot-frames, the Model 3 pictures the window would show.
  if (!picture_frames.empty() && !model3) {
    std::fprintf(stderr, "board_bench: --screenshot-frames draws Model 3 boards only\n");
    return 2;
  }
  // The list is sorted, so its last entry is the largest. Numbers start at 1, so with 600 frames
  // 600 is accepted and 601 is refused.
  if (!picture_frames.empty() && picture_frames.back() > frames) {
    std::fprintf(stderr, "board_bench: frame %ld is past the %ld frames run\n", picture_frames.back(), frames);
    return 2;
  }
  std::unique_ptr<render::model3::FrameBuilder> builder;
  std::unique_ptr<render::model3::SoftRenderer> model3_renderer;
  std::vector<u32> model3_picture;
  size_t next_picture = 0;
  if (!picture_frames.empty()) {
    // The error is not looked at here; a directory that could not be made shows up when the first
    // picture fails to be written.
    std::error_code ec;
    std::filesystem::create_directories(picture_dir, ec);
    builder = std::make_unique<render::model3::FrameBuilder>();
    builder->set_options(render::model3::frame_options(1, 0, 0));
    model3_renderer = std::make_unique<render::model3::SoftRenderer>(u32(threads));
  }
  bool failed = false;
  // User and system time of the whole process, so the work of helper threads is included and the
  // figure can grow faster than the wall clock.
  const auto cpu_seconds = [] {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
  };
  const double cpu_start = cpu_seconds();
  const auto start = std::chrono::steady_clock::now();
  for (long f = 0; f < frames; ++f) {
    // Has to be set before run_frame, which fills the counters read further down. Without
    // --profile frames 0, 10, 20 and so on are timed, 60 out of 600.
    machine->m_profiling = profile || f % 10 == 0;
    {
      // The inner block ends the timer right after run_frame, so sound copying and drawing do not
      // count towards the frame's time.
      prof::ScopedTimer timer(run_stage, profile);
      machine->run_frame();
    }
    // The samples are copied out before the clear, since the span only views the board's buffer.
    // The clear is done without --dump-audio too, so the board starts the next frame with nothing
    // left over.
    if (sound) {
      if (!audio_path.empty()) {
        const std::span<const i16> out = sound->samples();
        audio.insert(audio.end(), out.begin(), out.end());
      }
      sound->clear_samples();
    }
    if (builder) {
      // Every frame is built: the texture mirror and the tile layers'
      // scroll history carry over from frame to frame.
      builder->submit(model3->current_frame(), false);
      // f counts from 0 and the list from 1, hence f + 1. The loop after the write steps over
      // repeated numbers, so 5,5,9 draws frame 5 once and then waits for 9.
      if (next_picture < picture_frames.size() && picture_frames[next_picture] == f + 1) {
        const render::model3::FrameView view = builder->view();
        model3_picture.assign(size_t(view.plan.width) * view.plan.height, 0);
        model3_renderer->render(view, model3_picture);
        char name[48];
        // Six digits at least, so frame 42 becomes software_000042.ppm and the names sort in frame
        // order; longer numbers are not cut and still fit the buffer.
        std::snprintf(name, sizeof name, "software_%06ld.ppm", f + 1);
        if (!write_picture(std::filesystem::path(picture_dir) / name, model3_picture, view.plan.width,
                           view.plan.height))
          failed = true;
        while (next_picture < picture_frames.size() && picture_frames[next_picture] == f + 1) ++next_picture;
      }
    }
    // t1 both ends the composition and starts the drawing. These are wall times taken on every
    // frame, as is the geometry time, so they are divided by the full frame count later and not by
    // profiled.
    if (picture_board) {
      const auto t0 = std::chrono::steady_clock::now();
      picture_board->compose_video();
      const auto t1 = std::chrono::steady_clock::now();
      renderer.render_machine(*picture_board, picture_board->render_frame(), picture);
      const auto t2 = std::chrono::steady_clock::now();
      compose_ns += u64(std::chrono::duration_cast<std::chrono::nanoseconds>(t1 - t0).count());
      draw_ns += u64(std::chrono::duration_cast<std::chrono::nanoseconds>(t2 - t1).count());
      geometry_ns += picture_board->geometry_time_ns();
    }
    // Frames that were not timed leave here, so work needed on every frame belongs above this
    // line.
    if (!machine->m_profiling) continue;
    ++profiled;
    cpu_ns += machine->m_main_cpu_ns;
    copro_ns += machine->m_copro_ns;
    sound_ns += machine->m_sound_ns;
    if (profile) {
      cpu_stage->add(double(machine->m_main_cpu_ns) / 1e6);
      copro_stage->add(double(machine->m_copro_ns) / 1e6);
      sound_stage->add(double(machine->m_sound_ns) / 1e6);
      // Boards without a geometrizer add a zero, which keeps this stage's sample count equal to
      // the others'.
      geometry_stage->add(board ? double(board->geometry_time_ns()) / 1e6 : 0.0);
    }
  }
  // The span covers the whole loop, including sound copying and any picture building, drawing and
  // writing, so those options lower the reported speed.
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const double cpu_used = cpu_seconds() - cpu_start;
  machine->save_nvram();
  if (!state_path.empty()) {
    std::vector<u8> image;
    if (!machine->save_state_data(image) || !write_state_file(state_path, image)) {
      std::fprintf(stderr, "board_bench: cannot save the state to '%s'\n", state_path.c_str());
      failed = true;
    }
  }
  // With no sound board the warning has already been given and no file is written; that alone does
  // not make the run a failure.
  if (!audio_path.empty() && sound && !write_wav(audio_path, audio, sound->sample_rate())) failed = true;

  // n divides what was gathered on every frame, p what was gathered on profiled ones: 600 and 60
  // for a default run, 600 and 600 with --profile. Both fall back to 1 so that a run of zero
  // frames does not divide by zero.
  const double n = frames > 0 ? double(frames) : 1.0;
  const double p = profiled > 0 ? double(profiled) : 1.0;
  // 600 frames stand for 10.43 s of machine time, so a run that takes 2 s prints 5.22 x.
  std::printf("%s: %ld frames in %.3f s, %.2f x real time\n", game.name.c_str(), frames, seconds,
              seconds > 0 ? frames * frame_seconds / seconds : 0.0);
  if (model3) {
    std::printf("per frame: PowerPC %.0f ns, frame-fill %.0f ns, sound %.0f ns, %llu cycles\n",
                double(cpu_ns) / p, double(copro_ns) / p, double(sound_ns) / p,
                static_cast<unsigned long long>(machine->master_cycles() / u64(n)));
    // Comes after the cycle count is printed, because it reloads the machine's state and runs
    // another frame.
    print_real3d_figures(*model3);
  } else {
    // The catch-up count is a total over the whole run, so it is divided by n. A Model 1 set has
    // no Model2Board and prints 0.0 cycles.
    std::printf("per frame: i960 %.0f ns, copro %.0f ns, sound %.0f ns, catch-up %.1f %s\n",
                double(cpu_ns) / p, double(copro_ns) / p, double(sound_ns) / p,
                model2 ? double(model2->m_catch_up_cycles) / n : 0.0,
                model2 ? model2->params().copro_units : "cycles");
  }
  if (picture_board) {
    // Shares of the wall time: the processors from the sampled frames, the
    // geometrizer and the renderer from every frame.
    const double frame_ns = seconds * 1e9 / n;
    // Percent of the mean wall time of a frame: with 600 frames in 2 s a frame has 3,333,333 ns,
    // and a part taking 500,000 ns is 15.0 %.
    auto share = [&](double ns) { return frame_ns > 0 ? 100.0 * ns / frame_ns : 0.0; };
    const double i960 = double(cpu_ns) / p, copro = double(copro_ns) / p, snd = double(sound_ns) / p;
    const double geo = double(geometry_ns) / n, compose = double(compose_ns) / n,
                 draw = double(draw_ns) / n;
    std::printf("software renderer: %u band thread(s), %u 3D pixel(s) in the last frame\n",
                renderer.worker_count() + 1, renderer.pixels_written());
    std::printf("shares of a frame's %.0f ns: main CPU %.1f %%, copro %.1f %%, sound %.1f %%, "
                "geometrizer %.1f %%, 2D composition %.1f %%, 3D picture %.1f %%\n",
                frame_ns, share(i960), share(copro), share(snd), share(geo), share(compose),
                share(draw));
    std::printf("cpu time %.3f s for %.3f s of wall time (%.2f cores)\n", cpu_used, seconds,
                seconds > 0 ? cpu_used / seconds : 0.0);
  }
  if (profile) {
    prof::RunReport report;
    report.game = game.name;
    // Rounded up to whole seconds: 600 frames are 10.43 s and are reported as 11.
    report.seconds = u32(std::ceil(double(frames) * frame_seconds));
    report.nvram_dir = nvram;
    std::fputs(prof::cpu_table_text(report, stages, nullptr).c_str(), stdout);
    const std::vector<double>& times = run_stage->samples;
    if (!times.empty()) {
      // One sample is added per frame in order, so the index is the frame number, with 0 for the
      // first. Of equal times the earliest is named.
      const auto longest = std::max_element(times.begin(), times.end());
      std::printf("longest frame: %.2f ms (frame %ld)\n", *longest, long(longest - times.begin()));
    }
  }
  if (dynamic_cast<const hw::Model1*>(machine.get()))
    std::fputs(bench::time_model1_lists(5).c_str(), stdout);
  // The counts of the warnings the run repeated.
  log::close_file();
  // Looked at last, so a faulted run still prints its figures and writes its files before it
  // returns 1.
  const hw::CpuState cpu = machine->cpu_state();
  if (cpu.faulted) {
    std::printf("main CPU faulted: %s\n", cpu.fault.c_str());
    return 1;
  }
  return failed ? 1 : 0;
}
