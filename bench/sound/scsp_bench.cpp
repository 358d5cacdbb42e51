// scsp_bench: nanoseconds per output sample of one SCSP with 0, 8 and 32
// sounding slots and DSP programs of 0, 64 and 128 steps, and the multiple
// of real time at 44100 samples a second.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <vector>

#include "hw/sound/scsp/scsp.h"
#include "tests/tools/sound_ram/sound_ram.h"

using namespace vrn;

namespace {

using Ram = hw::test::FlatSoundRam;

// A reverb-like mix of steps: sends scaled into TEMP, ring-buffer writes
// and reads (which only happen on odd steps), feedback through ACC and
// effect outputs.
constexpr u16 pattern[8][4] = {
    {0x0000, 0xA800, 0x0000, 0x0200},  // MIXS 0 x COEF 1
    {0x0081, 0x0000, 0x4010, 0x8000},  // write TEMP 1, ring write (plain)
    {0x0100, 0x2000, 0x0001, 0x0400},  // TEMP x COEF 2 + ACC
    {0x0000, 0x0000, 0x2000, 0x0004},  // ring read (packed) at MADRS 1
    {0x0000, 0x8020, 0x0000, 0x0600},  // MEMS 0 <- MEMVAL, x COEF 3
    {0x0082, 0x0000, 0x5011, 0x0008},  // write TEMP 2, ring write (packed), EFREG 0
    {0x0200, 0x6008, 0x0040, 0x0000},  // Y_REG path, FRC
    {0x0000, 0x0000, 0x1130, 0x000C},  // EFREG 1, shift 3
};

double run(int slots, int steps, u64& checksum) {
  Ram ram;
  std::vector<i16> wave;
  for (int i = 0; i < 1024; ++i) wave.push_back(i16(12000 * std::sin(i * 6.2831853 / 1024)));
  for (size_t i = 0; i < wave.size(); ++i) ram.scsp_write16(u32(0x40000 + 2 * i), u16(wave[i]));
  hw::Scsp chip(ram);
  chip.reset();
  chip.write_register(0x400, 0x000F);
  chip.write_register(0x402, 0x0001);  // ring at word 0x1000
  for (int c = 0; c < 64; ++c) chip.write_register(u16(0x700 + 2 * c), u16(0x1000 + 0x300 * c));
  for (int m = 0; m < 32; ++m) chip.write_register(u16(0x780 + 2 * m), u16(97 * m + 13));
  for (int n = 0; n < steps; ++n)
    for (int w = 0; w < 4; ++w) chip.write_register(u16(0x800 + 8 * n + 2 * w), pattern[n % 8][w]);
  if (steps > 0) chip.write_register(0xBF0, chip.read_register(0xBF0));
  for (int s = 0; s < slots; ++s) {
    const u16 base = u16(s * 0x20);
    chip.write_register(base + 0x02, 0x0000);
    chip.write_register(base + 0x04, 0);
    chip.write_register(base + 0x06, 1024);
    chip.write_register(base + 0x08, 0x001F);
    chip.write_register(base + 0x0A, 0x3C00);
    chip.write_register(base + 0x10, u16(((s % 3) << 11) | (s * 29)));
    chip.write_register(base + 0x12, u16(25 << 10 | 2 << 8 | 3 << 5 | 1 << 3 | 2));
    chip.write_register(base + 0x14, u16((s % 16) << 3 | 4));
    chip.write_register(base + 0x16, u16(0xA000 | ((s % 32) << 8) | 0x60));
    chip.write_register(base + 0x00, u16(0x0820 | 0x4));
  }
  chip.write_register(0, u16(chip.read_register(0) | 0x1800));

  const int frames = 50000;
  i16 out[2];
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < frames; ++i) {
    chip.render_sample(out);
    checksum += u16(out[0]);
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  return seconds * 1e9 / frames;
}

}  // namespace

int main() {
  u64 checksum = 0;
  std::printf("%-6s %-6s %12s %14s\n", "slots", "steps", "ns/sample", "x real time");
  for (int slots : {0, 8, 32}) {
    for (int steps : {0, 64, 128}) {
      // The best of nine runs: the least disturbed by other work on the host.
      double ns = run(slots, steps, checksum);
      for (int i = 0; i < 8; ++i) ns = std::min(ns, run(slots, steps, checksum));
      std::printf("%-6d %-6d %12.1f %14.1f\n", slots, steps, ns, 1e9 / 44100.0 / ns);
    }
  }
  std::printf("(checksum %llu)\n", static_cast<unsigned long long>(checksum));
  return 0;
}
