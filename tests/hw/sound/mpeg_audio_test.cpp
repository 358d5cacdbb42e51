#include "hw/sound/mpeg_audio.h"

#include <gtest/gtest.h>

#include <array>
#include <random>
#include <vector>

#include "state/archive.h"

namespace vrn::hw {
namespace {

// Builds layer II frames bit by bit: 48 kHz, 192 kbit/s (table of 27
// sub-bands), with a few sub-bands allocated in a fixed pattern.
class FrameWriter {
 public:
  void put(u32 value, int width) {
    for (int i = width - 1; i >= 0; --i) m_bits.push_back((value >> i) & 1);
  }
  size_t bits() const { return m_bits.size(); }
  std::vector<u8> bytes() const {
    std::vector<u8> out((m_bits.size() + 7) / 8, 0);
    for (size_t i = 0; i < m_bits.size(); ++i) out[i / 8] |= u8(m_bits[i] << (7 - i % 8));
    return out;
  }
  // One frame, `mono` or stereo; sub-bands 0-2 get 7 levels (3-bit codes),
  // the sample codes follow `seed`.
  void frame(bool mono, int seed, int form = 6, int bitrate_index = 10) {
    const size_t start = bits();
    put(0xFFF, 12);
    put(u32(form), 3);
    put(1, 1);              // no CRC
    put(u32(bitrate_index), 4);
    put(1, 2);              // 48 kHz
    put(0, 1);
    put(0, 1);
    put(mono ? 3 : 0, 2);
    put(0, 2);
    put(0, 4);
    const int nch = mono ? 1 : 2;
    for (int sb = 0; sb < 27; ++sb) {
      const int width = sb < 11 ? 4 : sb < 23 ? 3 : 2;
      for (int ch = 0; ch < nch; ++ch) put(sb < 3 ? 2 : 0, width);
    }
    for (int sb = 0; sb < 3; ++sb)
      for (int ch = 0; ch < nch; ++ch) put(2, 2);  // one scale factor for all parts
    for (int sb = 0; sb < 3; ++sb)
      for (int ch = 0; ch < nch; ++ch) put(u32(6 + sb), 6);
    u32 code = u32(seed);
    for (int gr = 0; gr < 12; ++gr)
      for (int sb = 0; sb < 3; ++sb)
        for (int ch = 0; ch < nch; ++ch)
          for (int s = 0; s < 3; ++s) {
            code = code * 1103515245u + 12345u;
            put((code >> 16) % 7, 3);
          }
    while (bits() - start < 576 * 8) put(0, 1);  // the frame's full length
  }

 private:
  std::vector<u8> m_bits;
};

struct Decoded {
  bool ok;
  i32 position, samples, rate, channels;
  std::vector<i16> pcm;
};

Decoded decode(mpeg_audio& d, i32 position, i32 limit) {
  Decoded r{};
  r.pcm.assign(mpeg_audio::max_output_samples, 0x5555);
  r.position = position;
  r.ok = d.decode_frame(r.position, limit, r.pcm, r.samples, r.rate, r.channels);
  return r;
}

std::vector<u8> state_of(mpeg_audio& d) {
  std::vector<u8> out;
  Archive ar(out);
  d.serialize(ar);
  return out;
}

TEST(MpegAudio, stereo_and_mono_frames_report_their_shape) {
  for (bool mono : {false, true}) {
    FrameWriter w;
    w.frame(mono, 1);
    const auto rom = w.bytes();
    mpeg_audio d(rom);
    const auto r = decode(d, 0, i32(rom.size() * 8));
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.samples, 1152);
    EXPECT_EQ(r.rate, 48000);
    EXPECT_EQ(r.channels, mono ? 1 : 2);
    EXPECT_EQ(r.position, 576 * 8) << "position moves to the end of the frame";
    // A single-channel frame writes 1152 samples and leaves the rest alone.
    EXPECT_EQ(r.pcm[mono ? 1152 : 2303] == 0x5555, mono);
  }
}

TEST(MpegAudio, too_little_data_fails_without_moving) {
  FrameWriter w;
  w.frame(true, 1);
  const auto rom = w.bytes();
  mpeg_audio d(rom);
  for (i32 limit : {0, 8, 15}) {
    const auto r = decode(d, 0, limit);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.position, 0);
  }
  // No sync word at all before the limit.
  const std::vector<u8> zeros(4096, 0);
  mpeg_audio z(zeros);
  EXPECT_FALSE(decode(z, 0, 4096 * 8).ok);
}

TEST(MpegAudio, junk_and_other_layers_are_passed_over) {
  FrameWriter clean;
  clean.frame(false, 3);
  FrameWriter dirty;
  for (int i = 0; i < 37; ++i) dirty.put(0x5A, 7);  // bits that never make twelve ones
  dirty.put(0xFFF, 12);
  dirty.put(5, 3);  // MPEG-1 layer III header
  dirty.put(0x122, 9);  // ending in ones it would make the next sync look like layer II
  dirty.put(0xFFF, 12);
  dirty.put(2, 3);  // MPEG-2 layer II header
  dirty.put(0x77, 8);
  const size_t lead = dirty.bits();
  dirty.frame(false, 3);
  const auto a = clean.bytes();
  const auto b = dirty.bytes();
  mpeg_audio da(a), db(b);
  const auto ra = decode(da, 0, i32(a.size() * 8));
  const auto rb = decode(db, 0, i32(b.size() * 8));
  ASSERT_TRUE(ra.ok);
  ASSERT_TRUE(rb.ok);
  EXPECT_EQ(ra.pcm, rb.pcm);
  EXPECT_EQ(size_t(rb.position), lead + 576 * 8);
}

TEST(MpegAudio, forbidden_headers_resume_the_search) {
  // Mono at 384 kbit/s and the reserved bitrate index are not layer II frames.
  for (int bitrate_index : {14, 15}) {
    FrameWriter w;
    w.frame(true, 5, 6, bitrate_index);
    const size_t lead = w.bits();
    w.frame(true, 5);
    const auto rom = w.bytes();
    mpeg_audio d(rom);
    const auto r = decode(d, 0, i32(rom.size() * 8));
    ASSERT_TRUE(r.ok) << bitrate_index;
    EXPECT_GE(size_t(r.position), lead + 576 * 8) << bitrate_index;
  }
}

TEST(MpegAudio, cut_off_frame_leaves_decoder_and_position_alone) {
  FrameWriter w;
  w.frame(false, 1);
  w.frame(false, 2);
  const auto rom = w.bytes();
  mpeg_audio d(rom);
  const auto first = decode(d, 0, i32(rom.size() * 8));
  ASSERT_TRUE(first.ok);
  const auto before = state_of(d);
  // Cut the second frame in the middle of its samples (they take bits 212
  // to 859 of a stereo frame here).
  const i32 cut = first.position + 500;
  const auto r = decode(d, first.position, cut);
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.position, first.position);
  auto after = state_of(d);
  // Only the internal read position and limit (the last eight bytes) move.
  ASSERT_EQ(after.size(), before.size());
  EXPECT_TRUE(std::equal(before.begin(), before.end() - 8, after.begin()));
  // The full frame still decodes as if nothing happened.
  mpeg_audio fresh(rom);
  decode(fresh, 0, i32(rom.size() * 8));
  EXPECT_EQ(decode(d, first.position, i32(rom.size() * 8)).pcm,
            decode(fresh, first.position, i32(rom.size() * 8)).pcm);
}

TEST(MpegAudio, limit_past_the_rom_is_clamped) {
  FrameWriter w;
  w.frame(true, 1);
  auto rom = w.bytes();
  rom.resize(40);  // a mono frame's samples end at bit 468
  mpeg_audio d(rom);
  EXPECT_FALSE(decode(d, 0, 1 << 30).ok);
  EXPECT_FALSE(decode(d, -64, 1 << 30).ok);
}

TEST(MpegAudio, state_round_trip_continues_identically) {
  FrameWriter w;
  for (int i = 0; i < 4; ++i) w.frame(false, 10 + i);
  const auto rom = w.bytes();
  const i32 limit = i32(rom.size() * 8);
  mpeg_audio a(rom);
  i32 pos = 0;
  for (int i = 0; i < 2; ++i) pos = decode(a, pos, limit).position;
  const auto image = state_of(a);
  EXPECT_EQ(image.size(), 28u + 256 + 256 + 768 + 1536 + 1536 + 512 + 16384 + 8 + 8192 + 4 + 4);

  mpeg_audio b(rom);
  Archive load{std::span<const u8>(image)};
  b.serialize(load);
  ASSERT_FALSE(load.failed());
  for (int i = 0; i < 2; ++i) {
    const auto ra = decode(a, pos, limit);
    const auto rb = decode(b, pos, limit);
    ASSERT_TRUE(ra.ok);
    EXPECT_EQ(ra.pcm, rb.pcm);
    pos = ra.position;
  }
}

TEST(MpegAudio, state_with_out_of_range_values_is_refused) {
  const std::vector<u8> rom(16, 0);
  mpeg_audio a(rom);
  auto image = state_of(a);
  struct Case {
    const char* what;
    size_t offset;
    u8 value;
  } cases[] = {
      {"synthesis position", 28 + 256 + 256 + 768 + 1536 + 1536 + 512 + 16384, 0xFF},
      {"allocation class", 28, 40},
      {"channel count", 16, 9},
  };
  for (const auto& c : cases) {
    auto bad = image;
    bad[c.offset] = c.value;
    mpeg_audio b(rom);
    Archive load{std::span<const u8>(bad)};
    b.serialize(load);
    EXPECT_TRUE(load.failed()) << c.what;
  }
}

TEST(MpegAudio, random_bytes_never_fault) {
  std::mt19937 rng(1234);
  for (int round = 0; round < 50; ++round) {
    std::vector<u8> rom(2000 + rng() % 3000);
    for (auto& b : rom) b = u8(rng());
    // Plant headers so that decoding gets past the sync search often.
    for (int k = 0; k < 8; ++k) {
      const size_t at = rng() % (rom.size() - 4);
      rom[at] = 0xFF;
      rom[at + 1] = 0xF0 | u8(rng() & 0x0F) | 0x04;
    }
    mpeg_audio d(rom);
    i32 pos = 0;
    for (int i = 0; i < 20; ++i) {
      auto r = decode(d, pos, i32(rom.size() * 8));
      if (!r.ok) break;
      ASSERT_GT(r.position, pos);
      pos = r.position;
    }
  }
}

}  // namespace
}  // namespace vrn::hw
