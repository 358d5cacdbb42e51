#pragma once
// A replacement pack scene for the GPU backends: one textured quad
// (100..300 both ways) whose texture has a one-colour image in a pack
// written to `folder`, painted under lighting 64 while the polygon is lit
// at 128, so its tint is not neutral. `expected` is the pixel the polygon
// stage gives inside the quad: min(image x tint, 1) in float, as RGBA8.
#include <algorithm>
#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "render/custom_textures.h"
#include "render/model2_geometry.h"
#include "render/png_writer.h"
#include "render/texture_identity.h"
#include "tests/hw/model2/fake_model2_machine.h"
#include "tests/render/sheet_texel.h"

namespace vrn::render::test {

struct PackScene {
  static constexpr u8 kColour[4] = {200, 90, 40, 255};
  static constexpr u32 kNeutralTint = 512u | 512u << 10 | 512u << 20;

  vrn::test::FakeModel2Machine machine;
  CustomTextures pack;
  u32 tint = 0;
  u32 expected = 0;

  // False when the pack could not be written or loaded.
  bool build(const std::filesystem::path& folder) {
    vrn::test::FakeModel2Machine& m = machine;
    for (u32 y = 0; y < 32; ++y) {
      for (u32 x = 0; x < 32; ++x) set_texel(m, 0, x, y, (x ^ y) & 15);
    }
    for (u32 i = 0; i < 0x8000; ++i) m.m_luma[i] = u8(i & 0x7F);
    for (u32 i = 0; i < m.m_color_xlat.size(); ++i) m.write_color_xlat(i, u16(i & 0xFF));
    hw::RenderPolygon& p = m.m_frame.add_polygon();
    p.count = 4;
    p.vertices[0] = {100, 100, 10, 0, 0, 0};
    p.vertices[1] = {300, 100, 10, 255, 0, 0};
    p.vertices[2] = {300, 300, 10, 255, 255, 0};
    p.vertices[3] = {100, 300, 10, 0, 255, 0};
    p.flags = hw::RenderPolygon::textured;
    p.color = 7 << 6;
    p.tone = 2;
    p.light = 128;
    p.clip_x1 = 495;
    p.clip_y1 = 383;
    m.compose_video();
    Model2TextureCache cache;
    const u64 hash = model2_texture_key(cache, m, model2_poly_params(p, m.video())).hash;
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    std::vector<u8> image(32 * 32 * 4);
    for (size_t k = 0; k < image.size(); ++k) image[k] = kColour[k & 3];
    if (!write_png((folder / texture_file_name(hash, 7, 2, 64, 0)).string(), 32, 32, 4, image.data())) return false;
    if (pack.load(folder.string()) != 1) return false;
    const Model2Geometry g = build_model2_geometry(&m, m.video(), nullptr, &pack, false);
    if (g.params.size() != 1) return false;
    tint = g.params[0].tint;
    expected = 0xFF000000u;
    for (u32 c = 0; c < 3; ++c) {
      const float t = float((tint >> (10 * c)) & 0x3FF) / 512.0f;
      const float v = std::min(float(kColour[c]) / 255.0f * t, 1.0f);
      expected |= u32(std::lround(v * 255.0f)) << (8 * c);
    }
    return true;
  }

  // Pixels of a 496-wide picture equal to `value` well inside the quad
  // (180 x 180 of them), away from its diagonal's quads.
  static size_t count_inside(const u32* picture, u32 value) {
    size_t n = 0;
    for (u32 y = 110; y < 290; ++y) {
      for (u32 x = 110; x < 290; ++x) n += picture[size_t(y) * 496 + x] == value;
    }
    return n;
  }
  static constexpr size_t kInside = 180 * 180;
};

}  // namespace vrn::render::test
