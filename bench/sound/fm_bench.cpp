// fm_bench: output frames per second of the Model 1 sound board's chips with
// every voice busy: a MultiPCM with all 28 voices looping 12-bit samples
// under both LFOs, and a YM3438 with all six channels keyed (feedback,
// vibrato, tremolo, SSG-EG on one channel) resampled to the board's rate.
#include <chrono>
#include <cmath>
#include <cstdio>
#include <vector>

#include "hw/sound/multipcm.h"
#include "hw/sound/ym3438.h"

using namespace vrn;

namespace {

// Programs two sound chips through their register ports, then measures how fast each renders. The
// main function keys the voices before handing each chip to the shared timing loop as a lambda, so
// setup is not timed. After each run it prints a count taken from the chip itself.
constexpr u32 output_rate = 44642;
constexpr u32 block = 512;

double seconds_since(std::chrono::steady_clock::time_point t) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
}

// The clock is read once per 64 blocks, or 32768 frames, to keep its cost out of the result. The
// loop overshoots two seconds slightly, so the rate divides by the time really elapsed. The buffer
// has two values per frame.
template <typename Render>
void run(const char* name, Render render) {
  std::vector<i32> buffer(2 * block);
  u64 frames = 0;
  const auto start = std::chrono::steady_clock::now();
  double elapsed = 0;
  while (elapsed < 2.0) {
    for (int i = 0; i < 64; ++i) {
      render(buffer.data(), block);
      frames += block;
    }
    elapsed = seconds_since(start);
  }
  std::printf("%s: %.0f frames/s, %.1f x real time at %u Hz\n", name, frames / elapsed,
              frames / elapsed / output_rate, output_rate);
}

// Addresses from 0x100 up go to the second port pair, and the cast drops that bit: 0x1B4 sends
// 0xB4 to port 2, then the data to port 3. The address must go first.
void write_ym(hw::Ym3438& chip, u32 addr, u8 data) {
  const u32 port = addr >= 0x100 ? 2 : 0;
  chip.write(port, u8(addr));
  chip.write(port + 1, data);
}

}  // namespace

int main() {
  // MultiPCM: one 12-bit looping sample with an LFO-heavy header.
  std::vector<u8> rom(0x100000, 0);
  const u32 start = 0x1000, length = 0x8000;
  rom[0] = u8(0x40 | start >> 16);
  rom[1] = u8(start >> 8);
  rom[2] = u8(start);
  rom[3] = 0x00, rom[4] = 0x10;  // loop at 16
  // The end is stored as 0x10000 minus the length, so 0x8000 becomes bytes 0x80 and 0x00.
  const u32 end_field = 0x10000 - length;
  rom[5] = u8(end_field >> 8), rom[6] = u8(end_field);
  rom[7] = 0x3D, rom[8] = 0xF4, rom[9] = 0x22, rom[10] = 0x58, rom[11] = 0x05;
  // Two 12-bit samples take three bytes, so 0x8000 samples fill 49152 bytes.
  for (u32 i = 0; i < length * 3 / 2; ++i) rom[start + i] = u8(std::lround(100 * std::sin(i * 0.05)));
  hw::MultiPcm pcm;
  pcm.set_rom(rom);
  for (u32 v = 0; v < 28; ++v) {
    // Voice numbers skip every eighth value: 6 stays 6, 7 becomes 8 and 27 becomes 30.
    pcm.write(1, u8(v + v / 7));
    const u8 regs[6][2] = {{0, u8(v % 16 << 4)}, {2, u8(v << 2)}, {1, 0}, {3, u8(0x10 | v % 8)}, {5, 0x11}, {4, 0x80}};
    for (const auto& r : regs) {
      pcm.write(2, r[0]);
      pcm.write(0, r[1]);
    }
  }
  run("multipcm (28 voices)", [&](i32* buffer, u32 n) { pcm.render(buffer, n); });
  std::printf("multipcm voices still playing: %u\n", pcm.active_voices());

  hw::Ym3438 fm;
  write_ym(fm, 0x22, 0x0B);
  for (u32 ch = 0; ch < 6; ++ch) {
    const u32 part = ch >= 3 ? 0x100 : 0, c = ch % 3;
    for (u32 s = 0; s < 4; ++s) {
      // Channel 4 with s at 2 gives 0x109, so its 0x30 write lands at 0x139.
      const u32 o = part + c + s * 4;
      write_ym(fm, 0x30 + o, u8(0x10 * (s & 3) | (s + 1)));
      write_ym(fm, 0x40 + o, u8(s == 3 ? 0 : 24));
      write_ym(fm, 0x50 + o, 0x1F);
      write_ym(fm, 0x60 + o, 0x85);
      write_ym(fm, 0x70 + o, 0x02);
      write_ym(fm, 0x80 + o, 0x1F);
      write_ym(fm, 0x90 + o, ch == 4 ? 0x0A : 0);
    }
    write_ym(fm, part + 0xB0 + c, u8(0x38 | ch));
    write_ym(fm, part + 0xB4 + c, 0xF7);
    // The high frequency byte is latched until the low one is written, so this order matters.
    write_ym(fm, part + 0xA4 + c, u8(0x20 | (ch & 3)));
    write_ym(fm, part + 0xA0 + c, u8(0x40 + 30 * ch));
    // Key-on comes last, once the channel is set up. Its channel code skips 3, so channel 3 is
    // sent as 0xF4.
    write_ym(fm, 0x28, u8(0xF0 | (ch >= 3 ? ch + 1 : ch)));
  }
  run("ym3438 (6 channels)", [&](i32* buffer, u32 n) { fm.render(buffer, n); });
  std::printf("ym3438 fm samples: %llu at %u Hz\n", static_cast<unsigned long long>(fm.samples_generated()),
              fm.fm_rate());
  return 0;
}
