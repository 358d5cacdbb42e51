// The SCSP's shared lookup tables.
#include "hw/sound/scsp/scsp_tables.h"

#include <cmath>

namespace vrn::hw {
namespace {

// Attack times (ms) for rates 2-63: full scale from silence; 0 is instant.
constexpr double attack_ms[62] = {
    8100, 6900, 6000, 4800, 4000, 3400, 3000, 2400, 2000, 1700, 1500, 1200, 1000, 860, 760, 600,
    500,  430,  380,  300,  250,  220,  190,  150,  130,  110,  95,   76,   63,   55,  47,  38,
    31,   27,   24,   19,   15,   13,   12,   9.4,  7.9,  6.8,  6.0,  4.7,  3.8,  3.4, 3.0, 2.4,
    2.0,  1.8,  1.6,  1.3,  1.1,  0.93, 0.85, 0.65, 0.53, 0.44, 0.40, 0.35, 0,    0};
// Decay and release times (ms) for rates 2-63: full scale (96 dB) to silence.
constexpr double decay_ms[62] = {
    118200, 101300, 88600, 70900, 59100, 50700, 44300, 35500, 29600, 25300, 22200, 17700, 14800,
    12700,  11100,  8900,  7400,  6300,  5500,  4400,  3700,  3200,  2800,  2200,  1800,  1600,
    1400,   1100,   920,   790,   690,   550,   460,   390,   340,   270,   230,   200,   170,
    140,    110,    98,    85,    68,    57,    49,    43,    34,    28,    25,    22,    18,
    14,     12,     11,     8.5,   7.1,   6.1,   5.4,   4.3,   3.6,   3.1};
// Send levels (dB) by SDL 0-7; 0 is off.
constexpr float send_db[8] = {-1000000.0f, -36.0f, -30.0f, -24.0f, -18.0f, -12.0f, -6.0f, 0.0f};
// LFO depths: pitch in cents, amplitude in dB, by PLFOS / ALFOS.
constexpr float pitch_cents[8] = {0.0f, 7.0f, 13.5f, 27.0f, 55.0f, 112.0f, 230.0f, 494.0f};
constexpr float amp_db[8] = {0.0f, 0.4f, 0.8f, 1.5f, 3.0f, 6.0f, 12.0f, 24.0f};
// How strongly each pitch depth applies its scale's deviation.
constexpr i32 pitch_gain[8] = {0, 2, 4, 8, 10, 18, 30, 50};

// Filled in place: the tables are half a megabyte, too big for the stack.
void build(ScspTables& t) {
  // Each step is 3/32 dB, so i = 1023 gives 0 dB and exactly 4096. At i = 0 the level is about
  // -95.9 dB, and roughly the lowest quarter of the table truncates to zero.
  for (int i = 0; i < 1024; ++i) {
    const float db = float(3 * i - 3069) / 32.0f;
    t.envelope[size_t(i)] = i32(std::pow(10.0f, db / 20.0f) * 4096.0f);
  }

  for (u32 i = 0; i < 65536; ++i) {
    const u32 tl = i & 0xFF, pan = (i >> 8) & 0xF, sdl = (i >> 13) & 7;
    const bool right_side = (i >> 12) & 1;
    static constexpr float tl_db[8] = {0.4f, 0.8f, 1.5f, 3.0f, 6.0f, 12.0f, 24.0f, 48.0f};
    float att = 0.0f;
    // Each set TL bit adds its own attenuation, so TL 0x81 gives 48.0 + 0.4 = 48.4 dB.
    for (int b = 0; b < 8; ++b)
      if (tl & (1u << b)) att += tl_db[b];
    const float e = std::pow(10.0f, -att / 20.0f);
    float p = 0.0f;
    // Pan 0xF mutes its side outright: p stays 0 instead of becoming the 45 dB its four bits would
    // add up to.
    if (pan != 0xF) {
      static constexpr float pan_db[4] = {3.0f, 6.0f, 12.0f, 24.0f};
      float pa = 0.0f;
      for (int b = 0; b < 4; ++b)
        if (pan & (1u << b)) pa += pan_db[b];
      p = std::pow(10.0f, -pa / 20.0f);
    }
    const float s = sdl == 0 ? 0.0f : std::pow(10.0f, send_db[sdl] / 20.0f);
    // Full level is 4 * 4096 = 16384, reached with TL 0, pan 0 and SDL 7. The pan factor p goes to
    // one side and the other keeps 1.0.
    t.left[i] = i32((right_side ? 1.0f : p) * 4.0f * e * s * 4096.0f);
    t.right[i] = i32((right_side ? p : 1.0f) * 4.0f * e * s * 4096.0f);
  }

  // Rates 0 and 1 are skipped and keep the zero step from the struct's initialisers.
  for (int r = 2; r < 64; ++r) {
    const double ta = attack_ms[r - 2], td = decay_ms[r - 2];
    // The step is 16.16 fixed point: 1023 envelope units spread over the time in samples at 44100
    // Hz. For 8100 ms that is 187. A time of 0 would divide by zero, so it gets 1024 << 16, enough
    // to cross the whole range in one sample.
    t.attack[size_t(r)] = ta == 0 ? 0x4000000 : i32(1023000.0 / (ta * 44100.0) * 65536.0);
    t.decay[size_t(r)] = i32(1023000.0 / (td * 44100.0) * 65536.0);
  }

  u32 noise = ScspTables::noise_seed;
  for (int i = 0; i < 256; ++i) {
    const size_t k = size_t(i);
    t.pitch_wave[0][k] = i < 128 ? i : i - 256;
    t.amp_wave[0][k] = 255 - i;
    t.pitch_wave[1][k] = i < 128 ? 127 : -128;
    t.amp_wave[1][k] = i < 128 ? 255 : 0;
    t.pitch_wave[2][k] = i < 64 ? 2 * i : i < 128 ? 255 - 2 * i : i < 192 ? 256 - 2 * i : 2 * i - 511;
    t.amp_wave[2][k] = i < 128 ? 255 - 2 * i : 2 * i - 256;
    // One draw per phase feeds both noise waves. Adding or dropping a draw would change
    // noise_after_waves as well as the waves.
    noise = scsp_noise_advance(noise);
    const i32 n = i32(noise & 0xFF);
    t.amp_wave[3][k] = n;
    t.pitch_wave[3][k] = 128 - n;
  }
  t.noise_after_waves = noise;

  for (int s = 0; s < 8; ++s) {
    for (int j = -128; j <= 128; ++j) {
      const float cents = float(j) * pitch_cents[s] / 128.0f;
      const i32 p = i32(std::pow(2.0f, cents / 1200.0f) * 256.0f);
      t.pitch_scale[size_t(s)][size_t(j + 128)] = p;
      // p has 256 as unity and the gain counts in sixteenths. At depth 7 and j = -128, p is 192,
      // so (3072 - 4096) * 50 >> 4 is -3200 and the factor 896.
      t.pitch_factor[size_t(s)][size_t(j + 128)] = (((p * 16 - 4096) * pitch_gain[s]) >> 4) + 4096;
    }
    for (int j = 0; j < 256; ++j) {
      const float db = -float(j) * amp_db[s] / 256.0f;
      t.amp_scale[size_t(s)][size_t(j)] = i32(std::pow(10.0f, db / 20.0f) * 256.0f);
    }
  }
  // This pass reads the waves and scales filled above, so it must come last.
  for (size_t w = 0; w < 4; ++w) {
    for (size_t s = 0; s < 8; ++s) {
      for (size_t p = 0; p < 256; ++p) {
        t.pitch_curve[w][s][p] = t.pitch_factor[s][size_t(t.pitch_wave[w][p] + 128)];
        t.amp_curve[w][s][p] = t.amp_scale[s][size_t(t.amp_wave[w][p])] * 16;
      }
    }
  }
}

}  // namespace

const ScspTables& scsp_tables() {
  // Built once and kept for the life of the process.
  static const ScspTables* const tables = [] {
    // The members' zero initialisers matter here, since build does not write every entry. The
    // object is never deleted, so returned references stay valid even during static destruction.
    auto* t = new ScspTables;
    build(*t);
    return t;
  }();
  return *tables;
}

}  // namespace vrn::hw
