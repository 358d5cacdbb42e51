// Plays random bytes as the scene memories of Model 3 frames: a few header
// bytes choose the step, the flags, the output options and how the words
// that follow divide into culling RAM high and low, polygon RAM and VROM
// (whose models start at word 0x100000). Each input is built as two frames
// in a row, so cached meshes are met again.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "hw/model3/video_frame.h"
#include "render/custom_textures.h"
#include "render/model3/frame_builder.h"
#include "render/model3_texture_dump.h"

// The builder meets replacement textures and texture dumps only when a
// backend gives it them; the fuzzer gives it none.
namespace vrn::render {
const std::vector<u32>& CustomTextures::find(u64) const {
  static const std::vector<u32> none;
  return none;
}
void Model3TextureDump::capture(const model3::FramePlan&, const model3::TextureMirror&, model3::TextureHashCache&) {}
}  // namespace vrn::render
namespace vrn::render::model3 {
u64 texture_hash(TextureHashCache&, const TextureMirror&, const TextureRegion&) { return 0; }
}  // namespace vrn::render::model3

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace vrn;
  if (size < 8) return 0;
  const uint8_t* h = data;
  data += 8;
  size -= 8;
  std::vector<u32> words(size / 4);
  if (!words.empty()) std::memcpy(words.data(), data, words.size() * 4);
  // The first three header bytes give each memory's share of the words.
  size_t at = 0;
  auto take = [&](uint8_t share) {
    const size_t n = std::min(words.size() - at, words.size() * share / 255);
    std::vector<u32> out(words.begin() + ptrdiff_t(at), words.begin() + ptrdiff_t(at + n));
    at += n;
    return out;
  };
  const std::vector<u32> high = take(h[0]);
  std::vector<u32> low = take(h[1]);
  const std::vector<u32> poly = take(h[2]);
  // One builder and one VROM for every input (their memories are large);
  // a reset between inputs starts each as a fresh game would.
  static std::vector<u32> vrom;
  vrom.assign(0x100000, 0);
  vrom.insert(vrom.end(), words.begin() + ptrdiff_t(at), words.end());
  if (low.size() < 38) low.resize(38, 0x01000000);

  static render::model3::FrameBuilder builder;
  builder.reset();
  builder.set_options(render::model3::frame_options(1 + h[4] % 3, (h[4] & 0x80) ? 40 : 0, h[5] % 4));
  for (u64 serial = 1; serial <= 2; ++serial) {
    hw::model3::VideoFrame f;
    f.serial = serial;
    f.step = h[3] % 5;
    f.centre_letterbox = h[6] & 1;
    f.no_3d = (h[6] & 2) && serial == 2;
    f.status_bit = (h[6] >> 2) & 1;
    f.culling_ram_high = high;
    f.culling_ram_low = low;
    f.polygon_ram = poly;
    f.vrom = vrom;
    builder.submit(f, h[7] & 1);
  }
  return 0;
}
