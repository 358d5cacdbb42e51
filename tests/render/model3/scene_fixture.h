#pragma once
// Small Real3D scenes for the frame builder's tests: the memories of one
// Model 3 frame (culling RAM high and low, polygon RAM, VROM, texture
// memory) with a few helpers that write viewport nodes, culling nodes and
// polygons the way a game lays them out.
#include <array>
#include <bit>
#include <cstring>
#include <initializer_list>
#include <vector>

#include "base/types.h"
#include "hw/model3/video_frame.h"

namespace vrn::test {

inline u32 f32_word(float f) { return std::bit_cast<u32>(f); }

// Positions are given in view terms: x to the right, y up, z towards the
// viewer (-10 is 10 in front). Under the Real3D's base orientation model x
// points into the screen, y to the right and z down.
inline std::array<float, 3> model_xyz(float x, float y, float z) { return {-z, x, -y}; }


// A polygon: header words 0-6 and its new vertices, four words each.
struct Polygon {
  u32 w[7] = {};
  std::vector<u32> vertices;

  // A triangle (or, `quad`, a quadrangle) of direct colour (the cacheable
  // kind), opaque and untextured, with corners at the given x, y, z.
  static Polygon flat(std::initializer_list<std::array<float, 3>> corners, u32 rgb = 0xFF8040) {
    Polygon p;
    p.w[0] = corners.size() == 4 ? 0x40 : 0;
    p.w[1] = 0x02;               // direct colour
    p.w[4] = rgb << 8;           // red, green, blue in bits 8-31
    p.w[6] = 0x00800000 | 0x10000;  // opaque, not lit
    for (const auto& c : corners) {
      for (float v : model_xyz(c[0], c[1], c[2])) p.vertices.push_back(u32(i32(v * 2048.0f)) << 8);
      p.vertices.push_back(0);
    }
    return p;
  }
};

// Tile-generator VRAM with layer 0 alone enabled, in 4-bit tiles and over
// the whole of every line, drawn into surface `surface` (0 under the 3D, 1
// over it). What it shows (patterns, names, palette) is the caller's.
struct Layer0 {
  std::vector<u8> vram = std::vector<u8>(hw::model3::tilegen_vram_size, 0);
  u32 layout = 0;

  explicit Layer0(u32 surface) {
    for (u32 line = 0; line < 384; ++line) put(0x3DC00 + line, 0xFFFF0000);
    layout = 1u << 12 | surface << 8;
  }
  void put(u32 word, u32 value) { std::memcpy(vram.data() + 4 * size_t(word), &value, 4); }
  void apply(hw::model3::VideoFrame& f) const {
    f.tilegen_vram = vram;
    f.tilegen_regs[0x20 / 4] = layout;
    f.tilegen_regs[0x60 / 4] = 0x80000000;
    for (auto& l : f.line_state) {
      l.regs[0] = layout;
      l.regs[3] = 0x80000000;
    }
  }
};

struct SceneFrame {
  static constexpr u32 kLodTable = 0x1F000;  // every entry passes and blends fully
  std::vector<u32> high = std::vector<u32>(0x20000, 0);
  std::vector<u32> low = std::vector<u32>(0x20000, 0);
  std::vector<u32> poly = std::vector<u32>(0x40000, 0);
  std::vector<u32> vrom = std::vector<u32>(0x200000, 0);
  std::vector<u16> texture;
  hw::model3::VideoFrame frame;

  SceneFrame() {
    frame.step = 2;  // step 2.0
    frame.serial = 1;
    // Without a level-of-detail table every entry reads as zero, and with
    // it a node's alpha.
    for (u32 k = 0; k < 1024; k += 2) {
      high[kLodTable + k] = f32_word(0.0f);
      high[kLodTable + k + 1] = f32_word(1e30f);
    }
  }

  // A viewport node at culling RAM low word `at` (the chain starts at 0):
  // the whole screen, a frustum of 90 degrees across, `root` its node
  // pointer, `next` the next viewport (0x01000000 ends the chain).
  u32* viewport(u32 at, u32 root, u32 next = 0x01000000, u32 priority = 0) {
    u32* w = low.data() + at;
    std::fill_n(w, 38, 0u);
    w[0] = priority << 3;
    w[1] = next;
    w[2] = root;
    w[3] = f32_word(1.0f);
    w[7] = f32_word(0.5f);
    w[8] = f32_word(0.5f);  // left -1, right 1
    w[11] = f32_word(0.5f);
    w[9] = f32_word(1.0f / 1.5f);  // top 0.75, bottom -0.75
    w[10] = f32_word(0.5f);
    w[20] = (496u * 4) | (384u * 4) << 16;
    w[22] = 0x00FFFFFF;  // no matrix table
    w[23] = kLodTable;
    w[26] = 0;
    w[33] = f32_word(1.0f);
    return w;
  }

  // A culling node at culling RAM high word `at` with its only child
  // `child` (a tagged pointer: bit 24 a model) and a translation.
  u32* node(u32 at, u32 child, float x = 0, float y = 0, float z = -10, u32 sibling = 0) {
    u32* w = high.data() + at;
    std::fill_n(w, 10, 0u);
    w[0] = 0x01 | 0x10;  // a node, translation only
    const std::array<float, 3> t = model_xyz(x, y, z);
    w[4] = f32_word(t[0]);
    w[5] = f32_word(t[1]);
    w[6] = f32_word(t[2]);
    w[7] = child;
    w[8] = sibling;
    w[9] = 0x0000;  // radius and level-of-detail scale 1
    return w;
  }

  // Polygons from word `at` of polygon RAM (or VROM); the last gets the
  // last-polygon bit. Returns the word after them.
  static u32 model(std::vector<u32>& memory, u32 at, std::vector<Polygon> polygons) {
    for (size_t k = 0; k < polygons.size(); ++k) {
      Polygon& p = polygons[k];
      if (k + 1 == polygons.size()) p.w[1] |= 4;
      std::copy_n(p.w, 7, memory.begin() + at);
      at += 7;
      std::copy(p.vertices.begin(), p.vertices.end(), memory.begin() + at);
      at += u32(p.vertices.size());
    }
    return at;
  }

  const hw::model3::VideoFrame& done() {
    frame.culling_ram_high = high;
    frame.culling_ram_low = low;
    frame.polygon_ram = poly;
    frame.vrom = vrom;
    frame.texture_ram = texture;
    return frame;
  }
};

}  // namespace vrn::test
