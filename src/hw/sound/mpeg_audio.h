#pragma once
// MPEG-1 audio layer II decoder of the digital sound boards. It decodes one
// frame per call straight out of the MPEG ROM, at a bit position and up to a
// bit limit, and keeps its synthesis history between calls so that frames
// join without clicks.
#include <span>

#include "base/types.h"

namespace vrn {
class Archive;
}

namespace vrn::hw {

class mpeg_audio {
 public:
  // Raised by a field read that would pass the frame's bit limit; caught
  // inside decode_frame, never seen by callers.
  struct limit_hit {};

  static constexpr int samples_per_frame = 1152;
  static constexpr int max_output_samples = 2 * samples_per_frame;

  // `rom` is the whole MPEG ROM; bits past its end are never read.
  explicit mpeg_audio(std::span<const u8> rom);

  // Decodes the next frame at or after `position` (in bits), reading nothing
  // at or past `limit`. On success `position` moves past the frame, `out`
  // (at least 1152 per channel, else the call fails) holds 1152 samples per channel,
  // interleaved, and the three results are set. On failure (too little data,
  // no frame before the limit, a frame cut off by the limit) only the
  // decoder's own read position changes.
  bool decode_frame(i32& position, i32 limit, std::span<i16> out, i32& samples, i32& rate,
                    i32& channels);

  // The next n bits (0 to 32) at `position`, most significant first, bit 7
  // of each byte first; advances the position. Bits outside the ROM read 0.
  u32 read_bits(i32& position, int n) const;

  void serialize(Archive& ar);

 private:
  struct Frame;
  bool parse_header(Frame& f);
  bool parse_layout(Frame& f);
  static bool fits_own_length(const Frame& f);
  void decode_samples(const Frame& f, i16* out);
  void synthesize(int ch, i16* out, int stride);
  u32 take(int n);

  std::span<const u8> m_rom;
  u32 m_accepted_forms = 2;  // bit 1: MPEG-1 layer II
  u32 m_alignment = 0;       // mask applied to the position after a frame

  i32 m_rate_index = 0;
  i32 m_granules = 36;
  i32 m_table = 0;
  i32 m_reserved = 0;
  i32 m_channels = 2;
  i32 m_sblimit = 0;
  i32 m_bound = 0;

  // Quantisation class per channel and sub-band, 0 = nothing allocated,
  // else 1 + the index into the class table.
  i32 m_allocation[2][32] = {};
  i32 m_scfsi[2][32] = {};
  i32 m_scf_index[2][3][32] = {};
  double m_scf[2][3][32] = {};
  double m_samples[2][3][32] = {};
  double m_matrix_in[2][32] = {};
  // Per channel: the last 16 blocks of 32 matrixed values, newest first from
  // m_synth_pos.
  double m_synth[2][1024] = {};
  i32 m_synth_pos[2] = {512, 512};
  double m_cos[32][32];

  i32 m_pos = 0;
  i32 m_limit = 0;
};

}  // namespace vrn::hw
