#pragma once
// Builds a Model 2 display list and object models word by word, the way a
// game's program writes them into display-list RAM: command words with the
// opcode in bits 23-27, numbers as IEEE singles, window words as two 12-bit
// halves at bits 16-27 and 0-11.
#include <array>
#include <bit>
#include <initializer_list>
#include <optional>
#include <vector>

#include "base/types.h"

namespace vrn::test {

struct GeoPoint {
  float x = 0.0f;
  float y = 0.0f;
  float z = 0.0f;
};

inline u32 fbits(float value) { return std::bit_cast<u32>(value); }

// A polygon header: kind (quadrilateral or triangle), link type, depth-sort
// mode, texture-header step, double-sided, attribute and LOD factor numbers.
struct GeoHeader {
  bool quad = true;
  u32 link = 2;
  u32 sort = 1;
  i32 step = 0;
  bool two_sided = true;
  u32 attribute = 0;
  u32 lod_factor = 0;
  u32 word() const {
    return (quad ? 1u : 2u) | ((link & 3) << 8) | ((sort & 3) << 10) | ((u32(step) & 0x1F) << 12) |
           (two_sided ? 1u << 17 : 0u) | ((attribute & 0x1F) << 18) | ((lod_factor & 0x1F) << 27);
  }
};

// The light word of a direct polygon: intensity in bits 23-30, back-facing
// in bit 31 (the geometrizer drops the low 8 bits on its way in).
inline u32 direct_light(u32 intensity, bool back = false) {
  return ((intensity & 0xFF) << 23) | (back ? 1u << 31 : 0u);
}

// Object data: the two first corners, then records.
class GeoModel {
 public:
  GeoModel(GeoPoint first, GeoPoint second) {
    point(first);
    point(second);
  }
  // A record with a normal (the layout of opcode 1, and of the record-normal
  // variants under opcode 17).
  GeoModel& record(const GeoHeader& h, GeoPoint normal, GeoPoint third, GeoPoint fourth = {}) {
    words.push_back(h.word());
    point(normal);
    point(third);
    point(fourth);
    return *this;
  }
  // The short record of the computed-normal variants under opcode 17.
  GeoModel& short_record(const GeoHeader& h, GeoPoint third, std::optional<GeoPoint> fourth = {}) {
    words.push_back(h.word());
    point(third);
    if (h.quad) point(fourth.value_or(GeoPoint{}));
    return *this;
  }
  GeoModel& end() {
    words.push_back(0);
    return *this;
  }
  std::vector<u32> words;

 private:
  void point(GeoPoint p) {
    words.push_back(fbits(p.x));
    words.push_back(fbits(p.y));
    words.push_back(fbits(p.z));
  }
};

class GeoList {
 public:
  static constexpr u32 ram_words = 32768;
  std::vector<u32> ram = std::vector<u32>(ram_words, 0);
  u32 at = 0;

  static u32 command(u32 opcode, u32 extra = 0) { return ((opcode & 0x1F) << 23) | extra; }
  static u32 pack12(i32 a, i32 b) { return ((u32(a) & 0xFFF) << 16) | (u32(b) & 0xFFF); }
  static u32 jump_to(u32 word) { return 0x80000000u | (word << 2); }

  GeoList& word(u32 w) {
    ram.at(at++) = w;
    return *this;
  }
  GeoList& words(std::initializer_list<u32> list) {
    for (u32 w : list) word(w);
    return *this;
  }
  GeoList& words(const std::vector<u32>& list) {
    for (u32 w : list) word(w);
    return *this;
  }
  GeoList& op(u32 opcode, std::initializer_list<u32> operands, u32 extra = 0) {
    word(command(opcode, extra));
    return words(operands);
  }

  GeoList& window(i32 x0, i32 y0, i32 x1, i32 y1, const std::array<std::array<i32, 2>, 4>& centres,
                  u32 opcode = 3) {
    word(command(opcode));
    word(pack12(x0, y0));
    word(pack12(x1, y1));
    for (const auto& c : centres) word(pack12(c[0], c[1]));
    return *this;
  }
  GeoList& window(i32 x0, i32 y0, i32 x1, i32 y1, i32 cx, i32 cy) {
    return window(x0, y0, x1, y1, {{{cx, cy}, {cx, cy}, {cx, cy}, {cx, cy}}});
  }
  GeoList& focus(float x, float y) { return op(9, {fbits(x), fbits(y)}); }
  GeoList& light(float x, float y, float z) { return op(10, {fbits(x), fbits(y), fbits(z)}); }
  GeoList& mode(u32 m) { return op(7, {m}); }
  GeoList& zsort(float reference) { return op(8, {fbits(reference)}); }
  GeoList& lod_scale(float s) { return op(22, {fbits(s)}); }
  GeoList& matrix(const std::array<float, 12>& m, bool matrix_b = false) {
    word(command(matrix_b ? 27 : 11));
    for (float v : m) word(fbits(v));
    return *this;
  }
  static std::array<float, 12> translate(float x, float y, float z) {
    return {1, 0, 0, 0, 1, 0, 0, 0, 1, x, y, z};
  }
  GeoList& attributes(u32 first, const std::vector<std::array<u32, 2>>& pairs) {
    word(command(6));
    word(first << 2);
    word(u32(pairs.size()));
    for (const auto& p : pairs) words({p[0], p[1]});
    return *this;
  }
  static u32 attribute(u32 diffuse, u32 ambient, u32 specular, u32 code) {
    return (diffuse & 0xFF) | ((ambient & 0xFF) << 8) | ((specular & 0xFF) << 16) | (code << 24);
  }
  GeoList& upload(bool ram_b, u32 address, const std::vector<u32>& data) {
    word(command(5));
    word((ram_b ? 0x1000000u : 0u) | address);
    word(u32(data.size()));
    return words(data);
  }
  // The object command: `address` bit 24 = RAM B, bit 23 = polygon ROM.
  GeoList& object(u32 uv_pointer, u32 header_pointer, u32 address, u32 count, u32 opcode = 1,
                  u32 centre = 0) {
    return op(opcode, {uv_pointer, header_pointer, address, count}, (centre & 3) << 6);
  }
  // Direct polygons: the command with its pointers and two first corners,
  // then polygons, then the closing header. The centre rides in bits 29-30.
  GeoList& direct(u32 uv_pointer, u32 header_pointer, GeoPoint first, GeoPoint second,
                  u32 centre = 0, u32 opcode = 2) {
    word(command(opcode, (centre & 3) << 29));
    words({uv_pointer, header_pointer});
    return points({first, second});
  }
  GeoList& polygon(const GeoHeader& h, u32 light_word, u32 lod_word, GeoPoint third,
                   GeoPoint fourth = {}) {
    words({h.word(), light_word, lod_word});
    point(third);
    if (h.quad) point(fourth);
    return *this;
  }
  GeoList& direct_end() { return word(0); }
  GeoList& end() { return word(command(15)); }
  GeoList& jump(u32 target_word) { return word(jump_to(target_word)); }

 private:
  GeoList& point(GeoPoint p) { return words({fbits(p.x), fbits(p.y), fbits(p.z)}); }
  GeoList& points(std::initializer_list<GeoPoint> ps) {
    for (const auto& p : ps) point(p);
    return *this;
  }
};

}  // namespace vrn::test
