#include "tests/tools/render_probe/scene_file.h"

#include <cstdlib>
#include <cstring>
#include <sstream>

#include "base/file_util.h"

namespace vrn::test {
namespace {

bool read_bytes(const std::string& path, std::vector<u8>& out, std::string& error) {
  auto data = read_file(path);
  if (!data) {
    error = "cannot read " + path;
    return false;
  }
  out = std::move(*data);
  return true;
}

// Builds each word from its bytes, lowest first, so the result does not depend on the host's byte
// order: 34 12 becomes 0x1234. Bytes that do not fill a last word are dropped, so five bytes give
// two 16-bit words.
template <typename T>
bool read_words(const std::string& path, std::vector<T>& out, std::string& error) {
  std::vector<u8> bytes;
  if (!read_bytes(path, bytes, error)) return false;
  out.assign(bytes.size() / sizeof(T), 0);
  for (size_t i = 0; i < out.size(); ++i) {
    u64 v = 0;
    for (size_t b = 0; b < sizeof(T); ++b) v |= u64(bytes[i * sizeof(T) + b]) << (8 * b);
    out[i] = T(v);
  }
  return true;
}

// The text is the hex bit pattern of a float, not its decimal value, so it survives the trip
// exactly: "3f800000" gives 1.0.
float float_bits(const std::string& hex) {
  const u32 bits = u32(std::strtoul(hex.c_str(), nullptr, 16));
  float v;
  std::memcpy(&v, &bits, 4);
  return v;
}

}  // namespace

// Appends to `out` without clearing it, and on failure leaves the polygons parsed before the bad
// line.
bool parse_scene_frame(const std::string& text, std::vector<hw::RenderPolygon>& out, std::string& error) {
  std::istringstream lines(text);
  std::string line;
  int number = 0;
  while (std::getline(lines, line)) {
    ++number;
    std::istringstream in(line);
    std::string word;
    // A blank line is skipped but still counted, so the numbers in messages match the file.
    if (!(in >> word)) continue;
    if (word != "polygon") {
      error = "frame.txt line " + std::to_string(number) + ": unknown record '" + word + "'";
      return false;
    }
    long v[12];
    for (long& x : v) {
      if (!(in >> x)) {
        error = "frame.txt line " + std::to_string(number) + ": short polygon record";
        return false;
      }
    }
    hw::RenderPolygon p;
    // Checked before the narrowing to u8 and before the count is used to index the vertices below.
    if (v[0] < 3 || v[0] > 8) {
      error = "frame.txt line " + std::to_string(number) + ": a polygon has 3 to 8 corners";
      return false;
    }
    p.count = u8(v[0]);
    p.flags = u16(v[1]);
    p.tone = u16(v[2]);
    p.texture = u16(v[3]);
    p.color = u16(v[4]);
    p.light = u8(v[5]);
    p.lod = i32(v[6]);
    p.clip_x0 = i16(v[7]);
    p.clip_y0 = i16(v[8]);
    p.clip_x1 = i16(v[9]);
    p.clip_y1 = i16(v[10]);
    p.flat_color = i32(v[11]);
    // Each corner takes five hex words, so a triangle line holds 12 + 3 * 5 = 27 values after
    // "polygon".
    for (u32 k = 0; k < p.count; ++k) {
      std::string f[5];
      for (std::string& s : f) {
        if (!(in >> s)) {
          error = "frame.txt line " + std::to_string(number) + ": missing corner values";
          return false;
        }
      }
      p.vertices[k] = {float_bits(f[0]), float_bits(f[1]), float_bits(f[2]), float_bits(f[3]), float_bits(f[4]), 0};
    }
    out.push_back(p);
  }
  return true;
}

bool load_scene(const std::string& folder, FakeModel2Machine& m, std::string& error) {
  const std::string base = folder + "/";
  std::vector<u8> frame_text;
  std::vector<u8> fixture;
  // This only makes sure that scene.txt can be read; the buffer is filled again from frame.txt
  // below.
  if (!read_bytes(base + "scene.txt", frame_text, error)) return false;
  if (!read_bytes(base + "tile.bin", m.m_tile_ram, error) || !read_bytes(base + "char.bin", m.m_char_ram, error) ||
      !read_words(base + "palette.bin", m.m_palette, error) || !read_words(base + "xlat.bin", m.m_color_xlat, error) ||
      !read_bytes(base + "luma.bin", m.m_luma, error) || !read_words(base + "texture0.bin", m.m_texture[0], error) ||
      !read_words(base + "texture1.bin", m.m_texture[1], error) || !read_bytes(base + "fixture.txt", fixture, error) ||
      !read_bytes(base + "frame.txt", frame_text, error)) {
    return false;
  }
  std::vector<hw::RenderPolygon> polygons;
  if (!parse_scene_frame(std::string(frame_text.begin(), frame_text.end()), polygons, error)) return false;
  // Stays at 40 unless the fixture text has the word "brightness" followed by a number; the other
  // words are passed over.
  u32 brightness = 40;
  std::istringstream keys(std::string(fixture.begin(), fixture.end()));
  std::string key;
  while (keys >> key) {
    if (key == "brightness") keys >> brightness;
  }
  // Follows the reads because they give the memory vectors new storage, so a pointer taken before
  // them would be stale.
  m.wire_video();
  m.m_palette_dirty = true;
  m.set_brightness(i32(brightness));
  // Counted up rather than set, so loading a second scene into the same machine gives new
  // generation values too.
  m.m_texture_generation += 1;
  m.m_pens_generation += 1;
  m.m_frame.clear();
  m.m_frame.polygons = std::move(polygons);
  return true;
}

}  // namespace vrn::test
