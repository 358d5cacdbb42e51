// A picker entry's pictures, decoded and uploaded as overlay textures on
// the main thread. Picture files are outside input (downloads, or whatever
// lies in an artwork folder): each is sized from its header before it is
// decoded, and one past 16384 pixels a side or 16 M pixels is skipped, so a
// small file cannot ask for gigabytes.
#include <climits>
#include <string>
#include <vector>

#include "base/file_util.h"
#include "gui/scraper.h"
#include "render/backend.h"

#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#define STBI_NO_STDIO
#define STBI_NO_FAILURE_STRINGS
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wsign-compare"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wconversion"
#pragma GCC diagnostic ignored "-Wdouble-promotion"
#include <stb/stb_image.h>
#pragma GCC diagnostic pop

namespace vrn::osd {
namespace {

constexpr int max_side = 16384;
constexpr u64 max_pixels = u64(16) << 20;
// Local box art is the user's; a file this large is no box art.
constexpr u64 max_art_file_bytes = u64(64) << 20;
// A set shows at most as many pictures as the cache has kinds.
constexpr size_t max_pictures = 4;

struct Picture {
  std::vector<u8> bytes;
  int width = 0;
  int height = 0;
};

// The readable pictures among `paths` whose headers give a size the
// picker will decode, at most `most` of them.
std::vector<Picture> sized_pictures(const std::vector<std::string>& paths, size_t most) {
  std::vector<Picture> out;
  for (const std::string& path : paths) {
    if (out.size() == most) break;
    std::optional<std::vector<u8>> bytes = read_file(path, max_art_file_bytes);
    if (!bytes || bytes->empty()) continue;
    Picture picture;
    int channels = 0;
    if (!stbi_info_from_memory(bytes->data(), int(bytes->size()), &picture.width, &picture.height, &channels))
      continue;
    if (picture.width <= 0 || picture.height <= 0 || picture.width > max_side || picture.height > max_side ||
        u64(picture.width) * u64(picture.height) > max_pixels)
      continue;
    picture.bytes = std::move(*bytes);
    out.push_back(std::move(picture));
  }
  return out;
}

// Decoded to RGBA8 and uploaded; a handle of 0 when the data does not
// decode to the size its header gave, or the backend refuses it.
PickerTexture upload(render::Backend& backend, const Picture& picture) {
  int width = 0;
  int height = 0;
  int channels = 0;
  stbi_uc* pixels =
      stbi_load_from_memory(picture.bytes.data(), int(picture.bytes.size()), &width, &height, &channels, 4);
  if (!pixels) return {};
  PickerTexture texture;
  if (width == picture.width && height == picture.height) {
    texture.handle = backend.create_overlay_texture(u32(width), u32(height), pixels);
    texture.width = float(width);
    texture.height = float(height);
  }
  stbi_image_free(pixels);
  return texture;
}

}  // namespace

void PickerEntry::load_artwork(render::Backend* backend, const Scraper* scraper, int& budget) {
  if (!backend) {
    texture_state = 2;
    return;
  }
  if (budget <= 0) return;
  std::vector<Picture> pictures = sized_pictures(image_paths, max_pictures);
  if (pictures.empty() && scraper) pictures = sized_pictures(scraper->read_info(set, title).images, max_pictures);
  // The whole entry in one frame, or in the next one with room.
  if (int(pictures.size()) > budget) return;
  budget -= int(pictures.size());
  for (const Picture& picture : pictures) {
    const PickerTexture texture = upload(*backend, picture);
    if (texture.handle != 0) textures.push_back(texture);
  }
  texture_state = textures.empty() ? 2 : 1;
}

}  // namespace vrn::osd
