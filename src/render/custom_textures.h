#pragma once
// A replacement texture pack: a folder of PNG images named as the texture
// dump names them. Loading plans the packing from the images' headers, then
// decodes on worker threads what the atlas can hold, turns each image back
// into the orientation the texture has in texture RAM, bleeds colour under
// transparent Model 3 texels, halves oversized images and copies it into
// its 4096 x 4096 RGBA8 atlas layer with a wrapped 16-texel gutter, so that
// it tiles seamlessly under filtering and mipmaps.
//
// At draw time a Model 2 polygon finds its replacement by content hash and
// colouring (`find_model2`) and gets its atlas rectangle and a tint that
// carries the difference between the colouring the image was painted over
// and the polygon's current one. Model 3 drawing looks textures up by hash.
#include <array>
#include <memory>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "base/types.h"
#include "render/texture_identity.h"

namespace vrn::render {

// One 4096 x 4096 RGBA8 atlas layer. Its memory comes zeroed from the
// system, so the parts nothing was placed in cost no memory until read.
class AtlasLayer {
 public:
  AtlasLayer() = default;
  explicit AtlasLayer(size_t texels);
  AtlasLayer(AtlasLayer&&) = default;
  AtlasLayer& operator=(AtlasLayer&&) = default;

  u32* data() { return m_texels.get(); }
  const u32* data() const { return m_texels.get(); }
  size_t size() const { return m_size; }
  bool empty() const { return m_size == 0; }
  void release() {
    m_texels.reset();
    m_size = 0;
  }

 private:
  struct Free {
    void operator()(u32* p) const;
  };
  std::unique_ptr<u32[], Free> m_texels;
  size_t m_size = 0;
};

class CustomTextures {
 public:
  static constexpr u32 kLayerSize = 4096;
  static constexpr u32 kGutter = 16;
  static constexpr u32 kMaxLayers = 16;
  // Images larger than this are refused before they are decoded: one of
  // them would take more memory than a whole atlas layer.
  static constexpr u32 kMaxImageSide = 16384;
  static constexpr u64 kMaxImagePixels = u64(16) << 20;
  // Only what the layers can hold is decoded, planned from the images'
  // headers, and at most the atlas's own area in file pixels (a halved
  // image costs four times its place). Each image goes into its layer as
  // soon as it is decoded, and large ones are decoded by two workers only,
  // so a pack of any size costs the layer texels it fills and two large
  // pictures more.
  static constexpr u64 kDecodeBudget = u64(kMaxLayers) * kLayerSize * kLayerSize;
  static constexpr u64 kLargePicture = u64(1) << 20;  // pixels
  static constexpr u32 kLargeWorkers = 2;

  struct Entry {
    u64 hash = 0;
    u32 colour = 0;
    u32 tone = 0;
    u32 light = 0;
    i32 layer = 0;
    i32 x = 0;  // first texel in the layer, 16 past the cell's corner
    i32 y = 0;
    u32 width = 0;
    u32 height = 0;
    i32 max_lod = 0;  // floor(log2(min(width, height)))
    u64 palette_frame = 0;
    std::array<u32, 16> palette{};
  };

  struct LoadItem {
    std::string path;
    TextureName name;
    u32 width = 0;  // as packed: turned back and halved to fit a layer
    u32 height = 0;
    u32 file_width = 0;  // the file's header
    u32 file_height = 0;
    i32 layer = -1;  // the planned place of the first texel; -1: none
    i32 x = 0;
    i32 y = 0;
    bool placed = false;  // decoded and copied into its layer
  };

  // Clears the pack and loads `folder` (and its subfolders). Returns the
  // number of images packed; 0 when the path is not a folder. `workers` caps
  // the decoding threads (the caller counts as one); 0 = the machine's
  // thread count, at most 16.
  size_t load(const std::string& folder, u32 workers = 0);

  // The replacement of a textured Model 2 polygon: fills `replace`,
  // `replaceXY`, `replaceWH` and `tint` of `params`, or leaves them 0.
  // `palette` is palette RAM; `colour_table` and `luminance` must have been
  // set for this frame.
  void find_model2(const hw::Model2MachineBase& machine, const hw::Model2Video& video,
                   const hw::RenderPolygon& polygon, PolyParams& params);
  void find_model2(const hw::Model2MachineBase& machine, std::span<const u16> palette,
                   const hw::RenderPolygon& polygon, PolyParams& params);
  // Entry indices for a content hash, in packing order.
  const std::vector<u32>& find(u64 hash) const;
  // Frees the CPU copy of every layer once a pass holds it on the GPU.
  void release_pixels();

  // Per-frame set-up by the geometry batching while the pack holds entries.
  void begin_frame(std::span<const u8> luma) {
    ++frame_counter;
    luminance = luma;
  }

  std::vector<Entry> entries;
  std::unordered_map<u64, std::vector<u32>> index;
  std::vector<AtlasLayer> layers;
  u64 generation = 0;
  u64 frame_counter = 0;
  Model2TextureCache texture_cache;
  std::vector<u32> colour_table = std::vector<u32>(32 * 256, 0);
  std::span<const u8> luminance;

  // The load steps, exposed for the tests.
  // Turns a file's picture back into the texture's own orientation.
  static void orient(u32 orientation, u32& width, u32& height, std::vector<u32>& pixels);
  // Fills the colour under fully transparent texels from their neighbours.
  static void bleed(u32 width, u32 height, std::vector<u32>& pixels);
  static void halve(u32& width, u32& height, std::vector<u32>& pixels);

 private:
  // Reads the header and plans the packed size; false (with the reason
  // warned) for a file that cannot be packed.
  static bool read_header(LoadItem& item);
  // Decodes a planned item and copies it with its gutter into its layer.
  void place(LoadItem& item);
};

}  // namespace vrn::render
