#pragma once
// Records every texture a Model 1/2 game's polygons are drawn with while
// dumping is on. A texture is a rectangle of 4-bit texel values whose
// colours depend on the polygon's colour, tone curve and lighting, so the
// dumper keeps one entry per content hash and under it every colouring seen
// with the screen area drawn in it. It also estimates, once for the whole
// game, how textures are stored relative to how they appear on screen (one
// of eight orientations), so the files come out upright. At the end it
// writes one PNG per texture in its most visible colouring, both texture
// sheets as greyscale pictures, and the viewer page. Frame screenshots come
// from its own software renderer, whatever backend draws the game.
#include <array>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "base/types.h"
#include "render/png_writer_thread.h"
#include "render/texture_identity.h"

namespace vrn::hw {
class Model2SoftRenderer;
}

namespace vrn::render {

// The screen area of a polygon's outline (shoelace formula, at most eight
// corners); 0 for an outline with a non-finite corner.
double polygon_area(const hw::RenderPolygon& polygon);

class Model2TextureDump {
 public:
  struct Variant {
    u32 colour = 0;  // palette colour index
    u32 tone = 0;    // tone-curve index
    u8 light = 0;    // brightest lighting seen
    double area = 0.0;
    std::array<u32, 16> palette{};
  };

  struct Texture {
    u32 width = 0;
    u32 height = 0;
    std::vector<u8> texels;
    bool cut = false;
    double area = 0.0;
    u32 frames = 0;
    u32 last_frame = 0;
    u32 first = 0;
    std::array<double, 4> gradient{};  // du/dx, du/dy, dv/dx, dv/dy
    std::vector<Variant> variants;
    std::vector<std::vector<float>> outlines;
  };

  static constexpr size_t kMaxOutlines = 48;

  // Starts the writer thread and creates `directory`/frames.
  Model2TextureDump(std::string directory, std::string game);
  Model2TextureDump(const Model2TextureDump&) = delete;
  Model2TextureDump& operator=(const Model2TextureDump&) = delete;
  // Writes every queued file; does not finish.
  ~Model2TextureDump();

  // After each emulated frame.
  void capture(hw::Model2MachineBase& machine);
  // Writes the textures, the page and, with a machine, the two sheets.
  void finish(const hw::Model2MachineBase* machine);

  // The orientation the whole dump is written in (0..7).
  u32 orientation() const;
  const std::unordered_map<u64, Texture>& textures() const { return m_textures; }
  const std::vector<u64>& order() const { return m_order; }
  u32 frame_number() const { return m_frame; }
  u32 screenshots() const { return m_screenshots; }

 private:
  std::string m_directory;
  std::string m_game;
  u32 m_frame = 0;
  u32 m_screenshots = 0;
  Model2TextureCache m_cache;
  std::unordered_map<u64, Texture> m_textures;
  std::vector<u64> m_order;
  std::vector<u32> m_colour_table = std::vector<u32>(32 * 256, 0);
  std::unique_ptr<hw::Model2SoftRenderer> m_renderer;
  // Last, so it is the first to go: its drain needs nothing above.
  PngWriterThread m_writer;
};

}  // namespace vrn::render
