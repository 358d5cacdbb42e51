#include "hw/sound/mpeg_audio.h"

#include <cmath>
#include <cstring>
#include <numbers>

#include "state/archive.h"

namespace vrn::hw {
namespace {

// Requantisation classes: levels, bits per sample, whether three samples
// share one code word, and the constants C and D of s = C * (fraction + D),
// the fraction being the code with its most significant bit inverted.
struct QuantClass {
  int levels;
  int bits;          // of one sample, or of the code word when grouped
  bool grouped;
  int fraction_bits; // width of one sample's fraction
};

constexpr QuantClass k_classes[17] = {
    {3, 5, true, 2},       {5, 7, true, 3},       {7, 3, false, 3},      {9, 10, true, 4},
    {15, 4, false, 4},     {31, 5, false, 5},     {63, 6, false, 6},     {127, 7, false, 7},
    {255, 8, false, 8},    {511, 9, false, 9},    {1023, 10, false, 10}, {2047, 11, false, 11},
    {4095, 12, false, 12}, {8191, 13, false, 13}, {16383, 14, false, 14},
    {32767, 15, false, 15}, {65535, 16, false, 16},
};

// One row of an allocation table: the width of the allocation field and the
// class each non-zero code selects.
struct AllocRow {
  int bits;
  i8 classes[15];
};

constexpr AllocRow k_row_high{4, {0, 2, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}};
constexpr AllocRow k_row_mid{4, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 16}};
constexpr AllocRow k_row_low{3, {0, 1, 2, 3, 4, 5, 16}};
constexpr AllocRow k_row_top{2, {0, 1, 16}};
constexpr AllocRow k_row_narrow_high{4, {0, 1, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}};
constexpr AllocRow k_row_narrow_low{3, {0, 1, 3, 4, 5, 6, 7}};

struct AllocTable {
  int sblimit;
  const AllocRow* rows[32];
};

// The four layer II allocation tables: 27 and 30 sub-bands for the higher
// bit rates, 8 and 12 for the lowest.
constexpr AllocTable make_wide(int sblimit) {
  AllocTable t{sblimit, {}};
  for (int sb = 0; sb < sblimit; ++sb) {
    t.rows[sb] = sb < 3 ? &k_row_high : sb < 11 ? &k_row_mid : sb < 23 ? &k_row_low : &k_row_top;
  }
  return t;
}
constexpr AllocTable make_narrow(int sblimit) {
  AllocTable t{sblimit, {}};
  for (int sb = 0; sb < sblimit; ++sb) t.rows[sb] = sb < 2 ? &k_row_narrow_high : &k_row_narrow_low;
  return t;
}
constexpr AllocTable k_tables[4] = {make_wide(27), make_wide(30), make_narrow(8), make_narrow(12)};

// Table by (single channel, sampling-frequency index), indexed by the bitrate
// index; -1 marks what layer II forbids (mono above 192 kbit/s, stereo at 32,
// 48, 56 and 80 kbit/s, the reserved index 15).
constexpr i8 k_table_select[2][3][16] = {
    {{0, -1, -1, -1, 2, -1, 2, 0, 0, 0, 1, 1, 1, 1, 1, -1},
     {0, -1, -1, -1, 2, -1, 2, 0, 0, 0, 0, 0, 0, 0, 0, -1},
     {0, -1, -1, -1, 3, -1, 3, 0, 0, 0, 1, 1, 1, 1, 1, -1}},
    {{0, 2, 2, 0, 0, 0, 1, 1, 1, 1, 1, -1, -1, -1, -1, -1},
     {0, 2, 2, 0, 0, 0, 0, 0, 0, 0, 0, -1, -1, -1, -1, -1},
     {0, 3, 3, 0, 0, 0, 1, 1, 1, 1, 1, -1, -1, -1, -1, -1}},
};

constexpr int k_bitrates[15] = {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384};
constexpr int k_rates[3] = {44100, 48000, 32000};

// The polyphase synthesis window in units of 2^-16. Entries 64n + 16 meet a
// matrixed value that is always zero; they are filled from the window's odd
// symmetry D[512 - i] = -D[i].
constexpr i32 k_window[512] = {
    0, -1, -1, -1, -1, -1, -1, -2, -2, -2, -2, -3, -3, -4, -4, -5,
    -5, -6, -7, -7, -8, -9, -10, -11, -13, -14, -16, -17, -19, -21, -24, -26,
    -29, -31, -35, -38, -41, -45, -49, -53, -58, -63, -68, -73, -79, -85, -91, -97,
    -104, -111, -117, -125, -132, -139, -147, -154, -161, -169, -176, -183, -190, -196, -202, -208,
    213, 218, 222, 225, 227, 228, 228, 227, 224, 221, 215, 208, 200, 189, 177, 163,
    146, 127, 106, 83, 57, 29, -2, -36, -72, -111, -153, -197, -244, -294, -347, -401,
    -459, -519, -581, -645, -711, -779, -848, -919, -991, -1064, -1137, -1210, -1283, -1356, -1428, -1498,
    -1567, -1634, -1698, -1759, -1817, -1870, -1919, -1962, -2001, -2032, -2057, -2075, -2085, -2087, -2080, -2063,
    2037, 2000, 1952, 1893, 1822, 1739, 1644, 1535, 1414, 1280, 1131, 970, 794, 605, 402, 185,
    -45, -288, -545, -814, -1095, -1388, -1692, -2006, -2330, -2663, -3004, -3351, -3705, -4063, -4425, -4788,
    -5153, -5517, -5879, -6237, -6589, -6935, -7271, -7597, -7910, -8209, -8491, -8755, -8998, -9219, -9416, -9585,
    -9727, -9838, -9916, -9959, -9966, -9935, -9863, -9750, -9592, -9389, -9139, -8840, -8492, -8092, -7640, -7134,
    6574, 5959, 5288, 4561, 3776, 2935, 2037, 1082, 70, -998, -2122, -3300, -4533, -5818, -7154, -8540,
    -9975, -11455, -12980, -14548, -16155, -17799, -19478, -21189, -22929, -24694, -26482, -28289, -30112, -31947, -33791, -35640,
    -37489, -39336, -41176, -43006, -44821, -46617, -48390, -50137, -51853, -53534, -55178, -56778, -58333, -59838, -61289, -62684,
    -64019, -65290, -66494, -67629, -68692, -69679, -70590, -71420, -72169, -72835, -73415, -73908, -74313, -74630, -74856, -74992,
    75038, 74992, 74856, 74630, 74313, 73908, 73415, 72835, 72169, 71420, 70590, 69679, 68692, 67629, 66494, 65290,
    64019, 62684, 61289, 59838, 58333, 56778, 55178, 53534, 51853, 50137, 48390, 46617, 44821, 43006, 41176, 39336,
    37489, 35640, 33791, 31947, 30112, 28289, 26482, 24694, 22929, 21189, 19478, 17799, 16155, 14548, 12980, 11455,
    9975, 8540, 7154, 5818, 4533, 3300, 2122, 998, -70, -1082, -2037, -2935, -3776, -4561, -5288, -5959,
    6574, 7134, 7640, 8092, 8492, 8840, 9139, 9389, 9592, 9750, 9863, 9935, 9966, 9959, 9916, 9838,
    9727, 9585, 9416, 9219, 8998, 8755, 8491, 8209, 7910, 7597, 7271, 6935, 6589, 6237, 5879, 5517,
    5153, 4788, 4425, 4063, 3705, 3351, 3004, 2663, 2330, 2006, 1692, 1388, 1095, 814, 545, 288,
    45, -185, -402, -605, -794, -970, -1131, -1280, -1414, -1535, -1644, -1739, -1822, -1893, -1952, -2000,
    2037, 2063, 2080, 2087, 2085, 2075, 2057, 2032, 2001, 1962, 1919, 1870, 1817, 1759, 1698, 1634,
    1567, 1498, 1428, 1356, 1283, 1210, 1137, 1064, 991, 919, 848, 779, 711, 645, 581, 519,
    459, 401, 347, 294, 244, 197, 153, 111, 72, 36, 2, -29, -57, -83, -106, -127,
    -146, -163, -177, -189, -200, -208, -215, -221, -224, -227, -228, -228, -227, -225, -222, -218,
    213, 208, 202, 196, 190, 183, 176, 169, 161, 154, 147, 139, 132, 125, 117, 111,
    104, 97, 91, 85, 79, 73, 68, 63, 58, 53, 49, 45, 41, 38, 35, 31,
    29, 26, 24, 21, 19, 17, 16, 14, 13, 11, 10, 9, 8, 7, 7, 6,
    5, 5, 4, 4, 3, 3, 2, 2, 2, 2, 1, 1, 1, 1, 1, 1,
};

// Scale factors: 2^(1 - i/3) for indexes 0 to 62; 63 is not a scale factor
// and gives silence.
struct ScaleTable {
  double v[64];
  ScaleTable() {
    for (int i = 0; i < 63; ++i) v[i] = std::exp2(1.0 - i / 3.0);
    v[63] = 0.0;
  }
};
const ScaleTable k_scale;

double dequantise(const QuantClass& q, u32 code) {
  const int half = 1 << (q.fraction_bits - 1);
  const double fraction = double(i32(code) - half) / half;
  const double c = double(1 << (q.grouped ? q.fraction_bits : q.bits)) / q.levels;
  const double d = q.grouped ? 0.5 : 1.0 / half;
  return c * (fraction + d);
}

}  // namespace

struct mpeg_audio::Frame {
  i32 start = 0;  // bit position of the sync word
  i64 sample_end = 0;
  int bitrate_index = 0, rate_index = 0, padding = 0, mode = 0, mode_ext = 0;
  int channels = 2, table = 0, sblimit = 0, bound = 0;
  i32 allocation[2][32] = {};
  i32 scfsi[2][32] = {};
  i32 scf_index[2][3][32] = {};
};

mpeg_audio::mpeg_audio(std::span<const u8> rom) : m_rom(rom) {
  for (int i = 0; i < 32; ++i) {
    for (int j = 0; j < 32; ++j) m_cos[i][j] = std::cos(i * (2 * j + 1) * std::numbers::pi / 64);
  }
}

u32 mpeg_audio::read_bits(i32& position, int n) const {
  u32 value = 0;
  for (int i = 0; i < n; ++i) {
    const i64 bit = i64(position) + i;
    u32 b = 0;
    if (bit >= 0 && u64(bit >> 3) < m_rom.size()) b = (m_rom[size_t(bit >> 3)] >> (7 - (bit & 7))) & 1;
    value = (value << 1) | b;
  }
  position += n;
  return value;
}

u32 mpeg_audio::take(int n) {
  if (i64(m_pos) + n > m_limit) throw limit_hit{};
  return read_bits(m_pos, n);
}

bool mpeg_audio::parse_header(Frame& f) {
  f.start = m_pos - 12;
  const u32 form = take(3);
  // Only MPEG-1 (ID bit 1) layer II (layer field 2) is decoded.
  const u32 id = form >> 2, layer = form & 3;
  if (id != 1 || layer != 2 || !(m_accepted_forms & 2)) return false;
  const u32 protection = take(1);
  f.bitrate_index = int(take(4));
  f.rate_index = int(take(2));
  f.padding = int(take(1));
  take(1);  // private
  f.mode = int(take(2));
  f.mode_ext = int(take(2));
  take(2);  // copyright, original
  take(2);  // emphasis
  if (f.rate_index == 3) return false;
  f.channels = f.mode == 3 ? 1 : 2;
  const int table = k_table_select[f.channels == 1][f.rate_index][f.bitrate_index];
  if (table < 0) return false;
  if (protection == 0) take(16);  // the CRC is not checked
  f.table = table;
  f.sblimit = k_tables[table].sblimit;
  f.bound = f.sblimit;
  if (f.mode == 1) f.bound = std::min(f.sblimit, 4 + 4 * f.mode_ext);
  return true;
}

bool mpeg_audio::parse_layout(Frame& f) {
  const AllocTable& t = k_tables[f.table];
  for (int sb = 0; sb < f.sblimit; ++sb) {
    const AllocRow& row = *t.rows[sb];
    for (int ch = 0; ch < (sb < f.bound ? f.channels : 1); ++ch) {
      const u32 code = take(row.bits);
      f.allocation[ch][sb] = code ? 1 + row.classes[code - 1] : 0;
    }
    if (sb >= f.bound) f.allocation[1][sb] = f.allocation[0][sb];
  }
  for (int sb = 0; sb < f.sblimit; ++sb) {
    for (int ch = 0; ch < f.channels; ++ch) {
      if (f.allocation[ch][sb]) f.scfsi[ch][sb] = i32(take(2));
    }
  }
  for (int sb = 0; sb < f.sblimit; ++sb) {
    for (int ch = 0; ch < f.channels; ++ch) {
      if (!f.allocation[ch][sb]) continue;
      auto part = [&](int p) -> i32& { return f.scf_index[ch][p][sb]; };
      switch (f.scfsi[ch][sb]) {
        case 0: part(0) = i32(take(6)); part(1) = i32(take(6)); part(2) = i32(take(6)); break;
        case 1: part(0) = part(1) = i32(take(6)); part(2) = i32(take(6)); break;
        case 2: part(0) = part(1) = part(2) = i32(take(6)); break;
        default: part(0) = i32(take(6)); part(1) = part(2) = i32(take(6)); break;
      }
    }
  }
  i64 per_granule = 0;
  for (int sb = 0; sb < f.sblimit; ++sb) {
    for (int ch = 0; ch < (sb < f.bound ? f.channels : 1); ++ch) {
      if (!f.allocation[ch][sb]) continue;
      const QuantClass& q = k_classes[f.allocation[ch][sb] - 1];
      per_granule += q.grouped ? q.bits : 3 * q.bits;
    }
  }
  f.sample_end = i64(m_pos) + 12 * per_granule;
  return true;
}

// Frame length in bits from the header, 0 for free-format frames.
static i64 frame_bits(int bitrate_index, int rate_index, int padding) {
  if (bitrate_index == 0) return 0;
  return (i64(144000) * k_bitrates[bitrate_index] / k_rates[rate_index] + padding) * 8;
}

bool mpeg_audio::fits_own_length(const Frame& f) {
  const i64 length = frame_bits(f.bitrate_index, f.rate_index, f.padding);
  return length == 0 || f.sample_end <= f.start + length;
}

bool mpeg_audio::decode_frame(i32& position, i32 limit, std::span<i16> out, i32& samples,
                              i32& rate, i32& channels) {
  // Never read past the ROM, whatever limit the caller asks for.
  const i64 rom_bits = i64(m_rom.size()) * 8;
  if (i64(limit) > rom_bits) limit = i32(std::min<i64>(rom_bits, INT32_MAX));
  if (position < 0 || i64(limit) - position < 16) return false;

  m_pos = position;
  m_limit = limit;
  Frame f;
  try {
    u32 sync = read_bits(m_pos, 12);
    for (;;) {
      while (sync != 0xFFF && m_pos < m_limit) sync = ((sync << 1) | read_bits(m_pos, 1)) & 0xFFF;
      if (i64(m_limit) - m_pos < 4) return false;
      const i32 after_sync = m_pos;
      f = Frame{};
      // A header whose frame cannot hold its own samples is a chance run of
      // ones inside other data (the payload of another layer's frame, say).
      if (parse_header(f) && parse_layout(f) && fits_own_length(f)) break;
      // Not a frame we decode: resume the search one bit further on.
      m_pos = after_sync;
      sync = ((sync << 1) | read_bits(m_pos, 1)) & 0xFFF;
    }
  } catch (const limit_hit&) {
    return false;
  }
  // The samples must fit before the limit before anything of the decoder's
  // history is touched, so a cut-off frame leaves it exactly as it was.
  if (f.sample_end > m_limit) return false;
  if (out.size() < size_t(samples_per_frame * f.channels)) return false;

  m_rate_index = f.rate_index;
  m_granules = 36;
  m_table = f.table;
  m_reserved = 0;
  m_channels = f.channels;
  m_sblimit = f.sblimit;
  m_bound = f.bound;
  std::memcpy(m_allocation, f.allocation, sizeof m_allocation);
  std::memcpy(m_scfsi, f.scfsi, sizeof m_scfsi);
  std::memcpy(m_scf_index, f.scf_index, sizeof m_scf_index);
  for (int ch = 0; ch < 2; ++ch) {
    for (int p = 0; p < 3; ++p) {
      for (int sb = 0; sb < 32; ++sb) m_scf[ch][p][sb] = k_scale.v[m_scf_index[ch][p][sb] & 63];
    }
  }
  decode_samples(f, out.data());

  // Padding and ancillary data after the samples belong to the frame: step
  // over them so that their bits are never taken for the next sync word.
  if (const i64 length = frame_bits(f.bitrate_index, f.rate_index, f.padding)) {
    const i64 end = f.start + length;
    if (end > m_pos && end <= m_limit) m_pos = i32(end);
  }
  if (m_alignment) m_pos = i32((i64(m_pos) + m_alignment) & ~i64(m_alignment));
  position = m_pos;
  samples = samples_per_frame;
  rate = k_rates[f.rate_index];
  channels = f.channels;
  return true;
}

void mpeg_audio::decode_samples(const Frame& f, i16* out) {
  const int nch = f.channels;
  for (int gr = 0; gr < 12; ++gr) {
    const int part = gr / 4;
    for (int sb = 0; sb < 32; ++sb) {
      for (int ch = 0; ch < 2; ++ch) {
        for (int s = 0; s < 3; ++s) m_samples[ch][s][sb] = 0.0;
      }
      if (sb >= m_sblimit) continue;
      const bool shared = sb >= m_bound;
      for (int ch = 0; ch < (shared ? 1 : nch); ++ch) {
        if (!m_allocation[ch][sb]) continue;
        const QuantClass& q = k_classes[m_allocation[ch][sb] - 1];
        double v[3];
        if (q.grouped) {
          u32 code = read_bits(m_pos, q.bits);
          for (double& x : v) {
            x = dequantise(q, code % u32(q.levels));
            code /= u32(q.levels);
          }
        } else {
          for (double& x : v) x = dequantise(q, read_bits(m_pos, q.bits));
        }
        if (shared) {
          for (int c = 0; c < nch; ++c) {
            for (int s = 0; s < 3; ++s) m_samples[c][s][sb] = v[s] * m_scf[c][part][sb];
          }
        } else {
          for (int s = 0; s < 3; ++s) m_samples[ch][s][sb] = v[s] * m_scf[ch][part][sb];
        }
      }
    }
    for (int s = 0; s < 3; ++s) {
      for (int ch = 0; ch < nch; ++ch) {
        std::memcpy(m_matrix_in[ch], m_samples[ch][s], sizeof m_matrix_in[ch]);
        synthesize(ch, out + (gr * 3 + s) * 32 * nch + ch, nch);
      }
    }
  }
}

void mpeg_audio::synthesize(int ch, i16* out, int stride) {
  double* buf = m_synth[ch];
  i32& pos = m_synth_pos[ch];
  pos -= 32;
  if (pos < 0) {
    std::memmove(buf + 544, buf, 480 * sizeof(double));
    pos = 512;
  }
  double* u = buf + pos;
  const double* in = m_matrix_in[ch];
  for (int i = 0; i < 32; ++i) {
    double acc = 0.0;
    for (int k = 0; k < 32; ++k) acc += m_cos[i][k] * in[k];
    u[i] = acc;
  }
  // The 64 values of each matrixed block follow from its 32 stored ones by
  // the cosine's symmetries; even blocks use the first half of the 64,
  // odd blocks the second.
  constexpr double scale = 1.0 / 65536.0;
  for (int j = 0; j < 32; ++j) {
    double acc = 0.0;
    for (int b = 0; b < 16; b += 2) {
      const double* ue = buf + pos + 32 * b;
      const double* uo = ue + 32;
      const double ve = j < 16 ? ue[16 + j] : j == 16 ? 0.0 : -ue[48 - j];
      const double vo = j < 16 ? -uo[16 - j] : -uo[j - 16];
      acc += k_window[32 * b + j] * ve + k_window[32 * b + 32 + j] * vo;
    }
    const double x = acc * scale * 32768.0 + 0.5;
    i16 sample;
    if (!(x == x)) sample = 0;  // a restored state can hold anything
    else if (x <= -32768.0) sample = -32768;
    else if (x >= 32767.0) sample = 32767;
    else sample = i16(x);
    out[j * stride] = sample;
  }
}

void mpeg_audio::serialize(Archive& ar) {
  ar.io_i32(m_rate_index);
  ar.io_i32(m_granules);
  ar.io_i32(m_table);
  ar.io_i32(m_reserved);
  ar.io_i32(m_channels);
  ar.io_i32(m_sblimit);
  ar.io_i32(m_bound);
  for (auto& ch : m_allocation) ar.io_array(ch);
  for (auto& ch : m_scfsi) ar.io_array(ch);
  for (auto& ch : m_scf_index) for (auto& p : ch) ar.io_array(p);
  for (auto& ch : m_scf) for (auto& p : ch) ar.io_array(p);
  for (auto& ch : m_samples) for (auto& p : ch) ar.io_array(p);
  for (auto& ch : m_matrix_in) ar.io_array(ch);
  for (auto& ch : m_synth) ar.io_array(ch);
  ar.io_array(m_synth_pos);
  // The cosine matrix is part of the layout but is a constant: what a state
  // holds there is read past and the computed matrix kept.
  double cos_copy[32][32];
  std::memcpy(cos_copy, m_cos, sizeof cos_copy);
  for (auto& row : cos_copy) ar.io_array(row);
  ar.io_i32(m_pos);
  ar.io_i32(m_limit);
  if (!ar.loading()) return;
  // Restored values that index tables must be in range.
  bool bad = m_rate_index < 0 || m_rate_index > 2 || m_table < 0 || m_table > 3 ||
             m_channels < 1 || m_channels > 2 || m_sblimit < 0 || m_sblimit > 32 ||
             m_bound < 0 || m_bound > m_sblimit;
  for (i32 p : m_synth_pos) bad |= p < 0 || p > 512;
  for (auto& ch : m_allocation) for (i32 a : ch) bad |= a < 0 || a > 17;
  for (auto& ch : m_scf_index) for (auto& p : ch) for (i32 s : p) bad |= s < 0 || s > 63;
  if (bad) {
    ar.fail();
    m_synth_pos[0] = m_synth_pos[1] = 512;
    std::memset(m_allocation, 0, sizeof m_allocation);
    std::memset(m_scf_index, 0, sizeof m_scf_index);
    m_rate_index = m_table = 0;
    m_channels = 2;
    m_sblimit = m_bound = 0;
  }
}

}  // namespace vrn::hw
