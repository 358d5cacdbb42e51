// Feeds arbitrary bytes to the MPEG decoder as a ROM, frame after frame, and
// an arbitrary state image to its loader.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "hw/sound/mpeg_audio.h"
#include "state/archive.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::span<const vrn::u8> rom(data, size);
  vrn::hw::mpeg_audio decoder(rom);
  vrn::i16 out[vrn::hw::mpeg_audio::max_output_samples];
  vrn::i32 position = 0, samples, rate, channels;
  const vrn::i32 limit = vrn::i32(size * 8);
  for (int i = 0; i < 64 && decoder.decode_frame(position, limit, out, samples, rate, channels); ++i) {
  }
  vrn::Archive load(rom);
  decoder.serialize(load);
  position = 0;
  decoder.decode_frame(position, limit, out, samples, rate, channels);
  return 0;
}
