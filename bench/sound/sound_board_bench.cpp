// sound_board_bench: how many times faster than real time each sound board
// runs on one core, busy: the Model 1 board with all 56 MultiPCM voices, six
// FM channels and the Z80 digital board playing; each digital board alone
// playing a 384 kbit/s stream; the Model 2 and Model 3 boards with a 68000
// program of RAM and register traffic, every SCSP slot keyed and a 128-step
// DSP program in each chip. Every board is driven as its machine drives
// it, in slices of a frame, and drained once a frame. It also counts the
// allocations made while the boards run, which must be none. Times are the
// thread's CPU time, so other work on a shared host does not count against
// the boards.
//
//   sound_board_bench [--only BOARD] [--frames N] [PROGRAM_DIR STREAM.mp2]
// Without the folder and stream it takes those the build made.
#include <algorithm>
#include <atomic>
#include <ctime>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "base/file_util.h"
#include "hw/sound/dsb2.h"
#include "hw/sound/dsb_z80.h"
#include "hw/sound/m1_audio.h"
#include "hw/sound/model2_sound.h"
#include "hw/sound/model3_sound.h"

using namespace vrn;

namespace {
std::atomic<u64> g_allocations{0};
}

void* operator new(std::size_t n) {
  ++g_allocations;
  if (void* p = std::malloc(n ? n : 1)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace {

double cpu_seconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

constexpr u32 frame_units = 434'600;  // one 57.524 Hz host frame at 25 MHz
constexpr u32 slices = 8;             // run calls a frame
constexpr double frame_seconds = double(frame_units) / 25e6;
constexpr u64 ppc_frame_cycles = 1'147'344;  // the same frame at 66 MHz
int g_frames = 600;  // frames a measured run

struct Result {
  double x_real_time = 0;
  double worst_ms = 0;
  u64 allocations = 0;
};

// Runs `frame` (one emulated host frame) for `frames` frames after a warm-up;
// the best of five runs.
template <typename Frame>
Result measure(Frame&& frame) {
  const int frames = g_frames;
  for (int i = 0; i < 30; ++i) frame();
  Result best;
  u64 most_allocations = 0;
  for (int run = 0; run < 5; ++run) {
    const u64 allocations = g_allocations.load();
    double worst = 0;
    const double start = cpu_seconds();
    for (int i = 0; i < frames; ++i) {
      const double t0 = cpu_seconds();
      frame();
      worst = std::max(worst, cpu_seconds() - t0);
    }
    const double seconds = cpu_seconds() - start;
    const double x = frames * frame_seconds / seconds;
    if (x > best.x_real_time) best = {x, worst * 1e3, 0};
    most_allocations = std::max(most_allocations, g_allocations.load() - allocations);
  }
  best.allocations = most_allocations;
  return best;
}

std::vector<u8> load(const std::string& path) {
  auto bytes = read_file(path);
  if (!bytes) {
    std::fprintf(stderr, "sound_board_bench: cannot read %s\n", path.c_str());
    std::exit(2);
  }
  return std::move(*bytes);
}

// A MultiPCM ROM whose sample 0 is a looped 8-bit saw of 512 samples.
std::vector<u8> pcm_rom() {
  std::vector<u8> rom(0x2000 + 512, 0);
  const u32 start = 0x2000, end = 0x10000 - 512;
  const u8 header[12] = {u8(start >> 16), u8(start >> 8), u8(start), 0, 0, u8(end >> 8), u8(end),
                         0, 0xF0, 0x00, 0xFF, 0};
  std::copy(std::begin(header), std::end(header), rom.begin());
  for (u32 i = 0; i < 512; ++i) rom[start + i] = u8(i * 7);
  return rom;
}

// The Z80 player's ports: play the whole ROM and loop to its start.
void play_z80(hw::DsbZ80& dsb) {
  for (auto [port, value] : {std::pair<u8, u8>{0xE2, 0}, {0xE3, 0}, {0xE4, 0}, {0xE5, 0xFF},
                             {0xE6, 0xFF}, {0xE7, 0xFF}, {0xE8, 0}, {0xE0, 2}, {0xE2, 0},
                             {0xE3, 0}, {0xE4, 0}})
    dsb.port_out(port, value);
}

// The 68000 board's port: play the ROM, and queue the same window so that
// it repeats.
void play_dsb2(hw::Dsb2& dsb, u32 size) {
  const u8 window[] = {0x14, 0, 0, 0, 0x24, u8(size >> 16), u8(size >> 8), u8(size)};
  for (u8 b : window) dsb.write8(0xE00003, b);
  dsb.write8(0xE00003, 0x74);
  for (u8 b : window) dsb.write8(0xE00003, b);
}

void report(const char* name, const Result& r) {
  std::printf("%s: %.1f x real time\n", name, r.x_real_time);
  std::fprintf(stderr, "  %s: worst %.2f ms a frame, %llu allocation(s) while running\n", name,
               r.worst_ms, static_cast<unsigned long long>(r.allocations));
}

}  // namespace

int main(int argc, char** argv) {
  std::string only;
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) {
    if (std::string(argv[i]) == "--only" && i + 1 < argc) only = argv[++i];
    else if (std::string(argv[i]) == "--frames" && i + 1 < argc) g_frames = std::max(1, std::atoi(argv[++i]));
    else args.push_back(argv[i]);
  }
  if (args.size() != 0 && args.size() != 2) {
    std::fprintf(stderr, "usage: sound_board_bench [--only BOARD] [--frames N] [PROGRAM_DIR STREAM.mp2]\n");
    return 2;
  }
  auto wanted = [&](const char* name) { return only.empty() || only == name; };
  const std::string dir = args.empty() ? SOUND_BENCH_INPUTS : args[0];
  const std::vector<u8> stream = load(args.empty() ? dir + "/stream_384.mp2" : args[1]);
  const std::vector<u8> m1_program = load(dir + "/m1_busy.bin");
  const std::vector<u8> dsb2_program = load(dir + "/dsb2_busy.bin");
  const std::vector<u8> z80_program = load(dir + "/dsbz80_busy.bin");
  const std::vector<u8> pcm = pcm_rom();
  u64 checksum = 0;

  if (wanted("m1audio")) {
    auto m1 = std::make_unique<hw::M1Audio>();
    m1->set_program(m1_program);
    m1->set_pcm_roms(pcm, pcm);
    m1->digital_board().set_program(z80_program);
    m1->digital_board().set_mpeg_rom(stream);
    m1->reset();
    play_z80(m1->digital_board());
    const Result r = measure([&] {
      for (u32 s = 0; s < slices; ++s) m1->run(frame_units / slices);
      for (i16 v : m1->samples()) checksum += u16(v);
      m1->clear_samples();
    });
    if (m1->active_voices() != 56) std::fprintf(stderr, "  m1audio: only %u voices sound\n", m1->active_voices());
    report("m1audio", r);
  }
  std::vector<i16> mixed(2 * 1000, 0);
  auto digital = [&](auto& dsb) {
    u64 remainder = 0;
    return measure([&] {
      for (u32 s = 0; s < slices; ++s) {
        const u32 units = frame_units / slices;
        dsb.run(units);
        const u64 x = remainder + u64(units) * 44100;
        remainder = x % 25'000'000;
        const u32 frames = u32(x / 25'000'000);
        std::fill_n(mixed.begin(), 2 * frames, 0);
        dsb.mix(mixed.data(), frames, 44100);
        for (u32 i = 0; i < 2 * frames; i += 64) checksum += u16(mixed[i]);
      }
    });
  };
  if (wanted("dsb2")) {
    auto dsb = std::make_unique<hw::Dsb2>();
    dsb->set_program(dsb2_program);
    dsb->set_mpeg_rom(stream);
    dsb->reset();
    play_dsb2(*dsb, u32(stream.size()));
    report("dsb2", digital(*dsb));
    if (dsb->play_state() == hw::Dsb2::stopped) std::fprintf(stderr, "  dsb2: the stream stopped\n");
  }
  if (wanted("dsbz80")) {
    auto dsb = std::make_unique<hw::DsbZ80>();
    dsb->set_program(z80_program);
    dsb->set_mpeg_rom(stream);
    dsb->reset();
    play_z80(*dsb);
    report("dsbz80", digital(*dsb));
    if (dsb->player().mode == 0) std::fprintf(stderr, "  dsbz80: the stream stopped\n");
  }
  const std::vector<u8> m2_program = load(dir + "/m2_busy.bin");
  const std::vector<u8> m3_program = load(dir + "/m3_busy.bin");
  if (wanted("model2")) {
    auto m2 = std::make_unique<hw::Model2Sound>();
    m2->m_program = m2_program;
    m2->reset();
    const Result r = measure([&] {
      for (u32 s = 0; s < slices; ++s) m2->run(frame_units / slices);
      for (i16 v : m2->samples()) checksum += u16(v);
      m2->clear_samples();
    });
    if (m2->active_voices() != 32) std::fprintf(stderr, "  model2: only %u slots sound\n", m2->active_voices());
    report("model2", r);
  }
  if (wanted("model3")) {
    hw::model3::Model3Sound::Setup setup;
    setup.program = m3_program;
    setup.audio = hw::model3::Model3Sound::quad_front_rear;
    auto port = std::make_unique<hw::model3::SoundBoardPort>(setup);
    port->set_cpu_clock(0);
    port->sound_board().set_quad_output(true);
    port->reset();
    const Result r = measure([&] {
      for (u32 s = 0; s < 4; ++s) port->run(ppc_frame_cycles / 4);
      for (i16 v : port->sound_board().samples()) checksum += u16(v);
      port->sound_board().clear_samples();
    });
    if (port->sound_board().active_voices() != 64)
      std::fprintf(stderr, "  model3: only %u slots sound\n", port->sound_board().active_voices());
    std::printf("model3: %.1f x real time, worst %.2f ms a frame\n", r.x_real_time, r.worst_ms);
    std::fprintf(stderr, "  model3: %llu allocation(s) while running\n",
                 static_cast<unsigned long long>(r.allocations));
  }
  std::fprintf(stderr, "  (checksum %llx)\n", static_cast<unsigned long long>(checksum));
  return 0;
}
