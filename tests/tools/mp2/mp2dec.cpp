// mp2dec IN OUT: decodes an MPEG-1 layer II file with the sound boards'
// decoder into raw 16-bit little-endian interleaved samples, and prints the
// rate, the channel count and the number of frames.
#include <cstdio>
#include <span>
#include <string>
#include <vector>

#include "base/file_util.h"
#include "hw/sound/mpeg_audio.h"

int main(int argc, char** argv) {
  const bool list = argc == 4 && std::string(argv[3]) == "--frames";
  if (argc != 3 && !list) {
    std::fprintf(stderr, "usage: mp2dec IN OUT [--frames]\n");
    return 1;
  }
  auto data = vrn::read_file(argv[1], vrn::u64(1) << 28);  // bit positions are 32-bit
  if (!data) {
    std::fprintf(stderr, "mp2dec: cannot read %s\n", argv[1]);
    return 1;
  }
  vrn::hw::mpeg_audio decoder(*data);
  std::vector<vrn::i16> pcm;
  vrn::i16 frame[vrn::hw::mpeg_audio::max_output_samples];
  vrn::i32 position = 0, samples = 0, rate = 0, channels = 0, first_rate = 0, first_channels = 0;
  const vrn::i32 limit = vrn::i32(data->size() * 8);
  long frames = 0;
  vrn::i32 before = position;
  while (decoder.decode_frame(position, limit, frame, samples, rate, channels)) {
    if (list) std::printf("frame at bit %d..%d\n", before, position);
    before = position;
    if (frames == 0) {
      first_rate = rate;
      first_channels = channels;
    }
    pcm.insert(pcm.end(), frame, frame + samples * channels);
    ++frames;
  }
  const std::span<const vrn::u8> bytes(reinterpret_cast<const vrn::u8*>(pcm.data()), pcm.size() * 2);
  if (!vrn::write_file_atomic(argv[2], bytes)) {
    std::fprintf(stderr, "mp2dec: cannot write %s\n", argv[2]);
    return 1;
  }
  std::printf("rate %d channels %d frames %ld\n", first_rate, first_channels, frames);
  return 0;
}
