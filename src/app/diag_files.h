#pragma once
// The image and sound files of the diagnostic dumps: binary PGM and PPM
// pictures and 16-bit stereo WAV captures. Each writer logs its own failure
// and reports it through its result.
#include <cstdio>
#include <span>
#include <string>
#include <vector>

#include "base/types.h"

namespace vrn::diag {

inline constexpr u32 frame_width = 496;
inline constexpr u32 frame_height = 384;

// "P5" grey image of width x height bytes; bytes missing from a short span
// are written as 0.
bool write_pgm(const std::string& path, std::span<const u8> bytes, u32 width, u32 height);
// "P6" 496 x 384 image of premultiplied RGBA pixels (red in bits 0-7, alpha
// in 24-31) laid over `background` (0xBBGGRR); missing pixels count as 0.
bool write_ppm_over(const std::string& path, std::span<const u32> pixels, u32 background);
// Interleaved stereo samples as a 16-bit PCM WAV file. A capture too long for
// the format's 32-bit size fields is refused rather than written with wrapped
// sizes.
bool write_wav(const std::string& path, std::span<const i16> samples, u32 rate);

// The 44-byte header of a 16-bit stereo PCM WAV file holding `data_size`
// bytes of samples.
std::vector<u8> wav_header(u32 data_size, u32 rate);

// The largest sample count a WAV file can hold (its RIFF size is data + 36).
inline constexpr u64 max_wav_samples = (0xffffffffull - 36) / 2;

// A --dump-audio capture written as the samples come: they go to a temporary
// file beside the target, the header is written last and the file then takes
// the target's name, so an interrupted run leaves no half-written WAV behind.
// Past the format's size limit later samples are dropped, with one warning.
class WavStream {
 public:
  WavStream() = default;
  WavStream(const WavStream&) = delete;
  WavStream& operator=(const WavStream&) = delete;
  ~WavStream();  // finishes an open capture

  bool open(const std::string& path, u32 rate);
  bool is_open() const { return m_file != nullptr; }
  // Interleaved stereo samples; an odd last sample is dropped.
  void append(std::span<const i16> samples);
  // Writes the header, closes and renames; false (logged) on any failure, in
  // which case the temporary file is removed. Later calls, and a call after
  // a failed open, give the same answer; a stream never opened gives true.
  bool finish();

  u64 samples() const { return m_samples; }
  bool full() const { return m_full; }
  // Tests lower the limit to reach it quickly.
  void set_limit(u64 samples) { m_limit = samples; }

 private:
  std::FILE* m_file = nullptr;
  std::string m_path;
  std::string m_temp;
  u32 m_rate = 0;
  u64 m_samples = 0;
  u64 m_limit = max_wav_samples;
  bool m_full = false;
  bool m_ok = true;
  std::vector<u8> m_chunk;
};

}  // namespace vrn::diag
