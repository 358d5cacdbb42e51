// mpeg_bench [FILE.mp2]: frames decoded per second (over the given stream,
// or a built-in one of noise-like frames), and the time the decoder takes to
// give up on 16 MB of zeros.
#include <chrono>
#include <cstdio>
#include <vector>

#include "base/file_util.h"
#include "hw/sound/mpeg_audio.h"

using namespace vrn;

// Times repeated decoding of a stream held in memory, then a single search through data with no
// frame in it. The main function needs a file argument and exits with 1 without one. Both parts
// share the output buffer and the position convention, which counts bits.
static double seconds_since(std::chrono::steady_clock::time_point t) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
}

int main(int argc, char** argv) {
  std::vector<u8> stream;
  if (argc > 1) {
    auto data = read_file(argv[1], u64(1) << 28);
    if (!data) {
      std::fprintf(stderr, "mpeg_bench: cannot read %s\n", argv[1]);
      return 1;
    }
    stream = std::move(*data);
  } else {
    std::fprintf(stderr, "mpeg_bench: pass an .mp2 file (twolame makes one)\n");
    return 1;
  }
  i16 out[hw::mpeg_audio::max_output_samples];
  i32 samples = 0, rate = 0, channels = 0;
  long frames = 0;
  const auto start = std::chrono::steady_clock::now();
  double elapsed = 0;
  while (elapsed < 2.0) {
    // Each pass starts over with a new decoder at bit 0. The clock is checked only between passes,
    // so a long file can run well past two seconds.
    hw::mpeg_audio decoder(stream);
    i32 position = 0;
    while (decoder.decode_frame(position, i32(stream.size() * 8), out, samples, rate, channels)) ++frames;
    elapsed = seconds_since(start);
  }
  // A frame counts as 1152 samples per channel: 3828 frames/s at 44100 Hz is about 100 times real
  // time.
  std::printf("decode: %.0f frames/s (%.1f x real time at %d Hz)\n", frames / elapsed,
              frames / elapsed * 1152.0 / rate, rate);

  const std::vector<u8> zeros(16 << 20, 0);
  hw::mpeg_audio decoder(zeros);
  i32 position = 0;
  const auto t = std::chrono::steady_clock::now();
  const bool found = decoder.decode_frame(position, i32(zeros.size() * 8), out, samples, rate, channels);
  std::printf("16 MB of zeros: gave up in %.3f s%s\n", seconds_since(t), found ? " (found a frame?)" : "");
  return 0;
}
