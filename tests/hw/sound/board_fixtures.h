#pragma once
// What the sound-board tests share: MPEG streams made at test time by sox and
// twolame, the programs assembled at build time, and small sample helpers.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "base/file_util.h"
#include "base/types.h"
#include "state/archive.h"

namespace vrn::hw::test {

struct StreamSpec {
  double seconds = 1.0;
  double left_hz = 440.0;
  double right_hz = 440.0;  // ignored for mono
  bool mono = false;
  u32 kbps = 192;
  bool crc = false;
  double gain_db = -6.0;
};

// An MPEG-1 layer II stream at 32 kHz: a sine on each side. Empty (and a
// test failure) when a tool is missing.
inline std::vector<u8> make_stream(const StreamSpec& s) {
  char dir_template[] = "/tmp/vrn_mpeg_XXXXXX";
  const char* dir = mkdtemp(dir_template);
  if (!dir) {
    ADD_FAILURE() << "cannot make a temporary folder";
    return {};
  }
  const std::string wav = std::string(dir) + "/in.wav";
  const std::string mp2 = std::string(dir) + "/out.mp2";
  char synth[256];
  if (s.mono)
    std::snprintf(synth, sizeof synth, "synth %g sine %g", s.seconds, s.left_hz);
  else
    std::snprintf(synth, sizeof synth, "synth %g sine %g sine %g", s.seconds, s.left_hz, s.right_hz);
  char command[768];
  std::snprintf(command, sizeof command,
                "sox -n -r 32000 -c %d -b 16 %s %s gain %g && twolame --quiet -m %s -b %u %s %s %s",
                s.mono ? 1 : 2, wav.c_str(), synth, s.gain_db, s.mono ? "m" : "s", s.kbps,
                s.crc ? "-p" : "", wav.c_str(), mp2.c_str());
  const int rc = std::system(command);
  std::vector<u8> out = read_file(mp2).value_or(std::vector<u8>{});
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
  if (rc != 0 || out.empty()) ADD_FAILURE() << "sox or twolame failed: " << command;
  return out;
}

// A program assembled at build time.
inline std::vector<u8> load_program(const std::string& name) {
  const std::string path = std::string(SOUND_PROGRAM_DIR) + "/" + name;
  auto bytes = read_file(path);
  if (!bytes) ADD_FAILURE() << "missing " << path;
  return bytes.value_or(std::vector<u8>{});
}

// The strongest frequency in one channel of interleaved stereo, by counting
// rising zero crossings over the whole span.
inline double crossing_hz(const std::vector<i16>& stereo, int channel, double rate) {
  long crossings = 0;
  size_t first = 0, last = 0;
  for (size_t i = 2 + size_t(channel); i < stereo.size(); i += 2) {
    if (stereo[i - 2] < 0 && stereo[i] >= 0) {
      if (crossings == 0) first = i / 2;
      last = i / 2;
      ++crossings;
    }
  }
  if (crossings < 2) return 0;
  return double(crossings - 1) * rate / double(last - first);
}

inline double rms(const std::vector<i16>& stereo, int channel) {
  double sum = 0;
  size_t n = 0;
  for (size_t i = size_t(channel); i < stereo.size(); i += 2, ++n) sum += double(stereo[i]) * stereo[i];
  return n ? std::sqrt(sum / double(n)) : 0.0;
}

// A crafted state for the refused-load tests: the image cut by `from_end`
// bytes (width 0), or the `width` bytes `from_end` before its end replaced
// by `value`, least significant byte first.
struct Tamper {
  const char* name;
  size_t from_end;
  u64 value;
  int width;
};

inline void tamper(std::vector<u8>& image, const Tamper& t) {
  ASSERT_GT(image.size(), t.from_end);
  if (t.width == 0) {
    image.resize(image.size() - t.from_end);
    return;
  }
  const size_t at = image.size() - t.from_end;
  for (int i = 0; i < t.width; ++i) image[at + size_t(i)] = u8(t.value >> (8 * i));
}

template <class Part>
std::vector<u8> saved(Part& part) {
  std::vector<u8> image;
  Archive out(image);
  part.serialize(out);
  return image;
}

// Loading `image` into `part` fails and leaves its state as it was.
template <class Part>
void expect_refused_and_kept(Part& part, const std::vector<u8>& image) {
  const std::vector<u8> before = saved(part);
  Archive in{std::span<const u8>(image)};
  part.serialize(in);
  EXPECT_TRUE(in.failed());
  EXPECT_EQ(saved(part), before);
}

}  // namespace vrn::hw::test
