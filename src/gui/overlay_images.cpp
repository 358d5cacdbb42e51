// The running game's artwork around and over the picture: a bezel, a
// window-sized PNG whose transparent hole the game is shown in, and a
// crosshair picture per player for the light-gun games. Both are looked up
// by game, then family, then "default", again only when the game, board or
// folder changes.
#include <stb/stb_image.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <optional>

#include "app/log.h"
#include "gui/gui.h"
#include "render/backend.h"
#include "render/custom_textures.h"

namespace vrn::osd {
namespace {

namespace fs = std::filesystem;

struct ImageFree {
  void operator()(stbi_uc* pixels) const { stbi_image_free(pixels); }
};

// A picture file decoded to RGBA8.
struct Picture {
  int width = 0;
  int height = 0;
  std::unique_ptr<stbi_uc, ImageFree> pixels;
  u8 alpha(int x, int y) const { return pixels.get()[(size_t(y) * size_t(width) + size_t(x)) * 4 + 3]; }
};

// The file's picture; none when it cannot be read. The header is read
// first: a size past the replacement-texture loader's limits is refused
// before any pixel memory is taken.
std::optional<Picture> read_picture(const std::string& path) {
  int w = 0;
  int h = 0;
  int channels = 0;
  if (!stbi_info(path.c_str(), &w, &h, &channels)) return std::nullopt;
  using render::CustomTextures;
  if (w <= 0 || h <= 0 || u32(w) > CustomTextures::kMaxImageSide || u32(h) > CustomTextures::kMaxImageSide ||
      u64(w) * u64(h) > CustomTextures::kMaxImagePixels)
    return std::nullopt;
  Picture picture;
  picture.pixels.reset(stbi_load(path.c_str(), &picture.width, &picture.height, &channels, 4));
  // A file that changed between the two reads is not the picture sized.
  if (!picture.pixels || picture.width != w || picture.height != h) return std::nullopt;
  return picture;
}

bool is_file(const fs::path& path) {
  std::error_code ec;
  return fs::is_regular_file(path, ec);
}

// The folder beside the settings file.
std::string beside_settings(const std::string& settings_path, const char* name) {
  return (fs::path(settings_path).parent_path() / name).string();
}

}  // namespace

void Gui::draw_bezel(const Config& config) {
  const std::string& board_dir = m_board_label == "Model 1"   ? config.model1_bezel_dir
                                 : m_board_label == "Model 3" ? config.model3_bezel_dir
                                                              : config.model2_bezel_dir;
  const std::string folder = !board_dir.empty()         ? board_dir
                             : !config.bezel_dir.empty() ? config.bezel_dir
                                                         : beside_settings(settings_path(), "bezels");
  std::string key = folder + "\n" + m_board_label + "\n" + m_game;
  if (key != m_bezel_key) {
    m_bezel_key = std::move(key);
    std::string path;
    for (const std::string& name : {m_game, m_current_family, std::string("default")}) {
      if (name.empty()) continue;
      const fs::path candidate = fs::path(folder) / (name + ".png");
      if (is_file(candidate)) {
        path = candidate.string();
        break;
      }
    }
    if (path != m_bezel_path) load_bezel(path);
  }

  const ImVec2 display = ImGui::GetIO().DisplaySize;
  if (m_bezel_texture == 0 || display.x < 1 || display.y < 1) return;
  // Letterboxed, never cropped: a bezel larger than the display shrinks.
  const float width = float(m_bezel_width);
  const float height = float(m_bezel_height);
  const float k = std::min(display.y / height, display.x / width);
  const float ox = (display.x - k * width) / 2;
  const float oy = (display.y - k * height) / 2;
  m_game_rect[0] = (k * float(m_bezel_window[0]) + ox) / display.x;
  m_game_rect[1] = (k * float(m_bezel_window[1]) + oy) / display.y;
  m_game_rect[2] = k * float(m_bezel_window[2]) / display.x;
  m_game_rect[3] = k * float(m_bezel_window[3]) / display.y;
  // Behind every overlay window.
  ImGui::GetBackgroundDrawList()->AddImage(m_backend->overlay_texture_id(m_bezel_texture), ImVec2(ox, oy),
                                           ImVec2(ox + k * width, oy + k * height));
}

void Gui::load_bezel(const std::string& path) {
  release_bezel();
  m_bezel_path = path;
  if (path.empty() || !m_backend) return;
  const std::optional<Picture> picture = read_picture(path);
  if (!picture) {
    if (log::level() <= log::warn) log::write(log::warn, "bezel: could not read '%s'", path.c_str());
    return;
  }
  const int w = picture->width;
  const int h = picture->height;
  const int cx = w / 2;
  const int cy = h / 2;
  if (picture->alpha(cx, cy) >= 128) {
    if (log::level() <= log::warn)
      log::write(log::warn, "bezel: '%s' has no transparent window in its centre", path.c_str());
    return;
  }
  // The cross of transparent pixels through the centre bounds the window.
  int left = cx, right = cx, top = cy, bottom = cy;
  while (left > 0 && picture->alpha(left - 1, cy) < 128) --left;
  while (right + 1 < w && picture->alpha(right + 1, cy) < 128) ++right;
  while (top > 0 && picture->alpha(cx, top - 1) < 128) --top;
  while (bottom + 1 < h && picture->alpha(cx, bottom + 1) < 128) ++bottom;
  m_bezel_texture = m_backend->create_overlay_texture(u32(w), u32(h), picture->pixels.get());
  m_bezel_width = w;
  m_bezel_height = h;
  m_bezel_window[0] = left;
  m_bezel_window[1] = top;
  m_bezel_window[2] = right - left + 1;
  m_bezel_window[3] = bottom - top + 1;
  if (log::level() <= log::info) {
    log::write(log::info, "bezel: %s (%dx%d, window %dx%d at %d,%d)", path.c_str(), w, h, m_bezel_window[2],
               m_bezel_window[3], left, top);
  }
}

void Gui::release_bezel() {
  if (m_bezel_texture != 0 && m_backend) m_backend->destroy_overlay_texture(m_bezel_texture);
  m_bezel_path.clear();
  m_bezel_texture = 0;
  m_bezel_width = m_bezel_height = 0;
  std::fill(std::begin(m_bezel_window), std::end(m_bezel_window), 0);
}

void Gui::load_crosshairs(const Config& config) {
  const std::string folder =
      !config.crosshair_dir.empty() ? config.crosshair_dir : beside_settings(settings_path(), "crosshairs");
  std::string key = folder + "\n" + m_game;
  if (key == m_crosshair_key) return;
  m_crosshair_key = std::move(key);
  for (u32 player = 1; player <= 2; ++player) {
    std::string path;
    for (const std::string& name : {m_game, m_current_family, std::string("default")}) {
      if (name.empty()) continue;
      for (const std::string& file : {name + "-p" + std::to_string(player) + ".png", name + ".png"}) {
        if (path.empty() && is_file(fs::path(folder) / file)) path = (fs::path(folder) / file).string();
      }
      if (!path.empty()) break;
    }
    CrosshairImage& image = m_crosshairs[player - 1];
    if (path == image.path) continue;
    if (image.texture != 0 && m_backend) m_backend->destroy_overlay_texture(image.texture);
    image = CrosshairImage{};
    image.path = path;
    if (path.empty() || !m_backend) continue;
    const std::optional<Picture> picture = read_picture(path);
    if (!picture) {
      if (log::level() <= log::warn) log::write(log::warn, "crosshair: could not read '%s'", path.c_str());
      continue;
    }
    image.texture = m_backend->create_overlay_texture(u32(picture->width), u32(picture->height),
                                                      picture->pixels.get());
    image.width = float(picture->width);
    image.height = float(picture->height);
    if (log::level() <= log::info) {
      log::write(log::info, "crosshair: player %u %s (%dx%d)", player, path.c_str(), picture->width,
                 picture->height);
    }
  }
}

// Before the renderer goes: a new one loads the pictures again.
void Gui::release_images() {
  release_bezel();
  m_bezel_key.clear();
  for (CrosshairImage& image : m_crosshairs) {
    if (image.texture != 0 && m_backend) m_backend->destroy_overlay_texture(image.texture);
    image = CrosshairImage{};
  }
  m_crosshair_key.clear();
  if (m_pad_picture != 0 && m_backend) m_backend->destroy_overlay_texture(m_pad_picture);
  m_pad_picture = 0;
  m_pad_picture_loaded = false;
}

}  // namespace vrn::osd
