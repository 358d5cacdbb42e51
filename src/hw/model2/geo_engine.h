#pragma once
// The geometrizer's geometry engine: the matrices, focal scales, light vector
// and lighting attributes the display list loads, the two object RAMs, and
// the object walk that transforms and lights a model's polygons and sends
// them to the rasterizer as 24-bit words (a float's top 24 bits).
#include <array>
#include <span>
#include <vector>

#include "base/types.h"

namespace vrn {
class Archive;
}

namespace vrn::hw {

class GeoRasterizer;

struct GeoAttribute {
  float diffuse = 0.0f;   // 0-255
  float ambient = 0.0f;   // 0-255
  u32 specular_code = 0;  // 0 = no highlight, else the power's code
  float specular = 0.0f;  // 0-255
};

class GeoEngine {
 public:
  static constexpr u32 object_ram_words = 32768;

  explicit GeoEngine(GeoRasterizer& rasterizer);
  GeoEngine(const GeoEngine&) = delete;
  GeoEngine& operator=(const GeoEngine&) = delete;

  // geo_engine.cpp: loads of the engine's registers
  void set_mode(u32 mode) { m_mode = mode; }
  void set_focus(float x, float y);
  void set_light(float x, float y, float z);
  void set_lod_scale(float scale) { m_lod_scale = scale; }
  // Twelve words read as floats: matrix A, or matrix B.
  void load_matrix(bool matrix_b, const u32* words);
  void load_translation(const u32* words);
  // One attribute pair into entry `entry` (taken mod 32).
  void load_attribute(u32 entry, u32 a, u32 b);
  // One word into RAM B or A at `address` (taken mod the RAM's size).
  void store_object_word(bool ram_b, u32 address, u32 value);

  // The polygon ROM (32-bit little-endian words). Reads of an absent ROM
  // give 0; a model there is empty, which the first such model says once.
  void set_polygon_rom(std::span<const u8> bytes);
  u32 polygon_rom_mask() const { return m_polygon_rom_mask; }
  u32 polygon_rom_word(u32 index) const;

  // Renders the polygons of one model (the object command). `word` is the
  // command word, `operands` its four operands.
  void object(u32 word, const u32* operands);

  // Sums `length` polygon-ROM words from `address` on, wrapping with the
  // ROM's mask: the 32-bit sum and the sum of the upper halves. Costs the same
  // for any length.
  void rom_sum(u32 address, u32 length, u32& sum, u32& upper_sum) const;

  // The power a specular code raises the highlight to.
  static u32 specular_power(u32 code);

  void reset();
  void serialize(Archive& ar);

  u32 mode() const { return m_mode; }
  const std::array<float, 12>& matrix_a() const { return m_matrix_a; }
  const std::array<float, 12>& matrix_b() const { return m_matrix_b; }
  const std::array<float, 6>& focus() const { return m_focus; }
  const std::array<float, 6>& light() const { return m_light; }
  float lod_scale() const { return m_lod_scale; }
  const std::array<float, 32>& lod_factors() const { return m_lod_factors; }
  const std::array<GeoAttribute, 32>& attributes() const { return m_attributes; }
  std::span<const u32> ram_a() const { return m_ram_a; }
  std::span<const u32> ram_b() const { return m_ram_b; }

 private:
  // Object data from one of the RAMs or the ROM; `Source` reads word i of
  // the words that remain from the model's start to its memory's end.
  template <typename Source>
  void walk_object(const Source& data, u32 count, bool opcode_17);

  GeoRasterizer& m_rasterizer;
  u32 m_mode = 0;
  std::span<const u8> m_polygon_rom;
  u32 m_polygon_rom_mask = 0;
  bool m_told_no_rom = false;  // a host note, not board state
  std::array<float, 12> m_matrix_a{};
  std::array<float, 12> m_matrix_b{};
  std::array<float, 6> m_focus{};
  std::array<float, 6> m_light{};
  float m_lod_scale = 0.0f;
  std::array<float, 32> m_lod_factors{};
  std::array<GeoAttribute, 32> m_attributes{};
  std::vector<u32> m_ram_a;
  std::vector<u32> m_ram_b;
  // Running sums of the polygon ROM seen as one pass of its mask's period,
  // every rom_block words, so a ROM self test sums any range in O(block).
  static constexpr u32 rom_block = 256;
  u32 m_rom_period = 0;
  std::vector<u32> m_rom_prefix;        // sums of the words before each block
  std::vector<u32> m_rom_upper_prefix;  // the same for the upper halves
};

}  // namespace vrn::hw
