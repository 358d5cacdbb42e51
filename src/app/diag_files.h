#pragma once
// The image and sound files of the diagnostic dumps: binary PGM and PPM
// pictures and 16-bit stereo WAV captures. Each writer logs its own failure
// and reports it through its result.
#include <span>
#include <string>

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

// The largest sample count a WAV file can hold (its RIFF size is data + 36).
inline constexpr u64 max_wav_samples = (0xffffffffull - 36) / 2;

}  // namespace vrn::diag
