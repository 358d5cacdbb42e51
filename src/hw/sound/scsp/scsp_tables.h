#pragma once
// The SCSP's lookup tables. They depend on nothing but constants (the noise
// waves on the chip's fixed noise seed), so every chip shares one copy, built
// on first use.
#include <array>

#include "base/types.h"

namespace vrn::hw {

struct ScspTables {
  static constexpr u32 noise_seed = 0x12345678;

  // Envelope attenuation: E[i] = 4096 at i = 1023, 3/32 dB per step below.
  std::array<i32, 1024> envelope{};
  // Output level by a 16-bit index: TL bits 0-7, PAN bits 8-11, bit 12 the
  // side the pan attenuates (clear: left, set: right), send level bits 13-15.
  std::array<i32, 65536> left{};
  std::array<i32, 65536> right{};
  // Envelope steps per output sample by effective rate 0-63.
  std::array<i32, 64> attack{};
  std::array<i32, 64> decay{};
  // LFO waves by wave number (saw, square, triangle, noise), 256 phases.
  std::array<std::array<i32, 256>, 4> pitch_wave{};
  std::array<std::array<i32, 256>, 4> amp_wave{};
  // Pitch LFO scale by depth, indexed by wave value + 128. The noise wave
  // reaches 128 for a noise byte of 0, so the table carries one more entry:
  // the same curve evaluated one step further.
  std::array<std::array<i32, 257>, 8> pitch_scale{};
  std::array<std::array<i32, 256>, 8> amp_scale{};
  // The pitch LFO's step multiplier (4096 = unchanged) for each entry of
  // pitch_scale: the depth's gain applied to the scale's deviation.
  std::array<std::array<i32, 257>, 8> pitch_factor{};
  // What an LFO applies at each of its 256 phases, by wave and depth: the
  // pitch LFO's step multiplier (pitch_factor at the wave's value) and the
  // amplitude LFO's gain (amp_scale at the wave's value, 4096 = unchanged).
  std::array<std::array<std::array<i32, 256>, 8>, 4> pitch_curve{};
  std::array<std::array<std::array<i32, 256>, 8>, 4> amp_curve{};
  // The noise generator's state after the noise waves were drawn from the
  // seed: where a freshly initialised chip continues from.
  u32 noise_after_waves = 0;
};

const ScspTables& scsp_tables();

// One step of the chip's noise generator (a 32-bit xorshift).
inline u32 scsp_noise_advance(u32 x) {
  x ^= x << 13;
  x ^= x >> 17;
  x ^= x << 5;
  return x;
}

}  // namespace vrn::hw
